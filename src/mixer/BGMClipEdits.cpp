/*
 * Pure rules for a background-music clip: read-outs for its settings panel, edits that return a
 * changed copy, and the mapping from clip times to its bar's rectangle and fade triangles in a
 * lane. Each function takes the clip by value or const reference and returns a result, so the
 * caller decides whether and how to write it back. Seconds map to points as time / timeline
 * duration × lane width, with a non-positive duration and non-finite results falling back to fixed
 * values.
 */
#include "mixer/BGMClipEdits.h"

#include <algorithm>
#include <cmath>

namespace BGMClipSettings {

namespace {

QString truncatedPercent(double fraction) {
    // Truncation is toward zero, so 0.357 reads "35%"; a NaN or infinite product reads "0%".
    const double p = std::trunc(fraction * 100);
    return QString::number(std::isfinite(p) ? qint64(p) : 0) + QStringLiteral("%");
}

} // namespace

QString durationText(const BGMClip& clip) {
    return QString::asprintf("%.0f", clip.duration) + QStringLiteral(" 秒");
}

QString volumeText(double gain) {
    return truncatedPercent(gain);
}

QString fadeText(double seconds) {
    return QString::asprintf("%.1f", seconds) + QStringLiteral("秒");
}

QString duckText(double amount) {
    // Any amount below 0.01 counts as off, negatives included.
    return amount < 0.01 ? QStringLiteral("オフ") : truncatedPercent(amount);
}

BGMClip withLoops(BGMClip clip, bool loops) {
    clip.loops = loops;
    if (!loops) {
        // Only turning looping off touches the length; turning it on leaves the duration as it
        // was.
        clip.duration = std::min(clip.duration, clip.sourceDuration);
    }
    return clip;
}

BGMClip withMuteToggled(BGMClip clip) {
    clip.isMuted = !clip.isMuted;
    return clip;
}

} // namespace BGMClipSettings

namespace BGMClipGeometry {

double naturalWidth(const BGMClip& clip, double laneWidth, double timelineDuration) {
    // Written as a negated comparison so NaN, zero and negative durations all give 0.
    if (!(timelineDuration > 0)) {
        return 0;
    }
    return clip.duration / timelineDuration * laneWidth;
}

QRectF barRect(const BGMClip& clip, double laneWidth, double timelineDuration) {
    const double x = timelineDuration > 0 ? clip.startTime / timelineDuration * laneWidth : 0;
    // A very short clip still draws 28 points wide, and a non-finite width also falls back to 28.
    const double w = std::max(naturalWidth(clip, laneWidth, timelineDuration), minimumBarWidth);
    return QRectF(std::isfinite(x) ? x : 0, barTop, std::isfinite(w) ? w : minimumBarWidth, barHeight);
}

std::optional<double> fadeWidth(const BGMClip& clip, bool fadeIn, double laneWidth, double timelineDuration) {
    const double f = fadeIn ? clip.fadeIn : clip.fadeOut;
    if (!(f > 0.01)) {
        return std::nullopt;
    }
    // r is the fade's share of the clip, with the duration floored at 0.1 s to keep the division
    // finite; e.g. a 2 s fade-in on a 20 s clip whose bar is 200 wide gives r 0.1 and width
    // min(100, 20) = 20.
    const double r = f / std::max(clip.duration, 0.1);
    const double w = naturalWidth(clip, laneWidth, timelineDuration);
    // A bar at its natural width caps the triangle at half the bar; a bar held at the 28-point
    // minimum scales against 28 and caps at 14, e.g. a 3 s fade on a 4 s clip gives min(21, 14) =
    // 14; either way the result is at least 4.
    const double width = w > minimumBarWidth ? std::min(w * 0.5, r * w) : std::min(r * minimumBarWidth, 14.0);
    return std::max(width, 4.0);
}

QPainterPath fadeTriangle(const QRectF& rect, bool ascending) {
    QPainterPath path;
    if (ascending) {
        path.moveTo(rect.left(), rect.bottom());
        path.lineTo(rect.right(), rect.top());
        path.lineTo(rect.right(), rect.bottom());
    } else {
        path.moveTo(rect.left(), rect.top());
        path.lineTo(rect.right(), rect.bottom());
        path.lineTo(rect.left(), rect.bottom());
    }
    path.closeSubpath();
    return path;
}

BGMClip moved(BGMClip clip, double anchorStart, double translation, double secondsPerPoint) {
    const double start = anchorStart + translation * secondsPerPoint;
    // Only the lower edge is clamped; a move can push the clip past the timeline's end.
    clip.startTime = start < 0 ? 0 : start;
    return clip;
}

BGMClip resized(BGMClip clip, double anchorDuration, double translation, double secondsPerPoint) {
    double duration = anchorDuration + translation * secondsPerPoint;
    // The 1 s floor comes before the source cap, so a non-looping clip whose source is shorter
    // than 1 s ends at the source length.
    if (duration < 1.0) {
        duration = 1.0;
    }
    if (!clip.loops && duration > clip.sourceDuration) {
        duration = clip.sourceDuration;
    }
    clip.duration = duration;
    return clip;
}

} // namespace BGMClipGeometry
