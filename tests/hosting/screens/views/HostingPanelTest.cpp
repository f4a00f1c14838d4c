// The shows panel over a store that talks to the hosting stand-in.

#include "hosting/screens/views/HostingPanel.h"

#include "ScreensFixture.h"
#include "hosting/screens/views/HostingWidgets.h"
#include "platform/IdentityTokenProvider.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace hosting_panel_test {

using TestSupport::await;
using TestSupport::spin;

namespace {

// Polls the condition about every 10 ms while letting queued events run through spin, and returns
// quietly when the deadline passes, so each caller follows it with its own assertion on the same
// condition.
void waitUntil(const std::function<bool()>& done, int ms = 10'000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        spin(10);
    }
}

// Looks the widget up by object name anywhere under the parent; Qt's findChild gives null when no
// match of type T exists.
template <class T = QWidget> T* child(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

// Takes null as not shown, and asks about visibility relative to the top-level window, which
// reflects the panel's own section switching.
bool shown(QWidget* w) {
    return w && w->isVisibleTo(w->window());
}

class PanelTest : public ScreensFixture {
protected:
    // The 200,000-byte file stands in for the audio; 3723.9 seconds is 1 h 2 min 3.9 s, which the
    // publish test expects to appear as 01:02:03 with the fraction dropped, and the three chapters
    // appear as a count of 3.
    PendingEpisode pending() {
        PendingEpisode p;
        p.audioFilePath = writeFile("episode.wav", QByteArray(200'000, 'a'));
        p.suggestedTitle = "第1回";
        p.notes = "ノート";
        p.durationSec = 3723.9;
        p.chapters = {{0, "はじめに"}, {60, "本題"}, {120, "おわりに"}};
        return p;
    }
};

} // namespace

// The scripted provider answers one enqueued reply per sign-in request: the first click gets the
// cancelled answer, the second gets alice's identity token.
TEST_F(PanelTest, signedOutTheInvitationSignsInThroughTheProvider) {
    addShow("talk");
    HostingStore store;
    ScriptedIdentityTokenProvider identity;
    identity.enqueue(std::nullopt);              // cancelled
    identity.enqueue(QString("identity-alice")); // then signed in
    HostingPanel panel(pending(), false, &store);
    panel.setIdentityTokenProvider(&identity);
    panel.show();
    EXPECT_TRUE(shown(panel.signInSection()));
    EXPECT_FALSE(shown(panel.showSection()));
    EXPECT_FALSE(shown(panel.episodeSection())) << "the episode section waits for the sign-in";

    auto* button = child<QPushButton>(&panel, "signInButton");
    QTest::mouseClick(button, Qt::LeftButton);
    // A cancelled request has nothing to wait for, so a short spin is enough before checking that
    // the store stayed signed out.
    spin(50);
    EXPECT_FALSE(store.isSignedIn());
    EXPECT_FALSE(panel.errorCard()) << "a cancelled sign-in shows nothing";

    QTest::mouseClick(button, Qt::LeftButton);
    // Signing in also loads the show list, so the wait covers both the account and the one show
    // added above.
    waitUntil([&] { return store.isSignedIn() && store.shows().size() == 1; });
    EXPECT_FALSE(shown(panel.signInSection()));
    EXPECT_TRUE(shown(panel.showSection()));
    EXPECT_TRUE(shown(panel.episodeSection()));
    EXPECT_EQ(panel.showCards().size(), 1);
}

TEST_F(PanelTest, aRefusedIdentityTokenIsAnErrorCardThatClears) {
    HostingStore store;
    ScriptedIdentityTokenProvider identity;
    identity.enqueue(QString("identity-unknown"));
    HostingPanel panel(std::nullopt, true, &store);
    panel.setIdentityTokenProvider(&identity);
    panel.show();
    QTest::mouseClick(child<QPushButton>(&panel, "signInButton"), Qt::LeftButton);
    waitUntil([&] { return panel.errorCard() != nullptr; });
    ASSERT_TRUE(panel.errorCard());
    EXPECT_TRUE(shown(panel.signInSection()));
    // No spin follows, so the panel must drop the card as soon as the store's error is cleared.
    store.clearLastError();
    EXPECT_FALSE(panel.errorCard());
}

TEST_F(PanelTest, theCreateFormChecksTheFeedIdAndTheNewShowBecomesTheTarget) {
    auto store = signedInStore();
    HostingPanel panel(pending(), false, store.get());
    panel.show();
    // The title field is filled from the pending episode's suggested title, so waiting on it shows
    // the panel has finished loading.
    waitUntil([&] { return panel.episodeTitle() == "第1回"; });
    QTest::mouseClick(child<QAbstractButton>(&panel, "newShowButton"), Qt::LeftButton);
    auto* title = child<QLineEdit>(&panel, "newTitle");
    auto* slug = child<QLineEdit>(&panel, "newSlug");
    auto* create = child<QPushButton>(&panel, "createButton");
    ASSERT_TRUE(shown(title));
    title->setText("新番組");
    // Each typed feed ID is paired with whether create should be enabled: at least three
    // characters after trimming, no spaces, underscores or non-ASCII, and no leading hyphen, so
    // "-abc" fails where "abc" passes, while " My-Show " passes once trimmed and lowercased.
    const std::pair<const char*, bool> cases[] = {
        {"ab", false},   {"my show", false}, {"my_show", false},  {"ショー番組", false},
        {"-abc", false}, {"  ab  ", false},  {" My-Show ", true}, {"abc", true},
    };
    for (const auto& [typed, enabled] : cases) {
        slug->setText(QString::fromUtf8(typed));
        EXPECT_EQ(create->isEnabled(), enabled) << typed;
        // The hint is expected visible exactly when the button is disabled.
        EXPECT_EQ(shown(child<QLabel>(&panel, "slugHint")), !enabled) << typed;
    }
    slug->setText(" My-Show ");
    // Clears the recorded requests so that the POST count below counts only the creation.
    server.clearRequests();
    QTest::mouseClick(create, Qt::LeftButton);
    waitUntil([&] { return panel.selectedShow().has_value(); });
    ASSERT_TRUE(panel.selectedShow());
    EXPECT_EQ(panel.selectedShow()->slug, "my-show");
    const auto posts = server.requestsTo("POST", "/api/v1/shows");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.first().json().value("author").toString(), "新番組") << "an empty author is the title";
    EXPECT_FALSE(shown(title)) << "the form closed";
    EXPECT_FALSE(server.show("my-show")->radioVelmarOptIn) << "no consent: not listed by the partners";
    // Publish is enabled because the new show became the target and the title is already filled.
    EXPECT_TRUE(child<QPushButton>(&panel, "publishButton")->isEnabled());
}

TEST_F(PanelTest, anImportNeedsAnHttpAddressWithAHost) {
    auto store = signedInStore();
    HostingPanel panel(std::nullopt, true, store.get());
    panel.show();
    QTest::mouseClick(child<QAbstractButton>(&panel, "importShowButton"), Qt::LeftButton);
    auto* url = child<QLineEdit>(&panel, "importURL");
    auto* slug = child<QLineEdit>(&panel, "importSlug");
    auto* button = child<QPushButton>(&panel, "importButton");
    slug->setText("moved");
    // Rejected cases: no host after the scheme, a single slash, no scheme separator, an upper-case
    // scheme, and an empty host before the path.
    for (const char* bad : {"https://", "http:/x", "httpfoo", "HTTPS://example.com/rss", "https:///rss"}) {
        url->setText(bad);
        EXPECT_FALSE(button->isEnabled()) << bad;
        EXPECT_TRUE(shown(child<QLabel>(&panel, "importHint"))) << bad;
    }
    url->setText("https://old.example.com/rss.xml");
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    waitUntil([&] { return !shown(url); });
    EXPECT_FALSE(shown(url));
    EXPECT_EQ(store->shows().last().slug, "moved");
    // The panel was built without a pending episode, and the imported show is expected to be left
    // unselected.
    EXPECT_FALSE(panel.selectedShow());
    QTest::mouseClick(child<QAbstractButton>(&panel, "importShowButton"), Qt::LeftButton);
    EXPECT_TRUE(url->text().isEmpty()) << "the fields were cleared";
}

TEST_F(PanelTest, joiningTakesAnEightCharacterCode) {
    addShow("theirs", "bob");
    const QString code = server.addInvite("theirs");
    ASSERT_EQ(code.size(), 4);
    server.scriptReply(
        "POST", "/api/v1/shows/join", 200,
        QJsonDocument(QJsonObject{{"show", QJsonObject{{"slug", "theirs"},
                                                       {"title", "彼らの番組"},
                                                       {"episodeCount", 0},
                                                       {"radioVelmarOptIn", true},
                                                       {"feedURL", "https://h/feed/theirs.xml"},
                                                       {"role", "member"}}}})
            .toJson());
    auto store = signedInStore();
    HostingPanel panel(std::nullopt, true, store.get());
    panel.show();
    QTest::mouseClick(child<QAbstractButton>(&panel, "joinShowButton"), Qt::LeftButton);
    auto* field = child<QLineEdit>(&panel, "joinCode");
    auto* join = child<QPushButton>(&panel, "joinButton");
    field->setText("ABCD234");
    // Seven characters keep join disabled; the next text pads eight characters with a tab and a
    // space, which are trimmed before the request.
    EXPECT_FALSE(join->isEnabled());
    field->setText("\tABCD2345 ");
    EXPECT_TRUE(join->isEnabled());
    QTest::mouseClick(join, Qt::LeftButton);
    // Bob owns the show and alice is not a member, so alice's list is empty until the join
    // succeeds.
    waitUntil([&] { return store->shows().size() == 1; });
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/shows/join").first().json().value("code").toString(),
              "ABCD2345");
    waitUntil([&] { return !shown(field); });
    EXPECT_TRUE(field->text().isEmpty());
    ASSERT_EQ(panel.showCards().size(), 1);
    EXPECT_FALSE(panel.showCards().first()->optInSwitch()) << "a member has no partner switch";
}

TEST_F(PanelTest, publishingShowsProgressThenThePublishedScreen) {
    addShow("talk");
    auto store = signedInStore();
    HostingPanel panel(pending(), false, store.get());
    QList<QUrl> opened;
    // Opened addresses are captured in a list instead of reaching a browser.
    panel.setURLOpener([&](const QUrl& url) { opened << url; });
    panel.show();
    waitUntil([&] { return panel.episodeTitle() == "第1回"; });
    EXPECT_EQ(child<QLabel>(&panel, "episodeLength")->text(), "01:02:03");
    EXPECT_EQ(child<QLabel>(&panel, "episodeChapters")->text(), QString::fromUtf8("チャプター 3 件"));
    auto* publish = child<QPushButton>(&panel, "publishButton");
    EXPECT_FALSE(publish->isEnabled()) << "no target yet";
    EXPECT_TRUE(shown(child<QLabel>(&panel, "publishHint")));
    // Emits the card's signal directly, as a click would.
    emit panel.showCards().first()->tapped(panel.showCards().first()->show());
    EXPECT_FALSE(panel.dashboardSheet()) << "with an episode pending a tap chooses the target";
    EXPECT_TRUE(publish->isEnabled());

    auto* title = child<QLineEdit>(&panel, "episodeTitle");
    // A space, an ideographic space with a tab, and the empty string all count as blank.
    for (const char* blank : {" ", "\u3000\t", ""}) {
        title->setText(QString::fromUtf8(blank));
        EXPECT_FALSE(publish->isEnabled()) << "a blank title cannot be published";
    }
    title->setText(" 第1回 ");
    QList<double> progress;
    // Records the fraction only while the store reports progress, and checks on each change that
    // the bar is visible during the upload.
    QObject::connect(store.get(), &HostingStore::uploadProgressChanged, store.get(), [&] {
        if (store->hasUploadProgress()) {
            progress << store->uploadFraction();
            EXPECT_TRUE(shown(child<QProgressBar>(&panel, "uploadProgress")));
        }
    });
    QTest::mouseClick(publish, Qt::LeftButton);
    // Checked straight after the click, with no spin, so the button is disabled synchronously.
    EXPECT_FALSE(publish->isEnabled()) << "one publish at a time";
    waitUntil([&] { return panel.publishedSection() && shown(panel.publishedSection()); });
    ASSERT_TRUE(panel.publishedSection());
    EXPECT_FALSE(progress.isEmpty());
    EXPECT_FALSE(shown(panel.showSection()));
    const auto episodes = server.show("talk")->episodes;
    ASSERT_EQ(episodes.size(), 1);
    EXPECT_EQ(episodes.first().toObject().value("title").toString(), " 第1回 ") << "sent as typed";

    // Seeding the clipboard with other text makes a match below prove that the click wrote the
    // feed address.
    QGuiApplication::clipboard()->setText("before");
    auto buttons = panel.publishedSection()->findChildren<QPushButton*>("directoryButton");
    // The published screen has two directory buttons; the first also copies the feed address and
    // each opens its own directory host.
    ASSERT_EQ(buttons.size(), 2);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), store->shows().first().feedURL);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().host(), "creators.spotify.com");
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(opened.last().host(), "podcastsconnect.apple.com");
}

TEST_F(PanelTest, aFailedPublishKeepsTheTitleAndTheTarget) {
    addShow("talk");
    auto store = signedInStore();
    HostingPanel panel(pending(), false, store.get());
    panel.show();
    waitUntil([&] { return panel.episodeTitle() == "第1回"; });
    emit panel.showCards().first()->tapped(panel.showCards().first()->show());
    // The scripted 500 makes the episode POST fail.
    server.scriptReply("POST", "/api/v1/shows/talk/episodes", 500, R"({"message":"down"})");
    QTest::mouseClick(child<QPushButton>(&panel, "publishButton"), Qt::LeftButton);
    waitUntil([&] { return panel.errorCard() != nullptr; });
    EXPECT_TRUE(panel.errorCard());
    // Publish is enabled again, which needs both a target and a title, so the chosen show is still
    // the target.
    EXPECT_TRUE(child<QPushButton>(&panel, "publishButton")->isEnabled());
    EXPECT_EQ(panel.episodeTitle(), "第1回");
}

TEST_F(PanelTest, aPublishSheetsOwnStoreFollowsASignOutInTheHomeWindow) {
    addShow("talk");
    auto home = signedInStore();
    HostingPanel homeTab(std::nullopt, true, home.get());
    QWidget window;
    // The sheet builds its own panel with a store separate from the home store.
    QDialog* sheet = HostingPanel::presentSheet(&window, pending());
    auto* panel = sheet->findChild<HostingPanel*>();
    ASSERT_TRUE(panel);
    EXPECT_NE(panel->store(), home.get());
    // The fixture's in-memory secret store kept the token from the home store's sign-in.
    EXPECT_TRUE(panel->store()->isSignedIn()) << "from the stored token";
    EXPECT_TRUE(shown(panel->showSection()));
    // The sheet's store is checked without any spin, so the sign-out reaches it synchronously.
    home->signOut();
    EXPECT_FALSE(panel->store()->isSignedIn());
    EXPECT_TRUE(shown(panel->signInSection()));
    sheet->close();
}

TEST_F(PanelTest, optInSwitchesOfTheListGoThroughTheQueue) {
    addShow("talk");
    auto store = signedInStore();
    HostingPanel panel(std::nullopt, true, store.get());
    panel.show();
    // The switch exists because alice owns the show, and it starts checked.
    auto* toggle = panel.showCards().first()->optInSwitch();
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    waitUntil([&] { return !store->shows().first().radioVelmarOptIn; });
    EXPECT_FALSE(server.show("talk")->radioVelmarOptIn);
    // Fetches the switch afresh from the current first card rather than reusing the earlier
    // pointer.
    EXPECT_FALSE(panel.showCards().first()->optInSwitch()->isChecked());
}

} // namespace hosting_panel_test
