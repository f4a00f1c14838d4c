/*
 * Tests ToastOverlay, the layer that toastLayer puts over a host widget to show a ToastCenter's
 * messages. The overlay stays hidden and out of the click path until a toast is shown, then
 * settles at a resting rectangle above the host's bottom inset. An action is run once and
 * dismisses the toast, and a replacing toast shows at once while the old one fades out. Each test
 * builds its own host and center.
 */
#include "app/views/ToastOverlay.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds a short-lived toast. With an action, the label is set and the action counts its runs
// through runs when runs is non-null.
ToastMessage toast(const QString& text, bool withAction, int* runs = nullptr) {
    ToastMessage m;
    m.text = text;
    m.duration = 30;
    if (withAction) {
        m.actionLabel = "取り消す";
        m.action = [runs] {
            if (runs) {
                ++*runs;
            }
        };
    }
    return m;
}

} // namespace

TEST(ToastOverlay, withoutAToastEveryClickReachesTheContent) {
    QWidget host;
    host.resize(800, 600);
    auto* content = new QPushButton("content", &host);
    content->setGeometry(host.rect());
    ToastCenter center;
    // The third argument is the bottom inset: a later check finds the toast's bottom edge at 600 -
    // 64.
    ToastOverlay* overlay = toastLayer(&host, &center, 64);
    host.show();
    EXPECT_FALSE(overlay->isVisible());
    // Hidden, the overlay takes no clicks: the point where a toast would sit still hits the
    // content.
    EXPECT_EQ(host.childAt(400, 560), content);
}

TEST(ToastOverlay, theToastSitsAtTheBottomAndTakesOnlyItsOwnRectangle) {
    QWidget host;
    host.resize(800, 600);
    auto* content = new QWidget(&host);
    content->setGeometry(host.rect());
    ToastCenter center;
    ToastOverlay* overlay = toastLayer(&host, &center, 64);
    host.show();
    center.show(toast("ブロックを削除しました", false));
    // Waits for the entrance spring to reach the resting rectangle before measuring.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->geometry() == overlay->restingGeometry(); }, 5000))
        << "the spring settles at rest";
    ASSERT_TRUE(overlay->isVisible());
    const QRect g = overlay->geometry();
    EXPECT_EQ(g, overlay->restingGeometry());
    EXPECT_EQ(g.width(), 520) << "at most 520 wide";
    // In an 800 px host the width is capped at 520 and centred: (800 - 520) / 2 = 140.
    EXPECT_EQ(g.left(), 140) << "centred";
    EXPECT_EQ(g.bottom() + 1, 600 - 64);
    // The overlay takes clicks only inside its own rectangle; above it, the content is hit.
    EXPECT_EQ(host.childAt(g.center()), overlay);
    EXPECT_EQ(host.childAt(QPoint(400, 100)), content);
    EXPECT_EQ(overlay->accessibleName(), "ブロックを削除しました");

    host.resize(300, 600);
    QTest::qWait(20);
    // In a 300 px host the toast keeps 16 px on each side: 300 - 32 = 268.
    EXPECT_EQ(overlay->geometry().width(), 300 - 32) << "16 from each side in a narrow window";
}

TEST(ToastOverlay, theActionButtonRunsOnceAndTakesTheToastAway) {
    QWidget host;
    host.resize(800, 600);
    ToastCenter center;
    ToastOverlay* overlay = toastLayer(&host, &center, 64);
    host.show();
    int runs = 0;
    center.show(toast("削除しました", true, &runs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->geometry() == overlay->restingGeometry(); }, 5000));
    const QRectF action = overlay->actionRect();
    ASSERT_FALSE(action.isEmpty());
    // Clicks the centre of the action's rectangle in the overlay's coordinates.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, action.center().toPoint());
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(center.current());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->isVisible(); }, 5000)) << "it leaves";
    // The leaving animation does not run the action a second time.
    EXPECT_EQ(runs, 1);
}

TEST(ToastOverlay, aLabelWithoutActionShowsNoButton) {
    QWidget host;
    host.resize(800, 600);
    ToastCenter center;
    ToastOverlay* overlay = toastLayer(&host, &center, 0);
    host.show();
    ToastMessage m = toast("x", false);
    // A label with no action must not produce a button.
    m.actionLabel = "取り消す";
    center.show(m);
    EXPECT_TRUE(overlay->actionRect().isEmpty());
}

TEST(ToastOverlay, aReplacingToastIsShownAtOnce) {
    QWidget host;
    host.resize(800, 600);
    ToastCenter center;
    ToastOverlay* overlay = toastLayer(&host, &center, 0);
    host.show();
    center.show(toast("A", false));
    // Lets the first toast start showing before it is replaced.
    QTest::qWait(100);
    center.show(toast("B", false));
    ASSERT_TRUE(overlay->shown());
    EXPECT_EQ(overlay->shown()->text, "B");
    ASSERT_TRUE(overlay->replaced()) << "the old toast fades out under the new one";
    EXPECT_EQ(overlay->replaced()->text, "A");
    // The replaced toast is dropped within 2 s, once its fade ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay->replaced(); }, 2000)) << "and is gone after the fade";
    EXPECT_EQ(overlay->shown()->text, "B");
}
