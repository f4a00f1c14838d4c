/*
 * Checks the caption animation curves as tables of inputs against expected values. The tables
 * cover the exit fade, the band's state for each BandReveal style, and each character's pose for
 * each TextReveal style. Further tests pin down several behaviours: the overshoot and clamp of
 * easeOutBack, how bandLocal shifts band time by a lead, the typewriter stagger, the scatter of
 * assemble, emphasis pulse and bounce, and how spokenRects fills karaoke lines in order. Each call
 * is a free function with no shared state, so every case stands alone.
 */
#include "video/render/CaptionMotion.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

struct ExitCase {
    double local;
    double duration;
    bool animated;
    double expected;
};

class ExitOpacity : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitOpacity, fadesOverTheLastPartOfAnAnimatedCaption) {
    const ExitCase c = GetParam();
    EXPECT_NEAR(CaptionMotion::exitOpacity(c.local, c.duration, c.animated), c.expected, 1e-9)
        << "local " << c.local << " duration " << c.duration;
}

// A 2 s animated caption stays opaque until 1.7 s and is half faded at 1.85 s, so the fade takes
// the last 0.3 s. A 0.4 s caption is already half faded at 0.3 s. Unanimated captions and a zero
// duration stay fully opaque.
INSTANTIATE_TEST_SUITE_P(Table, ExitOpacity,
                         ::testing::Values(ExitCase{1.0, 2.0, true, 1.0}, ExitCase{1.7, 2.0, true, 1.0},
                                           ExitCase{1.85, 2.0, true, 0.5}, ExitCase{2.0, 2.0, true, 0.0},
                                           ExitCase{2.5, 2.0, true, 0.0}, ExitCase{0.2, 0.4, true, 1.0},
                                           ExitCase{0.3, 0.4, true, 0.5}, ExitCase{1.99, 2.0, false, 1.0},
                                           ExitCase{0.5, 0.0, true, 1.0}));

struct BandCase {
    BandReveal reveal;
    double t;
    CaptionMotion::BandState expected;
};

class BandStateTable : public ::testing::TestWithParam<BandCase> {};

TEST_P(BandStateTable, followsTheRevealCurves) {
    const BandCase c = GetParam();
    const CaptionMotion::BandState s = CaptionMotion::bandState(c.reveal, c.t);
    EXPECT_NEAR(s.opacity, c.expected.opacity, 1e-6);
    EXPECT_NEAR(s.wipe, c.expected.wipe, 1e-6);
    EXPECT_NEAR(s.scale, c.expected.scale, 1e-6);
    EXPECT_NEAR(s.slide, c.expected.slide, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BandStateTable,
    ::testing::Values(
        BandCase{BandReveal::wipe, 0.0, {0, 0, 0, -1}}, BandCase{BandReveal::wipe, -0.3, {0, 0, 0, -1}},
        // half-way: e = 0.5, wipe = 1 − 0.25
        BandCase{BandReveal::wipe, 0.16, {1, 0.75, 1, 0}},
        BandCase{BandReveal::withText, 0.16, {0.5, 1, 1, 0}}, BandCase{BandReveal::fade, 0.64, {1, 1, 1, 0}},
        BandCase{BandReveal::grow, 0.16, {1, 1, CaptionMotion::easeOutBack(0.5), 0}},
        BandCase{BandReveal::grow, 0.32, {1, 1, 1, 0}}, BandCase{BandReveal::slideIn, 0.16, {1, 1, 1, -0.25}},
        BandCase{BandReveal::slideIn, 0.32, {1, 1, 1, 0}}));

TEST(CaptionMotion, easeOutBackOvershootsAndSettles) {
    EXPECT_NEAR(CaptionMotion::easeOutBack(0), 0, 1e-12);
    // The curve rises above 1 before settling, and inputs past 1 clamp to exactly 1.
    EXPECT_GT(CaptionMotion::easeOutBack(0.8), 1.0);
    EXPECT_DOUBLE_EQ(CaptionMotion::easeOutBack(1), 1);
    EXPECT_DOUBLE_EQ(CaptionMotion::easeOutBack(3), 1);
    // grow just above 0 is nearly nothing wide
    EXPECT_LT(CaptionMotion::bandState(BandReveal::grow, 1e-6).scale, 0.001);
}

TEST(CaptionMotion, aPositiveLeadRunsTheBandAheadAndANegativeOneStartsItLater) {
    // The caption's first frame with a lead of 0.16 s: the wipe is half-way.
    EXPECT_NEAR(CaptionMotion::bandState(BandReveal::wipe, CaptionMotion::bandLocal(0, 0.16)).wipe, 0.75,
                1e-9);
    // −0.5 s: nothing for the first half second, then the wipe runs over 0.32 s.
    EXPECT_EQ(CaptionMotion::bandState(BandReveal::wipe, CaptionMotion::bandLocal(0.49, -0.5)).opacity, 0);
    EXPECT_NEAR(CaptionMotion::bandState(BandReveal::wipe, CaptionMotion::bandLocal(0.82, -0.5)).wipe, 1,
                1e-9);
}

struct PoseCase {
    TextReveal reveal;
    double charLocal;
    CaptionMotion::CharPose expected;
};

class CharPoseTable : public ::testing::TestWithParam<PoseCase> {};

TEST_P(CharPoseTable, followsTheRevealTable) {
    const PoseCase c = GetParam();
    const CaptionMotion::CharPose p = CaptionMotion::charPose(c.reveal, c.charLocal, 0);
    EXPECT_NEAR(p.alpha, c.expected.alpha, 1e-6);
    EXPECT_NEAR(p.scale, c.expected.scale, 1e-6);
    EXPECT_NEAR(p.dx, c.expected.dx, 1e-6);
    EXPECT_NEAR(p.dy, c.expected.dy, 1e-6);
}

// Rows read {alpha, scale, dx, dy}, where charLocal is the time since the character's own start.
// Typewriter fades in over 0.1 s. riseUp starts 0.7 down and is half visible at 0.14, where 0.7 ×
// 0.25 = 0.175 is left. pop grows from 0.4 and wave drops from 0.9; both have settled by the
// listed times.
INSTANTIATE_TEST_SUITE_P(
    Table, CharPoseTable,
    ::testing::Values(
        PoseCase{TextReveal::typewriter, -0.1, {0, 1, 0, 0}},
        PoseCase{TextReveal::typewriter, 0.05, {0.5, 1, 0, 0}},
        PoseCase{TextReveal::typewriter, 0.1, {1, 1, 0, 0}},
        PoseCase{TextReveal::riseUp, 0.0, {0, 1, 0, 0.7}},
        PoseCase{TextReveal::riseUp, 0.14, {0.5, 1, 0, 0.175}},
        PoseCase{TextReveal::pop, 0.0, {0, 0.4, 0, 0}}, PoseCase{TextReveal::pop, 0.26, {1, 1, 0, 0}},
        PoseCase{TextReveal::wave, 0.0, {0, 1, 0, 0.9}}, PoseCase{TextReveal::wave, 0.3, {1, 1, 0, 0}},
        // kinetic at p = 0.5: alpha already 1 and the scale dips below full size
        PoseCase{TextReveal::kinetic, 0.17, {1, 1.8 - 0.8 * CaptionMotion::easeOutBack(0.5), 0, 0}}));

TEST(CaptionMotion, typewriterCharacterTenStartsAfterTenStaggers) {
    const double stagger = 0.05;
    auto alphaAt = [&](double local) {
        // The test subtracts ten staggers of 0.05 itself before calling charPose. So character 10
        // begins at 0.5 s and is half visible at 0.55 s.
        return CaptionMotion::charPose(TextReveal::typewriter, local - stagger * 10, 10).alpha;
    };
    EXPECT_DOUBLE_EQ(alphaAt(0.5), 0);
    EXPECT_NEAR(alphaAt(0.55), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(alphaAt(0.6), 1);
}

TEST(CaptionMotion, assembleScattersEachCharacterFromItsOwnDirectionWithinReach) {
    // For forty character indices, the start offsets stay within 1.6 on both axes and are zero by
    // 0.34. Neighbouring indices differ, so the characters come in from different directions.
    for (int i = 0; i < 40; ++i) {
        const CaptionMotion::CharPose start = CaptionMotion::charPose(TextReveal::assemble, 0, i);
        EXPECT_LE(std::abs(start.dx), 1.6);
        EXPECT_LE(std::abs(start.dy), 1.6);
        const CaptionMotion::CharPose done = CaptionMotion::charPose(TextReveal::assemble, 0.34, i);
        EXPECT_DOUBLE_EQ(done.dx, 0);
        EXPECT_DOUBLE_EQ(done.dy, 0);
    }
    EXPECT_NE(CaptionMotion::charPose(TextReveal::assemble, 0, 1).dx,
              CaptionMotion::charPose(TextReveal::assemble, 0, 2).dx);
}

TEST(CaptionMotion, pulseScalesOccurrencesOutOfPhaseAndBounceHopsUpwards) {
    const auto a = CaptionMotion::emphasisMotion(EmphasisMotion::pulse, 1.0, 0);
    const auto b = CaptionMotion::emphasisMotion(EmphasisMotion::pulse, 1.0, 1);
    // At t = 1 the sine's argument is 4.2 for the first occurrence and 4.8 for the next, with an
    // amplitude of 0.09. The next occurrence therefore runs 0.6 further on in phase.
    EXPECT_NEAR(a.scale, 1 + 0.09 * std::sin(4.2), 1e-12);
    EXPECT_NEAR(b.scale, 1 + 0.09 * std::sin(4.8), 1e-12);
    EXPECT_EQ(a.dy, 0);
    // bounce moves the word: up to 0.16 font sizes above its place, never below
    double highest = 0;
    // Samples two seconds in 10 ms steps. dy is negative upwards and must never turn positive.
    for (double t = 0; t < 2; t += 0.01) {
        const auto m = CaptionMotion::emphasisMotion(EmphasisMotion::bounce, t, 0);
        EXPECT_EQ(m.scale, 1);
        EXPECT_LE(m.dy, 0);
        highest = std::min(highest, m.dy);
    }
    EXPECT_LT(highest, -0.15);
    EXPECT_EQ(CaptionMotion::emphasisMotion(EmphasisMotion::none, 1, 3).scale, 1);
}

TEST(CaptionMotion, spokenRectsFillEarlierLinesFirst) {
    // The two lines are 100 and 50 px wide, 150 px in all, and the spoken part is spread over that
    // total in line order. Half-way through the word gives 75 px, all of it on the first line.
    const QList<QRectF> lines{QRectF(10, 0, 100, 20), QRectF(0, 20, 50, 20)};
    // 1.5 s into a word spoken from 1.0 to 2.0: 75 of 150 pixels
    const QList<QRectF> mid = CaptionMotion::spokenRects(1.0, 2.0, lines, 1.5);
    ASSERT_EQ(mid.size(), 1);
    EXPECT_EQ(mid[0], QRectF(10, 0, 75, 20));
    // At 1.9 s, 90 % of 150 px is 135 px: the whole first line and 35 px of the second.
    const QList<QRectF> later = CaptionMotion::spokenRects(1.0, 2.0, lines, 1.9);
    ASSERT_EQ(later.size(), 2);
    EXPECT_EQ(later[0], lines[0]);
    EXPECT_NEAR(later[1].width(), 35, 1e-9);
    EXPECT_TRUE(CaptionMotion::spokenRects(1.0, 2.0, lines, 0.99).isEmpty());
    EXPECT_EQ(CaptionMotion::spokenRects(1.0, 2.0, lines, 2.0), lines);
    // a word whose start equals its end is whole from its end on
    EXPECT_EQ(CaptionMotion::spokenRects(1.0, 1.0, lines, 1.0), lines);
    const QList<QRectF> one{QRectF(0, 0, 80, 10)};
    // One 80 px line a quarter of the way through the word gives 20 px, measured from the line's
    // left edge.
    EXPECT_EQ(CaptionMotion::spokenRects(0, 1, one, 0.25), QList<QRectF>{QRectF(0, 0, 20, 10)});
}

} // namespace
