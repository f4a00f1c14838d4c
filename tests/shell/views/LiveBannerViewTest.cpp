// The live banner of the home window: its accent follows the slot's window, and it answers clicks in every
// state.

#include "shell/views/LiveBannerView.h"

#include "app/Brand.h"
#include "app/QtPrinters.h"
#include "app/ThemeManager.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds an approved 30-minute reservation whose start is passed as text, so a test can give
// either an ISO time or text that is not one.
LiveReservation reservation(const QString& slotStart) {
    LiveReservation r;
    r.id = QStringLiteral("r-1");
    r.slotStart = slotStart;
    r.labelJst = QStringLiteral("7/20(月) 21:00");
    r.durationMin = 30;
    r.status = QStringLiteral("approved");
    return r;
}

class LookTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
    // Puts the selvane theme back after each test so the next test starts from it.
    void TearDown() override { ThemeManager::shared().setThemeID(ThemeID::selvane); }
};

} // namespace

TEST_F(LookTest, theBannerTurnsRedInTheWindowAndIsClickableInEveryState) {
    QDateTime now = QDateTime::fromString("2026-07-20T11:54:00Z", Qt::ISODate);
    // 301 seconds ahead of the clock, so the banner starts outside its red window and shows green.
    const QDateTime start = now.addSecs(301);
    LiveBannerModel model;
    model.setClock([&] { return now; });
    model.setReservation(reservation(start.toString(Qt::ISODate)));
    LiveBannerView banner(&model);
    banner.resize(560, 68);
    banner.show();
    EXPECT_EQ(banner.accent(), Brand::green());
    // Moving the injected clock to 299 seconds before the start only takes effect after refresh(),
    // which turns the accent red.
    now = start.addSecs(-299);
    model.refresh();
    EXPECT_EQ(banner.accent(), LiveBannerView::systemRed());
    QSignalSpy clicks(&banner, &QAbstractButton::clicked);
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(100, 30));
    // A start that does not parse as an ISO time brings back the green accent.
    model.setReservation(reservation(QStringLiteral("いつか")));
    EXPECT_EQ(banner.accent(), Brand::green());
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(500, 30));
    // One click in the red state and one in the green state.
    EXPECT_EQ(clicks.count(), 2);
}
