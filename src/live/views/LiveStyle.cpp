/*
 * Shared look of the live screens: two fixed accent colours, ink at two reduced opacities for
 * secondary and tertiary text, labels set to a TextStyle font and colour, and three push-button
 * looks applied as style sheets. Every function works only on the colour or widget in front of it
 * and keeps no state, so calls can come in any order; a later styling call on the same button
 * replaces the earlier style sheet as a whole.
 */
#include "live/views/LiveStyle.h"

#include "app/Brand.h"
#include "platform/Icons.h"

namespace LiveStyle {

QColor red() {
    return QColor::fromRgbF(1.0f, 0.231f, 0.188f);
}

QColor orange() {
    return QColor::fromRgbF(1.0f, 0.584f, 0.0f);
}

// Ink at 62% opacity; tertiary below uses 42%, so secondary text always reads stronger than
// tertiary.
QColor secondary() {
    return Brand::withOpacity(Brand::ink(), 0.62);
}

QColor tertiary() {
    return Brand::withOpacity(Brand::ink(), 0.42);
}

void setLabelStyle(QLabel* label, TextStyle::Style style, const QColor& colour,
                   std::optional<QFont::Weight> weight) {
    label->setFont(TextStyle::font(style, weight));
    // The colour goes into the palette's WindowText role rather than a style sheet, so calling
    // this again on the same label replaces both its font and its colour.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QLabel* label(const QString& text, TextStyle::Style style, const QColor& colour,
              std::optional<QFont::Weight> weight, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Word wrap is on for every label made here, so long text breaks across lines instead of
    // widening its layout.
    l->setWordWrap(true);
    setLabelStyle(l, style, colour, weight);
    return l;
}

void stylePrimary(QPushButton* button, const QColor& tint, int verticalPadding) {
    button->setFont(TextStyle::font(TextStyle::Style::headline));
    // Hover lightens the tint by 10% (lighter(110)); disabled shows the tint at 35% opacity with
    // white text at alpha 190, both written as #AARRGGBB so the alpha survives into the sheet.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; "
                       "padding: %2px 16px; }"
                       "QPushButton:hover { background: %3; }"
                       "QPushButton:disabled { background: %4; color: %5; }")
            .arg(tint.name())
            .arg(verticalPadding)
            .arg(tint.lighter(110).name(), Brand::withOpacity(tint, 0.35).name(QColor::HexArgb),
                 QColor(255, 255, 255, 190).name(QColor::HexArgb)));
    button->setCursor(Qt::PointingHandCursor);
}

void styleBordered(QPushButton* button, const QColor& tint, int verticalPadding, int horizontalPadding) {
    // The fill is the tint at 15% opacity, 25% on hover; disabled keeps the fill and only fades
    // the text to 40%.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px; "
                       "padding: %3px %4px; }"
                       "QPushButton:hover { background: %5; }"
                       "QPushButton:disabled { color: %6; }")
            .arg(Brand::withOpacity(tint, 0.15).name(QColor::HexArgb), tint.name())
            .arg(verticalPadding)
            .arg(horizontalPadding)
            .arg(Brand::withOpacity(tint, 0.25).name(QColor::HexArgb),
                 Brand::withOpacity(tint, 0.4).name(QColor::HexArgb)));
    button->setCursor(Qt::PointingHandCursor);
}

void stylePlain(QPushButton* button, const QColor& tint) {
    button->setFlat(true);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: none; padding: 2px; }")
            .arg(tint.name()));
    button->setCursor(Qt::PointingHandCursor);
}

} // namespace LiveStyle
