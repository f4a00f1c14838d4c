/*
 * Draws the picture box and hosts two child overlays, the reference regions and the single handle
 * view, both laid over overlayArea and resized with the canvas. setHandle decides between updating
 * the current handle view and building a new one. The view's callback lambdas write into m_handle,
 * forward to the handle's own callback and then show the value, so the caller's reply reaches the
 * view without a rebuild. Replaced views are hidden at once and deleted later through dropLater,
 * and the QPointer members clear themselves when that deletion happens.
 */
#include "video/design/views/DesignCanvas.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "platform/Icons.h"
#include "video/design/CanvasHandles.h"
#include "video/design/views/DesignCanvasHandles.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace {

// A view replaced from within an event of its own must outlive that event.
void dropLater(QWidget* view) {
    // Hiding at once takes the view out of painting and input; deleteLater defers the destruction
    // to the event loop.
    if (view) {
        view->hide();
        view->deleteLater();
    }
}

} // namespace

DesignCanvas::DesignCanvas(QWidget* parent) : QWidget(parent) {
    setMouseTracking(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(QStringLiteral("デザインキャンバス"));
}

void DesignCanvas::setBoxRatio(double ratio) {
    // Non-finite, zero or negative ratios fall back to 16:9.
    const double r = std::isfinite(ratio) && ratio > 0 ? ratio : 16.0 / 9.0;
    if (r != m_ratio) {
        m_ratio = r;
        // The height cap follows the new ratio at once instead of waiting for the next resize.
        if (m_followsWidth) {
            setMaximumHeight(heightForWidth(width()));
        }
        updateGeometry();
    }
    update();
}

int DesignCanvas::heightForWidth(int width) const {
    // The 4 pixels are the 2-pixel margin on each side: width 644 gives ceil(640 / (16/9)) = 360,
    // plus 4 = 364.
    return int(std::ceil(std::max(0, width - 4) / m_ratio)) + 4;
}

void DesignCanvas::setPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void DesignCanvas::setReferenceRegions(const QList<FocusRegion>& regions) {
    m_references = regions;
    if (regions.isEmpty()) {
        dropLater(m_referenceView);
        return;
    }
    // The overlay is built with the box ratio as its content ratio, so only a ratio change forces
    // a new one; otherwise its regions are just replaced.
    if (m_referenceView && m_referenceRatio == m_ratio) {
        m_referenceView->setRegions(regions);
        return;
    }
    dropLater(m_referenceView);
    m_referenceRatio = m_ratio;
    m_referenceView =
        new FocusReferenceOverlay(VideoExportOptions::Aspect::landscape, m_ratio, regions, this);
    m_referenceView->setGeometry(overlayArea());
    m_referenceView->show();
    // The newer reference view would otherwise stack above the handle and cover it.
    if (m_handleView) {
        m_handleView->raise();
    }
}

void DesignCanvas::setFollowsWidth(bool follows) {
    m_followsWidth = follows;
    setMaximumHeight(follows ? heightForWidth(width()) : QWIDGETSIZE_MAX);
}

void DesignCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_followsWidth) {
        setMaximumHeight(heightForWidth(width()));
    }
    // Both overlays fill overlayArea; a null QPointer means that overlay was never built or has
    // already been deleted.
    for (QWidget* overlay : {static_cast<QWidget*>(m_referenceView.data()), m_handleView.data()}) {
        if (overlay) {
            overlay->setGeometry(overlayArea());
        }
    }
}

QRect DesignCanvas::overlayArea() const {
    return rect().adjusted(2, 2, -2, -2);
}

void DesignCanvas::setFramed(bool framed) {
    m_framed = framed;
    update();
}

void DesignCanvas::setHandle(const Handle& handle) {
    // Callbacks, rect and point are not compared, so a new value or callback keeps the same view;
    // the lambdas read m_handle when they are called.
    const bool rebuild = !m_hasHandle || !m_handleView || !sameView(m_handle, handle);
    m_handle = handle;
    m_hasHandle = true;
    if (rebuild) {
        buildHandleView();
        return;
    }
    // Only a changed value is pushed, which avoids a needless mask update and repaint during a
    // drag.
    if (auto* rect = qobject_cast<RectHandleOverlay*>(m_handleView)) {
        if (!(rect->value() == handle.rect)) {
            rect->setValue(handle.rect);
        }
    } else if (auto* text = qobject_cast<TextPositionHandle*>(m_handleView)) {
        if (text->point() != handle.point) {
            text->setPoint(handle.point);
        }
    }
}

bool DesignCanvas::sameView(const Handle& a, const Handle& b) const {
    return a.kind == b.kind && a.aspect == b.aspect && a.contentRatio == b.contentRatio &&
           a.aspectLock == b.aspectLock && a.tint == b.tint && a.label == b.label;
}

bool DesignCanvas::handleViewDragging() const {
    if (auto* rect = qobject_cast<RectHandleOverlay*>(m_handleView)) {
        return rect->isDragging();
    }
    if (auto* text = qobject_cast<TextPositionHandle*>(m_handleView)) {
        return text->isDragging();
    }
    return false;
}

void DesignCanvas::buildHandleView() {
    // Read before the old view goes, so a drag it cuts short still ends with dragFinished once the
    // new view is up.
    const bool wasDragging = handleViewDragging();
    dropLater(m_handleView);
    QWidget* view = nullptr;
    if (m_handle.kind == Handle::Kind::point) {
        auto* text = new TextPositionHandle(
            m_handle.aspect, m_handle.point, m_handle.tint.isValid() ? m_handle.tint : Brand::amber(),
            m_handle.label,
            [this](QPointF p) {
                m_handle.point = p;
                if (m_handle.onPoint) {
                    m_handle.onPoint(p);
                }
                // The value goes to whatever view is current after the callback, which may already
                // have replaced this one.
                if (auto* shown = qobject_cast<TextPositionHandle*>(m_handleView)) {
                    shown->setPoint(p);
                }
            },
            this);
        connect(text, &TextPositionHandle::dragFinished, this, &DesignCanvas::dragFinished);
        view = text;
    } else {
        // An empty label means a rectangle handle draws no tag at all.
        const std::optional<QString> label =
            m_handle.label.isEmpty() ? std::nullopt : std::optional<QString>(m_handle.label);
        auto* rect = new RectHandleOverlay(
            m_handle.aspect, m_handle.contentRatio, m_handle.aspectLock, m_handle.rect,
            m_handle.tint.isValid() ? m_handle.tint : Brand::leaf(), label,
            [this](const NormRect& r) {
                m_handle.rect = r;
                if (m_handle.onRect) {
                    m_handle.onRect(r);
                }
                if (auto* shown = qobject_cast<RectHandleOverlay*>(m_handleView)) {
                    shown->setValue(r);
                }
            },
            this);
        connect(rect, &RectHandleOverlay::dragFinished, this, &DesignCanvas::dragFinished);
        view = rect;
    }
    view->setGeometry(overlayArea());
    view->show();
    view->raise();
    m_handleView = view;
    if (wasDragging) {
        emit dragFinished();
    }
}

QRectF DesignCanvas::boxFor(double ratio) const {
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    // !(ratio > 0) also rejects NaN; an empty box makes paintEvent draw nothing.
    if (area.width() <= 0 || area.height() <= 0 || !(ratio > 0)) {
        return QRectF();
    }
    double w = area.width();
    double h = w / ratio;
    // Fit by width first, then by height: an area of 636×356 at 16:9 gives h 357.75, which is too
    // tall, so h = 356 and w ≈ 632.9, centred.
    if (h > area.height()) {
        h = area.height();
        w = ratio * h;
    }
    return QRectF(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
}

QRectF DesignCanvas::handleBox() const {
    return boxFor(CanvasHandles::contentRatio(m_handle.aspect, m_handle.contentRatio));
}

QPointF DesignCanvas::toWidget(QPointF unit) const {
    const QRectF box = handleBox();
    // Unit (0.5, 0.5) maps to the centre of the handle box.
    return QPointF(box.left() + unit.x() * box.width(), box.top() + unit.y() * box.height());
}

void DesignCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = pictureBox();
    if (box.isEmpty()) {
        return;
    }
    QPainterPath clip;
    // The same path clips the picture and later strokes the border, so both share the corner
    // radius.
    clip.addRoundedRect(box, m_framed ? 14 : 6, m_framed ? 14 : 6);
    p.save();
    p.setClipPath(clip);
    p.fillRect(box, Qt::black);
    if (!m_picture.isNull()) {
        p.drawImage(box, m_picture);
    } else {
        const QRectF icon(box.center().x() - 15, box.center().y() - 15, 30, 30);
        p.drawPixmap(icon.toRect(),
                     Icons::tinted(QStringLiteral("video.slash"), 30, Brand::withOpacity(Brand::leaf(), 0.5),
                                   devicePixelRatioF()));
    }
    // Restoring drops the clip so the 1-pixel border along the path is not cut in half.
    p.restore();
    p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.14), 1));
    p.drawPath(clip);
}
