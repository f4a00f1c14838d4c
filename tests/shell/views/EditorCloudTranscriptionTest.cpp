// The editor's automatic transcription over the hosting service, against the stand-in server on loopback:
// with the user's consent to upload, the take goes up and its blocks come back; without it, nothing leaves
// this computer.

#include "../../editor/EditorFixture.h"
#include "app/AppError.h"
#include "editor/EditorController.h"
#include "hosting/HostingCloudClient.h"
#include "hosting/HostingKeychain.h"
#include "hosting/SecretStore.h"
#include "platform/AudioDevices.h"
#include "platform/VirtualAudio.h"
#include "support/FakeHostingServer.h"
#include "transcription/CloudTranscriber.h"
#include "transcription/TranscriptionService.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace editor_cloud_transcription_test {

using namespace EditorFixture;

namespace {

// The path that the server's scripted reply is bound to and whose requests the tests inspect.
const QByteArray transcribePath = "/api/v1/ai/transcribe";

// Two segments with start and end times in seconds, plus usage figures. The tests expect exactly
// these two texts back as speech blocks, in this order.
QByteArray transcribeReply() {
    const QJsonArray segments{QJsonObject{{"start", 0.5}, {"end", 4.0}, {"text", "クラウドから戻った一文目"}},
                              QJsonObject{{"start", 5.0}, {"end", 9.5}, {"text", "二文目です"}}};
    // 12 seconds used of a 21600-second limit leaves 21600 − 12 = 21588 remaining.
    const QJsonObject usage{{"usedSeconds", 12}, {"limitSeconds", 21600}, {"remainingSeconds", 21588}};
    return QJsonDocument(QJsonObject{{"text", "…"}, {"segments", segments}, {"usage", usage}})
        .toJson(QJsonDocument::Compact);
}

class EditorCloudTranscriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Virtual audio devices, so the editor needs no real hardware.
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        // A failed start of the loopback server ends SetUp before anything depends on it.
        ASSERT_TRUE(server.start());
        server.installAsService();
        // An in-memory secret store keeps the saved account out of the system's credential storage
        // and is dropped again in TearDown.
        HostingKeychain::setStore(std::make_shared<MemorySecretStore>());
        // The account the server issues is saved; a false result from save is the success case
        // here.
        ASSERT_FALSE(HostingKeychain::save(server.addAccount("identity-alice", "alice")));
        CloudTranscriber::setHostingClient(hostingCloudClient());
        // A saved project with a 12-second take and no blocks yet: the moment for automatic transcription.
        document = makeProject(TestSupport::makeTemporaryFolder(QStringLiteral("cloud")));
        // Blocks are cleared so automatic transcription has work to do; the language set here is
        // checked in the upload request.
        document->mutate(nullptr, [](CorvaleProject& p) {
            p.blocks.clear();
            p.transcriptionLanguage = QStringLiteral("ja");
        });
        document->save();
        // The controller keeps raw pointers to the document, undo stack and toast centre, so all
        // of them must outlive it.
        controller = std::make_unique<EditorController>(document.get(), &undo, &toasts);
        watch();
    }
    void TearDown() override {
        // The controller goes before the document it points to, then the process-wide settings are
        // reset so later tests start clean.
        controller.reset();
        document.reset();
        CloudTranscriber::setHostingClient({});
        HostingKeychain::setStore(nullptr);
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }
    void watch() {
        QObject::connect(controller.get(), &EditorController::appErrorRaised,
                         [this](const AppError& e) { alerts.append(e); });
        QObject::connect(controller.get(), &EditorController::jobFinished,
                         [this](const QString& job, bool changed) {
                             if (job == "pipeline") {
                                 // pipelineEnded is -1 while no pipeline has ended, 0 after an end
                                 // without changes and 1 after an end that changed the project.
                                 pipelineEnded = changed ? 1 : 0;
                             }
                         });
    }
    // Whether the pipeline changed the project (it may have ended before this is called).
    bool waitForPipeline() {
        QElapsedTimer timer;
        timer.start();
        // Polls for up to 120 s, because the pipeline may run locally or through the server.
        while (pipelineEnded < 0 && timer.elapsed() < 120000) {
            QTest::qWait(50);
        }
        EXPECT_GE(pipelineEnded, 0) << "the pipeline did not finish";
        const bool changed = pipelineEnded == 1;
        // Reset to -1 so the next call waits for a fresh end instead of reading this one.
        pipelineEnded = -1;
        return changed;
    }

    TestSupport::ScopedTestRoot root;
    FakeHostingServer server;
    QUndoStack undo;
    ToastCenter toasts;
    std::unique_ptr<CorvaleDocument> document;
    std::unique_ptr<EditorController> controller;
    QList<AppError> alerts;
    int pipelineEnded = -1;
};

} // namespace

TEST_F(EditorCloudTranscriptionTest, withConsentTheTakeIsUploadedAndItsBlocksComeBack) {
    server.scriptReply("POST", transcribePath, 200, transcribeReply());
    int asked = 0;
    // The question counts how often it is asked and always consents.
    controller->setTranscriptionConsentQuestion([&] {
        ++asked;
        return true;
    });
    controller->maybeAutoTranscribe();
    EXPECT_TRUE(waitForPipeline());
    EXPECT_EQ(asked, 1);
    // The answer is stored, so later automatic runs need not ask again.
    EXPECT_EQ(CloudUploadConsent::storedConsent(), std::optional<bool>(true));
    const auto requests = server.requestsTo("POST", transcribePath);
    ASSERT_EQ(requests.size(), 1);
    // The bearer token comes from the session of the account saved in SetUp.
    EXPECT_EQ(requests[0].header("authorization"), "Bearer session-alice");
    EXPECT_EQ(requests[0].json()["language"].toString(), "ja");
    // Exactly one upload, sent as an .m4a file.
    ASSERT_EQ(server.blobPathnames().size(), 1) << "the take went up once";
    EXPECT_TRUE(server.blobPathnames()[0].endsWith(".m4a"));
    QStringList texts;
    // Only speech blocks are compared, so blocks of any other kind do not affect the check.
    for (const TranscriptBlock& b : document->project().blocks) {
        if (b.kind == BlockKind::speech) {
            texts.append(b.text);
        }
    }
    EXPECT_EQ(texts, (QStringList{"クラウドから戻った一文目", "二文目です"}));
    // The whole result lands as a single undo step.
    EXPECT_EQ(undo.count(), 1);
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(EditorCloudTranscriptionTest, withoutConsentNothingIsUploaded) {
    // Refused now, or refused earlier and kept: the question is not asked again by the automatic path.
    for (const bool askedNow : {true, false}) {
        SCOPED_TRACE(askedNow ? "refused now" : "refused earlier");
        // Each pass starts with no recorded requests, no alerts and no blocks, so its checks see
        // only its own run.
        server.clearRequests();
        alerts.clear();
        document->mutate(nullptr, [](CorvaleProject& p) { p.blocks.clear(); });
        int asked = 0;
        if (!askedNow) {
            // The refusal is stored first and a new controller is built, so it starts from the
            // stored answer; watch() connects the new controller's signals.
            CloudUploadConsent::storeConsent(false);
            controller = std::make_unique<EditorController>(document.get(), &undo, &toasts);
            watch();
        }
        controller->setTranscriptionConsentQuestion([&] {
            ++asked;
            return false;
        });
        controller->maybeAutoTranscribe();
        waitForPipeline();
        // Only the pass that refuses now is asked; with a stored refusal the automatic path asks
        // nothing.
        EXPECT_EQ(asked, askedNow ? 1 : 0);
        EXPECT_EQ(CloudUploadConsent::storedConsent(), std::optional<bool>(false));
        EXPECT_TRUE(server.requestsTo("POST", transcribePath).isEmpty());
        EXPECT_TRUE(server.blobPathnames().isEmpty());
        const auto recognizer = TranscriptionService::defaultRecognizer();
        // The outcome depends on the machine: with a local recognizer for "ja" the take is
        // transcribed here and no alert is raised; otherwise one alert explains that sending to
        // the cloud is not permitted.
        if (recognizer && recognizer->canTranscribe("ja")) {
            EXPECT_TRUE(alerts.isEmpty()) << "transcribed on this computer";
        } else {
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts[0].title, "文字起こしを開始できませんでした");
            EXPECT_TRUE(alerts[0].cause.contains("クラウドへ送信することが許可されておらず"));
        }
    }
    // Chosen by hand, the cloud path asks again; refused, it stops with its own message.
    alerts.clear();
    controller->setTranscriptionConsentQuestion([] { return false; });
    // transcribe(true) is the hand-chosen cloud path: it asks again despite the stored refusal.
    controller->transcribe(true);
    // The alert is checked right after the call without waiting, so a refusal is reported
    // synchronously.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, "クラウド文字起こしを中止しました");
    EXPECT_TRUE(server.requestsTo("POST", transcribePath).isEmpty());
    EXPECT_TRUE(server.blobPathnames().isEmpty());
}

} // namespace editor_cloud_transcription_test
