/*
 * Builds a centred column of a faded symbol, a title and a wrapping note. All three colours come
 * from the current ink at fixed opacities, computed once at construction.
 */
#include "app/views/NotBuiltPanel.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"

#include <QLabel>
#include <QVBoxLayout>

NotBuiltPanel::NotBuiltPanel(const QString& symbol, const QString& title, const QString& note,
                             QWidget* parent)
    : QWidget(parent), m_title(title) {
    setObjectName(QStringLiteral("placeholder"));
    // The title is also the accessible name, so screen readers announce the panel by it.
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    layout->addStretch();
    auto* icon = new QLabel(this);
    icon->setPixmap(
        SymbolIcon::pixmap(symbol, 36, Brand::withOpacity(Brand::ink(), 0.35), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setFont(TextStyle::font(TextStyle::Style::body));
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(
        QStringLiteral("color: %1;").arg(Brand::withOpacity(Brand::ink(), 0.6).name(QColor::HexArgb)));
    layout->addWidget(heading);
    auto* text = new QLabel(note, this);
    text->setObjectName(QStringLiteral("placeholderNote"));
    text->setFont(TextStyle::font(TextStyle::Style::caption));
    text->setAlignment(Qt::AlignCenter);
    // Wrapping keeps a long note within the panel's width.
    text->setWordWrap(true);
    text->setStyleSheet(
        QStringLiteral("color: %1;").arg(Brand::withOpacity(Brand::ink(), 0.4).name(QColor::HexArgb)));
    layout->addWidget(text);
    layout->addStretch();
}
