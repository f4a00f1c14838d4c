/*
 * Tests EditReminderChoices: its note and summary text, and toggle(), which creates, disables or
 * re-enables a show's cadence through EditReminderSettings. Each change goes through the settings'
 * sync hook, so the tests count those calls.
 */
#include "guidance/EditReminderChoices.h"

#include "guidance/EditReminderSettings.h"
#include "platform/Preferences.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace edit_reminder_choices_test {

namespace {
const QDateTime now(QDate(2026, 5, 12), QTime(10, 0));
}

TEST(EditReminderChoices, NotesAndSummaries) {
    // The offset preset index picks the list of days named in the note.
    EXPECT_EQ(EditReminderChoices::offsetNote(0), QStringLiteral("配信の1日前と当日に通知します。"));
    EXPECT_EQ(EditReminderChoices::offsetNote(2), QStringLiteral("配信の7・3・1日前と当日に通知します。"));
    EXPECT_EQ(EditReminderChoices::offsetNote(5), QStringLiteral("配信の3・1日前と当日に通知します。"));

    const QDateTime anchor(QDate(2026, 5, 20), QTime(9, 0));
    EXPECT_EQ(EditReminderChoices::summary({"s", "t", 10, anchor, true}, now),
              QStringLiteral("10日ごと ・ 次回 5/20"));
    // An interval of 14 days has its own wording instead of the generic day count.
    EXPECT_EQ(EditReminderChoices::summary({"s", "t", 14, anchor, true}, now),
              QStringLiteral("隔週 ・ 次回 5/20"));
    // With interval 0 and an anchor a day before now, the next-date part is left out.
    EXPECT_EQ(EditReminderChoices::summary({"s", "t", 0, now.addDays(-1), true}, now),
              QStringLiteral("0日ごと"));
}

TEST(EditReminderChoices, SwitchingAShowOnOffAndOnKeepsItsCadence) {
    Preferences prefs(QDir(TestSupport::makeTemporaryFolder()).filePath(QStringLiteral("p.json")));
    EditReminderSettings settings(prefs);
    int syncs = 0;
    settings.setSyncHook([&] { ++syncs; });
    // A first toggle on creates a 7-day cadence due one week later at 9:00, even though `now` is
    // 10:00.
    EditReminderChoices::toggle(settings, "morning", "朝の番組", true, now);
    ASSERT_TRUE(settings.cadence("morning").has_value());
    EXPECT_EQ(settings.cadence("morning")->intervalDays, 7);
    EXPECT_EQ(settings.cadence("morning")->nextDate, QDateTime(QDate(2026, 5, 19), QTime(9, 0)));
    ShowCadence changed = *settings.cadence("morning");
    changed.intervalDays = 30;
    settings.setCadence(changed);
    // Switching off keeps the record but marks it disabled, so the edited 30-day interval
    // survives.
    EditReminderChoices::toggle(settings, "morning", "朝の番組", false, now);
    EXPECT_FALSE(settings.cadence("morning")->enabled);
    // Switching on again keeps the interval and takes the new title.
    EditReminderChoices::toggle(settings, "morning", "新しい題", true, now.addDays(3));
    EXPECT_EQ(settings.cadence("morning")->intervalDays, 30);
    EXPECT_EQ(settings.cadence("morning")->title, QStringLiteral("新しい題"));
    EXPECT_TRUE(settings.cadence("morning")->enabled);
    // Four syncs: one for each of the three toggles and one for setCadence.
    EXPECT_EQ(syncs, 4);
    // Switching off a show that has no cadence does nothing.
    EditReminderChoices::toggle(settings, "other", "x", false, now);
    EXPECT_FALSE(settings.cadence("other").has_value());
    EXPECT_EQ(syncs, 4);
}

} // namespace edit_reminder_choices_test
