// A change of look in the open home window: each of its three tabs then draws as a home window opened in
// the new look.

#include "LibraryFixture.h"
#include "RecordedTimers.h"
#include "app/Consent.h"
#include "app/ThemeManager.h"
#include "app/views/ZephilThemeRoot.h"
#include "guidance/AppNotifier.h"
#include "guidance/OrientationManager.h"
#include "platform/Icons.h"
#include "platform/Preferences.h"
#include "shell/views/AppHomeView.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace home_look_change_test {

namespace {

// Each test starts with onboarding marked done, consent declined and orientation prompts
// suppressed, so that no first-run sheet covers the home window while it is captured. Reminders go
// to a recorded scheduler, and the icon theme is installed before zephilTheme() is called.
class HomeLookChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences::shared().setBool(QStringLiteral("didOnboard"), true);
        Consent::agree(false);
        OrientationManager::suppressForever(Preferences::shared());
        RecordedReminders::install(std::make_shared<RecordedTimers>());
        Icons::installTheme();
        zephilTheme();
    }
    // Timer work is drained before the scheduler is swapped out. The look is put back to selvane,
    // the same look each loop pass starts from.
    void TearDown() override {
        AppNotifier::shared().waitForTimerWork();
        RecordedReminders::installWithoutTimers();
        ThemeManager::shared().setThemeID(ThemeID::selvane);
    }
    // Held for the whole test, so the two projects added at its start stay in the library through
    // every tab and look.
    TestSupport::ScopedTestRoot root;
};

} // namespace

TEST_F(HomeLookChangeTest, everyTabOfTheOpenHomeWindowTakesTheNewLookAtOnce) {
    // The two projects differ in their arguments and in age (one hour against three days), so the
    // library tabs have more than one kind of row to draw.
    LibraryFixture::addProject(QStringLiteral("第12回 週末の雑談ラジオ"), 128, true,
                               QDateTime::currentDateTime().addSecs(-3600));
    LibraryFixture::addProject(QStringLiteral("ゲスト回の打ち合わせ"), 0, false,
                               QDateTime::currentDateTime().addDays(-3));
    // Each tab is tried with two target looks. With three tabs that makes six window pairs, each
    // compared once.
    for (int tab = 0; tab < AppHomeView::tabs().size(); ++tab) {
        for (ThemeID to : {ThemeID::nimora, ThemeID::velmar}) {
            SCOPED_TRACE(ThemeIDs::rawValue(to).toStdString() + " on tab " + std::to_string(tab));
            // Each pass resets to selvane, so `changed` is always opened in the same look and the
            // switch to `to` is a real change.
            ThemeManager::shared().setThemeID(ThemeID::selvane);
            AppHomeView changed(nullptr, 0);
            changed.resize(1000, 700);
            changed.show();
            changed.selectTab(tab);
            // This grab is discarded. It only lets the window finish drawing in the old look
            // before the look changes.
            Screenshots::settledGrab(&changed);
            ThemeManager::shared().setThemeID(to);
            const QImage shot = Screenshots::settledGrab(&changed);

            // The reference window is built from scratch in the new look, with the same size and
            // tab. Anything the old look leaves behind in `shot` shows up as a difference.
            AppHomeView opened(nullptr, 0);
            opened.resize(1000, 700);
            opened.show();
            opened.selectTab(tab);
            Screenshots::expectDrawnAlike(shot, Screenshots::settledGrab(&opened),
                                          QStringLiteral("home-look"));
        }
    }
}

} // namespace home_look_change_test
