/*
 * Lays out the live design preview as a rounded box of the output aspect. Bottom to top, it holds
 * the canvas and background image, the camera video and its overlay windows, the frame and
 * foreground images, the caption views and a border. PlacedLayer turns a normalised placement into
 * a frame rectangle with a content rectangle inside it, used both for painting images and for
 * placing the video widgets. setInputs() compares new inputs with the old ones to decide what to
 * reload, animate, lay out and repaint, and relayout() restacks every layer. When the caption text
 * changes, the views cross-fade: replaced views go to m_leaving and new ones to m_entering, and
 * m_textFade drives both opacities until finishTextFade() deletes the old views.
 */
#include "video/render/views/DesignCompositeView.h"

#include "app/Brand.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Corner radius of the box in points; the border is drawn half a point inside it.
constexpr double boxCorner = 14;

template <typename E> QString caseName(E value) {
    return QString::fromLatin1(JsonEnumCases<E>::names[size_t(value)]);
}

QRectF normToRect(const NormRect& r) {
    return QRectF(r.x, r.y, r.w, r.h);
}
NormRect rectToNorm(const QRectF& r) {
    return NormRect{r.x(), r.y(), r.width(), r.height()};
}

// The image fitted (contain) or filled into `target`, keeping its aspect, centred.
QRectF aspectRect(QSizeF image, const QRectF& target, bool contain) {
    // Empty sizes return the target unchanged. A 400 × 200 image in a 100 × 100 target scales by
    // 0.25 when contained (100 × 50, top at 25) and by 0.5 when filled (200 × 100, left at −50).
    if (image.isEmpty() || target.isEmpty()) {
        return target;
    }
    const double sx = target.width() / image.width();
    const double sy = target.height() / image.height();
    const double s = contain ? std::min(sx, sy) : std::max(sx, sy);
    const QSizeF size(image.width() * s, image.height() * s);
    return QRectF(target.center().x() - size.width() / 2, target.center().y() - size.height() / 2,
                  size.width(), size.height());
}

QRegion roundedRegion(QSizeF size, double radius) {
    // Small radii give a plain rectangular mask. Larger ones go through a polygon whose points are
    // rounded to whole pixels.
    if (radius <= 0.5) {
        return QRegion(QRect(QPoint(0, 0), size.toSize()));
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

// Clips `widget` to its rounded outline; the mask is made again only when the size or radius changed.
void setRoundedMask(QWidget* widget, double radius) {
    // The radius is stored in the rectangle's x, so one QVariant compares both radius and size
    // against the last mask.
    const QVariant key = QVariant::fromValue(QRectF(QPointF(radius, 0), QSizeF(widget->size())));
    if (widget->property("zsMaskKey") == key) {
        return;
    }
    widget->setProperty("zsMaskKey", key);
    widget->setMask(roundedRegion(QSizeF(widget->size()), radius));
}

QSizeF boxSizeOf(const QWidget* w) {
    return QSizeF(w->size());
}

} // namespace

namespace PlacedLayer {

// The frame is dest scaled to the box, at least 1 × 1, centred on dest's centre. The content
// rectangle, in frame coordinates, is the frame itself when contained. When filled, it is the
// whole source scaled so the crop covers the frame, with crop sides floored at 0.05.
Geometry geometry(QSizeF box, const NormRect& crop, const NormRect& dest, bool contain) {
    const double bw = box.width();
    const double bh = box.height();
    double fw = dest.w * bw;
    double fh = dest.h * bh;
    if (!(fw > 1)) {
        fw = 1;
    }
    if (!(fh > 1)) {
        fh = 1;
    }
    const QPointF centre((dest.x + dest.w * 0.5) * bw, (dest.y + dest.h * 0.5) * bh);
    Geometry g;
    g.frame = QRectF(centre.x() - fw / 2, centre.y() - fh / 2, fw, fh);
    if (contain) {
        g.content = QRectF(0, 0, fw, fh);
    } else {
        // Example: a 1000 × 500 frame with crop (0, 0, 0.5, 0.5) gives content of 2000 × 1000. sx
        // = 2000 × 0.25 = 500 moves it to (0, 0), so the frame shows the source's top-left
        // quarter.
        const double cw = std::max(crop.w, 0.05);
        const double ch = std::max(crop.h, 0.05);
        const double w = fw / cw;
        const double h = fh / ch;
        const double sx = w * (0.5 - (crop.x + crop.w * 0.5));
        const double sy = h * (0.5 - (crop.y + crop.h * 0.5));
        g.content = QRectF(fw / 2 - w / 2 + sx, fh / 2 - h / 2 + sy, w, h);
    }
    return g;
}

double cornerPoints(QSizeF box, const LayerPlacement& placement) {
    // The radius is a fraction of the frame's shorter side: 0.1 of a 500 × 250 frame is 25 points.
    return placement.cornerRadius * std::min(box.width() * placement.dest.w, box.height() * placement.dest.h);
}

void paintImage(QPainter& p, QSizeF box, const QImage& image, const LayerPlacement& placement, double opacity,
                double rotation) {
    if (image.isNull() || opacity <= 0) {
        return;
    }
    const Geometry g = geometry(box, placement.crop, placement.dest, placement.contain);
    const double radius = std::max(cornerPoints(box, placement), 0.0);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Rotation turns about the frame's centre, and drawing then continues in frame coordinates
    // under the rounded clip.
    p.translate(g.frame.center());
    p.rotate(rotation);
    p.translate(-g.frame.width() / 2, -g.frame.height() / 2);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), g.frame.size()), radius, radius);
    p.setClipPath(clip, Qt::IntersectClip);
    if (opacity < 0.999) {
        // Multiplied into the painter's opacity, so any outer opacity still applies.
        p.setOpacity(p.opacity() * opacity);
    }
    // Contained placements fit the image into the frame. Filled ones fill it into the crop-scaled
    // content rectangle, and the clip cuts off what overflows.
    p.drawImage(aspectRect(QSizeF(image.size()), g.content, placement.contain), image);
    p.restore();
}

} // namespace PlacedLayer

namespace OverlayImageCache {

RenderCache<QString, QImage>& cache() {
    // One cache shared by all views, limited to 128 MiB of decoded pictures.
    static RenderCache<QString, QImage> shared(128LL << 20);
    return shared;
}

std::optional<QImage> image(const std::optional<QString>& path) {
    // The file is checked on every call, before the cache, so a removed file stops showing even
    // while its picture is still cached.
    if (!path || path->isEmpty() || !QFileInfo(*path).isFile()) {
        return std::nullopt;
    }
    auto hit = cache().getOrCreate(*path, [&]() -> std::pair<std::shared_ptr<const QImage>, qint64> {
        QImage decoded(*path);
        if (decoded.isNull()) {
            return {nullptr, 0};
        }
        const qint64 cost = decoded.sizeInBytes();
        return {std::make_shared<const QImage>(std::move(decoded)), cost};
    });
    if (!hit) {
        return std::nullopt;
    }
    return *hit;
}

} // namespace OverlayImageCache

// The box: canvas gradient and background image.
class DesignCompositeView::Box : public QWidget {
public:
    Box(DesignCompositeView* owner) : QWidget(owner), m_owner(owner) {}

protected:
    // The canvas gradient runs from corner to corner. The background image is drawn at full
    // opacity and without rotation.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), boxCorner, boxCorner);
        p.setClipPath(outline);
        QLinearGradient canvas(QPointF(0, 0), QPointF(width(), height()));
        canvas.setColorAt(0, Brand::videoCanvasTop());
        canvas.setColorAt(1, Brand::videoCanvasBottom());
        p.fillRect(rect(), canvas);
        if (m_owner->m_bgImage) {
            PlacedLayer::paintImage(p, boxSizeOf(this), *m_owner->m_bgImage,
                                    m_owner->m_inputs.design.background, 1, 0);
        }
    }

private:
    DesignCompositeView* m_owner;
};

// Over the camera: the frame image and the foreground images.
class DesignCompositeView::Upper : public QWidget {
public:
    Upper(DesignCompositeView* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QSizeF box = boxSizeOf(this);
        if (m_owner->m_frameImage) {
            PlacedLayer::paintImage(p, box, *m_owner->m_frameImage, m_owner->m_inputs.design.frame, 1, 0);
        }
        // Foreground items paint in list order, so later items lie on top. Their pictures come
        // through OverlayImageCache on every paint, while the frame image is held by the view.
        for (const ForegroundEntry& item : m_owner->m_inputs.foregroundItems) {
            if (const auto image = OverlayImageCache::image(item.path)) {
                PlacedLayer::paintImage(p, box, *image, item.placement, item.opacity, item.rotation);
            }
        }
    }

private:
    DesignCompositeView* m_owner;
};

// The box's 1-point border, over everything.
class DesignCompositeView::Border : public QWidget {
public:
    explicit Border(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.14), 1));
        p.setBrush(Qt::NoBrush);
        // The half-point inset keeps the 1-point line inside the box, and the corner radius is
        // reduced to match.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), boxCorner - 0.5, boxCorner - 0.5);
    }
};

DesignCompositeView::DesignCompositeView(QWidget* parent) : QWidget(parent) {
    // The video frame, Upper and Border are children of the box, so the box's rounded mask clips
    // them. Their stacking is set by raise() in relayout().
    m_box = new Box(this);
    m_videoFrame = new QWidget(m_box);
    m_upper = new Upper(this, m_box);
    m_border = new Border(m_box);
    m_cropAnimation.setDuration(350);
    m_cropAnimation.setEasingCurve(QEasingCurve::InOutCubic);
    // Each animation step moves the shown crop and lays out the video again, so the video pans and
    // zooms between crops.
    connect(&m_cropAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_crop = value.toRectF();
        layoutVideo();
    });
    // Ease-out: the cubic Bézier (0, 0), (0.58, 1), (1, 1).
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    m_textFade.setDuration(int(std::lround(textChangeDuration * 1000)));
    m_textFade.setStartValue(0.0);
    m_textFade.setEndValue(1.0);
    m_textFade.setEasingCurve(easeOut);
    // Leaving views fade out while entering views fade in, both driven by the same eased value.
    connect(&m_textFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double shown = value.toDouble();
        for (const auto& view : std::as_const(m_leaving)) {
            if (view) {
                view->setOpacity(1 - shown);
            }
        }
        for (const auto& view : std::as_const(m_entering)) {
            if (view) {
                view->setOpacity(shown);
            }
        }
    });
    connect(&m_textFade, &QVariantAnimation::finished, this, &DesignCompositeView::finishTextFade);
    relayout();
}

DesignCompositeView::~DesignCompositeView() = default;

QList<AnimatedCaptionView*> DesignCompositeView::leavingCaptions() const {
    QList<AnimatedCaptionView*> views;
    // Entries whose view has already been deleted read as null and are skipped.
    for (const auto& view : m_leaving) {
        if (view) {
            views.append(view);
        }
    }
    return views;
}

void DesignCompositeView::finishTextFade() {
    m_textFade.stop();
    // Runs at the end of each fade and also when new text arrives mid-fade. Leaving views are
    // deleted, entering views are left fully opaque, and both lists are emptied.
    for (const auto& view : std::as_const(m_leaving)) {
        delete view.data();
    }
    for (const auto& view : std::as_const(m_entering)) {
        if (view) {
            view->setOpacity(1);
        }
    }
    m_leaving.clear();
    m_entering.clear();
}

void DesignCompositeView::replaceCaption(AnimatedCaptionView*& current, AnimatedCaptionView* replacement) {
    // Outside a text change the views are swapped at once.
    if (!m_fadeThisUpdate) {
        delete current;
        current = replacement;
        return;
    }
    if (current) {
        m_leaving.append(current);
    }
    if (replacement) {
        // The new view starts invisible; the fade that setInputs() starts brings it in.
        replacement->setOpacity(0);
        m_entering.append(replacement);
    }
    current = replacement;
}

// Returns width over height; 0.5625 is 9 / 16.
double DesignCompositeView::ratio(Aspect aspect) {
    switch (aspect) {
    case Aspect::landscape:
        return 16.0 / 9.0;
    case Aspect::portrait:
        return 0.5625;
    case Aspect::square:
        return 1.0;
    }
    return 16.0 / 9.0;
}

// Returns the largest size of the aspect inside available. 800 × 600 gives 800 × 450 for 16:9 and
// 337.5 × 600 for 9:16. Sides that are not positive give 0 × 0.
QSizeF DesignCompositeView::fittedSize(QSizeF available, Aspect aspect) {
    const double w = available.width();
    const double h = available.height();
    if (!(w > 0) || !(h > 0)) {
        return QSizeF(0, 0);
    }
    const double r = ratio(aspect);
    if (w / r <= h) {
        return QSizeF(w, w / r);
    }
    return QSizeF(h * r, h);
}

std::optional<QImage> DesignCompositeView::load(const std::optional<QString>& path) {
    // Decodes on every call with no caching. Returns nothing when the path is unset, empty, not a
    // file, or undecodable.
    if (!path || path->isEmpty() || !QFileInfo(*path).isFile()) {
        return std::nullopt;
    }
    QImage image(*path);
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

QRectF DesignCompositeView::boxRect() const {
    const QSizeF size = fittedSize(QSizeF(this->size()), m_inputs.aspect);
    return QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
}

QWidget* DesignCompositeView::box() const {
    return m_box;
}

NormRect DesignCompositeView::shownCrop() const {
    return rectToNorm(m_crop);
}

NormRect DesignCompositeView::targetCrop() const {
    // A crop given in the inputs overrides the design's video crop.
    return m_inputs.videoCrop.value_or(m_inputs.design.video.crop);
}

void DesignCompositeView::setInputs(const Inputs& inputs) {
    // Fill mode and crop are read before m_inputs is replaced, so they can be compared with the
    // new values.
    const bool fillWas = fillFlag();
    const NormRect cropWas = targetCrop();
    // During playback the inputs change at every clock tick, mostly in the caption's text and time only:
    // the layers are laid out and repainted only when something they show has changed.
    const bool layoutChanged =
        inputs.aspect != m_inputs.aspect || !(inputs.design.video == m_inputs.design.video);
    const bool picturesChanged =
        !(inputs.design == m_inputs.design) || inputs.backgroundPath != m_inputs.backgroundPath ||
        inputs.framePath != m_inputs.framePath || inputs.foregroundItems != m_inputs.foregroundItems;
    const bool textChanged =
        inputs.telopText != m_inputs.telopText || inputs.topicTitleText != m_inputs.topicTitleText;
    m_inputs = inputs;
    if (textChanged) {
        // A fade still running ends before the views of the new text start theirs.
        finishTextFade();
        // replaceCaption() reads this during this call's updateCaptions(). It is cleared below so
        // that later layouts swap views without fading.
        m_fadeThisUpdate = true;
    }
    // Reloaded when the path changes or the last load gave nothing, so a missing file is tried
    // again at each call.
    if (m_backgroundPath != inputs.backgroundPath || !m_bgImage) {
        m_backgroundPath = inputs.backgroundPath;
        m_bgImage = load(inputs.backgroundPath);
    }
    if (m_framePath != inputs.framePath || !m_frameImage) {
        m_framePath = inputs.framePath;
        m_frameImage = load(inputs.framePath);
    }
    const NormRect crop = targetCrop();
    bool cropMoved = false;
    if (!(crop == cropWas)) {
        cropMoved = true;
        // The crop animates only when the design asks for a smooth focus and a video widget
        // exists; otherwise it jumps.
        if (m_inputs.design.focusTransition == FocusTransition::smooth && m_video) {
            m_cropAnimation.stop();
            m_cropAnimation.setStartValue(m_crop);
            m_cropAnimation.setEndValue(normToRect(crop));
            m_cropAnimation.start();
        } else {
            m_cropAnimation.stop();
            m_crop = normToRect(crop);
        }
    } else if (m_cropAnimation.state() != QAbstractAnimation::Running && !(rectToNorm(m_crop) == crop)) {
        cropMoved = true;
        m_crop = normToRect(crop);
    }
    // The video widget is built for either fill or contain, so a change of mode builds it again.
    if (m_content && fillWas != fillFlag()) {
        rebuildVideo();
        cropMoved = true;
    }
    // relayout() lays out the video and updates the captions itself.
    if (layoutChanged) {
        relayout();
    } else {
        if (cropMoved) {
            layoutVideo();
        }
        updateCaptions();
    }
    m_fadeThisUpdate = false;
    // Starts the fade if this update queued views and no fade is running; a running fade keeps its
    // progress.
    if (!m_leaving.isEmpty() || !m_entering.isEmpty()) {
        if (m_textFade.state() != QAbstractAnimation::Running) {
            m_textFade.start();
        }
    }
    // Box and Upper are repainted only when their pictures or the layout change, not on
    // caption-only updates.
    if (picturesChanged || layoutChanged) {
        m_box->update();
        m_upper->update();
    }
}

void DesignCompositeView::setVideoContent(VideoContent content) {
    m_content = std::move(content);
    rebuildVideo();
    relayout();
}

void DesignCompositeView::rebuildVideo() {
    // The old widget is hidden now and deleted later from the event loop.
    if (m_video) {
        m_video->hide();
        m_video->deleteLater();
    }
    m_video = nullptr;
    if (m_content) {
        m_builtFill = fillFlag();
        // The factory receives the fill flag, which is remembered in m_builtFill.
        m_video = m_content(m_builtFill);
        if (m_video) {
            m_video->setParent(m_videoFrame);
            m_video->show();
        }
    }
}

void DesignCompositeView::setVideoOverlays(const QList<DesignVideoOverlayLayer>& overlays) {
    for (Window& w : m_windows) {
        // Deleting a frame also deletes its content widget and opacity effect, which are its
        // children.
        delete w.frame;
    }
    m_windows.clear();
    for (const DesignVideoOverlayLayer& layer : overlays) {
        Window w;
        w.layer = layer;
        w.frame = new QWidget(m_box);
        if (layer.content) {
            // Content is asked to fill when the placement does not contain.
            w.content = layer.content(!layer.placement.contain);
            if (w.content) {
                w.content->setParent(w.frame);
            }
        }
        // An opacity effect is added only below 0.999, so fully opaque overlays draw without one.
        if (layer.opacity < 0.999) {
            auto* effect = new QGraphicsOpacityEffect(w.frame);
            effect->setOpacity(std::clamp(layer.opacity, 0.0, 1.0));
            w.frame->setGraphicsEffect(effect);
        }
        m_windows.append(w);
    }
    relayout();
}

void DesignCompositeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void DesignCompositeView::layoutVideo() {
    const QSizeF box = boxSizeOf(m_box);
    // Uses m_crop, the crop currently shown, so each animation step places the content at the
    // interpolated crop.
    const LayerPlacement& placement = m_inputs.design.video;
    const PlacedLayer::Geometry g =
        PlacedLayer::geometry(box, rectToNorm(m_crop), placement.dest, placement.contain);
    m_videoFrame->setGeometry(g.frame.toRect());
    setRoundedMask(m_videoFrame, PlacedLayer::cornerPoints(box, placement));
    if (m_video) {
        m_video->setGeometry(g.content.toRect());
    }
}

void DesignCompositeView::relayout() {
    const QRectF boxRect = this->boxRect();
    const QRect r = boxRect.toRect();
    m_box->setGeometry(r);
    // A zero-sized box is hidden and gets no mask.
    m_box->setVisible(r.width() > 0 && r.height() > 0);
    if (r.width() > 0 && r.height() > 0) {
        setRoundedMask(m_box, boxCorner);
    }
    layoutVideo();
    const QSizeF box = boxSizeOf(m_box);
    // The order of the raise() calls sets the stacking: overlay windows over the video frame, then
    // Upper, then the captions in updateCaptions(), and the border last, on top.
    for (Window& w : m_windows) {
        if (!w.frame) {
            continue;
        }
        const LayerPlacement& p = w.layer.placement;
        const PlacedLayer::Geometry g = PlacedLayer::geometry(box, p.crop, p.dest, p.contain);
        w.frame->setGeometry(g.frame.toRect());
        setRoundedMask(w.frame, PlacedLayer::cornerPoints(box, p));
        if (w.content) {
            w.content->setGeometry(g.content.toRect());
        }
        w.frame->show();
        w.frame->raise();
    }
    m_upper->setGeometry(m_box->rect());
    m_upper->raise();
    updateCaptions();
    m_border->setGeometry(m_box->rect());
    m_border->raise();
}

void DesignCompositeView::updateCaptions() {
    const VideoDesign& d = m_inputs.design;
    const QSizeF box = boxSizeOf(m_box);

    // The caption.
    QString text;
    if (d.telop.enabled) {
        // An enabled caption with no text given shows placeholderCaption.
        text = m_inputs.telopText.value_or(placeholderCaption);
    }
    QString id;
    if (!text.isEmpty()) {
        // The identity combines text, reveal kinds, band picture and karaoke flag. A change of
        // identity makes a new view, so its entrance plays. Any other change goes through
        // setInput(), and the entrance does not replay.
        id = "telop-" + text + "-" + caseName(d.telop.textReveal) + "-" + caseName(d.telop.bandReveal) + "-" +
             d.telop.bandImageName.value_or(QString()) + "-" + (d.telop.karaoke ? "true" : "false");
    }
    AnimatedCaptionView::Input caption;
    caption.text = text;
    caption.telop = d.telop;
    caption.box = box;
    caption.design = d;
    caption.applyEmphasis = true;
    caption.bandPath = m_inputs.telopBandPath;
    caption.karaokeWords = m_inputs.karaokeWords;
    caption.karaokeTime = m_inputs.karaokeTime;
    if (id != m_captionID) {
        m_captionID = id;
        // An empty identity replaces the view with nothing. This removes the caption, with a fade
        // when the text changed.
        replaceCaption(m_caption, id.isEmpty() ? nullptr : new AnimatedCaptionView(caption, m_box));
    } else if (m_caption) {
        m_caption->setInput(caption);
    }
    if (m_caption) {
        m_caption->setGeometry(m_box->rect());
        m_caption->show();
        m_caption->raise();
    }

    // The topic title.
    QString title;
    // The title shows only when it is enabled and given text; there is no placeholder for it.
    if (d.topicTitle.enabled && m_inputs.topicTitleText) {
        title = *m_inputs.topicTitleText;
    }
    QString topicID;
    if (!title.isEmpty()) {
        topicID = "topic-" + title + "-" + caseName(d.topicTitle.style.textReveal) + "-" +
                  caseName(d.topicTitle.style.bandReveal);
    }
    AnimatedCaptionView::Input topic;
    topic.text = title;
    topic.telop = d.topicTitle.style;
    topic.box = box;
    topic.design = d;
    // The title gets no emphasis, karaoke words or karaoke time.
    topic.applyEmphasis = false;
    topic.bandPath = m_inputs.topicBandPath;
    if (topicID != m_topicID) {
        m_topicID = topicID;
        replaceCaption(m_topic, topicID.isEmpty() ? nullptr : new AnimatedCaptionView(topic, m_box));
    } else if (m_topic) {
        m_topic->setInput(topic);
    }
    // The title is raised after the caption, so it lies above it.
    if (m_topic) {
        m_topic->setGeometry(m_box->rect());
        m_topic->show();
        m_topic->raise();
    }
}
