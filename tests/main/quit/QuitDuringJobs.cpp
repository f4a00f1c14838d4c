// Quitting while a job runs: the application object goes while a job of the kind named by the argument is
// still at work, held until the application has begun to end (a routine the application object runs first
// thing in its destructor lets it go), and then reports to the main thread, as a job that finishes during
// a quit does. The program must end normally, with the job's report made (exit status 0). Under
// ThreadSanitizer with a Qt built with it, a job that read the application object at that moment, instead of
// taking it before it started, is a reported race.

#include "document/CorvaleDocument.h"
#include "platform/AppPaths.h"
#include "platform/ScriptedSpeech.h"
#include "support/TestSupport.h"
#include "transcription/LiveTranscriber.h"
#include "transcription/TranscriptionService.h"
#include "video/design/FocusJobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QUndoStack>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

std::mutex gateLock;
std::condition_variable gateOpened;
bool gateOpen = false;
std::atomic<bool> releasedDuringQuit{false};

// Run by the application object's destructor, before it lets go of the instance and waits for the pool.
void openGate() {
    std::lock_guard guard(gateLock);
    gateOpen = true;
    gateOpened.notify_all();
}

// The job's hold: until the application ends.
void holdUntilTheQuit() {
    std::unique_lock guard(gateLock);
    gateOpened.wait(guard, [] { return gateOpen; });
    releasedDuringQuit = true;
}

// One second of silence, mono at 16 kHz, made by FFmpeg.
QString silentWav(const QString& folder) {
    const QString path = folder + QStringLiteral("/silence.wav");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-nostdin", "-f",
                                            "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "1", path});
    const bool made = ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
                      ffmpeg.exitCode() == 0;
    return made ? path : QString();
}

// Starts the job named `which`, its objects owned by the application object; false when there is no
// such job or it did not start.
bool startJob(const QByteArray& which, QCoreApplication* app, const QString& folder) {
    if (which == "transcription") {
        // A file transcription whose recogniser is still at work.
        auto recognizer = std::make_shared<ScriptedFileRecognizer>();
        recognizer->setResults({RecognitionResult{QStringLiteral("hello"), 0.0, 1.0, {}}});
        recognizer->setBeforeReturn(holdUntilTheQuit);
        auto* service = new TranscriptionService(recognizer, LiveSpeechEngineFactory(), app);
        const QString wav = silentWav(folder);
        service->transcribe(wav, QStringLiteral("en"));
        return !wav.isEmpty() && service->isWorking();
    }
    if (which == "live") {
        // Live captions whose engine is still loading.
        auto engine = std::make_shared<ScriptedLiveSpeechEngine>();
        auto* service = new TranscriptionService(
            std::make_shared<ScriptedFileRecognizer>(),
            [engine](const LiveSpeechEngineConfiguration&) {
                holdUntilTheQuit();
                return engine;
            },
            app);
        auto* live = new LiveTranscriber(app);
        live->setService(service);
        live->setEnabled(true);
        live->begin(16000, {0}, {QStringLiteral("A")}, QStringLiteral("ja"));
        return live->isActive();
    }
    if (which == "focus") {
        // The face tracking of a focus region, reporting its progress.
        auto* document = new CorvaleDocument(app);
        auto* undo = new QUndoStack(app);
        VideoTrack camera;
        camera.fileName = QStringLiteral("cam.mp4");
        FocusRegion region;
        region.videoTrackID = camera.id;
        document->mutate(nullptr, [&](CorvaleProject& p) {
            p.videoTracks = {camera};
            p.videoDesign.focusRegions = {region};
        });
        document->saveAs(folder + QStringLiteral("/Show.corvale"));
        auto* jobs = new FocusJobs(document, undo, app);
        jobs->setTracker([](const QString&, QPointF seed, double, const FaceTracker::Callbacks& callbacks) {
            holdUntilTheQuit();
            callbacks.onProgress(0.5);
            return QList<FaceTracker::Point>{{SourceTime(0.0), seed.x(), seed.y()}};
        });
        return jobs->trackRegion(region.id);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s transcription|live|focus\n", argv[0]);
        return 2;
    }
    const QByteArray which(argv[1]);
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    const QString folder =
        TestSupport::makeTemporaryFolder(QStringLiteral("quit-") + QString::fromLatin1(which));
    AppPaths::setRoot(folder);
    qAddPostRoutine(openGate);
    if (!startJob(which, app.get(), folder)) {
        std::fprintf(stderr, "the job %s did not start\n", which.constData());
        return 2;
    }
    // The quit, with the job held where it is.
    app.reset();
    QDir(folder).removeRecursively();
    if (!releasedDuringQuit) {
        std::fprintf(stderr, "the job was not under way as the application ended\n");
        return 1;
    }
    std::printf("quit during the %s job: ended normally\n", which.constData());
    return 0;
}
