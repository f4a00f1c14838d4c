// The hosting screens' rules that talk to the service: the opt-in queue, the session link between stores,
// show creation and consent, and the account figures.

#include "ScreensFixture.h"
#include "hosting/screens/AccountFigures.h"
#include "hosting/screens/HostingSessionLink.h"
#include "hosting/screens/OptInQueue.h"
#include "hosting/screens/ShowCreation.h"

#include <QSignalSpy>

using TestSupport::await;
using TestSupport::spin;

namespace {

// Drives the hosting screens' service-facing helpers against the fixture's fake server. OptInQueue
// is checked for sending one opt-in change per show at a time, letting the newest waiting choice
// replace older ones, and skipping a send that equals the last one sent. HostingSessionLink is
// checked for carrying sign-outs between joined stores, including one caused by a refused refresh.
// ShowCreation is checked for its opt-out correction and single retry, and AccountFigures for
// needing a token. The helpers read back opt-in bodies in arrival order and spin until a condition
// holds or the time runs out.
QList<bool> optInBodies(const FakeHostingServer& server, const QString& slug) {
    QList<bool> out;
    for (const auto& r : server.requestsTo("PATCH", "/api/v1/shows/" + slug.toUtf8())) {
        // A body without the opt-in key reads as false through toBool; only PATCH requests to this
        // one show are collected.
        out << r.json().value("radioVelmarOptIn").toBool();
    }
    return out;
}

// Returns silently on timeout, leaving the following expectations to report the failure.
void waitUntil(const std::function<bool()>& done, int ms = 10'000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        spin(10);
    }
}

} // namespace

using OptInQueueTest = ScreensFixture;

TEST_F(OptInQueueTest, quickChangesOfOneShowAreSentOneAtATimeAndTheLastChoiceWins) {
    addShow("talk");
    auto store = signedInStore();
    OptInQueue* queue = OptInQueue::of(store.get());
    ASSERT_EQ(queue, OptInQueue::of(store.get())) << "one queue per store";
    const RemoteShowSummary show = store->shows().first();
    ASSERT_TRUE(show.radioVelmarOptIn);

    // Four flips before any answer: off, on, off, on … and finally off.
    for (bool value : {false, true, false, true, false}) {
        queue->request(show, value);
    }
    // pendingChoice holds the newest waiting value for a show and becomes empty once nothing
    // waits, which is what the waitUntil below checks.
    EXPECT_EQ(queue->pendingChoice("talk"), false);
    EXPECT_FALSE(queue->displayedValue(show)) << "the switch shows the newest choice while it waits";
    waitUntil([&] { return !queue->pendingChoice("talk"); });

    // The first change went out at once; of the four that waited, only the newest was sent after it.
    EXPECT_EQ(optInBodies(server, "talk"), (QList<bool>{false}))
        << "the newest choice equals the one already sent: nothing more goes out";
    // Both the fake server and the store's own list end up off.
    EXPECT_FALSE(server.show("talk")->radioVelmarOptIn);
    EXPECT_FALSE(store->shows().first().radioVelmarOptIn);

    server.clearRequests();
    // Starting from off, the choices are on, off, on. The first (on) goes out at once, and the
    // newest waiting value is also on, so it is not sent again, giving one body.
    queue->request(store->shows().first(), true);
    queue->request(store->shows().first(), false);
    queue->request(store->shows().first(), true);
    waitUntil([&] { return !queue->pendingChoice("talk"); });
    EXPECT_EQ(optInBodies(server, "talk"), (QList<bool>{true}));
    EXPECT_TRUE(server.show("talk")->radioVelmarOptIn);

    server.clearRequests();
    // Starting from on, the choices off, on, off give a single false body by the same rule.
    queue->request(store->shows().first(), false);
    queue->request(store->shows().first(), true);
    queue->request(store->shows().first(), false);
    waitUntil([&] { return !queue->pendingChoice("talk"); });
    EXPECT_EQ(optInBodies(server, "talk"), (QList<bool>{false}));
    EXPECT_FALSE(server.show("talk")->radioVelmarOptIn);
    // show is the copy taken before any change and still says on, yet the displayed value is off.
    // So with nothing waiting, the value shown follows the store rather than the passed copy.
    EXPECT_FALSE(queue->displayedValue(show));
}

TEST_F(OptInQueueTest, aChoiceMadeWhileTheFirstIsOnItsWayIsSentAfterItsAnswer) {
    addShow("talk");
    auto store = signedInStore();
    OptInQueue* queue = OptInQueue::of(store.get());
    queue->request(store->shows().first(), false);
    // Let the first change reach the service, then change the mind before its answer is handled.
    waitUntil([&] { return server.requestsTo("PATCH", "/api/v1/shows/talk").size() == 1; });
    // This choice arrives while the first PATCH is already at the server. It waits for that answer
    // and is then sent, so both bodies appear in order.
    queue->request(store->shows().first(), true);
    waitUntil([&] { return !queue->pendingChoice("talk"); });
    EXPECT_EQ(optInBodies(server, "talk"), (QList<bool>{false, true}));
    EXPECT_TRUE(server.show("talk")->radioVelmarOptIn) << "the last choice is the service's";
    EXPECT_TRUE(store->shows().first().radioVelmarOptIn);
}

TEST_F(OptInQueueTest, aRefusedChangeLeavesTheStoresValueAndItsError) {
    addShow("talk");
    auto store = signedInStore();
    // The PATCH for this show is answered with a 500.
    server.scriptReply("PATCH", "/api/v1/shows/talk", 500, R"({"message":"down"})");
    OptInQueue* queue = OptInQueue::of(store.get());
    queue->request(store->shows().first(), false);
    waitUntil([&] { return !queue->pendingChoice("talk"); });
    EXPECT_TRUE(store->hasLastError());
    // With no choice waiting, the switch falls back to the store's value, which stayed on because
    // the change was refused.
    EXPECT_TRUE(queue->displayedValue(store->shows().first())) << "back on the stored value";
}

using SessionLinkTest = ScreensFixture;

TEST_F(SessionLinkTest, aSheetsOwnStoreSeesASignOutMadeInTheHomeWindow) {
    addShow("talk");
    auto home = signedInStore();
    HostingSessionLink::join(home.get());
    // The publish sheet's store starts from the stored token and the cached list.
    auto sheet = std::make_unique<HostingStore>();
    HostingSessionLink::join(sheet.get());
    // A repeated join of the same store is tolerated; the assertions below still hold after it.
    HostingSessionLink::join(sheet.get());
    ASSERT_TRUE(sheet->isSignedIn());
    ASSERT_EQ(sheet->shows().size(), 1);

    home->signOut();
    EXPECT_FALSE(sheet->isSignedIn()) << "without the link the sheet would publish with a removed token";
    EXPECT_TRUE(sheet->shows().isEmpty());
}

TEST_F(SessionLinkTest, aRefusedRefreshInTheSheetSignsTheHomeWindowOutToo) {
    auto home = signedInStore();
    HostingSessionLink::join(home.get());
    {
        // The sheet lives only inside this block, so it is destroyed before the home store is
        // checked.
        HostingStore sheet;
        HostingSessionLink::join(&sheet);
        // A 401 on the account request during refresh signs the sheet out, and through the link
        // the home store too.
        server.scriptReply("GET", "/api/v1/me", 401, R"({"message":"expired"})");
        await(sheet.refreshShows());
        EXPECT_FALSE(sheet.isSignedIn());
    }
    EXPECT_FALSE(home->isSignedIn());
    // A store that has gone is left out of later sign-outs.
    TestSupport::await(home->signIn("identity-alice"));
    auto other = std::make_unique<HostingStore>();
    HostingSessionLink::join(other.get());
    // Signing out a newly joined store also signs the home store out, and the sheet destroyed
    // earlier takes no part in it.
    other->signOut();
    EXPECT_FALSE(home->isSignedIn());
}

using ShowCreationTest = ScreensFixture;

TEST_F(ShowCreationTest, withoutConsentTheNewShowIsTurnedOffThePartnerListing) {
    auto store = signedInStore();
    // The last argument is the listing consent. With false, creation is followed by a PATCH
    // turning the opt-in off, since the fake server creates shows opted in, as the next test's
    // final check shows.
    const auto show = await(ShowCreation::create(store.get(), "new-show", "新番組", "", "me", false));
    ASSERT_TRUE(show.has_value());
    EXPECT_FALSE(server.show("new-show")->radioVelmarOptIn);
    EXPECT_FALSE(store->hasLastError());
}

TEST_F(ShowCreationTest, aFailedCorrectionIsTriedOnceMoreAndThenFailsTheCreation) {
    auto store = signedInStore();
    // Two scripted failures cover the correction and its single retry, so the show stays opted in
    // and create yields nothing.
    server.scriptReply("PATCH", "/api/v1/shows/new-show", 500, R"({"message":"down"})", 2);
    const auto show = await(ShowCreation::create(store.get(), "new-show", "新番組", "", "me", false));
    EXPECT_FALSE(show.has_value()) << "a show left listed by the partners is no successful creation";
    EXPECT_TRUE(store->hasLastError());
    EXPECT_EQ(server.requestsTo("PATCH", "/api/v1/shows/new-show").size(), 2);
    EXPECT_TRUE(server.show("new-show")->radioVelmarOptIn);
}

TEST_F(ShowCreationTest, aCorrectionThatTakesOnTheSecondTryIsASuccessWithoutAStaleError) {
    auto store = signedInStore();
    // Only the first correction fails. The retry succeeds, and the error left by the first attempt
    // must not remain.
    server.scriptReply("PATCH", "/api/v1/shows/new-show", 500, R"({"message":"down"})", 1);
    const auto show = await(ShowCreation::create(store.get(), "new-show", "新番組", "", "me", false));
    ASSERT_TRUE(show.has_value());
    EXPECT_FALSE(server.show("new-show")->radioVelmarOptIn);
    EXPECT_FALSE(store->hasLastError());
}

TEST_F(ShowCreationTest, withConsentNoCorrectionIsSent) {
    auto store = signedInStore();
    // Consent is given both through the provider and through the argument; no PATCH is then
    // recorded for the path checked below.
    store->setListingConsentProvider([] { return true; });
    const auto show = await(ShowCreation::create(store.get(), "new-show", "新番組", "", "me", true));
    ASSERT_TRUE(show.has_value());
    EXPECT_TRUE(server.requestsTo("PATCH", "/api/v1/shows").isEmpty());
    EXPECT_TRUE(server.show("new-show")->radioVelmarOptIn);
}

using AccountFiguresTest = ScreensFixture;

TEST_F(AccountFiguresTest, figuresComeWithTheKeychainsToken) {
    // Storage figures are set on the fake account before sign-in so that load has values to
    // return.
    server.setStorage("alice", 1'200'000'000, 10'000'000'000);
    auto store = signedInStore();
    server.clearRequests();
    const auto info = await(AccountFigures::load(*store));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->storageUsed, 1'200'000'000);
    ASSERT_EQ(server.requestsTo("GET", "/api/v1/me").size(), 1);
    EXPECT_EQ(server.requestsTo("GET", "/api/v1/me").first().header("authorization"), "Bearer session-alice");
}

TEST_F(AccountFiguresTest, noRequestIsSentWithoutAToken) {
    HostingStore signedOut;
    EXPECT_EQ(await(AccountFigures::load(signedOut)), std::nullopt);
    auto store = signedInStore();
    // Once the keychain entry is gone, load finds no token and returns nothing without contacting
    // the server, although the store still counts as signed in.
    HostingKeychain::remove(); // removed elsewhere; the store still holds its copy
    server.clearRequests();
    EXPECT_EQ(await(AccountFigures::load(*store)), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty()) << "an empty token can only be refused";
}

TEST_F(AccountFiguresTest, aRefusalGivesNothing) {
    auto store = signedInStore();
    // A 500 on the account request yields nullopt rather than partial figures.
    server.scriptReply("GET", "/api/v1/me", 500, R"({"message":"down"})");
    EXPECT_EQ(await(AccountFigures::load(*store)), std::nullopt);
}
