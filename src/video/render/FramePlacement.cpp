#include "video/render/FramePlacement.h"

#include "video/render/PictureScaler.h"
#include "video/render/RenderCache.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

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

namespace {

// Where `painter`'s pixels may be written directly: a detached premultiplied QImage at least as large as the
// frame, painted with no transform, opacity or other composition mode, and clipped (if at all) to one
// rectangle of whole pixels; `pixels` the pixels it may change (the clip, or the whole image).
struct DirectTarget {
    QImage* image = nullptr;
    QRect pixels;
};
std::optional<DirectTarget> directTarget(QPainter& p, QSizeF frame) {
    QPaintDevice* device = p.device();
    if (!device || device->devType() != QInternal::Image) {
        return std::nullopt;
    }
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied || image->devicePixelRatio() != 1.0 ||
        !image->isDetached() || image->width() < frame.width() || image->height() < frame.height()) {
        return std::nullopt;
    }
    if (!p.deviceTransform().isIdentity() || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
        p.opacity() < 1.0) {
        return std::nullopt;
    }
    DirectTarget target{image, image->rect()};
    if (p.hasClipping()) {
        // A clip of whole pixels (a band of the frame drawn on its own) keeps the writes inside it; any other
        // clip is left to the painter.
        const QRegion clip = p.clipRegion();
        if (clip.rectCount() != 1 || QRectF(clip.boundingRect()) != p.clipBoundingRect()) {
            return std::nullopt;
        }
        target.pixels &= clip.boundingRect();
    }
    return target;
}

// The pixels a layer covers before turning: the scaled source (cut to D when filling or rounding), its rows
// cut to D's rounded outline, and the turn about D's centre.
struct Placement {
    PlacedRects rects;
    QRect area;
    std::vector<RowSpan> spans;
    bool rounded = false;
    QTransform turn;
};

std::optional<Placement> placementOf(QSize upright, const LayerDraw& layer, QSizeF frame) {
    const auto rects = placeRects(QSizeF(upright), layer.crop, layer.dest, layer.contain, frame);
    if (!rects) {
        return std::nullopt;
    }
    Placement pl;
    pl.rects = *rects;
    QRectF visible = rects->target;
    if (!layer.contain || layer.corner > 0) {
        visible = visible.intersected(rects->dest);
    }
    pl.area = pixelsInside(visible);
    if (layer.rotation == 0) {
        pl.area &= QRect(0, 0, int(std::ceil(frame.width())), int(std::ceil(frame.height())));
    }
    if (pl.area.isEmpty()) {
        return std::nullopt;
    }
    if (layer.corner > 0) {
        const double radius = layer.corner * std::min(rects->dest.width(), rects->dest.height());
        pl.spans = roundedRectSpans(rects->dest, radius, pl.area);
        pl.rounded = true;
    }
    if (layer.rotation != 0) {
        const QPointF c = rects->dest.center();
        pl.turn.translate(c.x(), c.y());
        pl.turn.rotate(layer.rotation);
        pl.turn.translate(-c.x(), -c.y());
    }
    return pl;
}

// The layer's pixels over its area, on transparency, multiplied by `opacity`.
QImage placedPixels(const QImage& picture, const LayerDraw& layer, const Placement& pl, int opacity) {
    QImage out(pl.area.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) {
        return out;
    }
    if (pl.rounded) {
        out.fill(Qt::transparent);
    }
    ScaleTarget target;
    target.bits = out.bits();
    target.bytesPerLine = out.bytesPerLine();
    target.origin = pl.area.topLeft();
    target.area = pl.area;
    target.spans = pl.rounded ? &pl.spans : nullptr;
    target.blend = ScaleBlend::replace;
    target.opacity = opacity;
    scalePicture(picture, layer.orientation, pl.rects.source, pl.rects.target.topLeft(), pl.rects.scale,
                 target);
    return out;
}

// Draws placed pixels through the painter at their area, turned about D's centre.
void drawThroughPainter(QPainter& p, const QImage& pixels, const Placement& pl) {
    if (pl.turn.isIdentity()) {
        p.drawImage(pl.area.topLeft(), pixels);
        return;
    }
    // A turned layer is drawn in bands of rows: QPainter hands a tall transformed draw to its GUI thread
    // pool, which costs more than it saves on a core that is already busy (the export's encoder).
    constexpr int band = 64;
    const QRect bounds = pl.turn.mapRect(QRectF(pl.area)).toAlignedRect();
    for (int top = bounds.top(); top <= bounds.bottom(); top += band) {
        p.save();
        p.setClipRect(QRect(bounds.left(), top, bounds.width(), band), Qt::IntersectClip);
        p.setTransform(pl.turn, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(pl.area.topLeft(), pixels);
        p.restore();
    }
}

int opacity255(std::optional<double> fade) {
    return fade ? int(std::lround(*fade * 255)) : 255;
}

// A still layer as placed for one frame size.
struct PlacedStill {
    struct Run {
        int begin = 0; // columns of `pixels`
        int end = 0;
        bool opaque = false;
    };
    QImage pixels;
    std::vector<int> rowRuns; // index of each row's first run; one more entry ends the last row
    std::vector<Run> runs;    // the non-transparent stretches of each row

    qint64 cost() const { return pixels.sizeInBytes() + qint64(runs.size() * sizeof(Run)) + 256; }
};

RenderCache<QString, PlacedStill>& stillCache() {
    static RenderCache<QString, PlacedStill> cache(128LL << 20);
    return cache;
}

std::shared_ptr<const PlacedStill> makeStill(const QImage& picture, const LayerDraw& layer,
                                             const Placement& pl) {
    auto still = std::make_shared<PlacedStill>();
    still->pixels = placedPixels(picture, layer, pl, 255);
    if (still->pixels.isNull()) {
        return nullptr;
    }
    const QImage& px = still->pixels;
    still->rowRuns.reserve(size_t(px.height()) + 1);
    for (int y = 0; y < px.height(); ++y) {
        still->rowRuns.push_back(int(still->runs.size()));
        const auto* row = reinterpret_cast<const uint32_t*>(px.constScanLine(y));
        int x = 0;
        while (x < px.width()) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            const bool opaque = row[x] >= 0xff000000u;
            const int begin = x;
            while (x < px.width() && row[x] != 0 && (row[x] >= 0xff000000u) == opaque) {
                ++x;
            }
            still->runs.push_back(PlacedStill::Run{begin, x, opaque});
        }
    }
    still->rowRuns.push_back(int(still->runs.size()));
    return still;
}

// The still as placed for the frame, from the process-wide cache (placed and cached on a miss).
std::shared_ptr<const PlacedStill> cachedStill(const QImage& picture, const LayerDraw& layer,
                                               const Placement& pl, QSizeF frame) {
    const auto number = [](double v) { return QString::number(v, 'g', 17); };
    const QString key =
        QString::number(picture.cacheKey()) + u'|' + number(layer.crop.x) + u',' + number(layer.crop.y) +
        u',' + number(layer.crop.w) + u',' + number(layer.crop.h) + u'|' + number(layer.dest.x) + u',' +
        number(layer.dest.y) + u',' + number(layer.dest.w) + u',' + number(layer.dest.h) + u'|' +
        QString::number(int(layer.contain)) + u'|' + number(layer.corner) + u'|' +
        QString::number(int(layer.orientation)) + u'|' + QString::number(int(layer.rotation != 0)) + u'|' +
        number(frame.width()) + u'x' + number(frame.height());
    return stillCache().getOrCreate(key, [&]() -> std::pair<std::shared_ptr<const PlacedStill>, qint64> {
        auto made = makeStill(picture, layer, pl);
        const qint64 cost = made ? made->cost() : 0;
        return {std::move(made), cost};
    });
}

} // namespace

std::optional<QRect> placedBounds(QSize stored, const LayerDraw& layer, QSizeF frame) {
    if (stored.isEmpty() || opacity255(fadeFactor(layer.opacity)) <= 0) {
        return std::nullopt;
    }
    const auto pl = placementOf(uprightSize(layer.orientation, stored), layer, frame);
    if (!pl) {
        return std::nullopt;
    }
    QRect bounds = pl->area;
    if (!pl->turn.isIdentity()) {
        bounds = pl->turn.mapRect(QRectF(pl->area)).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    bounds &= QRect(0, 0, int(std::ceil(frame.width())), int(std::ceil(frame.height())));
    if (bounds.isEmpty()) {
        return std::nullopt;
    }
    return bounds;
}

void drawPlaced(QPainter& p, const QImage& picture, const LayerDraw& layer, QSizeF frame) {
    if (picture.isNull()) {
        return;
    }
    const auto fade = fadeFactor(layer.opacity);
    const int opacity = opacity255(fade);
    if (opacity <= 0) {
        return;
    }
    const auto pl = placementOf(uprightSize(layer.orientation, picture.size()), layer, frame);
    if (!pl) {
        return;
    }
    if (const auto direct = layer.rotation == 0 ? directTarget(p, frame) : std::nullopt) {
        const QRect area = pl->area & direct->pixels;
        if (area.isEmpty()) {
            return;
        }
        // The rounded outline's spans of the rows drawn.
        std::vector<RowSpan> spans;
        if (pl->rounded) {
            const auto first = pl->spans.begin() + (area.top() - pl->area.top());
            spans.assign(first, first + area.height());
        }
        ScaleTarget target;
        target.bits = direct->image->bits();
        target.bytesPerLine = direct->image->bytesPerLine();
        target.area = area;
        target.spans = pl->rounded ? &spans : nullptr;
        target.blend = ScaleBlend::sourceOver;
        target.opacity = opacity;
        scalePicture(picture, layer.orientation, pl->rects.source, pl->rects.target.topLeft(),
                     pl->rects.scale, target);
        return;
    }
    const QImage pixels = placedPixels(picture, layer, *pl, opacity);
    if (!pixels.isNull()) {
        drawThroughPainter(p, pixels, *pl);
    }
}

void drawPlacedStill(QPainter& p, const QImage& picture, const LayerDraw& layer, QSizeF frame) {
    if (picture.isNull()) {
        return;
    }
    const auto fade = fadeFactor(layer.opacity);
    const int opacity = opacity255(fade);
    if (opacity <= 0) {
        return;
    }
    const auto pl = placementOf(uprightSize(layer.orientation, picture.size()), layer, frame);
    if (!pl) {
        return;
    }
    // A frame drawn in bands asks for the same still once a band.
    struct Drawn {
        qint64 picture;
        LayerDraw layer;
        double width;
        double height;
        bool operator==(const Drawn&) const = default;
    };
    thread_local RecentEntries<Drawn, PlacedStill, 4> recent;
    const Drawn drawn{picture.cacheKey(), layer, frame.width(), frame.height()};
    std::shared_ptr<const PlacedStill> still = recent.find(drawn);
    if (!still) {
        still = cachedStill(picture, layer, *pl, frame);
        if (!still) {
            return;
        }
        recent.remember(drawn, still);
    }
    if (const auto direct = layer.rotation == 0 ? directTarget(p, frame) : std::nullopt) {
        uchar* bits = direct->image->bits();
        const qsizetype bpl = direct->image->bytesPerLine();
        const QImage& px = still->pixels;
        // The rows and columns of the placed pixels that may be written.
        const QRect allowed = direct->pixels.translated(-pl->area.topLeft()) & px.rect();
        const int left = allowed.left(), right = allowed.x() + allowed.width();
        for (int y = allowed.top(); y < allowed.y() + allowed.height(); ++y) {
            const auto* src = reinterpret_cast<const uint32_t*>(px.constScanLine(y));
            auto* dst =
                reinterpret_cast<uint32_t*>(bits + qsizetype(pl->area.top() + y) * bpl) + pl->area.left();
            for (int r = still->rowRuns[size_t(y)]; r < still->rowRuns[size_t(y) + 1]; ++r) {
                const PlacedStill::Run& run = still->runs[size_t(r)];
                const int begin = std::max(run.begin, left), end = std::min(run.end, right);
                if (end <= begin) {
                    continue;
                }
                if (run.opaque && opacity >= 255) {
                    std::memcpy(dst + begin, src + begin, size_t(end - begin) * 4);
                } else {
                    blendPixels(dst + begin, src + begin, end - begin, opacity);
                }
            }
        }
        return;
    }
    if (opacity >= 255) {
        drawThroughPainter(p, still->pixels, *pl);
        return;
    }
    // Faded with the scaler's arithmetic, so that both ways give the same pixels.
    QImage faded(still->pixels.size(), QImage::Format_ARGB32_Premultiplied);
    if (faded.isNull()) {
        return;
    }
    faded.fill(Qt::transparent);
    for (int y = 0; y < faded.height(); ++y) {
        blendPixels(reinterpret_cast<uint32_t*>(faded.scanLine(y)),
                    reinterpret_cast<const uint32_t*>(still->pixels.constScanLine(y)), faded.width(),
                    opacity);
    }
    drawThroughPainter(p, faded, *pl);
}
