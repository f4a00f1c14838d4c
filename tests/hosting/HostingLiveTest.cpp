/*
 * Tests the live-broadcast calls: slots, onboarding, reservations, booking, go-live info and
 * cancelling. SetUp gives the server one available 30-minute slot before each test. Successful
 * replies must decode as a whole, a refused booking comes back as a LiveBookResult instead of a
 * failure, and reservation ids travel as one percent-encoded path segment.
 */
#include "HostingFixture.h"

using TestSupport::await;

class HostingLiveTest : public HostingFixture {
protected:
    void SetUp() override {
        HostingFixture::SetUp();
        // This slot's startUTC is what slots_[0].id() returns below.
        server.setLiveSlots(QJsonArray{QJsonObject{{"startUTC", "2026-12-17T12:00:00Z"},
                                                   {"labelJst", "12/17(木) 21:00"},
                                                   {"durationMin", 30},
                                                   {"available", true}}});
    }
};

TEST_F(HostingLiveTest, readsWholeReplies) {
    const LiveSlotsResponse reply = await(HostingAPI::liveSlots(token));
    EXPECT_EQ(reply.broadcaster.status, "approved");
    EXPECT_EQ(reply.slotMinutes, 30);
    ASSERT_EQ(reply.slots_.size(), 1);
    EXPECT_EQ(reply.slots_[0].id(), "2026-12-17T12:00:00Z");

    EXPECT_EQ(await(HostingAPI::liveOnboarding(token)).guidelines, "放送のガイドライン");
    EXPECT_TRUE(await(HostingAPI::liveReservations(token)).reservations.isEmpty());

    // The display name is sent untrimmed, together with agreeGuidelines set to true.
    const BroadcasterProfile applied = await(HostingAPI::liveApplyOnboarding(token, " 夜の放送 "));
    EXPECT_EQ(server.requests().last().json(),
              (QJsonObject{{"displayName", " 夜の放送 "}, {"agreeGuidelines", true}}));
    EXPECT_EQ(applied.status, "pending");

    // The slot lacks "available", so the whole reply is refused in the json domain.
    server.scriptReply(
        "GET", "/api/v1/live/slots", 200,
        R"({"broadcaster":{"status":"approved"},"slotMinutes":30,"weeklyLimit":2,"slots":[{"startUTC":"t","labelJst":"l","durationMin":30}]})");
    EXPECT_EQ(failureOf(HostingAPI::liveSlots(token)).domain(), HostingErrors::json);
    // An onboarding reply without a broadcaster profile also fails in the json domain.
    server.scriptReply("POST", "/api/v1/live/onboarding", 200, R"({"ok":true})");
    EXPECT_EQ(failureOf(HostingAPI::liveApplyOnboarding(token, "x")).domain(), HostingErrors::json);
    server.scriptReply("GET", "/api/v1/live/reservations", 401, R"({"message":"expired"})");
    EXPECT_EQ(failureOf(HostingAPI::liveReservations(token)).code(), 401);
}

TEST_F(HostingLiveTest, bookingSendsOnlyGivenKeysAndCancelUsesOneSegment) {
    // Only given values are sent: the empty title is included, and the two nullopt arguments are
    // left out.
    const LiveBookResult booked =
        await(HostingAPI::liveBook(token, "2026-12-17T12:00:00Z", QString(""), std::nullopt, std::nullopt));
    EXPECT_EQ(server.requests().last().json(),
              (QJsonObject{{"slotStartUTC", "2026-12-17T12:00:00Z"}, {"title", ""}}));
    ASSERT_EQ(booked.kind, LiveBookResult::Kind::created);
    const QString id = booked.reservation->id;

    server.setGoLiveInfo(id, QJsonObject{{"connection", QJsonObject{{"host", "stream.example.com"},
                                                                    {"port", 8000},
                                                                    {"mount", "/live"},
                                                                    {"username", "u"},
                                                                    {"password", "p"},
                                                                    {"tls", true},
                                                                    {"format", "mp3"}}}});
    const LiveGoLiveInfo info = await(HostingAPI::liveGoLiveInfo(token, id));
    ASSERT_TRUE(info.connection.has_value());
    EXPECT_EQ(info.connection->mount, "/live");
    // A reply without an opening jingle reads as nullopt.
    EXPECT_FALSE(info.openingJingleURL.has_value());

    await(HostingAPI::liveCancel(token, id));
    EXPECT_TRUE(await(HostingAPI::liveReservations(token)).reservations.isEmpty());
    // "../slots" is encoded as one segment, so it names no reservation and the server answers 404.
    EXPECT_EQ(failureOf(HostingAPI::liveCancel(token, "../slots")).code(), 404);
    EXPECT_EQ(server.requests().last().target, "/api/v1/live/reservations/..%2Fslots");
}

// A 403 with the exact code onboarding_pending or onboarding_required becomes needsOnboarding,
// with pending set only for the first; a code in another case is rejected. Other refusals are
// rejected with a reason from errorMessage, such as "{}" for an empty object. A 200 reply in the
// row's shape is rejected with its body as reason.
TEST_F(HostingLiveTest, refusalsBecomeResultsInsteadOfFailures) {
    struct Case {
        int status;
        QByteArray body;
        LiveBookResult::Kind kind;
        bool pending;
        QString reason;
    };
    using K = LiveBookResult::Kind;
    const Case cases[] = {
        {200, R"({"reservation":{"id":"r"}})", K::rejected, false, R"({"reservation":{"id":"r"}})"},
        {403, R"({"code":"onboarding_pending","message":"審査中"})", K::needsOnboarding, true, ""},
        {403, R"({"code":"onboarding_required","message":"登録して"})", K::needsOnboarding, false, ""},
        {403, R"({"code":"Onboarding_required","message":"大文字"})", K::rejected, false, "大文字"},
        {409, R"({"code":7,"message":"埋まっています"})", K::rejected, false, "埋まっています"},
        {409, R"({"message":""})", K::rejected, false, ""},
        {400, R"({"error":{"message":"入れ子"}})", K::rejected, false, "入れ子"},
        {400, "{}", K::rejected, false, "{}"},
        {500, QByteArray("\xff\xfe", 2), K::rejected, false, ""},
        {401, R"({"error":"unauthorized"})", K::rejected, false, "unauthorized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        server.scriptReply("POST", "/api/v1/live/reservations", c.status, c.body);
        const LiveBookResult r =
            await(HostingAPI::liveBook(token, "t", std::nullopt, std::nullopt, std::nullopt));
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.pending, c.pending);
        EXPECT_EQ(r.reason, c.reason);
    }
    // A 201 reply in this shape is not a refusal and fails in the json domain instead.
    server.scriptReply("POST", "/api/v1/live/reservations", 201, R"({"id":"r"})");
    EXPECT_EQ(failureOf(HostingAPI::liveBook(token, "t", std::nullopt, std::nullopt, std::nullopt)).domain(),
              HostingErrors::json);
}

// An empty object decodes as go-live info without a connection, and an empty 204 reply completes
// liveCancel.
TEST_F(HostingLiveTest, emptyGoLiveReplyAndEmptyCancelReplyAreFine) {
    server.scriptReply("GET", "/api/v1/live/reservations/r1", 200, "{}");
    const LiveGoLiveInfo info = await(HostingAPI::liveGoLiveInfo(token, "r1"));
    EXPECT_FALSE(info.connection.has_value());
    server.scriptReply("DELETE", "/api/v1/live/reservations/r1", 204, "");
    await(HostingAPI::liveCancel(token, "r1"));
}
