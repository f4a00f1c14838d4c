#include "app/IconContrast.h"

#include <algorithm>
#include <cmath>

namespace {

double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor mix(const QColor& a, const QColor& b, double f) {
    return QColor::fromRgbF(float(a.redF() * (1 - f) + b.redF() * f),
                            float(a.greenF() * (1 - f) + b.greenF() * f),
                            float(a.blueF() * (1 - f) + b.blueF() * f));
}

// A tenth above the mark: the edges of a thin stroke are drawn part-transparent, and the strongest pixel of a
// small icon may be one of them.
constexpr double target = IconContrast::minimum * 1.1;

} // namespace

namespace IconContrast {

double ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& colour, const QColor& surface) {
    return mix(surface, QColor::fromRgbF(colour.redF(), colour.greenF(), colour.blueF()), colour.alphaF());
}

QList<QColor> surfaces(const AppTheme& theme) {
    QList<QColor> out{theme.bgTop, theme.bgMid, theme.bgBottom};
    // Cards over the middle of the background, and the text fields (white on a light look).
    out << over(theme.cardFill, theme.bgMid);
    out << (theme.isDark ? mix(theme.bgBottom, theme.ink, 0.06) : QColor(Qt::white));
    for (QColor& c : out) {
        c.setAlphaF(1.0f);
    }
    return out;
}

double lowestRatio(const QColor& colour, const AppTheme& theme) {
    double lowest = 21;
    for (const QColor& s : surfaces(theme)) {
        lowest = std::min(lowest, ratio(over(colour, s), s));
    }
    return lowest;
}

QColor legible(const QColor& colour, const AppTheme& theme) {
    if (!colour.isValid() || colour.alpha() == 0 || lowestRatio(colour, theme) >= minimum) {
        return colour;
    }
    // A colour as light as a light look's surfaces (or as dark as a dark look's) is meant for a filled
    // shape: it stays.
    const double l = luminance(colour);
    if (theme.isDark ? l <= 0.05 : l >= 0.6) {
        return colour;
    }
    QColor c = colour;
    while (c.alphaF() < 1.0f && lowestRatio(c, theme) < target) {
        c.setAlphaF(std::min(1.0f, c.alphaF() + 0.05f));
    }
    const QColor extreme = theme.isDark ? QColor(Qt::white) : QColor(Qt::black);
    for (int step = 1; step <= 50 && lowestRatio(c, theme) < target; ++step) {
        c = mix(colour, extreme, step * 0.02);
    }
    return c;
}

} // namespace IconContrast
