/*
 * Paints surfaces, shadows and the themed background with QPainter. paintSurface draws three
 * layers in order: the shadow of the outline from shapePath, the fill, and the stroke from
 * strokeInside. For a material surface, the blurred backdrop of the ForestBackground behind the
 * widget goes under the fill. Each helper saves and restores the painter. Soft shadows are drawn
 * once into an image, blurred, and kept in a shared cache of 64 entries keyed by size, radius,
 * colour, pixel ratio and outline; later calls only draw the cached image. paintBackground fills a
 * corner-to-corner gradient, then draws the glows and ruled lines of the theme's decoration
 * layout, clipped to the area.
 */
#include "app/views/StylePainter.h"

#include "app/views/ForestBackground.h"

#include <QCache>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QWidget>
#include <cmath>

namespace {

// Soft shadows by outline size, radius, shape and colour.
QCache<QString, QImage>& shadowCache() {
    static QCache<QString, QImage> cache(64);
    return cache;
}

qreal shadowSigma(qreal radius) {
    // Sigma is half the radius, and three sigma is taken as the shadow's reach: radius 18 gives
    // sigma 9 and a 27-pixel reach.
    return radius / 2.0;
}

} // namespace

namespace StylePainter {

QPainterPath shapePath(const QRectF& rect, const SurfaceStyle& style) {
    return style.shape == SurfaceStyle::Shape::capsule
               ? StyleKit::capsule(rect)
               : StyleKit::continuousRoundedRect(rect, style.cornerRadius);
}

QMarginsF shadowMargins(const SurfaceStyle& style) {
    // An invalid or fully transparent colour draws no shadow, so it needs no margin; paintShadow
    // skips the same cases.
    if (!style.shadowColour.isValid() || style.shadowColour.alpha() == 0) {
        return {};
    }
    const qreal reach = 3 * shadowSigma(style.shadowRadius);
    const QPointF o = style.shadowOffset;
    // The offset shifts the reach: radius 18 with offset (0, 8) gives 27 left and right, 19 top
    // and 35 bottom.
    return QMarginsF(std::max<qreal>(0, reach - o.x()), std::max<qreal>(0, reach - o.y()),
                     std::max<qreal>(0, reach + o.x()), std::max<qreal>(0, reach + o.y()));
}

void paintShadow(QPainter& painter, const QPainterPath& path, const QColor& colour, qreal radius,
                 QPointF offset) {
    if (!colour.isValid() || colour.alpha() == 0) {
        return;
    }
    // A radius of zero or less gives a hard shadow: the outline is filled, moved by offset, and
    // nothing is cached.
    if (radius <= 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPath(path.translated(offset));
        painter.restore();
        return;
    }
    const qreal sigma = shadowSigma(radius);
    // The image is padded by the reach on each side, rounded up, so the blurred edge is not cut
    // off.
    const qreal margin = std::ceil(3 * sigma);
    const QRectF bounds = path.boundingRect();
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The outline itself, relative to its bounds, is part of the key.
    size_t shapeHash = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // Points are taken relative to the bounds and rounded to quarter pixels, so the same shape
        // at another position reuses the entry, while different shapes of the same size do not.
        shapeHash =
            qHashMulti(shapeHash, qRound((e.x - bounds.left()) * 4), qRound((e.y - bounds.top()) * 4));
    }
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                            .arg(bounds.width())
                            .arg(bounds.height())
                            .arg(radius)
                            .arg(colour.rgba())
                            .arg(dpr)
                            .arg(shapeHash);
    QImage* cached = shadowCache().object(key);
    if (!cached) {
        // The image is sized in device pixels: a 100×40 outline with radius 18 (margin 27) at
        // ratio 2 gives 308×188.
        const QSize size(int(std::ceil((bounds.width() + 2 * margin) * dpr)),
                         int(std::ceil((bounds.height() + 2 * margin) * dpr)));
        QImage img(size, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(dpr, dpr);
            // Shifting by the margin minus the bounds' corner puts the outline's top-left at
            // (margin, margin) in the image.
            p.translate(margin - bounds.left(), margin - bounds.top());
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawPath(path);
        }
        // Sigma is scaled to device pixels as well, and setting the ratio makes the image draw at
        // its logical size.
        cached = new QImage(StyleKit::blurred(img, sigma * dpr));
        cached->setDevicePixelRatio(dpr);
        // The cache takes ownership of the image; older entries are dropped once 64 are held.
        shadowCache().insert(key, cached);
    }
    // The image's origin lies one margin above and to the left of the outline, then moves by
    // offset.
    painter.drawImage(QPointF(bounds.left() - margin + offset.x(), bounds.top() - margin + offset.y()),
                      *cached);
}

void strokeInside(QPainter& painter, const QRectF& rect, const SurfaceStyle& style, const QColor& colour,
                  qreal width) {
    if (width <= 0 || !colour.isValid() || colour.alpha() == 0) {
        return;
    }
    SurfaceStyle inset = style;
    // The corner radius shrinks by half the stroke width, and never below zero: radius 12 with
    // width 2 gives 11.
    inset.cornerRadius = std::max<qreal>(0, style.cornerRadius - width / 2.0);
    const QPainterPath path = shapePath(StyleKit::strokeInset(rect, width), inset);
    // Flat caps and miter joins with a limit of 10 keep square corners sharp rather than bevelled.
    QPen pen(colour, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void paintSurface(QPainter& painter, const QRectF& rect, const SurfaceStyle& style, const QWidget* widget) {
    const QPainterPath path = shapePath(rect, style);
    paintShadow(painter, path, style.shadowColour, style.shadowRadius, style.shadowOffset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (style.material) {
        // The fallback of the glass material: what lies behind, blurred, under a faint wash.
        if (const ForestBackground* bg = widget ? ForestBackground::behind(widget) : nullptr) {
            const QImage& blurred = bg->blurredBackdrop(StyleKit::materialBlurRadius);
            // The widget's position inside the background places the backdrop so that the part
            // behind the surface lines up with it.
            const QPoint origin = widget->mapTo(bg, QPoint(0, 0));
            painter.setClipPath(path, Qt::IntersectClip);
            // The painter works in `widget`'s coordinates (possibly translated); the backdrop, made at a
            // quarter of the size, covers the background's rect.
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(QPointF(-origin.x(), -origin.y()), QSizeF(bg->size())), blurred,
                              QRectF(blurred.rect()));
            painter.setClipping(false);
        }
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(style.fill);
    painter.drawPath(path);
    painter.restore();
    strokeInside(painter, rect, style, style.stroke, style.strokeWidth);
}

void paintGlow(QPainter& painter, const StyleKit::Glow& glow) {
    const qreal radius = glow.diameter / 2.0;
    // outer is the radius at which the blurred disc fades out; when it is zero or less there is
    // nothing to draw.
    const qreal outer = StyleKit::blurredDiscExtent(radius, glow.blur);
    if (outer <= 0) {
        return;
    }
    QRadialGradient gradient(glow.centre, outer);
    for (const auto& [pos, coverage] : StyleKit::blurredDiscStops(radius, glow.blur, outer)) {
        QColor c = glow.colour;
        // Each stop scales the colour's own alpha by the coverage there, so a half-transparent
        // colour is half as strong even at full coverage.
        c.setAlphaF(float(glow.colour.alphaF() * coverage));
        gradient.setColorAt(pos, c);
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(glow.centre, outer, outer);
    painter.restore();
}

void paintBackground(QPainter& painter, const QRectF& rect, const AppTheme& theme) {
    // From the top-leading to the bottom-trailing corner of the area, stretched with it.
    QLinearGradient gradient(0, 0, 1, 1);
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, theme.bgTop);
    gradient.setColorAt(0.5, theme.bgMid);
    gradient.setColorAt(1, theme.bgBottom);
    painter.fillRect(rect, gradient);

    const StyleKit::DecorLayout layout = StyleKit::decorLayout(theme, rect.size());
    painter.save();
    // Decoration positions are relative to the area, so the painter moves to the area's corner and
    // clips there.
    painter.translate(rect.topLeft());
    painter.setClipRect(QRectF(QPointF(0, 0), rect.size()));
    for (const StyleKit::Glow& glow : layout.glows) {
        paintGlow(painter, glow);
    }
    if (!layout.ruledLines.isEmpty()) {
        painter.setPen(QPen(layout.lineColour, 1));
        for (qreal y : layout.ruledLines) {
            painter.drawLine(QLineF(0, y, rect.width(), y));
        }
    }
    painter.restore();
}

} // namespace StylePainter
