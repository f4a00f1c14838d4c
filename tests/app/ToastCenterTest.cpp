/*
 * Exercises ToastCenter in real time: each test shows ToastMessage values built by toast() and
 * lets QTest::qWait run the event loop so timed removal can happen, then reads current() or counts
 * currentChanged. The timing cases check that a toast shown over another runs its own full
 * duration and is never removed when the earlier toast's time runs out. The rest cover the action
 * button, dismissal, how durationMilliseconds maps seconds, and deleting a centre while a toast is
 * still up.
 */
#include "app/ToastCenter.h"

#include "QtPrinters.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

ToastMessage toast(const QString& text, double seconds) {
    ToastMessage m;
    m.text = text;
    m.duration = seconds;
    return m;
}

// Waits until `done` holds or `ms` pass; returns whether it held.
template <class F> bool waitFor(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QTest::qWait(5);
    }
    // Checked once more after the loop, so a condition that turns true right at the deadline still
    // counts as held.
    return done();
}

} // namespace

// The editor's case scaled down tenfold: A for 0.45 s, then B for 0.3 s 0.1 s later.
TEST(ToastCenter, aReplacedToastGetsItsFullDurationAndTheOldTimerRemovesNothing) {
    ToastCenter center;
    center.show(toast("A", 0.45));
    QTest::qWait(100);
    QElapsedTimer sinceB;
    center.show(toast("B", 0.3));
    // Started just after show, so it can only undercount B's life; the 290 ms floor leaves 10 ms
    // of slack below 300 ms.
    sinceB.start();
    ASSERT_TRUE(center.current());
    EXPECT_EQ(center.current()->text, "B") << "B replaces A at once";

    ASSERT_TRUE(waitFor([&] { return !center.current(); }, 2000));
    EXPECT_GE(sinceB.elapsed(), 290) << "B stays its full duration";
    EXPECT_LT(sinceB.elapsed(), 1000);
}

TEST(ToastCenter, theTimerOfAReplacedToastNeverRemovesTheNewerOne) {
    ToastCenter center;
    center.show(toast("A", 0.15));
    QTest::qWait(50);
    center.show(toast("B", 0.6));
    // A was due 150 ms after its show; 50 + 250 = 300 ms is twice that, so a stale A timer would
    // have fired by now.
    QTest::qWait(250); // well past A's end
    ASSERT_TRUE(center.current());
    EXPECT_EQ(center.current()->text, "B");
    EXPECT_TRUE(waitFor([&] { return !center.current(); }, 2000));
}

TEST(ToastCenter, theActionRunsOnceAndRemovesTheToastAtOnce) {
    ToastCenter center;
    int runs = 0;
    ToastMessage m = toast("ブロックを削除しました", ToastMessage::actionDuration);
    m.actionLabel = "取り消す";
    m.action = [&] { ++runs; };
    center.show(m);
    center.triggerAction();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(center.current());
    // No toast is current any more, so this second trigger runs nothing and the count stays 1.
    center.triggerAction();
    EXPECT_EQ(runs, 1);
}

TEST(ToastCenter, anActionThatShowsAnotherToastKeepsIt) {
    ToastCenter center;
    ToastMessage m = toast("削除しました", 4.5);
    m.actionLabel = "取り消す";
    m.action = [&] { center.show(toast("元に戻しました", 3.0)); };
    center.show(m);
    center.triggerAction();
    ASSERT_TRUE(center.current());
    EXPECT_EQ(center.current()->text, "元に戻しました");
}

TEST(ToastCenter, aButtonNeedsBothLabelAndAction) {
    ToastMessage m;
    EXPECT_FALSE(m.hasAction());
    m.actionLabel = "取り消す";
    EXPECT_FALSE(m.hasAction());
    m.actionLabel.reset();
    m.action = [] {};
    EXPECT_FALSE(m.hasAction());
    m.actionLabel = "取り消す";
    EXPECT_TRUE(m.hasAction());
}

TEST(ToastCenter, dismissWithoutAToastChangesNothing) {
    ToastCenter center;
    QSignalSpy changes(&center, &ToastCenter::currentChanged);
    center.dismiss();
    EXPECT_FALSE(center.current());
    EXPECT_EQ(changes.count(), 0);
    center.show(toast("x", 3));
    center.dismiss();
    // One change for show and one for dismiss gives 2, while the earlier dismiss with nothing
    // shown added none.
    EXPECT_EQ(changes.count(), 2);
}

TEST(ToastCenter, oddDurations) {
    EXPECT_EQ(ToastCenter::durationMilliseconds(3.0), 3000);
    EXPECT_EQ(ToastCenter::durationMilliseconds(4.5), 4500);
    // Zero stays 0 ms, while negative and NaN seconds fall back to 3000 ms.
    EXPECT_EQ(ToastCenter::durationMilliseconds(0), 0);
    EXPECT_EQ(ToastCenter::durationMilliseconds(-1), 3000);
    EXPECT_EQ(ToastCenter::durationMilliseconds(std::nan("")), 3000);
    // Infinity and seconds too large for milliseconds (1e12 s) both give -1.
    EXPECT_EQ(ToastCenter::durationMilliseconds(std::numeric_limits<double>::infinity()), -1);
    EXPECT_EQ(ToastCenter::durationMilliseconds(1e12), -1);

    ToastCenter center;
    // An infinite duration must leave the toast up; 50 ms later it is still current.
    center.show(toast("ずっと", std::numeric_limits<double>::infinity()));
    QTest::qWait(50);
    EXPECT_TRUE(center.current());
}

TEST(ToastCenter, aDestroyedCentreLeavesNoTimerBehind) {
    auto* center = new ToastCenter;
    center->show(toast("x", 0.05));
    delete center;
    QTest::qWait(100); // nothing fires into freed memory (ASan/valgrind would tell)
    SUCCEED();
}
