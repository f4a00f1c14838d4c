// The account page over a store that talks to the hosting stand-in.

#include "ScreensFixture.h"
#include "app/ThemeManager.h"
#include "hosting/screens/views/MyPageView.h"
#include "transcription/CloudUsageStore.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using TestSupport::spin;

namespace {

void waitUntil(const std::function<bool()>& done, int ms = 10'000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        spin(10);
    }
}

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
    EXPECT_FALSE(page.findChild<QPushButton*>("signOutRow"));
}

TEST_F(MyPageTest, signedInItShowsTheStorageFiguresAndSignsOut) {
    server.setStorage("alice", 9'050'000'000, 10'000'000'000);
    auto store = signedInStore();
    server.clearRequests();
    MyPageView page(store.get());
    QList<QUrl> browsed;
    page.setBrowserOpener([&](const QUrl& url) { browsed << url; });
    page.show();
    waitUntil([&] { return page.userInfo().has_value(); });
    spin(20);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/me").size(), 1);
    EXPECT_EQ(cards(page), (QStringList{"profileHero", "capabilitiesCard", "liveCard", "storageCard",
                                        "themeCard", "reminderCard", "generalCard"}));
    EXPECT_EQ(page.findChild<QLabel*>("storagePercent")->text(), "90%");
    EXPECT_EQ(page.findChild<QLabel*>("storageFigures")->text(), "9.05 GB / 10 GB");

    QTest::mouseClick(page.findChild<QPushButton*>("termsRow"), Qt::LeftButton);
    QTest::mouseClick(page.findChild<QPushButton*>("privacyRow"), Qt::LeftButton);
    ASSERT_EQ(browsed.size(), 2);
    EXPECT_TRUE(browsed[0].path().endsWith("/terms"));
    EXPECT_TRUE(browsed[1].path().endsWith("/privacy"));

    QTest::mouseClick(page.findChild<QPushButton*>("themeCardLink"), Qt::LeftButton);
    ASSERT_TRUE(page.pushedScreen());
    page.pop();
    EXPECT_FALSE(page.pushedScreen());
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/me").size(), 1) << "coming back does not reload the figures";

    int dismissed = 0;
    QObject::connect(&page, &MyPageView::dismissRequested, &page, [&] { ++dismissed; });
    page.signOut();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(store->isSignedIn());
}

TEST_F(MyPageTest, theCloudRowAndTheThemeCardFollowTheirStores) {
    CloudUsageStore::shared().update(400 * 60, 360 * 60);
    HostingStore store;
    MyPageView page(&store);
    page.show();
    spin(50);
    QStringList chips;
    for (auto* c : page.findChildren<QLabel*>("chipText")) {
        if (c->isVisibleTo(&page)) {
            chips << c->text();
        }
    }
    EXPECT_EQ(chips, (QStringList{"使える", "無制限", "残 0 分", "複数OK", "使える"}));
    auto note = page.findChildren<QLabel*>("cloudNote");
    ASSERT_FALSE(note.isEmpty());
    EXPECT_EQ(note.last()->text(), QString::fromUtf8("今月 400 / 360 分 使用"));
    ThemeManager::shared().setThemeID(ThemeID::velmar);
    spin(20);
    bool velmar = false;
    for (auto* l : page.findChildren<QLabel*>("subtitle")) {
        velmar = velmar || (l->isVisibleTo(&page) && l->text().startsWith("VELMAR"));
    }
    EXPECT_TRUE(velmar);
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}
