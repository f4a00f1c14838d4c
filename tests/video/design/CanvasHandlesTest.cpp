/*
 * Tests canvas handle geometry and the overlays built on it. First come the pure functions.
 * contentBox fits the export aspect into a view. moved, resized, resizedLocked and movedPoint keep
 * normalised rectangles and points inside 0..1 with a minimum size. Then each overlay is driven
 * with synthetic mouse events through drag(). RectHandleOverlay reports a rectangle through its
 * callback on moves that pass a threshold. TextPositionHandle reports a point per move.
 * FocusReferenceOverlay lets mouse events through.
 */
#include "video/design/views/DesignCanvasHandles.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

using Aspect = VideoExportOptions::Aspect;
using CanvasHandles::Corner;

namespace {

void expectRect(const NormRect& actual, const NormRect& expected, const char* what) {
    // Each field is compared within 1e-9, and every failure is tagged with what, so a failing case
    // in a long list can be identified.
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
    EXPECT_NEAR(actual.w, expected.w, 1e-9) << what;
    EXPECT_NEAR(actual.h, expected.h, 1e-9) << what;
}

// A drag as the platform delivers it: press, the moves, release (positions in the widget's points).
void drag(QWidget* w, QPointF from, const QList<QPointF>& path) {
    // Events go through sendEvent, so they arrive synchronously. Moves carry LeftButton in the
    // buttons mask, and the release happens at the last path point, or at from when the path is
    // empty.
    QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    for (const QPointF& to : path) {
        QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    const QPointF end = path.isEmpty() ? from : path.last();
    QMouseEvent release(QEvent::MouseButtonRelease, end, w->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

} // namespace

TEST(CanvasHandles, contentBoxes) {
    struct Case {
        QSizeF view;
        Aspect aspect;
        QRectF box;
    };
    // 1000×1000 landscape: height 1000 × 9/16 = 562.5, centred at y (1000 − 562.5) / 2 = 218.75.
    // 1200×800 square: 800×800 at x 200. A zero-width view gives an empty box.
    const QList<Case> cases{{{1600, 900}, Aspect::landscape, {0, 0, 1600, 900}},
                            {{1000, 1000}, Aspect::landscape, {0, 218.75, 1000, 562.5}},
                            {{1000, 1000}, Aspect::portrait, {218.75, 0, 562.5, 1000}},
                            {{1200, 800}, Aspect::square, {200, 0, 800, 800}},
                            {{0, 800}, Aspect::square, {}}};
    for (const Case& c : cases) {
        EXPECT_EQ(CanvasHandles::contentBox(c.view, CanvasHandles::contentRatio(c.aspect)), c.box);
    }
    // The explicit 2.0 ratio overrides the aspect: 400 wide over 2.0 gives 200 high, centred at y
    // 100.
    EXPECT_EQ(CanvasHandles::contentBox({400, 400}, CanvasHandles::contentRatio(Aspect::landscape, 2.0)),
              QRectF(0, 100, 400, 200));
}

TEST(CanvasHandles, moveAndResizeRules) {
    const NormRect r{0.1, 0.1, 0.2, 0.2};
    // Moves are clamped so the whole rectangle stays inside: 0.2 + 5 stops at 1 − 0.3 = 0.7, and
    // −5 stops at 0.
    expectRect(CanvasHandles::moved(NormRect{0.2, 0.2, 0.3, 0.3}, 5, 0), {0.7, 0.2, 0.3, 0.3}, "move right");
    expectRect(CanvasHandles::moved(NormRect{0.2, 0.2, 0.3, 0.3}, -5, 0), {0, 0.2, 0.3, 0.3}, "move left");
    expectRect(CanvasHandles::resized(r, Corner::bottomRight, 0.9, 0), {0, 0.1, 1, 0.2}, "widest");
    // Dragging top-left by 0.5 puts it at 0.6, beyond the opposite corner at 0.3; the result is
    // the 0.05 minimum size at the dragged point. Dragging by 2 clamps that point to 1 − 0.05 =
    // 0.95.
    expectRect(CanvasHandles::resized(r, Corner::topLeft, 0.5, 0.5), {0.6, 0.6, 0.05, 0.05},
               "past the corner");
    expectRect(CanvasHandles::resized(r, Corner::topLeft, 2, 2), {0.95, 0.95, 0.05, 0.05}, "clamped in");
    expectRect(CanvasHandles::resized(r, Corner::topRight, 0.1, -0.05), {0.1, 0.05, 0.3, 0.25}, "top-right");
    expectRect(CanvasHandles::resized(r, Corner::bottomLeft, -0.05, 0.1), {0.05, 0.1, 0.25, 0.3},
               "bottom-left");
    // Locked: k = 1 on a 16:9 box with L = 16/9; the room limits both sides.
    const QSizeF box(1600, 900);
    // Only the horizontal change is passed. Width 0.2 + 0.5 = 0.7 exceeds the 0.5 room from x 0.5,
    // so width and height are both 0.5.
    expectRect(
        CanvasHandles::resizedLocked(NormRect{0.5, 0.5, 0.2, 0.2}, Corner::bottomRight, 0.5, 16.0 / 9, box),
        {0.5, 0.5, 0.5, 0.5}, "locked");
    // A left corner grows leftwards; the opposite corner stays.
    expectRect(
        CanvasHandles::resizedLocked(NormRect{0.5, 0.5, 0.2, 0.2}, Corner::topLeft, -0.1, 16.0 / 9, box),
        {0.4, 0.4, 0.3, 0.3}, "locked top-left");
    // Too small: height 0.04 and width 0.04 / k (k = 2 with L = 8/9).
    expectRect(
        CanvasHandles::resizedLocked(NormRect{0.5, 0.5, 0.2, 0.2}, Corner::bottomRight, -0.5, 8.0 / 9, box),
        {0.5, 0.5, 0.06, 0.12}, "minimum width");
    // Here k = (16/9) / 4 = 4/9. A width of 0.06 would give a height below 0.04, so the height
    // floor wins and the width becomes 0.04 / (4/9) = 0.09.
    expectRect(
        CanvasHandles::resizedLocked(NormRect{0.5, 0.5, 0.2, 0.2}, Corner::bottomRight, -0.5, 4.0, box),
        {0.5, 0.5, 0.04 / (1600.0 / (900 * 4.0)), 0.04}, "minimum height");
    // 0.5 + 0.7 clamps to 1 and 0.5 − 0.9 clamps to 0.
    EXPECT_EQ(CanvasHandles::movedPoint({0.5, 0.5}, 0.7, -0.9), QPointF(1, 0));
}

TEST(CanvasHandles, rectangleDragsWithTheMouse) {
    QList<NormRect> reported;
    RectHandleOverlay overlay(Aspect::landscape, std::nullopt, std::nullopt, NormRect{0.2, 0.2, 0.3, 0.3},
                              Qt::green, QStringLiteral("映像の枠"),
                              [&](const NormRect& r) { reported.append(r); });
    overlay.resize(1000, 1000); // content box 1000 × 562.5 at y 218.75
    const QRectF r = overlay.valueRect();
    EXPECT_EQ(r, QRectF(200, 218.75 + 0.2 * 562.5, 300, 0.3 * 562.5));
    EXPECT_EQ(overlay.labelCentre(), QPointF(200 + 32, r.top() + 10)); // four characters: 4 + (44 + 12) / 2
    // Below the threshold nothing moves; past it the rectangle follows the whole translation.
    drag(&overlay, r.center(), {r.center() + QPointF(5, 0), r.center() + QPointF(100, 56.25)});
    ASSERT_EQ(reported.size(), 1);
    expectRect(reported[0], {0.3, 0.3, 0.3, 0.3}, "moved");
    EXPECT_FALSE(overlay.isDragging());

    // The bottom-right knob resizes; the value handed back mid-drag does not move the drag's anchor.
    reported.clear();
    const QPointF knob = overlay.knobCentre(3);
    QMouseEvent press(QEvent::MouseButtonPress, knob, overlay.mapToGlobal(knob), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&overlay, &press);
    // Feeding each report back through setValue mid-drag must not reset the anchor. The 100 px
    // step is measured from the press, giving width 0.3 + 0.1 = 0.4, not 0.5.
    for (double step : {50.0, 100.0}) {
        const QPointF to = knob + QPointF(step, 0);
        QMouseEvent move(QEvent::MouseMove, to, overlay.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&overlay, &move);
        overlay.setValue(reported.last());
        EXPECT_TRUE(overlay.isDragging());
    }
    // The release at the press point adds no third report.
    QMouseEvent release(QEvent::MouseButtonRelease, knob, overlay.mapToGlobal(knob), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&overlay, &release);
    ASSERT_EQ(reported.size(), 2);
    expectRect(reported[1], {0.2, 0.2, 0.4, 0.3}, "resized");

    // A press outside the rectangle and its knobs is not the overlay's.
    reported.clear();
    drag(&overlay, QPointF(900, 700), {QPointF(700, 700)});
    EXPECT_TRUE(reported.isEmpty());
    // The mask covers only the rectangle and its knobs, so a press at (900, 700) reaches whatever
    // lies beneath.
    EXPECT_FALSE(overlay.mask().contains(QPoint(900, 700)));
    EXPECT_TRUE(overlay.mask().contains(r.center().toPoint()));
}

TEST(CanvasHandles, lockedResizeAndZeroSizeReportNothingWrong) {
    QList<NormRect> reported;
    RectHandleOverlay overlay(Aspect::landscape, std::nullopt, 16.0 / 9, NormRect{0.5, 0.5, 0.2, 0.2},
                              Qt::red, std::nullopt, [&](const NormRect& r) { reported.append(r); });
    overlay.resize(1600, 900);
    const QPointF knob = overlay.knobCentre(3);
    // 800 px is 0.5 of the 1600 width; with the 16:9 lock on a 16:9 box, width and height both
    // clamp to 0.5 by the room from 0.5.
    drag(&overlay, knob, {knob + QPointF(800, -300)}); // the vertical part is ignored
    ASSERT_EQ(reported.size(), 1);
    expectRect(reported[0], {0.5, 0.5, 0.5, 0.5}, "locked");

    reported.clear();
    // With a 0×0 view the content box is empty, and a drag must not produce a report.
    overlay.resize(0, 0);
    drag(&overlay, QPointF(0, 0), {QPointF(50, 50)});
    EXPECT_TRUE(reported.isEmpty());
}

TEST(CanvasHandles, textHandleAndFocusReference) {
    QList<QPointF> reported;
    TextPositionHandle handle(Aspect::square, QPointF(0.5, 0.88), Qt::yellow, QStringLiteral("字幕"),
                              [&](QPointF p) { reported.append(p); });
    handle.resize(800, 600); // content box 600 × 600 at x 100
    const QPointF at = handle.pillRect().center();
    // The 800×600 square view gives a 600×600 box at x 100, so the pill centres at 100 + 0.5 × 600
    // = 400 and 0.88 × 600 = 528.
    EXPECT_EQ(at, QPointF(100 + 300, 0.88 * 600));
    // (+60, −60) is 0.1 of 600 each way, giving (0.6, 0.78); the +2000 move clamps to (1, 1). Each
    // move reports, and the release adds nothing.
    drag(&handle, at, {at + QPointF(60, -60), at + QPointF(2000, 2000)});
    ASSERT_EQ(reported.size(), 2);
    EXPECT_NEAR(reported[0].x(), 0.6, 1e-9);
    EXPECT_NEAR(reported[0].y(), 0.78, 1e-9);
    EXPECT_EQ(reported[1], QPointF(1, 1));
    // Beside the pill the canvas keeps its clicks.
    reported.clear();
    drag(&handle, QPointF(150, 100), {QPointF(300, 300)});
    EXPECT_TRUE(reported.isEmpty());

    FocusRegion region;
    region.name = QStringLiteral("ミナ");
    FocusReferenceOverlay reference(Aspect::landscape, 4.0 / 3, {region});
    // The reference overlay ignores the mouse so the canvas beneath keeps every click.
    EXPECT_TRUE(reference.testAttribute(Qt::WA_TransparentForMouseEvents));
    reference.resize(400, 300);
    // The 4/3 override fills a 400×300 view exactly, so the box starts at 0, 0.
    EXPECT_EQ(reference.contentBox(), QRectF(0, 0, 400, 300));
}
