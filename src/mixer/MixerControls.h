#pragma once

// The value rules of the mixer's controls: where a fader puts its value, how a meter turns a level into
// a bar, and how a strip snaps and prints its values. Pure functions; the views draw what these say.

#include <QString>

namespace FaderMath {

// Values closer to unity than this land on exactly 1.0.
inline constexpr double unitySnap = 0.06;

// The value under the pointer at `y` (0 at the top) of a fader `height` high over lo…hi: the travel is
// linear from hi at the top to lo at the bottom, clamped to it, and snaps to 1.0. A height of 0 or less
// gives lo.
double valueAt(double y, double height, double lo, double hi);
// Where `value` sits on the travel, 0 at the bottom and 1 at the top (not clamped).
double normalised(double value, double lo, double hi);
// Where 1.0 sits on the travel.
inline double unityPosition(double lo, double hi) {
    return normalised(1.0, lo, hi);
}

} // namespace FaderMath

namespace MeterMath {

enum class Zone { low, middle, top };

// 20·log10 of the level, floored at −80 dB (levels of 0.0001 or less, and levels that are not a number).
float decibels(float level);
// The share of the bar the level fills: linear in dB from −48 (empty) to 0 (full), clamped.
float fillFraction(float level);
// Above −3 dB the top zone, above −12 dB the middle one, else the low one.
Zone zone(float level);
// "無音" for a level of 0.0001 or less (and for one that is not a number), else the whole dB (toward zero)
// and " デシベル".
QString accessibilityValue(float level);

} // namespace MeterMath

namespace StripFormat {

// "%.2f": the fader's and the trim's read-out.
QString gain(double value);
// An equaliser band's read-out: "0" for exactly 0, else "%+.0f".
QString eq(double value);
// What an equaliser slider stores: 0 below half a decibel.
double snapEq(double value);
// What the pan slider stores: 0 below 0.08.
double snapPan(double value);
// "C", "L<n>" or "R<n>" with n the percentage.
QString pan(double value);

} // namespace StripFormat
