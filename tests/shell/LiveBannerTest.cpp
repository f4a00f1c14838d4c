/*
 * Checks how LiveBanner turns a reservation and a moment into a banner state. The state says
 * whether the broadcast window is open, gives a title, and gives a subtitle that either counts
 * down to the slot start or, inside the window, names the show. The window runs from 300 s before
 * the start to the end of the duration, inclusive at both ends. slotTime parses the start text,
 * which must carry a zone, and an unparsable start leaves the banner closed. LiveBannerModel
 * applies the same rules with an injected clock and its own timer, and emits stateChanged only
 * when the computed text changes.
 */
#include "shell/LiveBanner.h"

#include "app/QtPrinters.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// This fixed moment is the same instant as the reservation's slotStart text, so the offsets in
// each case are measured from the slot start.
const QDateTime start = QDateTime::fromString("2026-07-20T12:00:00Z", Qt::ISODate);

// The hosting client's record of a reservation, as the service sends it.
LiveReservation reservation(std::optional<QString> title = QStringLiteral("夜のラジオ")) {
    LiveReservation r;
    r.id = QStringLiteral("r-1");
    r.slotStart = QStringLiteral("2026-07-20T12:00:00Z");
    r.labelJst = QStringLiteral("7/20(月) 21:00");
    r.durationMin = 60;
    r.status = QStringLiteral("approved");
    r.title = std::move(title);
    return r;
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
    // The countdown shows whole minutes rounded down, with hours once an hour or more is left. For
    // example, 7530 s gives 2 h 5 min with the 30 s dropped, 3600 s gives 1 h 0 min, and 3599 s
    // drops to 59 min. Both -300 and 3600 are inside the window, and after the end only the label
    // is shown.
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
    const LiveReservation r = reservation();
    // The subtitle is asked with the flag alone, as for a reservation whose window is shorter.
    EXPECT_EQ(LiveBanner::bannerSubtitle(r, false, start.addSecs(-120)), r.labelJst + " ・ あと2分");
    EXPECT_EQ(LiveBanner::bannerSubtitle(r, false, start.addSecs(-119)), r.labelJst + " ・ あと1分");
    // 119 s rounds down to 1 minute, and 1 s would round down to 0 but is still shown as 1, so the
    // whole last two minutes read as one minute.
    EXPECT_EQ(LiveBanner::bannerSubtitle(r, false, start.addSecs(-1)), r.labelJst + " ・ あと1分");
}

TEST(LiveBanner, aFractionOfASecondBeforeTheStartStillCountsDown) {
    const LiveReservation r = reservation();
    const QDateTime now = start.addMSecs(-500);
    EXPECT_EQ(LiveBanner::bannerSubtitle(r, false, now), r.labelJst + " ・ あと1分");
    // At the start itself the interval is zero, so no countdown is appended.
    EXPECT_EQ(LiveBanner::bannerSubtitle(r, false, start), r.labelJst) << "zero interval";
}

TEST(LiveBanner, untitledAndUnparsedReservations) {
    const LiveBanner::State untitled = LiveBanner::state(reservation(std::nullopt), start);
    // Without a title, the subtitle uses a fixed generic name in the title's place.
    EXPECT_EQ(untitled.subtitle, "生放送 ・ スタジオに入って配信");

    LiveReservation unparsed = reservation();
    unparsed.slotStart = QStringLiteral("7/20 21:00");
    const LiveBanner::State s = LiveBanner::state(unparsed, start);
    // Even though now equals the real start, an unparsable slotStart keeps the window closed and
    // the subtitle falls back to the label.
    EXPECT_FALSE(s.within);
    EXPECT_EQ(s.title, "生放送予約");
    EXPECT_EQ(s.subtitle, unparsed.labelJst);
}

TEST(LiveBanner, slotTimesAreReadWithOrWithoutFractionsAndOnlyWithAZone) {
    struct Case {
        const char* text;
        std::optional<QDateTime> time;
    };
    const Case cases[] = {
        {"2026-07-20T12:00:00Z", start},
        {"2026-07-20T12:00:00.250Z", start.addMSecs(250)},
        {"2026-07-20T21:00:00+09:00", start},
        {"2026-07-20T21:00:00.000+09:00", start},
        {"2026-07-20T12:00:00", std::nullopt},
        {"2026-07-20 12:00:00Z", std::nullopt},
        {"2026-07-20", std::nullopt},
        {"2026-13-40T12:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QDateTime> time = LiveBanner::slotTime(QString::fromUtf8(c.text));
        // Fractions and offsets parse to the same instant. A missing zone, a space in place of
        // "T", a date alone, an out-of-range month or day, or empty text all give no value.
        ASSERT_EQ(time.has_value(), c.time.has_value());
        if (time) {
            EXPECT_EQ(*time, *c.time);
        }
    }
}

TEST(LiveBanner, theModelTurnsRedOnItsOwnTimeAndCountsDown) {
    QDateTime now = start.addSecs(-301);
    LiveBannerModel model;
    // The clock captures now by reference, so assigning now below moves the model's time without
    // calling setReservation again.
    model.setClock([&] { return now; });
    model.setReservation(reservation());
    EXPECT_TRUE(model.isTicking());
    EXPECT_FALSE(model.state().within);
    EXPECT_EQ(model.state().subtitle, "7/20(月) 21:00 ・ あと5分");

    QSignalSpy changes(&model, &LiveBannerModel::stateChanged);
    // At 300.4 s before the start the window is still closed and the countdown still rounds down
    // to 5 minutes, so refresh finds the same text.
    now = start.addSecs(-300).addMSecs(-400);
    model.refresh();
    EXPECT_EQ(changes.count(), 0) << "same text, no announcement";
    now = start.addSecs(-299);
    // No refresh is called here, so the model's own timer must fire and recompute within the 3 s
    // wait.
    ASSERT_TRUE(changes.wait(3000)) << "the model's own timer notices the window opening";
    EXPECT_TRUE(model.state().within);

    model.setReservation(std::nullopt);
    // Clearing the reservation stops the timer.
    EXPECT_FALSE(model.isTicking());
}
