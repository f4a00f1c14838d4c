/*
 * Maps a QVariantAnimation's linear progress onto a spring curve sampled at the elapsed seconds;
 * the duration is the settling time.
 */
#include "app/views/SpringAnimation.h"

SpringAnimation::SpringAnimation(StyleKit::SpringCurve spring, QObject* parent)
    : QVariantAnimation(parent), m_spring(spring) {
    setDuration(int(spring.settlingTime() * 1000.0));
    setEasingCurve(QEasingCurve::Linear);
}

QVariant SpringAnimation::interpolated(const QVariant& from, const QVariant& to, qreal progress) const {
    const double t = progress * duration() / 1000.0;
    // At the end the factor is forced to 1, so the animation lands exactly on the end value.
    const double k = progress >= 1.0 ? 1.0 : m_spring.value(t);
    return from.toDouble() + (to.toDouble() - from.toDouble()) * k;
}
