#pragma once

// The rules of a background-music clip's bar and settings panel: read-outs, the edits they report, the
// bar's geometry and its fade triangles. Pure functions over BGMClip; the views draw and report them.

#include "model/BGMClip.h"

#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <optional>

namespace BGMClipSettings {

// "12 秒": the duration rounded to whole seconds.
QString durationText(const BGMClip& clip);
// The truncated percentage and "%".
QString volumeText(double gain);
// "%.1f" and "秒".
QString fadeText(double seconds);
// "オフ" below 0.01, else the truncated percentage and "%".
QString duckText(double amount);
// The looping switch: turning it off also shortens the clip to its source.
BGMClip withLoops(BGMClip clip, bool loops);
BGMClip withMuteToggled(BGMClip clip);

} // namespace BGMClipSettings

namespace BGMClipGeometry {

inline constexpr double minimumBarWidth = 28;
inline constexpr double barHeight = 30;
inline constexpr double barTop = 5;

// duration / T × W, the bar's width before its minimum.
double naturalWidth(const BGMClip& clip, double laneWidth, double timelineDuration);
// The bar's rectangle in the lane's timeline area.
QRectF barRect(const BGMClip& clip, double laneWidth, double timelineDuration);
// The width of the fade triangle at the start (fade-in) or the end (fade-out); nothing for a fade of
// 0.01 s or less.
std::optional<double> fadeWidth(const BGMClip& clip, bool fadeIn, double laneWidth, double timelineDuration);
// The triangle of a fade: rising from lower left to upper right (`ascending`), or falling.
QPainterPath fadeTriangle(const QRectF& rect, bool ascending);

// A move by `translation` points from the start `anchorStart` (never before 0).
BGMClip moved(BGMClip clip, double anchorStart, double translation, double secondsPerPoint);
// A resize by `translation` points from `anchorDuration`: at least 1 s, and no longer than the source
// unless the clip loops (the limits in that order).
BGMClip resized(BGMClip clip, double anchorDuration, double translation, double secondsPerPoint);

} // namespace BGMClipGeometry
