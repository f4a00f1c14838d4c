/*
 * Paints a rounded bar filled with the look's ink at 7% opacity, then, clipped to that shape, a
 * half-width gradient band placed by bandOffset(). The looping 0→1 animation and every theme
 * change each trigger a repaint, so the band moves and the colours follow the look.
 */
#include "app/views/ZSSkeleton.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/ThemeManager.h"

#include <QPainter>

ZSSkeleton::ZSSkeleton(qreal height, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), m_cornerRadius(cornerRadius) {
    setFixedHeight(qRound(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(1200);
    m_animation.setEasingCurve(QEasingCurve::Linear);
    // Loops until hideEvent() stops it.
    m_animation.setLoopCount(-1);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, qOverload<>(&QWidget::update));
}

qreal ZSSkeleton::bandOffset() const {
    const qreal phase = isShimmering() ? m_animation.currentValue().toDouble() : 0.0;
    // Phase 0 gives −0.5, so the band ends at the left edge and none of it shows; phase 0.5 gives
    // 0.25, so it spans 25% to 75% of the width; phase 1 gives 1.0, past the right edge.
    return -0.5 + 1.5 * phase;
}

void ZSSkeleton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const QPainterPath shape = StyleKit::continuousRoundedRect(r, m_cornerRadius);
    p.fillPath(shape, Brand::withOpacity(Brand::ink(), 0.07));
    // Keeps the band inside the rounded corners.
    p.setClipPath(shape);
    const qreal w = r.width();
    const QRectF band(bandOffset() * w, 0, w / 2.0, r.height());
    QLinearGradient g(band.topLeft(), band.topRight());
    g.setColorAt(0, Qt::transparent);
    g.setColorAt(0.5, Brand::withOpacity(Brand::ink(), 0.1));
    g.setColorAt(1, Qt::transparent);
    p.fillRect(band, g);
}

void ZSSkeleton::showEvent(QShowEvent* event) {
    // Stopping first makes a second show start again at phase 0 rather than carry on mid-sweep.
    m_animation.stop();
    m_animation.start();
    QWidget::showEvent(event);
}

void ZSSkeleton::hideEvent(QHideEvent* event) {
    m_animation.stop();
    QWidget::hideEvent(event);
}
