/*
 * Tests the two-step blob upload. uploadBlob first posts a generate-client-token request to the
 * service's /api/v1/upload with the session token, then PUTs the file to the blob endpoint. That
 * PUT carries the returned client token, with the pathname as a percent-encoded query value. The
 * server records both requests, so tests can check headers and bodies, and scripted replies break
 * one step at a time. Progress reporting, the pathname encoding table and artwork path naming are
 * checked on their own.
 */
#include "HostingFixture.h"

#include <QThread>
#include <mutex>

using TestSupport::await;

class HostingBlobUploadTest : public HostingFixture {};

TEST_F(HostingBlobUploadTest, uploadsInTwoStepsWithTheClientToken) {
    // 300,003 bytes with a distinct tail, so a truncated upload would not match the stored blob.
    const QByteArray audio = QByteArray(300'000, 'a') + "end";
    const QString path = writeFile("take.m4a", audio);
    const QString url = await(HostingAPI::uploadBlob(token, path, "audio/mp4", "audio/ABC.m4a"));
    EXPECT_EQ(url, server.baseURL() + "/blobs/audio/ABC.m4a");
    EXPECT_EQ(server.blob("audio/ABC.m4a"), audio);
    EXPECT_EQ(server.blobContentType("audio/ABC.m4a"), "audio/mp4");

    const auto tokenRequests = server.requestsTo("POST", "/api/v1/upload");
    ASSERT_EQ(tokenRequests.size(), 1);
    const QJsonObject body = tokenRequests[0].json();
    EXPECT_EQ(body.value("type").toString(), "blob.generate-client-token");
    const QJsonObject payload = body.value("payload").toObject();
    EXPECT_EQ(payload.value("pathname").toString(), "audio/ABC.m4a");
    EXPECT_EQ(payload.value("callbackUrl").toString(), server.baseURL() + "/api/v1/upload");
    // clientPayload must be present with a null value, not left out.
    EXPECT_TRUE(payload.contains("clientPayload") && payload.value("clientPayload").isNull());
    EXPECT_EQ(payload.value("multipart"), QJsonValue(false));
    EXPECT_EQ(tokenRequests[0].header("authorization"), "Bearer " + token.toUtf8());

    const auto puts = server.requestsTo("PUT", "/api/blob/");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].target, "/api/blob/?pathname=audio%2FABC.m4a");
    // The PUT carries the client token from step one, not the session token.
    EXPECT_TRUE(puts[0].header("authorization").startsWith("Bearer vercel_blob_client_"));
    EXPECT_EQ(puts[0].header("x-api-version"), "12");
    EXPECT_EQ(puts[0].header("x-vercel-blob-access"), "public");
    EXPECT_EQ(puts[0].header("x-content-type"), "audio/mp4");
    EXPECT_EQ(puts[0].header("content-type"), "audio/mp4");
    // content-length equals the file size, 300003 here.
    EXPECT_EQ(puts[0].header("content-length"), QByteArray::number(audio.size()));
}

// Unreserved characters and the listed sub-delimiters, ":" and "@" pass through. Space, "+", "&",
// "=", "?", "#" and "/" are escaped, and non-ASCII text becomes its UTF-8 bytes, three escapes per
// character in the last row.
TEST_F(HostingBlobUploadTest, blobPathsArePercentEncodedForTheQuery) {
    struct Case {
        QString pathname;
        QString encoded;
    };
    const Case cases[] = {
        {"audio/x.m4a", "audio%2Fx.m4a"},
        {"audio/A-B_C.~!$'()*,;:@.wav", "audio%2FA-B_C.~!$'()*,;:@.wav"},
        {"a b+c&d=e?f#g", "a%20b%2Bc%26d%3De%3Ff%23g"},
        {"音声/1", "%E9%9F%B3%E5%A3%B0%2F1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostingAPI::encodeBlobPathname(c.pathname), c.encoded) << c.pathname.toStdString();
    }
    const QString path = writeFile("x.wav", "RIFF");
    await(HostingAPI::uploadBlob(token, path, "audio/wav", "audio/a b+c&d=e.wav"));
    EXPECT_EQ(server.requestsTo("PUT", "/api/blob/").last().target,
              "/api/blob/?pathname=audio%2Fa%20b%2Bc%26d%3De.wav");
    EXPECT_EQ(server.blob("audio/a b+c&d=e.wav"), "RIFF");
}

TEST_F(HostingBlobUploadTest, failuresOfEitherStep) {
    const QString path = writeFile("x.m4a", "data");
    // A token reply with no client token fails with code 0, and no PUT is attempted.
    server.scriptReply("POST", "/api/v1/upload", 200, R"({"type":"blob.generate-client-token"})");
    EXPECT_EQ(failureOf(HostingAPI::uploadBlob(token, path, "audio/mp4", "audio/x.m4a")).code(), 0);
    EXPECT_TRUE(server.requestsTo("PUT", "/api/blob/").isEmpty());

    // A PUT reply without a URL also fails with code 0.
    server.scriptReply("PUT", "/api/blob/", 200, R"({"pathname":"audio/x.m4a"})");
    EXPECT_EQ(failureOf(HostingAPI::uploadBlob(token, path, "audio/mp4", "audio/x.m4a")).code(), 0);

    // Errors from the blob step use the same status and serverMessage extraction as service calls.
    server.scriptReply("PUT", "/api/blob/", 403,
                       R"({"error":{"message":"quota exceeded","code":"forbidden"}})");
    const DomainError refused = failureOf(HostingAPI::uploadBlob(token, path, "audio/mp4", "audio/x.m4a"));
    EXPECT_EQ(refused.code(), 403);
    EXPECT_EQ(refused.userInfo().value("serverMessage").toString(), "quota exceeded");

    // A 200 PUT reply that is not JSON fails in the json domain.
    server.scriptReply("PUT", "/api/blob/", 200, "stored", 1, "text/plain");
    EXPECT_EQ(failureOf(HostingAPI::uploadBlob(token, path, "audio/mp4", "audio/x.m4a")).domain(),
              HostingErrors::json);

    server.scriptReply("POST", "/api/v1/upload", 401, R"({"message":"expired"})");
    EXPECT_EQ(failureOf(HostingAPI::uploadBlob(token, path, "audio/mp4", "audio/x.m4a")).code(), 401);

    // A file that does not exist fails in the file domain.
    const DomainError missing =
        failureOf(HostingAPI::uploadBlob(token, root.path() + "/gone.m4a", "audio/mp4", "audio/g.m4a"));
    EXPECT_EQ(missing.domain(), HostingErrors::file);
}

TEST_F(HostingBlobUploadTest, progressArrivesOffTheCallingThreadAndEndsAtOne) {
    const QString path = writeFile("big.wav", QByteArray(4 * 1024 * 1024, 'x'));
    // The callback runs on another thread, so the list and flag are shared under a mutex.
    std::mutex mutex;
    QList<double> fractions;
    bool offThread = true;
    QThread* caller = QThread::currentThread();
    // The 4 MiB body makes several progress reports likely, and the fractions must never decrease
    // and must end at exactly 1.0.
    await(HostingAPI::uploadBlob(token, path, "audio/wav", "audio/big.wav", [&](double f) {
        std::lock_guard lock(mutex);
        fractions.append(f);
        offThread = offThread && QThread::currentThread() != caller;
    }));
    std::lock_guard lock(mutex);
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_TRUE(offThread);
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(server.blob("audio/big.wav").size(), 4 * 1024 * 1024);
}

// The delegate drops reports whose total is zero or negative and otherwise passes sent/total
// without clamping, so 5/10 gives 0.5 and 12/10 gives 1.2.
TEST_F(HostingBlobUploadTest, progressDelegateIgnoresUnknownTotals) {
    QList<double> calls;
    HostingAPI::UploadProgressDelegate delegate([&](double f) { calls.append(f); });
    delegate.didSendBodyData(10, 0);
    delegate.didSendBodyData(10, -1);
    delegate.didSendBodyData(5, 10);
    delegate.didSendBodyData(12, 10);
    EXPECT_EQ(calls, (QList<double>{0.5, 1.2}));
}

// Artwork pathnames are artwork/ plus an uppercase UUID, a dot and the file's extension in its
// original case. A file without an extension leaves a trailing dot.
TEST_F(HostingBlobUploadTest, artworkPathKeepsTheExtensionAsItIs) {
    const QString png = writeFile("cover.PNG", "png-bytes");
    const QString noExtension = writeFile("cover", "bytes");
    const QString url = await(HostingAPI::uploadArtwork(token, png, "image/png"));
    await(HostingAPI::uploadArtwork(token, noExtension, "image/jpeg"));
    const QStringList paths = server.blobPathnames();
    ASSERT_EQ(paths.size(), 2);
    const QRegularExpression withExtension(
        "^artwork/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.PNG$");
    const QRegularExpression bare("^artwork/[0-9A-F-]{36}\\.$");
    EXPECT_TRUE(std::any_of(paths.begin(), paths.end(),
                            [&](const QString& p) { return withExtension.match(p).hasMatch(); }));
    EXPECT_TRUE(
        std::any_of(paths.begin(), paths.end(), [&](const QString& p) { return bare.match(p).hasMatch(); }));
    EXPECT_TRUE(url.startsWith(server.baseURL() + "/blobs/artwork/"));
}
