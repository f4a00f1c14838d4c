#include "shell/LiveBanner.h"

#include "app/QtPrinters.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

const QDateTime start = QDateTime::fromString("2026-07-20T12:00:00Z", Qt::ISODate);

LiveBannerReservation reservation(std::optional<QString> title = QStringLiteral("夜のラジオ")) {
    return LiveBannerReservation{start, 60, QStringLiteral("7/20(月) 21:00"), std::move(title)};
}

} // namespace

TEST(LiveBanner, windowAndCountdownAtTheBoundaries) {
    const QString label = QStringLiteral("7/20(月) 21:00");
    struct Case {
        const char* what;
        qint64 secondsFromStart;
        bool within;
        QString subtitle;
    };
    const Case cases[] = {
        {"2 h 5 min 30 s before", -(2 * 3600 + 5 * 60 + 30), false, label + " ・ あと2時間5分"},
        {"exactly one hour before", -3600, false, label + " ・ あと1時間0分"},
        {"one second under an hour", -3599, false, label + " ・ あと59分"},
        {"301 s before", -301, false, label + " ・ あと5分"},
        {"300 s before", -300, true, "夜のラジオ ・ スタジオに入って配信"},
        {"299 s before", -299, true, "夜のラジオ ・ スタジオに入って配信"},
        {"at the start", 0, true, "夜のラジオ ・ スタジオに入って配信"},
        {"at the end", 3600, true, "夜のラジオ ・ スタジオに入って配信"},
        {"one second after the end", 3601, false, label},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QDateTime now = start.addSecs(c.secondsFromStart);
        const LiveBanner::State s = LiveBanner::state(reservation(), now);
        EXPECT_EQ(s.within, c.within);
        EXPECT_EQ(s.title, c.within ? "放送できます" : "生放送予約");
        EXPECT_EQ(s.subtitle, c.subtitle);
    }
}

TEST(LiveBanner, theLastTwoMinutesCountAsOneMinute) {
    LiveBannerReservation r = reservation();
    // The subtitle is asked with the flag alone, as for a reservation whose window is shorter.
    EXPECT_EQ(LiveBanner::bannerSubtitle(r, false, start.addSecs(-120)), r.labelJst + " ・ あと2分");
    EXPECT_EQ(LiveBanner::bannerSubtitle(r, false, start.addSecs(-119)), r.labelJst + " ・ あと1分");
    EXPECT_EQ(LiveBanner::bannerSubtitle(r, false, start.addSecs(-1)), r.labelJst + " ・ あと1分");
}

TEST(LiveBanner, aFractionOfASecondBeforeTheStartStillCountsDown) {
    LiveBannerReservation r = reservation();
    const QDateTime now = start.addMSecs(-500);
    EXPECT_EQ(LiveBanner::bannerSubtitle(r, false, now), r.labelJst + " ・ あと1分");
    EXPECT_EQ(LiveBanner::bannerSubtitle(r, false, start), r.labelJst) << "zero interval";
}

TEST(LiveBanner, untitledAndUnparsedReservations) {
    const LiveBanner::State untitled = LiveBanner::state(reservation(std::nullopt), start);
    EXPECT_EQ(untitled.subtitle, "生放送 ・ スタジオに入って配信");

    LiveBannerReservation unparsed = reservation();
    unparsed.start.reset();
    const LiveBanner::State s = LiveBanner::state(unparsed, start);
    EXPECT_FALSE(s.within);
    EXPECT_EQ(s.title, "生放送予約");
    EXPECT_EQ(s.subtitle, unparsed.labelJst);
}

TEST(LiveBanner, theModelTurnsRedOnItsOwnTimeAndCountsDown) {
    QDateTime now = start.addSecs(-301);
    LiveBannerModel model;
    model.setClock([&] { return now; });
    model.setReservation(reservation());
    EXPECT_TRUE(model.isTicking());
    EXPECT_FALSE(model.state().within);
    EXPECT_EQ(model.state().subtitle, "7/20(月) 21:00 ・ あと5分");

    QSignalSpy changes(&model, &LiveBannerModel::stateChanged);
    now = start.addSecs(-300).addMSecs(-400);
    model.refresh();
    EXPECT_EQ(changes.count(), 0) << "same text, no announcement";
    now = start.addSecs(-299);
    ASSERT_TRUE(changes.wait(3000)) << "the model's own timer notices the window opening";
    EXPECT_TRUE(model.state().within);

    model.setReservation(std::nullopt);
    EXPECT_FALSE(model.isTicking());
}
