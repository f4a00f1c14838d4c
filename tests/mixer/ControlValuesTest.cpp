// The value maths of the mixer's controls, as tables: fader positions, meter bars, strip read-outs and
// snaps, the denoise steps and the music clip bar's geometry.

#include "mixer/BGMClipEdits.h"
#include "mixer/ChannelDenoiseSteps.h"
#include "mixer/MixerControls.h"

#include <gtest/gtest.h>

namespace {

// The fader is 100 points tall and spans 0 to 2, with y measured from the top, so y 0 gives 2 and
// y 100 gives 0. Between those the value is linear: y 46 gives (100−46)/100×2 = 1.08, and y 97
// gives 0.06. y 48 and y 52 would give 1.04 and 0.96 but snap to unity, while y 46, four points
// off, does not snap. y values outside 0–100 clamp to the bounds.
TEST(FaderMathTest, pointerPositionsOnAHundredPointFader) {
    struct Case {
        double y;
        double value;
    };
    for (const Case c : {Case{50, 1.0},
                         {48, 1.0},
                         {52, 1.0},
                         {46, 1.08},
                         {25, 1.5},
                         {-10, 2.0},
                         {0, 2.0},
                         {100, 0.0},
                         {140, 0.0},
                         {97, 0.06}}) {
        EXPECT_NEAR(FaderMath::valueAt(c.y, 100, 0, 2), c.value, 1e-9) << "y = " << c.y;
    }
    EXPECT_EQ(FaderMath::valueAt(48, 100, 0, 2), 1.0) << "snaps to exactly unity";
    EXPECT_EQ(FaderMath::valueAt(10, 0, 0, 2), 0.0) << "no height: the lower bound";
    // Unity, 1, sits halfway along the range 0–2.
    EXPECT_DOUBLE_EQ(FaderMath::unityPosition(0, 2), 0.5);
    EXPECT_DOUBLE_EQ(FaderMath::normalised(2, 0, 2), 1.0);
    EXPECT_DOUBLE_EQ(FaderMath::normalised(3, 0, 2), 1.5) << "not clamped";
}

// The bar fill is linear in decibels over a 48 dB span, fraction = 1 + dB/48. For example 0.5 is
// −6.02 dB, giving 0.8746, and 0.1 is −20 dB, giving 0.5833. Levels above full scale clamp to 1. A
// level of 0.0001 is −80 dB, which falls below the span, so it shows empty and is spoken as
// silence, just like zero, negative or NaN levels. Spoken values are rounded whole decibels, and
// +6.02 dB is spoken without a plus sign.
TEST(MeterMathTest, levelsToBarsColoursAndSpokenValues) {
    struct Case {
        float level;
        float fraction;
        MeterMath::Zone zone;
        const char* spoken;
    };
    using Z = MeterMath::Zone;
    for (const Case c : {Case{1.0f, 1.0f, Z::top, "0 デシベル"},
                         {0.5f, 0.8746f, Z::middle, "-6 デシベル"},
                         {0.25f, 0.7491f, Z::low, "-12 デシベル"},
                         {0.1f, 0.5833f, Z::low, "-20 デシベル"},
                         {2.0f, 1.0f, Z::top, "6 デシベル"},
                         {0.0f, 0.0f, Z::low, "無音"},
                         {0.0001f, 0.0f, Z::low, "無音"},
                         {-0.5f, 0.0f, Z::low, "無音"},
                         {std::nanf(""), 0.0f, Z::low, "無音"}}) {
        EXPECT_NEAR(MeterMath::fillFraction(c.level), c.fraction, 1e-3) << c.level;
        EXPECT_EQ(MeterMath::zone(c.level), c.zone) << c.level;
        EXPECT_EQ(MeterMath::accessibilityValue(c.level), QString::fromUtf8(c.spoken)) << c.level;
    }
    // The zone borders: exactly −3 dB is amber, exactly −12 dB is leaf.
    EXPECT_EQ(MeterMath::zone(std::pow(10.0f, -3.0f / 20)), Z::middle);
    EXPECT_EQ(MeterMath::zone(std::pow(10.0f, -12.0f / 20)), Z::low);
}

// An EQ value with magnitude under 0.5 is stored as 0, as 0.49 shows, while −0.6 is kept and shown
// rounded as −1. Only a tiny pan snaps to centre: 0.05 becomes C but 0.08 stays R8. Pan is written
// as L or R with the percentage. Neither snap clamps its value, so 3.4 gives R340 and −12 gives
// L1200.
TEST(StripFormatTest, snapsAndReadouts) {
    struct Case {
        double raw;
        double storedEq;
        const char* eqText;
        double storedPan;
        const char* panText;
    };
    for (const Case c : {Case{0.05, 0, "0", 0, "C"},
                         {0.08, 0, "0", 0.08, "R8"},
                         {0.49, 0, "0", 0.49, "R49"},
                         {-0.3, 0, "0", -0.3, "L30"},
                         {-0.6, -0.6, "-1", -0.6, "L60"},
                         {1, 1, "+1", 1, "R100"},
                         {3.4, 3.4, "+3", 3.4, "R340"},
                         {-12, -12, "-12", -12, "L1200"}}) {
        EXPECT_DOUBLE_EQ(StripFormat::snapEq(c.raw), c.storedEq) << c.raw;
        EXPECT_EQ(StripFormat::eq(StripFormat::snapEq(c.raw)), QString::fromUtf8(c.eqText)) << c.raw;
        EXPECT_DOUBLE_EQ(StripFormat::snapPan(c.raw), c.storedPan) << c.raw;
        EXPECT_EQ(StripFormat::pan(StripFormat::snapPan(c.raw)), QString::fromUtf8(c.panText)) << c.raw;
    }
    // Gain is shown with two decimals, so 1.254 reads 1.25.
    EXPECT_EQ(StripFormat::gain(1.0), "1.00");
    EXPECT_EQ(StripFormat::gain(1.254), "1.25");
}

// The outputs show the steps 0, 0.35, 0.55 and 0.8. A value exactly halfway goes to the lower
// step, so 0.175 gives 0, 0.45 gives 0.35 and 0.675 gives 0.55. Values outside the steps go to the
// nearest end, so −1 gives 0 and 0.9 gives 0.8.
TEST(ChannelDenoiseStepsTest, nearestStepTiesGoToTheSmallerStep) {
    for (const auto& [x, step] : std::vector<std::pair<double, double>>{
             {0.6, 0.55}, {0.175, 0.0}, {0.45, 0.35}, {0.675, 0.55}, {0.9, 0.8}, {-1, 0.0}, {0.36, 0.35}}) {
        EXPECT_DOUBLE_EQ(ChannelDenoiseSteps::nearestStep(x), step) << x;
    }
    EXPECT_DOUBLE_EQ(ChannelDenoiseSteps::shownStep({0.6}, 3), 0.0) << "a row beyond the list shows なし";
    // A list that is empty or all zero cannot be applied, and neither can any list when the second
    // argument is true.
    EXPECT_FALSE(ChannelDenoiseSteps::canApply({0, 0}, false));
    EXPECT_FALSE(ChannelDenoiseSteps::canApply({}, false));
    EXPECT_TRUE(ChannelDenoiseSteps::canApply({0, 0.35}, false));
    EXPECT_FALSE(ChannelDenoiseSteps::canApply({0.55}, true));
}

BGMClip clip(double start, double duration, double fadeIn = 0, double fadeOut = 0) {
    BGMClip c;
    c.startTime = start;
    c.duration = duration;
    c.sourceDuration = duration;
    c.fadeIn = fadeIn;
    c.fadeOut = fadeOut;
    return c;
}

// The 0.5 s clip would be 0.5×800/600 ≈ 0.67 points wide, so it is raised to 28. Its 2 s fade is
// then capped at half the bar, 14. The same cap turns a 45 s fade, 45×200/60 = 150 points, into
// 100. A 0.01 s fade draws no triangle, while a 0.02 s fade (0.07 points) is raised to 4.
TEST(BGMClipGeometryTest, barsAndFadeTriangles) {
    // A 0.5 s clip on a 600 s axis in an 800-point lane: the 28-point minimum, a 14-point triangle.
    const BGMClip tiny = clip(0, 0.5, 2.0);
    EXPECT_DOUBLE_EQ(BGMClipGeometry::barRect(tiny, 800, 600).width(), 28);
    EXPECT_DOUBLE_EQ(*BGMClipGeometry::fadeWidth(tiny, true, 800, 600), 14);
    // A 60 s clip drawn 200 wide: a 3 s fade is 10 points, a 45 s one half the bar.
    EXPECT_DOUBLE_EQ(*BGMClipGeometry::fadeWidth(clip(0, 60, 0, 3), false, 200, 60), 10);
    EXPECT_DOUBLE_EQ(*BGMClipGeometry::fadeWidth(clip(0, 60, 0, 45), false, 200, 60), 100);
    EXPECT_FALSE(BGMClipGeometry::fadeWidth(clip(0, 60, 0.01), true, 200, 60));
    EXPECT_DOUBLE_EQ(*BGMClipGeometry::fadeWidth(clip(0, 60, 0.02), true, 200, 60), 4);
    // 30 s × 600/120 puts x at 150, and 60 s gives width 300. The vertical inset of 5 and height
    // of 30 do not depend on any argument.
    const QRectF r = BGMClipGeometry::barRect(clip(30, 60), 600, 120);
    EXPECT_EQ(r, QRectF(150, 5, 300, 30));
    // A clip time that is not finite is placed without failing.
    EXPECT_TRUE(std::isfinite(BGMClipGeometry::barRect(clip(std::nan(""), 1), 600, 120).x()));
}

// The drag is given in points and converted at 0.5 s per point. Moving −100 points from a start of
// 10 would reach −40, so it stops at 0. Resizing by +100 points from 40 would reach 90 but is held
// at the 40 s source unless the clip loops. Resizing by −200 points stops at the 1 s minimum, or
// at the source length when that is shorter.
TEST(BGMClipGeometryTest, movesAndResizes) {
    BGMClip c = clip(10, 40);
    EXPECT_DOUBLE_EQ(BGMClipGeometry::moved(c, 10, -100, 0.5).startTime, 0) << "stops at the start";
    EXPECT_DOUBLE_EQ(BGMClipGeometry::moved(c, 10, 20, 0.5).startTime, 20);
    EXPECT_DOUBLE_EQ(BGMClipGeometry::resized(c, 40, 100, 0.5).duration, 40) << "not past the source";
    EXPECT_DOUBLE_EQ(BGMClipGeometry::resized(c, 40, -200, 0.5).duration, 1.0);
    c.sourceDuration = 0.5;
    EXPECT_DOUBLE_EQ(BGMClipGeometry::resized(c, 40, -200, 0.5).duration, 0.5) << "a short source wins";
    c.loops = true;
    EXPECT_DOUBLE_EQ(BGMClipGeometry::resized(c, 40, 100, 0.5).duration, 90) << "a loop stretches";
    // The triangles.
    const QPainterPath up = BGMClipGeometry::fadeTriangle(QRectF(0, 0, 10, 30), true);
    EXPECT_TRUE(up.contains(QPointF(9, 25)));
    EXPECT_FALSE(up.contains(QPointF(1, 5)));
    const QPainterPath down = BGMClipGeometry::fadeTriangle(QRectF(0, 0, 10, 30), false);
    EXPECT_TRUE(down.contains(QPointF(1, 25)));
    EXPECT_FALSE(down.contains(QPointF(9, 5)));
}

TEST(BGMClipSettingsTest, readoutsAndSwitches) {
    // The percentage is truncated, so 28.9 shows as 28. A duck amount below 0.01 reads as off.
    EXPECT_EQ(BGMClipSettings::volumeText(0.289), "28%");
    EXPECT_EQ(BGMClipSettings::duckText(0.009), "オフ");
    EXPECT_EQ(BGMClipSettings::duckText(0.01), "1%");
    EXPECT_EQ(BGMClipSettings::fadeText(2.0), "2.0秒");
    EXPECT_EQ(BGMClipSettings::durationText(clip(0, 12.4)), "12 秒");
    BGMClip stretched = clip(0, 90);
    stretched.sourceDuration = 40;
    stretched.loops = true;
    // Turning looping off trims the stretched 90 s back to the 40 s source length. Turning it back
    // on keeps the 40.
    const BGMClip off = BGMClipSettings::withLoops(stretched, false);
    EXPECT_DOUBLE_EQ(off.duration, 40);
    EXPECT_DOUBLE_EQ(BGMClipSettings::withLoops(off, true).duration, 40) << "turning it on does not lengthen";
}

} // namespace
