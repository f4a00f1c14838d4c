/*
 * Builds an inline error card from a horizontal row: the icon, then a column with the title, the
 * selectable message and an optional row of action buttons, then an optional close button. The
 * constructor creates only the parts that the error or the owner supplies, so the retry, recovery
 * and dismiss pointers stay null otherwise. Every reader of those pointers checks them. restyle
 * sets fonts, the icon pixmaps and the message colour; it runs once at construction and again on
 * each look change announced by the shared ThemeManager. paintEvent draws the tinted rounded
 * background and its inner border on every repaint.
 */
#include "app/views/AppErrorCard.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/ThemeManager.h"
#include "app/views/StylePainter.h"
#include "app/views/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

AppErrorCard::AppErrorCard(AppError error, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), m_error(std::move(error)), m_onDismiss(std::move(onDismiss)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);

    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // The icon has no name of its own; the card's accessible name, set below, carries the title
    // and the message.
    m_icon->setAccessibleName(QString());
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(3);
    m_title = new QLabel(m_error.title, this);
    m_title->setWordWrap(true);
    column->addWidget(m_title);

    m_message = new QLabel(m_error.messageBody(), this);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_message);

    // The button row exists only when at least one action exists, so an error without actions
    // leaves no empty gap under the message.
    if (m_error.retry || m_error.offersRecovery()) {
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(16);
        buttons->setContentsMargins(0, 2, 0, 0);
        if (m_error.retry) {
            m_retry = new QPushButton(m_error.retryLabel, this);
            // The lambdas call through the card's own copy of the error; because they are
            // connected with this as context, they stop when the card is destroyed.
            connect(m_retry, &QPushButton::clicked, this, [this] { m_error.retry(); });
            buttons->addWidget(m_retry);
        }
        if (m_error.offersRecovery()) {
            m_recovery = new QPushButton(*m_error.recoveryLabel, this);
            connect(m_recovery, &QPushButton::clicked, this, [this] { m_error.recovery(); });
            buttons->addWidget(m_recovery);
        }
        buttons->addStretch();
        column->addLayout(buttons);
    }
    row->addLayout(column, 1);

    // Without an owner callback there is no close button, and the card never removes itself.
    if (m_onDismiss) {
        m_dismiss = new QToolButton(this);
        m_dismiss->setAutoRaise(true);
        m_dismiss->setAccessibleName(QStringLiteral("閉じる"));
        m_dismiss->setToolTip(QStringLiteral("閉じる"));
        m_dismiss->setCursor(Qt::PointingHandCursor);
        connect(m_dismiss, &QToolButton::clicked, this, [this] { m_onDismiss(); });
        row->addWidget(m_dismiss, 0, Qt::AlignTop);
    }

    // The accessible name reads as the title, "。" and then the message, for example "title。cause
    // and next step".
    setAccessibleName(m_error.title + QStringLiteral("。") + m_error.messageBody());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    restyle();
    // This connection also ends with the card, so a later look change cannot reach a destroyed
    // card.
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, &AppErrorCard::restyle);
}

void AppErrorCard::restyle() {
    // The symbol is drawn at 17 points for the screen's pixel ratio, so it stays sharp on
    // high-density displays.
    m_icon->setPixmap(SymbolIcon::pixmap(AppError::iconName(m_error.category), 17,
                                         AppError::tint(m_error.category), devicePixelRatioF()));
    m_title->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::DemiBold));
    m_message->setFont(TextStyle::font(TextStyle::Style::caption));
    QPalette secondary = m_message->palette();
    secondary.setColor(QPalette::WindowText, Brand::withOpacity(Brand::ink(), 0.65));
    m_message->setPalette(secondary);
    const QFont bold = TextStyle::font(TextStyle::Style::caption, QFont::Bold);
    // Only the action buttons that were created get the bold font.
    for (QPushButton* b : {m_retry, m_recovery}) {
        if (b) {
            b->setFont(bold);
        }
    }
    if (m_dismiss) {
        m_dismiss->setIcon(
            QIcon(SymbolIcon::pixmap(QStringLiteral("xmark.circle.fill"), 16,
                                     Brand::withOpacity(Brand::ink(), 0.55), devicePixelRatioF())));
    }
    // Schedules a repaint so the background is drawn again with the current colours.
    update();
}

void AppErrorCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor tint = AppError::tint(m_error.category);
    SurfaceStyle s;
    // The radius is fixed at 12, not multiplied by the look's corner scale.
    s.cornerRadius = 12;
    // The fill is the tint at 12 % opacity and the border is the tint at 35 %, one pixel wide and
    // drawn inside the rectangle so the widget's edge does not clip it.
    s.fill = Brand::withOpacity(tint, 0.12);
    StylePainter::paintSurface(p, QRectF(rect()), s);
    StylePainter::strokeInside(p, QRectF(rect()), s, Brand::withOpacity(tint, 0.35), 1);
}
