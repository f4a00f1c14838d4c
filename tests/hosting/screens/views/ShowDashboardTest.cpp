// The show dashboard over a store that talks to the hosting stand-in.

#include "ScreensFixture.h"
#include "hosting/screens/views/HostingWidgets.h"
#include "hosting/screens/views/ShowDashboardView.h"
#include "platform/AppPaths.h"

#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace show_dashboard_test {

using TestSupport::spin;

namespace {

// Polls the condition about every 10 ms while events run, and returns silently at the deadline;
// callers check again afterwards.
void waitUntil(const std::function<bool()>& done, int ms = 10'000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        spin(10);
    }
}

// Every episode claims one byte; the external flag is set only when asked, so other episodes carry
// no such key.
QJsonObject episode(const char* id, const char* date, double seconds, bool external = false) {
    QJsonObject o{{"id", id},
                  {"title", QString("回 ") + id},
                  {"pubDate", date},
                  {"durationSec", seconds},
                  {"bytes", 1}};
    if (external) {
        o.insert("external", true);
    }
    return o;
}

class DashboardTest : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        auto show = addShow("talk", "alice", {"bob-sub-0001", "carol-sub-02"});
        // Episodes are stored out of date order, so the dashboard's newest-first sort is really
        // exercised.
        server.show("talk")->episodes = {episode("old", "2026-01-01T00:00:00Z", 30),
                                         episode("new", "2026-03-01T00:00:00Z", 3725),
                                         episode("mid", "2026-02-01T00:00:00Z", 0, true)};
        addShow("theirs", "bob", {"alice"});
        store = signedInStore();
        // Every confirmation records its question and returns the current answer, which each test
        // sets before acting.
        HostingWidgets::setConfirmation([this](QWidget*, const QString& question, const QString&) {
            questions << question;
            return answer;
        });
    }
    void TearDown() override {
        // Drops the confirmation hook before the base teardown releases the secret store.
        HostingWidgets::setConfirmation({});
        ScreensFixture::TearDown();
    }
    // Returns an empty summary when the slug is not in the signed-in list.
    RemoteShowSummary summary(const QString& slug) {
        for (const auto& s : store->shows()) {
            if (s.slug == slug) {
                return s;
            }
        }
        return {};
    }
    std::unique_ptr<ShowDashboardView> open(const QString& slug) {
        auto view = std::make_unique<ShowDashboardView>(summary(slug), store.get());
        view->show();
        // The view loads on show; after the wait, a short spin lets the loaded rows appear.
        waitUntil([&] { return !view->isLoading(); });
        spin(30);
        return view;
    }
    QStringList rowIDs(ShowDashboardView& view) {
        // Only visible rows count, since rows being replaced may still exist.
        spin(30); // replaced rows go, new ones are shown
        QStringList ids;
        for (auto* row : view.findChildren<QWidget*>("episodeRow")) {
            if (row->isVisibleTo(&view)) {
                ids << row->property("episodeID").toString();
            }
        }
        return ids;
    }

    std::unique_ptr<HostingStore> store;
    QStringList questions;
    bool answer = true;
};

} // namespace

TEST_F(DashboardTest, anOwnerSeesTheTeamAndTheEpisodesNewestFirst) {
    auto view = open("talk");
    EXPECT_FALSE(view->isMemberMode());
    EXPECT_TRUE(view->teamCard());
    EXPECT_FALSE(view->leaveCard());
    EXPECT_EQ(view->members(), (QStringList{"alice", "bob-sub-0001", "carol-sub-02"}))
        << "as the service lists them";
    // Sorted by publish date: March, February, January.
    EXPECT_EQ(rowIDs(*view), (QStringList{"new", "mid", "old"}));
    QStringList numbers;
    for (auto* n : view->findChildren<QLabel*>("episodeNumber")) {
        numbers << n->text();
    }
    // Numbers count down from the episode count, so the newest is 3.
    EXPECT_EQ(numbers, (QStringList{"3", "2", "1"}));
    EXPECT_EQ(view->findChildren<QWidget*>("externalMark").size(), 1);
    QStringList stats;
    for (auto* v : view->findChildren<QLabel*>("statValue")) {
        stats << v->text();
    }
    // 30 + 3725 + 0 = 3755 seconds, about 62.6 minutes, appears as "1時間3分".
    EXPECT_EQ(stats, (QStringList{"3", QString::fromUtf8("1時間3分"), "4"}));
    EXPECT_TRUE(view->findChild<QLabel*>("feedLine")->text().endsWith("/feed/talk.xml"));
}

TEST_F(DashboardTest, aMemberSeesTheLeaveCardAndNoMemberRequestIsMade) {
    server.clearRequests();
    auto view = open("theirs");
    EXPECT_TRUE(view->isMemberMode());
    EXPECT_FALSE(view->teamCard());
    EXPECT_TRUE(view->leaveCard());
    EXPECT_TRUE(view->findChild<QWidget*>("memberBadge"));
    EXPECT_FALSE(view->findChild<QWidget*>("optInSwitch"));
    EXPECT_TRUE(view->findChild<QLabel*>("optInText"));
    // In member mode the dashboard never asks for the member list.
    EXPECT_TRUE(server.requestsTo("GET", "/api/v1/shows/theirs/members").isEmpty());
}

TEST_F(DashboardTest, deletingAnEpisodeAsksFirst) {
    auto view = open("talk");
    // With the answer set to no, the delete must stop after the question.
    answer = false;
    view->deleteEpisode("mid");
    spin(100);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(server.requestsTo("DELETE", "/api/v1/shows/talk/episodes").isEmpty())
        << "nothing without a yes";
    EXPECT_EQ(view->episodes().size(), 3);
    answer = true;
    view->deleteEpisode("new");
    waitUntil([&] { return view->episodes().size() == 2; });
    EXPECT_EQ(rowIDs(*view), (QStringList{"mid", "old"}));
    // The count label follows the list without reopening the dashboard.
    EXPECT_EQ(view->findChild<QLabel*>("episodeCount")->text(), "2");
}

TEST_F(DashboardTest, removingAMemberAsksFirstAndInvitesReplaceTheCode) {
    auto view = open("talk");
    answer = false;
    view->removeMember("bob-sub-0001");
    spin(100);
    EXPECT_TRUE(server.requestsTo("DELETE", "/api/v1/shows/talk/members").isEmpty());
    EXPECT_EQ(view->members().size(), 3);
    answer = true;
    view->removeMember("bob-sub-0001");
    waitUntil([&] { return view->members().size() == 2; });
    EXPECT_EQ(server.show("talk")->memberSubs, QStringList{"carol-sub-02"});

    view->issueInvite();
    waitUntil([&] { return view->inviteCode().has_value(); });
    const QString first = *view->inviteCode();
    view->issueInvite();
    // A second invite replaces the first code rather than adding one.
    waitUntil([&] { return view->inviteCode() != first; });
    EXPECT_TRUE(view->findChild<QWidget*>("inviteCodeBox")->isVisibleTo(view.get()));
    // A failed issue clears the code, so the wait below is for it to become empty.
    server.scriptReply("POST", "/api/v1/shows/talk/invites", 500, R"({"message":"down"})");
    view->issueInvite();
    waitUntil([&] { return !view->inviteCode().has_value(); });
    EXPECT_FALSE(view->findChild<QWidget*>("inviteCodeBox")->isVisibleTo(view.get()))
        << "a failed issue removes the box";
}

TEST_F(DashboardTest, leavingAsksRefreshesAndCloses) {
    auto view = open("theirs");
    int dismissed = 0;
    QObject::connect(view.get(), &ShowDashboardView::dismissRequested, view.get(), [&] { ++dismissed; });
    answer = false;
    view->leave();
    spin(100);
    EXPECT_TRUE(server.requestsTo("DELETE", "/api/v1/shows/theirs/members").isEmpty());
    answer = true;
    server.scriptReply("DELETE", "/api/v1/shows/theirs/members/me", 204, "");
    server.show("theirs")->memberSubs.clear(); // as the service does for "me"
    // Drops earlier requests so the single /me request seen later comes from leaving.
    server.clearRequests();
    view->leave();
    waitUntil([&] { return dismissed == 1; });
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/me").size(), 1) << "the list was refreshed before closing";
    // After leaving, only alice's own show remains.
    EXPECT_EQ(store->shows().size(), 1);
}

TEST_F(DashboardTest, theEditorSavesOnlyAfterLoadingAndSendsOnlyWhatChanged) {
    server.show("talk")->description = "説明";
    server.show("talk")->author = "アリス";
    auto view = open("talk");
    // Details not there yet: a refused load leaves the editor unable to save.
    server.scriptReply("GET", "/api/v1/shows/talk", 500, R"({"message":"down"})");
    view->toggleEditor();
    spin(200);
    EXPECT_FALSE(view->draft().hasLoaded());
    view->setEditAuthor("ボブ");
    // Save stays disabled until the details have loaded, even after an edit.
    EXPECT_FALSE(view->saveButton()->isEnabled()) << "the defaults would overwrite the show's settings";
    view->saveInfo();
    spin(100);
    EXPECT_TRUE(server.requestsTo("PATCH", "/api/v1/shows/talk").isEmpty());

    view->toggleEditor();
    // Closing and reopening the editor loads again, and this time the details arrive.
    view->toggleEditor();
    waitUntil([&] { return view->draft().hasLoaded(); });
    EXPECT_EQ(view->draft().fields.author, "アリス");
    view->setEditAuthor("ボブ");
    EXPECT_TRUE(view->saveButton()->isEnabled());
    server.clearRequests();
    bool done = false;
    QObject::connect(view.get(), &ShowDashboardView::saveFinished, view.get(), [&](bool ok) { done = ok; });
    view->saveInfo();
    waitUntil([&] { return done; });
    const auto patches = server.requestsTo("PATCH", "/api/v1/shows/talk");
    ASSERT_EQ(patches.size(), 1);
    // Only the changed field is sent; the untouched description is not.
    EXPECT_EQ(patches.first().json(), (QJsonObject{{"author", "ボブ"}}));
    EXPECT_TRUE(view->isSaved());
    EXPECT_EQ(server.show("talk")->description, "説明");
}

TEST_F(DashboardTest, aChosenArtworkIsUploadedAndItsTemporaryCopyRemoved) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The upper-case extension still leads to a PNG upload, as the content-type check below shows.
    const QString chosen = writeFile("cover.PNG", bytes);
    auto view = open("talk");
    view->setArtworkChooser([&] { return chosen; });
    view->toggleEditor();
    waitUntil([&] { return view->draft().hasLoaded(); });
    view->chooseArtwork();
    // The chooser's file is copied to a temporary path held by the view until it is saved or
    // replaced.
    const QString copy = view->pendingArtworkPath();
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_TRUE(QFile::exists(copy));
    // Choosing again drops the first copy.
    view->chooseArtwork();
    EXPECT_FALSE(QFile::exists(copy));
    const QString second = view->pendingArtworkPath();
    EXPECT_TRUE(view->saveButton()->isEnabled()) << "an image alone is worth a save";
    bool done = false;
    QObject::connect(view.get(), &ShowDashboardView::saveFinished, view.get(), [&](bool ok) { done = ok; });
    view->saveInfo();
    waitUntil([&] { return done; });
    EXPECT_FALSE(QFile::exists(second)) << "uploaded: the temporary copy is gone";
    EXPECT_TRUE(view->pendingArtworkPath().isEmpty());
    const auto patch = server.requestsTo("PATCH", "/api/v1/shows/talk").last().json();
    EXPECT_TRUE(patch.value("artworkURL").toString().contains("/blobs/artwork/"));
    // The artwork URL is the only field sent, since nothing else changed.
    EXPECT_EQ(patch.size(), 1);
    bool png = false;
    for (const QString& p : server.blobPathnames()) {
        png = png || (p.startsWith("artwork/") && server.blobContentType(p) == "image/png");
    }
    EXPECT_TRUE(png);

    // A copy not yet uploaded goes when the dashboard closes.
    view->chooseArtwork();
    const QString third = view->pendingArtworkPath();
    EXPECT_TRUE(QFile::exists(third));
    // Destroying the view removes a copy that was not yet uploaded.
    view.reset();
    EXPECT_FALSE(QFile::exists(third));
}

} // namespace show_dashboard_test
