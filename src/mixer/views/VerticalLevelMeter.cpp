/*
 * Paints one level as a bar rising from the bottom, coloured by MeterMath's zone, and keeps the
 * accessible description in step with the level. setLevel stores every level, but it repaints and
 * rewrites the description only when the drawn bar would differ.
 */
#include "mixer/views/VerticalLevelMeter.h"

#include "app/Brand.h"
#include "mixer/MixerControls.h"

#include <QPainter>
#include <cmath>

VerticalLevelMeter::VerticalLevelMeter(QWidget* parent) : QWidget(parent) {
    setFixedWidth(6);
    setAccessibleName(QStringLiteral("入力レベル"));
    setAccessibleDescription(MeterMath::accessibilityValue(0));
}

void VerticalLevelMeter::setLevel(float level) {
    const float before = m_level;
    m_level = level;
    // Repaint only when the bar moves by a pixel or changes colour.
    const int h = height();
    // The check compares pixel heights, not levels. For example, at a height of 100, fill
    // fractions 0.504 and 0.506 both round to 50, and if the zone stays the same there is no
    // repaint.
    if (std::lround(MeterMath::fillFraction(before) * h) != std::lround(MeterMath::fillFraction(level) * h) ||
        MeterMath::zone(before) != MeterMath::zone(level)) {
        setAccessibleDescription(MeterMath::accessibilityValue(level));
        update();
    }
}

void VerticalLevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r = rect();
    const double radius = r.width() / 2;
    p.setBrush(Brand::inset());
    p.drawRoundedRect(r, radius, radius);
    const double f = MeterMath::fillFraction(m_level);
    if (f > 0) {
        QColor fill = Brand::leaf();
        switch (MeterMath::zone(m_level)) {
        case MeterMath::Zone::top:
            fill = Brand::recDot();
            break;
        case MeterMath::Zone::middle:
            fill = Brand::amber();
            break;
        case MeterMath::Zone::low:
            break;
        }
        p.setBrush(fill);
        const double h = r.height() * f;
        // The corner radius is held to half the fill's height, so a bar only a few pixels high
        // still draws as one rounded shape.
        p.drawRoundedRect(QRectF(0, r.height() - h, r.width(), h), std::min(radius, h / 2),
                          std::min(radius, h / 2));
    }
    p.setBrush(Brand::withOpacity(Brand::recDot(), 0.55));
    p.drawRect(QRectF(0, 0, r.width(), 1));
}
