/*
 * Tests ReminderPlanner's two kinds of reminders and ShowCadence's deadline arithmetic. Live
 * reminders fire 60, 30, 10 and 5 minutes before a reserved slot, with seconds dropped. Edit
 * reminders combine each cadence deadline with day offsets, then append nudges about unedited
 * recordings. In the cases shown, cadence entries come before the nudges. The BerlinClock fixture
 * switches the process time zone, so the tests can check how localTimeOn resolves clock readings
 * that a change skips or repeats. Most tests share one fixed local now.
 */
#include "guidance/ReminderPlanner.h"

#include "guidance/ShowCadence.h"

#include <gtest/gtest.h>
#include <time.h>

namespace {

// A fixed local "now" well away from clock changes.
const QDateTime now(QDate(2026, 5, 12), QTime(10, 0, 20));

// Keeps list order, so the order of reminders is part of every comparison.
QStringList ids(const QList<ReminderRequest>& requests) {
    QStringList out;
    for (const ReminderRequest& r : requests) {
        out << r.id;
    }
    return out;
}

} // namespace

TEST(LiveReminders, OnlyOffsetsStillAheadAreKeptInTableOrder) {
    struct Case {
        int minutesAhead;
        QStringList expected;
    };
    // With the slot 20 minutes ahead, the 60- and 30-minute reminders are already past. At 10
    // minutes, the fire time 10:00:20 drops its seconds to 10:00:00, which is before now.
    const Case cases[] = {
        {120, {"live-r7-60", "live-r7-30", "live-r7-10", "live-r7-5"}},
        {20, {"live-r7-10", "live-r7-5"}},
        {10, {"live-r7-5"}}, // the 10-minute reminder would fire now, which is not later than now
        {-5, {}},
    };
    for (const Case& c : cases) {
        const ReservedSlot slot{"r7", "朝の枠", now.addSecs(qint64(c.minutesAhead) * 60)};
        EXPECT_EQ(ids(ReminderPlanner::liveReminders(slot, now)), c.expected) << c.minutesAhead;
    }
}

TEST(LiveReminders, TextsAndFireTimes) {
    // One hour before 12:00:45 is 11:00:45, truncated to 11:00. Five minutes before is 11:55:45,
    // truncated to 11:55.
    const QDateTime start(QDate(2026, 5, 12), QTime(12, 0, 45));
    const QList<ReminderRequest> r =
        ReminderPlanner::liveReminders(ReservedSlot{"r1", "夜のラジオ", start}, now);
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0].title, QStringLiteral("生放送まで1時間"));
    EXPECT_EQ(r[1].title, QStringLiteral("生放送まで30分"));
    EXPECT_EQ(r[2].title, QStringLiteral("生放送まで10分"));
    EXPECT_EQ(r[3].title, QStringLiteral("生放送まで5分"));
    EXPECT_EQ(r[0].body,
              QStringLiteral("「夜のラジオ」の生放送枠が近づいています。スタジオに入って準備しましょう。"));
    // Seconds are dropped.
    EXPECT_EQ(r[0].fireAt, QDateTime(QDate(2026, 5, 12), QTime(11, 0)));
    EXPECT_EQ(r[3].fireAt, QDateTime(QDate(2026, 5, 12), QTime(11, 55)));
    // Unlike edit reminders, live ones carry no category. They go stale at the slot's start.
    EXPECT_TRUE(r[0].category.isEmpty());
    EXPECT_EQ(r[0].staleAfter, start);
}

TEST(EditReminders, MasterOffPlansNothing) {
    EditReminderInputs in;
    // With the master switch off, nothing is planned, even with unedited recordings and a deadline
    // ahead.
    in.masterEnabled = false;
    in.uneditedCount = 4;
    in.cadences = {{"s", "番組", {now.addDays(3)}}};
    EXPECT_TRUE(ReminderPlanner::editReminders(in, now).isEmpty());
}

TEST(EditReminders, OffsetsBeforeADeadlineFiveDaysAhead) {
    EditReminderInputs in;
    in.offsetsDays = {7, 3, 1, 0};
    in.reminderHour = 21;
    in.reminderMinute = 30;
    // The deadline is five days ahead. Offset 7 would land two days ago and is dropped, and offset
    // 3 lands on day +2 at 21:30. Ids read edit-cad-<slug>-<deadline index>-<offset>.
    in.cadences = {{"morning", "朝の番組", {QDateTime(now.date().addDays(5), QTime(9, 0))}}};
    const QList<ReminderRequest> r = ReminderPlanner::editReminders(in, now);
    EXPECT_EQ(ids(r), (QStringList{"edit-cad-morning-0-3", "edit-cad-morning-0-1", "edit-cad-morning-0-0"}));
    ASSERT_EQ(r.size(), 3);
    EXPECT_EQ(r[0].title, QStringLiteral("『朝の番組』配信まであと3日"));
    EXPECT_EQ(r[0].body, QStringLiteral("配信日が近づいています。編集を進めましょう。"));
    // Offset 0 uses the wording for the deadline day itself.
    EXPECT_EQ(r[2].title, QStringLiteral("『朝の番組』配信日です"));
    EXPECT_EQ(r[2].body, QStringLiteral("配信予定日です。仕上げて公開しましょう。"));
    EXPECT_EQ(r[0].fireAt, QDateTime(now.date().addDays(2), QTime(21, 30)));
    EXPECT_EQ(r[0].category, QStringLiteral("EDIT_REMINDER"));
    EXPECT_EQ(r[0].kind, QStringLiteral("cadence"));
    EXPECT_EQ(r[0].slug, QStringLiteral("morning"));
}

TEST(EditReminders, ReminderTimeIsClampedAndTodaysPassedTimeIsSkipped) {
    struct Case {
        int hour, minute;
        QTime expected;
        bool todayKept; // the 0-day reminder of a deadline today
    };
    // Hour and minute are clamped on their own: 30:75 becomes 23:59 and -1:00 becomes 00:00. The
    // 1-day reminder falls today, before now (10:00:20), at 00:00 and 09:00, so it is skipped. At
    // 10:01 and 23:59 it is kept.
    const Case cases[] = {
        {30, 75, QTime(23, 59), true},
        {-1, 0, QTime(0, 0), false},
        {9, 0, QTime(9, 0), false},
        {10, 1, QTime(10, 1), true},
    };
    for (const Case& c : cases) {
        EditReminderInputs in;
        in.offsetsDays = {1, 0};
        in.reminderHour = c.hour;
        in.reminderMinute = c.minute;
        in.cadences = {{"s", "番組", {QDateTime(now.date().addDays(1), QTime(7, 0))}}};
        const QList<ReminderRequest> r = ReminderPlanner::editReminders(in, now);
        // The 1-day reminder is today; the 0-day reminder is tomorrow and always ahead.
        ASSERT_EQ(r.size(), c.todayKept ? 2 : 1) << c.hour << ":" << c.minute;
        // The last entry is always the 0-day reminder, which is tomorrow.
        EXPECT_EQ(r.last().fireAt, QDateTime(now.date().addDays(1), c.expected));
    }
}

TEST(EditReminders, NudgesAndTheUneditedSuffix) {
    struct Case {
        int interval;
        int count;
        QList<int> nudgeDays;
    };
    // Nudges fire at 09:00 on days interval, 2*interval and 3*interval. An interval of zero or
    // below falls back to one day, and a count of 0 plans no nudges.
    const Case cases[] = {{2, 2, {2, 4, 6}}, {0, 1, {1, 2, 3}}, {-3, 1, {1, 2, 3}}, {5, 0, {}}};
    for (const Case& c : cases) {
        EditReminderInputs in;
        // The cadence part is off, so only nudges are planned.
        in.cadenceEnabled = false;
        in.nudgeIntervalDays = c.interval;
        in.uneditedCount = c.count;
        in.cadences = {{"s", "番組", {now.addDays(2)}}};
        const QList<ReminderRequest> r = ReminderPlanner::editReminders(in, now);
        ASSERT_EQ(r.size(), c.nudgeDays.size());
        for (int k = 0; k < r.size(); ++k) {
            EXPECT_EQ(r[k].id, QStringLiteral("edit-nudge-%1").arg(k + 1));
            EXPECT_EQ(r[k].fireAt, QDateTime(now.date().addDays(c.nudgeDays[k]), QTime(9, 0)));
            EXPECT_EQ(r[k].title, QStringLiteral("未編集の収録が%1件").arg(c.count));
            EXPECT_EQ(r[k].body,
                      QStringLiteral("録りっぱなしの収録がたまっています。ひと区切り編集しませんか?"));
            EXPECT_EQ(r[k].kind, QStringLiteral("unedited"));
        }
    }

    EditReminderInputs in;
    in.uneditedCount = 2;
    in.offsetsDays = {0};
    // Two deadlines give deadline indexes 0 and 1. The unedited count is appended to the cadence
    // body after a space.
    in.cadences = {{"s", "番組", {now.addDays(2), now.addDays(9)}}};
    const QList<ReminderRequest> r = ReminderPlanner::editReminders(in, now);
    EXPECT_EQ(ids(r), (QStringList{"edit-cad-s-0-0", "edit-cad-s-1-0", "edit-nudge-1", "edit-nudge-2",
                                   "edit-nudge-3"}));
    EXPECT_EQ(r[0].body,
              QStringLiteral("配信予定日です。仕上げて公開しましょう。 未編集の収録が2件あります。"));
}

TEST(EditReminders, EditRemindersNameTheRecordingToEditAndKeepItStored) {
    EditReminderInputs in;
    in.uneditedCount = 1;
    in.offsetsDays = {0};
    in.uneditedProject = QStringLiteral("/home/a/Documents/Library/収録 2.corvale");
    in.cadences = {{"s", "番組", {now.addDays(2)}}};
    // The unedited project path goes on every edit reminder, cadence ones included, and survives
    // the JSON round trip. Live reminders leave it empty.
    const QList<ReminderRequest> r = ReminderPlanner::editReminders(in, now);
    ASSERT_EQ(r.size(), 4);
    for (const ReminderRequest& reminder : r) {
        EXPECT_EQ(reminder.project, in.uneditedProject) << reminder.id.toStdString();
        EXPECT_EQ(ReminderRequest::fromJson(reminder.toJson()), reminder);
    }
    EXPECT_TRUE(
        ReminderPlanner::liveReminders(ReservedSlot{"r", "枠", now.addSecs(7200)}, now)[0].project.isEmpty());
}

TEST(EditReminders, OffsetPresets) {
    EXPECT_EQ(ReminderPlanner::offsetsForPreset(0), (QList<int>{1, 0}));
    EXPECT_EQ(ReminderPlanner::offsetsForPreset(1), (QList<int>{3, 1, 0}));
    EXPECT_EQ(ReminderPlanner::offsetsForPreset(2), (QList<int>{7, 3, 1, 0}));
    // An unknown preset falls back to the same offsets as preset 1.
    EXPECT_EQ(ReminderPlanner::offsetsForPreset(5), (QList<int>{3, 1, 0}));
}

TEST(ShowCadence, UpcomingDeadlines) {
    // The anchor is ten days back and the interval is weekly. Anchor+7 is three days past, so the
    // next two deadlines are +14 and +21.
    const QDateTime anchor(now.date().addDays(-10), QTime(9, 0));
    ShowCadence weekly{"s", "番組", 7, anchor, true};
    EXPECT_EQ(weekly.upcomingDeadlines(now, 2), (QList<QDateTime>{anchor.addDays(14), anchor.addDays(21)}));

    ShowCadence exactlyNow{"s", "番組", 7, now, true};
    // A deadline exactly at now is not upcoming, and asking for zero deadlines still returns one.
    EXPECT_EQ(exactlyNow.upcomingDeadlines(now, 1), QList<QDateTime>{now.addDays(7)});
    EXPECT_EQ(exactlyNow.upcomingDeadlines(now, 0).size(), 1);

    // An interval of 0 is a one-off deadline: it is returned alone while ahead, and nothing is
    // returned once it is past.
    ShowCadence single{"s", "番組", 0, now.addDays(1), true};
    EXPECT_EQ(single.upcomingDeadlines(now, 2), QList<QDateTime>{now.addDays(1)});
    single.nextDate = now.addDays(-1);
    EXPECT_TRUE(single.upcomingDeadlines(now, 2).isEmpty());

    // An anchor more than 4000 intervals back stops moving and may stay in the past.
    ShowCadence daily{"s", "番組", 1, now.addDays(-5000), true};
    // The anchor is 5000 days back and moves at most 4000 days, so it ends up 1000 days back.
    EXPECT_EQ(daily.upcomingDeadlines(now, 1), QList<QDateTime>{now.addDays(-1000)});
}

TEST(ShowCadence, ClosestPresetAndLabels) {
    // Counts of zero or below map to daily; other counts go to the nearest preset in these cases.
    const std::pair<int, CadencePreset> cases[] = {
        {10, CadencePreset::weekly},   {0, CadencePreset::daily}, {-5, CadencePreset::daily},
        {100, CadencePreset::monthly}, {4, CadencePreset::daily}, {22, CadencePreset::biweekly},
        {14, CadencePreset::biweekly},
    };
    for (const auto& [days, preset] : cases) {
        EXPECT_EQ(CadencePresets::closest(days), preset) << days;
    }
    // fromDays accepts only the exact day counts of presets.
    EXPECT_FALSE(CadencePresets::fromDays(10).has_value());
    EXPECT_EQ(CadencePresets::label(CadencePreset::biweekly), QStringLiteral("隔週"));
}

TEST(ShowCadence, StoredFormRoundTripsAndRejectsMissingKeys) {
    const ShowCadence c{"slug-1", "番組", 14, QDateTime(QDate(2026, 6, 1), QTime(9, 0)), false};
    const QJsonObject o = c.toJson();
    // nextDate is stored as seconds since cadenceReferenceDate.
    EXPECT_DOUBLE_EQ(o.value("nextDate").toDouble(), double(cadenceReferenceDate().secsTo(c.nextDate)));
    EXPECT_EQ(ShowCadence::fromJson(o), c);
    // Every key is required: removing any one makes fromJson return no value.
    for (const char* key : {"slug", "title", "intervalDays", "nextDate", "enabled"}) {
        QJsonObject damaged = o;
        damaged.remove(QString::fromLatin1(key));
        EXPECT_FALSE(ShowCadence::fromJson(damaged).has_value()) << key;
    }
}

namespace {

// Runs a test on the clock of Berlin, where 2027 moves from 02:00 to 03:00 on 28 March and from 03:00 back
// to 02:00 on 31 October.
class BerlinClock : public ::testing::Test {
protected:
    // Saves TZ, and whether it was set, so that TearDown can restore or unset it. tzset makes the
    // new zone take effect for local-time conversions.
    void SetUp() override {
        m_saved = qgetenv("TZ");
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    void TearDown() override {
        if (m_hadTz) {
            qputenv("TZ", m_saved);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

    // Expected instants are built in UTC, so they do not depend on the zone under test.
    static QDateTime utc(int month, int day, int hour, int minute, int second = 0) {
        return QDateTime(QDate(2027, month, day), QTime(hour, minute, second), Qt::UTC);
    }

private:
    QByteArray m_saved;
    bool m_hadTz = false;
};

} // namespace

TEST_F(BerlinClock, AReadingTheClockSkipsMovesToTheNextTimeAndARepeatedOneTakesTheFirst) {
    struct Case {
        QDate day;
        QTime reading;
        QDateTime expected;
    };
    // Berlin is UTC+1 in winter and UTC+2 in summer. A skipped 02:30 becomes 03:00 summer time,
    // which is 01:00 UTC. A repeated 02:30 takes the summer reading, 00:30 UTC.
    const Case cases[] = {
        {QDate(2027, 3, 28), QTime(2, 30), utc(3, 28, 1, 0)},    // skipped: 03:00 summer time
        {QDate(2027, 3, 28), QTime(2, 0), utc(3, 28, 1, 0)},     // the first skipped minute
        {QDate(2027, 3, 28), QTime(1, 59), utc(3, 28, 0, 59)},   // just before the change
        {QDate(2027, 3, 28), QTime(3, 0), utc(3, 28, 1, 0)},     // the change itself
        {QDate(2027, 3, 28), QTime(9, 0), utc(3, 28, 7, 0)},     // later that day
        {QDate(2027, 10, 31), QTime(2, 30), utc(10, 31, 0, 30)}, // shown twice: the summer-time one
        {QDate(2027, 10, 31), QTime(1, 59), utc(10, 30, 23, 59)},
        {QDate(2027, 10, 31), QTime(3, 0), utc(10, 31, 2, 0)},
        {QDate(2027, 7, 1), QTime(2, 30), utc(7, 1, 0, 30)},
        {QDate(2027, 1, 15), QTime(2, 30), utc(1, 15, 1, 30)},
    };
    for (const Case& c : cases) {
        const QDateTime fire = ReminderPlanner::localTimeOn(c.day, c.reading.hour(), c.reading.minute());
        ASSERT_TRUE(fire.isValid()) << c.day.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(fire.toUTC(), c.expected)
            << c.day.toString(Qt::ISODate).toStdString() << " " << c.reading.toString().toStdString()
            << " gave " << fire.toUTC().toString(Qt::ISODate).toStdString();
    }
    EXPECT_FALSE(ReminderPlanner::localTimeOn(QDate(), 9, 0).isValid());
}

TEST_F(BerlinClock, RemindersInTheSkippedHourAreKeptWithTheirNudges) {
    EditReminderInputs in;
    // The reminder time 02:30 falls in the skipped hour on the spring change day. Nudges use this
    // time too, every two days from now.
    in.reminderHour = 2;
    in.reminderMinute = 30;
    in.offsetsDays = {1, 0};
    in.nudgeIntervalDays = 2;
    in.uneditedCount = 1;
    in.cadences = {{"s", "番組", {QDateTime(QDate(2027, 3, 28), QTime(12, 0))}}};
    const QDateTime now(QDate(2027, 3, 26), QTime(10, 0));
    const QList<ReminderRequest> r = ReminderPlanner::editReminders(in, now);
    EXPECT_EQ(ids(r), (QStringList{"edit-cad-s-0-1", "edit-cad-s-0-0", "edit-nudge-1", "edit-nudge-2",
                                   "edit-nudge-3"}));
    ASSERT_EQ(r.size(), 5);
    // The day before the change: 02:30 winter time is 01:30 UTC. The second nudge, four days on,
    // at 02:30 summer time is 00:30 UTC.
    EXPECT_EQ(r[0].fireAt.toUTC(), utc(3, 27, 1, 30));
    EXPECT_EQ(r[1].fireAt.toUTC(), utc(3, 28, 1, 0)); // the deadline's day: 03:00
    EXPECT_EQ(r[2].fireAt.toUTC(), utc(3, 28, 1, 0)); // the first nudge falls on it too
    EXPECT_EQ(r[3].fireAt.toUTC(), utc(3, 30, 0, 30));

    // Autumn: the reminder on the day of the change fires at the first 02:30.
    in.cadences = {{"s", "番組", {QDateTime(QDate(2027, 10, 31), QTime(12, 0))}}};
    // With no unedited recordings, the nudges drop out and only the two cadence reminders remain.
    in.uneditedCount = 0;
    const QList<ReminderRequest> autumn =
        ReminderPlanner::editReminders(in, QDateTime(QDate(2027, 10, 29), QTime(10, 0)));
    ASSERT_EQ(autumn.size(), 2);
    EXPECT_EQ(autumn[1].fireAt.toUTC(), utc(10, 31, 0, 30));
}

TEST_F(BerlinClock, LiveRemindersInTheRepeatedHourKeepTheirInstant) {
    // The slot starts at 02:20:40 winter time, the second time the clock shows 02:20; its reminders fall on
    // both readings of the repeated hour, and dropping their seconds must not move them to the other one.
    const QDateTime start = utc(10, 31, 1, 20, 40);
    // The slot starts at 01:20:40 UTC. One hour before is 00:20:40, truncated to 00:20 UTC. Ten
    // minutes before is 01:10:40, truncated to 01:10 UTC. Now is the previous noon, so all four
    // reminders are ahead.
    const QList<ReminderRequest> r =
        ReminderPlanner::liveReminders(ReservedSlot{"r", "夜の枠", start}, utc(10, 30, 12, 0));
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0].fireAt.toUTC(), utc(10, 31, 0, 20)); // 02:20 summer time
    EXPECT_EQ(r[1].fireAt.toUTC(), utc(10, 31, 0, 50));
    EXPECT_EQ(r[2].fireAt.toUTC(), utc(10, 31, 1, 10)); // 02:10 winter time, not the summer one
    EXPECT_EQ(r[3].fireAt.toUTC(), utc(10, 31, 1, 15));
}
