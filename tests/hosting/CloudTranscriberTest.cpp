/*
 * Tests the cloud transcriber against a fake hosting server that stands in for the service. SetUp
 * starts the server, installs it as the service, stores a session token for a new account in an
 * in-memory keychain, and hands the transcriber a hosting client; TearDown clears both again.
 * Recordings are generated WAV tones, and each test scripts one reply per expected transcribe
 * request. The checks cover the progress texts, the request bodies and uploaded blobs, the blocks
 * returned on the file's timeline, the usage kept by CloudUsageStore, and that no chunk export is
 * left in the temporary folder.
 */
#include "hosting/HostingCloudClient.h"
#include "hosting/HostingErrors.h"
#include "hosting/HostingKeychain.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "support/FakeHostingServer.h"
#include "transcription/CloudUsageStore.h"
#include "transcription/TranscriptionFixtures.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace TranscriptionFixtures;

namespace {

// Builds a transcribe reply whose usage holds the used seconds, the limit and their difference as
// the remaining seconds; the default limit of 21600 s is 360 minutes. Passing
// QJsonValue::Undefined leaves segments or words out of the reply.
QByteArray replyBody(const QJsonValue& segments, const QJsonValue& words, double used, double limit = 21600) {
    QJsonObject o{
        {"text", "…"},
        {"usage",
         QJsonObject{{"usedSeconds", used}, {"limitSeconds", limit}, {"remainingSeconds", limit - used}}}};
    if (!segments.isUndefined()) {
        o.insert("segments", segments);
    }
    if (!words.isUndefined()) {
        o.insert("words", words);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QJsonObject segment(double start, double end, const QString& text) {
    return {{"start", start}, {"end", end}, {"text", text}};
}
QJsonObject word(const QString& text, double start, double end) {
    return {{"word", text}, {"start", start}, {"end", end}};
}

const QByteArray transcribePath = "/api/v1/ai/transcribe";

class CloudTranscriberTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        server.installAsService();
        HostingKeychain::setStore(std::make_shared<MemorySecretStore>());
        const QString token = server.addAccount("identity-alice", "alice");
        // The test treats a false result from save as a stored token.
        ASSERT_FALSE(HostingKeychain::save(token));
        CloudTranscriber::setHostingClient(hostingCloudClient());
    }
    void TearDown() override {
        CloudTranscriber::setHostingClient({});
        HostingKeychain::setStore(nullptr);
    }

    // A quiet tone at 8 kHz mono: cheap to write, export and upload, however long.
    QString recording(double seconds) {
        // Each call takes a new file name from count, so recordings within one test never
        // overwrite each other; the length in samples is seconds times 8000, truncated.
        return writeWav(
            folder + QStringLiteral("/rec-%1.wav").arg(++count), 8000, 1, int64_t(seconds * 8000),
            [](int, int64_t i) { return 0.1f * float(std::sin(double(i) * 0.3)); }, SampleEncoding::int16);
    }

    // Chunks of `chunkLength` seconds: the service's 600 s, or 6 s so that a 15 s recording stands for a
    // 1500 s one (exporting AAC costs about 1 s of CPU per 100 s of audio).
    QList<TranscriptBlock> transcribe(const QString& path, QStringList* progress = nullptr,
                                      double chunkLength = CloudTranscriber::chunkSeconds) {
        auto collect = [progress](const QString& text) {
            if (progress) {
                progress->append(text);
            }
        };
        return TestSupport::await(CloudTranscriber::transcribe(path, "ja", collect, chunkLength), 120'000);
    }

    QStringList chunkFilesLeft() const {
        // Chunk exports are named cloud-stt-*, so an empty list means every chunk file was
        // removed, whether the job succeeded or failed.
        return QDir(AppPaths::temporaryFolder()).entryList({"cloud-stt-*"}, QDir::Files);
    }

    TestSupport::ScopedTestRoot root;
    QString folder = TestSupport::makeTemporaryFolder("cloud");
    FakeHostingServer server;
    int count = 0;
};

} // namespace

TEST_F(CloudTranscriberTest, aLongRecordingGoesUpInChunksAndComesBackOnTheWholeTimeline) {
    // Three replies are scripted for the three chunks of a 15 s recording cut every 6 s: 6, 6 and
    // 3 seconds. The second reply has no segments or words, and the third carries a
    // whitespace-only segment that must be dropped.
    server.scriptReply("POST", transcribePath, 200,
                       replyBody(QJsonArray{segment(1, 3, " 最初の話 ")},
                                 QJsonArray{word("最初", 1, 2), word("の話", 2, 3)}, 600));
    server.scriptReply("POST", transcribePath, 200,
                       replyBody(QJsonValue::Undefined, QJsonValue::Undefined, 1200));
    server.scriptReply("POST", transcribePath, 200,
                       replyBody(QJsonArray{segment(1, 2, "最後の話"), segment(1, 2, "   ")},
                                 QJsonArray{word("最後", 1, 1.5), word("の話", 1.5, 2)}, 5430));
    QStringList progress;
    const auto blocks = transcribe(recording(15), &progress, 6);

    // Each chunk reports preparing, uploading and transcribing in that order, numbered against the
    // total number of chunks.
    EXPECT_EQ(progress,
              (QStringList{"音声を準備中…(1/3)", "アップロード中…(1/3)", "クラウドで文字起こし中…(1/3)",
                           "音声を準備中…(2/3)", "アップロード中…(2/3)", "クラウドで文字起こし中…(2/3)",
                           "音声を準備中…(3/3)", "アップロード中…(3/3)", "クラウドで文字起こし中…(3/3)"}));
    const auto requests = server.requestsTo("POST", transcribePath);
    ASSERT_EQ(requests.size(), 3);
    const QRegularExpression blobPath(
        "^audio/[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$");
    const double durations[] = {6, 6, 3};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject body = requests[i].json();
        // QJsonObject returns its keys sorted, so the body must hold exactly these four fields.
        EXPECT_EQ(body.keys(), (QStringList{"audioURL", "durationSec", "language", "timestamps"}));
        EXPECT_DOUBLE_EQ(body["durationSec"].toDouble(), durations[i]);
        EXPECT_EQ(body["language"].toString(), "ja");
        EXPECT_EQ(body["timestamps"], QJsonValue(true));
        // The bearer is the session the fake server issued for the account added in SetUp.
        EXPECT_EQ(requests[i].header("authorization"), "Bearer session-alice");
        // The blob the request names holds that chunk as AAC in an M4A file.
        const QString prefix = server.baseURL() + "/blobs/";
        const QString url = body["audioURL"].toString();
        ASSERT_TRUE(url.startsWith(prefix)) << url.toStdString();
        const QString pathname = url.mid(prefix.size());
        EXPECT_TRUE(blobPath.match(pathname).hasMatch()) << pathname.toStdString();
        EXPECT_EQ(server.blobContentType(pathname), "audio/mp4");
        // The blob is copied to a file so that AudioFileReader can open it and confirm an M4A
        // container and the chunk's length.
        const QString copy = folder + QStringLiteral("/blob-%1.m4a").arg(i);
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(server.blob(pathname));
        file.close();
        AudioFileReader chunk(copy);
        EXPECT_EQ(chunk.fileSettings().container, AudioContainer::m4a);
        EXPECT_NEAR(chunk.duration(), durations[i], 0.01);
    }
    EXPECT_TRUE(chunkFilesLeft().isEmpty());

    // Segments shifted by their chunk's start, widened and silence-filled over the whole file.
    QList<const TranscriptBlock*> speech;
    for (const auto& b : blocks) {
        if (b.kind == BlockKind::speech) {
            speech.append(&b);
        }
    }
    ASSERT_EQ(speech.size(), 2);
    EXPECT_EQ(speech[0]->text, "最初の話");
    // The first segment, at 1 to 3 s in chunk 1, comes back trimmed and widened to 0.7 to 3.6 s,
    // that is 0.3 s earlier and 0.6 s later.
    EXPECT_DOUBLE_EQ(speech[0]->start, 0.7);
    EXPECT_DOUBLE_EQ(speech[0]->end, 3.6);
    EXPECT_EQ(speech[1]->text, "最後の話");
    // The last chunk starts at 12 s, so its segment at 1 to 2 s lands at 13 to 14 s and is widened
    // to 12.7 to 14.6 s; its words are shifted by 12 s but not widened.
    EXPECT_DOUBLE_EQ(speech[1]->start, 12.7);
    EXPECT_DOUBLE_EQ(speech[1]->end, 14.6);
    EXPECT_EQ(speech[1]->words, (QList<WordTimestamp>{{"最後", 13, 13.5}, {"の話", 13.5, 14}}));
    // Silence blocks fill the gaps, so the blocks run from 0 to the file's 15 s.
    EXPECT_DOUBLE_EQ(blocks.first().start, 0);
    EXPECT_DOUBLE_EQ(blocks.last().end, 15);

    // The last reply's usage is kept, in seconds and in rounded minutes.
    EXPECT_EQ(CloudUsageStore::shared().usedMinutes(), 91);
    EXPECT_EQ(CloudUsageStore::shared().limitMinutes(), 360);
    EXPECT_EQ(Preferences::shared().doubleValue("cloudUsedSeconds"), 5430);
}

TEST_F(CloudTranscriberTest, aFinalSliverIsNotSentAndAWholeChunkIsOne) {
    struct Case {
        double seconds;
        double chunkLength;
        int requests;
        QString firstText;
    };
    // The first at the service's own chunk length.
    for (const Case& c : {Case{600.1, 600, 1, "音声を準備中…(1/2)"}, Case{6, 6, 1, "音声を準備中…(1/1)"},
                          Case{6.2, 6, 2, "音声を準備中…(1/2)"}, Case{0.2, 600, 0, ""}}) {
        SCOPED_TRACE(c.seconds);
        server.clearRequests();
        // The fifth argument is the expected request count, and the reply carries no segments, so
        // a sent recording comes back as silence only.
        server.scriptReply("POST", transcribePath, 200, replyBody(QJsonArray{}, QJsonArray{}, 60),
                           c.requests);
        QStringList progress;
        const auto blocks = transcribe(recording(c.seconds), &progress, c.chunkLength);
        EXPECT_EQ(server.requestsTo("POST", transcribePath).size(), c.requests);
        EXPECT_EQ(progress.value(0), c.firstText);
        // Three progress texts per sent chunk; a dropped tail reports none.
        EXPECT_EQ(progress.size(), 3 * c.requests);
        // Above 0.35 s the whole recording comes back as one silence block ending at its length,
        // while the 0.2 s case returns no blocks.
        if (c.seconds > 0.35) {
            ASSERT_EQ(blocks.size(), 1);
            EXPECT_EQ(blocks[0].kind, BlockKind::silence);
            EXPECT_NEAR(blocks[0].end, c.seconds, 1e-9);
        } else {
            EXPECT_TRUE(blocks.isEmpty());
        }
    }
}

TEST_F(CloudTranscriberTest, segmentsTakeTheirWordsAndEndAtTheFileEnd) {
    // Segment 2 starts at 2.98 s, before segment 1 ends. Word B (2.95 to 3.04 s) overlaps both
    // segments and is given to both, while C (3.06 to 5 s) overlaps only segment 2.
    server.scriptReply(
        "POST", transcribePath, 200,
        replyBody(
            QJsonArray{segment(1, 3, "一つ目"), segment(2.98, 5, "二つ目"), segment(8, 30, "最後")},
            QJsonArray{word("A", 1.0, 2.0), word("B", 2.95, 3.04), word("C", 3.06, 5.0), word("D", 8.0, 9.0)},
            120));
    const auto blocks = transcribe(recording(10));
    QList<TranscriptBlock> speech;
    std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(speech),
                 [](const TranscriptBlock& b) { return b.kind == BlockKind::speech; });
    ASSERT_EQ(speech.size(), 3);
    auto texts = [](const TranscriptBlock& b) {
        QStringList out;
        for (const auto& w : b.words) {
            out.append(w.text);
        }
        return out;
    };
    EXPECT_EQ(texts(speech[0]), (QStringList{"A", "B"}));
    EXPECT_EQ(texts(speech[1]), (QStringList{"B", "C"})); // a word may belong to two neighbours
    EXPECT_EQ(texts(speech[2]), (QStringList{"D"}));
    // The last segment claims to end at 30 s but is cut at the 10 s file end.
    EXPECT_DOUBLE_EQ(speech[2].end, 10);
    EXPECT_DOUBLE_EQ(blocks.last().end, 10);
}

TEST_F(CloudTranscriberTest, withoutASessionNothingIsExportedOrSent) {
    // With the stored session removed, the job must stop before any chunk is exported, any
    // progress is reported or any request is made.
    HostingKeychain::remove();
    QStringList progress;
    const auto error = failureOf(
        CloudTranscriber::transcribe(recording(5), "ja", [&](const QString& t) { progress.append(t); }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), ErrorDomains::cloudTranscriber);
    EXPECT_EQ(error->code(), int(CloudTranscriberCode::notSignedIn));
    EXPECT_EQ(error->localizedDescription(),
              "クラウド文字起こしにはホーム画面の「出す」タブでのサインインが必要です");
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(chunkFilesLeft().isEmpty());
}

TEST_F(CloudTranscriberTest, aFailingChunkEndsTheJobKeepsEarlierUsageAndLeavesNoChunkFile) {
    // A 13 s recording at 6 s makes chunks of 6, 6 and 1 s; the first succeeds with 900 used
    // seconds and the second gets a 500.
    server.scriptReply("POST", transcribePath, 200,
                       replyBody(QJsonArray{segment(1, 2, "一")}, QJsonArray{}, 900));
    server.scriptReply("POST", transcribePath, 500, R"({"message":"transcription failed"})");
    const auto error = failureOf(CloudTranscriber::transcribe(recording(13), "ja", {}, 6));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), ErrorDomains::hostingAPI);
    // The server's status becomes the error code in the hosting API domain.
    EXPECT_EQ(error->code(), 500);
    EXPECT_EQ(server.requestsTo("POST", transcribePath).size(), 2); // the third chunk was never started
    // Usage from the first reply survives the failure: 900 / 60 = 15 minutes.
    EXPECT_EQ(CloudUsageStore::shared().usedMinutes(), 15);
    EXPECT_TRUE(chunkFilesLeft().isEmpty());

    // A reply without its usage does not decode.
    server.scriptReply("POST", transcribePath, 200, R"({"text":"x","segments":[]})");
    const auto undecodable = failureOf(CloudTranscriber::transcribe(recording(3), "ja"));
    ASSERT_TRUE(undecodable);
    EXPECT_TRUE(chunkFilesLeft().isEmpty());
    // A reply that fails to decode leaves the stored usage at 15 minutes.
    EXPECT_EQ(CloudUsageStore::shared().usedMinutes(), 15);
}

TEST(CloudUsageStore, minutesAreRoundedAndSurviveARestart) {
    TestSupport::ScopedTestRoot root;
    {
        CloudUsageStore fresh;
        // Before any update the store holds nothing, so each getter reads as false.
        EXPECT_FALSE(fresh.usedMinutes());
        EXPECT_FALSE(fresh.limitMinutes());
        EXPECT_FALSE(fresh.remainingMinutes());
        fresh.update(5430, 21600);
        EXPECT_EQ(fresh.usedMinutes(), 91);
        EXPECT_EQ(fresh.limitMinutes(), 360);
        // 269 is 360 minus 91 here.
        EXPECT_EQ(fresh.remainingMinutes(), 269);
        EXPECT_EQ(fresh.remainingMinutesValue(), QVariant(269));
    }
    // Dropping the shared preferences makes the next store read its values back from the file.
    Preferences::resetShared(); // as after a restart: read from the file again
    {
        CloudUsageStore restarted;
        EXPECT_EQ(restarted.usedMinutes(), 91);
        EXPECT_EQ(restarted.limitMinutes(), 360);
        restarted.update(25000, 21600);
        // Used seconds beyond the limit give 0 remaining rather than a negative count.
        EXPECT_EQ(restarted.remainingMinutes(), 0);
    }
    // Seconds are rounded to whole minutes with halves going up: 89 s is 1.48 and gives 1, while
    // 90 s is 1.5 and gives 2.
    EXPECT_EQ(CloudUsageStore::minutes(89), 1);
    EXPECT_EQ(CloudUsageStore::minutes(90), 2);

    Preferences::shared().setString("cloudUsedSeconds", "lots");
    // A used value of the wrong type reads as absent, while the limit still reads 360.
    CloudUsageStore wrongType;
    EXPECT_FALSE(wrongType.usedMinutes());
    EXPECT_EQ(wrongType.limitMinutes(), 360);
}
