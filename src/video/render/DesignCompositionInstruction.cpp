/*
 * Turns one stretch of the program into frames: a background still, the camera picture chosen and
 * cropped by focus segments, video overlay windows, a frame still, foreground items and the
 * captions active at the time, drawn in that order. buildCaption rasterises each caption on first
 * use through CaptionRenderer into bitmaps (band, text, per-character slices, karaoke highlight).
 * These are kept in a CaptionCache that instructions may share, keyed by the instruction's serial,
 * the caption's index and the render size, with a per-thread list of recent results in front.
 * paintCaption animates a cached caption at a given time and serves both drawing and measuring
 * through CaptionPen. forEachLayerAbove fixes the stacking order, so paintedAbove reports the same
 * layers and rectangles that draw paints.
 */
#include "video/render/DesignCompositionInstruction.h"

#include "editor/blocks/BudouX.h"
#include "video/render/CaptionMotion.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Each instruction takes the next value as its serial; it tags the shared cache keys and the
// per-thread caption list, so captions of two instructions never meet even at the same index and
// size. The atomic increment gives concurrent constructions distinct serials.
std::atomic<quint64> g_instructionSerial{0};

// A null bitmap counts as zero bytes in a caption's cost.
qint64 bytesOf(const QImage& image) {
    return image.isNull() ? 0 : image.sizeInBytes();
}

// A caption needs only one bitmap, with band and text drawn together, when nothing in it moves on
// its own: the text appears at once or fades as a whole, the band comes with the text with no lead
// delay beyond a millisecond, and no emphasis word moves. Anything else takes the layered path
// with a separate band.
bool singleImagePath(const DesignCompositionInstruction::CaptionSource& s) {
    const TelopStyle& t = s.telop;
    return (t.textReveal == TextReveal::none || t.textReveal == TextReveal::fade) &&
           t.bandReveal == BandReveal::withText && std::abs(t.bandLeadDelay) <= 0.001 &&
           s.emphasisMotion == EmphasisMotion::none;
}

// Where a caption's parts go: drawn through a painter (translated to the caption's origin), or only
// measured into bounds in frame coordinates; both see the same parts.
struct CaptionPen {
    QPainter* p = nullptr;
    QRectF* bounds = nullptr;
    QPointF origin;

    // Draws `image`'s `source` part at `target` (box coordinates) with an optional fade.
    void part(const QImage& image, const QRectF& target, const QRectF& source, double opacity) const {
        // A part whose fade factor is zero or below is skipped in both modes, so invisible parts
        // add nothing to the bounds; without a factor the part is drawn fully opaque.
        const auto fade = fadeFactor(opacity);
        if (fade && *fade <= 0) {
            return;
        }
        // Targets are in box coordinates; the painter is translated to the origin but the bounds
        // are not, so they are moved into frame coordinates here.
        if (bounds) {
            *bounds |= target.translated(origin);
        }
        if (p) {
            p->setOpacity(fade ? *fade : 1.0);
            p->drawImage(target, image, source);
        }
    }
    // Saving and restoring only touch a painter; in measuring mode they do nothing.
    void save() const {
        if (p) {
            p->save();
        }
    }
    void restore() const {
        if (p) {
            p->restore();
        }
    }
    // Only narrows what is drawn: the bounds stay a superset without it.
    void clip(const QRectF& box) const {
        if (p) {
            p->setClipRect(box, Qt::IntersectClip);
        }
    }
};

// draw and paintedAbove both place a window through this, so drawn and reported rectangles agree.
LayerDraw windowDraw(const DesignCompositionInstruction::VideoOverlayLayer& o) {
    return LayerDraw{o.crop, o.dest, o.contain, o.corner, o.rotation, o.opacity, o.orientation};
}

// Still layers: only foreground items (`turned`) are turned and faded.
LayerDraw stillDraw(const DesignCompositionInstruction::ImageLayer& l, bool turned) {
    // The background and the frame pass false and so keep no rotation, full opacity and the
    // upright orientation.
    return LayerDraw{l.crop,
                     l.dest,
                     l.contain,
                     l.corner,
                     turned ? l.rotation : 0.0,
                     turned ? l.opacity : 1.0,
                     ImageOrientation::up};
}

} // namespace

QPointF captionOrigin(const TelopStyle& telop, QSizeF box, QSize frame) {
    const QPointF a = captionAnchor(telop);
    return CaptionRenderer::placedOrigin(box, QPointF(frame.width() * a.x(), frame.height() * a.y()),
                                         QRectF(QPointF(0, 0), QSizeF(frame)));
}

// Custom positions are clamped into the unit square; presets centre horizontally at 12 %, 50 % or
// 88 % of the height, and any other position value falls back to the bottom.
QPointF captionAnchor(const TelopStyle& telop) {
    if (telop.customPos) {
        return QPointF(std::clamp(telop.posX, 0.0, 1.0), std::clamp(telop.posY, 0.0, 1.0));
    }
    switch (telop.position) {
    case TelopStyle::Position::top:
        return QPointF(0.5, 0.12);
    case TelopStyle::Position::center:
        return QPointF(0.5, 0.5);
    case TelopStyle::Position::bottom:
        return QPointF(0.5, 0.88);
    }
    return QPointF(0.5, 0.88);
}

// An estimate used as the cache cost: the bytes of every bitmap plus 256 for the caption itself
// and 64 per slice. Slices are copies of pixels, so they count besides the text.
qint64 DesignCompositionInstruction::Caption::byteCost() const {
    qint64 cost = bytesOf(band) + bytesOf(text) + bytesOf(textWithoutEmphasis) + bytesOf(highlight) + 256;
    for (const CharSlice& s : slices) {
        cost += bytesOf(s.image) + 64;
    }
    return cost;
}

std::optional<DesignCompositionInstruction::Caption>
buildCaption(const DesignCompositionInstruction::CaptionSource& source, QSize renderSize) {
    using Caption = DesignCompositionInstruction::Caption;
    const TelopStyle& telop = source.telop;
    // Emphasis without words is treated as none when choosing whether to phrase-wrap.
    const bool withEmphasis = source.emphasis && source.emphasis->hasWords();
    // Only plain captions get the phrase wrapper's break marks; emphasis and karaoke captions keep
    // the source text, in which their words and timed words are searched.
    const QString text = (!withEmphasis && !telop.karaoke) ? BudouX::wrapped(source.text) : source.text;
    // Lines may take 92 % of the frame width, e.g. 1766.4 pixels at 1920. The starting font size
    // is the frame height times the style's scale, e.g. 54 at 1080 and 0.05. Karaoke captions are
    // fitted without emphasis, as karaokeLayout draws them.
    const double maxWidth = 0.92 * renderSize.width();
    // A caption too large for the frame is drawn smaller, never cut off.
    const double fontSize =
        CaptionRenderer::fittingFontSize(text, telop, renderSize.height() * telop.fontScale, maxWidth,
                                         telop.karaoke ? std::nullopt : source.emphasis, QSizeF(renderSize));

    Caption c;
    c.start = source.start;
    c.end = source.end;
    c.fontSize = fontSize;
    // animated feeds the exit fade and sends even a band that comes with the text through the
    // animated band path.
    c.animated = telop.hasMotion();
    c.idleWiggle = telop.idleWiggle;

    // Karaoke: the words, or the caption's duration, are split into one timed entry per character,
    // and the layout keeps base and highlight text apart with the spans where each character is
    // found. Karaoke captions get no reveal settings, slices or emphasis rectangles here.
    if (telop.karaoke) {
        const QList<TimedWord> chars =
            CaptionRenderer::karaokeCharWords(text, source.words, source.end - source.start);
        const auto k =
            CaptionRenderer::karaokeLayout(text, telop, fontSize, maxWidth, source.bandImage, chars);
        if (!k) {
            return std::nullopt;
        }
        c.box = k->size;
        c.band = k->band;
        c.text = k->baseText;
        c.highlight = k->highlightText;
        c.karaoke = true;
        for (const KaraokeLayout::WordSpan& span : k->wordSpans) {
            c.words.append(DesignCompositionInstruction::KaraokeWord{span.start, span.end, span.rects});
        }
    } else if (singleImagePath(source)) {
        // The band is drawn into the same bitmap, so c.band stays null and the box is the bitmap's
        // whole-pixel size.
        c.text = CaptionRenderer::image(text, telop, fontSize, maxWidth, source.emphasis, source.bandImage);
        if (c.text.isNull()) {
            return std::nullopt;
        }
        c.box = QSizeF(c.text.size());
        c.textReveal = telop.textReveal;
    } else {
        // Layered path: band and text as separate bitmaps, with the reveal and motion settings
        // that animate them.
        const auto l =
            CaptionRenderer::layout(text, telop, fontSize, maxWidth, source.emphasis, source.bandImage);
        if (!l) {
            return std::nullopt;
        }
        c.box = l->size;
        c.band = l->band;
        c.text = l->text;
        c.textReveal = telop.textReveal;
        c.bandReveal = telop.bandReveal;
        c.charStagger = telop.charStagger;
        c.bandLeadDelay = telop.bandLeadDelay;
        c.emphasisMotion = source.emphasisMotion;
        // Emphasis rectangles are kept only when something will move them.
        if (source.emphasisMotion != EmphasisMotion::none) {
            c.emphasisRects = l->emphasisRects;
        }
        // The Clear composition mode sets the rectangles fully transparent whatever the fill
        // colour; c.text keeps the words for the moving copies drawn over the holes.
        if (c.emphasisMotion == EmphasisMotion::bounce && !c.text.isNull() && !c.emphasisRects.isEmpty()) {
            // A hopping word leaves its place empty: the resting copy is cut out of the text.
            c.textWithoutEmphasis = c.text.copy();
            QPainter p(&c.textWithoutEmphasis);
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            for (const QRectF& r : c.emphasisRects) {
                p.fillRect(r, Qt::transparent);
            }
        }
        // Per-character reveals cut one slice per character frame, from the holed text when
        // bouncing so a word is not drawn twice. Frames are clipped to the bitmap, those under one
        // pixel on a side are dropped, and each slice keeps its box-coordinate rectangle as its
        // resting target.
        if (CaptionMotion::isPerCharacter(telop.textReveal) && !c.text.isNull()) {
            const QImage& cutFrom = c.textWithoutEmphasis.isNull() ? c.text : c.textWithoutEmphasis;
            const QRectF bounds(QPointF(0, 0), QSizeF(c.text.size()));
            for (const QRectF& r : l->charRects) {
                const QRectF piece = r.intersected(bounds);
                if (piece.isEmpty() || piece.width() < 1 || piece.height() < 1) {
                    continue;
                }
                const QImage cut = cutFrom.copy(piece.toAlignedRect());
                if (cut.isNull()) {
                    continue;
                }
                c.slices.append(DesignCompositionInstruction::CharSlice{cut, piece});
            }
        }
    }
    // The origin is placed only once the final box is known, whichever path made it.
    c.origin = captionOrigin(telop, c.box, renderSize);
    return c;
}

std::shared_ptr<DesignCompositionInstruction::CaptionCache>
DesignCompositionInstruction::makeCaptionCache(qint64 costLimit) {
    return std::make_shared<CaptionCache>(costLimit);
}

// Each instruction gets a fresh serial and its decimal string as cache tag. The required tracks
// list the main video, every overlay's track and each focus segment's track other than 0, which
// stands for the main camera; duplicates are kept.
DesignCompositionInstruction::DesignCompositionInstruction(ProgramTime start, ProgramTime end,
                                                           Settings settings,
                                                           std::shared_ptr<CaptionCache> cache)
    : m_start(start), m_end(end), m_settings(std::move(settings)),
      m_cache(cache ? std::move(cache) : makeCaptionCache()), m_serial(++g_instructionSerial),
      m_cacheTag(QString::number(m_serial)) {
    m_required.append(m_settings.videoTrackID);
    for (const VideoOverlayLayer& o : m_settings.videoOverlays) {
        m_required.append(o.trackID);
    }
    for (const Focus& f : m_settings.focusSegments) {
        if (f.trackID != 0) {
            m_required.append(f.trackID);
        }
    }
}

// With no segments, the static crop on the main camera (track 0), upright. Otherwise the first
// segment whose half-open span holds t is active; after the last one ends, the last one holds. Any
// other uncovered time takes the first segment's crop, track and orientation, untracked and
// uneased.
DesignCompositionInstruction::ActiveFocus DesignCompositionInstruction::activeFocus(ProgramTime t) const {
    const QList<Focus>& segs = m_settings.focusSegments;
    if (segs.isEmpty()) {
        return ActiveFocus{m_settings.staticCrop, 0, ImageOrientation::up};
    }
    qsizetype index = -1;
    for (qsizetype i = 0; i < segs.size(); ++i) {
        if (segs[i].start <= t && t < segs[i].end) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        if (t >= segs.last().end) {
            index = segs.size() - 1;
        } else {
            const Focus& first = segs.first();
            return ActiveFocus{first.crop, first.trackID, first.orientation};
        }
    }
    const Focus& seg = segs[index];
    NormRect crop = seg.crop;
    // A tracked segment centres its crop on the tracked point, clamped so the crop stays in the
    // unit square: width 0.5 and centre x 0.9 give x = min(max(0.65, 0), 0.5) = 0.5.
    if (!seg.track.isEmpty()) {
        const QPointF c = FocusRegion::center(seg.track, t.seconds());
        crop.x = std::min(std::max(c.x() - crop.w / 2, 0.0), 1 - crop.w);
        crop.y = std::min(std::max(c.y() - crop.h / 2, 0.0), 1 - crop.h);
    } else if (index > 0 && m_settings.transition > 0 && t < seg.start + m_settings.transition) {
        const Focus& prev = segs[index - 1];
        if (prev.trackID == seg.trackID && prev.track.isEmpty()) {
            double f = (t - seg.start) / m_settings.transition;
            f = f < 0 ? 0 : (f >= 1 ? 1 : f);
            const NormRect& a = prev.crop;
            crop = NormRect{a.x + (seg.crop.x - a.x) * f, a.y + (seg.crop.y - a.y) * f,
                            a.w + (seg.crop.w - a.w) * f, a.h + (seg.crop.h - a.h) * f};
        }
    }
    return ActiveFocus{crop, seg.trackID, seg.orientation};
}

// Looks a caption up first in the per-thread list of recent results, keyed by serial, index and
// size. It then tries the shared cache under a key such as "17|2|1920x1080", and builds the
// caption only on a miss.
std::shared_ptr<const DesignCompositionInstruction::Caption>
DesignCompositionInstruction::renderedCaption(qsizetype index, QSize renderSize) const {
    if (index < 0 || index >= m_settings.captions.size()) {
        return nullptr;
    }
    // A frame drawn in bands asks for its captions once a band.
    struct Drawn {
        quint64 instruction;
        qsizetype index;
        QSize size;
        bool operator==(const Drawn&) const = default;
    };
    thread_local RecentEntries<Drawn, Caption, 8> recent;
    const Drawn drawn{m_serial, index, renderSize};
    if (auto caption = recent.find(drawn))
        return caption;
    const QString key = m_cacheTag + u'|' + QString::number(index) + u'|' +
                        QString::number(renderSize.width()) + u'x' + QString::number(renderSize.height());
    // The factory counts each rasterisation and hands the cache the built caption with its
    // byteCost, or null with cost 0 when nothing is measured.
    auto caption = m_cache->getOrCreate(key, [&]() -> std::pair<CaptionCache::Pointer, qint64> {
        ++*m_rasterised;
        auto built = buildCaption(m_settings.captions[index], renderSize);
        if (!built) {
            return {nullptr, 0};
        }
        const qint64 cost = built->byteCost();
        return {std::make_shared<const Caption>(std::move(*built)), cost};
    });
    // Only a built caption enters the per-thread list.
    if (caption)
        recent.remember(drawn, caption);
    return caption;
}

QImage DesignCompositionInstruction::render(const SourceFrames& frames, QSize renderSize,
                                            ProgramTime t) const {
    // A null image, as for an empty size, is returned as it is. Otherwise the frame starts opaque
    // black, so areas no layer covers stay black.
    QImage out(renderSize, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) {
        return out;
    }
    out.fill(QColor(0, 0, 0, 255));
    QPainter p(&out);
    draw(p, frames, renderSize, t);
    return out;
}

// Same track choice as draw, but asks hasPicture instead of decoding. A focus track without a
// picture falls back to the main track and its orientation while keeping the focus crop.
DesignCompositionInstruction::CameraLayer
DesignCompositionInstruction::cameraLayer(ProgramTime t,
                                          const std::function<bool(int32_t)>& hasPicture) const {
    const Settings& s = m_settings;
    const ActiveFocus focus = activeFocus(t);
    const int32_t track = focus.trackID != 0 ? focus.trackID : s.videoTrackID;
    if (track != s.videoTrackID && !hasPicture(track)) {
        return CameraLayer{s.videoTrackID, s.orientation, focus.crop};
    }
    return CameraLayer{track, track == s.videoTrackID ? s.orientation : focus.orientation, focus.crop};
}

// True when the camera picture already is the frame: upright, uncropped, filling the frame with
// corner 0, and of exactly the render size, which must not be empty.
bool DesignCompositionInstruction::coversFrameAsIs(const CameraLayer& layer, QSize pictureSize,
                                                   QSize renderSize) const {
    const Settings& s = m_settings;
    return layer.orientation == ImageOrientation::up && layer.crop == NormRect::full() &&
           s.videoDest == NormRect::full() && s.videoCorner == 0 && pictureSize == renderSize &&
           !renderSize.isEmpty();
}

// Only overlays and foreground items count; background and frame drop their rotation in stillDraw.
bool DesignCompositionInstruction::hasTurnedLayers() const {
    const auto turned = [](const auto& layer) { return layer.rotation != 0; };
    return std::any_of(m_settings.videoOverlays.begin(), m_settings.videoOverlays.end(), turned) ||
           std::any_of(m_settings.foregroundItems.begin(), m_settings.foregroundItems.end(), turned);
}

void DesignCompositionInstruction::draw(QPainter& p, const SourceFrames& frames, QSize renderSize,
                                        ProgramTime t, Prefilled prefilled) const {
    const QSizeF size(renderSize);
    const Settings& s = m_settings;
    // Unless the caller has filled the picture already, the background and the camera are drawn
    // here. A focus track whose frame is null falls back to the main track with the main
    // orientation, and without a frames callback no camera is drawn.
    if (prefilled == Prefilled::nothing) {
        if (s.background) {
            drawPlacedStill(p, s.background->image, stillDraw(*s.background, false), size);
        }
        const ActiveFocus focus = activeFocus(t);
        int32_t track = focus.trackID != 0 ? focus.trackID : s.videoTrackID;
        ImageOrientation orientation = track == s.videoTrackID ? s.orientation : focus.orientation;
        QImage camera = frames ? frames(track) : QImage();
        if (camera.isNull() && track != s.videoTrackID) {
            camera = frames ? frames(s.videoTrackID) : QImage();
            orientation = s.orientation;
        }
        if (!camera.isNull()) {
            drawPlaced(p, camera,
                       LayerDraw{focus.crop, s.videoDest, s.videoContain, s.videoCorner, 0, 1, orientation},
                       size);
        }
    }

    // The layers above the camera take their order from forEachLayerAbove, which paintedAbove
    // shares.
    forEachLayerAbove(
        t, renderSize,
        [&](const VideoOverlayLayer& o) {
            const QImage window = frames ? frames(o.trackID) : QImage();
            if (!window.isNull()) {
                drawPlaced(p, window, windowDraw(o), size);
            }
        },
        [&](const ImageLayer& l, bool turned) { drawPlacedStill(p, l.image, stillDraw(l, turned), size); },
        [&](const Caption& c) { drawCaption(p, c, t); });
}

void DesignCompositionInstruction::forEachLayerAbove(
    ProgramTime t, QSize renderSize, const std::function<void(const VideoOverlayLayer&)>& window,
    const std::function<void(const ImageLayer&, bool turned)>& still,
    const std::function<void(const Caption&)>& caption) const {
    // Visits overlays, then the frame, then foreground items, then each caption whose half-open
    // span holds t, in list order; a caption that cannot be built is skipped.
    const Settings& s = m_settings;
    for (const VideoOverlayLayer& o : s.videoOverlays) {
        window(o);
    }
    if (s.frame) {
        still(*s.frame, false);
    }
    for (const ImageLayer& item : s.foregroundItems) {
        still(item, true);
    }
    for (qsizetype i = 0; i < s.captions.size(); ++i) {
        const CaptionSource& c = s.captions[i];
        if (!(c.start <= t && t < c.end)) {
            continue;
        }
        if (const auto rendered = renderedCaption(i, renderSize)) {
            caption(*rendered);
        }
    }
}

QList<QRect> DesignCompositionInstruction::paintedAbove(const std::function<QSize(int32_t)>& pictureSize,
                                                        QSize renderSize, ProgramTime t) const {
    // Frame-pixel rectangles of what the layers above the camera paint at t, each clipped to the
    // frame, with empty ones dropped. Overlays are placed by their stored picture size, captions
    // by their animated bounds at t.
    const QSizeF size(renderSize);
    const QRect frame(QPoint(0, 0), renderSize);
    QList<QRect> painted;
    const auto add = [&](const std::optional<QRect>& r) {
        if (r && !(*r & frame).isEmpty()) {
            painted.append(*r & frame);
        }
    };
    forEachLayerAbove(
        t, renderSize,
        [&](const VideoOverlayLayer& o) {
            const QSize stored = pictureSize ? pictureSize(o.trackID) : QSize();
            if (!stored.isEmpty()) {
                add(placedBounds(stored, windowDraw(o), size));
            }
        },
        [&](const ImageLayer& l, bool turned) {
            if (!l.image.isNull()) {
                add(placedBounds(l.image.size(), stillDraw(l, turned), size));
            }
        },
        [&](const Caption& c) {
            const QRect r = captionBounds(c, t);
            if (!r.isNull()) {
                add(r);
            }
        });
    return painted;
}

void DesignCompositionInstruction::drawCaption(QPainter& painter, const Caption& caption, ProgramTime t) {
    paintCaption(&painter, nullptr, caption, t);
}

QRect DesignCompositionInstruction::captionBounds(const Caption& caption, ProgramTime t) {
    // Runs the same animation as drawing but collects bounds only; toAlignedRect rounds outwards
    // before the extra pixel is added.
    QRectF bounds;
    paintCaption(nullptr, &bounds, caption, t);
    // Smoothly scaled parts may touch the pixels around them.
    return bounds.isNull() ? QRect() : bounds.toAlignedRect().adjusted(-1, -1, 1, 1);
}

void DesignCompositionInstruction::paintCaption(QPainter* painter, QRectF* bounds, const Caption& c,
                                                ProgramTime time) {
    // Draws or measures a caption at a program time; either pointer may be null. Band, text and
    // emphasis parts are all scaled by the exit opacity.
    const double t = time.seconds();
    QPointF origin = c.origin;
    // The wiggle, computed from the time and the font size, moves the whole caption, band
    // included.
    if (c.idleWiggle) {
        origin += CaptionMotion::wiggleOffset(t, c.fontSize);
    }
    // Seconds since the caption's start; a duration below 10 ms counts as 10 ms for the exit fade.
    const double local = time - c.start;
    const double dur = std::max(c.end - c.start, 0.01);
    const double exit = CaptionMotion::exitOpacity(local, dur, c.animated);
    const QRectF box(QPointF(0, 0), c.box);

    const CaptionPen pen{painter, bounds, origin};
    // Smooth transforms make scaled parts interpolate, and the translation lets every part use box
    // coordinates. This outer save is undone by the pen's restore on each way out.
    if (painter) {
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(origin);
    }

    if (!c.band.isNull()) {
        const QRectF bandRect(QPointF(0, 0), QSizeF(c.band.size()));
        // A band shown with the text and no motion is drawn whole; otherwise it runs on its own
        // clock, shifted by the lead delay.
        if (c.bandReveal == BandReveal::withText && !c.animated) {
            pen.part(c.band, bandRect, bandRect, exit);
        } else {
            const CaptionMotion::BandState st =
                CaptionMotion::bandState(c.bandReveal, CaptionMotion::bandLocal(local, c.bandLeadDelay));
            const double opacity = exit * st.opacity;
            QRectF source = bandRect.intersected(box);
            // A wipe shows the band's left part: a box 800 wide at wipe 0.25 shows 200 pixels,
            // never under 1 or over the band's width.
            if (c.bandReveal == BandReveal::wipe) {
                source.setWidth(std::min(std::max(st.wipe * c.box.width(), 1.0), source.width()));
            }
            QRectF target = source;
            // Grow scales the band horizontally about the box centre: with box width 800, k 0.5
            // and a full-width source, the target spans x 200 to 600.
            if (c.bandReveal == BandReveal::grow) {
                const double k = std::max(st.scale, 0.001);
                const double cx = c.box.width() / 2;
                target =
                    QRectF(cx + (source.left() - cx) * k, source.top(), source.width() * k, source.height());
            }
            pen.save();
            // A sliding band is shifted by the slide fraction of the box width; the save and
            // restore around it keep the clip from reaching the text.
            if (c.bandReveal == BandReveal::slideIn) {
                pen.clip(box);
                target.translate(st.slide * c.box.width(), 0);
            }
            pen.part(c.band, target, source, opacity);
            pen.restore();
        }
    }

    // With bouncing emphasis the resting text is the holed copy, since the words are drawn again,
    // moving.
    const bool bounce = c.emphasisMotion == EmphasisMotion::bounce && !c.emphasisRects.isEmpty();
    const QImage& restingText = (bounce && !c.textWithoutEmphasis.isNull()) ? c.textWithoutEmphasis : c.text;
    if (!c.karaoke) {
        if (CaptionMotion::isPerCharacter(c.textReveal) && !c.slices.isEmpty()) {
            for (qsizetype i = 0; i < c.slices.size(); ++i) {
                const CharSlice& slice = c.slices[i];
                // Each slice starts stagger × index seconds later, a negative stagger counting as
                // 0: at 0.04 s the sixth slice starts 0.2 s late. Its pose scales about the
                // slice's centre and moves it in font-size units.
                const double cl = local - std::max(c.charStagger, 0.0) * double(i);
                const CaptionMotion::CharPose pose = CaptionMotion::charPose(c.textReveal, cl, int(i));
                QRectF target = slice.rect;
                if (pose.scale != 1) {
                    const QPointF centre = target.center();
                    target = QRectF(centre.x() - target.width() * pose.scale / 2,
                                    centre.y() - target.height() * pose.scale / 2,
                                    target.width() * pose.scale, target.height() * pose.scale);
                }
                target.translate(c.fontSize * pose.dx, c.fontSize * pose.dy);
                pen.part(slice.image, target, QRectF(QPointF(0, 0), QSizeF(slice.image.size())),
                         exit * pose.alpha);
            }
        } else {
            // Without text nothing more is drawn, but the outer save must still be restored.
            if (c.text.isNull()) {
                pen.restore();
                return;
            }
            // A fade reveal fades the whole text in; other reveals show it at the exit opacity
            // only.
            const double opacity =
                c.textReveal == TextReveal::fade ? exit * CaptionMotion::textFadeIn(local) : exit;
            const QRectF r(QPointF(0, 0), QSizeF(restingText.size()));
            pen.part(restingText, r, r, opacity);
        }
    } else {
        // Karaoke: the base text fades in. The highlight bitmap, aligned with it, is drawn only
        // over the spoken part of each word's rectangles at the current local time, at the exit
        // opacity.
        if (!c.text.isNull()) {
            const QRectF r(QPointF(0, 0), QSizeF(c.text.size()));
            pen.part(c.text, r, r, exit * CaptionMotion::textFadeIn(local));
        }
        if (!c.highlight.isNull()) {
            for (const KaraokeWord& w : c.words) {
                for (const QRectF& r : CaptionMotion::spokenRects(w.start, w.end, w.rects, local)) {
                    pen.part(c.highlight, r, r, exit);
                }
            }
        }
    }

    // Emphasis occurrences are redrawn from the full text, scaled about their centres and lifted
    // by dy font sizes, with each occurrence's index passed to the motion. Without bounce, a scale
    // within 0.001 of 1 is skipped because the resting text already shows the word. With bounce
    // each one is drawn, filling its hole.
    if (c.emphasisMotion != EmphasisMotion::none && !c.text.isNull()) {
        for (qsizetype i = 0; i < c.emphasisRects.size(); ++i) {
            const QRectF& r = c.emphasisRects[i];
            const CaptionMotion::EmphasisOffset m =
                CaptionMotion::emphasisMotion(c.emphasisMotion, t, int(i));
            if (!bounce && std::abs(m.scale - 1) <= 0.001) {
                continue;
            }
            const QPointF centre = r.center();
            QRectF target(centre.x() - r.width() * m.scale / 2, centre.y() - r.height() * m.scale / 2,
                          r.width() * m.scale, r.height() * m.scale);
            target.translate(0, m.dy * c.fontSize);
            pen.part(c.text, target, r, exit);
        }
    }
    pen.restore();
}
