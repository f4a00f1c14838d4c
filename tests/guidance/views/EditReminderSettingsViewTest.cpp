/*
 * Checks the edit-reminder settings view against a real EditReminderSettings that is backed by a
 * preferences file in a fresh temporary folder. Each test builds the view with an
 * unedited-recording count and a replan callback. It then drives the view's controls and reads
 * back both the stored settings and the texts the view shows. Two counters separate the view's own
 * replan callback from the settings' sync hook, so a test can check which of them a change fires.
 */
#include "guidance/views/EditReminderSettingsView.h"

#include "app/ThemeManager.h"
#include "guidance/EditReminderSettings.h"
#include "platform/Preferences.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace {

class EditReminderSettingsViewTest : public ::testing::Test {
protected:
    // Each fixture instance writes to its own file in a new temporary folder, so stored reminder
    // values never carry over between tests.
    Preferences prefs{QDir(TestSupport::makeTemporaryFolder()).filePath(QStringLiteral("p.json"))};
    EditReminderSettings settings{prefs};
    int resyncs = 0;
    int hookSyncs = 0;
    void SetUp() override {
        // The hook goes on the fixture's settings only; the second test builds its own settings
        // object, which has no hook.
        settings.setSyncHook([this] { ++hookSyncs; });
    }
};

} // namespace

TEST_F(EditReminderSettingsViewTest, MasterOffShowsOnlyTheMasterCardAndTheFootnote) {
    // The 3 passed here is the number the count line prints, and the last argument is the replan
    // callback counted in resyncs.
    EditReminderSettingsView view(nullptr, settings, 3, nullptr, [this] { ++resyncs; });
    EXPECT_TRUE(view.visibleTexts().contains(QStringLiteral("いま未編集の収録が 3 件あります")));
    EXPECT_TRUE(view.visibleTexts().contains(QStringLiteral("通知のタイミング")));
    // Signed out: the sign-in hint.
    EXPECT_TRUE(view.visibleTexts().contains(
        QStringLiteral("Apple でサインインして番組を接続すると、番組ごとの配信スパンを設定できます。")));

    view.masterSwitch()->setChecked(false);
    // Lets the event loop run so the view can rebuild after the switch before its texts are read.
    QTest::qWait(10);
    EXPECT_FALSE(settings.masterEnabled());
    const QStringList texts = view.visibleTexts();
    EXPECT_FALSE(texts.contains(QStringLiteral("通知のタイミング")));
    EXPECT_FALSE(texts.contains(QStringLiteral("いま未編集の収録が 3 件あります")));
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "通知は端末の設定で許可されている場合に届きます。時刻は端末のタイムゾーン基準です。")));
}

TEST_F(EditReminderSettingsViewTest, NoCountLineAndTheDefaultNoteForAnUnknownPreset) {
    // The preset is written before a second settings object is built from the same preferences, so
    // that object reads 5 when it is constructed; the view then shows the default note for a
    // preset it does not know.
    prefs.setInteger(QStringLiteral("editReminder.offsetPreset"), 5);
    EditReminderSettings stored(prefs);
    EditReminderSettingsView view(nullptr, stored, 0, nullptr, [this] { ++resyncs; });
    const QStringList texts = view.visibleTexts();
    // A count of 0 drops the count line entirely, so no shown text contains its opening words.
    EXPECT_TRUE(texts.filter(QStringLiteral("いま未編集")).isEmpty());
    EXPECT_TRUE(texts.contains(QStringLiteral("配信の3・1日前と当日に通知します。")));
}

TEST_F(EditReminderSettingsViewTest, PickingATimeStoresBothAndReplansOnce) {
    EditReminderSettingsView view(nullptr, settings, 0, nullptr, [this] { ++resyncs; });
    ASSERT_TRUE(view.timeEdit());
    view.timeEdit()->setTime(QTime(21, 30));
    // The signal is emitted by hand, as it would be when a user finishes the edit.
    emit view.timeEdit()->editingFinished();
    EXPECT_EQ(settings.reminderHour(), 21);
    EXPECT_EQ(settings.reminderMinute(), 30);
    // Hour and minute are stored as one change: the view replans once through its own callback,
    // the settings' hook does not fire, and suspendSync is left cleared afterwards.
    EXPECT_EQ(resyncs, 1);
    EXPECT_EQ(hookSyncs, 0);
    EXPECT_FALSE(settings.suspendSync);
}

TEST_F(EditReminderSettingsViewTest, Screenshot) {
    TestSupport::ScopedTestRoot root;
    for (const auto& [look, name] :
         {std::pair{ThemeID::selvane, "selvane"}, std::pair{ThemeID::nimora, "nimora"},
          std::pair{ThemeID::velmar, "velmar"}}) {
        ThemeManager::shared().setThemeID(look);
        EditReminderSettingsView view(nullptr, settings, 2, nullptr, [] {});
        view.resize(600, 900);
        view.show();
        QTest::qWait(20);
        Screenshots::save(view.grab(), QStringLiteral("guidance-edit-reminders-%1.png").arg(name));
    }
    // The theme manager is shared between tests, so the default look is put back.
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}
