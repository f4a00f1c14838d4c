/*
 * Tests HostingStore, which holds the session token, the show list and its cache file, and the
 * busy, status text, upload progress and last-error state that screens read. All calls go against
 * the fixture's fake service. The store reads the keychain token and the cache when it is built,
 * so the fixture writes both first. The tests check which operations reach the network at all and
 * how the list and cache follow each reply. They check that only a 401 to the show refresh ends
 * the session, and that busy, status text and progress end reset on every path, including failures
 * and overlapping publishes.
 */
#include "hosting/HostingStore.h"

#include "HostingFixture.h"
#include "hosting/HostingCache.h"
#include "platform/Preferences.h"

#include <QFile>

using TestSupport::await;

namespace {

RemoteShowSummary summary(const QString& slug, qint64 episodes = 0) {
    return {slug, "番組 " + slug, episodes, true, "https://x/" + slug + ".xml", "owner", std::nullopt};
}

} // namespace

class HostingStoreTest : public HostingFixture {
protected:
    // A store signed in as alice, with the cache as `cached`.
    std::unique_ptr<HostingStore> signedInStore(const QList<RemoteShowSummary>& cached = {}) {
        // The token and cache are written before the store is built, because construction loads
        // both; building first would give a signed-out store with an empty list.
        HostingKeychain::save(token);
        HostingCache::saveShows(cached);
        return std::make_unique<HostingStore>();
    }
    QStringList recordStatusTexts(HostingStore& store) {
        // Appends each status text in the order it is announced, so a test can compare the whole
        // sequence, including the final empty text.
        QObject::connect(&store, &HostingStore::statusTextChanged, &store,
                         [this, &store] { statusTexts.append(store.statusText()); });
        return {};
    }
    QStringList statusTexts;
};

TEST_F(HostingStoreTest, creationReadsTheCacheOnlyWhenSignedIn) {
    // A cache file left from an earlier session is neither read nor deleted by a signed-out store.
    HostingCache::saveShows({summary("left-over")});
    {
        HostingStore signedOut;
        EXPECT_FALSE(signedOut.isSignedIn());
        EXPECT_TRUE(signedOut.shows().isEmpty());
        EXPECT_TRUE(QFile::exists(HostingCache::filePath()));
    }
    HostingKeychain::save(token);
    {
        HostingStore withCache;
        EXPECT_EQ(withCache.sessionToken(), token);
        EXPECT_EQ(withCache.shows(), QList<RemoteShowSummary>{summary("left-over")});
    }
    // With a token but no cache file, the store starts with an empty list and writes "[]" to the
    // cache. None of the three constructions sends a request.
    HostingCache::clear();
    HostingStore withoutCache;
    EXPECT_TRUE(withoutCache.shows().isEmpty());
    QFile file(HostingCache::filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "[]");
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(HostingStoreTest, signInStoresTheTokenAndLoadsTheShows) {
    addShow("mine");
    HostingStore store;
    QList<bool> busy;
    // Records every change of isBusy. A sign-in must give exactly one true followed by one false.
    QObject::connect(&store, &HostingStore::isBusyChanged, &store, [&] { busy.append(store.isBusy()); });
    await(store.signIn("identity-alice"));
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_EQ(store.sessionToken(), token);
    EXPECT_EQ(HostingKeychain::load(), token);
    ASSERT_EQ(store.shows().size(), 1);
    EXPECT_EQ(HostingCache::loadShows(), store.shows());
    EXPECT_FALSE(store.hasLastError());
}

TEST_F(HostingStoreTest, failedSignInKeepsTheEarlierSession) {
    auto store = signedInStore({summary("kept")});
    // The fake service refuses this identity with a 401. The earlier token, the keychain entry and
    // the cached show all stay, and the error carries the sign-in title and the status.
    await(store->signIn("identity-stranger"));
    EXPECT_EQ(store->sessionToken(), token);
    EXPECT_EQ(HostingKeychain::load(), token);
    EXPECT_EQ(store->shows().size(), 1);
    ASSERT_TRUE(store->hasLastError());
    EXPECT_EQ(store->lastError()->title, "サインインできませんでした");
    EXPECT_EQ(store->lastError()->error.code(), 401);
    EXPECT_FALSE(store->isBusy());
}

TEST_F(HostingStoreTest, signInWithoutSecretServiceSaysSoAndKeepsTheTokenForThisRun) {
    // The secret store cannot be reached, yet the sign-in still succeeds for this run: the token
    // is held and `HostingKeychain::load` returns it. The error carries `tokenNotSavedTitle` in
    // the keychain domain so the user is told.
    HostingKeychain::setStore(std::make_shared<UnreachableSecretStore>());
    HostingStore store;
    await(store.signIn("identity-alice"));
    EXPECT_EQ(store.sessionToken(), token);
    EXPECT_EQ(HostingKeychain::load(), token);
    ASSERT_TRUE(store.hasLastError());
    EXPECT_EQ(store.lastError()->title, HostingStore::tokenNotSavedTitle);
    EXPECT_EQ(store.lastError()->error.domain(), HostingErrors::keychain);
}

TEST_F(HostingStoreTest, aSignInWhoseRefreshIsRefusedEndsSignedOut) {
    // The sign-in itself succeeds, but the follow-up /me refresh gets a 401. That ends the session
    // and empties the keychain, without leaving an error to show.
    server.scriptReply("GET", "/api/v1/me", 401, R"({"message":"revoked"})");
    HostingStore store;
    await(store.signIn("identity-alice"));
    EXPECT_FALSE(store.isSignedIn());
    EXPECT_FALSE(HostingKeychain::load().has_value());
    EXPECT_FALSE(store.isBusy());
    EXPECT_FALSE(store.hasLastError());
}

TEST_F(HostingStoreTest, refreshSignsOutOnlyOn401) {
    HostingStore signedOut;
    // Without a token, a refresh ends at once with the loading flag down and no request sent.
    await(signedOut.refreshShows());
    EXPECT_FALSE(signedOut.isLoadingShows());
    EXPECT_TRUE(server.requests().isEmpty());

    auto store = signedInStore({summary("cached")});
    // A 403 or a 500 keeps the cached list and the session, and reports a generic failure with
    // that status. Only a 401 signs out.
    for (int status : {403, 500}) {
        server.scriptReply("GET", "/api/v1/me", status, R"({"message":"no"})");
        await(store->refreshShows());
        EXPECT_EQ(store->shows().size(), 1);
        ASSERT_TRUE(store->hasLastError());
        EXPECT_EQ(store->lastError()->title, "処理に失敗しました");
        EXPECT_EQ(store->lastError()->error.code(), status);
        EXPECT_FALSE(store->isLoadingShows());
    }
    // The 401 empties the list and removes the keychain entry and the cache file. It sets no new
    // error, so the id of the 500's error is still the current one.
    const QUuid previous = store->lastError()->id;
    server.scriptReply("GET", "/api/v1/me", 401, R"({"message":"expired"})");
    await(store->refreshShows());
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_TRUE(store->shows().isEmpty());
    EXPECT_FALSE(HostingKeychain::load().has_value());
    EXPECT_FALSE(QFile::exists(HostingCache::filePath()));
    EXPECT_EQ(store->lastError()->id, previous);
}

// A refresh replaces the list with the service's list instead of merging. The show known only
// locally is dropped, and the cache is rewritten to match.
TEST_F(HostingStoreTest, refreshReplacesLocalAdditionsWithTheServiceList) {
    addShow("real");
    auto store = signedInStore({summary("local-only")});
    await(store->refreshShows());
    ASSERT_EQ(store->shows().size(), 1);
    EXPECT_EQ(store->shows()[0].slug, "real");
    EXPECT_EQ(HostingCache::loadShows(), store->shows());
}

TEST_F(HostingStoreTest, signOutKeepsWhatTheScreensShow) {
    auto store = signedInStore({summary("a")});
    // Produces an error first, so the test can show that `signOut` leaves it in place while
    // deleting the session and cache file.
    server.scriptReply("GET", "/api/v1/shows/a", 500, "");
    await(store->episodes("a"));
    ASSERT_TRUE(store->hasLastError());
    store->signOut();
    EXPECT_TRUE(store->hasLastError());
    EXPECT_FALSE(store->isSignedIn());
    EXPECT_FALSE(QFile::exists(HostingCache::filePath()));
}

// With no token, each operation completes at once with its empty result: false, no value or an
// empty list. No request is sent, and neither the busy flag nor an error is set.
TEST_F(HostingStoreTest, everyOperationWithoutTokenReturnsEmptyAtOnce) {
    HostingStore store;
    EXPECT_FALSE(await(store.join("c")));
    await(store.setOptIn(summary("a"), false));
    EXPECT_FALSE(await(store.importShow("https://f", "a")).has_value());
    EXPECT_FALSE(await(store.createShow("a", "t", "d", "au")).has_value());
    EXPECT_FALSE(await(store.updateShow("a", {{"title", "x"}})));
    EXPECT_FALSE(await(store.showDetail("a")).has_value());
    EXPECT_FALSE(await(store.uploadArtwork(writeFile("a.png", "png"), "image/png")).has_value());
    EXPECT_TRUE(await(store.episodes("a")).isEmpty());
    EXPECT_FALSE(await(store.deleteEpisode("a", "e")));
    EXPECT_FALSE(await(store.createInvite("a")).has_value());
    EXPECT_TRUE(await(store.members("a")).isEmpty());
    EXPECT_FALSE(await(store.removeMember("a", "m")));
    await(store.publish(writeFile("a.m4a", "x"), summary("a"), "t", "n", 1, {}));
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(store.isBusy());
    EXPECT_FALSE(store.hasLastError());
}

TEST_F(HostingStoreTest, joinAppendsOnlyUnknownShows) {
    addShow("club", "bob");
    auto store = signedInStore({summary("mine")});
    // A second invite to the same show still succeeds, but the slug is already listed, so the list
    // stays at two. An unknown code fails with 404. The cache follows the list after each step.
    EXPECT_TRUE(await(store->join(server.addInvite("club"))));
    ASSERT_EQ(store->shows().size(), 2);
    EXPECT_EQ(store->shows()[1].slug, "club");
    EXPECT_TRUE(await(store->join(server.addInvite("club"))));
    EXPECT_EQ(store->shows().size(), 2);
    EXPECT_FALSE(await(store->join("NOPE")));
    EXPECT_EQ(store->lastError()->error.code(), 404);
    EXPECT_FALSE(store->isBusy());
    EXPECT_EQ(HostingCache::loadShows(), store->shows());
}

TEST_F(HostingStoreTest, optInFindsTheListedShowBySlug) {
    addShow("a");
    // The store finds its own entry by slug, so the stale copy's episodeCount of 4 does not
    // replace the listed 5. Only the flag changes.
    auto store = signedInStore({summary("a", 5)});
    RemoteShowSummary staleCopy = summary("a", 4);
    await(store->setOptIn(staleCopy, false));
    EXPECT_FALSE(server.show("a")->radioVelmarOptIn);
    EXPECT_FALSE(store->shows()[0].radioVelmarOptIn);
    EXPECT_EQ(store->shows()[0].episodeCount, 5);

    // A refused PATCH leaves the listed flag as it was, and the store reports the 403.
    server.scriptReply("PATCH", "/api/v1/shows/a", 403, R"({"message":"owner only"})");
    await(store->setOptIn(store->shows()[0], true));
    EXPECT_FALSE(store->shows()[0].radioVelmarOptIn);
    EXPECT_EQ(store->lastError()->error.code(), 403);
}

TEST_F(HostingStoreTest, importShowsProgressTextAndAppendsEvenAKnownSlug) {
    auto store = signedInStore({summary("old-show")});
    recordStatusTexts(*store);
    // The status shows a progress text during the import and an empty text afterwards. An import
    // always appends, so importing a slug that is already listed yields a third entry.
    const auto imported = await(store->importShow("https://old.example.com/rss", "new-show"));
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(statusTexts, (QStringList{"フィードを読み込み中…", ""}));
    EXPECT_EQ(store->shows().size(), 2);

    server.scriptReply(
        "POST", "/api/v1/shows/import", 200,
        R"({"show":{"slug":"old-show","title":"T","episodeCount":0,"radioVelmarOptIn":true,"feedURL":"f"}})");
    await(store->importShow("https://x", "old-show"));
    EXPECT_EQ(store->shows().size(), 3);

    // "Bad Slug" fails the store's own validation, so the request count stays the same, and status
    // and busy are reset.
    const qsizetype sent = server.requests().size();
    EXPECT_FALSE(await(store->importShow("https://x", "Bad Slug")).has_value());
    EXPECT_EQ(store->lastError()->error.domain(), HostingErrors::validation);
    EXPECT_EQ(server.requests().size(), sent);
    EXPECT_TRUE(store->statusText().isEmpty());
    EXPECT_FALSE(store->isBusy());
}

TEST_F(HostingStoreTest, createShowFollowsTheListingConsent) {
    struct Case {
        bool consent;
        int patches;
        bool flag;
    };
    // Without listing consent, the creation is followed by one PATCH that turns radioVelmarOptIn
    // off. With consent there is no PATCH and the flag stays true. Both the local entry and the
    // service's show agree in each case.
    for (const Case c : {Case{false, 1, false}, Case{true, 0, true}}) {
        SCOPED_TRACE(c.consent);
        auto store = signedInStore();
        server.clearRequests();
        Preferences::shared().setBool("rssListingConsent", c.consent);
        const QString slug = c.consent ? "with-consent" : "without-consent";
        const auto created = await(store->createShow(slug, "新番組", "説明", "作者"));
        ASSERT_TRUE(created.has_value());
        EXPECT_EQ(created->episodeCount, 0);
        EXPECT_EQ(created->role, "owner");
        EXPECT_FALSE(created->artworkURL.has_value());
        EXPECT_EQ(created->feedURL, server.baseURL() + "/feed/" + slug + ".xml");
        // The create request carries only slug, title, description and author; the opt-in flag is
        // never part of it.
        EXPECT_EQ(
            server.requestsTo("POST", "/api/v1/shows").first().json(),
            (QJsonObject{{"slug", slug}, {"title", "新番組"}, {"description", "説明"}, {"author", "作者"}}));
        EXPECT_EQ(server.requestsTo("PATCH", "/api/v1/shows/").size(), c.patches);
        ASSERT_EQ(store->shows().size(), 1);
        EXPECT_EQ(store->shows()[0].radioVelmarOptIn, c.flag);
        EXPECT_EQ(server.show(slug)->radioVelmarOptIn, c.flag);
        EXPECT_FALSE(store->isBusy());
        HostingKeychain::remove();
    }
}

TEST_F(HostingStoreTest, createShowFailuresLeaveTheListAlone) {
    addShow("taken", "bob");
    auto store = signedInStore();
    // The fake service already has "taken" under another owner, so creation fails with 409.
    // "../me" is refused locally without a request, and the list stays empty.
    EXPECT_FALSE(await(store->createShow("taken", "t", "d", "a")).has_value());
    EXPECT_EQ(store->lastError()->error.code(), 409);
    const qsizetype sent = server.requests().size();
    EXPECT_FALSE(await(store->createShow("../me", "t", "d", "a")).has_value());
    EXPECT_EQ(store->lastError()->error.domain(), HostingErrors::validation);
    EXPECT_EQ(server.requests().size(), sent);
    EXPECT_TRUE(store->shows().isEmpty());
    EXPECT_FALSE(store->isBusy());
}

TEST_F(HostingStoreTest, updateShowChangesOnlyTitleAndArtworkOfTheListedShow) {
    addShow("a");
    addShow("b");
    auto store = signedInStore({summary("a")});
    // Of the fields sent, only title and artworkURL are copied into the listed entry; author goes
    // to the service alone. The cache is rewritten with the change.
    EXPECT_TRUE(await(store->updateShow(
        "a", {{"title", "新しい題"}, {"artworkURL", "https://x/art.png"}, {"author", "x"}})));
    EXPECT_EQ(store->shows()[0].title, "新しい題");
    EXPECT_EQ(store->shows()[0].artworkURL, "https://x/art.png");
    EXPECT_EQ(server.show("a")->author, "x");
    EXPECT_EQ(HostingCache::loadShows(), store->shows());
    const auto before = store->shows();
    // A non-text title, a show that is not listed, and a failed PATCH all leave the list exactly
    // as it was.
    EXPECT_TRUE(await(store->updateShow("a", {{"description", "d"}, {"title", 5}})));
    EXPECT_TRUE(await(store->updateShow("b", {{"title", "other"}})));
    EXPECT_EQ(store->shows(), before);
    server.scriptReply("PATCH", "/api/v1/shows/a", 500, "");
    EXPECT_FALSE(await(store->updateShow("a", {{"title", "z"}})));
    EXPECT_EQ(store->shows(), before);
}

TEST_F(HostingStoreTest, readingAndMemberOperations) {
    addShow("a");
    server.show("a")->memberSubs << "bob";
    server.show("a")->episodes.append(
        QJsonObject{{"id", "e1"}, {"title", "t"}, {"pubDate", "p"}, {"durationSec", 1}, {"bytes", 2}});
    auto store = signedInStore({summary("a", 1)});

    EXPECT_EQ(await(store->showDetail("a"))->slug, "a");
    EXPECT_EQ(await(store->episodes("a")).size(), 1);
    // Members come back as the owner's sub followed by the added member.
    EXPECT_EQ(await(store->members("a")), (QStringList{"alice", "bob"}));
    EXPECT_TRUE(await(store->createInvite("a")).has_value());
    EXPECT_TRUE(await(store->removeMember("a", "bob")));
    EXPECT_FALSE(store->hasLastError());

    server.clearRequests();
    // After a deletion the store refreshes, so the last request is /me and the listed count drops
    // from 1 to 0.
    EXPECT_TRUE(await(store->deleteEpisode("a", "e1")));
    EXPECT_EQ(server.requests().last().rawPath, "/api/v1/me");
    EXPECT_EQ(store->shows()[0].episodeCount, 0);

    // A failed members read returns an empty list without reporting, whereas a failed episodes
    // read sets the error. Removing an unknown member reports 404.
    server.scriptReply("GET", "/api/v1/shows/a", 500, "");
    EXPECT_TRUE(await(store->members("a")).isEmpty());
    EXPECT_FALSE(store->hasLastError());
    server.scriptReply("GET", "/api/v1/shows/a", 500, "");
    EXPECT_TRUE(await(store->episodes("a")).isEmpty());
    EXPECT_TRUE(store->hasLastError());
    EXPECT_FALSE(await(store->removeMember("a", "nobody")));
    EXPECT_EQ(store->lastError()->error.code(), 404);
}

TEST_F(HostingStoreTest, artworkUploadReturnsTheAddressWithoutTouchingTheList) {
    addShow("a");
    auto store = signedInStore({summary("a")});
    // The upload only returns the artwork address under /blobs/artwork/. Setting it on the show is
    // left to `updateShow`, so the list is unchanged.
    const auto url = await(store->uploadArtwork(writeFile("cover.png", "PNG"), "image/png"));
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(url->startsWith(server.baseURL() + "/blobs/artwork/"));
    EXPECT_EQ(store->shows(), QList<RemoteShowSummary>{summary("a")});
}

TEST_F(HostingStoreTest, publishUploadsThenCreatesTheEpisode) {
    addShow("a");
    auto store = signedInStore({summary("a")});
    recordStatusTexts(*store);
    QList<double> progress;
    QObject::connect(store.get(), &HostingStore::uploadProgressChanged, store.get(), [&] {
        if (store->uploadProgress()) {
            progress.append(*store->uploadProgress());
        }
    });
    const QByteArray audio(2 * 1024 * 1024, 'w');
    const QList<HostingChapter> chapters{{0, "オープニング"}, {95.5, "本題"}};
    await(store->publish(writeFile("take.WAV", audio), summary("a"), "第1回", "メモ", 321.5, chapters));

    const QStringList blobs = server.blobPathnames();
    ASSERT_EQ(blobs.size(), 1);
    EXPECT_TRUE(QRegularExpression("^audio/[0-9A-F-]{36}\\.WAV$").match(blobs[0]).hasMatch())
        << blobs[0].toStdString();
    EXPECT_EQ(server.blobContentType(blobs[0]), "audio/wav");
    const auto episodeRequests = server.requestsTo("POST", "/api/v1/shows/a/episodes");
    ASSERT_EQ(episodeRequests.size(), 1);
    const QJsonObject body = episodeRequests[0].json();
    EXPECT_EQ(body.value("title").toString(), "第1回");
    EXPECT_EQ(body.value("notes").toString(), "メモ");
    EXPECT_EQ(body.value("audioURL").toString(), server.baseURL() + "/blobs/" + blobs[0]);
    EXPECT_EQ(body.value("bytes").toInteger(), audio.size());
    EXPECT_EQ(body.value("durationSec").toDouble(), 321.5);
    EXPECT_EQ(body.value("mimeType").toString(), "audio/wav");
    EXPECT_EQ(body.value("chapters").toArray(),
              (QJsonArray{QJsonObject{{"start", 0}, {"title", "オープニング"}},
                          QJsonObject{{"start", 95.5}, {"title", "本題"}}}));

    // Upload, then episode creation, then an empty text. Progress starts at 0 and ends at 1, and
    // is cleared when done. The published feed URL is taken from the summary, and the listed count
    // rises by one.
    EXPECT_EQ(statusTexts, (QStringList{"音声をアップロード中…", "エピソードを公開中…", ""}));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_FALSE(store->uploadProgress().has_value());
    EXPECT_EQ(store->publishedFeedURL(), "https://x/a.xml");
    EXPECT_EQ(store->shows()[0].episodeCount, 1);
    EXPECT_FALSE(store->isBusy());
    EXPECT_FALSE(store->hasLastError());

    // Late reports never bring the finished progress bar back.
    TestSupport::spin(200);
    EXPECT_FALSE(store->hasUploadProgress());
}

TEST_F(HostingStoreTest, publishOfAnEmptyM4aAnnouncesOneByteAndNoChapters) {
    addShow("a");
    auto store = signedInStore({summary("a")});
    // An empty file is announced as 1 byte, .m4a maps to audio/mp4, and no chapters are sent as an
    // empty array rather than left out.
    await(store->publish(writeFile("empty.m4a", ""), summary("a"), "t", "", 0, {}));
    const QJsonObject body = server.requestsTo("POST", "/api/v1/shows/a/episodes").first().json();
    EXPECT_EQ(body.value("bytes").toInteger(), 1);
    EXPECT_EQ(body.value("mimeType").toString(), "audio/mp4");
    EXPECT_EQ(body.value("chapters").toArray(), QJsonArray());
}

TEST_F(HostingStoreTest, aFailedPublishResetsItsStateAndLeavesTheBlob) {
    addShow("a");
    auto store = signedInStore({summary("a")});
    server.scriptReply("POST", "/api/v1/shows/a/episodes", 500, R"({"message":"db down"})");
    // The upload succeeds but episode creation fails. Status, progress, busy and feed URL are
    // reset, and the uploaded blob stays on the service.
    await(store->publish(writeFile("take.m4a", "audio"), summary("a"), "t", "n", 10, {}));
    EXPECT_TRUE(store->statusText().isEmpty());
    EXPECT_FALSE(store->uploadProgress().has_value());
    EXPECT_FALSE(store->isBusy());
    EXPECT_FALSE(store->publishedFeedURL().has_value());
    ASSERT_TRUE(store->hasLastError());
    EXPECT_EQ(store->lastError()->title, "処理に失敗しました");
    EXPECT_EQ(server.blobPathnames().size(), 1);

    // A missing file fails in the file domain. A NaN chapter start fails in the json domain and
    // leaves no progress behind.
    await(store->publish(root.path() + "/missing.m4a", summary("a"), "t", "n", 10, {}));
    EXPECT_EQ(store->lastError()->error.domain(), HostingErrors::file);
    EXPECT_FALSE(store->isBusy());

    await(store->publish(writeFile("take2.m4a", "audio"), summary("a"), "t", "n", 10, {{qQNaN(), "bad"}}));
    EXPECT_EQ(store->lastError()->error.domain(), HostingErrors::json);
    EXPECT_FALSE(store->hasUploadProgress());
}

TEST_F(HostingStoreTest, a401ToAnotherOperationKeepsTheToken) {
    addShow("a");
    auto store = signedInStore({summary("a")});
    // A 401 from an operation other than the show refresh keeps the session and is reported like
    // any other failure.
    server.scriptReply("POST", "/api/v1/shows/a/invites", 401, R"({"message":"expired"})");
    EXPECT_FALSE(await(store->createInvite("a")).has_value());
    EXPECT_TRUE(store->isSignedIn());
    EXPECT_EQ(store->lastError()->error.code(), 401);
    store->clearLastError();
    EXPECT_FALSE(store->hasLastError());
}

TEST_F(HostingStoreTest, aFailedOptOutAfterCreatingStillCountsAsCreated) {
    auto store = signedInStore();
    Preferences::shared().setBool("rssListingConsent", false);
    server.scriptReply("PATCH", "/api/v1/shows/fresh", 500, R"({"message":"later"})");
    // The PATCH that would turn the flag off fails with 500. The show still counts as created and
    // is listed with the flag true, and the 500 is reported.
    const auto created = await(store->createShow("fresh", "t", "d", "a"));
    ASSERT_TRUE(created.has_value());
    ASSERT_EQ(store->shows().size(), 1);
    EXPECT_TRUE(store->shows()[0].radioVelmarOptIn);
    EXPECT_EQ(store->lastError()->error.code(), 500);
    EXPECT_FALSE(store->isBusy());
}

TEST_F(HostingStoreTest, anEndedPublishIsNotRevivedByAnOlderOneStillUploading) {
    addShow("a");
    auto store = signedInStore({summary("a")});
    // The older publish uploads 16 MiB and is still running when the newer one fails at once on a
    // missing file. The older one's later progress must not set the progress again. Only the older
    // one creates an episode.
    auto older = store->publish(writeFile("long.wav", QByteArray(16 * 1024 * 1024, 'l')), summary("a"), "t",
                                "n", 1, {});
    auto newer = store->publish(root.path() + "/missing.wav", summary("a"), "t", "n", 1, {});
    await(newer);
    EXPECT_FALSE(store->hasUploadProgress());
    bool revived = false;
    QObject::connect(store.get(), &HostingStore::uploadProgressChanged, store.get(),
                     [&] { revived = revived || store->hasUploadProgress(); });
    await(older);
    EXPECT_FALSE(revived);
    EXPECT_FALSE(store->hasUploadProgress());
    EXPECT_FALSE(store->isBusy());
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/shows/a/episodes").size(), 1);
}
