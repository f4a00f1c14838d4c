// The editor's video export run: the order of its steps with doubles at the seams (loudness, the video
// writer, the desktop notice), its failures, its own busy flag beside the audio export's, and one real
// export of a generated project through the video export engine, checked with ffprobe.

#include "VideoFixture.h"
#include "app/ToastCenter.h"
#include "editor/EditorController.h"
#include "platform/AppPaths.h"
#include "video/export/ProjectVideoExport.h"
#include "video/export/VideoExportError.h"
#include "workspace/EditorVideoActions.h"
#include "workspace/views/VideoMenu.h"

#include <QDir>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QUndoStack>
#include <gtest/gtest.h>
#include <mutex>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace editor_video_export_test {

using namespace VideoFixture;

namespace {

// Steps in the order they happened, from any thread.
struct StepLog {
    // add and all both take this lock, since steps may be logged off the test's thread.
    std::mutex mutex;
    QStringList steps;
    void add(const QString& step) {
        std::lock_guard lock(mutex);
        steps.append(step);
    }
    // Returns a copy taken under the lock, so the caller reads a stable list even if a step is
    // added later.
    QStringList all() {
        std::lock_guard lock(mutex);
        return steps;
    }
};

// The video writer: notes the request, checks the mix is there, reports progress, then writes a small
// file, throws, or waits for `release` as asked.
class ScriptedVideoServices {
public:
    // Holds the fixture's log by reference; the fixture declares the log before the services, so
    // the log is destroyed after them.
    explicit ScriptedVideoServices(StepLog& log) : m_log(log) {}
    // Gives 0.5 whatever file and clap times it is handed.
    std::optional<double> estimateOffset(const QString&, const QList<double>&) { return 0.5; }
    // In order: logs "video", keeps the request, checks the mix, reports half progress, may block,
    // may throw, returns false if cancelled, else writes a five-byte file.
    bool exportVideo(const ProjectVideoExport& request, const std::function<void(double)>& progress,
                     const std::atomic<bool>* cancel) {
        m_log.add(QStringLiteral("video"));
        seen = request;
        // Read at call time, so it shows whether the mix was already written when the writer was
        // asked.
        mixExisted = QFileInfo(request.mixedAudioPath).size() > 44;
        progress(0.5);
        if (hold) {
            // Blocks the worker until the test calls release() once; cancelling during this wait
            // is seen just below.
            release.acquire();
        }
        // A scripted failure is thrown before the cancel check, so it wins over a cancel.
        if (failure) {
            throw *failure;
        }
        // A cancelled run returns false before the output file is created, so nothing is left at
        // outputPath.
        if (cancel && cancel->load()) {
            return false;
        }
        QFile out(request.outputPath);
        out.open(QIODevice::WriteOnly);
        out.write("video");
        return true;
    }
    // The request of the last call; later tests read its output path and options.
    ProjectVideoExport seen;
    bool mixExisted = false;
    std::optional<VideoExportError> failure;
    bool hold = false;
    // Starts with no permits, so acquire() waits until the test releases one.
    QSemaphore release;

private:
    StepLog& m_log;
};

// Builds a document, undo stack, toast centre and controller per test, plugs scripted engines,
// notice poster and loudness steps into the video actions, and gathers errors, notices and steps
// for the tests to check.
class EditorVideoExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = TestSupport::makeTemporaryFolder("run");
        document = EditorFixture::makeProject(folder);
        undo = std::make_unique<QUndoStack>();
        toasts = std::make_unique<ToastCenter>();
        controller = std::make_unique<EditorController>(document.get(), undo.get(), toasts.get());
        // Owned by the controller, per the field's note, so it is freed when TearDown resets the
        // controller.
        video = new EditorVideoActions(controller.get());
        // Both engine lambdas capture the shared_ptr by value, so the services outlive any job
        // still holding the engines.
        services = std::make_shared<ScriptedVideoServices>(log);
        actions()->setEngines(
            {[s = services](const QString& path, const QList<double>& claps) {
                 return s->estimateOffset(path, claps);
             },
             [s = services](const ProjectVideoExport& request, const std::function<void(double)>& progress,
                            const std::atomic<bool>* cancel) {
                 return s->exportVideo(request, progress, cancel);
             }});
        // Logs "notice" and checks the busy flag is already down when the notice goes out.
        actions()->setNoticePoster([this](const QString& title, const QString& body) {
            log.add(QStringLiteral("notice"));
            EXPECT_FALSE(actions()->isExportingVideo()); // the busy flag drops first
            notices.append({title, body});
        });
        // Default loudness reading: −20 LUFS integrated with a −3 dBFS peak.
        actions()->setLoudnessSteps(loudness(-20, -3));
        // Both error paths feed the same list, so a failure counts once whichever signal carries
        // it.
        QObject::connect(controller.get(), &EditorController::errorOccurred,
                         [this](const QString& m) { errors.append(m); });
        QObject::connect(controller.get(), &EditorController::appErrorRaised, controller.get(),
                         [this](const AppError& e) {
                             errors.append(e.cause);
                             lastAppError = e;
                         });
        // Logs "offered " with the file name, fixing where the offer falls in the step order.
        QObject::connect(actions(), &EditorVideoActions::videoExported, [this](const QString& path) {
            log.add(QStringLiteral("offered ") + QFileInfo(path).fileName());
        });
    }
    // The controller goes first since it works on the document; deleting it also deletes the video
    // actions.
    void TearDown() override {
        controller.reset();
        document.reset();
    }
    AudioExport::LoudnessSteps loudness(double integrated, double peak) {
        AudioExport::LoudnessSteps steps;
        // Logs only the first nine characters of the file name, such as "videomix-", so the step
        // text does not change from run to run.
        steps.measure = [this, integrated, peak](const QString& path) {
            log.add(QStringLiteral("measure ") + QFileInfo(path).fileName().left(9));
            LoudnessNormalizer::Measurement m;
            m.integratedLUFS = integrated;
            m.peakDB = peak;
            return m;
        };
        // Logs the gain to two decimals: a gain of 2 becomes "gain 2.00".
        steps.applyGain = [this](const QString&, double gain) {
            log.add(QStringLiteral("gain %1").arg(gain, 0, 'f', 2));
        };
        return steps;
    }
    EditorVideoActions* actions() const { return video; }
    // Creates an empty file under the package's Video folder and makes it the only track, at a 0.4
    // s offset; a name such as ../outside.mp4 places the file outside that folder.
    void attachVideo(const QString& fileName = QStringLiteral("camera.mp4")) {
        QDir().mkpath(document->packagePath() + "/Video");
        QFile(document->packagePath() + "/Video/" + fileName).open(QIODevice::WriteOnly);
        document->mutate(nullptr, [&](CorvaleProject& p) {
            VideoTrack t;
            t.name = "camera";
            t.fileName = fileName;
            t.offset = 0.4;
            p.videoTracks = {t};
        });
    }
    // The spy is set up before the call so an early finish is still caught; a run whose busy flag
    // is not up right after the call counts as refused, and returns false without waiting.
    bool run(const VideoExportOptions& options = {}) {
        QSignalSpy done(actions(), &EditorVideoActions::jobFinished);
        actions()->exportVideo(options);
        if (!actions()->isExportingVideo()) {
            return false;
        }
        EXPECT_TRUE(done.wait(60000));
        return true;
    }
    // Mix files still in the temporary folder; an empty list after a run means the mix was
    // removed.
    static QStringList mixFiles() {
        QStringList found;
        for (const QString& name : QDir(AppPaths::temporaryFolder()).entryList(QDir::Files)) {
            if (EditorVideoActions::isMixFileName(name)) {
                found.append(name);
            }
        }
        return found;
    }

    TestSupport::ScopedTestRoot root;
    QString folder;
    std::unique_ptr<CorvaleDocument> document;
    std::unique_ptr<QUndoStack> undo;
    std::unique_ptr<ToastCenter> toasts;
    std::unique_ptr<EditorController> controller;
    EditorVideoActions* video = nullptr; // the controller's child
    StepLog log;
    std::shared_ptr<ScriptedVideoServices> services;
    QList<std::pair<QString, QString>> notices;
    QStringList errors;
    std::optional<AppError> lastAppError;
};

TEST_F(EditorVideoExportTest, mixesNormalisesWritesTheVideoThenNotifiesAndOffersTheFile) {
    attachVideo();
    document->mutate(nullptr, [](CorvaleProject& p) { p.normalizeLoudness = true; });
    VideoExportOptions options;
    options.codec = VideoExportOptions::Codec::hevc;
    // HEVC is asked for so the options can be checked to reach the writer unchanged.
    ASSERT_TRUE(run(options));
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

    const QStringList steps = log.all();
    // Exactly five steps: measure the mix, apply gain, write the video, post the notice, offer the
    // file.
    ASSERT_EQ(steps.size(), 5) << steps.join(", ").toStdString();
    EXPECT_EQ(steps[0], "measure videomix-");
    EXPECT_EQ(steps[1], "gain 2.00"); // −20 LUFS with a −3 dBFS peak: the ceiling wins over +4 dB
    EXPECT_EQ(steps[2], "video");
    EXPECT_EQ(steps[3], "notice");
    EXPECT_TRUE(steps[4].startsWith("offered "));

    // The mix existed on disk before the writer ran.
    EXPECT_TRUE(services->mixExisted);
    EXPECT_EQ(services->seen.options, options);
    EXPECT_EQ(services->seen.packagePath, document->packagePath());
    EXPECT_EQ(services->seen.project.videoTracks[0].offset, 0.4);
    const QString output = services->seen.outputPath;
    EXPECT_EQ(QFileInfo(output).absolutePath(), QDir(AppPaths::temporaryFolder()).absolutePath());
    // The file name is the project name, an eight-digit date and a six-digit time, then .mp4.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^第1回 週末の雑談ラジオ-\\d{8}-\\d{6}\\.mp4$"))
                    .match(QFileInfo(output).fileName())
                    .hasMatch())
        << output.toStdString();
    EXPECT_TRUE(QFile::exists(output));
    // One notice, with the project's name as its body.
    EXPECT_EQ(notices,
              (QList<std::pair<QString, QString>>{{"動画を書き出しました", "第1回 週末の雑談ラジオ"}}));
    // The mix is removed after a successful run.
    EXPECT_TRUE(mixFiles().isEmpty());
    EXPECT_FALSE(actions()->isExportingVideo());
    EXPECT_FALSE(controller->isExporting());
}

TEST_F(EditorVideoExportTest, theLoudnessStepFollowsTheProjectsSetting) {
    struct Case {
        const char* name;
        bool normalize;
        double integrated;
        double peak;
        QStringList expected;
    };
    // The cases point to a −16 LUFS target: −10 needs −6 dB, while −16.05 is left alone at only
    // 0.05 dB off.
    const QList<Case> cases{
        {"off: not measured", false, -20, -3, {"video"}},
        {"too loud: lowered", true, -10, -0.5, {"measure videomix-", "gain -6.00", "video"}},
        {"0.05 dB: left", true, -16.05, -6, {"measure videomix-", "video"}},
        {"near silence: left", true, -65, -30, {"measure videomix-", "video"}},
    };
    attachVideo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared between cases, and notice and offered steps are dropped below, so only the
        // loudness and video steps are compared.
        log.steps.clear();
        document->mutate(nullptr, [&](CorvaleProject& p) { p.normalizeLoudness = c.normalize; });
        actions()->setLoudnessSteps(loudness(c.integrated, c.peak));
        ASSERT_TRUE(run());
        QStringList steps = log.all();
        steps.removeIf([](const QString& s) { return s == "notice" || s.startsWith("offered"); });
        EXPECT_EQ(steps, c.expected);
    }
}

// The default name gets a fixed prefix, and a path-like name must yield one file name that stays
// in the temporary folder.
TEST_F(EditorVideoExportTest, theDefaultNameBecomesTheBrandAndAnUnsafeNameOneSafeFileName) {
    attachVideo();
    const QList<std::pair<QString, QString>> cases{
        {"New Project", "ZephilStudio-"}, {"Talk 12", "Talk 12-"}, {"../../etc/passwd", "passwd-"}};
    for (const auto& [name, start] : cases) {
        SCOPED_TRACE(name.toStdString());
        document->mutate(nullptr, [&](CorvaleProject& p) { p.name = name; });
        ASSERT_TRUE(run());
        const QString file = QFileInfo(services->seen.outputPath).fileName();
        EXPECT_FALSE(file.contains('/'));
        EXPECT_FALSE(file.startsWith(".."));
        // For the path-like name only the containment checks apply; its prefix is not asserted.
        if (name != "../../etc/passwd") {
            EXPECT_TRUE(file.startsWith(start)) << file.toStdString();
        }
        EXPECT_EQ(QFileInfo(services->seen.outputPath).absolutePath(),
                  QDir(AppPaths::temporaryFolder()).absolutePath());
    }
}

TEST_F(EditorVideoExportTest, theStampIsWrittenInGregorianWithAsciiDigitsWhateverTheLocale) {
    attachVideo();
    // The default locale is saved so it can be put back after the loop, which changes a
    // process-wide setting.
    const QLocale before;
    for (const QLocale& locale :
         {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Persian, QLocale::Iran),
          QLocale(QLocale::Thai, QLocale::Thailand)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        const QString name = EditorVideoActions::videoFileName(QStringLiteral("Talk"),
                                                               QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
        // Whatever the locale's digits, the stamp for 4 March 2026 at 05:06:07 must come out as
        // 20260304-050607.
        EXPECT_EQ(name, "Talk-20260304-050607.mp4");
    }
    QLocale::setDefault(before);
}

// request.job() turns the request into the engine's job, resolving the camera inside the package.
TEST_F(EditorVideoExportTest, theEnginesJobTakesTheMainCameraOnlyFromInsideThePackage) {
    ProjectVideoExport request;
    request.project = document->project();
    request.packagePath = document->packagePath();
    request.outputPath = folder + "/out.mp4";
    request.options.captions = false;
    VideoTrack camera;
    camera.fileName = "camera.mp4";
    camera.offset = 1.5;
    request.project.videoTracks = {camera};
    const VideoExportJob job = request.job();
    EXPECT_EQ(job.mainCamera.path, QDir(document->packagePath()).filePath("Video/camera.mp4"));
    EXPECT_EQ(job.mainCamera.offset, 1.5);
    // With captions off and no other design, the job has no design part.
    EXPECT_FALSE(job.design.has_value()); // nothing to draw beyond the camera: the plain path
    request.options.captions = true;
    EXPECT_TRUE(request.job().design.has_value()); // captions of the blocks

    for (const QString& name : {QStringLiteral("../camera.mp4"), QStringLiteral("/etc/passwd"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        request.project.videoTracks[0].fileName = name;
        // Parent paths, absolute paths and an empty name must all throw noVideoTrack; reaching
        // ADD_FAILURE means one was accepted.
        try {
            request.job();
            ADD_FAILURE() << "a camera outside the package was taken";
        } catch (const VideoExportError& e) {
            EXPECT_EQ(e.errorCode(), VideoExportErrorCode::noVideoTrack);
        }
    }
}

TEST_F(EditorVideoExportTest, failuresAreReportedOnceWithTheirTextAndLeaveNoMix) {
    attachVideo();
    // The video writer fails.
    services->failure = VideoExportError::noVideoTrack();
    ASSERT_TRUE(run());
    // The writer's error comes back as one message under the export prefix.
    EXPECT_EQ(errors, QStringList{"動画書き出しに失敗: 動画トラックが見つかりません"});
    EXPECT_TRUE(notices.isEmpty());

    // A failure of the engine that already says the export failed is not prefixed a second time.
    errors.clear();
    // A message from the engine that already says the export failed keeps its own wording and gets
    // no second prefix.
    services->failure = VideoExportError::failed(VideoExportStage::readStart, QStringLiteral("detail"));
    ASSERT_TRUE(run());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("動画の書き出しに失敗: 読み込みを開始できません"))
        << errors[0].toStdString();
    EXPECT_FALSE(errors[0].contains("動画書き出しに失敗")) << errors[0].toStdString();
    EXPECT_FALSE(actions()->isExportingVideo());
    EXPECT_TRUE(mixFiles().isEmpty());

    // The sound mix fails (the recording is no audio file): the video writer is never asked.
    services->failure.reset();
    log.steps.clear();
    errors.clear();
    // The recording is overwritten with 4096 bytes of 'x', so mixing fails before the writer is
    // reached.
    QFile recording(*controller->primaryAudioPath());
    ASSERT_TRUE(recording.open(QIODevice::WriteOnly | QIODevice::Truncate));
    recording.write(QByteArray(4096, 'x'));
    recording.close();
    ASSERT_TRUE(run());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("動画書き出しに失敗: ")) << errors[0].toStdString();
    EXPECT_FALSE(log.all().contains("video"));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(mixFiles().isEmpty());
}

TEST_F(EditorVideoExportTest, withoutAVideoOrASavedRecordingTheRunDoesNothing) {
    // Without a video track the run is refused at once, with no error and no step logged.
    ASSERT_FALSE(run()); // no video track
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(log.all().isEmpty());
    attachVideo("../outside.mp4");
    // A track name that leads out of the package gives no video path.
    EXPECT_FALSE(actions()->videoPath().has_value()); // a name from project.json that leaves the folder
}

TEST_F(EditorVideoExportTest, theRunHasItsOwnBusyFlagProgressInTheStatusAndCanBeCancelled) {
    attachVideo();
    // With hold set, the writer stays blocked after reporting 0.5, leaving the run busy so flags
    // and status can be read.
    services->hold = true;
    QSignalSpy done(actions(), &EditorVideoActions::jobFinished);
    actions()->exportVideo({});
    ASSERT_TRUE(actions()->isExportingVideo());
    EXPECT_FALSE(actions()->canExportVideo()); // the menu entry is off while it runs
    EXPECT_EQ(controller->status().text, "動画を準備中…");
    // Polls until the half-way progress reaches the actions, after which the status shows 50%.
    ASSERT_TRUE(waitFor([&] { return actions()->videoExportProgress() == 0.5; }));
    EXPECT_EQ(controller->status().text, "書き出し中 50%");
    EXPECT_EQ(controller->status().kind, EditorRules::Status::Kind::progress);
    // The audio export is not held up by the video export.
    EXPECT_FALSE(controller->isExporting());
    // While busy, a second call starts no second job; done is expected to fire only once.
    actions()->exportVideo({}); // a second run is refused
    // Cancel comes before the release, so the writer sees the flag once unblocked, returns false
    // and writes no file.
    actions()->cancelVideoExport();
    services->release.release();
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(done.size(), 1);
    // The one jobFinished emission carries false as its second argument.
    EXPECT_FALSE(done[0][1].toBool());
    EXPECT_EQ(toasts->current()->text, "動画の書き出しを中止しました");
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(QFile::exists(services->seen.outputPath));
    EXPECT_EQ(controller->status().kind, EditorRules::Status::Kind::idle);
}

// offerVideo hands the finished file to a mover; a mover that throws gives one error naming the
// file and a retryable AppError instead of a toast.
TEST_F(EditorVideoExportTest, offeringTheFinishedVideoSaysWhereItIsWhenTheMoveFails) {
    const QString file = folder + "/done.mp4";
    QFile(file).open(QIODevice::WriteOnly);
    VideoMenu::offerVideo(controller.get(), file, [](const QString&) -> QString {
        throw DomainError(ErrorDomains::corvale, 1, QStringLiteral("書き込めません"));
    });
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("保存に失敗: 書き込めません\n"));
    EXPECT_TRUE(errors[0].contains(file)) << errors[0].toStdString();
    EXPECT_FALSE(toasts->current().has_value());
    // The failure offers another place for the same file: the mover is asked again, nothing is rendered.
    ASSERT_TRUE(lastAppError);
    EXPECT_EQ(lastAppError->title, "保存できませんでした");
    EXPECT_EQ(lastAppError->retryLabel, "別の場所に保存…");
    ASSERT_TRUE(lastAppError->retry);
    int asked = 0;
    // The mover fails the first time and succeeds the second, so the retry taken from this failure
    // must call it again.
    VideoMenu::offerVideo(controller.get(), file, [&](const QString& f) -> QString {
        ++asked;
        if (asked == 1) {
            throw DomainError(ErrorDomains::corvale, 1, QStringLiteral("書き込めません"));
        }
        EXPECT_EQ(f, file);
        return QStringLiteral("/x/elsewhere.mp4");
    });
    lastAppError->retry();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(toasts->current()->text, "動画を書き出しました: elsewhere.mp4");
    // The error from this second offer is dropped so the count below still checks the earlier one.
    errors.removeLast();
    toasts->dismiss();

    // An empty path from the mover means cancelled: no toast and no new error.
    VideoMenu::offerVideo(controller.get(), file, [](const QString&) { return QString(); }); // cancelled
    EXPECT_FALSE(toasts->current().has_value());
    EXPECT_EQ(errors.size(), 1);
    VideoMenu::offerVideo(controller.get(), file,
                          [](const QString&) { return QStringLiteral("/x/moved.mp4"); });
    EXPECT_EQ(toasts->current()->text, "動画を書き出しました: moved.mp4");
}

TEST_F(EditorVideoExportTest, aRealExportThroughTheEngineHasPictureAndSoundOfTheKeptBlocks) {
    // A 12-second camera; blocks 3 to 9 s deleted-free: keep 0–3 and 9–12 (6 seconds).
    const QString camera = makeCamera(folder + "/camera.mp4", 12);
    document->mutate(nullptr, [](CorvaleProject& p) {
        p.blocks[1].isDeleted = true;
        p.blocks[2].isDeleted = true;
    });
    // The import must finish before the export, so the camera is in the project when the job is
    // built.
    QFuture<VideoTrack> imported = document->importVideo(camera, 0, std::nullopt, false, nullptr);
    ASSERT_TRUE(waitFor([&] { return imported.isFinished(); }));
    // The real engines replace the scripted ones for this test only.
    actions()->setEngines(EditorVideoActions::defaultEngines());
    VideoExportOptions options;
    options.resolution = VideoExportOptions::Resolution::p720;
    options.captions = false;
    QString offered;
    QObject::connect(actions(), &EditorVideoActions::videoExported, [&](const QString& p) { offered = p; });
    ASSERT_TRUE(run(options));
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    ASSERT_FALSE(offered.isEmpty());
    const QString info = probe(offered);
    EXPECT_TRUE(info.contains("codec_name=h264")) << info.toStdString();
    EXPECT_TRUE(info.contains("codec_name=aac")) << info.toStdString();
    EXPECT_TRUE(info.contains("width=1280")) << info.toStdString();
    const QRegularExpressionMatch duration = QRegularExpression("duration=([0-9.]+)").match(info);
    ASSERT_TRUE(duration.hasMatch());
    // Six seconds is the 0–3 s and 9–12 s parts kept from the 12-second camera, within 0.1 s.
    EXPECT_NEAR(duration.captured(1).toDouble(), 6.0, 0.1);
    EXPECT_TRUE(mixFiles().isEmpty());
    QFile::remove(offered);
}

} // namespace

} // namespace editor_video_export_test
