// The audiogram: colour texts, the level envelope of generated sound, the drawing of single frames
// (bars, progress bar, captions and their timing) and whole files checked with ffprobe.

#include "video/export/AudiogramEngine.h"

#include "MediaTools.h"
#include "support/TestSupport.h"
#include "video/export/AudiogramEngineDetail.h"
#include "video/export/VideoExportError.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace audiogram_engine_test {

namespace {

using MediaTools::probe;
using MediaTools::run;
using MediaTools::stream;

// `expression` of t as 32-bit float mono at 48000 Hz, `samples` long.
QString makeSound(const QString& folder, const QString& name, const QString& expression, int samples) {
    const QString path = folder + "/" + name;
    // aevalsrc always makes 10 s and atrim then cuts it to the exact sample count, so `samples` is
    // capped at 480000 (10 s × 48000).
    run("ffmpeg",
        {"-v", "error", "-y", "-f", "lavfi", "-i", QStringLiteral("aevalsrc=%1:s=48000:d=10").arg(expression),
         "-af", QStringLiteral("atrim=end_sample=%1").arg(samples), "-c:a", "pcm_f32le", path});
    return path;
}

// The alpha always comes from the second argument, not from the text: 0.25 becomes 64/255 ≈ 0.251,
// inside the 0.01 tolerance. "#FFF" is read as the number 0xFFF (0, 15, 255), not as shorthand.
// Eight digits drop the top byte, and unreadable or over-long text gives black.
TEST(AudiogramEngineTest, colourTexts) {
    struct Case {
        const char* text;
        QColor rgb;
    };
    const QList<Case> cases{
        {"#7FE8A6", QColor(127, 232, 166)},
        {"7FE8A6", QColor(127, 232, 166)},
        {"#7fe8a6", QColor(127, 232, 166)},
        {"+7FE8A6", QColor(127, 232, 166)},
        {"#80FF0000", QColor(255, 0, 0)},
        {"#FFF", QColor(0, 15, 255)},
        {"#GG0000", QColor(0, 0, 0)},
        {"", QColor(0, 0, 0)},
        {"-1", QColor(0, 0, 0)},
        {"#1FFFFFFFFFFFFFFFF", QColor(0, 0, 0)}, // more than 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QColor got = AudiogramEngine::color(QString::fromUtf8(c.text), 0.25);
        EXPECT_EQ(got.rgb(), c.rgb.rgb());
        EXPECT_NEAR(got.alphaF(), 0.25, 0.01);
    }
}

// Slots are 960 samples (20 ms at 48000 Hz). A 1000 Hz sine has 20 periods per slot, and still 3
// in the short last slot, so every slot reaches the sine's peak.
TEST(AudiogramEngineTest, theEnvelopeHoldsTheScaledPeakOfEverySlot) {
    const QString folder = TestSupport::makeTemporaryFolder();
    struct Case {
        const char* name;
        QString expression;
        int samples;
        int slotCount;
        float value; // every slot
    };
    const QList<Case> cases{
        // 100000 frames: 104 slots of 960 and a last one of 160.
        {"half-scale sine", "0.5*sin(2*PI*1000*t)", 100000, 105, 0.7f},
        {"loud enough to reach the cap", "0.8*sin(2*PI*1000*t)", 9600, 10, 1.0f},
        {"silence", "0", 4800, 5, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<float> env =
            AudiogramEngine::envelope(makeSound(folder, QStringLiteral("s.wav"), c.expression, c.samples));
        ASSERT_EQ(env.size(), c.slotCount);
        for (float v : env)
            EXPECT_NEAR(v, c.value, 0.002);
    }
    // A missing file throws rather than returning an empty envelope.
    EXPECT_ANY_THROW(AudiogramEngine::envelope(folder + "/missing.wav"));
}

// Frames drawn on a small canvas: the geometry scales with it.
class AudiogramFrameTest : public ::testing::Test {
protected:
    AudiogramRequest request;
    // The cache lives as long as the fixture and is shared by every draw() in a test. This is what
    // lets the caption test read back which texts were rasterised.
    AudiogramEngine::FrameCache cache;
    QImage canvas{QSize(360, 640), QImage::Format_ARGB32_Premultiplied};

    // drawFrame paints into the one shared canvas, so each result is copied. Otherwise the next
    // draw would overwrite an image still being compared.
    QImage draw(const QList<float>& envelope, double t, double duration = 10) {
        AudiogramEngine::drawFrame(canvas, request, envelope, t, duration, cache);
        return canvas.copy();
    }
    // The bar and the filled progress bar are told apart from the background by these two channel
    // thresholds alone.
    static bool isBar(QRgb c) { return qGreen(c) > 200 && qRed(c) > 100; }
    // Both edges of `area` are inclusive (top to bottom, left to right).
    static bool differsIn(const QImage& a, const QImage& b, const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    return true;
        return false;
    }
};

TEST_F(AudiogramFrameTest, barsFollowTheLevelAndTheProgressBarTheTime) {
    // Level 0: every bar a circle of diameter 0.55 × the slot, on the middle line.
    const double slot = 0.86 * 360 / 40;
    const double firstCentre = (360 - 0.86 * 360) / 2 + slot / 2;
    QImage quiet = draw({0.0f}, 0);
    EXPECT_TRUE(isBar(quiet.pixel(int(firstCentre), 320)));
    // At level 0 the circle is 0.55 × 7.74 ≈ 4.3 px across. So 10 px above the line is background,
    // and so is half a slot to the right (x 32).
    EXPECT_FALSE(isBar(quiet.pixel(int(firstCentre), 320 - 10)));
    EXPECT_FALSE(isBar(quiet.pixel(int(firstCentre + slot / 2), 320))); // between two bars

    // Full level at t = 0: bar 0 is B + 640 × 0.34 × 0.35 ≈ 82 pixels tall.
    QImage loud = draw({1.0f}, 0);
    // The bar is centred on the middle line, so its ~82 px reach about 41 px up. 35 px is inside
    // and 50 px is outside.
    EXPECT_TRUE(isBar(loud.pixel(int(firstCentre), 320 - 35)));
    EXPECT_FALSE(isBar(loud.pixel(int(firstCentre), 320 - 50)));
    // A title lowers the height factor to 0.28 (about 67 pixels).
    request.title = QStringLiteral("番組");
    loud = draw({1.0f}, 0);
    // 640 × 0.28 × 0.35 ≈ 63 plus the base ≈ 67 px, about 34 px above the line. So 28 px is inside
    // and 37 px now falls outside.
    EXPECT_FALSE(isBar(loud.pixel(int(firstCentre), 320 - 37)));
    EXPECT_TRUE(isBar(loud.pixel(int(firstCentre), 320 - 28)));

    // The progress bar at y 0.93 h, from x 0.08 w over 0.84 w: a quarter filled at t = 2.5 of 10.
    const QImage frame = draw({0.0f}, 2.5);
    // int(0.93 × 640) + 2 = 597, just inside the bar's line.
    const int y = int(0.93 * 640) + 2;
    // 20% (x 89) lies inside the quarter filled at 2.5 / 10 s, and 30% (x 119) lies beyond it. The
    // unfilled track there is still redder than x 10, which is outside the bar.
    EXPECT_TRUE(isBar(frame.pixel(int(0.08 * 360 + 0.84 * 360 * 0.2), y)));
    EXPECT_FALSE(isBar(frame.pixel(int(0.08 * 360 + 0.84 * 360 * 0.3), y)));
    EXPECT_GT(qRed(frame.pixel(int(0.08 * 360 + 0.84 * 360 * 0.3), y)),
              qRed(frame.pixel(10, y))); // white 0.18
}

TEST_F(AudiogramFrameTest, aCaptionShowsForItsCueOnceRasterisedPerText) {
    // Each caption is text, start and duration, so the first one runs from 2 s to 3 s.
    request.captions = {{QStringLiteral("こんにちは"), 2, 1},
                        {QStringLiteral("重なり"), 2.5, 0.4},
                        {QStringLiteral("こんにちは"), 5, 1}};
    const QImage none = draw({}, 1.0);
    struct Case {
        double t;
        bool shown;
    };
    // 2.9667 is 89/30, the last 30 fps frame of the first cue. The cue's end at 3.0 is excluded.
    // At 3.2 the overlapping cue (2.5–2.9 s) is over as well.
    for (const Case& c : {Case{1.99, false}, Case{2.0, true}, Case{2.9667, true}, Case{3.0, false},
                          Case{3.2, false}, Case{5.5, true}}) {
        SCOPED_TRACE(c.t);
        // Around the bottom anchor (0.88 h); the progress bar is left out of the comparison.
        EXPECT_EQ(differsIn(draw({}, c.t), none, QRect(0, 512, 360, 76)), c.shown);
    }
    // "重なり" overlaps the first cue and loses to it; equal texts share one bitmap.
    EXPECT_EQ(cache.captions->texts(), QStringList{QStringLiteral("こんにちは")});

    // A custom position beyond the right edge leaves the caption whole against that edge.
    request.telop.customPos = true;
    // x 1.4 would put the caption's anchor past the 360 px edge. The caption is instead pulled
    // back so that it ends at the edge.
    request.telop.posX = 1.4;
    request.telop.posY = 0.5;
    const QImage right = draw({}, 2.0);
    const QImage plain = draw({}, 1.0);
    // The caption is wide enough to reach from the right edge (x 330–359) into x 200–259. It never
    // reaches the left part, x 0–149. The rows 300–339 surround y 0.5 × 640 = 320.
    EXPECT_TRUE(differsIn(right, plain, QRect(330, 300, 30, 40)));
    EXPECT_TRUE(differsIn(right, plain, QRect(200, 300, 60, 40)));
    EXPECT_FALSE(differsIn(right, plain, QRect(0, 300, 150, 40)));
}

class AudiogramRenderTest : public ::testing::Test {
protected:
    QString folder = TestSupport::makeTemporaryFolder();
    AudiogramRequest request;

    QStringList leftovers() const {
        // The render's temporary files are hidden ".video-export-*" files in the target folder.
        // Every test expects none after any outcome.
        return QDir(folder).entryList({".video-export-*"}, QDir::Files | QDir::Hidden);
    }
};

TEST_F(AudiogramRenderTest, aPortraitVideoWithTheSoundCutToThePicture) {
    struct Case {
        const char* name;
        int samples;
        QString frames;
        double soundSeconds;
    };
    // 2 s: 60 frames; 0.11 s: 3 frames (0.1 s), the sound cut to the picture.
    for (const Case& c : {Case{"two seconds", 96000, "60", 2.0}, Case{"just long enough", 5280, "3", 0.1}}) {
        SCOPED_TRACE(c.name);
        request.audioPath = makeSound(folder, QStringLiteral("tone.wav"), "0.3*sin(2*PI*300*t)", c.samples);
        request.title = QStringLiteral("第1回 はじまり");
        request.captions = {{QStringLiteral("ようこそ"), 0, 1}};
        request.outputPath = folder + "/out.mp4";
        QList<double> progress;
        // The progress callback collects every report, and the cancel flag is null. The reports
        // must start at exactly 0, end at exactly 1 and never go down.
        ASSERT_EQ(AudiogramEngine::render(request, {[&](double v) { progress << v; }, nullptr}),
                  ExportOutcome::completed);
        const QJsonObject v = stream(request.outputPath, "video");
        const QJsonObject a = stream(request.outputPath, "audio");
        EXPECT_EQ(v["codec_name"].toString(), "h264");
        // The output is always 1080 × 1920 portrait, whatever size the frame tests draw at.
        EXPECT_EQ(v["width"].toInt(), 1080);
        EXPECT_EQ(v["height"].toInt(), 1920);
        EXPECT_EQ(v["avg_frame_rate"].toString(), "30/1");
        EXPECT_EQ(v["nb_frames"].toString(), c.frames);
        EXPECT_EQ(a["codec_name"].toString(), "aac");
        EXPECT_EQ(a["sample_rate"].toString(), "48000");
        EXPECT_EQ(a["channels"].toInt(), 2);
        EXPECT_NEAR(a["duration"].toString().toDouble(), c.soundSeconds, 0.03);
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_DOUBLE_EQ(progress.first(), 0.0);
        EXPECT_DOUBLE_EQ(progress.last(), 1.0);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(leftovers(), QStringList());
        // Made for playing over the network: the index comes before the media data.
        const QStringList boxes = MediaTools::topLevelBoxes(request.outputPath);
        ASSERT_TRUE(boxes.contains("moov") && boxes.contains("mdat")) << boxes.join(' ').toStdString();
        EXPECT_EQ(boxes.first(), "ftyp");
        EXPECT_LT(boxes.indexOf("moov"), boxes.indexOf("mdat")) << boxes.join(' ').toStdString();
    }
}

TEST_F(AudiogramRenderTest, aSoundTheFileCannotTakeLeavesAWholeSilentVideo) {
    // An encoder FFmpeg does not have stands for a file that refuses the sound.
    request.audioPath = makeSound(folder, QStringLiteral("tone.wav"), "0.3*sin(2*PI*300*t)", 96000);
    request.outputPath = folder + "/out.mp4";
    AudiogramEngine::RenderHooks hooks;
    hooks.audioEncoder = "no-such-encoder";
    // renderWith takes no progress here. It still completes, so an audio stream the file refuses
    // drops the sound instead of failing.
    ASSERT_EQ(AudiogramEngine::renderWith(request, {}, hooks), ExportOutcome::completed);
    const QJsonObject info = probe(request.outputPath);
    EXPECT_EQ(stream(info, "video")["nb_frames"].toString(), "60");
    EXPECT_TRUE(stream(info, "audio").isEmpty());
    EXPECT_EQ(leftovers(), QStringList());
}

// Each writer step maps to its own code and Japanese text. Only the video-encoder step gets the
// generic text with the code in it. The underlying error's text travels along under the "reason"
// key.
TEST(AudiogramErrorTest, eachWritingStepFailsWithItsCodeAndText) {
    using Mp4Output::Step;
    struct Case {
        Step step;
        int code;
        const char* text;
    };
    const QList<Case> cases{
        {Step::videoEncoder, 2, "操作を完了できませんでした。（Audiogramエラー2）"},
        {Step::finish, 3, "映像の書き出しに失敗しました"},
        {Step::index, 4, "合成に失敗しました"},
        {Step::start, 6, "書き出しを開始できません"},
        {Step::frames, 7, "映像の書き込みに失敗しました"},
        {Step::stream, 8, "映像トラックを合成できません"},
        {Step::container, 9, "合成を開始できません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const AudiogramError e = AudiogramError::fromWriter(Mp4Output::WriteFailure(
            c.step, VideoExportError::failed(VideoExportStage::writing, "Broken pipe")));
        EXPECT_EQ(e.domain(), QStringLiteral("Audiogram"));
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.localizedDescription(), QString::fromUtf8(c.text));
        EXPECT_EQ(e.userInfo().value("reason").toString(), QStringLiteral("Broken pipe"));
    }
}

TEST_F(AudiogramRenderTest, tooShortCancelledOrFailedLeavesTheTargetAsItWas) {
    // The target already holds "old". None of the three failures below may replace or delete it.
    request.outputPath = folder + "/out.mp4";
    QFile old(request.outputPath);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    // 4800 samples = 0.1 s is refused with code 1. The 5280-sample case above shows that 0.11 s is
    // enough.
    request.audioPath = makeSound(folder, QStringLiteral("short.wav"), "0.3*sin(2*PI*300*t)", 4800);
    try {
        AudiogramEngine::render(request);
        ADD_FAILURE() << "0.1 s of sound was accepted";
    } catch (const AudiogramError& e) {
        EXPECT_EQ(e.domain(), QStringLiteral("Audiogram"));
        EXPECT_EQ(e.code(), 1);
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("音声が短すぎます"));
    }

    request.audioPath = makeSound(folder, QStringLiteral("tone.wav"), "0.3*sin(2*PI*300*t)", 96000);
    std::atomic<bool> cancel = false;
    // The callback raises the flag once progress passes 0.2. Cancelling is reported as an outcome,
    // not thrown.
    EXPECT_EQ(AudiogramEngine::render(request, {[&](double v) { cancel = v > 0.2; }, &cancel}),
              ExportOutcome::cancelled);

    request.audioPath = folder + "/missing.wav";
    // A missing sound file throws, unlike cancelling.
    EXPECT_ANY_THROW(AudiogramEngine::render(request));

    QFile kept(request.outputPath);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old");
    EXPECT_EQ(leftovers(), QStringList());
}

} // namespace

} // namespace audiogram_engine_test
