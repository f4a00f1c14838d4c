// The voice recorder on a virtual input and the preview player on a virtual output, both stepped by hand so
// that nothing depends on the clock.

#include "StickerFixture.h"
#include "audio/AudioFileReader.h"
#include "audio/VectorOps.h"
#include "platform/AppPaths.h"
#include "stickers/StickerPreviewPlayer.h"
#include "stickers/StickerVoiceRecorder.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <mutex>

using namespace StickerTest;

namespace {

// The cases fit (dB + 50) / 50 clamped to 0..1: −25 gives 25/50 = 0.5, −10 gives 40/50 = 0.8, and
// −60 and +3 clamp to 0 and 1.
TEST(StickerVoiceRecorderLevels, peakDecibelsMapOntoZeroToOne) {
    struct Case {
        double decibels;
        float level;
    };
    for (const Case c :
         {Case{-60, 0}, Case{-50, 0}, Case{-25, 0.5f}, Case{-10, 0.8f}, Case{0, 1}, Case{3, 1}}) {
        EXPECT_FLOAT_EQ(StickerVoiceRecorder::levelForPeakDecibels(c.decibels), c.level) << c.decibels;
    }
}

TEST(StickerVoiceRecorder, aTakeIsAacM4aAt44100HzMonoWithOneLevelPerTick) {
    TestSupport::ScopedTestRoot root;
    // A 440 Hz sine at amplitude 0.5 and 44100 Hz on a virtual input that moves only when stepped.
    ManualDevices devices(VirtualAudio::sineSource({440}, 0.5f, 44100));
    StickerVoiceRecorder recorder;
    EXPECT_EQ(recorder.stop(), std::nullopt); // never started

    ASSERT_TRUE(recorder.start()) << recorder.lastErrorText().toStdString();
    EXPECT_TRUE(recorder.isRecording());
    // Each step moves one buffer; the elapsed check below needs 1024 frames a step.
    step(recorder.inputStream(), 20);
    recorder.tick();
    step(recorder.inputStream(), 23);
    recorder.tick();
    recorder.tick(); // nothing new arrived: the level holds
    ASSERT_EQ(recorder.levels().size(), 3);
    // A peak of 0.5 is 20·log10(0.5) ≈ −6.02 dB, giving a level of about (−6.02 + 50)/50 ≈ 0.88.
    const float expected = StickerVoiceRecorder::levelForPeakDecibels(20 * std::log10(0.5));
    for (float level : recorder.levels()) {
        EXPECT_NEAR(level, expected, 0.01);
    }
    // 20 + 23 = 43 steps × 1024 = 44032 frames, about 0.998 s.
    EXPECT_DOUBLE_EQ(recorder.elapsed(), 43 * 1024 / 44100.0);

    const auto path = recorder.stop();
    ASSERT_TRUE(path);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.stop(), path); // a second stop names the same take
    const QFileInfo info(*path);
    // Takes go to the app's temporary folder under a 36-character identifier.
    EXPECT_EQ(info.absolutePath(), QFileInfo(AppPaths::temporaryFolder()).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression("^sticker-voice-[0-9A-F-]{36}\\.m4a$").match(info.fileName()).hasMatch())
        << info.fileName().toStdString();

    const QJsonObject probed = probe(*path);
    EXPECT_EQ(probed.value("codec_name").toString(), "aac");
    EXPECT_EQ(probed.value("sample_rate").toString(), "44100");
    EXPECT_EQ(probed.value("channels").toInt(), 1);
    EXPECT_EQ(probed.value("format").toObject().value("format_name").toString(), "mov,mp4,m4a,3gp,3g2,mj2");
    const int bitRate = probed.value("bit_rate").toString().toInt();
    // The encoded bit rate has to fall between 64 kbit/s (exclusive) and 140 kbit/s.
    EXPECT_GT(bitRate, 64000);
    EXPECT_LE(bitRate, 140000);
    // Every captured frame is in the file, and what was sung is what is heard.
    AudioFileReader reader(*path);
    EXPECT_EQ(reader.frameCount(), 43 * 1024);
    AudioBuffer back(1, reader.frameCount());
    reader.read(back);
    // RMS over 32768 frames starting at frame 4096, within the 44032 captured; a sine of peak 0.5
    // has an RMS of 0.5/√2 ≈ 0.354.
    EXPECT_NEAR(VectorOps::rms(back.channel(0) + 4096, 32768), 0.5 / std::sqrt(2.0), 0.02);

    // The next take starts with no levels.
    ASSERT_TRUE(recorder.start());
    EXPECT_TRUE(recorder.levels().isEmpty());
    EXPECT_EQ(recorder.elapsed(), 0);
    // The new take gets a new file name.
    EXPECT_NE(recorder.stop(), path);
}

TEST(StickerVoiceRecorder, noInputDeviceIsReportedAndChangesNothing) {
    TestSupport::ScopedTestRoot root;
    ManualDevices devices({}, /*withInput*/ false);
    StickerVoiceRecorder recorder;
    EXPECT_FALSE(recorder.start());
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(recorder.levels().isEmpty());
    EXPECT_TRUE(recorder.lastErrorText().startsWith("録音を開始できませんでした: "))
        << recorder.lastErrorText().toStdString();
    EXPECT_EQ(recorder.stop(), std::nullopt);
    // A failed start leaves no take file behind.
    EXPECT_TRUE(QDir(AppPaths::temporaryFolder()).entryList({"sticker-voice-*"}).isEmpty());
}

// The output tap copies both channels of every buffer sent out into `played`, under `mutex`, so
// the tests can compare what was heard. Members are built in order, so the devices exist before
// SetUp installs the tap.
class StickerPreviewPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        VirtualAudio::setOutputTap([this](const AudioBufferView& b, qint64) {
            std::lock_guard lock(mutex);
            for (int i = 0; i < b.frameCount; ++i) {
                played[0].push_back(b.channels[0][i]);
                played[1].push_back(b.channels[1][i]);
            }
        });
    }
    // A stereo test signal: channel 0 ramps over 97 frames, channel 1 ramps negatively over 89,
    // both scaled by `scale`.
    static AudioBuffer buffer(int frames, float scale) {
        AudioBuffer b(2, frames, 44100);
        b.setFrameLength(frames);
        for (int i = 0; i < frames; ++i) {
            b.channel(0)[i] = scale * float(i % 97) / 97.0f;
            b.channel(1)[i] = -scale * float(i % 89) / 89.0f;
        }
        return b;
    }

    TestSupport::ScopedTestRoot root;
    ManualDevices devices{{}};
    std::mutex mutex;
    std::vector<float> played[2];
};

TEST_F(StickerPreviewPlayerTest, playsTheBufferOnceAndEndsAtItsDuration) {
    StickerPreviewPlayer player;
    // Built by a separate call with the same arguments, so the comparison does not depend on what
    // play does with its argument.
    const AudioBuffer sound = buffer(3000, 0.8f);
    player.play(buffer(3000, 0.8f));
    ASSERT_TRUE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), 0);
    const int bufferFrames = player.outputStream()->format().bufferFrames;
    step(player.outputStream(), 1);
    player.tick();
    EXPECT_DOUBLE_EQ(player.currentTime(), bufferFrames / 44100.0);
    // With 1024-frame buffers this is 3000/1024 + 2 = 4 more steps, 5120 frames in all, past the
    // 3000 in the sound.
    step(player.outputStream(), 3000 / bufferFrames + 2);
    player.tick();
    EXPECT_FALSE(player.isPlaying());
    // The position stops at the sound's length, 3000/44100 ≈ 0.068 s, not at the frames stepped.
    EXPECT_DOUBLE_EQ(player.currentTime(), 3000 / 44100.0);
    EXPECT_EQ(player.outputStream(), nullptr);

    std::lock_guard lock(mutex);
    ASSERT_GE(played[0].size(), 3000u);
    for (int c = 0; c < 2; ++c) {
        for (size_t i = 0; i < played[c].size(); ++i) {
            // The first 3000 samples must match the sound exactly; anything stepped after it must
            // be silence.
            ASSERT_EQ(played[c][i], i < 3000 ? sound.channel(c)[i] : 0.0f) << c << " " << i;
        }
    }
}

TEST_F(StickerPreviewPlayerTest, playingAgainRestartsAndStoppingKeepsThePosition) {
    StickerPreviewPlayer player;
    player.play(buffer(44100, 0.5f));
    step(player.outputStream(), 4);
    player.tick();
    const double position = player.currentTime();
    EXPECT_GT(position, 0);

    const AudioBuffer second = buffer(2000, 0.25f);
    {
        std::lock_guard lock(mutex);
        // Cleared under the lock so only the second sound's output is checked.
        played[0].clear();
        played[1].clear();
    }
    player.play(buffer(2000, 0.25f));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), 0);
    step(player.outputStream(), 1);
    player.tick();
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(played[0].empty());
        EXPECT_EQ(played[0][0], second.channel(0)[0]);
        EXPECT_EQ(played[0][5], second.channel(0)[5]);
    }
    const double stoppedAt = player.currentTime();
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.currentTime(), stoppedAt);
    // A tick after stop does not move the position.
    player.tick();
    EXPECT_EQ(player.currentTime(), stoppedAt);
}

} // namespace

namespace {

// The devices at their own pace: the recorder's meter tick and the player's position tick run on their
// timers. Nothing here depends on how fast the machine is: each step waits for what it needs.
class StickerDevicesOnTheirOwnPace : public ::testing::Test {
protected:
    // Unlike the manual tests, the virtual devices run in real time, so the recorder's and
    // player's own timers drive the ticks.
    StickerDevicesOnTheirOwnPace() {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudio::reset();
        VirtualAudio::setPace(VirtualPace::realTime);
    }
    ~StickerDevicesOnTheirOwnPace() override {
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }
    // Runs the event loop 10 ms at a time, so timers can fire, until `done` holds or 20 s pass; it
    // then returns a fresh check of `done`.
    template <class F> static bool waitFor(F done) {
        QDeadlineTimer deadline(20000);
        while (!done() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    }
    TestSupport::ScopedTestRoot root;
};

TEST_F(StickerDevicesOnTheirOwnPace, theMeterTickWritesTheTakeAsItRuns) {
    StickerVoiceRecorder recorder;
    ASSERT_TRUE(recorder.start()) << recorder.lastErrorText().toStdString();
    // At least four meter ticks and more than 0.1 s recorded.
    ASSERT_TRUE(waitFor([&] { return recorder.levels().size() >= 4 && recorder.elapsed() > 0.1; }));
    const auto path = recorder.stop();
    ASSERT_TRUE(path);
    EXPECT_EQ(recorder.takeFailure(), std::nullopt);
    AudioFileReader reader(*path);
    EXPECT_EQ(reader.sampleRate(), 44100);
    EXPECT_EQ(reader.channelCount(), 1);
    // The file holds exactly as much as the recorder says it recorded.
    EXPECT_DOUBLE_EQ(reader.duration(), recorder.elapsed());
}

TEST_F(StickerDevicesOnTheirOwnPace, thePositionTickEndsThePreviewAtItsDuration) {
    StickerPreviewPlayer player;
    AudioBuffer sound(2, 8820, 44100); // 0.2 s
    sound.setFrameLength(8820);
    player.play(std::move(sound));
    ASSERT_TRUE(player.isPlaying());
    ASSERT_TRUE(waitFor([&] { return !player.isPlaying(); }));
    // 8820 / 44100 = 0.2 s: even with real-time ticks, the position ends exactly at the sound's
    // length.
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.2);
}

} // namespace
