// Exports of generated media (a camera whose frame n has the grey level 2n, a sine tone) checked with
// ffprobe and by decoding the written frames: codec, size, frame rate, duration, sound, which source frame
// each output time shows, rotation, the design path against the compositor's own frames, cancel and failure.

#include "video/export/VideoExportEngine.h"

#include "MediaTools.h"
#include "support/TestSupport.h"
#include "video/export/VideoExportEngineDetail.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using MediaTools::probe;
using MediaTools::run;
using MediaTools::stream;

// A camera file: `seconds` of 160 × 120 at 30 frames/s whose frame n is grey 2n (luma), optional rotation.
QString makeCamera(const QString& folder, const QString& name, double seconds, int rotation = 0) {
    const QString path = folder + "/" + name;
    const QString source =
        QStringLiteral("color=c=black:s=160x120:r=30:d=%1,format=yuv420p,geq=lum='2*N':cb=128:cr=128")
            .arg(seconds);
    const QStringList encode{"-v", "error", "-y", "-f", "lavfi", "-i", source, "-c:v", "libx264", "-qp", "0"};
    if (rotation == 0) {
        run("ffmpeg", QStringList(encode) << path);
        return path;
    }
    // The display matrix is written when the stream is copied, not when it is encoded.
    const QString plain = folder + "/unrotated-" + name;
    run("ffmpeg", QStringList(encode) << plain);
    run("ffmpeg", {"-v", "error", "-y", "-i", plain, "-c", "copy", "-metadata:s:v:0",
                   QStringLiteral("rotate=%1").arg(rotation), path});
    return path;
}

QString makeTone(const QString& folder, double seconds) {
    const QString path = folder + "/mix.wav";
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                   QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds), path});
    return path;
}

// The output frame `n` in YUV 4:2:0: its luma plane comes first.
QByteArray greyFrame(const QString& path, int n) {
    return run("ffmpeg", {"-v", "error", "-i", path, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(n),
                          "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
}

int lumaAt(const QByteArray& grey, int width, int x, int y) {
    return quint8(grey[y * width + x]);
}

TranscriptBlock block(double start, double end, bool deleted = false) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    b.isDeleted = deleted;
    return b;
}

VideoExportOptions smallOptions() {
    VideoExportOptions o;
    o.resolution = VideoExportOptions::Resolution::p720;
    o.quality = VideoExportOptions::Quality::light;
    return o;
}

class VideoExportEngineTest : public ::testing::Test {
protected:
    QString folder = TestSupport::makeTemporaryFolder();
};

TEST_F(VideoExportEngineTest, thePlainPathCutsTheCameraToTheKeptBlocksWithTheMixedSound) {
    struct Case {
        VideoExportOptions::Codec codec;
        const char* codecName;
        const char* tag;
    };
    const QString camera = makeCamera(folder, "camera.mp4", 3.5);
    const QString mix = makeTone(folder, 2.0);
    for (const Case& c : {Case{VideoExportOptions::Codec::h264, "h264", "avc1"},
                          Case{VideoExportOptions::Codec::hevc, "hevc", "hvc1"}}) {
        SCOPED_TRACE(c.codecName);
        VideoExportJob job;
        job.mainCamera = {camera, 0};
        job.blocks = {block(0, 1), block(1, 2, true), block(2, 3)};
        job.mixedAudioPath = mix;
        job.options = smallOptions();
        job.options.codec = c.codec;
        job.outputPath = folder + "/out.mp4";
        QList<double> progress;
        ASSERT_EQ(VideoExportEngine::exportVideo(job, {[&](double f) { progress << f; }, nullptr}),
                  ExportOutcome::completed);

        const QJsonObject info = probe(job.outputPath);
        const QJsonObject v = stream(info, "video");
        const QJsonObject a = stream(info, "audio");
        EXPECT_EQ(v["codec_name"].toString(), c.codecName);
        EXPECT_EQ(v["codec_tag_string"].toString(), c.tag);
        EXPECT_EQ(v["width"].toInt(), 1280);
        EXPECT_EQ(v["height"].toInt(), 720);
        EXPECT_EQ(v["avg_frame_rate"].toString(), "30/1");
        EXPECT_EQ(v["nb_frames"].toString(), "60");
        EXPECT_EQ(a["codec_name"].toString(), "aac");
        EXPECT_EQ(a["sample_rate"].toString(), "48000");
        EXPECT_EQ(a["channels"].toInt(), 2);
        EXPECT_NEAR(a["duration"].toString().toDouble(), 2.0, 0.03);
        EXPECT_NEAR(info["format"].toObject()["duration"].toString().toDouble(), 2.0, 0.05);

        // Output frame 15 is source frame 15; output frame 45 (1.5 s) is source 2.5 s, frame 75.
        for (auto [out, source] : {std::pair{0, 0}, std::pair{15, 15}, std::pair{29, 29}, std::pair{30, 60},
                                   std::pair{45, 75}, std::pair{59, 89}}) {
            SCOPED_TRACE(out);
            EXPECT_NEAR(lumaAt(greyFrame(job.outputPath, out), 1280, 640, 360), 2 * source, 3);
        }
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_DOUBLE_EQ(progress.first(), 0.0);
        EXPECT_DOUBLE_EQ(progress.last(), 1.0);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(QDir(folder).entryList({".video-export-*"}, QDir::Hidden | QDir::Files), QStringList());
    }
}

TEST_F(VideoExportEngineTest, jumpsOverDeletedBlocksShowTheRightFrames) {
    // Frame n has the grey level n; key frames at 0 s and 5 s. The first jump (0.5 s to 3.5 s) stays within
    // the first group of pictures and decodes on; the second (4 s to 6.5 s) passes the key frame at 5 s and
    // seeks. Either way the output shows the frames of the kept blocks.
    const QString camera = folder + "/keyed.mp4";
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                   "color=c=black:s=160x120:r=30:d=8,format=yuv420p,geq=lum='N':cb=128:cr=128", "-c:v",
                   "libx264", "-qp", "0", "-g", "150", "-keyint_min", "150", "-sc_threshold", "0", camera});
    VideoExportJob job;
    job.mainCamera = {camera, 0};
    job.blocks = {block(0, 0.5), block(0.5, 3.5, true), block(3.5, 4), block(4, 6.5, true), block(6.5, 7)};
    job.options = smallOptions();
    job.outputPath = folder + "/out.mp4";
    ASSERT_EQ(VideoExportEngine::exportVideo(job), ExportOutcome::completed);
    for (auto [out, source] : {std::pair{0, 0}, std::pair{14, 14}, std::pair{15, 105}, std::pair{29, 119},
                               std::pair{30, 195}, std::pair{44, 209}}) {
        SCOPED_TRACE(out);
        EXPECT_NEAR(lumaAt(greyFrame(job.outputPath, out), 1280, 640, 360), source, 3);
    }
}

// A camera at the export's size is handed to the encoder as decoded. Its frames still land where the cut
// puts them, and nothing of the decoded frame but its picture goes along: the camera's key frames every
// fifth frame must not become key frames of the export (one every 60 frames).
TEST_F(VideoExportEngineTest, aCameraAtTheExportsSizeGoesToTheEncoderAsAPictureOnly) {
    const QString camera = folder + "/export-size.mp4";
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                   "color=c=black:s=1280x720:r=30:d=3,format=yuv420p,geq=lum='2*N':cb=128:cr=128", "-c:v",
                   "libx264", "-qp", "0", "-g", "5", "-sc_threshold", "0", camera});
    VideoExportJob job;
    job.mainCamera = {camera, 0};
    job.blocks = {block(0, 0.5), block(0.5, 1.5, true), block(1.5, 2.5)};
    job.options = smallOptions();
    job.outputPath = folder + "/out.mp4";
    ASSERT_EQ(VideoExportEngine::exportVideo(job), ExportOutcome::completed);
    for (auto [out, source] : {std::pair{0, 0}, std::pair{14, 14}, std::pair{15, 45}, std::pair{44, 74}}) {
        SCOPED_TRACE(out);
        EXPECT_NEAR(lumaAt(greyFrame(job.outputPath, out), 1280, 640, 360), 2 * source, 3);
    }
    const QList<QByteArray> flags = run("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                                    "packet=flags", "-of", "csv=p=0", job.outputPath})
                                        .trimmed()
                                        .split('\n');
    ASSERT_EQ(flags.size(), 45);
    EXPECT_TRUE(flags[0].startsWith('K'));
    for (int n = 1; n < flags.size(); ++n)
        EXPECT_FALSE(flags[n].startsWith('K')) << "frame " << n;
}

TEST_F(VideoExportEngineTest, longerSoundExtendsThePictureWithBlack) {
    VideoExportJob job;
    job.mainCamera = {makeCamera(folder, "camera.mp4", 2), 0};
    job.blocks = {block(0, 1)};
    job.mixedAudioPath = makeTone(folder, 1.5);
    job.options = smallOptions();
    job.outputPath = folder + "/out.mp4";
    ASSERT_EQ(VideoExportEngine::exportVideo(job), ExportOutcome::completed);
    const QJsonObject v = stream(probe(job.outputPath), "video");
    EXPECT_EQ(v["nb_frames"].toString(), "45");
    EXPECT_LE(lumaAt(greyFrame(job.outputPath, 40), 1280, 640, 360), 18);
}

// A block that runs past the camera's end: the frames after it have no camera picture (black), on both
// paths; the design previews draw the same.
TEST_F(VideoExportEngineTest, theFramesAfterTheCamerasEndAreBlack) {
    for (const bool design : {false, true}) {
        SCOPED_TRACE(design);
        VideoExportJob job;
        job.mainCamera = {makeCamera(folder, "short.mp4", 1), 0};
        job.blocks = {block(0, 2)};
        job.options = smallOptions();
        if (design)
            job.design = DesignCompositionInstruction::Settings{};
        job.outputPath = folder + "/out.mp4";
        ASSERT_EQ(VideoExportEngine::exportVideo(job), ExportOutcome::completed);
        EXPECT_EQ(stream(probe(job.outputPath), "video")["nb_frames"].toString(), "60");
        EXPECT_NEAR(lumaAt(greyFrame(job.outputPath, 28), 1280, 640, 360), 56, 4); // the camera's frame 28
        for (const int n : {31, 45, 59})
            EXPECT_LE(lumaAt(greyFrame(job.outputPath, n), 1280, 640, 360), 18) << n;
    }
}

TEST_F(VideoExportEngineTest, aRotatedCameraIsShownUprightAndFitted) {
    // Stored 160 × 120, shown turned a quarter: upright 120 × 160, fitted into 1280 × 720 with bars.
    VideoExportJob job;
    job.mainCamera = {makeCamera(folder, "phone.mp4", 1, 90), 0};
    job.blocks = {block(0.5, 1)};
    job.options = smallOptions();
    job.options.layout = VideoExportOptions::Layout::fit;
    job.outputPath = folder + "/out.mp4";
    ASSERT_EQ(VideoExportEngine::exportVideo(job), ExportOutcome::completed);
    const QByteArray grey = greyFrame(job.outputPath, 0);
    // Picture width 720 × 120 / 160 = 540, centred: x from 370 to 910.
    EXPECT_LE(lumaAt(grey, 1280, 300, 360), 18);
    EXPECT_NEAR(lumaAt(grey, 1280, 640, 360), 30, 3);
    EXPECT_NEAR(lumaAt(grey, 1280, 380, 700), 30, 3);
    EXPECT_TRUE(stream(probe(job.outputPath), "audio").isEmpty());
}

TEST_F(VideoExportEngineTest, theDesignPathDrawsTheCompositorsFrames) {
    VideoExportJob job;
    job.mainCamera = {makeCamera(folder, "camera.mp4", 2), 0};
    job.blocks = {block(0, 1)};
    job.options = smallOptions();
    DesignCompositionInstruction::Settings design;
    design.videoDest = NormRect{0.5, 0.0, 0.5, 1.0};
    design.videoContain = true;
    job.design = design;
    job.outputPath = folder + "/out.mp4";
    ASSERT_EQ(VideoExportEngine::exportVideo(job), ExportOutcome::completed);

    // The compositor's own frame of output frame 20 (source frame 20, grey 40) beside the written one.
    const DesignCompositionInstruction instruction(ProgramTime(0), ProgramTime(1), design);
    const QImage expected = instruction.render(
        [](int32_t id) {
            // Luma 40 of the limited range is grey 28 of the full range.
            QImage f(160, 120, QImage::Format_RGB32);
            f.fill(id == 1 ? qRgb(28, 28, 28) : qRgb(255, 0, 0));
            return f;
        },
        QSize(1280, 720), ProgramTime(20.0 / 30));
    const QByteArray grey = greyFrame(job.outputPath, 20);
    for (auto [x, y] : {std::pair{100, 360}, std::pair{960, 360}, std::pair{700, 100}}) {
        SCOPED_TRACE(x);
        const int expectedLuma = 16 + qGray(expected.pixel(x, y)) * 219 / 255;
        EXPECT_NEAR(lumaAt(grey, 1280, x, y), expectedLuma, 4);
    }
    EXPECT_NEAR(lumaAt(grey, 1280, 960, 360), 40, 4);
}

TEST_F(VideoExportEngineTest, cancelAndFailureLeaveTheTargetAsItWas) {
    const QString target = folder + "/out.mp4";
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    VideoExportJob job;
    job.mainCamera = {makeCamera(folder, "camera.mp4", 2), 0};
    job.blocks = {block(0, 2)};
    job.options = smallOptions();
    job.outputPath = target;
    std::atomic<bool> cancel = false;
    EXPECT_EQ(VideoExportEngine::exportVideo(job, {[&](double) { cancel = true; }, &cancel}),
              ExportOutcome::cancelled);

    job.mainCamera.path = folder + "/missing.mp4";
    EXPECT_THROW(VideoExportEngine::exportVideo(job), VideoExportError);

    job.mainCamera.path = makeTone(folder, 1);
    try {
        VideoExportEngine::exportVideo(job);
        ADD_FAILURE() << "a file without picture was exported";
    } catch (const VideoExportError& e) {
        EXPECT_EQ(e.errorCode(), VideoExportErrorCode::noVideoTrack);
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("動画トラックが見つかりません"));
    }

    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old");
    EXPECT_EQ(QDir(folder).entryList({".video-export-*"}, QDir::Hidden | QDir::Files), QStringList());
}

TEST_F(VideoExportEngineTest, soundStaysInSyncWithThePictureWithinOneFrame) {
    // The camera flashes white at its frames 75 and 120 (2.5 s and 4.0 s). With the offset 0.5 these are
    // recording times 2.0 and 3.5; with 1.0 to 1.5 s cut, output times 1.5 and 3.0. The mixed sound (already
    // cut, 44100 Hz so that it is resampled) beeps at 1.5 and 3.0.
    const QString camera = folder + "/flash.mp4";
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                   "color=c=black:s=160x120:r=30:d=6,format=yuv420p,"
                   "geq=lum='if(eq(N\\,75)+eq(N\\,120)\\,235\\,16)':cb=128:cr=128",
                   "-c:v", "libx264", "-qp", "0", camera});
    const QString mix = folder + "/beeps.wav";
    run("ffmpeg",
        {"-v", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc='0.5*sin(2*PI*1000*t)*(between(t,1.5,1.6)+between(t,3.0,3.1))':s=44100:d=3.5", mix});
    VideoExportJob job;
    job.mainCamera = {camera, 0.5};
    job.blocks = {block(0, 1), block(1, 1.5, true), block(1.5, 4)};
    job.mixedAudioPath = mix;
    job.options = smallOptions();
    job.outputPath = folder + "/out.mp4";
    ASSERT_EQ(VideoExportEngine::exportVideo(job), ExportOutcome::completed);

    // Every output frame reduced to 8 × 8 grey, and the sound as mono float at 48000 Hz, both decoded from
    // the file as a player would (edit lists applied).
    const QByteArray grey = run("ffmpeg", {"-v", "error", "-i", job.outputPath, "-vf", "scale=8:8", "-f",
                                           "rawvideo", "-pix_fmt", "gray", "-"});
    QList<double> flashes;
    for (qsizetype n = 0; (n + 1) * 64 <= grey.size(); ++n)
        if (quint8(grey[n * 64 + 27]) > 128 && (flashes.isEmpty() || n / 30.0 - flashes.last() > 0.5))
            flashes.append(n / 30.0);
    const QByteArray pcm =
        run("ffmpeg", {"-v", "error", "-i", job.outputPath, "-ac", "1", "-ar", "48000", "-f", "f32le", "-"});
    const auto* samples = reinterpret_cast<const float*>(pcm.constData());
    QList<double> beeps;
    for (qsizetype i = 0; i < pcm.size() / qsizetype(sizeof(float)); ++i)
        if (std::abs(samples[i]) > 0.1f && (beeps.isEmpty() || i / 48000.0 - beeps.last() > 0.5))
            beeps.append(i / 48000.0);

    ASSERT_EQ(flashes.size(), 2);
    ASSERT_EQ(beeps.size(), 2);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(flashes[k], 1.5 * (k + 1), 1e-6);
        EXPECT_NEAR(beeps[k], flashes[k], 1.0 / 30);
    }
}

TEST_F(VideoExportEngineTest, soundInButNoneOutFailsAndLeavesNoPartialFile) {
    // An encoder the file cannot get stands for a writer that refuses the sound: the export fails at once
    // (the sound is never decoded, so nothing waits on it) instead of writing a silent video.
    VideoExportJob job;
    job.mainCamera = {makeCamera(folder, "camera.mp4", 1), 0};
    job.blocks = {block(0, 1)};
    job.mixedAudioPath = makeTone(folder, 1);
    job.options = smallOptions();
    job.outputPath = folder + "/out.mp4";
    Mp4Output::AudioSettings refused;
    refused.encoder = "no-such-encoder";
    try {
        VideoExportEngine::exportVideoWith(job, {}, refused);
        ADD_FAILURE() << "a programme with sound was written without it";
    } catch (const VideoExportError& e) {
        EXPECT_EQ(e.errorCode(), VideoExportErrorCode::exportFailed);
        EXPECT_EQ(e.localizedDescription(),
                  QStringLiteral("動画の書き出しに失敗: 音声を書き出せませんでした"));
    }
    EXPECT_FALSE(QFile::exists(job.outputPath));
    EXPECT_EQ(QDir(folder).entryList({".video-export-*"}, QDir::Hidden | QDir::Files), QStringList());

    // Without sound in, the same writer is no fault.
    job.mixedAudioPath.clear();
    EXPECT_EQ(VideoExportEngine::exportVideoWith(job, {}, refused), ExportOutcome::completed);
}

} // namespace
