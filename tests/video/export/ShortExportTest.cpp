// Short clip export: the plan taken from a project (blocks, captions, title, file name, camera, options)
// as tables, and whole exports of generated media as an audiogram and as a portrait video, checked with
// ffprobe; the short's sound file never outlives the run.

#include "video/export/ShortExport.h"

#include "MediaTools.h"
#include "platform/AppPaths.h"
#include "support/TestSupport.h"
#include "video/export/VideoExportRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using MediaTools::probe;
using MediaTools::run;
using MediaTools::stream;

// Builds a block of the given kind and span; it is kept, since isDeleted keeps its default.
TranscriptBlock block(BlockKind kind, double start, double end, const QString& text = {}) {
    TranscriptBlock b;
    b.kind = kind;
    b.start = start;
    b.end = end;
    b.text = text;
    return b;
}

// A project of a sound before the clip, two clip speech blocks with a silence, a sound and a blank speech
// block between them, and speech after the clip.
struct Fixture {
    // Rebuilt for each case, so a change made by one case never reaches the next.
    CorvaleProject project;
    ShortCandidate candidate;

    Fixture() {
        project.name = QStringLiteral("第3回");
        project.blocks = {
            block(BlockKind::sound, 0, 0.5),                                   // 0: before the clip
            block(BlockKind::speech, 0.5, 1.5, QStringLiteral(" はじめに\n")), // 1: clip
            block(BlockKind::silence, 1.5, 2.0),                               // 2: not listed
            block(BlockKind::sound, 2.0, 2.5),                                 // 3: inside the clip
            block(BlockKind::speech, 2.5, 3.5, QStringLiteral(" \n\u3000")),   // 4: clip, blank text
            block(BlockKind::speech, 3.5, 4.5, QStringLiteral("終わりに")),    // 5: clip
            block(BlockKind::speech, 4.5, 5.5, QStringLiteral("別の話")),      // 6: after the clip
        };
        // The silence block 2 and the sound block 3 lie between listed blocks but are not listed
        // themselves.
        candidate.blockIDs = {project.blocks[1].id, project.blocks[4].id, project.blocks[5].id};
        candidate.title = QStringLiteral("候補の題");
        // Options other than a short's, so the tests can tell what the plan copies (resolution,
        // quality, codec, audio) from what it replaces (aspect, layout).
        project.videoExport.resolution = VideoExportOptions::Resolution::p720;
        project.videoExport.quality = VideoExportOptions::Quality::light;
        project.videoExport.aspect = VideoExportOptions::Aspect::square;
        project.videoExport.layout = VideoExportOptions::Layout::fit;
        project.videoExport.codec = VideoExportOptions::Codec::hevc;
        project.videoExport.audio = VideoExportOptions::AudioQuality::high;
        VideoTrack camera;
        camera.fileName = QStringLiteral("camera.mp4");
        // Expected back unchanged as the plan's camera offset.
        camera.offset = 0.25;
        project.videoTracks = {camera};
    }
};

// A fixed stamp, so every case's file name ends in the same date-time digits.
const QDateTime stampTime(QDate(2026, 5, 6), QTime(7, 8, 9));

TEST(ShortExportTest, thePlanKeepsTheClipsBlocksAndTheSoundsBetweenThem) {
    Fixture f;
    const auto plan =
        ShortExport::plan(f.project, QStringLiteral("/p/show.zephil"), QStringLiteral("/p/a.wav"),
                          f.candidate, ShortKind::video, stampTime, QStringLiteral("/out"));
    ASSERT_TRUE(plan);
    QList<bool> deleted;
    for (const TranscriptBlock& b : plan->blocks)
        deleted.append(b.isDeleted);
    // Blocks 0 and 6 lie outside the clip, and the unlisted silence 2 is dropped too; the unlisted
    // sound 3 is kept because it lies between clip blocks.
    EXPECT_EQ(deleted, (QList<bool>{true, false, true, false, false, false, true}));
    // The sound inside the clip moves the cursor; the blank speech block too, without a caption.
    EXPECT_EQ(plan->captions, (QList<AudiogramCue>{{QStringLiteral("はじめに"), 0, 1},
                                                   {QStringLiteral("終わりに"), 2.5, 1}}));
    // The folder, then the project name, "-short-" and the stamp.
    EXPECT_EQ(plan->outputPath, QStringLiteral("/out/第3回-short-20260506-070809.mp4"));
    EXPECT_EQ(plan->title, QStringLiteral("第3回"));
    // Whatever the project holds, a short is portrait and filled; here that replaces square and
    // fit.
    EXPECT_EQ(plan->options.aspect, VideoExportOptions::Aspect::portrait);
    EXPECT_EQ(plan->options.layout, VideoExportOptions::Layout::fill);
    EXPECT_EQ(plan->options.resolution, VideoExportOptions::Resolution::p720);
    EXPECT_EQ(plan->options.codec, VideoExportOptions::Codec::hevc);
    EXPECT_EQ(plan->options.audio, VideoExportOptions::AudioQuality::high);
    EXPECT_EQ(plan->primaryAudioPath, QStringLiteral("/p/a.wav"));
}

// Each case changes the fixture's project and names the camera path, title and start of the file
// name it expects.
TEST(ShortExportTest, theCameraTitleAndFileNameFollowTheProject) {
    struct Case {
        const char* name;
        std::function<void(CorvaleProject&)> change;
        ShortKind kind;
        // No value means the project has no package folder, and so no camera file can be found.
        std::optional<QString> package;
        std::optional<QString> camera; // expected camera path
        QString title;
        QString fileStart;
    };
    const QList<Case> cases{
        {"video with a camera", [](CorvaleProject&) {}, ShortKind::video, "/p/x", "/p/x/Video/camera.mp4",
         "第3回", "第3回-short-"},
        {"audiogram chosen", [](CorvaleProject&) {}, ShortKind::audiogram, "/p/x", std::nullopt, "第3回",
         "第3回-short-"},
        {"no video track", [](CorvaleProject& p) { p.videoTracks.clear(); }, ShortKind::video, "/p/x",
         std::nullopt, "第3回", "第3回-short-"},
        {"no package", [](CorvaleProject&) {}, ShortKind::video, std::nullopt, std::nullopt, "第3回",
         "第3回-short-"},
        {"a camera name leading out of the package",
         [](CorvaleProject& p) { p.videoTracks[0].fileName = QStringLiteral("../../etc/passwd"); },
         ShortKind::video, "/p/x", std::nullopt, "第3回", "第3回-short-"},
        {"the default project name", [](CorvaleProject& p) { p.name = QStringLiteral("New Project"); },
         ShortKind::audiogram, "/p/x", std::nullopt, "候補の題", "New Project-short-"},
        {"a project name with a separator", [](CorvaleProject& p) { p.name = QStringLiteral("../a/b"); },
         ShortKind::audiogram, "/p/x", std::nullopt, "../a/b", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.change(f.project);
        const auto plan = ShortExport::plan(f.project, c.package, QStringLiteral("/p/a.wav"), f.candidate,
                                            c.kind, stampTime, QStringLiteral("/out"));
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->camera ? std::optional(plan->camera->path) : std::nullopt, c.camera);
        if (plan->camera) {
            EXPECT_DOUBLE_EQ(plan->camera->offset, 0.25);
        }
        EXPECT_EQ(plan->title, c.title);
        // Drops the five characters of "/out/", leaving the file name alone.
        const QString name = plan->outputPath.mid(5);
        EXPECT_EQ(plan->outputPath.left(5), QStringLiteral("/out/"));
        EXPECT_FALSE(name.contains(u'/')) << name.toStdString();
        EXPECT_TRUE(name.startsWith(c.fileStart)) << name.toStdString();
        EXPECT_TRUE(name.endsWith(QStringLiteral("-20260506-070809.mp4")));
    }
    Fixture f;
    // Without a primary sound file there is no plan.
    EXPECT_FALSE(ShortExport::plan(f.project, QStringLiteral("/p/x"), std::nullopt, f.candidate,
                                   ShortKind::video, stampTime));
}

// Each test gets its own folder and a fresh fixture.
class ShortExportRunTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
    QString folder = TestSupport::makeTemporaryFolder();
    Fixture f;

    // A package with its recording (a 440 Hz tone of 6 s) and a camera (6 s, 160 × 120).
    QString makePackage() {
        const QString package = folder + "/show.zephil";
        QDir().mkpath(package + "/Audio");
        QDir().mkpath(package + "/Video");
        // Both files run 6 s, so the clip from 0.5 to 4.5 lies wholly inside them.
        run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000:duration=6", package + "/Audio/main.wav"});
        run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=6", "-c:v",
                       "libx264", "-preset", "ultrafast", package + "/Video/camera.mp4"});
        return package;
    }

    // The short's sound files live in the app's temporary folder under "short-"; an empty list
    // means none was left behind.
    QStringList leftSoundFiles() const {
        return QDir(AppPaths::temporaryFolder()).entryList({"short-*"}, QDir::Files | QDir::Hidden);
    }
};

TEST_F(ShortExportRunTest, anAudiogramAndAVideoOfTheClip) {
    const QString package = makePackage();
    struct Case {
        ShortKind kind;
        int width;
        int height;
        const char* codec;
    };
    // The video case takes the project's p720 and hevc in portrait (720 × 1280); the audiogram
    // case expects 1080 × 1920 in h264.
    for (const Case& c :
         {Case{ShortKind::audiogram, 1080, 1920, "h264"}, Case{ShortKind::video, 720, 1280, "hevc"}}) {
        SCOPED_TRACE(int(c.kind));
        const auto plan = ShortExport::plan(f.project, package, package + "/Audio/main.wav", f.candidate,
                                            c.kind, QDateTime::currentDateTime(), folder);
        ASSERT_TRUE(plan);
        QList<double> progress;
        // Progress values are gathered through the first callback; the second is left empty.
        ASSERT_EQ(ShortExport::run(*plan, {[&](double v) { progress << v; }, nullptr}),
                  ExportOutcome::completed);
        const QJsonObject v = stream(plan->outputPath, "video");
        const QJsonObject a = stream(plan->outputPath, "audio");
        EXPECT_EQ(v["codec_name"].toString(), c.codec);
        EXPECT_EQ(v["width"].toInt(), c.width);
        EXPECT_EQ(v["height"].toInt(), c.height);
        // The clip: 1 + 0.5 (the sound between) + 1 + 1 seconds.
        EXPECT_EQ(v["nb_frames"].toString(), "105");
        EXPECT_EQ(a["codec_name"].toString(), "aac");
        EXPECT_NEAR(a["duration"].toString().toDouble(), 3.5, 0.05);
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_DOUBLE_EQ(progress.first(), 0.0);
        EXPECT_DOUBLE_EQ(progress.last(), 1.0);
        EXPECT_EQ(leftSoundFiles(), QStringList());
        // The name carries the current time down to the second, so the next case could land on the
        // same name.
        QFile::remove(plan->outputPath);
    }
}

TEST_F(ShortExportRunTest, failuresAreReportedWithThePrefixAndLeaveNoSoundFile) {
    const QString package = makePackage();
    // The plan only records the path, so it is made; the missing file fails the run itself.
    auto plan = ShortExport::plan(f.project, package, package + "/Audio/missing.wav", f.candidate,
                                  ShortKind::audiogram, QDateTime::currentDateTime(), folder);
    ASSERT_TRUE(plan);
    EXPECT_ANY_THROW(ShortExport::run(*plan));
    EXPECT_EQ(leftSoundFiles(), QStringList());

    // A clip of 0.05 s is too short for an audiogram.
    f.project.blocks[1].end = 0.55;
    f.candidate.blockIDs = {f.project.blocks[1].id};
    plan = ShortExport::plan(f.project, package, package + "/Audio/main.wav", f.candidate,
                             ShortKind::audiogram, QDateTime::currentDateTime(), folder);
    // The run works in the background and reports through finished: success, the written path
    // (empty on failure), and the text with the short's prefix.
    ShortExportRun shortRun;
    QSignalSpy finished(&shortRun, &ShortExportRun::finished);
    ASSERT_TRUE(shortRun.start(*plan));
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_FALSE(finished[0][0].toBool());
    EXPECT_EQ(finished[0][1].toString(), QString());
    EXPECT_EQ(finished[0][2].toString(), QStringLiteral("ショートの書き出しに失敗: 音声が短すぎます"));
    // A failed run writes no output file.
    EXPECT_FALSE(QFile::exists(plan->outputPath));
    EXPECT_EQ(leftSoundFiles(), QStringList());
}

// The two runs each keep their own busy flag, so neither blocks the other.
TEST_F(ShortExportRunTest, aShortAndAVideoExportRunAtOnceEachBehindItsOwnFlag) {
    const QString package = makePackage();
    const auto plan = ShortExport::plan(f.project, package, package + "/Audio/main.wav", f.candidate,
                                        ShortKind::audiogram, QDateTime::currentDateTime(), folder);
    VideoExportJob job;
    job.mainCamera = {package + "/Video/camera.mp4", 0};
    job.blocks = {block(BlockKind::speech, 0, 2)};
    job.options.resolution = VideoExportOptions::Resolution::p720;
    job.outputPath = folder + "/video.mp4";

    ShortExportRun shortRun;
    VideoExportRun videoRun;
    QSignalSpy shortDone(&shortRun, &ShortExportRun::finished);
    QSignalSpy videoDone(&videoRun, &VideoExportRun::finished);
    ASSERT_TRUE(shortRun.start(*plan));
    ASSERT_TRUE(videoRun.start(job));
    EXPECT_TRUE(shortRun.isBusy());
    EXPECT_TRUE(videoRun.isBusy());
    // A second short is refused while the first is still busy.
    EXPECT_FALSE(shortRun.start(*plan)); // one short at a time
    ASSERT_TRUE(videoDone.wait(120000));
    // The short may have finished while the video was waited on; a spy's wait only sees a signal
    // still to come, so waiting then would time out.
    if (shortDone.isEmpty()) {
        ASSERT_TRUE(shortDone.wait(120000));
    }
    EXPECT_FALSE(videoRun.isBusy());
    EXPECT_FALSE(shortRun.isBusy());
    EXPECT_TRUE(videoDone[0][0].toBool());
    EXPECT_TRUE(shortDone[0][0].toBool());
    EXPECT_EQ(shortDone[0][1].toString(), plan->outputPath);
    EXPECT_TRUE(QFile::exists(plan->outputPath));
}

} // namespace
