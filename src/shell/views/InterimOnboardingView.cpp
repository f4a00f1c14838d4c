/*
 * Builds the interim welcome sheet on top of the not-built panel: a message chosen by
 * `startAtConsent`, a line of terms and privacy links, and a default agree button. Both are
 * inserted into the panel's own column. Clicking agree records agreement to the terms, then calls
 * `onFinish` if one was given.
 */
#include "shell/views/InterimOnboardingView.h"

#include "app/Consent.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

InterimOnboardingView::InterimOnboardingView(bool startAtConsent, std::function<void()> onFinish,
                                             QWidget* parent)
    : NotBuiltPanel(QStringLiteral("hand.point.up.left"), QStringLiteral("はじめての案内(準備中)"),
                    startAtConsent
                        ? QStringLiteral("利用規約が更新されました。内容をご確認のうえ、同意してください。")
                        : QStringLiteral("使い方の紹介は準備中です。利用規約とプライバシーポリシーを"
                                         "ご確認のうえ、同意して始めてください。"),
                    parent) {
    // Into the panel's column, above its closing stretch.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    auto* links = new QLabel(this);
    links->setTextFormat(Qt::RichText);
    // The URLs go into href attributes, so they are fully encoded and then HTML-escaped; a quote
    // or ampersand in a URL cannot break the markup.
    links->setText(QStringLiteral("<a href=\"%1\">利用規約</a>　・　<a href=\"%2\">プライバシーポリシー</a>")
                       .arg(Consent::termsURL().toString(QUrl::FullyEncoded).toHtmlEscaped(),
                            Consent::privacyURL().toString(QUrl::FullyEncoded).toHtmlEscaped()));
    links->setAlignment(Qt::AlignCenter);
    // Links open in the system browser instead of emitting linkActivated for this view to handle.
    links->setOpenExternalLinks(true);
    // count() - 1 is the index of the panel's trailing stretch, so the links sit directly above
    // it.
    layout->insertWidget(layout->count() - 1, links);
    m_agree = new QPushButton(QStringLiteral("同意して始める"), this);
    m_agree->setObjectName(QStringLiteral("agreeButton"));
    m_agree->setDefault(true);
    // The callback is moved into the lambda, so the sheet owns it from here on. Agreement is
    // recorded before `onFinish` runs, so whatever runs on finish already sees the terms agreed.
    connect(m_agree, &QPushButton::clicked, this, [onFinish = std::move(onFinish)] {
        Consent::agree(false);
        if (onFinish) {
            onFinish();
        }
    });
    // This insert also goes before the stretch, after the links, so the order is links then
    // button.
    layout->insertWidget(layout->count() - 1, m_agree, 0, Qt::AlignCenter);
}
