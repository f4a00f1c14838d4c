/*
 * Exercises HostingAPI against the loopback server that HostingFixture starts, checking how each
 * call builds its request and how it turns a reply into a value or a DomainError. Each test
 * scripts replies with scriptReply or scriptDrop, makes the call, then waits with await or
 * failureOf and inspects both the result and what server.requests() recorded. Table-driven cases
 * cover status judging, error-message extraction, reply-shape checks, service-address and slug
 * validation, and percent-encoding of path segments. Where a call must be refused before sending,
 * the test spins the event loop and then finds no recorded request.
 */
#include "HostingFixture.h"
#include "platform/Preferences.h"

#include <QJsonDocument>
#include <QTcpServer>

using TestSupport::await;

// Adds nothing to HostingFixture, so every test starts with a running server, an in-memory secret
// store and the session token of the account added for alice.
class HostingAPITest : public HostingFixture {};

// Any status from 200 to 299 hands back the raw body unchanged. Anything else, including the 300
// boundary, becomes a hostingAPI DomainError whose code is the status and whose serverMessage is
// read from the body.
TEST_F(HostingAPITest, statusIsJudgedAndErrorRepliesBecomeMessages) {
    struct Case {
        int status;
        QByteArray body;
        QByteArray contentType;
        bool ok;
        QString message;
    };
    // The failing rows trace the message rules. For 401 the string "message" wins over "error".
    // For 403 "message" is a number, so the string "error" gives "e". For 409 the body is an
    // array, so its own text "[1,2]" is the message. Empty bodies give an empty message.
    const Case cases[] = {
        {200, R"({"a":1})", "application/json", true, {}},
        {204, "", "", true, {}},
        {299, "x", "text/plain", true, {}},
        {300, "", "text/plain", false, ""},
        {404, R"({"error":{"message":"番組がありません","code":"not_found"}})", "application/json", false,
         "番組がありません"},
        {400, R"({"error":{"code":"bad_slug"}})", "application/json", false, "bad_slug"},
        {401, R"({"message":"m","error":"e"})", "application/json", false, "m"},
        {403, R"({"message":5,"error":"e"})", "application/json", false, "e"},
        {409, R"([1,2])", "application/json", false, "[1,2]"},
        {500, "", "", false, ""},
        {502, "<html><body>Bad gateway</body></html>", "text/html", false,
         "<html><body>Bad gateway</body></html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Scripts this row's reply for the probe path with its own content type before the call
        // reads it.
        server.scriptReply("GET", "/api/v1/probe", c.status, c.body, 1, c.contentType);
        // The path is relative: request puts it under the service's /api/v1 base, as the recorded
        // target in headersFollowTokenAndBody shows.
        auto call = HostingAPI::request("probe", "GET", token);
        if (c.ok) {
            EXPECT_EQ(await(call), c.body);
            continue;
        }
        // failureOf fails the test on its own if the call succeeds, so a wrong ok flag shows up
        // here.
        const DomainError e = failureOf(call);
        EXPECT_EQ(e.domain(), ErrorDomains::hostingAPI);
        EXPECT_EQ(e.code(), c.status);
        EXPECT_EQ(e.userInfo().value("serverMessage").toString(), c.message);
        // Status and server message are joined into the visible text. For the 500 row the message
        // is empty, yet the colon and space after the status remain.
        EXPECT_EQ(e.localizedDescription(), QString("サーバーエラー(%1): %2").arg(c.status).arg(c.message));
        // isHTTPStatus matches this error against the row's status, the same code checked just
        // above.
        EXPECT_TRUE(HostingAPIError::isHTTPStatus(e, c.status));
    }
}

// errorMessage takes the first string among a top-level "message", error.message, error.code and a
// plain-string "error".
TEST_F(HostingAPITest, errorMessageReadsTheFirstStringInOrder) {
    struct Case {
        QByteArray body;
        QString message;
    };
    // When no candidate is a string, a JSON body comes back as its own compact text, as in the
    // null-message and array rows. An empty body, or bytes that do not parse, give an empty
    // message.
    const Case cases[] = {
        {R"({"message":"a","error":{"message":"b"}})", "a"},
        {R"({"error":{"message":"b","code":"c"}})", "b"},
        {R"({"error":{"message":1,"code":"c"}})", "c"},
        {R"({"error":{"code":2},"message":null})", "{\"error\":{\"code\":2},\"message\":null}"},
        {R"({"error":"plain"})", "plain"},
        {R"(["not","an","object"])", R"(["not","an","object"])"},
        {"", ""},
        {QByteArray("\xff\xfe\x00x", 4), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostingAPI::errorMessage(c.body), c.message) << c.body.toStdString();
    }
    // invalidResponse carries code 0, which is what the reply-shape tests below match with code()
    // == 0.
    EXPECT_EQ(HostingAPIError::invalidResponse().localizedDescription(),
              "サーバーの応答を解釈できませんでした");
    EXPECT_EQ(HostingAPIError::invalidResponse().code(), 0);
}

// requestRaw does not judge the status. A 409 comes back as a value holding status and body
// instead of failing.
TEST_F(HostingAPITest, requestRawHandsBackEveryStatus) {
    server.scriptReply("POST", "/api/v1/probe", 409, R"({"code":"taken"})");
    const auto reply = await(HostingAPI::requestRaw("probe", "POST", token, QJsonObject{{"x", 1}}));
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.body, R"({"code":"taken"})");
}

// A token adds a bearer authorization header, and a JSON body adds a content-type and a compact
// serialization. With no token and no body, both headers and the body are left out.
TEST_F(HostingAPITest, headersFollowTokenAndBody) {
    // onFailed maps any failure to an empty result, so the reply does not matter and only the
    // recorded requests are checked.
    await(HostingAPI::request("probe", "POST", token, QJsonObject{{"k", "v"}, {"n", QJsonValue::Null}})
              .onFailed([](const DomainError&) { return QByteArray(); }));
    await(HostingAPI::request("probe", "GET", std::nullopt).onFailed([](const DomainError&) {
        return QByteArray();
    }));
    const auto& sent = server.requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, "/api/v1/probe");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    // A null member stays in the sent object instead of being dropped.
    EXPECT_EQ(sent[0].json(), (QJsonObject{{"k", "v"}, {"n", QJsonValue::Null}}));
    // No newline in the body means the object was written in compact form.
    EXPECT_FALSE(sent[0].body.contains('\n'));
    EXPECT_FALSE(sent[1].hasHeader("authorization"));
    EXPECT_FALSE(sent[1].hasHeader("content-type"));
    EXPECT_TRUE(sent[1].body.isEmpty());
}

// NaN cannot be written as JSON, so the call fails in the json domain before any request leaves.
TEST_F(HostingAPITest, aBodyThatJsonCannotHoldIsNotSent) {
    const DomainError e = failureOf(HostingAPI::request(
        "probe", "POST", token, QJsonObject{{"x", std::numeric_limits<double>::quiet_NaN()}}));
    EXPECT_EQ(e.domain(), HostingErrors::json);
    // Running the event loop for a while gives a wrongly sent request time to reach the server
    // before the empty check.
    TestSupport::spin(50);
    EXPECT_TRUE(server.requests().isEmpty());
}

// userInfo needs a JSON object with an object under "user" whose fields have the expected types.
TEST_F(HostingAPITest, replyKeyReadingRefusesOtherShapes) {
    // A top-level array is refused as invalidResponse (code 0).
    server.scriptReply("GET", "/api/v1/me", 200, R"([{"user":{}}])");
    EXPECT_EQ(failureOf(HostingAPI::userInfo(token)).code(), 0);
    // A body that does not parse as JSON fails in the json domain.
    server.scriptReply("GET", "/api/v1/me", 200, "user: alice", 1, "text/plain");
    EXPECT_EQ(failureOf(HostingAPI::userInfo(token)).domain(), HostingErrors::json);
    // A missing "user" key, or a "user" that is a string, fails in the hostingAPI domain.
    server.scriptReply("GET", "/api/v1/me", 200, R"({"shows":[]})");
    EXPECT_EQ(failureOf(HostingAPI::userInfo(token)).domain(), ErrorDomains::hostingAPI);
    server.scriptReply("GET", "/api/v1/me", 200, R"({"user":"alice"})");
    EXPECT_EQ(failureOf(HostingAPI::userInfo(token)).domain(), ErrorDomains::hostingAPI);
    // storageUsed given as a string fails field decoding, so the failure is in the json domain.
    server.scriptReply("GET", "/api/v1/me", 200,
                       R"({"user":{"sub":"a","storageUsed":"1","storageLimit":2}})");
    EXPECT_EQ(failureOf(HostingAPI::userInfo(token)).domain(), HostingErrors::json);
}

TEST_F(HostingAPITest, transportFailuresPassThroughAsNetworkErrors) {
    // The server drops the connection, which must surface as a network-domain error with a nonzero
    // code.
    server.scriptDrop("GET", "/api/v1/me", 5);
    const DomainError dropped = failureOf(HostingAPI::userInfo(token));
    EXPECT_EQ(dropped.domain(), ErrorDomains::network);
    EXPECT_NE(dropped.code(), 0);

    // Listening on port 0 picks a free port, and closing it at once leaves an address where
    // nothing accepts, so the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    Preferences::shared().setString(HostingAPI::baseURLKey, QString("http://127.0.0.1:%1").arg(port));
    const DomainError refused = failureOf(HostingAPI::userInfo(token));
    EXPECT_EQ(refused.domain(), ErrorDomains::network);
    // The code is Qt's QNetworkReply error value, passed through unchanged.
    EXPECT_EQ(refused.code(), int(QNetworkReply::ConnectionRefusedError));
}

TEST_F(HostingAPITest, onlyHttpsOrLoopbackServiceAddressesAreUsed) {
    struct Case {
        QString setting;
        bool accepted;
    };
    const Case cases[] = {
        {"https://hosting.example.com", true},
        {"https://hosting.example.com/", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost:8080", true},
        {"http://[::1]:8080", true},
        {"http://hosting.example.com", false},
        {"ftp://hosting.example.com", false},
        {"https://", false},
        {"https://user:pw@hosting.example.com", false},
        {"https://hosting.example.com/?a=1", false},
        {"hosting.example.com", false},
    };
    for (const auto& c : cases) {
        Preferences::shared().setString(HostingAPI::baseURLKey, c.setting);
        bool accepted = true;
        try {
            HostingAPI::base();
        } catch (const DomainError& e) {
            accepted = false;
            EXPECT_EQ(e.domain(), HostingErrors::configuration);
        }
        EXPECT_EQ(accepted, c.accepted) << c.setting.toStdString();
    }
    // A trailing slash is dropped before /api/v1 is appended, so no double slash appears.
    Preferences::shared().setString(HostingAPI::baseURLKey, "https://hosting.example.com/");
    EXPECT_EQ(HostingAPI::base(), "https://hosting.example.com/api/v1");
    // With the setting removed, serviceBaseURL falls back to defaultBaseURL.
    Preferences::shared().remove(HostingAPI::baseURLKey);
    EXPECT_EQ(HostingAPI::serviceBaseURL(), HostingAPI::defaultBaseURL);

    server.clearRequests();
    Preferences::shared().setString(HostingAPI::baseURLKey, "http://hosting.example.com");
    // For a normal call the refused address reaches the caller as a failed future in the
    // configuration domain.
    EXPECT_EQ(failureOf(HostingAPI::myShows(token)).domain(), HostingErrors::configuration);
}

// From the rows: only lowercase letters, digits and inner hyphens are accepted, 1 to 63 characters
// long. Leading or trailing hyphens, underscores, dots, slashes, spaces, escapes and non-ASCII are
// rejected.
TEST_F(HostingAPITest, slugsTypedByTheUserMustMatchTheStrictPattern) {
    struct Case {
        QString slug;
        bool valid;
    };
    const Case cases[] = {
        {"my-show", true},         {"a", true},        {"show2026", true}, {QString(63, 'a'), true},
        {QString(64, 'a'), false}, {"", false},        {"-show", false},   {"show-", false},
        {"My-Show", false},        {"show/..", false}, {"sh ow", false},   {"番組", false},
        {"show?x=1", false},       {"show%2F", false}, {"show_1", false},  {"show.", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostingAPI::isValidSlug(c.slug), c.valid) << c.slug.toStdString();
    }
    // importShow checks the slug first, so "../me" fails in the validation domain and nothing is
    // sent.
    const DomainError e = failureOf(HostingAPI::importShow(token, "https://feed.example.com/rss", "../me"));
    EXPECT_EQ(e.domain(), HostingErrors::validation);
    TestSupport::spin(50);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Each identifier goes into the URL as a single percent-encoded segment. For example
// "odd/slug?x#y" becomes odd%2Fslug%3Fx%23y, while unreserved characters such as A-Z, 9, -, ., _
// and ~ stay as they are.
TEST_F(HostingAPITest, identifiersTravelAsOnePercentEncodedSegment) {
    addShow("odd/slug?x#y");
    FakeHostingServer::Show* show = server.show("odd/slug?x#y");
    // Seeds the members and episode that the DELETE calls are expected to remove.
    show->memberSubs = QStringList{"bob|x/y", "Az-._~9"};
    show->episodes.append(
        QJsonObject{{"id", "ep/1 2"}, {"title", "t"}, {"pubDate", "p"}, {"durationSec", 1}, {"bytes", 2}});

    await(HostingAPI::removeMember(token, "odd/slug?x#y", "bob|x/y"));
    await(HostingAPI::removeMember(token, "odd/slug?x#y", "Az-._~9"));
    await(HostingAPI::deleteEpisode(token, "odd/slug?x#y", "ep/1 2"));
    const auto sent = server.requestsTo("DELETE", "/api/v1/shows/");
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0].target, "/api/v1/shows/odd%2Fslug%3Fx%23y/members/bob%7Cx%2Fy");
    EXPECT_EQ(sent[1].target, "/api/v1/shows/odd%2Fslug%3Fx%23y/members/Az-._~9");
    EXPECT_EQ(sent[2].target, "/api/v1/shows/odd%2Fslug%3Fx%23y/episodes/ep%2F1%202");
    // Both lists end up empty, so the server mapped each encoded segment back to the original
    // identifier.
    EXPECT_TRUE(show->memberSubs.isEmpty());
    EXPECT_TRUE(show->episodes.isEmpty());
}

TEST_F(HostingAPITest, accountEndpointsReadTheirKeys) {
    server.setStorage("alice", 1234, 0);
    addShow("mine");
    addShow("theirs", "bob");
    server.show("theirs")->memberSubs << "alice";

    // signIn posts the identity token without an authorization header and returns the session
    // token issued for that identity.
    EXPECT_EQ(await(HostingAPI::signIn("identity-alice")), token);
    EXPECT_FALSE(server.requests().last().hasHeader("authorization"));
    EXPECT_EQ(server.requests().last().json(), (QJsonObject{{"identityToken", "identity-alice"}}));
    // An identity the server does not know yields a 401 failure.
    EXPECT_EQ(failureOf(HostingAPI::signIn("identity-nobody")).code(), 401);

    const RemoteUserInfo info = await(HostingAPI::userInfo(token));
    EXPECT_EQ(info.sub, "alice");
    EXPECT_EQ(info.storageUsed, 1234);
    EXPECT_EQ(info.storageLimit, 0);

    const auto shows = await(HostingAPI::myShows(token));
    ASSERT_EQ(shows.size(), 2);
    EXPECT_EQ(shows[0].slug, "mine");
    // myShows lists the show alice owns first, then the show she is a member of, each with its
    // role.
    EXPECT_EQ(shows[0].role, "owner");
    EXPECT_EQ(shows[1].role, "member");
    EXPECT_FALSE(shows[1].isOwn());

    // A token that is not a string is refused as invalidResponse (code 0).
    server.scriptReply("POST", "/api/v1/auth/apple", 200, R"({"token":42})");
    EXPECT_EQ(failureOf(HostingAPI::signIn("identity-alice")).code(), 0);
}

TEST_F(HostingAPITest, voiceProfilesAndTemplatesRoundTripAndFallBackToEmpty) {
    const QJsonObject voice{{"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                            {"name", "アリス"},
                            {"weights", QJsonArray{0.5, -1.25}},
                            {"createdAt", "2026-12-16T10:00:00Z"}};
    // The PUT stores the profiles on the server exactly as sent, and the GET returns them
    // unchanged.
    await(HostingAPI::putVoiceProfiles(token, {voice}));
    EXPECT_EQ(server.voices("alice"), QJsonArray{voice});
    EXPECT_EQ(await(HostingAPI::getVoiceProfiles(token)), QList<QJsonObject>{voice});

    // An object with no profile list reads as an empty list, but a top-level array is refused with
    // code 0.
    server.scriptReply("GET", "/api/v1/me/voices", 200, R"({"other":1})");
    EXPECT_TRUE(await(HostingAPI::getVoiceProfiles(token)).isEmpty());
    server.scriptReply("GET", "/api/v1/me/voices", 200, R"([{"id":"x"}])");
    EXPECT_EQ(failureOf(HostingAPI::getVoiceProfiles(token)).code(), 0);

    addShow("tpl");
    const QJsonArray templates{
        QJsonObject{{"id", "T1"}, {"name", "いつもの"}, {"createdAt", "2026-12-16T10:00:00Z"}}};
    await(HostingAPI::putShowTemplates(token, "tpl", templates));
    EXPECT_EQ(server.show("tpl")->templates, templates);
    EXPECT_EQ(await(HostingAPI::getShowTemplates(token, "tpl")), templates);
    // A "templates" value that is not an array also falls back to an empty list rather than
    // failing.
    server.scriptReply("GET", "/api/v1/shows/tpl/templates", 200, R"({"templates":{"not":"a list"}})");
    EXPECT_TRUE(await(HostingAPI::getShowTemplates(token, "tpl")).isEmpty());
}

TEST_F(HostingAPITest, showEndpointsWorkAgainstTheService) {
    addShow("news");
    FakeHostingServer::Show* show = server.show("news");
    show->memberSubs << "bob";
    show->episodes.append(QJsonObject{{"id", "e1"},
                                      {"title", "第1回"},
                                      {"pubDate", "2026-12-01T00:00:00Z"},
                                      {"durationSec", 61.5},
                                      {"bytes", 4096}});

    const RemoteShowDetail detail = await(HostingAPI::showDetail(token, "news"));
    EXPECT_EQ(detail.title, "番組 news");
    // The category is whatever the server fills in for a show that did not set one.
    EXPECT_EQ(detail.category, "Society & Culture");
    // The member list has the owner before the added member.
    EXPECT_EQ(await(HostingAPI::showMembers(token, "news")), (QStringList{"alice", "bob"}));
    const auto episodes = await(HostingAPI::showEpisodes(token, "news"));
    ASSERT_EQ(episodes.size(), 1);
    EXPECT_EQ(episodes[0].durationSec, 61.5);

    // The PATCH body carries only the opt-in flag.
    await(HostingAPI::setRadioVelmarOptIn(token, "news", false));
    EXPECT_FALSE(show->radioVelmarOptIn);
    EXPECT_EQ(server.requests().last().json(), (QJsonObject{{"radioVelmarOptIn", false}}));

    // The invite code created by alice lets a second account join as a member.
    const QString code = await(HostingAPI::createInvite(token, "news"));
    const QString bobToken = server.addAccount("identity-bob2", "carol");
    const RemoteShowSummary joined = await(HostingAPI::joinShow(bobToken, code));
    EXPECT_EQ(joined.slug, "news");
    EXPECT_EQ(joined.role, "member");
    EXPECT_EQ(failureOf(HostingAPI::joinShow(bobToken, "WRONG")).code(), 404);

    const RemoteShowSummary imported =
        await(HostingAPI::importShow(token, "https://old.example.com/feed.xml", "old-show"));
    EXPECT_EQ(imported.slug, "old-show");
    // importShow sends the feed address and slug under these keys.
    EXPECT_EQ(server.requests().last().json(),
              (QJsonObject{{"rssURL", "https://old.example.com/feed.xml"}, {"slug", "old-show"}}));
    EXPECT_EQ(failureOf(HostingAPI::showDetail(token, "missing")).code(), 404);
}

TEST_F(HostingAPITest, showReplyShapesFollowTheirOwnRules) {
    addShow("s");
    // The count of 2 covers both GETs that follow. A show without members reads as an empty member
    // list, while the same reply is refused with code 0 when episodes are expected.
    server.scriptReply("GET", "/api/v1/shows/s", 200, R"({"show":{"slug":"s"}})", 2);
    EXPECT_TRUE(await(HostingAPI::showMembers(token, "s")).isEmpty());
    EXPECT_EQ(failureOf(HostingAPI::showEpisodes(token, "s")).code(), 0);
    // A member list with a non-string entry reads as empty instead of failing.
    server.scriptReply("GET", "/api/v1/shows/s", 200, R"({"show":{"members":["a",3]}})");
    EXPECT_TRUE(await(HostingAPI::showMembers(token, "s")).isEmpty());
    // A "show" value that is not an object fails showDetail with code 0, and joinShow does the
    // same below.
    server.scriptReply("GET", "/api/v1/shows/s", 200, R"({"show":[]})");
    EXPECT_EQ(failureOf(HostingAPI::showDetail(token, "s")).code(), 0);
    server.scriptReply("POST", "/api/v1/shows/join", 200, R"({"show":"s"})");
    EXPECT_EQ(failureOf(HostingAPI::joinShow(token, "c")).code(), 0);

    // Calls that return nothing accept any 2xx, whatever its body.
    server.scriptReply("PATCH", "/api/v1/shows/s", 202, "accepted", 1, "text/plain");
    await(HostingAPI::setRadioVelmarOptIn(token, "s", true));
    server.scriptReply("PUT", "/api/v1/me/voices", 204, "");
    await(HostingAPI::putVoiceProfiles(token, {}));
}
