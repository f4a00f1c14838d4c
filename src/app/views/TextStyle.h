#pragma once

// The text styles of the screens (body, headline, caption, …) in the current look's typeface, and the
// symbols of the screens drawn in a colour.

#include "app/AppTheme.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class QPainter;

namespace TextStyle {

enum class Style {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2
};

// The family for a font design: Noto Sans CJK JP for the standard and rounded designs (no rounded CJK face
// is installed), Noto Serif CJK JP for the serif one; the application font when neither is installed.
QString family(FontDesign design);
// A style in the current look's typeface; `weight` overrides the style's own weight.
QFont font(Style style, std::optional<QFont::Weight> weight = std::nullopt);
QFont font(Style style, FontDesign design, std::optional<QFont::Weight> weight = std::nullopt);

} // namespace TextStyle

namespace SymbolIcon {

// The symbol as a one-colour silhouette in `colour`; `size` in device-independent pixels.
QPixmap pixmap(const QString& symbolName, int size, const QColor& colour, qreal devicePixelRatio = 1.0);
void paint(QPainter& painter, const QRectF& rect, const QString& symbolName, const QColor& colour);

} // namespace SymbolIcon
