#pragma once

// Small drawing helpers shared by the block list's widgets: symbols in a colour, capsule chips, time texts
// and the speaker colours of the current look. Colours are read from Brand at every call, so a widget that
// paints again shows the current look.

#include "app/views/TextStyle.h"
#include "model/Marker.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;

namespace BlockViewStyle {

// The symbol in `colour`, `size` pixels square. Symbols that the platform's table does not name are drawn
// from the icon theme by a name of our own, and as the platform's plain glyph when the theme lacks it too.
QPixmap symbol(const QString& symbolName, int size, const QColor& colour, qreal devicePixelRatio = 1.0);
void paintSymbol(QPainter& painter, const QRectF& rect, const QString& symbolName, const QColor& colour);

// A capsule filled with `colour` at `fillOpacity` and outlined 1 point wide at `strokeOpacity`.
void paintCapsule(QPainter& painter, const QRectF& rect, const QColor& colour, double fillOpacity,
                  double strokeOpacity, qreal strokeWidth = 1.0);

// "%02d:%02d.%d" of minutes, seconds and tenths, all truncated; negative times are shown as 0.
QString rowTime(double seconds);
// Two row times joined by " – ".
QString rowTimeRange(double start, double end);

// The colour of a speaker name in the current look.
QColor speakerColor(const QString& name);
// The colour and symbol of a marker kind.
QColor markerColor(MarkerKind kind);
QString markerSymbol(MarkerKind kind);

// TextStyle::font of the current look, kept once made: painting asks for the same few fonts many times
// per frame, and making one looks its family up in the font database each time.
QFont font(TextStyle::Style style, std::optional<QFont::Weight> weight = std::nullopt);

// A small bold font for chips, and the monospaced-digit font of times.
QFont chipFont(int pixelSize = 10, QFont::Weight weight = QFont::Bold);
QFont monoDigits(int pixelSize = 10);

} // namespace BlockViewStyle
