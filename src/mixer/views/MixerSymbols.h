#pragma once

// Symbols of the mixer's widgets: the shared symbol table (SymbolIcon, Icons) first, then the few the
// mixer needs that it lacks (headphones, repeat, memory stack, sliders), taken from the icon theme and
// drawn in one colour.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;

namespace MixerSymbols {

QPixmap pixmap(const QString& symbolName, int size, const QColor& colour, qreal devicePixelRatio = 1.0);
void paint(QPainter& painter, const QRectF& rect, const QString& symbolName, const QColor& colour);
QIcon icon(const QString& symbolName);

} // namespace MixerSymbols
