#pragma once

// Small shared pieces of the live screens: labels in a text style and colour, prominent and bordered
// buttons in a tint, the system red and orange, and a widget's ink refreshed with the look.

#include "app/views/TextStyle.h"

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace LiveStyle {

QColor red();
QColor orange();
QColor secondary();
QColor tertiary();

QLabel* label(const QString& text, TextStyle::Style style, const QColor& colour,
              std::optional<QFont::Weight> weight = std::nullopt, QWidget* parent = nullptr);
void setLabelStyle(QLabel* label, TextStyle::Style style, const QColor& colour,
                   std::optional<QFont::Weight> weight = std::nullopt);
// A filled button in `tint` with white text; `verticalPadding` in pixels.
void stylePrimary(QPushButton* button, const QColor& tint, int verticalPadding);
// A bordered button in `tint` at low opacity with tinted text.
void styleBordered(QPushButton* button, const QColor& tint, int verticalPadding, int horizontalPadding = 12);
// A plain button: no frame, tinted text.
void stylePlain(QPushButton* button, const QColor& tint);

} // namespace LiveStyle
