// Where windows open: centred on first use (at the top left of a screen too small for them), where the window
// of their kind was last left afterwards, and a little aside when another of their kind is already there.

#include "app/views/WindowPlacement.h"

#include "platform/Preferences.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace window_placement_test {

namespace {

std::unique_ptr<QWidget> window(QSize size) {
    auto w = std::make_unique<QWidget>();
    w->resize(size);
    return w;
}

} // namespace

TEST(WindowPlacement, firstUseCentresTheFrameInTheAvailableArea) {
    const struct {
        const char* name;
        QRect available;
        QSize size;
        QRect expected; // the window's geometry, frame left out
    } cases[] = {
        {"1920×1080", QRect(0, 0, 1920, 1050), QSize(1000, 700), QRect(QPoint(458, 157), QSize(1000, 700))},
        {"a panel at the top", QRect(0, 28, 1366, 740), QSize(1000, 700),
         QRect(QPoint(181, 30), QSize(1000, 700))},
        {"a second screen", QRect(1920, 0, 1600, 1000), QSize(400, 300),
         QRect(QPoint(2518, 332), QSize(400, 300))},
        {"too small a screen", QRect(0, 0, 800, 600), QSize(1000, 700),
         QRect(QPoint(0, 0), QSize(1000, 700))},
    };
    for (const auto& c : cases) {
        auto w = window(c.size);
        WindowPlacement::centre(w.get(), c.available);
        EXPECT_EQ(QRect(w->pos(), w->size()), c.expected) << c.name;
    }
}

TEST(WindowPlacement, aWindowComesBackWhereItsKindWasLeftAndAnotherOpensAside) {
    TestSupport::ScopedTestRoot root;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size = QSize(300, 200).boundedTo(available.size() / 2);

    auto first = window(size);
    WindowPlacement* placement = WindowPlacement::attach(first.get(), "home");
    EXPECT_FALSE(placement->restored());
    const QPoint centred = first->pos();
    EXPECT_LE(std::abs(centred.x() + (size.width() + WindowPlacement::frameAllowance.width()) / 2 -
                       available.center().x()),
              1);
    // Never shown: nothing is written.
    first->close();
    EXPECT_FALSE(Preferences::shared().arrayValue(WindowPlacement::keyPrefix + "home").has_value());

    first->show();
    const QRect moved(available.topLeft() + QPoint(20, 30), size + QSize(40, 20));
    first->setGeometry(moved);
    QTest::qWait(20);
    first->close();
    ASSERT_TRUE(Preferences::shared().arrayValue(WindowPlacement::keyPrefix + "home").has_value());

    auto again = window(size);
    EXPECT_TRUE(WindowPlacement::attach(again.get(), "home")->restored());
    EXPECT_EQ(again->geometry(), moved);
    // Another kind keeps its own first-use place.
    auto other = window(size);
    EXPECT_FALSE(WindowPlacement::attach(other.get(), "editor")->restored());

    // While the first of a kind shows there, a second one opens down and to the right of it.
    again->show();
    QTest::qWait(20);
    auto second = window(size);
    WindowPlacement::attach(second.get(), "home");
    // (The platform's frame may shift a shown window by its border.)
    const QPoint aside = second->pos() - again->pos();
    EXPECT_NEAR(aside.x(), WindowPlacement::cascadeStep, 4);
    EXPECT_NEAR(aside.y(), WindowPlacement::cascadeStep, 4);
}

// A stored place that no screen shows any more is forgotten; one larger than its screen is cut to fit it.
TEST(WindowPlacement, aPlaceOffEveryScreenOrTooLargeIsMadeToFit) {
    TestSupport::ScopedTestRoot root;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QString key = WindowPlacement::keyPrefix + "home";

    Preferences::shared().setValue(key, QVariantList{available.right() + 4000, 10, 300, 200, false});
    auto gone = window(QSize(300, 200));
    EXPECT_FALSE(WindowPlacement::attach(gone.get(), "home")->restored()) << "its screen has gone";
    EXPECT_TRUE(available.contains(gone->geometry()));

    Preferences::shared().setValue(key, QVariantList{available.x() + 10, available.y() + 10,
                                                     available.width() * 2, available.height() * 2, false});
    auto large = window(QSize(300, 200));
    EXPECT_TRUE(WindowPlacement::attach(large.get(), "home")->restored());
    EXPECT_TRUE(available.contains(large->geometry()))
        << large->x() << "," << large->y() << " " << large->width() << "x" << large->height();

    Preferences::shared().setValue(key, QVariantList{"not", "a", "place"});
    auto odd = window(QSize(300, 200));
    EXPECT_FALSE(WindowPlacement::attach(odd.get(), "home")->restored());
}

} // namespace window_placement_test
