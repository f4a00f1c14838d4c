#pragma once

// The geometry and colours of the style kit's surfaces, worked out from a look without any widget:
// glass cards, glass pills and glass panels, the decoration of the themed background, rounded shapes with
// continuous corners, the spring and linear animation curves, and a Gaussian blur for images. The views
// paint from these values.
//
// The glass material of the platform does not exist here: a dark look's card is drawn with the fallback
// material, a translucent fill over a blurred copy of what lies behind it.

#include "app/AppTheme.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

struct SurfaceStyle {
    enum class Shape { roundedRect, capsule };

    Shape shape = Shape::roundedRect;
    // The corner radius actually drawn (already scaled by the look where the surface scales).
    qreal cornerRadius = 0;
    // The translucent material with a blurred backdrop in place of `fill`.
    bool material = false;
    QColor fill = Qt::transparent;
    QColor stroke = Qt::transparent;
    qreal strokeWidth = 0;
    QColor shadowColour = Qt::transparent;
    qreal shadowRadius = 0;
    QPointF shadowOffset;
};

namespace StyleKit {

// The translucent wash of the fallback material over its blurred backdrop, for a dark look.
QColor materialWash();
// The blur radius of the material's backdrop.
inline constexpr qreal materialBlurRadius = 24;

// A glass card; its radius is multiplied by the look's corner scale.
SurfaceStyle glassCard(qreal cornerRadius, const AppTheme& theme);
// A glass pill (capsule, no scaling); `enabled` false draws nothing.
std::optional<SurfaceStyle> pillGlass(bool enabled, const AppTheme& theme);
// A glass panel; its radius is multiplied by the look's corner scale; no shadow.
SurfaceStyle forestGlass(qreal cornerRadius, double strokeOpacity, const AppTheme& theme);

// A rounded rectangle whose corners blend into the sides with continuous curvature (a superellipse
// corner, a little longer than a circular one of the same radius). A radius of 0 gives the rectangle.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);
// A capsule: fully rounded ends along the shorter side.
QPainterPath capsule(const QRectF& rect);
// The outline for a stroke of `width` drawn inside `rect`'s shape: the rectangle inset by half the width,
// with the radius reduced the same way.
QRectF strokeInset(const QRectF& rect, qreal width);

// One glowing disc of the background decoration, a bokeh dot, or a ruled line.
struct Glow {
    QPointF centre;
    qreal diameter = 0;
    QColor colour;
    qreal blur = 0;
};
struct DecorLayout {
    QList<Glow> glows;
    // y positions of the horizontal ruled lines, and their colour (width 1).
    QList<qreal> ruledLines;
    QColor lineColour;
};
// The decoration of `theme` over a background of `size`.
DecorLayout decorLayout(const AppTheme& theme, const QSizeF& size);

// The alpha profile of a disc of radius `radius` blurred with a Gaussian of standard deviation `sigma`:
// gradient stops (position 0…1 of `outerRadius`, coverage 0…1) for a radial gradient.
QList<QPair<qreal, qreal>> blurredDiscStops(qreal radius, qreal sigma, qreal outerRadius, int steps = 24);
// The radius a blurred disc reaches before it is fully transparent.
qreal blurredDiscExtent(qreal radius, qreal sigma);

// A Gaussian blur (three box passes) of an ARGB32-premultiplied image; the edge pixels repeat outward.
QImage blurred(const QImage& image, qreal sigma);

// A critically or under-damped spring from 0 to 1, with the response (period of the undamped
// oscillation, seconds) and damping fraction of the animations of the screens.
struct SpringCurve {
    double response = 0.35;
    double dampingFraction = 0.8;

    // Position at `seconds` after the start.
    double value(double seconds) const;
    // The time after which the spring stays within 0.1 % of its target.
    double settlingTime() const;
};

// The two springs the screens use: toasts and the look picker.
inline constexpr SpringCurve toastSpring{0.35, 0.8};
inline constexpr SpringCurve pickerSpring{0.5, 0.85};

} // namespace StyleKit
