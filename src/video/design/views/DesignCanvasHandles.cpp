/*
 * Implements three overlay widgets on one set of geometry helpers (CanvasHandles): each computes
 * its content box from its own size and the box ratio, and maps normalised values into that box.
 * Both handles follow the same press, move, release cycle. A press on the drawn shape arms the
 * drag, and moves are ignored until pastDragThreshold passes. The value at that moment is then
 * captured, and each later move derives a new value from that start plus the total pointer
 * translation and passes it to the callback. Release clears the state and emits dragFinished if a
 * start value was captured. Each handle recomputes its widget mask whenever its value or size
 * changes, so clicks outside its shape reach the widget below.
 */
#include "video/design/views/DesignCanvasHandles.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr double dragThreshold = 10;

// A drag starts once the pointer has moved `dragThreshold` points from where it was pressed; `past`
// remembers that it has, so that moving back within the threshold keeps dragging.
bool pastDragThreshold(bool& past, QPointF translation) {
    // Euclidean length of the total movement: a translation of (6, 8) has length 10 and starts the
    // drag.
    if (!past && QLineF(QPointF(), translation).length() >= dragThreshold) {
        past = true;
    }
    return past;
}
constexpr double knobDiameter = 22;

QFont tagFont() {
    return TextStyle::font(TextStyle::Style::caption2, QFont::Bold);
}

QRegion ellipseRegion(QPointF centre, double diameter) {
    // Truncated to whole pixels, with 1 added so the rounded-down rectangle still spans the full
    // diameter.
    const QRect r(int(centre.x() - diameter / 2), int(centre.y() - diameter / 2), int(diameter) + 1,
                  int(diameter) + 1);
    return QRegion(r, QRegion::Ellipse);
}

} // namespace

// ---- RectHandleOverlay --------------------------------------------------------------------------

RectHandleOverlay::RectHandleOverlay(VideoExportOptions::Aspect aspect, std::optional<double> contentRatio,
                                     std::optional<double> aspectLock, const NormRect& value,
                                     const QColor& tint, const std::optional<QString>& label,
                                     std::function<void(const NormRect&)> onChange, QWidget* parent)
    : QWidget(parent), m_aspect(aspect), m_contentRatio(contentRatio), m_aspectLock(aspectLock),
      m_value(value), m_tint(tint), m_label(label), m_onChange(std::move(onChange)) {
    updateMask();
}

void RectHandleOverlay::setValue(const NormRect& value) {
    m_value = value;
    updateMask();
    update();
}

QRectF RectHandleOverlay::contentBox() const {
    return CanvasHandles::contentBox(QSizeF(size()), CanvasHandles::contentRatio(m_aspect, m_contentRatio));
}

QRectF RectHandleOverlay::valueRect() const {
    return CanvasHandles::toView(m_value, contentBox());
}

QPointF RectHandleOverlay::labelCentre() const {
    const QRectF r = valueRect();
    // The tag's centre uses an estimate of 11 pixels per character plus 12: a 3-character label
    // puts it at left + 4 + 22.5, 10 pixels below the top. The drawn tag's size comes from font
    // metrics instead.
    const double characters = m_label ? double(m_label->size()) : 0;
    return QPointF(r.left() + 4 + (characters * 11 + 12) / 2, r.top() + 10);
}

QPointF RectHandleOverlay::knobCentre(int corner) const {
    const QRectF r = valueRect();
    switch (corner) {
    case 0:
        return r.topLeft();
    case 1:
        return r.topRight();
    case 2:
        return r.bottomLeft();
    default:
        return r.bottomRight();
    }
}

void RectHandleOverlay::updateMask() {
    // Knobs sit on the corners and reach half a diameter outside the rectangle, so they are added
    // to the mask separately.
    QRegion region(valueRect().toAlignedRect());
    for (int i = 0; i < 4; ++i) {
        region += ellipseRegion(knobCentre(i), knobDiameter);
    }
    // Qt treats an empty mask as no mask, which would let the whole overlay take clicks; a 1-pixel
    // region keeps it almost entirely click-through.
    setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}

void RectHandleOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
}

void RectHandleOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = valueRect();
    QPainterPath path;
    path.addRoundedRect(r, 4, 4);
    p.fillPath(path, Brand::withOpacity(m_tint, 0.1));
    p.setPen(QPen(m_tint, 2));
    // The 2-pixel stroke is inset by 1 so it lies inside the filled area.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 3, 3);
    if (m_label) {
        const QFont font = tagFont();
        const QFontMetricsF fm(font);
        const QSizeF size(fm.horizontalAdvance(*m_label) + 12, fm.height() + 4);
        const QPointF c = labelCentre();
        const QRectF tag(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
        QPainterPath capsule;
        capsule.addRoundedRect(tag, tag.height() / 2, tag.height() / 2);
        p.fillPath(capsule, m_tint);
        p.setFont(font);
        p.setPen(Brand::canvasBottom());
        p.drawText(tag, Qt::AlignCenter, *m_label);
    }
    for (int i = 0; i < 4; ++i) {
        const QPointF c = knobCentre(i);
        const QRectF knob(c.x() - knobDiameter / 2, c.y() - knobDiameter / 2, knobDiameter, knobDiameter);
        p.setPen(Qt::NoPen);
        // Each knob is an opaque disc under a tinted ring, inset by half its 2.5-pixel pen.
        p.setBrush(Brand::canvasBottom());
        p.drawEllipse(knob);
        p.setPen(QPen(m_tint, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(knob.adjusted(1.25, 1.25, -1.25, -1.25));
    }
}

void RectHandleOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF pos = event->position();
    m_target.reset();
    // Knobs are tested before the rectangle, so a press on a corner resizes rather than moves.
    for (int i = 0; i < 4; ++i) {
        if (QLineF(pos, knobCentre(i)).length() <= knobDiameter / 2) {
            m_target = i; // the knobs lie over the rectangle
            break;
        }
    }
    if (!m_target && valueRect().contains(pos)) {
        m_target = -1;
    }
    if (!m_target) {
        // An ignored press propagates to the canvas underneath.
        event->ignore();
        return;
    }
    m_pressAt = pos;
    m_pastThreshold = false;
}

void RectHandleOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (!m_target) {
        return;
    }
    const QPointF translation = event->position() - m_pressAt;
    if (!pastDragThreshold(m_pastThreshold, translation)) {
        return;
    }
    // Captured once per drag; every later value comes from this start and the total translation,
    // so values handed back through setValue never compound the movement.
    if (!m_startRect) {
        m_startRect = m_value;
    }
    const QRectF box = contentBox();
    if (!(box.width() > 0) || !(box.height() > 0)) {
        return;
    }
    // Pixels become fractions of the content box: 64 pixels across a 640-pixel box is dx 0.1.
    const double dx = translation.x() / box.width();
    const double dy = translation.y() / box.height();
    NormRect next;
    if (*m_target < 0) {
        next = CanvasHandles::moved(*m_startRect, dx, dy);
    } else {
        const auto corner = CanvasHandles::Corner(*m_target);
        // A locked resize follows only the horizontal movement and needs the box size to keep the
        // on-screen ratio.
        next = m_aspectLock
                   ? CanvasHandles::resizedLocked(*m_startRect, corner, dx, *m_aspectLock, box.size())
                   : CanvasHandles::resized(*m_startRect, corner, dx, dy);
    }
    if (m_onChange) {
        m_onChange(next);
    }
}

void RectHandleOverlay::mouseReleaseEvent(QMouseEvent*) {
    // Only a press that passed the threshold has a start value, so a plain click emits nothing.
    const bool dragged = m_startRect.has_value();
    m_startRect.reset();
    m_target.reset();
    m_pastThreshold = false;
    if (dragged) {
        emit dragFinished();
    }
}

// ---- TextPositionHandle -------------------------------------------------------------------------

TextPositionHandle::TextPositionHandle(VideoExportOptions::Aspect aspect, QPointF point, const QColor& tint,
                                       const QString& label, std::function<void(QPointF)> onChange,
                                       QWidget* parent)
    : QWidget(parent), m_aspect(aspect), m_point(point), m_tint(tint), m_label(label),
      m_onChange(std::move(onChange)) {
    updateMask();
}

void TextPositionHandle::setPoint(QPointF point) {
    m_point = point;
    updateMask();
    update();
}

QRectF TextPositionHandle::contentBox() const {
    // Unlike the rectangle handle, the point always uses the export aspect's ratio.
    return CanvasHandles::contentBox(QSizeF(size()), CanvasHandles::contentRatio(m_aspect));
}

QRectF TextPositionHandle::pillRect() const {
    const QFontMetricsF fm(tagFont());
    // Width is 11 for the icon, a 4-pixel gap, the label, and 20 of padding split 10 on each side;
    // the icon is drawn at left + 10.
    const double w = 11 + 4 + fm.horizontalAdvance(m_label) + 20;
    const double h = std::max(11.0, fm.height()) + 12;
    const QPointF c = CanvasHandles::toView(m_point, contentBox());
    return QRectF(c.x() - w / 2, c.y() - h / 2, w, h);
}

void TextPositionHandle::updateMask() {
    // Only the pill takes clicks; the guides are drawn over the canvas but let clicks through (they are
    // painted inside the mask's hairlines).
    const QRectF box = contentBox();
    const QPointF c = CanvasHandles::toView(m_point, box);
    // The pill is grown 4 pixels on each side and 5 at the bottom, which also covers its shadow
    // drawn 1 pixel lower.
    QRegion region(pillRect().toAlignedRect().adjusted(-4, -4, 4, 5));
    region += QRegion(QRectF(c.x() - 0.5, box.top(), 1.5, box.height()).toAlignedRect());
    region += QRegion(QRectF(box.left(), c.y() - 0.5, box.width(), 1.5).toAlignedRect());
    setMask(region);
}

void TextPositionHandle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateMask();
}

void TextPositionHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = contentBox();
    const QPointF c = CanvasHandles::toView(m_point, box);
    const QColor guide = Brand::withOpacity(m_tint, 0.4);
    p.fillRect(QRectF(c.x() - 0.5, box.top(), 1, box.height()), guide);
    p.fillRect(QRectF(box.left(), c.y() - 0.5, box.width(), 1), guide);
    const QRectF pill = pillRect();
    QPainterPath capsule;
    capsule.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    // Shadow: the capsule shifted 1 pixel down, in black at 25% opacity.
    p.fillPath(capsule.translated(0, 1), QColor(0, 0, 0, int(255 * 0.25)));
    p.fillPath(capsule, m_tint);
    p.setPen(QPen(Brand::withOpacity(Brand::canvasBottom(), 0.3), 1));
    p.drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), (pill.height() - 1) / 2, (pill.height() - 1) / 2);
    const QRectF icon(pill.left() + 10, pill.center().y() - 5.5, 11, 11);
    SymbolIcon::paint(p, icon, QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"),
                      Brand::canvasBottom());
    p.setFont(tagFont());
    p.setPen(Brand::canvasBottom());
    p.drawText(QRectF(icon.right() + 4, pill.top(), pill.right() - icon.right() - 4, pill.height()),
               Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

void TextPositionHandle::mousePressEvent(QMouseEvent* event) {
    // Only a press inside the pill starts a drag; the guides never do.
    if (event->button() != Qt::LeftButton || !pillRect().contains(event->position())) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_pastThreshold = false;
    m_pressAt = event->position();
}

void TextPositionHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed) {
        return;
    }
    const QPointF translation = event->position() - m_pressAt;
    if (!pastDragThreshold(m_pastThreshold, translation)) {
        return;
    }
    if (!m_startPoint) {
        m_startPoint = m_point;
    }
    const QRectF box = contentBox();
    // Nothing is reported while the content box has no size.
    if (box.width() > 0 && box.height() > 0 && m_onChange) {
        m_onChange(CanvasHandles::movedPoint(*m_startPoint, translation.x() / box.width(),
                                             translation.y() / box.height()));
    }
}

void TextPositionHandle::mouseReleaseEvent(QMouseEvent*) {
    const bool dragged = m_startPoint.has_value();
    m_startPoint.reset();
    m_pressed = false;
    m_pastThreshold = false;
    if (dragged) {
        emit dragFinished();
    }
}

// ---- FocusReferenceOverlay ----------------------------------------------------------------------

FocusReferenceOverlay::FocusReferenceOverlay(VideoExportOptions::Aspect aspect,
                                             std::optional<double> contentRatio,
                                             const QList<FocusRegion>& regions, QWidget* parent)
    : QWidget(parent), m_aspect(aspect), m_contentRatio(contentRatio), m_regions(regions) {
    // Takes no mouse input, so presses fall through to the handle or the canvas.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FocusReferenceOverlay::setRegions(const QList<FocusRegion>& regions) {
    m_regions = regions;
    update();
}

QRectF FocusReferenceOverlay::contentBox() const {
    return CanvasHandles::contentBox(QSizeF(size()), CanvasHandles::contentRatio(m_aspect, m_contentRatio));
}

void FocusReferenceOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = contentBox();
    QFont font = TextStyle::font(TextStyle::Style::caption2, QFont::Bold);
    // The expression evaluates to 9 points.
    font.setPointSizeF(9 * 0.75 * 96 / 72);
    const QFontMetricsF fm(font);
    for (const FocusRegion& region : m_regions) {
        const QRectF r = CanvasHandles::toView(region.rect, box);
        QPen dashed(Brand::withOpacity(Brand::leaf(), 0.55), 1.5);
        // Qt measures dash patterns in pen widths, so dividing by the 1.5 width gives 5-pixel
        // dashes and 4-pixel gaps.
        dashed.setDashPattern({5 / 1.5, 4 / 1.5});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        // Insetting by half the pen width keeps the dashed stroke inside the region's rectangle.
        p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        const QSizeF size(fm.horizontalAdvance(region.name) + 8, fm.height() + 2);
        const QRectF tag(r.left() + 3, r.top() + 3, size.width(), size.height());
        QPainterPath capsule;
        capsule.addRoundedRect(tag, tag.height() / 2, tag.height() / 2);
        p.fillPath(capsule, Brand::withOpacity(Brand::leaf(), 0.7));
        p.setFont(font);
        p.setPen(Brand::canvasBottom());
        p.drawText(tag, Qt::AlignCenter, region.name);
    }
}
