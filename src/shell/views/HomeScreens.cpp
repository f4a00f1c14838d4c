#include "shell/views/HomeScreens.h"

#include "app/Consent.h"
#include "app/views/NotBuiltPanel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace HomeScreens {

namespace {
// A function-local static, made on first use; install() replaces all builders at once, so any
// builder left empty in the new set falls back to its placeholder.
Builders& installed() {
    static Builders b;
    return b;
}
} // namespace

void install(Builders builders) {
    installed() = std::move(builders);
}

const Builders& builders() {
    return installed();
}

QWidget* placeholder(const QString& symbol, const QString& title, const QString& note, QWidget* parent) {
    return new NotBuiltPanel(symbol, title, note, parent);
}

QWidget* hostingPanel(QWidget* parent) {
    if (installed().hostingPanel) {
        return installed().hostingPanel(parent);
    }
    return placeholder(
        QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("番組パネル(準備中)"),
        QStringLiteral("番組の作成・公開とフィードの管理は、この場所に表示されます。"), parent);
}

QWidget* myPage(QWidget* parent) {
    if (installed().myPage) {
        return installed().myPage(parent);
    }
    return placeholder(
        QStringLiteral("person.crop.circle"), QStringLiteral("マイページ(準備中)"),
        QStringLiteral("ストレージの使用量、アカウントとデザインの設定は、この場所に表示されます。"), parent);
}

QWidget* stickerStudio(QWidget* parent) {
    if (installed().stickerStudio) {
        return installed().stickerStudio(parent);
    }
    return placeholder(QStringLiteral("seal"), QStringLiteral("サウンドステッカー(準備中)"),
                       QStringLiteral("効果音やジングルを重ねて作るスタジオは、この場所に表示されます。"),
                       parent);
}

QWidget* onboarding(bool startAtConsent, std::function<void()> onFinish, QWidget* parent) {
    if (installed().onboarding) {
        return installed().onboarding(startAtConsent, std::move(onFinish), parent);
    }
    // Until the guided introduction exists, the sheet still asks for the one thing the gate needs: agreement
    // to the current terms. Without it the sheet would come back at every launch.
    QWidget* w = placeholder(
        QStringLiteral("hand.point.up.left"), QStringLiteral("はじめての案内(準備中)"),
        startAtConsent ? QStringLiteral("利用規約が更新されました。内容をご確認のうえ、同意してください。")
                       : QStringLiteral("使い方の紹介は準備中です。利用規約とプライバシーポリシーを"
                                        "ご確認のうえ、同意して始めてください。"),
        parent);
    // Relies on the placeholder panel's layout being a QVBoxLayout; inserting at count() - 1 puts
    // the links and then the button before that layout's last item.
    auto* layout = static_cast<QVBoxLayout*>(w->layout());
    auto* links = new QLabel(w);
    links->setTextFormat(Qt::RichText);
    // The URLs are fully encoded and then HTML-escaped, so a quote or ampersand in them cannot
    // break the anchor markup.
    links->setText(QStringLiteral("<a href=\"%1\">利用規約</a>　・　<a href=\"%2\">プライバシーポリシー</a>")
                       .arg(Consent::termsURL().toString(QUrl::FullyEncoded).toHtmlEscaped(),
                            Consent::privacyURL().toString(QUrl::FullyEncoded).toHtmlEscaped()));
    links->setAlignment(Qt::AlignCenter);
    links->setOpenExternalLinks(true);
    layout->insertWidget(layout->count() - 1, links);
    auto* agree = new QPushButton(QStringLiteral("同意して始める"), w);
    agree->setObjectName(QStringLiteral("agreeButton"));
    agree->setDefault(true);
    // The sheet does not close itself; after consent is recorded, only `onFinish`, when given,
    // decides what comes next.
    QObject::connect(agree, &QPushButton::clicked, w, [onFinish] {
        Consent::agree(false);
        if (onFinish) {
            onFinish();
        }
    });
    layout->insertWidget(layout->count() - 1, agree, 0, Qt::AlignCenter);
    return w;
}

QWidget* goLive(QWidget* parent) {
    if (installed().goLive) {
        return installed().goLive(parent);
    }
    return placeholder(QStringLiteral("dot.radiowaves.left.and.right"),
                       QStringLiteral("生放送スタジオ(準備中)"),
                       QStringLiteral("予約した枠の配信画面は、この場所に表示されます。"), parent);
}

QWidget* whatsNew(bool pendingOnly, std::function<void()> onClose, QWidget* parent) {
    if (installed().whatsNew) {
        return installed().whatsNew(pendingOnly, std::move(onClose), parent);
    }
    if (pendingOnly) {
        // Without a builder there are never pending notes, so a caller asking only for pending
        // ones gets null and must show nothing.
        return nullptr;
    }
    return placeholder(QStringLiteral("sparkles"), QStringLiteral("アップデート情報(準備中)"),
                       QStringLiteral("新しい機能の紹介は、この場所に表示されます。"), parent);
}

QDialog* presentSheet(QWidget* window, QWidget* content, const QString& title, QSize size) {
    // The dialog deletes itself on close, and `content` is reparented into it, so the content goes
    // with it; show() does not block, so the sheet is returned while still open.
    auto* sheet = new QDialog(window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(title);
    sheet->resize(size);
    auto* layout = new QVBoxLayout(sheet);
    content->setParent(sheet);
    layout->addWidget(content, 1);
    auto* buttons = new QDialogButtonBox(sheet);
    buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    // The close button rejects the dialog, which hides it and, through WA_DeleteOnClose, deletes
    // it.
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    layout->addWidget(buttons);
    sheet->show();
    return sheet;
}

} // namespace HomeScreens
