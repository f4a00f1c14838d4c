/*
 * Implements the fader, meter and strip rules as stateless functions: a fader maps a pointer
 * position to a value and a value back to a position, a meter turns a linear level into decibels,
 * a bar fraction, a zone and a spoken value, and a strip snaps and prints its values.
 */
#include "mixer/MixerControls.h"

#include <algorithm>
#include <cmath>

namespace FaderMath {

double valueAt(double y, double height, double lo, double hi) {
    // The negated test also sends a NaN height to lo, besides zero and negative heights.
    if (!(height > 0)) {
        return lo;
    }
    double t = 1.0 - y / height;
    // A NaN t, from a NaN y, also becomes 0. Example: y = 25 in a height of 100 gives t = 0.75, so
    // over 0…2 the value is 1.5.
    if (!(t > 0)) {
        t = 0;
    } else if (t > 1) {
        t = 1;
    }
    double v = lo + (hi - lo) * t;
    // The snap acts on the value, not the position: over 0…2, any value between 0.94 and 1.06
    // lands on 1.0.
    if (std::abs(v - 1.0) < unitySnap) {
        v = 1.0;
    }
    return v;
}

double normalised(double value, double lo, double hi) {
    // A zero-width range gives 0 instead of dividing by zero.
    return hi == lo ? 0.0 : (value - lo) / (hi - lo);
}

} // namespace FaderMath

namespace MeterMath {

float decibels(float level) {
    // NaN fails the comparison and is floored too. Infinity is replaced by 1e6, so the result
    // stays finite at 120 dB.
    if (!(level > 0.0001f)) {
        return -80.0f;
    }
    return 20.0f * std::log10(std::isinf(level) ? 1e6f : level);
}

float fillFraction(float level) {
    // Example: 0.5 is about −6.02 dB, which gives (−6.02 + 48) / 48 ≈ 0.87. The −80 dB floor gives
    // a negative value, which is clamped to 0.
    const float f = (decibels(level) + 48.0f) / 48.0f;
    return std::clamp(f, 0.0f, 1.0f);
}

Zone zone(float level) {
    const float db = decibels(level);
    // Example: 0.8 (≈ −1.9 dB) is top, and 0.5 (≈ −6 dB) is middle.
    if (db > -3.0f) {
        return Zone::top;
    }
    if (db > -12.0f) {
        return Zone::middle;
    }
    return Zone::low;
}

QString accessibilityValue(float level) {
    if (!(level > 0.0001f)) {
        return QStringLiteral("無音");
    }
    // std::trunc moves toward zero, so −6.02 dB reads as −6.
    return QString::number(qint64(std::trunc(decibels(level)))) + QStringLiteral(" デシベル");
}

} // namespace MeterMath

namespace StripFormat {

QString gain(double value) {
    return QString::asprintf("%.2f", value);
}

QString eq(double value) {
    return value == 0 ? QStringLiteral("0") : QString::asprintf("%+.0f", value);
}

double snapEq(double value) {
    return std::abs(value) < 0.5 ? 0.0 : value;
}

double snapPan(double value) {
    return std::abs(value) < 0.08 ? 0.0 : value;
}

QString pan(double value) {
    if (value == 0) {
        return QStringLiteral("C");
    }
    if (value < 0) {
        // The sign is dropped on the left side: −0.25 prints L25.
        return QString::asprintf("L%.0f", std::abs(value * 100));
    }
    return QString::asprintf("R%.0f", value * 100);
}

} // namespace StripFormat
