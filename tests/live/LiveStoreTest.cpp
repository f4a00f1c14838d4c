// The live store against the hosting stand-in: refresh, guidelines, onboarding, booking with each outcome,
// cancelling, go-live info, the reminders it hands over, its error text, and the slot-time parser.

#include "live/LiveStore.h"

#include "hosting/HostingKeychain.h"
#include "live/SlotTime.h"
#include "support/AwaitFuture.h"
#include "support/FakeHostingServer.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

using TestSupport::await;

namespace {

// Drives the live store against the fake hosting server, which SetUp starts, installs as the
// service, and fills with one account whose token is saved in an in-memory keychain, two slots of
// which one is open, four reservations in different states, and one show. Each test builds its own
// store, awaits its futures and then reads the published lists, the busy flag and the last error,
// while scripted replies and drops on the server make single calls fail. reservation() and slot()
// build the JSON rows the server returns.
QJsonObject reservation(const QString& id, const QString& start, const QString& status,
                        const std::optional<QString>& title = std::nullopt) {
    QJsonObject o{{"id", id},
                  {"slotStart", start},
                  {"labelJst", "12/17(木) 21:00"},
                  {"durationMin", 30},
                  {"status", status}};
    if (title) {
        o.insert("title", *title);
    }
    return o;
}

QJsonObject slot(const QString& start, const QString& label, bool available) {
    return QJsonObject{
        {"startUTC", start}, {"labelJst", label}, {"durationMin", 30}, {"available", available}};
}

class LiveStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.installAsService();
        HostingKeychain::setStore(std::make_shared<MemorySecretStore>());
        token = server.addAccount("identity-alice", "alice");
        // save() returns a value only on failure, so an empty optional means the token is stored.
        ASSERT_FALSE(HostingKeychain::save(token).has_value());
        server.setLiveSlots(QJsonArray{slot("2026-12-17T12:00:00Z", "12/17(木) 21:00", true),
                                       slot("2026-12-17T12:30:00Z", "12/17(木) 21:30", false)});
        server.setReservations(QJsonArray{reservation("r1", "2026-12-20T12:00:00Z", "approved", "夜の部"),
                                          reservation("r2", "2026-12-18T12:00:00Z", "live"),
                                          reservation("r3", "2026-12-01T12:00:00Z", "pending"),
                                          reservation("r4", "2026-11-01T12:00:00Z", "rejected")});
        FakeHostingServer::Show show;
        show.slug = "night-talk";
        show.title = "夜トーク";
        show.ownerSub = "alice";
        server.addShow(show);
    }
    // Removing the store after each test keeps the memory keychain and its token from carrying
    // over.
    void TearDown() override { HostingKeychain::setStore(nullptr); }

    TestSupport::ScopedTestRoot root;
    FakeHostingServer server;
    QString token;
};

TEST_F(LiveStoreTest, refreshPublishesListsAndHandsUpcomingReservationsToTheReminders) {
    LiveStore store;
    // Before any refresh the broadcaster status is none and the slot length defaults to 30
    // minutes.
    EXPECT_EQ(store.broadcaster().status, "none");
    EXPECT_EQ(store.slotMinutes(), 30);
    QList<LiveReminderEntry> reminded;
    int authorizations = 0;
    store.setReminderHooks([&] { ++authorizations; },
                           [&](const QList<LiveReminderEntry>& e) { reminded = e; });
    QSignalSpy busy(&store, &LiveStore::isBusyChanged);

    await(store.refresh());
    EXPECT_FALSE(store.isBusy());
    // One refresh turns busy on and then off, hence exactly two signals.
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(store.broadcaster().status, "approved");
    EXPECT_EQ(store.slots_().size(), 2);
    // Only the slot marked available counts as open.
    ASSERT_EQ(store.openSlots().size(), 1);
    EXPECT_EQ(store.openSlots()[0].startUTC, "2026-12-17T12:00:00Z");
    // The pending and rejected rows are not among the upcoming ones, which keep the server's order
    // r1, r2, while the next reservation is the earlier-starting r2.
    ASSERT_EQ(store.upcomingReservations().size(), 2);
    EXPECT_EQ(store.upcomingReservations()[0].id, "r1");
    EXPECT_EQ(store.upcomingReservations()[1].id, "r2");
    ASSERT_TRUE(store.nextReservation().has_value());
    EXPECT_EQ(store.nextReservation()->id, "r2");
    ASSERT_EQ(store.shows().size(), 1);
    EXPECT_EQ(store.shows()[0].slug, "night-talk");

    // Reminder authorization is asked for once per refresh, and the entries handed over carry the
    // title, or a fixed default title when none was set, plus the parsed UTC start.
    EXPECT_EQ(authorizations, 1);
    ASSERT_EQ(reminded.size(), 2);
    EXPECT_EQ(reminded[0].title, "夜の部");
    EXPECT_EQ(reminded[1].title, "生放送"); // no title
    EXPECT_EQ(reminded[1].slotStart, QDateTime(QDate(2026, 12, 18), QTime(12, 0), Qt::UTC));
}

TEST_F(LiveStoreTest, nextReservationComparesTimesNotTexts) {
    // The same instant order written with offsets: text order and time order disagree.
    server.setReservations(QJsonArray{reservation("text-first", "2026-12-17T23:30:00Z", "approved"),
                                      reservation("unreadable", "soon", "approved"),
                                      reservation("time-first", "2026-12-18T07:00:00+09:00", "approved"),
                                      reservation("same-instant", "2026-12-17T22:00:00Z", "approved")});
    LiveStore store;
    await(store.refresh());
    ASSERT_TRUE(store.nextReservation().has_value());
    // 07:00+09:00 is 22:00Z, before 23:30Z although its text sorts after; an equal instant listed later
    // loses.
    EXPECT_EQ(store.nextReservation()->id, "time-first");

    server.setReservations(QJsonArray{reservation("unreadable", "soon", "approved")});
    await(store.refresh());
    // With only an unreadable start left, it is still chosen as next, but reminderEntries() skips
    // it since it has no time to remind at.
    EXPECT_EQ(store.nextReservation()->id, "unreadable");
    EXPECT_TRUE(store.reminderEntries().isEmpty()); // listed, but never reminded
}

TEST_F(LiveStoreTest, failedRefreshKeepsListsAndAnySuccessClearsTheError) {
    LiveStore store;
    await(store.refresh());
    // Only the reservations call fails, with 401 and a message: the error text joins status and
    // message, and both lists keep their earlier contents although the server's slots were
    // emptied.
    server.scriptReply("GET", "/api/v1/live/reservations", 401, R"({"message":"セッション切れ"})");
    server.setLiveSlots(QJsonArray{});
    await(store.refresh());
    ASSERT_TRUE(store.lastError().has_value());
    EXPECT_EQ(*store.lastError(), "サーバーエラー(401): セッション切れ");
    EXPECT_EQ(store.slots_().size(), 2);
    EXPECT_EQ(store.upcomingReservations().size(), 2);
    EXPECT_FALSE(store.isBusy());

    await(store.loadGuidelines());
    // A later successful call of any kind clears the error.
    EXPECT_FALSE(store.lastError().has_value());
    EXPECT_EQ(store.guidelines(), "放送のガイドライン");

    // The message is also found when nested under error.message.
    server.scriptReply("GET", "/api/v1/live/onboarding", 500, R"({"error":{"message":"落ちました"}})");
    await(store.loadGuidelines());
    EXPECT_EQ(store.lastError().value_or(""), "サーバーエラー(500): 落ちました");
    await(store.refresh());
    EXPECT_FALSE(store.lastError().has_value());
    // The successful refresh now picks up the emptied slot list.
    EXPECT_TRUE(store.slots_().isEmpty());
}

TEST_F(LiveStoreTest, failingShowsCallIsIgnored) {
    LiveStore store;
    await(store.refresh());
    // A failing call to the me endpoint, which feeds the shows, neither sets an error nor clears
    // the shows from the earlier refresh.
    server.scriptReply("GET", "/api/v1/me", 500, R"({"message":"x"})");
    await(store.refresh());
    EXPECT_EQ(store.shows().size(), 1);
    EXPECT_FALSE(store.lastError().has_value());
}

TEST_F(LiveStoreTest, bookingOutcomesAreResultsAndRefreshTheStore) {
    LiveStore store;
    await(store.refresh());
    const LiveSlot open = store.openSlots().at(0);

    const auto created = await(store.book(open, QStringLiteral("今週の話"), QStringLiteral("night-talk")));
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->kind, LiveBookResult::Kind::created);
    const QJsonObject sent = server.requestsTo("POST", "/api/v1/live/reservations").last().json();
    // The body carries the slot start, with title and show slug only when given; the rejected
    // booking below, with neither, sends just slotStartUTC.
    EXPECT_EQ(sent, (QJsonObject{{"slotStartUTC", "2026-12-17T12:00:00Z"},
                                 {"title", "今週の話"},
                                 {"showSlug", "night-talk"}}));
    EXPECT_EQ(store.upcomingReservations().size(), 3); // refreshed
    EXPECT_FALSE(store.isBusy());

    // A 409 with a reason is a result of kind rejected, not an error, so lastError stays empty.
    server.scriptReply("POST", "/api/v1/live/reservations", 409,
                       R"({"code":"weekly_limit","message":"今週は予約済みです"})");
    const auto rejected = await(store.book(open, std::nullopt, std::nullopt));
    ASSERT_TRUE(rejected.has_value());
    EXPECT_EQ(rejected->kind, LiveBookResult::Kind::rejected);
    EXPECT_EQ(rejected->reason, "今週は予約済みです");
    EXPECT_FALSE(store.lastError().has_value());
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/live/reservations").last().json(),
              (QJsonObject{{"slotStartUTC", "2026-12-17T12:00:00Z"}}));

    // Once the broadcaster is pending, book() answers needsOnboarding with pending set, and the
    // store's broadcaster status follows.
    server.setBroadcaster(QJsonObject{{"status", "pending"}});
    const auto pending = await(store.book(open, std::nullopt, std::nullopt));
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(pending->kind, LiveBookResult::Kind::needsOnboarding);
    EXPECT_TRUE(pending->pending);
    EXPECT_EQ(store.broadcaster().status, "pending");

    // A dropped connection gives no result at all and sets lastError, and busy still ends.
    server.scriptDrop("POST", "/api/v1/live/reservations");
    const auto dropped = await(store.book(open, std::nullopt, std::nullopt));
    EXPECT_FALSE(dropped.has_value());
    EXPECT_TRUE(store.lastError().has_value());
    EXPECT_FALSE(store.isBusy());
}

TEST_F(LiveStoreTest, onboardingCancelAndGoLiveInfo) {
    LiveStore store;
    server.setBroadcaster(QJsonObject{{"status", "none"}});
    // After onboarding succeeds the store shows status pending and the display name that was sent.
    EXPECT_TRUE(await(store.applyOnboarding(QStringLiteral("夜の放送"))));
    EXPECT_EQ(store.broadcaster().status, "pending");
    EXPECT_EQ(store.broadcaster().displayName.value_or(""), "夜の放送");
    server.setBroadcaster(QJsonObject{{"status", "approved"}});

    await(store.refresh());
    const LiveReservation first = store.upcomingReservations().at(0);
    // Go-live info for the first upcoming reservation returns the connection details and the
    // opening jingle URL.
    server.setGoLiveInfo(first.id, QJsonObject{{"connection", QJsonObject{{"host", "127.0.0.1"},
                                                                          {"port", 8000},
                                                                          {"mount", "live"},
                                                                          {"username", "u"},
                                                                          {"password", "p"},
                                                                          {"tls", false},
                                                                          {"format", "aac"}}},
                                               {"openingJingleURL", "https://example.com/j.mp3"}});
    const auto info = await(store.goLiveInfo(first));
    ASSERT_TRUE(info.has_value());
    ASSERT_TRUE(info->connection.has_value());
    EXPECT_EQ(info->connection->mount, "live");
    EXPECT_EQ(info->openingJingleURL.value_or(""), "https://example.com/j.mp3");

    EXPECT_TRUE(await(store.cancel(first)));
    // Cancelling removes the reservation from the upcoming list, leaving one of the two.
    EXPECT_EQ(store.upcomingReservations().size(), 1);
    EXPECT_FALSE(await(store.cancel(first))); // gone: the service says 404
    EXPECT_TRUE(store.lastError().has_value());
    // Go-live info for the cancelled reservation fails as well.
    EXPECT_FALSE(await(store.goLiveInfo(first)).has_value());
    EXPECT_FALSE(store.isBusy());
}

TEST_F(LiveStoreTest, withoutATokenEveryOperationReturnsAtOnce) {
    // With the token removed, every call resolves without a request, without turning busy and
    // without an error.
    HostingKeychain::remove();
    LiveStore store;
    QSignalSpy busy(&store, &LiveStore::isBusyChanged);
    await(store.refresh());
    await(store.loadGuidelines());
    EXPECT_FALSE(await(store.applyOnboarding("x")));
    EXPECT_FALSE(await(store.book(LiveSlot{}, std::nullopt, std::nullopt)).has_value());
    EXPECT_FALSE(await(store.cancel(LiveReservation{})));
    EXPECT_FALSE(await(store.goLiveInfo(LiveReservation{})).has_value());
    EXPECT_EQ(busy.count(), 0);
    EXPECT_FALSE(store.lastError().has_value());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(SlotTime, parsesInternetDateTimesWithAndWithoutFraction) {
    const QDateTime noon(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
    // Accepted forms are a full date, T, seconds and a zone of Z or ±hh:mm, with an optional
    // fraction kept to the millisecond; offsets are converted, so 21:00+09:00 equals 12:00Z.
    EXPECT_EQ(SlotTime::date("2026-12-17T12:00:00.000Z"), noon);
    EXPECT_EQ(SlotTime::date("2026-12-17T12:00:00Z"), noon);
    EXPECT_EQ(SlotTime::date("2026-12-17T21:00:00+09:00"), noon);
    EXPECT_EQ(SlotTime::date("2026-12-17T12:00:00.250Z"), noon.addMSecs(250));
    // Rejected: date only, no seconds, a space instead of T, no zone, month 13 and an offset
    // without its colon.
    for (const char* bad : {"2026-12-17", "2026-12-17T12:00Z", "2026-12-17 12:00:00Z", "2026-12-17T12:00:00",
                            "2026-13-17T12:00:00Z", "2026-12-17T12:00:00+0900", ""}) {
        EXPECT_FALSE(SlotTime::date(bad).has_value()) << bad;
    }
}

} // namespace
