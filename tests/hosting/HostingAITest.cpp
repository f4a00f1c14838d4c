/*
 * Tests the hosting API's AI calls, topic grouping and audio generation, through the
 * HostingFixture's fake server and token. Each test shapes the server's reply and awaits the call.
 * It then checks either the decoded result and the request body, or the error's domain and code.
 * For generated audio it also checks that the download lands in the temporary folder and that
 * failed downloads leave no file behind.
 */
#include "HostingFixture.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>

using TestSupport::await;

class HostingAITest : public HostingFixture {};

TEST_F(HostingAITest, topicsSendBlocksAndSkipMalformedGroups) {
    const auto groups = await(HostingAPI::aiTopics(token, {{0, "こんにちは"}, {4, "本題"}}));
    // The blocks are sent as index and text pairs in the order given.
    EXPECT_EQ(server.requests().last().json(),
              (QJsonObject{{"blocks", QJsonArray{QJsonObject{{"index", 0}, {"text", "こんにちは"}},
                                                 QJsonObject{{"index", 4}, {"text", "本題"}}}}}));
    ASSERT_EQ(groups.size(), 1);
    // The fake's reply here is one group that holds both sent indexes.
    EXPECT_EQ(groups[0].blockIndexes, (QList<qint64>{0, 4}));

    // Only A is well formed: B has a fractional index, the third has a numeric title, and C has no
    // indexes, so those three are skipped.
    server.setTopicsReply(QJsonArray{QJsonObject{{"title", "A"}, {"blockIndexes", QJsonArray{1, 2}}},
                                     QJsonObject{{"title", "B"}, {"blockIndexes", QJsonArray{1.5}}},
                                     QJsonObject{{"title", 3}, {"blockIndexes", QJsonArray{1}}},
                                     QJsonObject{{"title", "C"}}});
    const auto filtered = await(HostingAPI::aiTopics(token, {}));
    ASSERT_EQ(filtered.size(), 1);
    EXPECT_EQ(filtered[0], (HostingAPI::TopicGroup{"A", {1, 2}}));

    server.setTopicsReply(QJsonArray{});
    EXPECT_TRUE(await(HostingAPI::aiTopics(token, {})).isEmpty());
    // A reply with no groups array, or with a group that is not an object, fails the call with
    // code 0 rather than giving an empty list.
    server.scriptReply("POST", "/api/v1/ai/topics", 200, R"({"other":[]})");
    EXPECT_EQ(failureOf(HostingAPI::aiTopics(token, {})).code(), 0);
    server.scriptReply("POST", "/api/v1/ai/topics", 200, R"({"groups":[1]})");
    EXPECT_EQ(failureOf(HostingAPI::aiTopics(token, {})).code(), 0);
}

TEST_F(HostingAITest, generatedAudioIsDownloadedIntoTheTemporaryFolder) {
    server.setGeneratedAudio("MP3DATA");
    // The same request made twice must still give two different local files.
    const auto first = await(HostingAPI::generateAudio(token, "bgm", "明るいジングル", 8.0));
    const auto second = await(HostingAPI::generateAudio(token, "bgm", "明るいジングル", 8.0));
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/ai/generate-audio").first().json(),
              (QJsonObject{{"kind", "bgm"}, {"prompt", "明るいジングル"}, {"durationSec", 8.0}}));
    EXPECT_EQ(first.remainingThisMonth, 9);
    EXPECT_NE(first.localPath, second.localPath);
    for (const auto& g : {first, second}) {
        const QFileInfo info(g.localPath);
        EXPECT_EQ(info.absolutePath(), QFileInfo(AppPaths::temporaryFolder()).absoluteFilePath());
        // Files are named after the kind, followed by a 36-character uppercase UUID.
        EXPECT_TRUE(QRegularExpression("^gen-bgm-[0-9A-F-]{36}\\.mp3$").match(info.fileName()).hasMatch())
            << info.fileName().toStdString();
        QFile file(g.localPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "MP3DATA");
    }
    // No partial download file is left behind.
    const QStringList leftovers = QDir(AppPaths::temporaryFolder()).entryList({"*.part"});
    EXPECT_TRUE(leftovers.isEmpty());
}

TEST_F(HostingAITest, usageFallsBackToZero) {
    struct Case {
        QJsonValue usage;
        qint64 remaining;
    };
    // Only an integer remainingThisMonth is taken; a missing usage, a string, a fraction or a bare
    // number all read as 0.
    const Case cases[] = {
        {QJsonValue::Undefined, 0},
        {QJsonObject{{"remainingThisMonth", "3"}}, 0},
        {QJsonObject{{"remainingThisMonth", 2.5}}, 0},
        {QJsonValue(5), 0},
        {QJsonObject{{"remainingThisMonth", 3}}, 3},
    };
    for (const auto& c : cases) {
        server.setGenerationUsage(c.usage);
        EXPECT_EQ(await(HostingAPI::generateAudio(token, "se", "ドア", 1.0)).remainingThisMonth, c.remaining);
    }
}

TEST_F(HostingAITest, generationFailures) {
    server.scriptReply("POST", "/api/v1/ai/generate-audio", 429,
                       R"({"error":{"message":"今月の上限に達しました"}})");
    const DomainError limited = failureOf(HostingAPI::generateAudio(token, "se", "x", 1));
    // The server's status becomes the error code.
    EXPECT_EQ(limited.code(), 429);

    server.setGeneratedAudioURL(server.baseURL() + "/files/missing.mp3");
    // A file URL the server does not serve and a URL that does not parse both fail with code 0.
    EXPECT_EQ(failureOf(HostingAPI::generateAudio(token, "se", "x", 1)).code(), 0);

    server.setGeneratedAudioURL("not a url");
    EXPECT_EQ(failureOf(HostingAPI::generateAudio(token, "se", "x", 1)).code(), 0);

    // Plain http is refused unless service and audio host are both loopback.
    server.setGeneratedAudioURL("http://files.example.com/a.mp3");
    const DomainError insecure = failureOf(HostingAPI::generateAudio(token, "se", "x", 1));
    EXPECT_EQ(insecure.domain(), HostingErrors::download);
    // The refused download must not leave any file in the temporary folder.
    const QStringList files = QDir(AppPaths::temporaryFolder()).entryList(QDir::Files);
    EXPECT_TRUE(files.isEmpty()) << files.join(",").toStdString();
}

TEST_F(HostingAITest, oversizedAudioIsCutOffAndNothingIsLeft) {
    // One byte over the cap is enough to stop the download with code 1 in the download domain.
    server.setGeneratedAudio(QByteArray(HostingAPI::generatedAudioSizeCap + 1, 'z'));
    const DomainError e = failureOf(HostingAPI::generateAudio(token, "bgm", "長い曲", 600));
    EXPECT_EQ(e.domain(), HostingErrors::download);
    EXPECT_EQ(e.code(), 1);
    EXPECT_TRUE(QDir(AppPaths::temporaryFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(HostingAITest, theKindCannotLeadOutOfTheTemporaryFolder) {
    // A kind that holds ../ segments still yields a file directly inside the temporary folder.
    const auto audio = await(HostingAPI::generateAudio(token, "../../evil", "x", 1));
    EXPECT_EQ(QFileInfo(audio.localPath).absolutePath(),
              QFileInfo(AppPaths::temporaryFolder()).absoluteFilePath());
}
