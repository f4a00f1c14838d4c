/*
 * Builds the broadcaster application form and keeps it in step with the live store. Every edit,
 * toggle and store change (guidelines, busy flag, last error) runs refresh, which redraws the
 * texts and enables the apply button through canApply. The guidelines are requested once, on the
 * first show. apply hands the trimmed name to the store and emits dismissRequested only when the
 * store's future reports success. presentOnboardingSheet wraps the view in a window-modal dialog
 * that accepts itself on that signal.
 */
#include "live/views/BroadcasterOnboardingView.h"

#include "app/Brand.h"
#include "app/views/ForestBackground.h"
#include "app/views/GlassSurfaces.h"
#include "live/LiveScreenRules.h"
#include "live/LiveStore.h"
#include "live/views/LiveStyle.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

BroadcasterOnboardingView::BroadcasterOnboardingView(LiveStore* store, QWidget* parent)
    : QWidget(parent), m_store(store) {
    // The brand background fills the whole widget and holds a transparent scroll area, so the form
    // scrolls over a background that stays in place.
    auto* background = new BrandBackground(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(background);
    auto* scroll = new QScrollArea(background);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* bgLayout = new QVBoxLayout(background);
    bgLayout->setContentsMargins(0, 0, 0, 0);
    bgLayout->addWidget(scroll);
    // The scroll area resizes holder (widgetResizable), and holder centres content, whose width
    // stops at 560 so the column stays narrow on a wide sheet.
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    scroll->setWidget(holder);
    auto* centring = new QHBoxLayout(holder);
    auto* content = new QWidget(holder);
    content->setMaximumWidth(560);
    centring->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);

    auto* intro = new QVBoxLayout;
    intro->setSpacing(6);
    intro->addWidget(LiveStyle::label(QStringLiteral("ラジオ・ヴェルマに出演"), TextStyle::Style::title3,
                                      Brand::ink(), QFont::Bold));
    intro->addWidget(LiveStyle::label(
        QStringLiteral(
            "初回のみ運営審査があります。承認されると、週 1 回まで 30 分の生放送枠を予約できます。"),
        TextStyle::Style::subheadline, LiveStyle::secondary()));
    column->addLayout(intro);

    auto* card = new GlassCard(20, content);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(8);
    auto* cardHeader = new QHBoxLayout;
    auto* icon = new QLabel(card);
    icon->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("doc.text.fill"), 16, Brand::forest(), devicePixelRatioF()));
    cardHeader->addWidget(icon);
    cardHeader->addWidget(LiveStyle::label(QStringLiteral("放送ガイドライン"), TextStyle::Style::subheadline,
                                           Brand::forest(), QFont::DemiBold),
                          1);
    cardLayout->addLayout(cardHeader);
    // Starts empty; refresh fills it with the guidelines or a loading text. It is mouse-selectable
    // so the text can be copied.
    m_guidelines = LiveStyle::label({}, TextStyle::Style::footnote, Brand::withOpacity(Brand::ink(), 0.85));
    m_guidelines->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cardLayout->addWidget(m_guidelines);
    column->addWidget(card);

    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(6);
    nameBlock->addWidget(LiveStyle::label(QStringLiteral("オンエア名"), TextStyle::Style::caption,
                                          LiveStyle::secondary(), QFont::DemiBold));
    m_name = new QLineEdit(content);
    m_name->setPlaceholderText(QStringLiteral("例: ヴェルマラジオ たろう"));
    m_name->setFont(TextStyle::font(TextStyle::Style::body));
    nameBlock->addWidget(m_name);
    column->addLayout(nameBlock);

    m_agree = new QCheckBox(QStringLiteral("上記ガイドラインに同意します"), content);
    m_agree->setFont(TextStyle::font(TextStyle::Style::subheadline));
    column->addWidget(m_agree);

    m_apply = new QPushButton(QStringLiteral("審査を申請する"), content);
    column->addWidget(m_apply);
    // refresh sets both the text and the visibility of this label from the store's last error.
    m_error = LiveStyle::label({}, TextStyle::Style::caption, LiveStyle::red());
    column->addWidget(m_error);
    column->addStretch(1);

    connect(m_name, &QLineEdit::textChanged, this, &BroadcasterOnboardingView::refresh);
    connect(m_agree, &QCheckBox::toggled, this, &BroadcasterOnboardingView::refresh);
    connect(m_apply, &QPushButton::clicked, this, &BroadcasterOnboardingView::apply);
    // m_store is a QPointer. With no store, or once the store is destroyed, the loading text stays
    // and the button stays disabled, because canApply needs a store.
    if (m_store) {
        connect(m_store, &LiveStore::guidelinesChanged, this, &BroadcasterOnboardingView::refresh);
        connect(m_store, &LiveStore::isBusyChanged, this, &BroadcasterOnboardingView::refresh);
        connect(m_store, &LiveStore::lastErrorChanged, this, &BroadcasterOnboardingView::refresh);
    }
    // Called once here so the first paint already has the right texts and button state.
    refresh();
}

bool BroadcasterOnboardingView::canApply() const {
    // The name is trimmed before the blank check, so a name of spaces alone keeps the button off.
    // While the store is busy, a second application cannot be sent.
    return m_agree->isChecked() && !LiveScreenRules::trimmedName(m_name->text()).isEmpty() && m_store &&
           !m_store->isBusy();
}

void BroadcasterOnboardingView::refresh() {
    const QString guidelines = m_store ? m_store->guidelines() : QString();
    m_guidelines->setText(guidelines.isEmpty() ? QStringLiteral("読み込み中…") : guidelines);
    const bool busy = m_store && m_store->isBusy();
    // While a request is in flight, the label gains a leading ellipsis and keeps its wording.
    m_apply->setText(busy ? QStringLiteral("…  審査を申請する") : QStringLiteral("審査を申請する"));
    LiveStyle::stylePrimary(m_apply, Brand::green(), 12);
    m_apply->setEnabled(canApply());
    // Visibility follows whether an error is present, not whether its text is empty, so an error
    // with an empty text still shows the label.
    const std::optional<QString> error = m_store ? m_store->lastError() : std::nullopt;
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    QPalette p = m_agree->palette();
    p.setColor(QPalette::WindowText, Brand::ink());
    m_agree->setPalette(p);
}

void BroadcasterOnboardingView::apply() {
    // Checked again here because apply is public and can be called while the button is disabled.
    if (!canApply()) {
        return;
    }
    // The result arrives later, and self becomes null if the view has been destroyed by then, so
    // the signal is emitted only from a living view. A false result does nothing here:
    // lastErrorChanged brings the store's error under the button, and the typed name stays.
    QPointer<BroadcasterOnboardingView> self(this);
    m_store->applyOnboarding(LiveScreenRules::trimmedName(m_name->text())).then(this, [self](bool ok) {
        if (self && ok) {
            emit self->dismissRequested();
        }
    });
}

void BroadcasterOnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // m_loadedOnce limits the request to the first show that has a store; later shows reuse what
    // the store holds.
    if (!m_loadedOnce && m_store) {
        m_loadedOnce = true;
        m_store->loadGuidelines();
    }
}

QDialog* presentOnboardingSheet(QWidget* window, LiveStore* store) {
    auto* sheet = new QDialog(window);
    // The dialog is deleted when it closes, taking the child view with it, so the returned pointer
    // must not be used after that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(BroadcasterOnboardingView::navigationTitle());
    sheet->resize(560, 620);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QDialogButtonBox(sheet);
    buttons->addButton(QStringLiteral("閉じる"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    auto* view = new BroadcasterOnboardingView(store, sheet);
    QObject::connect(view, &BroadcasterOnboardingView::dismissRequested, sheet, &QDialog::accept);
    // The button row sits above the view; its reject role closes the sheet without sending
    // anything.
    layout->addWidget(buttons);
    layout->addWidget(view, 1);
    sheet->show();
    return sheet;
}
