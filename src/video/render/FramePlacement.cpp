#include "video/render/FramePlacement.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

ImageOrientation orientationForClockwiseRotation(int degrees) {
    switch (((degrees % 360) + 360) % 360) {
    case 90:
        return ImageOrientation::right;
    case 180:
        return ImageOrientation::down;
    case 270:
        return ImageOrientation::left;
    default:
        return ImageOrientation::up;
    }
}

static bool swapsAxes(ImageOrientation o) {
    return o == ImageOrientation::leftMirrored || o == ImageOrientation::right ||
           o == ImageOrientation::rightMirrored || o == ImageOrientation::left;
}

QSize uprightSize(ImageOrientation o, QSize stored) {
    return swapsAxes(o) ? stored.transposed() : stored;
}

QTransform orientationTransform(ImageOrientation o, QSize stored) {
    const double w = stored.width();
    const double h = stored.height();
    // QTransform(m11, m12, m21, m22, dx, dy): x' = m11·x + m21·y + dx, y' = m12·x + m22·y + dy.
    switch (o) {
    case ImageOrientation::up:
        return QTransform();
    case ImageOrientation::upMirrored:
        return QTransform(-1, 0, 0, 1, w, 0);
    case ImageOrientation::down:
        return QTransform(-1, 0, 0, -1, w, h);
    case ImageOrientation::downMirrored:
        return QTransform(1, 0, 0, -1, 0, h);
    case ImageOrientation::leftMirrored: // x' = y, y' = x
        return QTransform(0, 1, 1, 0, 0, 0);
    case ImageOrientation::right: // x' = h − y, y' = x
        return QTransform(0, 1, -1, 0, h, 0);
    case ImageOrientation::rightMirrored: // x' = h − y, y' = w − x
        return QTransform(0, -1, -1, 0, h, w);
    case ImageOrientation::left: // x' = y, y' = w − x
        return QTransform(0, -1, 1, 0, 0, w);
    }
    return QTransform();
}

QImage uprightImage(const QImage& stored, ImageOrientation o) {
    if (o == ImageOrientation::up || stored.isNull()) {
        return stored;
    }
    return stored.transformed(orientationTransform(o, stored.size()), Qt::FastTransformation);
}

std::optional<PlacedRects> placeRects(QSizeF e, const NormRect& c, const NormRect& d, bool contain,
                                      QSizeF frame) {
    if (!(e.width() > 0) || !(e.height() > 0)) {
        return std::nullopt;
    }
    PlacedRects r;
    r.source = QRectF(c.x * e.width(), c.y * e.height(), std::max(c.w * e.width(), 1.0),
                      std::max(c.h * e.height(), 1.0));
    r.dest = QRectF(frame.width() * d.x, frame.height() * d.y, std::max(frame.width() * d.w, 1.0),
                    std::max(frame.height() * d.h, 1.0));
    const double sx = r.dest.width() / r.source.width();
    const double sy = r.dest.height() / r.source.height();
    r.scale = contain ? std::min(sx, sy) : std::max(sx, sy);
    const double tw = r.source.width() * r.scale;
    const double th = r.source.height() * r.scale;
    r.target =
        QRectF(r.dest.x() - (tw - r.dest.width()) / 2, r.dest.y() - (th - r.dest.height()) / 2, tw, th);
    return r;
}

std::optional<double> fadeFactor(double opacity) {
    if (opacity >= 0.999) {
        return std::nullopt;
    }
    return std::clamp(opacity, 0.0, 1.0);
}

void drawPlaced(QPainter& p, const QImage& picture, const LayerDraw& layer, QSizeF frame) {
    if (picture.isNull()) {
        return;
    }
    const auto fade = fadeFactor(layer.opacity);
    if (fade && *fade <= 0) {
        return;
    }
    const QSize stored = picture.size();
    const auto rects = placeRects(QSizeF(uprightSize(layer.orientation, stored)), layer.crop, layer.dest,
                                  layer.contain, frame);
    if (!rects) {
        return;
    }
    p.save();
    // Frame coordinates, turned about D's centre when the layer is rotated.
    QTransform frameTurn;
    if (layer.rotation != 0) {
        const QPointF c = rects->dest.center();
        frameTurn.translate(c.x(), c.y());
        frameTurn.rotate(layer.rotation);
        frameTurn.translate(-c.x(), -c.y());
    }
    p.setTransform(frameTurn);
    if (layer.corner > 0) {
        const double radius = layer.corner * std::min(rects->dest.width(), rects->dest.height());
        QPainterPath rounded;
        rounded.addRoundedRect(rects->dest, radius, radius);
        p.setClipPath(rounded);
    } else if (!layer.contain) {
        p.setClipRect(rects->dest);
    }
    if (fade) {
        p.setOpacity(*fade);
    }
    // Stored pixels → upright → crop origin at 0 → scaled → centred on D → turned.
    const QTransform orient = orientationTransform(layer.orientation, stored);
    QTransform place;
    place.translate(rects->target.x(), rects->target.y());
    place.scale(rects->scale, rects->scale);
    place.translate(-rects->source.x(), -rects->source.y());
    const QTransform whole = orient * place * frameTurn;
    // The source rectangle in stored coordinates (orientations keep rectangles axis-aligned).
    const QRectF storedSource = orient.inverted().mapRect(rects->source);
    p.setTransform(whole);
    const bool exactCopy = whole.type() <= QTransform::TxTranslate && whole.dx() == std::floor(whole.dx()) &&
                           whole.dy() == std::floor(whole.dy());
    p.setRenderHint(QPainter::SmoothPixmapTransform, !exactCopy);
    p.drawImage(storedSource, picture, storedSource);
    p.restore();
}
