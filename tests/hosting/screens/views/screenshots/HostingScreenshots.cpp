// Pictures of the hosting screens in each look, over the hosting stand-in: the shows panel signed out, with
// its shows and the create form, publishing with progress and published; the show dashboard of an owner
// with the editor open and of a member; the account page signed in and out; the server settings sheet.
// Written to <build>/screenshots.

#include "LocalServerStandIn.h"
#include "app/ThemeManager.h"
#include "app/views/ForestBackground.h"
#include "hosting/HostingKeychain.h"
#include "hosting/HostingStore.h"
#include "hosting/screens/views/HostingPanel.h"
#include "hosting/screens/views/MyPageView.h"
#include "hosting/screens/views/ShowDashboardView.h"
#include "platform/AppPaths.h"
#include "platform/Icons.h"
#include "support/AwaitFuture.h"
#include "support/FakeHostingServer.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"
#include "transcription/CloudUsageStore.h"
#include "transcription/views/ServerSettingsSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QTcpServer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using TestSupport::spin;

namespace {

// Turns a look into the suffix of each picture's file name; any ID other than nimora and velmar,
// selvane included, ends up as "selvane".
QString lookName(ThemeID id) {
    switch (id) {
    case ThemeID::nimora:
        return "nimora";
    case ThemeID::velmar:
        return "velmar";
    default:
        return "selvane";
    }
}

// A window with the themed background holding `content`.
std::unique_ptr<BrandBackground> framed(QWidget* content, QSize size) {
    // The window becomes the parent of `content`, so destroying the returned window at the end of
    // a scope also deletes the screen it holds. The zero margins let the screen fill the whole
    // background.
    auto window = std::make_unique<BrandBackground>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(window.get());
    layout->addWidget(content);
    window->resize(size);
    window->show();
    return window;
}

// Runs the event loop for a while before a grab, so that layout, painting and replies from the
// fake server have time to land in the picture.
void settle(int ms = 400) {
    spin(ms);
}

// Each test gets a fresh fake hosting server, installed as the service, plus an in-memory secret
// store and its own test root.
class HostingScreenshots : public ::testing::Test {
protected:
    void SetUp() override {
        // If the fake server cannot start, the assertion stops the test here, before anything is
        // registered.
        ASSERT_TRUE(server.start());
        server.installAsService();
        // Keeps the tokens from signing in out of any real keychain. TearDown puts the store back
        // to null.
        HostingKeychain::setStore(std::make_shared<MemorySecretStore>());
        server.addAccount("identity-alice", "alice");
        // Sets 3,420,000,000 of 10,000,000,000 bytes used, which is about 34 %, so the account
        // page has a usage figure to draw.
        server.setStorage("alice", 3'420'000'000, 10'000'000'000);
        FakeHostingServer::Show talk;
        talk.slug = "velmar-talk";
        talk.title = "ヴェルマ・トーク";
        talk.ownerSub = "alice";
        talk.memberSubs = {"apple-sub-81f2c9", "apple-sub-22ab07"};
        // Two dated episodes with real durations, plus an external one with a duration of 0, so
        // the list shows both kinds.
        talk.episodes = {QJsonObject{{"id", "e1"},
                                     {"title", "第1回 はじめまして"},
                                     {"pubDate", "2026-01-10T09:00:00Z"},
                                     {"durationSec", 1830.0},
                                     {"bytes", 1}},
                         QJsonObject{{"id", "e2"},
                                     {"title", "第2回 収録機材の話"},
                                     {"pubDate", "2026-02-14T09:00:00Z"},
                                     {"durationSec", 3725.0},
                                     {"bytes", 1}},
                         QJsonObject{{"id", "e0"},
                                     {"title", "過去回(移行)"},
                                     {"pubDate", "2025-12-01T09:00:00Z"},
                                     {"durationSec", 0.0},
                                     {"bytes", 1},
                                     {"external", true}}};
        server.addShow(talk);
        FakeHostingServer::Show guest;
        guest.slug = "night-radio";
        guest.title = "深夜ラジオ研究会";
        // Owned by another account with alice only as a member. This is the show the member
        // dashboard below is drawn from.
        guest.ownerSub = "bob";
        guest.memberSubs = {"alice"};
        server.addShow(guest);
        // The values 42 × 60 and 360 × 60, that is 2520 and 21600, fill the cloud usage shown on
        // the account page.
        CloudUsageStore::shared().update(42 * 60, 360 * 60);
    }
    // Clears the store set in SetUp, so the in-memory store does not outlive the fixture.
    void TearDown() override { HostingKeychain::setStore(nullptr); }

    TestSupport::ScopedTestRoot root;
    FakeHostingServer server;
};

} // namespace

TEST_F(HostingScreenshots, eachScreenInEachLook) {
    Icons::installTheme();
    // A 400,000-byte file under the test root, used as the pending episode's audio in the
    // publishing screens.
    const QString audio = root.path() + "/episode.wav";
    {
        QFile f(audio);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(400'000, 'a'));
    }
    // Every screen is built anew inside each pass, after the theme is set, so each widget is
    // created under the current look.
    for (ThemeID id : {ThemeID::selvane, ThemeID::nimora, ThemeID::velmar}) {
        ThemeManager::shared().setThemeID(id);
        const QString look = lookName(id);
        {
            // A separate store that never signs in. Its scope ends before the signed-in store is
            // made, so the signed-out panel is gone by then.
            HostingStore signedOut;
            auto window = framed(new HostingPanel(std::nullopt, true, &signedOut), {760, 640});
            settle();
            Screenshots::save(window->grab(), "hosting-panel-signed-out-" + look + ".png");
        }
        HostingStore store;
        // Blocks until sign-in finishes, so every screen below starts with alice's shows already
        // listed.
        TestSupport::await(store.signIn("identity-alice"));
        {
            auto* panel = new HostingPanel(std::nullopt, true, &store);
            auto window = framed(panel, {760, 720});
            settle();
            Screenshots::save(window->grab(), "hosting-panel-shows-" + look + ".png");
            panel->findChild<QAbstractButton*>("newShowButton")->click();
            panel->findChild<QLineEdit*>("newTitle")->setText("新しい番組");
            panel->findChild<QLineEdit*>("newSlug")->setText("my show");
            settle(100);
            Screenshots::save(window->grab(), "hosting-panel-create-form-" + look + ".png");
        }
        {
            // Passing a pending episode (3723.9 s long, with chapters at 0 and 600) opens the
            // panel in publish mode instead of the plain list.
            PendingEpisode pending{
                audio, "第3回 夏の特番", "ノート", 3723.9, {{0, "オープニング"}, {600, "本題"}}};
            auto* panel = new HostingPanel(pending, false, &store);
            auto window = framed(panel, {560, 760});
            settle();
            // Raises the first card's tap signal directly, choosing that show as a click would.
            emit panel->showCards().first()->tapped(panel->showCards().first()->show());
            settle(100);
            Screenshots::save(window->grab(), "hosting-publish-ready-" + look + ".png");
            bool grabbed = false;
            // The connection uses the window as its context, so it is dropped when the window is
            // destroyed. `grabbed` limits it to a single picture, taken the first time the status
            // reads the publishing text.
            QObject::connect(&store, &HostingStore::statusTextChanged, window.get(), [&] {
                if (!grabbed && store.statusText() == HostingStore::publishingText) {
                    grabbed = true;
                    Screenshots::save(window->grab(), "hosting-publish-progress-" + look + ".png");
                }
            });
            panel->findChild<QAbstractButton*>("publishButton")->click();
            QDeadlineTimer deadline(10'000);
            // Publishing runs asynchronously, so this waits up to ten seconds for the published
            // section to appear before its feed details are opened.
            while (!(panel->publishedSection() && panel->publishedSection()->isVisible()) &&
                   !deadline.hasExpired()) {
                spin(20);
            }
            panel->publishedSection()->findChild<QAbstractButton*>("feedDisclosure")->click();
            settle(100);
            Screenshots::save(window->grab(), "hosting-published-" + look + ".png");
        }
        {
            // Starts from the first show, then settles on "velmar-talk", the one alice owns, so
            // the owner dashboard is drawn.
            RemoteShowSummary own = store.shows().first();
            for (const auto& s : store.shows()) {
                if (s.slug == "velmar-talk") {
                    own = s;
                }
            }
            auto* view = new ShowDashboardView(own, &store);
            auto window = framed(view, {700, 1500});
            QDeadlineTimer deadline(10'000);
            // The invite and the editor need the show's details, so this waits until loading ends.
            while (view->isLoading() && !deadline.hasExpired()) {
                spin(20);
            }
            view->issueInvite();
            view->toggleEditor();
            settle(600);
            Screenshots::save(window->grab(), "hosting-dashboard-owner-" + look + ".png");
        }
        {
            // Picks "night-radio", where alice is only a member.
            RemoteShowSummary member;
            for (const auto& s : store.shows()) {
                if (s.slug == "night-radio") {
                    member = s;
                }
            }
            auto* view = new ShowDashboardView(member, &store);
            auto window = framed(view, {700, 900});
            settle(600);
            Screenshots::save(window->grab(), "hosting-dashboard-member-" + look + ".png");
        }
        {
            auto* page = new MyPageView(&store);
            auto window = framed(page, {580, 1280});
            QDeadlineTimer deadline(10'000);
            // The account page fetches the user asynchronously; this waits until it is present so
            // the signed-in details are shown.
            while (!page->userInfo() && !deadline.hasExpired()) {
                spin(20);
            }
            settle(300);
            Screenshots::save(window->grab(), "hosting-mypage-" + look + ".png");
        }
        // Signing out the same store gives the signed-out account page the same setup apart from
        // sign-in.
        store.signOut();
        {
            // Signed out, with only the built-in English recogniser: what can be used now.
            auto* page = new MyPageView(&store);
            auto window = framed(page, {580, 1180});
            settle(300);
            Screenshots::save(window->grab(), "hosting-mypage-signed-out-" + look + ".png");
        }
        {
            // The server settings with the answer of each check: a speech server that answered and a
            // model server that is not running.
            LocalServerStandIn speech;
            speech.setServerName("whisper.cpp");
            speech.setReply("/v1/audio/transcriptions",
                            LocalServerStandIn::json(QJsonObject{{"text", ""}, {"segments", QJsonArray{}}}));
            // Listening on port 0 reserves a free port; closing it again leaves an address where
            // nothing answers, so the model server's check fails.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
            probe.close();
            // The sheet is parented to this background on the stack and deleted explicitly before
            // the background leaves the scope.
            BrandBackground host;
            host.resize(900, 700);
            host.show();
            auto* sheet = new ServerSettingsSheet(&host);
            sheet->addressField(ServerSettingsSheet::Server::speech)->setText(speech.address());
            sheet->modelField(ServerSettingsSheet::Server::speech)->setText("ggml-small");
            sheet->addressField(ServerSettingsSheet::Server::languageModel)->setText(closed);
            sheet->show();
            sheet->check(ServerSettingsSheet::Server::speech);
            sheet->check(ServerSettingsSheet::Server::languageModel);
            QDeadlineTimer deadline(15'000);
            // Both checks run at once; this waits up to fifteen seconds until neither is still
            // checking.
            while ((sheet->isChecking(ServerSettingsSheet::Server::speech) ||
                    sheet->isChecking(ServerSettingsSheet::Server::languageModel)) &&
                   !deadline.hasExpired()) {
                spin(20);
            }
            settle(200);
            Screenshots::save(sheet->grab(), "server-settings-" + look + ".png");
            sheet->close();
            delete sheet;
        }
    }
    // Leaves the default look in place once the loop ends.
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}

int main(int argc, char** argv) {
    // Falls back to offscreen rendering only when neither a platform nor a display is set, so an
    // available display is still used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest runs first and strips its own flags from argc and argv; QApplication then
    // gets what remains.
    QApplication app(argc, argv);
    // All application paths point into a temporary folder, which is removed after the tests have
    // run.
    const QString rootFolder = TestSupport::makeTemporaryFolder(QStringLiteral("screenshots"));
    AppPaths::setRoot(rootFolder);
    const int result = RUN_ALL_TESTS();
    QDir(rootFolder).removeRecursively();
    return result;
}
