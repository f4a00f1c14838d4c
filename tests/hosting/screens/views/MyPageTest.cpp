// The account page over a store that talks to the hosting stand-in.

#include "ScreensFixture.h"
#include "app/ThemeManager.h"
#include "app/views/ThemePickerView.h"
#include "app/views/ZephilThemeRoot.h"
#include "hosting/screens/views/MyPageView.h"
#include "platform/ScriptedSpeech.h"
#include "support/Legibility.h"
#include "transcription/CloudUsageStore.h"
#include "transcription/views/ServerSettingsSheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace my_page_test {

using TestSupport::spin;

namespace {

// Polls the condition about every 10 ms while events run, and returns silently at the deadline;
// callers check the condition again after it.
void waitUntil(const std::function<bool()>& done, int ms = 10'000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        spin(10);
    }
}

// Lists each card name once if any widget with that name is visible within the page; the break
// keeps duplicates out, and the order follows this fixed list, not the layout.
QStringList cards(MyPageView& page) {
    QStringList names;
    for (const char* name : {"profileHero", "capabilitiesCard", "liveCard", "storageCard", "themeCard",
                             "reminderCard", "generalCard"}) {
        for (auto* w : page.findChildren<QWidget*>(name)) {
            if (w->isVisibleTo(&page)) {
                names << name;
                break;
            }
        }
    }
    return names;
}

} // namespace

using MyPageTest = ScreensFixture;

TEST_F(MyPageTest, signedOutThePageSendsNothingAndLeavesOutTheAccountCards) {
    HostingStore store;
    MyPageView page(&store);
    page.show();
    spin(100);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(cards(page),
              (QStringList{"profileHero", "capabilitiesCard", "themeCard", "reminderCard", "generalCard"}));
    EXPECT_EQ(page.findChild<QLabel*>("signInState")->text(), QString::fromUtf8("未サインイン"));
    // Without an account the sign-out row is not created at all.
    EXPECT_FALSE(page.findChild<QPushButton*>("signOutRow"));
}

TEST_F(MyPageTest, signedInItShowsTheStorageFiguresAndSignsOut) {
    // 9,050,000,000 of 10,000,000,000 bytes is 90.5 percent, expected as "90%", and the figures
    // use decimal gigabytes: 9.05 GB / 10 GB.
    server.setStorage("alice", 9'050'000'000, 10'000'000'000);
    auto store = signedInStore();
    // Drops the sign-in's own requests so that the /me count below counts only what the page asks
    // for.
    server.clearRequests();
    MyPageView page(store.get());
    QList<QUrl> browsed;
    page.setBrowserOpener([&](const QUrl& url) { browsed << url; });
    page.show();
    waitUntil([&] { return page.userInfo().has_value(); });
    // A short spin lets the cards update after the account info arrives.
    spin(20);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/me").size(), 1);
    EXPECT_EQ(cards(page), (QStringList{"profileHero", "capabilitiesCard", "liveCard", "storageCard",
                                        "themeCard", "reminderCard", "generalCard"}));
    EXPECT_EQ(page.findChild<QLabel*>("storagePercent")->text(), "90%");
    EXPECT_EQ(page.findChild<QLabel*>("storageFigures")->text(), "9.05 GB / 10 GB");

    QTest::mouseClick(page.findChild<QPushButton*>("termsRow"), Qt::LeftButton);
    QTest::mouseClick(page.findChild<QPushButton*>("privacyRow"), Qt::LeftButton);
    // Both rows go through the browser opener set above.
    ASSERT_EQ(browsed.size(), 2);
    EXPECT_TRUE(browsed[0].path().endsWith("/terms"));
    EXPECT_TRUE(browsed[1].path().endsWith("/privacy"));

    QTest::mouseClick(page.findChild<QPushButton*>("themeCardLink"), Qt::LeftButton);
    ASSERT_TRUE(page.pushedScreen());
    // Returning from the pushed theme page must not ask the account again.
    page.pop();
    EXPECT_FALSE(page.pushedScreen());
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/me").size(), 1) << "coming back does not reload the figures";

    int dismissed = 0;
    QObject::connect(&page, &MyPageView::dismissRequested, &page, [&] { ++dismissed; });
    // Signing out from the page asks the page to close and signs the store out.
    page.signOut();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(store->isSignedIn());
}

// What the page lists is what can be used now: the hosting service's features only while signed in, and
// on-device transcription only with a recogniser, named by the language it really hears.
TEST_F(MyPageTest, theCapabilitiesShowWhatIsAvailableNow) {
    // The shared usage store takes 400 minutes used against 360 allowed, all in seconds; the
    // signed-in case expects remaining to show as 0 minutes rather than a negative 40, and the
    // note to read 400 / 360.
    CloudUsageStore::shared().update(400 * 60, 360 * 60);
    const QString signInNote = "ホーム画面の「出す」タブでサインインすると使えます。";
    struct Case {
        const char* name;
        bool signedIn;
        // Locales the recogniser reports as both supported and installed; an empty list means no
        // usable recogniser.
        QStringList locales;
        // One chip per row, in the order editing, on-device, export, cloud, publish, live.
        QStringList chips;
        QList<bool> available;
        QString onDeviceNote;
        QString cloudNote;
    };
    const QList<Case> cases{
        {"signed out, no recogniser",
         false,
         {},
         {"使える", "使えません", "無制限", "要サインイン", "要サインイン", "要サインイン"},
         {true, false, true, false, false, false},
         "音声認識サーバーを設定すると使えます。",
         signInNote},
        {"signed out, English only",
         false,
         {"en-US"},
         {"使える", "英語のみ", "無制限", "要サインイン", "要サインイン", "要サインイン"},
         {true, true, true, false, false, false},
         "この端末には日本語の音声認識エンジンがないため、英語として聞き取ります。",
         signInNote},
        {"signed in, Japanese",
         true,
         {"en-US", "ja-JP"},
         {"使える", "使える", "無制限", "残 0 分", "複数OK", "使える"},
         {true, true, true, true, true, true},
         "この端末では日本語として聞き取ります。",
         "今月 400 / 360 分 使用"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<HostingStore> store = c.signedIn ? signedInStore() : std::make_unique<HostingStore>();
        auto recognizer = std::make_shared<ScriptedFileRecognizer>();
        recognizer->setSupportedLocales(c.locales);
        recognizer->setInstalledLocales(c.locales);
        MyPageView page(store.get());
        page.setOnDeviceRecognizer(recognizer);
        page.show();
        auto visibleChips = [&page] {
            QStringList texts;
            for (auto* chip : page.findChildren<QLabel*>("chipText")) {
                if (chip->isVisibleTo(&page)) {
                    texts << chip->text();
                }
            }
            return texts;
        };
        // The page fills its rows once it has asked the account and the recognizer: wait for that, not a
        // fixed time (a busy machine took longer than one).
        [[maybe_unused]] const bool filled =
            QTest::qWaitFor([&] { return visibleChips().size() == c.chips.size(); }, 5000);
        const QStringList chips = visibleChips();
        EXPECT_EQ(chips, c.chips);
        QList<bool> available;
        for (const char* row :
             {"editingRow", "onDeviceRow", "exportRow", "cloudRow", "publishRow", "liveRow"}) {
            auto rows = page.findChildren<QWidget*>(row);
            ASSERT_FALSE(rows.isEmpty()) << row;
            // When several widgets share the row name, the last one found is the one read.
            available << rows.last()->property("available").toBool();
        }
        EXPECT_EQ(available, c.available);
        auto onDevice =
            page.findChildren<QWidget*>("onDeviceRow").last()->findChild<QLabel*>("capabilityNote");
        ASSERT_TRUE(onDevice);
        EXPECT_EQ(onDevice->text(), c.onDeviceNote);
        auto cloud = page.findChildren<QWidget*>("cloudRow").last()->findChild<QLabel*>("cloudNote");
        ASSERT_TRUE(cloud);
        EXPECT_EQ(cloud->text(), c.cloudNote);
    }
}

TEST_F(MyPageTest, theServerCardOpensTheSettingsAndTheThemeCardFollowsTheLook) {
    HostingStore store;
    MyPageView page(&store);
    page.show();
    // Signed out, no requests are awaited, so a short spin lets the page build.
    spin(50);
    auto subtitles = [&] {
        QStringList texts;
        for (auto* l : page.findChildren<QLabel*>("subtitle")) {
            if (l->isVisibleTo(&page)) {
                texts << l->text();
            }
        }
        return texts;
    };
    EXPECT_TRUE(subtitles().contains("音声認識: 未設定 ・ 言語モデル: 未設定"));
    // Saving the speech address in the sheet should update the server card's subtitle on the open
    // page.
    ServerSettingsSheet* sheet = page.openServerSettings();
    ASSERT_TRUE(sheet);
    sheet->addressField(ServerSettingsSheet::Server::speech)->setText("http://127.0.0.1:8080");
    sheet->saveButton()->click();
    spin(20);
    EXPECT_TRUE(subtitles().contains("音声認識: http://127.0.0.1:8080 ・ 言語モデル: 未設定"))
        << subtitles().join('|').toStdString();

    // The theme manager is shared by the whole process, so the test switches back to selvane at
    // its end to keep other tests on the usual look.
    ThemeManager::shared().setThemeID(ThemeID::velmar);
    spin(20);
    bool velmar = false;
    for (const QString& text : subtitles()) {
        velmar = velmar || text.startsWith("VELMAR");
    }
    EXPECT_TRUE(velmar);
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}

// A look chosen on the look page the account page pushed restyles the page at once: the pushed page's title,
// and once back, the page's own title and close button, stand out from the new look's background.
TEST_F(MyPageTest, aLookChosenOnThePushedLookPageRestylesTheTitlesAndTheCloseButton) {
    zephilTheme();
    for (ThemeID look : {ThemeID::nimora, ThemeID::velmar}) {
        SCOPED_TRACE(ThemeIDs::rawValue(look).toStdString());
        // Starting each pass from selvane makes choosing the look a real change.
        ThemeManager::shared().setThemeID(ThemeID::selvane);
        HostingStore store;
        MyPageView page(&store);
        page.resize(580, 760);
        page.show();
        spin(50);
        QTest::mouseClick(page.findChild<QPushButton*>("themeCardLink"), Qt::LeftButton);
        spin(20);
        QWidget* pushed = page.pushedScreen();
        ASSERT_TRUE(pushed);
        // Clicks the picker row for the look under test; the assertion after checks that exactly
        // that look took effect.
        for (ThemePickerRow* row : pushed->findChildren<ThemePickerRow*>()) {
            if (row->themeID() == look) {
                QTest::mouseClick(row, Qt::LeftButton);
            }
        }
        ASSERT_EQ(ThemeManager::shared().themeID(), look);
        spin(50);
        auto titled = [](QWidget* in, const QString& text) -> QLabel* {
            for (QLabel* l : in->findChildren<QLabel*>()) {
                if (l->isVisible() && l->text() == text) {
                    return l;
                }
            }
            return nullptr;
        };
        // Searched from the pushed screen's parent, so a title outside the pushed widget itself is
        // also found.
        QLabel* pushedTitle = titled(pushed->parentWidget(), QStringLiteral("UIデザイン"));
        ASSERT_TRUE(pushedTitle);
        // Legibility is measured on a grab of the whole page and must reach the text threshold.
        EXPECT_GE(Legibility::strongest(page.grab().toImage(), &page, pushedTitle), Legibility::textMinimum);

        QTest::mouseClick(page.findChild<QPushButton*>("backButton"), Qt::LeftButton);
        spin(50);
        const QImage shot = page.grab().toImage();
        QLabel* title = titled(&page, QStringLiteral("マイページ"));
        ASSERT_TRUE(title);
        EXPECT_GE(Legibility::strongest(shot, &page, title), Legibility::textMinimum) << "マイページ";
        auto* close = page.findChild<QWidget*>("myPageClose");
        ASSERT_TRUE(close);
        // The close button is held to the separate threshold for marks.
        EXPECT_GE(Legibility::strongest(shot, &page, close, 2), Legibility::markMinimum)
            << "the close button";
    }
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}

} // namespace my_page_test
