// The recording engine on a virtual input: what a take writes, sample by sample, in every channel mode;
// the safety copy; write failures, a full disk, a stalled disk; meters, waveforms and the monitor.

#include "AudioTestUtil.h"
#include "RecordingTestUtil.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "audio/AudioMixer.h"
#include "audio/MediaError.h"
#include "audio/RecordingMonitor.h"
#include "audio/RecordingRecovery.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace recording_engine_test {

using namespace RecordingTest;

namespace {

using Channels = std::vector<std::vector<float>>;

// Channel c is built by its own noise call with 11 + c as the last argument, so no two channels
// come from the same call. The per-channel checks below depend on channels not being
// interchangeable: a swapped or duplicated channel fails them.
Channels noiseChannels(int channels, long frames) {
    Channels out;
    for (int c = 0; c < channels; ++c) {
        out.push_back(AudioTest::noise(0.5, frames, unsigned(11 + c)));
    }
    return out;
}

// Sizes one zero-filled vector per channel from the reader's stated frame count and reads
// everything in a single call. If that read delivers fewer frames, the tail stays at zero.
// `settings`, when given, is filled from the header before the samples are read.
Channels readAll(const QString& path, AudioFileSettings* settings = nullptr) {
    AudioFileReader reader(path);
    if (settings) {
        *settings = reader.fileSettings();
    }
    Channels out(size_t(reader.channelCount()), std::vector<float>(size_t(reader.frameCount())));
    std::vector<float*> pointers;
    for (auto& c : out) {
        pointers.push_back(c.data());
    }
    reader.read(pointers.data(), reader.frameCount());
    return out;
}

// The largest difference between `got` and `want` over the first `frames` frames.
double maxError(const std::vector<float>& got, const std::vector<float>& want, size_t frames) {
    // The caller must pass two vectors of at least `frames` samples each. The difference is taken
    // in double so that it is exact, and callers compare the result with one quantisation step,
    // for example 1/8388608 for 24-bit samples.
    double worst = 0;
    for (size_t i = 0; i < frames; ++i) {
        worst = std::max(worst, std::abs(double(got[i]) - double(want[i])));
    }
    return worst;
}

// The strip mix the engine meters and writes to the safety copy, made here by a mixer of our own in the
// engine's block size.
Channels stripMix(const Channels& input, long frames) {
    // One mixer serves every block, and the loop walks the input in kBlock steps. With frames = 12
    // × kBlock that is twelve full calls; a frame count that is not a multiple of kBlock gives a
    // shorter last call of `frames - at` frames.
    AudioMixer mixer;
    Channels out(2, std::vector<float>(size_t(frames)));
    for (long at = 0; at < frames; at += kBlock) {
        const int n = int(std::min<long>(kBlock, frames - at));
        std::vector<const float*> in;
        for (const auto& c : input) {
            in.push_back(c.data() + at);
        }
        float* o[2] = {out[0].data() + at, out[1].data() + at};
        mixer.downmix(in.data(), int(in.size()), kRate, o, 2, n, nullptr, 1.0f);
    }
    return out;
}

// Every test gets a fresh ScopedTestRoot for its takes, and TearDown resets the virtual audio, so
// inputs, taps and pace set by one test do not reach the next.
class RecordingEngineTest : public ::testing::Test {
protected:
    void TearDown() override { resetVirtualAudio(); }
    // Stores the channel mode and the compression and bit-depth preferences. Every test calls it
    // before it constructs and starts its engine. When bits16 is false, the uncompressed takes
    // below are expected in 24 bits.
    void setChoices(RecordingChannelMode mode, bool compressed, bool bits16 = false) {
        RecordingSettings::setChannelMode(mode);
        Preferences::shared().setBool(RecordingSettings::compressedKey, compressed);
        Preferences::shared().setBool(RecordingSettings::bitDepth16Key, bits16);
    }
    // The takes subfolder of the test root; nothing in this file creates it before a take starts.
    QString folder() const { return root.path() + QStringLiteral("/takes"); }

    TestSupport::ScopedTestRoot root;
};

} // namespace

// Each case uses a fresh engine on the same four noise channels. `all` writes all four channels;
// `micsOnly` with {1, 3} writes those two in order; `micsOnly` with no choice writes the first
// four; `stereoMix` writes the two-channel strip mix computed by stripMix. The take is asked for
// as .m4a with compression off, so the file must come back as .wav.
TEST_F(RecordingEngineTest, everyChannelModeWritesWhatWasFed) {
    constexpr int blocks = 12;
    constexpr long frames = long(blocks) * kBlock;
    const Channels input = noiseChannels(4, frames);
    const Channels mix = stripMix(input, frames);
    struct Case {
        RecordingChannelMode mode;
        QSet<int> mics;
        bool bits16;
        Channels expected;
    };
    const Case cases[] = {
        {RecordingChannelMode::all, {}, false, input},
        {RecordingChannelMode::micsOnly, {1, 3}, false, {input[1], input[3]}},
        {RecordingChannelMode::micsOnly, {}, true, input}, // the first four
        {RecordingChannelMode::stereoMix, {}, false, mix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(RecordingChannelModes::rawValue(c.mode).toStdString());
        // The virtual input is set up again for each case, and takeStartFrame is expected to be 0,
        // so each take starts at the input's first frame.
        useVirtualInput(input);
        setChoices(c.mode, false, c.bits16);
        RecordingSettings::setEnabledMics(c.mics);
        RecordingEngine engine;
        engine.start(folder(), QStringLiteral("rec-take.m4a"));
        ASSERT_TRUE(engine.isRecording());
        EXPECT_TRUE(engine.isMonitoring()) << "a take starts the capture itself";
        deliver(engine, blocks);
        const std::optional<QString> path = engine.stop();
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(QFileInfo(*path).fileName(), QStringLiteral("rec-take.wav")) << "PCM is named .wav";
        EXPECT_EQ(engine.takeStartFrame(), 0);
        EXPECT_FALSE(QFileInfo::exists(RecordingRecovery::markerPath(*path)))
            << "an ended take has no marker";

        AudioFileSettings settings;
        const Channels got = readAll(*path, &settings);
        EXPECT_EQ(settings.encoding, c.bits16 ? SampleEncoding::int16 : SampleEncoding::int24);
        ASSERT_EQ(got.size(), c.expected.size());
        // One least significant step: 2^-15 for 16-bit files and 2^-23 for 24-bit files. A
        // correctly written file differs from the float input by at most this much.
        const double step = c.bits16 ? 1.0 / 32768 : 1.0 / 8388608;
        for (size_t ch = 0; ch < got.size(); ++ch) {
            ASSERT_EQ(got[ch].size(), size_t(frames));
            EXPECT_LE(maxError(got[ch], c.expected[ch], size_t(frames)), step) << "channel " << ch;
        }
        // Outside `micsOnly` the list is empty. In `micsOnly` it names the channels actually
        // written: {1, 3} when those mics are enabled, and 0 to 3 when none are.
        EXPECT_EQ(engine.activeRecordChannels(),
                  c.mode == RecordingChannelMode::micsOnly
                      ? QList<int>(c.mics.isEmpty() ? QList<int>{0, 1, 2, 3} : QList<int>{1, 3})
                      : QList<int>{});

        // The safety copy: two channels of 16 bits holding the strip mix, whatever the main file holds.
        ASSERT_EQ(engine.backupFilePath(), RecordingRecovery::safetyCopyPath(*path));
        // Whatever the main file's mode and depth, the safety copy is compared with the same
        // stripMix output at 16-bit tolerance.
        const Channels safety = readAll(engine.backupFilePath(), &settings);
        EXPECT_EQ(settings.encoding, SampleEncoding::int16);
        ASSERT_EQ(safety.size(), 2u);
        ASSERT_EQ(safety[0].size(), size_t(frames));
        EXPECT_LE(maxError(safety[0], mix[0], size_t(frames)), 1.0 / 32768);
        EXPECT_LE(maxError(safety[1], mix[1], size_t(frames)), 1.0 / 32768);
        // A clean run has no failed writes and no dropped buffers, and its health flag stays true.
        EXPECT_TRUE(engine.audioWriteHealthy());
        EXPECT_EQ(engine.writeFailureCount(), 0);
        EXPECT_EQ(engine.droppedBufferCount(), 0);
    }
}

// 72 channels in 16 bits are checked against their own inputs one by one. A channel that was
// skipped, shifted or mixed with another would exceed the 1/32768 tolerance.
TEST_F(RecordingEngineTest, aTakeOfManyChannelsWritesEveryOne) {
    // More channels than a large interface has: every one reaches the file, none is left out or mixed up.
    constexpr int channels = 72;
    constexpr int blocks = 3;
    constexpr long frames = long(blocks) * kBlock;
    const Channels input = noiseChannels(channels, frames);
    useVirtualInput(input);
    setChoices(RecordingChannelMode::all, false, true);
    RecordingEngine engine;
    engine.start(folder(), QStringLiteral("rec-many.wav"));
    deliver(engine, blocks);
    const QString path = engine.stop().value_or(QString());
    EXPECT_EQ(engine.writeFailureCount(), 0);
    const Channels got = readAll(path);
    ASSERT_EQ(int(got.size()), channels);
    for (size_t c = 0; c < size_t(channels); ++c) {
        ASSERT_EQ(got[c].size(), size_t(frames));
        EXPECT_LE(maxError(got[c], input[c], size_t(frames)), 1.0 / 32768) << "channel " << c;
    }
}

// Compression is switched on for every case. Two recorded channels (whether from two inputs, or
// from eight inputs in `stereoMix`) give a compressed .m4a; a .wav name is renamed. Eight channels
// in `all` mode, and the four of `micsOnly`, give a 24-bit .wav even though .m4a was asked for.
TEST_F(RecordingEngineTest, compressionFollowsTheChannelCountAndNamesTheFile) {
    struct Case {
        int inputs;
        RecordingChannelMode mode;
        QString name;
        QString expectedName;
        int expectedChannels;
        SampleEncoding expectedEncoding;
    };
    const Case cases[] = {
        {2, RecordingChannelMode::all, "rec-a.m4a", "rec-a.m4a", 2, SampleEncoding::compressed},
        {2, RecordingChannelMode::all, "rec-b.wav", "rec-b.m4a", 2, SampleEncoding::compressed},
        {8, RecordingChannelMode::all, "rec-c.m4a", "rec-c.wav", 8, SampleEncoding::int24},
        {8, RecordingChannelMode::stereoMix, "rec-d.m4a", "rec-d.m4a", 2, SampleEncoding::compressed},
        {8, RecordingChannelMode::micsOnly, "rec-e.m4a", "rec-e.wav", 4, SampleEncoding::int24},
    };
    constexpr int blocks = 24; // two seconds
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        Channels input;
        for (int ch = 0; ch < c.inputs; ++ch) {
            // Channel ch is a sine at 300 + 100 × ch Hz with amplitude 0.4, so channel 0 is a 300
            // Hz tone.
            input.push_back(AudioTest::sine(300.0 + 100 * ch, 0.4, int(kRate), long(blocks) * kBlock));
        }
        useVirtualInput(input);
        setChoices(c.mode, true);
        RecordingEngine engine;
        engine.start(folder(), c.name);
        deliver(engine, blocks);
        const QString path = engine.stop().value_or(QString());
        EXPECT_EQ(QFileInfo(path).fileName(), c.expectedName);
        AudioFileSettings settings;
        const Channels got = readAll(path, &settings);
        EXPECT_EQ(settings.encoding, c.expectedEncoding);
        ASSERT_EQ(int(got.size()), c.expectedChannels);
        // Even through the encoder, the decoded length must equal the captured length exactly: 24
        // × kBlock frames.
        EXPECT_EQ(got[0].size(), size_t(blocks) * kBlock) << "exactly the frames captured, AAC too";
        if (c.expectedEncoding == SampleEncoding::compressed && c.mode == RecordingChannelMode::all) {
            // AAC is not sample-exact: the tone must be there at its level.
            double sum = 0;
            // Only samples 24000 to 71999 are measured, which keeps away from both ends of the
            // take. That window holds 48000 samples, which is the divisor below.
            for (size_t i = 24000; i < 72000; ++i) {
                sum += double(got[0][i]) * got[0][i];
            }
            // A sine of amplitude 0.4 has an RMS of 0.4/√2 ≈ 0.283; the 0.02 margin absorbs the
            // lossy coding.
            EXPECT_NEAR(std::sqrt(sum / 48000), 0.4 / std::sqrt(2.0), 0.02);
        }
    }
}

// Monitoring runs before the take, so the first two blocks are captured but neither handed to the
// callback nor written. The take therefore begins at input frame 2 × kBlock, and the times the
// callback receives are counted from the take's start, not from the start of the capture.
TEST_F(RecordingEngineTest, recordingCallbackGetsEveryBlockWithItsTime) {
    const Channels input = noiseChannels(3, 10L * kBlock);
    useVirtualInput(input);
    setChoices(RecordingChannelMode::all, false);
    RecordingEngine engine;
    std::vector<double> times;
    std::vector<float> firstSamples;
    engine.setOnRecordingBuffer([&](const AudioBufferView& buffer, double seconds) {
        times.push_back(seconds);
        firstSamples.push_back(buffer.channels[2][0]);
        EXPECT_EQ(buffer.channelCount, 3);
        EXPECT_EQ(buffer.frameCount, kBlock);
    });
    engine.startMonitoring();
    deliver(engine, 2); // before the take: not handed over
    EXPECT_TRUE(times.empty());
    engine.start(folder(), QStringLiteral("rec-cb.wav"));
    deliver(engine, 3);
    // Clearing the callback only stops the hand-over: the block delivered next still goes into the
    // file, which is why the take holds four blocks while the callback saw three.
    engine.setOnRecordingBuffer({});
    deliver(engine, 1);
    engine.stop();
    ASSERT_EQ(times.size(), 3u);
    EXPECT_DOUBLE_EQ(times[0], 0.0);
    EXPECT_DOUBLE_EQ(times[1], kBlock / kRate);
    EXPECT_DOUBLE_EQ(times[2], 2 * kBlock / kRate);
    // The first block handed over is the third block of the input, so its first sample on channel
    // 2 is input[2][2 × kBlock].
    EXPECT_EQ(firstSamples[0], input[2][2 * kBlock]);
    EXPECT_EQ(engine.takeStartFrame(), 2 * kBlock);
    // The take holds the blocks from its start on, the one after the callback was cleared too.
    const Channels got = readAll(engine.currentFilePath());
    ASSERT_EQ(got[0].size(), size_t(4 * kBlock));
    EXPECT_NEAR(got[1][0], input[1][2 * kBlock], 1.0 / 8388608);
}

// A stop with no take returns nothing. A second start while recording keeps the first file,
// stopMonitoring is refused during a take, and the capture stays on after the take until it is
// stopped explicitly.
TEST_F(RecordingEngineTest, startAndStopRules) {
    useVirtualInput(noiseChannels(2, 4L * kBlock));
    setChoices(RecordingChannelMode::all, false);
    RecordingEngine engine;
    EXPECT_FALSE(engine.stop().has_value()) << "stop without a take";
    engine.start(folder(), QStringLiteral("rec-1.wav"));
    // The spy is attached after the first start, so the change that start caused is not counted
    // and only changes from the second start would be.
    QSignalSpy recording(&engine, &RecordingEngine::isRecordingChanged);
    engine.start(folder(), QStringLiteral("rec-2.wav"));
    EXPECT_EQ(recording.count(), 0) << "a second start while recording changes nothing";
    EXPECT_TRUE(engine.currentFilePath().endsWith(QStringLiteral("rec-1.wav")));
    engine.stopMonitoring();
    EXPECT_TRUE(engine.isMonitoring()) << "stopMonitoring is ignored during a take";
    deliver(engine, 2);
    engine.stop();
    EXPECT_TRUE(engine.isMonitoring()) << "the capture runs on after a take";
    engine.stopMonitoring();
    EXPECT_FALSE(engine.isMonitoring());

    // No input at all: the take cannot start, and says so.
    VirtualAudio::setDevices({});
    RecordingEngine without;
    try {
        without.start(folder(), QStringLiteral("rec-3.wav"));
        FAIL() << "expected an error";
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), QStringLiteral("Corvale"));
        EXPECT_EQ(e.code(), 1);
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("入力デバイスが見つかりません"));
    }
    EXPECT_FALSE(without.isRecording());
}

// The input holds a single block and the test never delivers it, so the file never grows past its
// header. The first loop checks that the engine waits before judging; the second polls for at most
// six seconds until health turns false. The unhealthy state is a size check, not a failed write,
// so the failure count stays at zero.
TEST_F(RecordingEngineTest, aMainFileThatStaysTinyIsMarkedUnhealthy) {
    // The input delivers nothing for more than three seconds: the file holds no more than its header.
    useVirtualInput(noiseChannels(2, kBlock));
    setChoices(RecordingChannelMode::all, false);
    RecordingEngine engine;
    engine.start(folder(), QStringLiteral("rec-tiny.wav"));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2500) {
        drainEvents();
    }
    EXPECT_TRUE(engine.audioWriteHealthy()) << "not before three seconds";
    while (engine.audioWriteHealthy() && clock.elapsed() < 6000) {
        drainEvents();
    }
    EXPECT_FALSE(engine.audioWriteHealthy());
    EXPECT_GT(engine.elapsed(), 3.0);
    EXPECT_EQ(engine.writeFailureCount(), 0);
    engine.stop();
}

namespace {

// A main file that fails every write from the `failFrom`-th on (counting from 1).
class FailingSink final : public RecordingFileSink {
public:
    // m_writes counts every call, including the calls that throw. With failFrom = 3, calls 1 and 2
    // return without storing anything and every later call throws, so 8 blocks give 8 − 2 = 6
    // failures. checkpoint and finish do nothing.
    explicit FailingSink(int failFrom) : m_failFrom(failFrom) {}
    void write(const float* const*, int64_t) override {
        if (++m_writes >= m_failFrom) {
            throw MediaError(MediaErrorCode::writeFailed, QStringLiteral("main"), QStringLiteral("test"));
        }
    }
    void checkpoint() override {}
    void finish() override {}

private:
    int m_failFrom;
    int m_writes = 0;
};

// A file that stalls, like a disk that stops answering, on its `stallAt`-th write.
class StallingSink final : public RecordingFileSink {
public:
    // Writes through to a real AudioFileWriter, sleeping first on the stallAt-th call only. Since
    // m_writes starts at 0 and only increases, a stallAt of -1 never matches, and the sink then
    // never stalls.
    StallingSink(const QString& path, const AudioFileSettings& settings, int stallAt, int milliseconds)
        : m_writer(path, settings, true), m_stallAt(stallAt), m_milliseconds(milliseconds) {}
    void write(const float* const* channels, int64_t frames) override {
        if (++m_writes == m_stallAt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_milliseconds));
        }
        m_writer.write(channels, frames);
    }
    void checkpoint() override { m_writer.checkpoint(); }
    void finish() override { m_writer.finish(); }

private:
    AudioFileWriter m_writer;
    int m_stallAt;
    int m_milliseconds;
    int m_writes = 0;
};

} // namespace

// The opener gives the safety copy a sink that never stalls and the main file a FailingSink(3).
// The spy is cleared after start so that only changes during the take are counted. The loop then
// polls up to five seconds for the unhealthy state, which shows that it is reported while the take
// is still running.
TEST_F(RecordingEngineTest, failedWritesAreCountedAndTheSafetyCopyCarriesOn) {
    constexpr int blocks = 8;
    const Channels input = noiseChannels(2, long(blocks) * kBlock);
    useVirtualInput(input);
    setChoices(RecordingChannelMode::all, false);
    RecordingEngine engine;
    engine.setFileOpener(
        [](const QString& path, const AudioFileSettings& settings) -> std::unique_ptr<RecordingFileSink> {
            if (path.endsWith(QStringLiteral(".safety.wav"))) {
                return std::make_unique<StallingSink>(path, settings, -1, 0);
            }
            return std::make_unique<FailingSink>(3);
        });
    QSignalSpy health(&engine, &RecordingEngine::audioWriteHealthyChanged);
    engine.start(folder(), QStringLiteral("rec-fail.wav"));
    health.clear();
    deliver(engine, blocks);
    QElapsedTimer clock;
    clock.start();
    while (engine.audioWriteHealthy() && clock.elapsed() < 5000) {
        drainEvents();
    }
    EXPECT_FALSE(engine.audioWriteHealthy()) << "published during the take";
    engine.stop();
    drainEvents();
    EXPECT_EQ(health.count(), 1) << "turned false once";
    // Two writes succeed and the remaining six of the eight blocks fail, while the safety copy, on
    // its own sink, still receives every block.
    EXPECT_EQ(engine.writeFailureCount(), blocks - 2);
    const Channels safety = readAll(engine.backupFilePath());
    ASSERT_EQ(safety[0].size(), size_t(blocks) * kBlock) << "the safety copy holds the whole take";
}

// The main file's second write stalls; the safety copy never does. With a 20 s ring, the whole
// stall is absorbed, and every block reaches the file intact. With a 0.2 s ring and a 1 s stall,
// the ring overflows.
TEST_F(RecordingEngineTest, aStalledDiskLosesNothingAndAnOverrunIsCounted) {
    constexpr int blocks = 60; // five seconds of input while the disk stalls for three
    const Channels input = noiseChannels(2, long(blocks) * kBlock);
    for (double ringSeconds : {20.0, 0.2}) {
        SCOPED_TRACE(ringSeconds);
        useVirtualInput(input);
        setChoices(RecordingChannelMode::all, false);
        RecordingEngine engine;
        engine.setWriteRingSeconds(ringSeconds);
        // The stall length depends on the run: 3000 ms with the large ring and 1000 ms with the
        // small one, always on the second main-file write.
        engine.setFileOpener([ringSeconds](const QString& path, const AudioFileSettings& settings) {
            const bool isMain = !path.endsWith(QStringLiteral(".safety.wav"));
            return std::make_unique<StallingSink>(path, settings, isMain ? 2 : -1,
                                                  ringSeconds > 10 ? 3000 : 1000);
        });
        QSignalSpy drops(&engine, &RecordingEngine::droppedBufferCountChanged);
        engine.start(folder(), QStringLiteral("rec-stall.wav"));
        for (int i = 0; i < blocks; ++i) {
            deliver(engine, 1); // the processing thread goes on while the writer waits
        }
        drainEvents();
        engine.stop();
        const Channels got = readAll(engine.currentFilePath());
        if (ringSeconds > 10) {
            EXPECT_EQ(engine.droppedBufferCount(), 0);
            ASSERT_EQ(got[0].size(), size_t(blocks) * kBlock);
            EXPECT_LE(maxError(got[1], input[1], got[1].size()), 1.0 / 8388608);
        } else {
            EXPECT_GT(engine.droppedBufferCount(), 0) << "an overrun is never silent";
            EXPECT_GE(drops.count(), 1);
            // Each dropped buffer removes exactly one block from the file, so its length is (60 −
            // dropped) × kBlock frames.
            EXPECT_EQ(qint64(got[0].size()), qint64(blocks - engine.droppedBufferCount()) * kBlock);
        }
    }
}

// A 400k filesystem holds only part of a 4-channel 24-bit take of 30 blocks. The write must then
// be reported as failing, and the file must keep more than one block but less than the whole take.
// What it does keep must match the input sample for sample.
TEST_F(RecordingEngineTest, aFullDiskKeepsWhatWasWrittenReadable) {
    const QString tiny = root.path() + QStringLiteral("/tiny");
    AudioTest::TinyFilesystem fs(tiny, QStringLiteral("400k"));
    if (!fs.mounted()) {
        GTEST_SKIP() << "no permission to mount a small filesystem here";
    }
    constexpr int blocks = 30; // 4 channels × 24 bits: about 1.5 MB, far more than fits
    const Channels input = noiseChannels(4, long(blocks) * kBlock);
    useVirtualInput(input);
    setChoices(RecordingChannelMode::all, false);
    RecordingEngine engine;
    engine.start(tiny, QStringLiteral("rec-full.wav"));
    deliver(engine, blocks);
    const QString path = engine.stop().value_or(QString());
    drainEvents();
    EXPECT_FALSE(engine.audioWriteHealthy());
    EXPECT_GT(engine.writeFailureCount(), 0);

    // Whatever reached the disk reads back exactly.
    const Channels got = readAll(path);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_GT(got[0].size(), size_t(kBlock));
    EXPECT_LT(got[0].size(), size_t(blocks) * kBlock);
    for (size_t c = 0; c < 4; ++c) {
        EXPECT_LE(maxError(got[c], input[c], got[c].size()), 1.0 / 8388608) << c;
    }
    // The safety copy, on the same full disk, is readable too.
    if (QFileInfo::exists(engine.backupFilePath()) && QFileInfo(engine.backupFilePath()).size() > 44) {
        const Channels safety = readAll(engine.backupFilePath());
        EXPECT_EQ(safety.size(), 2u);
    }
}

namespace {

// Waits until the take's writer has handed `frames` frames to its files.
void waitWritten(const RecordingEngine& engine, qint64 frames) {
    // Polls every millisecond for up to ten seconds. The ASSERT inside this helper ends only the
    // helper, not the calling test, so the caller goes on even after a timeout.
    QElapsedTimer clock;
    clock.start();
    while (engine.writtenFrames() < frames && clock.elapsed() < 10000) {
        QThread::msleep(1);
    }
    ASSERT_GE(engine.writtenFrames(), frames) << "the writer did not keep up";
}

// Reads the whole of `path` and checks that it gives exactly the frames it states, with nothing that
// ffprobe finds wrong in it either; returns the frame count.
int64_t readsWhole(const QString& path) {
    // stated stays at -1 if opening the file throws, and the failure message then shows -1.
    // Otherwise the file is read in 8192-frame pieces until read returns 0, and the total must
    // equal the header's frame count. ffprobe must then report nothing either. The stated count is
    // returned in both cases.
    int64_t stated = -1;
    try {
        AudioFileReader reader(path);
        stated = reader.frameCount();
        AudioBuffer buffer(reader.channelCount(), 8192);
        int64_t total = 0;
        while (const int64_t n = reader.read(buffer)) {
            total += n;
        }
        EXPECT_EQ(total, stated);
    } catch (const MediaError& e) {
        ADD_FAILURE() << "read error after " << stated << " stated frames: " << e.reason().toStdString();
    }
    EXPECT_EQ(AudioTest::ffprobeComplaints(path).toStdString(), "");
    return stated;
}

} // namespace

TEST_F(RecordingEngineTest, aCompressedTakeOnAFullDiskIsCutBackToItsLastWholeFragment) {
    const QString tiny = root.path() + QStringLiteral("/tiny");
    AudioTest::TinyFilesystem fs(tiny, QStringLiteral("2m"));
    if (!fs.mounted()) {
        GTEST_SKIP() << "no permission to mount a small filesystem here";
    }
    constexpr int blocks = 36;
    const Channels input = noiseChannels(2, long(blocks) * kBlock);
    useVirtualInput(input);
    setChoices(RecordingChannelMode::all, true);
    RecordingEngine engine;
    engine.start(tiny, QStringLiteral("rec-full.m4a"));
    // A second of audio reaches the disk as the first fragment (about 24 kB) at the first checkpoint.
    deliver(engine, 12);
    QElapsedTimer clock;
    clock.start();
    // Waits for at least 16384 bytes on disk, evidence that the first fragment has been written
    // out before the disk is filled.
    while (QFileInfo(engine.currentFilePath()).size() < 16384 && clock.elapsed() < 5000) {
        QThread::msleep(10);
    }
    ASSERT_GE(QFileInfo(engine.currentFilePath()).size(), 16384);
    // Something else fills the disk: the safety copy's next write fails, and it is written no more.
    fs.fill(0);
    deliver(engine, 1);
    // The thirteenth block is delivered onto the full disk, and the test waits until the writer
    // has taken it, so the failure happens before any room comes back.
    waitWritten(engine, 13L * kBlock);
    // Then a little room comes back, less than the next fragment needs: that one is written in part.
    fs.removeFillers();
    fs.fill(6000);
    deliver(engine, blocks - 13);
    waitWritten(engine, long(blocks) * kBlock);
    const QString path = engine.stop().value_or(QString());
    drainEvents();
    EXPECT_FALSE(engine.audioWriteHealthy());
    EXPECT_GT(engine.writeFailureCount(), 0);

    // The main file holds its whole fragments only: every frame it states reads, FFmpeg agrees.
    const int64_t frames = readsWhole(path);
    // The first fragment may end up to 2048 frames short of the twelve blocks delivered before the
    // disk filled, but it must survive whole.
    EXPECT_GE(frames, 12L * kBlock - 2048) << "the first fragment is kept";
    EXPECT_LT(frames, long(blocks) * kBlock);
    // The writes were not healthy: the safety copy, which holds more of the take, is the one to import.
    EXPECT_EQ(engine.lastTakeAudio(), TakeAudio::safetyCopy);
    EXPECT_EQ(engine.lastTakeAudioPath(), engine.backupFilePath());
    EXPECT_GE(readsWhole(engine.backupFilePath()), 12L * kBlock);
}

// The main file never gets a complete fragment, so it cannot be opened, while the safety copy gets
// part of the take. The second half writes a marker by hand and runs recovery, which must choose
// the same safety copy, report a problem, keep the main file, and delete only the marker.
TEST_F(RecordingEngineTest, aCompressedTakeWhoseDiskFilledBeforeItsFirstFragmentFallsBackToTheSafetyCopy) {
    const QString tiny = root.path() + QStringLiteral("/tiny");
    AudioTest::TinyFilesystem fs(tiny, QStringLiteral("1m"));
    if (!fs.mounted()) {
        GTEST_SKIP() << "no permission to mount a small filesystem here";
    }
    constexpr int blocks = 12;
    const Channels input = noiseChannels(2, long(blocks) * kBlock);
    useVirtualInput(input);
    setChoices(RecordingChannelMode::all, true);
    RecordingEngine engine;
    engine.start(tiny, QStringLiteral("rec-first.m4a"));
    // Room for a quarter of a second of the safety copy, and nothing for the main file's first fragment.
    fs.fill(48 * 1024);
    deliver(engine, blocks);
    waitWritten(engine, long(blocks) * kBlock);
    const QString main = engine.stop().value_or(QString());
    drainEvents();
    EXPECT_FALSE(engine.audioWriteHealthy());
    EXPECT_THROW(AudioFileReader{main}, MediaError) << "no fragment: no audio in the main file";
    EXPECT_EQ(engine.lastTakeAudio(), TakeAudio::safetyCopy);
    EXPECT_EQ(engine.lastTakeAudioPath(), engine.backupFilePath());
    const int64_t safetyFrames = readsWhole(engine.backupFilePath());
    EXPECT_GT(safetyFrames, 4096);

    // The same take found unfinished at the next start (as a crash would leave it): the repair falls back
    // to the safety copy too, says so, and deletes nothing.
    fs.removeFillers();
    // writeMarker returns an empty string on failure; the fillers are removed first so that the
    // marker can be written.
    ASSERT_FALSE(RecordingRecovery::writeMarker(main, engine.backupFilePath()).isEmpty());
    const QList<RecoveredTake> recovered = RecordingRecovery::recoverUnfinishedTakes(tiny);
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_FALSE(recovered[0].repaired) << "the main file does not read";
    EXPECT_EQ(recovered[0].usable, TakeAudio::safetyCopy);
    EXPECT_EQ(recovered[0].usablePath(), engine.backupFilePath());
    EXPECT_FALSE(recovered[0].problem.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(main));
    EXPECT_FALSE(QFileInfo::exists(RecordingRecovery::markerPath(main)));
    // Recovery must leave the safety copy unchanged: it still reads back the same number of frames
    // as before.
    EXPECT_EQ(readsWhole(engine.backupFilePath()), safetyFrames);
}

// The disk is full before start, so the test tries both formats. start must throw diskFull; if it
// returns instead, the test records the failure and stops the take so that the file check below
// still runs. Afterwards the folder must hold no files at all. The name is given without an
// extension.
TEST_F(RecordingEngineTest, aTakeThatCannotStartOnAFullDiskLeavesNoFile) {
    const QString tiny = root.path() + QStringLiteral("/tiny");
    AudioTest::TinyFilesystem fs(tiny, QStringLiteral("256k"));
    if (!fs.mounted()) {
        GTEST_SKIP() << "no permission to mount a small filesystem here";
    }
    fs.fill(0);
    useVirtualInput(noiseChannels(2, 4L * kBlock));
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        setChoices(RecordingChannelMode::all, compressed);
        RecordingEngine engine;
        try {
            engine.start(tiny, QStringLiteral("rec-nospace"));
            ADD_FAILURE() << "a take started on a full disk";
            engine.stop();
        } catch (const MediaError& e) {
            EXPECT_EQ(e.mediaCode(), MediaErrorCode::diskFull);
            EXPECT_EQ(e.localizedDescription(),
                      QStringLiteral("ディスクの空き容量が足りないため保存できませんでした。"));
        }
        EXPECT_FALSE(engine.isRecording());
        EXPECT_EQ(QDir(tiny).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString(), "")
            << "no take file, safety copy or marker";
    }
}

// Channel 0 is a 0.5 sine, channel 1 a 0.25 sine, and channel 2 silence. The strip's gain 2 × trim
// 0.5 = 1, so channel 0's expected level is the plain RMS 0.5/√2 ≈ 0.354 either way. Muting
// channel 0 leaves only channel 1 in the mix, so mixLevel stays below 0.25.
TEST_F(RecordingEngineTest, metersAndWaveforms) {
    constexpr int blocks = 4;
    Channels input;
    input.push_back(AudioTest::sine(500, 0.5, int(kRate), long(blocks) * kBlock));
    input.push_back(AudioTest::sine(700, 0.25, int(kRate), long(blocks) * kBlock));
    input.push_back(std::vector<float>(size_t(blocks) * kBlock, 0.0f));
    useVirtualInput(input);
    setChoices(RecordingChannelMode::all, false);
    RecordingEngine engine;
    // A strip list shorter than the channel count: channel 1 and 2 are metered unscaled.
    ChannelStrip strip;
    strip.index = 0;
    strip.gain = 2.0;
    strip.trim = 0.5;
    strip.isMuted = true; // still shows its level; the mix loses it
    engine.setStripsProvider(
        [strip] { return std::optional<QList<ChannelStrip>>(QList<ChannelStrip>{strip}); });
    engine.startMonitoring();
    deliver(engine, 1);
    drainEvents();
    ASSERT_EQ(engine.channelLevels().size(), 3);
    EXPECT_NEAR(engine.channelLevels()[0], 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(engine.channelLevels()[1], 0.25 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(engine.channelLevels()[2], 0.0f);
    EXPECT_FLOAT_EQ(engine.level(), engine.channelLevels()[0]);
    EXPECT_GT(engine.mixLevel(), 0.0f);
    EXPECT_LT(engine.mixLevel(), 0.25f) << "the muted channel is not in the mix";
    EXPECT_TRUE(engine.liveWaveforms().isEmpty()) << "waveforms grow only during a take";
    // Before a take, waveforms are not collected; this rate of 12 points per second is what the
    // engine reports while idle.
    EXPECT_DOUBLE_EQ(engine.waveformPointsPerSecond(), 12.0);

    engine.start(folder(), QStringLiteral("rec-meter.wav"));
    // During a take each captured block adds one point, so the rate becomes kRate / kBlock and two
    // delivered blocks give two points per lane.
    EXPECT_DOUBLE_EQ(engine.waveformPointsPerSecond(), kRate / kBlock);
    deliver(engine, 2);
    drainEvents();
    ASSERT_EQ(engine.liveWaveforms().size(), 3);
    EXPECT_EQ(engine.liveWaveforms()[0].size(), 2);
    // A waveform point is near the sine's peak amplitude of 0.5, not its RMS of 0.354.
    EXPECT_NEAR(engine.liveWaveforms()[0][0], 0.5, 0.01);
    EXPECT_EQ(engine.mixWaveform().size(), 2);
    engine.stop();
    engine.stopMonitoring();
    EXPECT_TRUE(engine.channelLevels().isEmpty());
    EXPECT_EQ(engine.level(), 0.0f);
    EXPECT_EQ(engine.liveWaveforms()[0].size(), 2) << "the waveforms stay after the capture stops";

    // The lanes keep the last 30 minutes.
    EXPECT_EQ(RecordingMeters::maxWaveformPoints(48000.0 / 4096), 21093);
    EXPECT_EQ(RecordingMeters::maxWaveformPoints(44100.0 / 4096), 19379);
    EXPECT_EQ(RecordingMeters::maxWaveformPoints(12), 21600);
    QList<float> lane;
    // With a cap of 4, appending 0 to 9 drops the oldest point each time the lane is full, which
    // leaves 6, 7, 8 and 9.
    for (int i = 0; i < 10; ++i) {
        RecordingMeters::appendWaveformPoint(lane, float(i), 4);
    }
    EXPECT_EQ(lane, (QList<float>{6, 7, 8, 9}));
}

// Channel 0 carries a 0.5 sine and channel 1 silence. The tap runs on the output's own thread at
// the real pace, so it sums squares and frames into atomics that the test reads after a sleep.
TEST_F(RecordingEngineTest, monitorPlaysTheMixOrOneChannelThroughABoundedQueue) {
    constexpr int blocks = 40;
    Channels input;
    input.push_back(AudioTest::sine(500, 0.5, int(kRate), long(blocks) * kBlock));
    input.push_back(std::vector<float>(size_t(blocks) * kBlock, 0.0f));
    useVirtualInput(input);
    // What the (virtual) headphones hear.
    std::atomic<double> heardLeft{0}, heardRight{0};
    std::atomic<long> heardFrames{0};
    VirtualAudio::setOutputTap([&](const AudioBufferView& buffer, qint64) {
        double l = heardLeft.load(), r = heardRight.load();
        for (int i = 0; i < buffer.frameCount; ++i) {
            l += double(buffer.channels[0][i]) * buffer.channels[0][i];
            r += double(buffer.channels[1][i]) * buffer.channels[1][i];
        }
        heardLeft.store(l);
        heardRight.store(r);
        heardFrames.fetch_add(buffer.frameCount);
    });
    RecordingEngine engine;
    engine.startMonitoring();
    VirtualAudio::setPace(VirtualPace::realTime); // the monitor's output plays at the real pace
    QSignalSpy changed(&engine, &RecordingEngine::monitorChanged);
    // Channel 5 does not exist on this two-channel input: the monitor plays silence, but the
    // selection is kept as given. Setting it again emits no second signal.
    engine.setMonitor(MonitorSelection::single(5)); // no such channel: silence, the choice stays
    deliver(engine, 2);
    EXPECT_EQ(engine.monitor(), MonitorSelection::single(5));
    engine.setMonitor(MonitorSelection::single(5));
    EXPECT_EQ(changed.count(), 1) << "the same selection again changes nothing";

    // A cue on channel 0 (which the strip pans hard left and mutes) is heard centred at trim × gain.
    ChannelStrip strip;
    strip.pan = -1;
    strip.isMuted = true;
    strip.gain = 0.5;
    engine.setStripsProvider(
        [strip] { return std::optional<QList<ChannelStrip>>(QList<ChannelStrip>{strip}); });
    // The cue ignores the strip's pan and mute, but not its gain.
    engine.setMonitor(MonitorSelection::single(0));
    engine.setMonitorVolume(1.0);
    heardLeft = 0;
    heardRight = 0;
    heardFrames = 0;
    // The virtual output runs at the real pace; the queue holds at most a few blocks: feeding far more
    // than it holds drops the surplus instead of growing the delay.
    deliver(engine, 30);
    QThread::msleep(600);
    const double seconds = double(heardFrames.load()) / kRate;
    ASSERT_GT(seconds, 0.3);
    const double left = std::sqrt(heardLeft.load() / double(heardFrames.load()));
    const double right = std::sqrt(heardRight.load() / double(heardFrames.load()));
    EXPECT_GT(left, 0.05);
    EXPECT_NEAR(left, right, 0.01) << "a cue is centred";
    // Upper bound for the RMS: 0.5 amplitude × 0.5 gain × 0.7072 centre factor / √2 ≈ 0.125, plus
    // 0.01. It is an upper bound only, because dropped blocks can only lower the heard level.
    EXPECT_LE(left, 0.5 * 0.5 * 0.7072 / std::sqrt(2.0) + 0.01);
    engine.stopMonitoring();
    EXPECT_TRUE(engine.monitor().isOff()) << "stopping the capture switches the monitor off";

    // An output that cannot play the monitor (one channel where it needs two): the selection returns to off.
    QList<VirtualAudioDevice> devices = VirtualAudio::devices();
    // Every output device is cut down to one channel, which is too few for the monitor's two
    // channels, so asking for the mix must fall back to off.
    for (VirtualAudioDevice& d : devices) {
        if (d.info.outputChannels > 0) {
            d.info.outputChannels = 1;
        }
    }
    VirtualAudio::setDevices(devices);
    engine.startMonitoring();
    engine.setMonitor(MonitorSelection::mix());
    drainEvents();
    EXPECT_TRUE(engine.monitor().isOff());
}

// Volumes are clamped to 0 to 1: 2 and 1e9 become 1, infinity becomes 1, and -1 becomes 0. A NaN
// is ignored. It is preceded by a 0.0 so that the value left in place, 0, is known.
TEST(RecordingEngineMonitorVolume, staysWithinUnitySoTheHeadphonesCannotClip) {
    RecordingEngine engine;
    const struct {
        double asked;
        double kept;
    } cases[] = {{0.5, 0.5},
                 {1.0, 1.0},
                 {2.0, 1.0},
                 {1e9, 1.0},
                 {-1.0, 0.0},
                 {std::nan(""), 0.0},
                 {std::numeric_limits<double>::infinity(), 1.0}};
    for (const auto& c : cases) {
        if (!std::isnan(c.asked)) {
            engine.setMonitorVolume(c.asked);
        } else {
            engine.setMonitorVolume(0.0);
            engine.setMonitorVolume(c.asked); // not a number: the volume stays
        }
        EXPECT_DOUBLE_EQ(engine.monitorVolume(), c.kept) << c.asked;
    }
}

TEST_F(RecordingEngineTest, devicesAreListedAndChosen) {
    useVirtualInput(noiseChannels(2, kBlock));
    RecordingEngine engine;
    // After refreshDevices, the single virtual input is listed and selected as device 7 with two
    // channels.
    engine.refreshDevices();
    ASSERT_EQ(engine.availableDevices().size(), 1);
    EXPECT_EQ(engine.selectedDeviceID(), 7u);
    EXPECT_EQ(engine.inputDeviceName(), QStringLiteral("テスト入力"));
    EXPECT_EQ(engine.inputChannelCount(), 2);
    engine.startMonitoring();
    // Switching to the device already in use still restarts the capture, and monitoring must
    // survive it. Switching to an unknown id throws, and both the capture and the selection stay
    // on device 7.
    engine.switchInputDevice(7);
    EXPECT_TRUE(engine.isMonitoring()) << "the capture restarts on the new input";
    EXPECT_EQ(engine.captureEngine().deviceId(), 7u);
    EXPECT_THROW(engine.switchInputDevice(99), DomainError);
    EXPECT_TRUE(engine.isMonitoring()) << "a refused switch leaves the capture on its input";
    EXPECT_EQ(engine.selectedDeviceID(), 7u);
}

// Built here without the fixture, so the test chooses the virtual backend itself and resets it at
// the end. The tap records the loudest sample and counts nonzero left samples, so silence from
// underruns is not counted.
TEST(RecordingMonitorOutputTest, theQueueIsBoundedAndPlaysAtTheVolume) {
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    VirtualAudio::reset();
    std::atomic<float> loudest{0};
    std::atomic<long> played{0};
    VirtualAudio::setOutputTap([&](const AudioBufferView& buffer, qint64) {
        float peak = loudest.load();
        for (int i = 0; i < buffer.frameCount; ++i) {
            peak = std::max({peak, std::abs(buffer.channels[0][i]), std::abs(buffer.channels[1][i])});
            played.fetch_add(buffer.channels[0][i] != 0.0f ? 1 : 0);
        }
        loudest.store(peak);
    });
    {
        // Arguments: a rate of 48000, 1024-frame blocks and a queue of three blocks. beginBlock
        // returns null when the queue is full, so offering five blocks drops two without blocking.
        RecordingMonitorOutput output(48000, 1024, 3);
        output.setVolume(0.5f);
        // Five blocks offered to a queue of three: two are dropped and counted, none waits.
        int accepted = 0;
        for (int i = 0; i < 5; ++i) {
            if (float* const* block = output.beginBlock()) {
                std::fill(block[0], block[0] + 1024, 0.5f);
                std::fill(block[1], block[1] + 1024, -0.5f);
                output.commitBlock(1024);
                ++accepted;
            }
        }
        EXPECT_EQ(accepted, 3);
        EXPECT_EQ(output.droppedBlocks(), 2u);
        EXPECT_EQ(output.queuedBlocks(), 3u);
        output.start();
        QElapsedTimer clock;
        clock.start();
        // Waits until the queue has drained and at least one underrun has been counted, meaning it
        // has played past its last block, giving up after three seconds.
        while ((output.queuedBlocks() > 0 || output.underruns() == 0) && clock.elapsed() < 3000) {
            QThread::msleep(10);
        }
        output.stop();
        EXPECT_EQ(output.queuedBlocks(), 0u);
        EXPECT_GT(output.underruns(), 0u) << "a dry queue plays silence and counts it";
    }
    // Samples of ±0.5 at volume 0.5 peak at 0.25. The output's scope closed above, so it is
    // destroyed before the totals are read.
    EXPECT_FLOAT_EQ(loudest.load(), 0.25f);
    // Three accepted blocks of 1024 nonzero samples each give 3072 frames: each was played exactly
    // once, and the underruns added only zeros.
    EXPECT_EQ(played.load(), 3 * 1024) << "every queued frame once";
    VirtualAudio::reset();
    AudioDevices::resetBackend();
}

} // namespace recording_engine_test
