/*
 * Draws the fader and turns left-button gestures into values. A press or drag goes through
 * writeAt, which turns the pointer's y into a value with FaderMath, stores it and reports it.
 * setValue only shows a value handed in by the owner and reports nothing. m_dragging links the
 * gesture signals: the first write of a press raises editingChanged(true), and the left release
 * that finds it set lowers it.
 */
#include "mixer/views/VerticalFader.h"

#include "app/Brand.h"
#include "mixer/MixerControls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

VerticalFader::VerticalFader(double lo, double hi, QWidget* parent) : QWidget(parent), m_lo(lo), m_hi(hi) {
    setFixedWidth(26);
    setMinimumHeight(40);
    setCursor(Qt::PointingHandCursor);
}

void VerticalFader::setValue(double value) {
    // An equal value causes no repaint, so an owner that re-sends the same value on every project
    // change costs nothing.
    if (value != m_value) {
        m_value = value;
        update();
    }
}

QPointF VerticalFader::thumbCentre() const {
    const double n = FaderMath::normalised(m_value, m_lo, m_hi);
    // n is the position from the bottom, 0…1, and y grows downward. For example, n = 0.25 in a
    // fader 100 high puts the thumb's centre at y = 75.
    return {width() / 2.0, height() * (1.0 - n)};
}

void VerticalFader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const QColor ink = Brand::ink();
    // Track.
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::withOpacity(ink, 0.18));
    p.drawRoundedRect(QRectF(w / 2 - 2, 0, 4, h), 2, 2);
    // Unity mark.
    const double u = FaderMath::unityPosition(m_lo, m_hi);
    p.setBrush(Brand::withOpacity(ink, 0.6 * 0.55));
    // The unity position goes through the same 1 − u flip as thumbCentre, so the mark lines up
    // with the thumb's centre at unity.
    p.drawRect(QRectF(w / 2 - 7, h * (1 - u) - 0.5, 14, 1));
    // Thumb with its shadow.
    const QPointF c = thumbCentre();
    const QRectF thumb(c.x() - 10, c.y() - 5.5, 20, 11);
    p.setBrush(Brand::withOpacity(Brand::green(), 0.5));
    p.drawRoundedRect(thumb.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5), 3.5, 3.5);
    p.setBrush(Brand::leaf());
    p.drawRoundedRect(thumb, 3, 3);
    p.setBrush(Brand::withOpacity(Brand::canvasBottom(), 0.45));
    p.drawRect(QRectF(thumb.left() + 4, c.y() - 0.5, 12, 1));
}

void VerticalFader::writeAt(double y) {
    // The first write of a press opens the gesture. Moves before any press find m_dragging false
    // in mouseMoveEvent and are dropped.
    if (!m_dragging) {
        m_dragging = true;
        emit editingChanged(true);
    }
    const double v = FaderMath::valueAt(y, height(), m_lo, m_hi);
    // The value is stored directly rather than through setValue, so the repaint and valueEdited
    // happen even when the new value equals the old one.
    m_value = v;
    update();
    emit valueEdited(v);
}

void VerticalFader::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        writeAt(event->position().y());
    }
}

void VerticalFader::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        writeAt(event->position().y());
    }
}

void VerticalFader::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left release ends the gesture, matching the left press that began it.
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        emit editingChanged(false);
    }
}
