/*
 * Tests for CoachTourController: start, advance, finish, drop, and the rule that only one tour can
 * run at a time across all controllers. Also tests the TourAnchors merge, and CoachMarkLayout
 * geometry and button and counter labels. step() builds a step whose title and text come from its
 * id and leaves the optional fields empty. Because anyActive() is shared by all controllers, each
 * test ends or destroys its tours so it leaves no active tour behind.
 */
#include "guidance/CoachTour.h"

#include <gtest/gtest.h>

namespace {
TourStep step(const QString& id, bool waits = false) {
    // The three trailing nullopts leave target, script and the remaining option unset. `waits`
    // changes the main button title checked at the end of the layout test.
    return TourStep{id, id + "の題", id + "の説明", waits, std::nullopt, std::nullopt, std::nullopt};
}
} // namespace

TEST(CoachTourController, StartAdvanceFinishAndCallbacks) {
    CoachTourController c;
    // A controller with no steps already counts as on its last step.
    EXPECT_TRUE(c.isLast());
    QList<bool> ends;
    // An empty step list does not start a tour.
    c.start({}, [&](bool s) { ends << s; });
    EXPECT_FALSE(c.isActive());

    c.start({step("a"), step("b")}, [&](bool s) { ends << s; });
    EXPECT_EQ(c.current()->id, QStringLiteral("a"));
    EXPECT_FALSE(c.isLast());
    c.advance();
    EXPECT_EQ(c.current()->id, QStringLiteral("b"));
    EXPECT_TRUE(c.isLast());
    c.advance();
    EXPECT_FALSE(c.isActive());
    EXPECT_FALSE(c.current().has_value());
    // After the tour ends, index stays on the last step and the steps are kept.
    EXPECT_EQ(c.index(), 1);
    EXPECT_EQ(c.steps().size(), 2);
    // The tour is inactive, so this advance and finish(true) report nothing. `ends` holds only the
    // false from running past step b.
    c.advance();
    c.finish(true);
    EXPECT_EQ(ends, QList<bool>{false});

    // Restarting drops the old callback; a callback may start another tour.
    int dropped = 0;
    // Starting "y" replaces this callback, so it never runs.
    c.start({step("x")}, [&](bool) { ++dropped; });
    c.start({step("y")}, [&](bool s) {
        ends << s;
        // The callback starts another tour from inside finish, and that new tour stays active
        // afterwards.
        c.start({step("z")}, [&](bool s2) { ends << s2; });
    });
    c.finish(true);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(c.current()->id, QStringLiteral("z"));
    // Running past the only step of "z" ends it and reports false, which is the third entry.
    c.advance();
    EXPECT_EQ(ends, (QList<bool>{false, true, false}));
}

TEST(CoachTourController, OneTourAtATime) {
    CoachTourController recording;
    CoachTourController editing;
    QList<QString> ends;
    recording.start({step("mic"), step("recordStop", true)}, [&](bool) { ends << "recording"; });
    EXPECT_TRUE(CoachTourController::anyActive());
    // The start is refused because another controller's tour is active, even though this
    // controller is idle.
    editing.start({step("transcribe")}, [&](bool) { ends << "editing"; });
    EXPECT_FALSE(editing.isActive()) << "a second tour over the first";

    // Its screen went away: the tour ends without its callback (nothing stored), and the next may start.
    recording.drop();
    EXPECT_FALSE(recording.isActive());
    EXPECT_TRUE(ends.isEmpty());
    editing.start({step("transcribe")}, [&](bool) { ends << "editing"; });
    EXPECT_TRUE(editing.isActive());
    editing.finish(false);
    EXPECT_EQ(ends, QList<QString>{"editing"});
    EXPECT_FALSE(CoachTourController::anyActive());

    // A controller that goes away in the middle of its tour does not hold the others back.
    {
        // Destroying the controller while its tour is active clears the shared active state.
        CoachTourController window;
        window.start({step("a")}, {});
        EXPECT_TRUE(CoachTourController::anyActive());
    }
    EXPECT_FALSE(CoachTourController::anyActive());
}

TEST(TourAnchors, TheLaterContributorWins) {
    TourAnchorMap value{{"a", QRectF(0, 0, 1, 1)}};
    // Keys from the later map overwrite existing ones, and new keys are added.
    TourAnchors::reduce(value, {{"a", QRectF(5, 5, 2, 2)}, {"b", QRectF(1, 1, 1, 1)}});
    EXPECT_EQ(value.value("a"), QRectF(5, 5, 2, 2));
    EXPECT_EQ(value.size(), 2);
}

TEST(CoachMarkLayout, TargetsBubblesAndGlyphs) {
    TourStep s = step("delete");
    const TourAnchorMap anchors{{"delete", QRectF(210, 130, 100, 40)}};
    // The anchor is moved by minus the offset and padded by 6 on each side: x 210-10-6 = 194,
    // 310-10+6 = 306, y 130-30-6 = 94, 170-30+6 = 146.
    const auto t = CoachMarkLayout::target(s, anchors, QPointF(10, 30));
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, QRectF(QPointF(194, 94), QPointF(306, 146)));
    s.target = QStringLiteral("tools");
    // With no target set, the step's id was used as the key. An explicit target that has no anchor
    // gives no rectangle.
    EXPECT_FALSE(CoachMarkLayout::target(s, anchors, QPointF()).has_value());

    // Centred without a target; above a target exactly at the middle; clamped below near the top.
    EXPECT_EQ(CoachMarkLayout::bubbleCentre(QSizeF(800, 600), std::nullopt, s), QPointF(400, 300));
    EXPECT_EQ(CoachMarkLayout::bubbleCentre(QSizeF(800, 600), QRectF(380, 280, 40, 40), s).y(),
              280 - 90 - 16);
    TourStep withScript = s;
    withScript.script = QStringLiteral("台本");
    // A script makes the bubble taller. With the target near the top, the bubble goes below the
    // target's bottom edge at 220.
    EXPECT_EQ(CoachMarkLayout::bubbleCentre(QSizeF(800, 700), QRectF(380, 20, 40, 200), withScript).y(),
              220 + 206);
    EXPECT_EQ(CoachMarkLayout::bubbleCentre(QSizeF(800, 700), QRectF(380, 100, 40, 240), withScript).y(),
              498);
    EXPECT_EQ(CoachMarkLayout::bubbleWidth(300), 268);
    // In a 300-px window, the bubble stays horizontally centred at 150 even though the target is
    // at the left edge.
    EXPECT_EQ(CoachMarkLayout::bubbleCentre(QSizeF(300, 700), QRectF(0, 20, 40, 40), s).x(), 150);

    const QRectF target(100, 100, 200, 50);
    const QList<CoachMarkGlyph> trim = CoachMarkLayout::glyphs(QStringLiteral("trim"), target);
    ASSERT_EQ(trim.size(), 2);
    // Trim glyphs sit 14 px in from each end at the vertical middle: 100+14, 300-14, and 100+25.
    EXPECT_EQ(trim[0].centre, QPointF(114, 125));
    EXPECT_EQ(trim[1].centre, QPointF(286, 125));
    // The tap glyph is centred horizontally and sits 22 px below the bottom edge at 150. Glyph
    // kinds are case-sensitive, so "Tap" gives none.
    EXPECT_EQ(CoachMarkLayout::glyphs(QStringLiteral("tap"), target)[0].centre, QPointF(200, 172));
    EXPECT_TRUE(CoachMarkLayout::glyphs(QStringLiteral("Tap"), target).isEmpty());

    EXPECT_EQ(CoachMarkLayout::mainButtonTitle(step("a", true), true), QStringLiteral("とばす"));
    EXPECT_EQ(CoachMarkLayout::mainButtonTitle(step("a"), true), QStringLiteral("はじめる"));
    EXPECT_EQ(CoachMarkLayout::mainButtonTitle(step("a"), false), QStringLiteral("次へ"));
    // The index is zero-based and shown one-based.
    EXPECT_EQ(CoachMarkLayout::counter(1, 5), QStringLiteral("2 / 5"));
}
