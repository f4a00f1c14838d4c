#include "video/design/views/DesignCanvas.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/views/TextStyle.h"
#include "platform/Icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace {

constexpr double cornerGrab = 14.0; // pixels around a corner that start a resize

double clampTo(double v, double lo, double hi) {
    if (!std::isfinite(v)) {
        return lo;
    }
    return std::max(lo, std::min(hi, v));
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
    const double r = std::isfinite(ratio) && ratio > 0 ? ratio : 16.0 / 9.0;
    if (r != m_ratio) {
        m_ratio = r;
        if (m_followsWidth) {
            setMaximumHeight(heightForWidth(width()));
        }
        updateGeometry();
    }
    update();
}

int DesignCanvas::heightForWidth(int width) const {
    return int(std::ceil(std::max(0, width - 4) / m_ratio)) + 4;
}

void DesignCanvas::setPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void DesignCanvas::setReferenceRects(const QList<NormRect>& rects) {
    m_references = rects;
    update();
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
}

void DesignCanvas::setFramed(bool framed) {
    m_framed = framed;
    update();
}

void DesignCanvas::setHandle(const Handle& handle) {
    m_handle = handle;
    update();
}

QRectF DesignCanvas::boxFor(double ratio) const {
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (area.width() <= 0 || area.height() <= 0 || !(ratio > 0)) {
        return QRectF();
    }
    double w = area.width();
    double h = w / ratio;
    if (h > area.height()) {
        h = area.height();
        w = ratio * h;
    }
    return QRectF(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
}

QPointF DesignCanvas::toWidget(QPointF unit) const {
    const QRectF box = handleBox();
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
    p.restore();
    p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.14), 1));
    p.drawPath(clip);

    const QRectF hbox = handleBox();
    p.setPen(QPen(Brand::withOpacity(Brand::leafBright(), 0.7), 1, Qt::DashLine));
    for (const NormRect& r : m_references) {
        p.drawRect(QRectF(hbox.left() + r.x * hbox.width(), hbox.top() + r.y * hbox.height(),
                          r.w * hbox.width(), r.h * hbox.height()));
    }

    const QColor tint = m_handle.tint.isValid() ? m_handle.tint : Brand::leaf();
    QFont labelFont = TextStyle::font(TextStyle::Style::caption2, QFont::DemiBold);
    p.setFont(labelFont);
    if (m_handle.kind == Handle::Kind::point) {
        const QPointF c =
            toWidget(QPointF(clampTo(m_handle.point.x(), 0, 1), clampTo(m_handle.point.y(), 0, 1)));
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(tint);
        p.drawEllipse(c, 9, 9);
        p.setPen(tint);
        p.drawText(QRectF(c.x() + 12, c.y() - 10, 160, 20), Qt::AlignLeft | Qt::AlignVCenter, m_handle.label);
        return;
    }
    const NormRect r = m_handle.rect;
    const QRectF shown(hbox.left() + r.x * hbox.width(), hbox.top() + r.y * hbox.height(), r.w * hbox.width(),
                       r.h * hbox.height());
    p.setBrush(Brand::withOpacity(tint, 0.10));
    p.setPen(QPen(tint, 2));
    p.drawRect(shown);
    p.setBrush(Qt::white);
    p.setPen(QPen(tint, 2));
    for (const QPointF& corner :
         {shown.topLeft(), shown.topRight(), shown.bottomRight(), shown.bottomLeft()}) {
        p.drawEllipse(corner, 6, 6);
    }
    if (!m_handle.label.isEmpty()) {
        const QFontMetricsF fm(labelFont);
        const QRectF tag(shown.left() + 6, shown.top() + 6, fm.horizontalAdvance(m_handle.label) + 12,
                         fm.height() + 4);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(tag, 5, 5);
        p.setPen(Qt::white);
        p.drawText(tag, Qt::AlignCenter, m_handle.label);
    }
}

void DesignCanvas::mousePressEvent(QMouseEvent* event) {
    const QRectF hbox = handleBox();
    if (hbox.isEmpty() || event->button() != Qt::LeftButton) {
        return;
    }
    const QPointF pos = event->position();
    m_pressUnit = QPointF((pos.x() - hbox.left()) / hbox.width(), (pos.y() - hbox.top()) / hbox.height());
    m_drag = Drag::none;
    if (m_handle.kind == Handle::Kind::point) {
        const QPointF c = toWidget(m_handle.point);
        if (QLineF(c, pos).length() <= 24) {
            m_drag = Drag::point;
            m_startPoint = m_handle.point;
        }
        return;
    }
    const NormRect r = m_handle.rect;
    m_startRect = r;
    const QPointF corners[] = {toWidget({r.x, r.y}), toWidget({r.x + r.w, r.y}),
                               toWidget({r.x + r.w, r.y + r.h}), toWidget({r.x, r.y + r.h})};
    for (int i = 0; i < 4; ++i) {
        if (QLineF(corners[i], pos).length() <= cornerGrab) {
            m_drag = Drag::resize;
            m_corner = i;
            return;
        }
    }
    if (m_pressUnit.x() >= r.x && m_pressUnit.x() <= r.x + r.w && m_pressUnit.y() >= r.y &&
        m_pressUnit.y() <= r.y + r.h) {
        m_drag = Drag::move;
    }
}

NormRect DesignCanvas::dragged(QPointF d) const {
    NormRect s = m_startRect;
    if (m_drag == Drag::move) {
        s.x = clampTo(m_startRect.x + d.x(), 0, std::max(0.0, 1 - s.w));
        s.y = clampTo(m_startRect.y + d.y(), 0, std::max(0.0, 1 - s.h));
        return s;
    }
    // The corner opposite the grabbed one stays where it is.
    const bool left = m_corner == 0 || m_corner == 3;
    const bool top = m_corner == 0 || m_corner == 1;
    const double fixedX = left ? m_startRect.x + m_startRect.w : m_startRect.x;
    const double fixedY = top ? m_startRect.y + m_startRect.h : m_startRect.y;
    double w = left ? m_startRect.w - d.x() : m_startRect.w + d.x();
    double h = top ? m_startRect.h - d.y() : m_startRect.h + d.y();
    const double roomX = left ? fixedX : 1 - fixedX;
    const double roomY = top ? fixedY : 1 - fixedY;
    if (m_handle.aspectLock && *m_handle.aspectLock > 0) {
        const double box = handleBox().width() / std::max(1.0, handleBox().height());
        const double k = box / *m_handle.aspectLock; // h = w × k keeps the displayed ratio
        w = std::max({w, 0.06, 0.04 / k});
        w = std::min({w, roomX, roomY / k});
        h = w * k;
    } else {
        w = clampTo(w, 0.05, std::max(0.05, std::min(1.0, roomX)));
        h = clampTo(h, 0.05, std::max(0.05, std::min(1.0, roomY)));
    }
    s.w = w;
    s.h = h;
    s.x = left ? fixedX - w : fixedX;
    s.y = top ? fixedY - h : fixedY;
    return s;
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (m_drag == Drag::none) {
        return;
    }
    const QRectF hbox = handleBox();
    const QPointF pos = event->position();
    const QPointF unit((pos.x() - hbox.left()) / hbox.width(), (pos.y() - hbox.top()) / hbox.height());
    const QPointF d = unit - m_pressUnit;
    if (m_drag == Drag::point) {
        const QPointF p(clampTo(m_startPoint.x() + d.x(), 0, 1), clampTo(m_startPoint.y() + d.y(), 0, 1));
        m_handle.point = p;
        if (m_handle.onPoint) {
            m_handle.onPoint(p);
        }
    } else {
        const NormRect r = dragged(d);
        m_handle.rect = r;
        if (m_handle.onRect) {
            m_handle.onRect(r);
        }
    }
    update();
}

void DesignCanvas::mouseReleaseEvent(QMouseEvent*) {
    m_drag = Drag::none;
}
