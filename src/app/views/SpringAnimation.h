#pragma once

// A QVariantAnimation that moves along a spring (response and damping fraction) instead of an easing curve;
// its duration is the spring's settling time.

#include "app/StyleKit.h"

#include <QVariantAnimation>

class SpringAnimation : public QVariantAnimation {
    Q_OBJECT

public:
    explicit SpringAnimation(StyleKit::SpringCurve spring, QObject* parent = nullptr);

protected:
    QVariant interpolated(const QVariant& from, const QVariant& to, qreal progress) const override;

private:
    StyleKit::SpringCurve m_spring;
};
