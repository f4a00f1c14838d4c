// Playback of the edit on the virtual null output in manual pace: the output tap shows exactly what was
// played (block order, skipped blocks, seek, music, mix changes) and the clock follows the stepped frames.
// One case plays through a real PulseAudio null sink when scripts/test has started one.

#include "audio/PlaybackEngine.h"

#include "AudioTestUtil.h"
#include "audio/MediaError.h"
#include "audio/PlaybackClock.h"
#include "platform/AudioDevices.h"
#include "platform/VirtualAudio.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace playback_engine_test {

using namespace AudioTest;

namespace {

constexpr int kRate = 8000;
constexpr int kBuffer = 512; // frames per callback of the virtual output

TranscriptBlock block(double start, double end) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    return b;
}

// Source frame i holds i × 1e-5: what plays can be traced back to the frame it came from.
float frameValue(int64_t i) {
    return float(double(i) * 1e-5);
}

class PlaybackEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudio::setPace(VirtualPace::manual);
        VirtualAudio::setOutputTap([this](const AudioBufferView& buffer, qint64) {
            for (int c = 0; c < buffer.channelCount; ++c) {
                played.resize(size_t(buffer.channelCount));
                played[size_t(c)].insert(played[size_t(c)].end(), buffer.channels[c],
                                         buffer.channels[c] + buffer.frameCount);
            }
        });
        root = TestSupport::makeTemporaryFolder(QStringLiteral("playback"));
        audio = root + QStringLiteral("/Audio");
        QDir().mkpath(audio);
        source = audio + QStringLiteral("/main.wav");
        std::vector<float> ramp(size_t(10 * kRate));
        for (size_t i = 0; i < ramp.size(); ++i) {
            ramp[i] = frameValue(int64_t(i));
        }
        writeWav(source, {ramp}, kRate);
    }
    void TearDown() override {
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }

    // Delivers `buffers` device buffers, letting the feeder keep its three chunks queued, then ticks.
    void step(PlaybackEngine& engine, int buffers) {
        for (int i = 0; i < buffers && engine.outputStream(); ++i) {
            ASSERT_TRUE(engine.waitUntilFed());
            static_cast<VirtualAudioStream*>(engine.outputStream())->step(1);
        }
        engine.tick();
    }
    float at(size_t frame, int channel = 0) const { return played.at(size_t(channel)).at(frame); }

    Channels played;
    QString root, audio, source;
};

TEST_F(PlaybackEngineTest, playsKeptBlocksInOrderAndTheClockFollows) {
    TranscriptBlock deleted = block(2, 3);
    deleted.isDeleted = true;
    const QList<TranscriptBlock> blocks{block(1, 2), deleted, block(0, 0.01), block(4, 4.5), block(0.5, 1)};
    PlaybackEngine engine;
    int blockChanges = 0;
    QObject::connect(&engine, &PlaybackEngine::currentBlockIDChanged, [&] { ++blockChanges; });
    engine.play(source, blocks, std::nullopt, 0, nullptr, std::nullopt);
    ASSERT_TRUE(engine.isPlaying());
    ASSERT_EQ(engine.outputStream()->format().channels, 1); // a mono recording plays mono
    ASSERT_EQ(engine.schedule().size(), 3);

    step(engine, 20); // 10240 frames: 0.28 s into the second played block
    EXPECT_EQ(engine.currentBlockID(), blocks[3].id);
    EXPECT_NEAR(engine.clock()->outputTime().seconds(), 1.28, 1e-9);
    EXPECT_NEAR(engine.clock()->sourceTime().seconds(), 4.28, 1e-9);
    EXPECT_EQ(blockChanges, 1);
    step(engine, 1);
    EXPECT_EQ(blockChanges, 1); // published only on a change

    step(engine, 7); // 14336 frames: in the last block
    EXPECT_EQ(engine.currentBlockID(), blocks[4].id);
    EXPECT_TRUE(engine.isPlaying());
    step(engine, 4); // 16384 frames: past the end of the last block
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_EQ(engine.currentBlockID(), blocks[4].id);

    std::vector<float> expected;
    for (auto [from, to] : {std::pair{8000, 16000}, {32000, 36000}, {4000, 8000}}) {
        for (int i = from; i < to; ++i) {
            expected.push_back(frameValue(i));
        }
    }
    ASSERT_GE(played[0].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(at(i), expected[i]) << "frame " << i;
    }
    for (size_t i = expected.size(); i < played[0].size(); ++i) {
        ASSERT_EQ(at(i), 0.0f); // silence once the feed ran out
    }
}

TEST_F(PlaybackEngineTest, playFromABlockWithOffsetSetsTheOriginAndTheMusicTimeline) {
    writeWav(audio + QStringLiteral("/m.wav"), {std::vector<float>(kRate * 2, 0.001f)}, kRate);
    const QList<TranscriptBlock> blocks{block(0, 2), block(2, 5), block(5, 9)};
    auto snapshot = std::make_shared<PlaybackSnapshot>();
    BGMClip music;
    music.fileName = QStringLiteral("m.wav");
    music.startTime = 6.25; // edited timeline: a quarter second after the start position
    music.duration = 1;
    snapshot->bgm = {music};
    PlaybackEngine engine;
    engine.play(source, blocks, blocks[2].id, 1.0, snapshot, audio);
    step(engine, 8); // 4096 frames
    EXPECT_NEAR(engine.clock()->outputTime().seconds(), 6.0 + 4096.0 / kRate, 1e-9);
    EXPECT_NEAR(engine.clock()->sourceTime().seconds(), 6.0 + 4096.0 / kRate, 1e-9);
    EXPECT_EQ(engine.currentBlockID(), blocks[2].id);
    EXPECT_EQ(at(0), frameValue(48000));
    EXPECT_EQ(at(1999), frameValue(49999));
    EXPECT_FLOAT_EQ(at(2000), frameValue(50000) + 0.001f);
}

TEST_F(PlaybackEngineTest, startPositionsThatFallBackToABlockStart) {
    TranscriptBlock deleted = block(3, 4);
    deleted.isDeleted = true;
    const QList<TranscriptBlock> blocks{block(1, 2), deleted, block(5, 6)};
    struct Case {
        const char* name;
        std::optional<QUuid> start;
        double offset;
        int64_t firstFrame;
        double origin;
    };
    const Case cases[] = {
        {"no start block", std::nullopt, 0.5, 8000, 0},
        {"a deleted block", blocks[1].id, 0.5, 8000, 0},
        {"an unknown block", QUuid::createUuid(), 0.5, 8000, 0},
        {"an offset within 0.05 s of the end", blocks[2].id, 0.96, 40000, 1},
        {"a negative offset", blocks[2].id, -1, 40000, 1},
        {"a usable offset", blocks[2].id, 0.5, 44000, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        played.clear();
        PlaybackEngine engine;
        engine.play(source, blocks, c.start, c.offset, nullptr, std::nullopt);
        step(engine, 1);
        EXPECT_EQ(at(0), frameValue(c.firstFrame));
        EXPECT_NEAR(engine.clock()->outputTime().seconds(), c.origin + double(kBuffer) / kRate, 1e-9);
    }
}

TEST_F(PlaybackEngineTest, nothingToPlayStaysIdle) {
    TranscriptBlock deleted = block(0, 1);
    deleted.isDeleted = true;
    PlaybackEngine engine;
    engine.play(source, {deleted, block(2, 2.01)}, std::nullopt, 0, nullptr, std::nullopt);
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_EQ(engine.outputStream(), nullptr);
    const quint64 before = engine.generation();
    engine.stop(); // stop while idle: no error, the generation still advances
    EXPECT_GT(engine.generation(), before);
    EXPECT_THROW(engine.play(root + QStringLiteral("/none.wav"), {block(0, 1)}, std::nullopt, 0, nullptr,
                             std::nullopt),
                 std::exception);
    EXPECT_FALSE(engine.isPlaying());
}

TEST_F(PlaybackEngineTest, seekPauseAndResume) {
    const QList<TranscriptBlock> blocks{block(1, 2), block(4, 5), block(7, 8)};
    PlaybackEngine engine;
    engine.play(source, blocks, std::nullopt, 0, nullptr, std::nullopt);
    step(engine, 4);
    const quint64 generation = engine.generation();

    played.clear();
    engine.seek(ProgramTime(1.25)); // while playing: restarts at 0.25 s into the second block
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_GT(engine.generation(), generation);
    step(engine, 1);
    EXPECT_EQ(at(0), frameValue(34000));
    EXPECT_EQ(engine.currentBlockID(), blocks[1].id);

    engine.pause();
    EXPECT_FALSE(engine.isPlaying());
    engine.seek(ProgramTime(2.5)); // while paused: only the playhead moves
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_EQ(engine.currentBlockID(), blocks[2].id);
    EXPECT_DOUBLE_EQ(engine.clock()->sourceTime().seconds(), 7.5);
    EXPECT_DOUBLE_EQ(engine.clock()->outputTime().seconds(), 2.5);
    played.clear();
    engine.resume();
    step(engine, 1);
    EXPECT_EQ(at(0), frameValue(60000));

    played.clear();
    engine.playFrom(blocks[0].id, 0.5);
    step(engine, 1);
    EXPECT_EQ(at(0), frameValue(12000));
}

TEST_F(PlaybackEngineTest, aNewSnapshotIsHeardAfterTheQueuedChunks) {
    // Stereo: left from channel 0, right from channel 1 (the default stereo strips pan hard).
    std::vector<float> l(size_t(10 * kRate)), r(size_t(10 * kRate));
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = frameValue(int64_t(i));
        r[i] = -frameValue(int64_t(i));
    }
    writeWav(source, {l, r}, kRate);
    PlaybackEngine engine;
    engine.play(source, {block(0, 10)}, std::nullopt, 0, nullptr, std::nullopt);
    ASSERT_EQ(engine.outputStream()->format().channels, 2);
    auto quieter = std::make_shared<PlaybackSnapshot>();
    quieter->masterGain = 0.5;
    engine.setSnapshot(quieter);
    const int chunk = PlaybackEngine::chunkFrames;
    step(engine, (4 * chunk) / kBuffer + 1);
    // The three chunks queued before the change keep the old mix; the fourth has the new one.
    EXPECT_FLOAT_EQ(at(3 * chunk - 1), frameValue(3 * chunk - 1));
    EXPECT_FLOAT_EQ(at(3 * chunk - 1, 1), -frameValue(3 * chunk - 1));
    EXPECT_FLOAT_EQ(at(3 * chunk), 0.5f * frameValue(3 * chunk));
    EXPECT_FLOAT_EQ(at(3 * chunk, 1), -0.5f * frameValue(3 * chunk));
}

TEST_F(PlaybackEngineTest, soundBlocksPlayTheirOwnFileWithoutTheProjectMix) {
    writeWav(source, {std::vector<float>(kRate, 0.1f), std::vector<float>(kRate, 0.2f)}, kRate);
    writeWav(audio + QStringLiteral("/sfx.wav"),
             {std::vector<float>(kRate, 0.3f), std::vector<float>(kRate, -0.4f)}, kRate);
    writeWav(audio + QStringLiteral("/mono.wav"), {std::vector<float>(kRate, 0.5f)}, kRate);
    TranscriptBlock stereo = block(0, 0.5);
    stereo.sourceFileName = QStringLiteral("sfx.wav");
    TranscriptBlock mono = block(0, 0.5);
    mono.sourceFileName = QStringLiteral("mono.wav");
    TranscriptBlock escape = block(0, 0.5);
    escape.sourceFileName = QStringLiteral("../Audio/sfx.wav");
    auto silenced = std::make_shared<PlaybackSnapshot>();
    silenced->masterGain = 1.0;
    silenced->strips = ChannelStrip::defaultStrips(2);
    for (ChannelStrip& s : *silenced->strips) {
        s.isMuted = true;
    }
    PlaybackEngine engine;
    engine.play(source, {escape, stereo, mono}, std::nullopt, 0, silenced, audio);
    ASSERT_EQ(engine.schedule().size(), 2); // the name leading out of the folder is never opened
    step(engine, 16);
    EXPECT_FLOAT_EQ(at(10), 0.3f);
    EXPECT_FLOAT_EQ(at(10, 1), -0.4f);
    EXPECT_NEAR(at(4010), 0.5f * 0.70710677f, 1e-6);
    EXPECT_NEAR(at(4010, 1), 0.5f * 0.70710677f, 1e-6);
}

TEST_F(PlaybackEngineTest, aFileThatFailsMidPlaybackStopsItAndSaysWhy) {
    // Three chunks (9 s) are queued when playback starts; then the file is cut short, as a disk that
    // went away or a file truncated behind our back leaves it, and the feeder's next read fails.
    const QList<TranscriptBlock> blocks{block(0, 9.9)};
    PlaybackEngine engine;
    QSignalSpy errors(&engine, &PlaybackEngine::playbackErrorChanged);
    engine.play(source, blocks, std::nullopt, 0, nullptr, std::nullopt);
    ASSERT_TRUE(engine.isPlaying());
    EXPECT_EQ(engine.playbackError(), QString());
    ASSERT_TRUE(QFile::resize(source, 44 + 4 * kRate));
    for (int i = 0; i < 200 && engine.isPlaying(); ++i) {
        step(engine, 4);
    }
    EXPECT_FALSE(engine.isPlaying()) << "playback stops";
    EXPECT_LT(engine.clock()->outputTime().seconds(), 9.0) << "at the failure, not at the end of the block";
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(engine.playbackError().toStdString(), "音声ファイルを読み込めませんでした（main.wav）");
    EXPECT_EQ(errors.at(0).at(0).toString(), engine.playbackError());
    ASSERT_TRUE(engine.lastFailure().has_value());
    EXPECT_EQ(engine.lastFailure()->domain(), ErrorDomains::media);
    EXPECT_EQ(engine.lastFailure()->code(), int(MediaErrorCode::readFailed));

    // The next run starts clean.
    engine.play(source, {block(0, 1)}, std::nullopt, 0, nullptr, std::nullopt);
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_EQ(engine.playbackError(), QString());
    engine.stop();

    // One that cannot read its first chunk fails at once, as an unreadable recording does: an M4A whose
    // index promises five seconds but whose second half is gone.
    const QString cut = audio + QStringLiteral("/cut.m4a");
    run("ffmpeg",
        {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=5", "-c:a",
         "aac", "-b:a", "128k", "-movflags", "+faststart", cut});
    ASSERT_TRUE(QFile::resize(cut, QFileInfo(cut).size() / 2));
    EXPECT_THROW(engine.play(cut, {block(3, 4.5)}, std::nullopt, 0, nullptr, std::nullopt), MediaError);
    EXPECT_FALSE(engine.isPlaying());
}

TEST(PlaybackEngineRealOutputTest, playsThroughThePulseAudioNullSink) {
    if (qEnvironmentVariableIsEmpty("PULSE_RUNTIME_PATH")) {
        GTEST_SKIP() << "no private PulseAudio server (scripts/test starts one)";
    }
    AudioDevices::setBackend(AudioBackend::real);
    if (AudioDevices::realApiName().isEmpty() || AudioDevices::defaultOutputDeviceId() == 0) {
        AudioDevices::resetBackend();
        GTEST_SKIP() << "no real output device";
    }
    const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("real"));
    const QString file = folder + QStringLiteral("/main.wav");
    writeWav(file, {sine(440, 0.1, 48000, 48000), sine(440, 0.1, 48000, 48000)}, 48000);
    TranscriptBlock only = block(0.2, 0.8);
    PlaybackEngine engine;
    engine.play(file, {only}, std::nullopt, 0, nullptr, std::nullopt);
    ASSERT_TRUE(engine.isPlaying());
    EXPECT_FALSE(engine.outputStream()->isVirtual());
    QElapsedTimer timer;
    timer.start();
    double lastTime = 0;
    while (engine.isPlaying() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        lastTime = std::max(lastTime, engine.clock()->outputTime().seconds());
    }
    EXPECT_FALSE(engine.isPlaying()); // ended by itself after the last block
    EXPECT_GT(lastTime, 0.3);
    EXPECT_EQ(engine.currentBlockID(), only.id);
    AudioDevices::resetBackend();
}

} // namespace

} // namespace playback_engine_test
