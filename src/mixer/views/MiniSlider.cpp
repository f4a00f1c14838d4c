/*
 * Paints a compact slider and maps pointer positions on its track into the range given at
 * construction. Each press or movement goes through writeAt(), which converts the pointer's x to a
 * value, keeps it and reports it. The owner may then set a different value and read-out text
 * through setValue and setDisplay.
 */
#include "mixer/views/MiniSlider.h"

#include "app/Brand.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {
constexpr double readoutHeight = 11;
constexpr double knob = 9;
} // namespace

MiniSlider::MiniSlider(const QString& label, double lo, double hi, QWidget* parent)
    : QWidget(parent), m_label(label), m_lo(lo), m_hi(hi) {
    // The 22-pixel height holds the 11-pixel read-out line with the track and 9-pixel knob beneath
    // it.
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MiniSlider::setValue(double value) {
    if (value != m_value) {
        m_value = value;
        update();
    }
}

void MiniSlider::setDisplay(const QString& display) {
    if (display != m_display) {
        m_display = display;
        update();
    }
}

void MiniSlider::setPlaceholder(bool placeholder) {
    m_placeholder = placeholder;
    // Mouse events pass through a placeholder to the widget below, and the press handler checks
    // the flag as well.
    setAttribute(Qt::WA_TransparentForMouseEvents, placeholder);
    update();
}

QRectF MiniSlider::trackRect() const {
    // The track starts and ends half a knob from the edges so the knob stays whole at both ends.
    // Its top is at 15.5 and its centre at 17. At width 74 it spans x 4.5 to 69.5, 65 pixels.
    return QRectF(knob / 2, readoutHeight + 1 + 5 - 1.5, width() - knob, 3);
}

void MiniSlider::paintEvent(QPaintEvent*) {
    if (m_placeholder) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(8);
    p.setFont(f);
    const QColor secondary = Brand::withOpacity(Brand::ink(), 0.6);
    p.setPen(secondary);
    const QRectF line(0, 0, width(), readoutHeight);
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, m_label);
    p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, m_display);

    const QRectF track = trackRect();
    // Equal bounds would divide by zero, so such a slider draws its knob at the left; a value
    // outside the bounds is clamped to an end.
    const double t = m_hi == m_lo ? 0 : std::clamp((m_value - m_lo) / (m_hi - m_lo), 0.0, 1.0);
    const double x = track.left() + track.width() * t;
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::withOpacity(Brand::ink(), 0.16));
    p.drawRoundedRect(track, 1.5, 1.5);
    p.setBrush(Brand::leaf());
    p.drawRoundedRect(QRectF(track.left(), track.top(), x - track.left(), track.height()), 1.5, 1.5);
    p.setBrush(Brand::withOpacity(Brand::canvasBottom(), 0.35));
    p.drawEllipse(QPointF(x, track.center().y() + 0.5), knob / 2 + 0.5, knob / 2 + 0.5);
    p.setBrush(QColor(245, 245, 245));
    p.drawEllipse(QPointF(x, track.center().y()), knob / 2, knob / 2);
}

void MiniSlider::writeAt(double x) {
    const QRectF track = trackRect();
    // Example for GAIN (0 to 2) at width 74: x 37 gives t = (37 - 4.5) / 65 = 0.5 and a value of
    // 1.0. A pointer left of the track gives 0.
    const double t = track.width() > 0 ? std::clamp((x - track.left()) / track.width(), 0.0, 1.0) : 0.0;
    const double v = m_lo + (m_hi - m_lo) * t;
    m_value = v;
    update();
    emit valueEdited(v);
}

void MiniSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_placeholder) {
        return;
    }
    m_dragging = true;
    emit editingChanged(true);
    writeAt(event->position().x());
}

void MiniSlider::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        writeAt(event->position().x());
    }
}

void MiniSlider::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left button's release ends a gesture, matching the press that started it.
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        emit editingChanged(false);
    }
}
