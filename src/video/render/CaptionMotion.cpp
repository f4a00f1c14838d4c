/*
 * Pure timing curves for caption animation, each a function of seconds since some start. Band and
 * character reveals turn elapsed time into a progress value p and eased terms built from
 * easeOutRemainder and easeOutBack. Emphasis and wiggle are periodic in absolute time. spokenRects
 * works out how much of a line's rectangles has been spoken so far. The functions share no state.
 */
#include "video/render/CaptionMotion.h"

#include <QPointF>
#include <algorithm>
#include <cmath>

namespace {

double fract(double v) {
    return v - std::floor(v);
}

} // namespace

namespace CaptionMotion {

// Returns 1 at p=0 and falls linearly to 0 at p=1, staying 0 from then on.
double easeOutRemainder(double p) {
    return p < 1 ? 1 - p : 0;
}

double easeOutBack(double p) {
    // The curve starts at 0 (p=0 gives 1 - 2.70158 + 1.70158 = 0) and settles at exactly 1 for any
    // p of 1 or more. Between these it overshoots above 1.
    const double q = p < 1 ? p - 1 : 0;
    return 1 + 2.70158 * q * q * q + 1.70158 * q * q;
}

double exitOpacity(double local, double duration, bool animated) {
    if (!animated || duration <= 0) {
        return 1;
    }
    // The fade lasts 0.3 s, or half the duration if the caption is shorter. For example, with
    // duration 2 the fade is 0.3 s, so at local 1.85 the opacity is 0.15/0.3 = 0.5. With duration
    // 0.4 the fade is 0.2 s.
    const double f = duration / 2 < 0.3 ? duration / 2 : 0.3;
    if (local > duration - f) {
        return std::max((duration - local) / f, 0.0);
    }
    return 1;
}

double bandLocal(double local, double bandLeadDelay) {
    return local + bandLeadDelay;
}

BandState bandState(BandReveal reveal, double t) {
    // Before the band starts, every value is 0 and the fourth is -1.
    if (t <= 0) {
        return BandState{0, 0, 0, -1};
    }
    // The band's reveal takes 0.32 s; p rises past 1 afterwards, which the eased terms treat as
    // finished.
    const double p = std::max(t / 0.32, 0.0);
    const double P = std::min(p, 1.0);
    const double e = easeOutRemainder(p);
    switch (reveal) {
    case BandReveal::withText:
    case BandReveal::fade:
        return BandState{P, 1, 1, 0};
    case BandReveal::wipe:
        return BandState{1, 1 - e * e, 1, 0};
    case BandReveal::grow:
        // The first value reaches full at half the reveal time, while the third overshoots through
        // easeOutBack before it settles at 1.
        return BandState{std::min(2 * P, 1.0), 1, easeOutBack(p), 0};
    case BandReveal::slideIn:
        return BandState{1, 1, 1, -e * e};
    }
    return BandState{P, 1, 1, 0};
}

bool isPerCharacter(TextReveal reveal) {
    switch (reveal) {
    case TextReveal::typewriter:
    case TextReveal::riseUp:
    case TextReveal::pop:
    case TextReveal::wave:
    case TextReveal::assemble:
    case TextReveal::kinetic:
        return true;
    case TextReveal::none:
    case TextReveal::fade:
        return false;
    }
    return false;
}

double charRevealDuration(TextReveal reveal) {
    switch (reveal) {
    case TextReveal::typewriter:
        return 0.1;
    case TextReveal::riseUp:
        return 0.28;
    case TextReveal::pop:
        return 0.26;
    case TextReveal::wave:
        return 0.3;
    case TextReveal::assemble:
    case TextReveal::kinetic:
        return 0.34;
    case TextReveal::none:
    case TextReveal::fade:
        return 0;
    }
    return 0;
}

CharPose charPose(TextReveal reveal, double charLocal, int index) {
    const double d = charRevealDuration(reveal);
    // Reveals with no per-character duration (none, fade) return the default pose.
    if (d <= 0) {
        return CharPose{};
    }
    const double p = std::max(charLocal / d, 0.0);
    const double P = std::min(p, 1.0);
    const double e = easeOutRemainder(p);
    const double b = easeOutBack(p);
    switch (reveal) {
    case TextReveal::typewriter:
        return CharPose{P, 1, 0, 0};
    case TextReveal::riseUp:
        return CharPose{P, 1, 0, 0.7 * e * e};
    case TextReveal::pop:
        return CharPose{P, 0.4 + 0.6 * b, 0, 0};
    case TextReveal::wave:
        return CharPose{P, 1, 0, 0.9 * (1 - b)};
    case TextReveal::assemble: {
        // For each index this gives a fixed value in [-1, 1) on each axis, so a character always
        // flies in from the same direction, scaled by e² down to 0.
        const double hx = 2 * fract(43758.5453 * std::sin(12.9898 * index)) - 1;
        const double hy = 2 * fract(43758.5453 * std::sin(12.9898 * index + 7.3)) - 1;
        return CharPose{P, 1, 1.6 * e * e * hx, 1.6 * e * e * hy};
    }
    case TextReveal::kinetic:
        // The first value reaches 1 at half the duration; the second starts at 1.8 and settles at
        // 1.
        return CharPose{std::min(2 * p, 1.0), 1.8 - 0.8 * b, 0, 0};
    case TextReveal::none:
    case TextReveal::fade:
        break;
    }
    return CharPose{};
}

double textFadeIn(double local) {
    // The text fades in linearly over 0.3 s; for example, local 0.15 gives 0.5.
    return std::clamp(local / 0.3, 0.0, 1.0);
}

EmphasisOffset emphasisMotion(EmphasisMotion motion, double time, int index) {
    switch (motion) {
    case EmphasisMotion::none:
        return EmphasisOffset{1, 0};
    case EmphasisMotion::pulse:
        // The 0.6 × index phase shift makes neighbouring items peak at different times instead of
        // in unison.
        return EmphasisOffset{1 + 0.09 * std::sin(4.2 * time + 0.6 * index), 0};
    case EmphasisMotion::bounce:
        return EmphasisOffset{1, -0.16 * std::abs(std::sin(3.2 * time + 0.6 * index))};
    }
    return EmphasisOffset{};
}

QPointF wiggleOffset(double time, double fontSize) {
    return QPointF(std::sin(1.7 * time) * fontSize * 0.035, std::sin(1.15 * time + 1.0) * fontSize * 0.035);
}

QList<QRectF> spokenRects(double start, double end, const QList<QRectF>& rects, double local) {
    // Once the span has ended every rectangle counts as spoken, even when start is later than
    // local.
    if (end <= local) {
        return rects;
    }
    if (local < start || rects.isEmpty()) {
        return {};
    }
    // The 0.01 floor avoids a zero or negative span; for example, start 2, end 4 and local 3 give
    // f = 0.5.
    const double f = std::clamp((local - start) / std::max(end - start, 0.01), 0.0, 1.0);
    if (rects.size() == 1) {
        const QRectF& r = rects.first();
        return {QRectF(r.x(), r.y(), f * r.width(), r.height())};
    }
    double total = 0;
    for (const QRectF& r : rects) {
        total += r.width();
    }
    // The spoken width is spread across the rectangles in order. With widths 100 and 50 and f =
    // 0.5 the budget is 75, so the first rectangle is cut to 75 and the second is left out.
    double budget = f * total;
    QList<QRectF> out;
    for (const QRectF& r : rects) {
        if (budget <= 0) {
            break;
        }
        out.append(QRectF(r.x(), r.y(), std::min(budget, r.width()), r.height()));
        budget -= r.width();
    }
    return out;
}

} // namespace CaptionMotion
