/*
 * Tests EditReminderSettings stored in a Preferences file: fresh-install defaults, falling back
 * when a stored value has the wrong type, the sync hook and its suspendSync switch, and cadences
 * surviving a reload. Also tests EditReminderScheduler turning settings into scheduler inputs, and
 * its scan of a library folder for packages with no edits.
 */
#include "guidance/EditReminderSettings.h"

#include "guidance/EditReminderScheduler.h"
#include "model/CorvaleProject.h"
#include "platform/Preferences.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

class EditReminderSettingsTest : public ::testing::Test {
protected:
    QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("settings"));
    Preferences prefs{QDir(folder).filePath(QStringLiteral("prefs.json"))};
};

} // namespace

TEST_F(EditReminderSettingsTest, FreshInstallDefaultsAndWrongTypesFallBack) {
    {
        EditReminderSettings s(prefs);
        EXPECT_TRUE(s.masterEnabled());
        EXPECT_EQ(s.reminderHour(), 9);
        EXPECT_EQ(s.reminderMinute(), 0);
        EXPECT_TRUE(s.cadenceEnabled());
        EXPECT_TRUE(s.uneditedNudgeEnabled());
        EXPECT_EQ(s.nudgeIntervalDays(), 2);
        EXPECT_EQ(s.offsetPreset(), 1);
        EXPECT_TRUE(s.cadences().isEmpty());
    }
    // Each key is written with a type the reader does not accept. Even master stored as integer 0
    // still reads as enabled.
    prefs.setString(QStringLiteral("editReminder.hour"), QStringLiteral("21"));
    prefs.setInteger(QStringLiteral("editReminder.master"), 0);
    prefs.setDouble(QStringLiteral("editReminder.minute"), 30.0);
    // This entry has only a slug, so it is not loaded and the list comes back empty.
    prefs.setData(QStringLiteral("editReminder.cadences"), QByteArray("[{\"slug\":\"a\"}]"));
    EditReminderSettings s(prefs);
    EXPECT_EQ(s.reminderHour(), 9);
    EXPECT_TRUE(s.masterEnabled());
    EXPECT_EQ(s.reminderMinute(), 0);
    EXPECT_TRUE(s.cadences().isEmpty());
}

TEST_F(EditReminderSettingsTest, ValuesSurviveAReloadAndEachSetterSyncsUnlessSuspended) {
    int syncs = 0;
    {
        EditReminderSettings s(prefs);
        s.setSyncHook([&] { ++syncs; });
        s.setMasterEnabled(false);
        s.setOffsetPreset(2);
        // Each setter called the hook once.
        EXPECT_EQ(syncs, 2);
        // While suspended, setters still write their values, as the reload below shows, but they
        // do not call the hook.
        s.suspendSync = true;
        s.setReminderHour(21);
        s.setReminderMinute(30);
        EXPECT_EQ(syncs, 2);
        s.setCadence({"b", "B", 7, QDateTime(QDate(2026, 7, 1), QTime(9, 0)), true});
        s.setCadence({"a", "A", 14, QDateTime(QDate(2026, 7, 2), QTime(9, 0)), true});
        // A cadence with an existing slug replaces the old one in place. "b" stays first with its
        // new values.
        s.setCadence({"b", "B2", 30, QDateTime(QDate(2026, 7, 3), QTime(9, 0)), false});
        EXPECT_EQ(syncs, 2);
    }
    // A new object over the same Preferences reads back what the first one wrote.
    EditReminderSettings s(prefs);
    EXPECT_FALSE(s.masterEnabled());
    EXPECT_EQ(s.offsetPreset(), 2);
    EXPECT_EQ(s.reminderHour(), 21);
    EXPECT_EQ(s.reminderMinute(), 30);
    ASSERT_EQ(s.cadences().size(), 2);
    EXPECT_EQ(s.cadences()[0],
              (ShowCadence{"b", "B2", 30, QDateTime(QDate(2026, 7, 3), QTime(9, 0)), false}));
    EXPECT_EQ(s.cadences()[1].slug, QStringLiteral("a"));
    EXPECT_EQ(s.cadence(QStringLiteral("a"))->intervalDays, 14);
    // An unknown slug gives an empty result, not a default cadence.
    EXPECT_FALSE(s.cadence(QStringLiteral("zz")).has_value());
}

TEST_F(EditReminderSettingsTest, SchedulerInputsTakeEnabledCadencesWithTwoDeadlines) {
    EditReminderSettings s(prefs);
    const QDateTime now(QDate(2026, 5, 12), QTime(10, 0));
    s.setCadences({{"a", "A", 7, now.addDays(1), true},
                   {"off", "Off", 7, now.addDays(1), false},
                   {"once", "Once", 0, now.addDays(3), true}});
    s.setOffsetPreset(5);
    // The disabled cadence is left out. A 7-day cadence gets its next date and one interval later.
    // An interval of 0 gives a single deadline.
    const EditReminderInputs in = EditReminderScheduler::inputs(s, 3, now);
    ASSERT_EQ(in.cadences.size(), 2);
    EXPECT_EQ(in.cadences[0].deadlines, (QList<QDateTime>{now.addDays(1), now.addDays(8)}));
    EXPECT_EQ(in.cadences[1].deadlines, QList<QDateTime>{now.addDays(3)});
    // Preset 5 gives the same 3, 1, 0 days named by offsetNote(5).
    EXPECT_EQ(in.offsetsDays, (QList<int>{3, 1, 0}));
    EXPECT_EQ(in.uneditedCount, 3);
}

TEST(EditReminderScheduler, UneditedCountReadsEachPackage) {
    const QString library = TestSupport::makeTemporaryFolder(QStringLiteral("library"));
    const auto package = [&](const QString& name, const QByteArray& json) {
        const QString dir = QDir(library).filePath(name);
        QDir().mkpath(dir);
        if (!json.isNull()) {
            QFile f(QDir(dir).filePath(QStringLiteral("project.json")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(json);
        }
    };
    // As the counts show, a package counts as unedited when it has an audio or video track and no
    // transcript blocks.
    CorvaleProject audioOnly;
    audioOnly.tracks.append(Track{});
    CorvaleProject edited = audioOnly;
    edited.blocks.append(TranscriptBlock{});
    CorvaleProject videoOnly;
    videoOnly.videoTracks.append(VideoTrack{});
    CorvaleProject empty;

    package(QStringLiteral("a.corvale"), audioOnly.toJsonData());
    package(QStringLiteral("b.corvale"), edited.toJsonData());
    package(QStringLiteral("c.corvale"), videoOnly.toJsonData());
    package(QStringLiteral("d.corvale"), empty.toJsonData());
    package(QStringLiteral("e.corvale"), QByteArray()); // no project.json
    package(QStringLiteral("f.corvale"), "{ not json");
    package(QStringLiteral("g.CORVALE"), audioOnly.toJsonData()); // only the exact extension is looked at
    package(QStringLiteral("h.other"), audioOnly.toJsonData());
    // Only "a" and "c" are counted. "b" has blocks, "d" is empty, "e" and "f" have no readable
    // project, and "g" and "h" do not match the exact extension. A missing library counts 0.
    EXPECT_EQ(EditReminderScheduler::uneditedCount(library), 2);
    EXPECT_EQ(EditReminderScheduler::uneditedCount(QDir(library).filePath(QStringLiteral("missing"))), 0);

    // The reminders name the counted package changed last ("c": written after "a"), edited ones never.
    QFile a(QDir(library).filePath(QStringLiteral("a.corvale/project.json")));
    QFile c(QDir(library).filePath(QStringLiteral("c.corvale/project.json")));
    ASSERT_TRUE(a.open(QIODevice::ReadWrite));
    ASSERT_TRUE(c.open(QIODevice::ReadWrite));
    const QDateTime earlier(QDate(2026, 5, 1), QTime(9, 0));
    ASSERT_TRUE(a.setFileTime(earlier, QFileDevice::FileModificationTime));
    // "c" gets the later modification time, so it is picked. Once its project.json is removed, "a"
    // is the newest left.
    ASSERT_TRUE(c.setFileTime(earlier.addDays(1), QFileDevice::FileModificationTime));
    a.close();
    c.close();
    EXPECT_EQ(EditReminderScheduler::latestUnedited(library),
              QDir(library).filePath(QStringLiteral("c.corvale")));
    QFile::remove(QDir(library).filePath(QStringLiteral("c.corvale/project.json")));
    EXPECT_EQ(EditReminderScheduler::latestUnedited(library),
              QDir(library).filePath(QStringLiteral("a.corvale")));
    EXPECT_TRUE(
        EditReminderScheduler::latestUnedited(QDir(library).filePath(QStringLiteral("missing"))).isEmpty());
}
