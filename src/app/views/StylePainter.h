#pragma once

// Painting of the style kit's surfaces and background with QPainter.
//
// A surface is its shadow (soft shadows are blurred once and cached by size and colour), its fill (or,
// for the material of a dark look, a blurred copy of the themed background behind it under a
// translucent wash), and a stroke inside its outline.

#include "app/StyleKit.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

class QWidget;

namespace StylePainter {

// The outline of a surface in `rect`.
QPainterPath shapePath(const QRectF& rect, const SurfaceStyle& style);

// Paints the surface in `rect` (in the painter's coordinates). `widget` is the widget painted on: when the
// surface uses the material, the blurred background is taken from the nearest ForestBackground behind it.
void paintSurface(QPainter& painter, const QRectF& rect, const SurfaceStyle& style,
                  const QWidget* widget = nullptr);
// The margins a surface's shadow reaches beyond its rectangle.
QMarginsF shadowMargins(const SurfaceStyle& style);
// A shadow of `path` blurred with `radius`, moved by `offset`.
void paintShadow(QPainter& painter, const QPainterPath& path, const QColor& colour, qreal radius,
                 QPointF offset);
// A stroke of `width` whose outer edge lies on the outline of the shape in `rect`.
void strokeInside(QPainter& painter, const QRectF& rect, const SurfaceStyle& style, const QColor& colour,
                  qreal width);

// The themed background of `theme` filling `rect`: the gradient and the decoration.
void paintBackground(QPainter& painter, const QRectF& rect, const AppTheme& theme);
// A blurred disc (a glow) centred at `centre`.
void paintGlow(QPainter& painter, const StyleKit::Glow& glow);

} // namespace StylePainter
