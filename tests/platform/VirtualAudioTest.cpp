/*
 * Tests of the virtual audio backend: a null output, a standard two-channel sine input and devices
 * fed from sample lists, each driven at a manual, real-time or as-fast-as-possible pace. The
 * fixture selects the virtual backend and resets the virtual state before and after each fixture
 * test, so pace, devices and taps set in one test do not carry into the next. Streams opened
 * through AudioDevices are cast to VirtualAudioStream to step them by hand or read their pace. The
 * helpers check what came through: a ramp whose value encodes channel and frame, an RMS level and
 * a zero-crossing frequency. The AudioBackendChoice tests pick the backend through environment
 * variables and setters instead.
 */
#include "platform/VirtualAudio.h"

#include "platform/AudioDevices.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace virtual_audio_test {

namespace {

using Clock = std::chrono::steady_clock;

class VirtualAudioTest : public ::testing::Test {
protected:
    // Virtual state is reset after the backend is chosen, so each test starts with the standard
    // devices and the real-time pace, which the real-time and standard input tests take as given.
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudio::reset();
    }
    void TearDown() override {
        VirtualAudio::reset();
        // Returns the backend choice to the environment and default, as AudioBackendChoice
        // expects.
        AudioDevices::resetBackend();
    }
};

// Null for a stream that is not virtual; tests that step a stream assert or rely on it being
// virtual.
VirtualAudioStream* asVirtual(const std::unique_ptr<AudioStream>& stream) {
    return dynamic_cast<VirtualAudioStream*>(stream.get());
}

// Samples of a recognisable ramp: channel c, frame i.
float rampSample(int c, qint64 i) {
    // Channel c adds (c + 1) × 0.001 and frame i adds (i mod 997) × 1e-4, e.g. channel 1, frame
    // 1000 gives 0.002 + 3e-4 = 0.0023; 997 divides none of the buffer sizes used, so a misplaced
    // buffer shows a different value. Values stay below about 0.104.
    return float(c + 1) * 0.001f + float(i % 997) * 1e-4f;
}

// Root mean square of samples from index from to the end; needs at least one sample past from,
// otherwise the division is by zero.
double rms(const std::vector<float>& samples, size_t from) {
    double sum = 0;
    for (size_t i = from; i < samples.size(); ++i) {
        sum += double(samples[i]) * double(samples[i]);
    }
    return std::sqrt(sum / double(samples.size() - from));
}

// The frequency of a sine from its rising zero crossings (interpolated).
double frequencyOf(const std::vector<float>& samples, size_t from, double sampleRate) {
    // −1 means no crossing yet, since every crossing position is at or after from.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            const double at = double(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0) {
                first = at;
            } else {
                ++crossings;
            }
            last = at;
        }
    }
    return crossings > 0 ? sampleRate * crossings / (last - first) : 0.0;
}

} // namespace

// At manual pace step(n) renders n buffers on the caller's thread and returns the frames rendered:
// 5 × 300 = 1500, with positions counting from 0. The callback leaves 0.5 in every sample, so
// arriving zeroed each time shows the buffer is cleared before each call.
TEST_F(VirtualAudioTest, manualOutputDeliversExactBuffersZeroedWithRunningPositions) {
    VirtualAudio::setPace(VirtualPace::manual);
    std::vector<qint64> positions;
    bool everyBufferArrivedZeroed = true;
    AudioStreamRequest request;
    request.sampleRate = 44100;
    request.channels = 2;
    request.bufferFrames = 300;
    auto stream = AudioDevices::openOutput(request, [&](const AudioBufferView& buffer, qint64 position) {
        positions.push_back(position);
        for (int c = 0; c < buffer.channelCount; ++c) {
            for (int i = 0; i < buffer.frameCount; ++i) {
                everyBufferArrivedZeroed = everyBufferArrivedZeroed && buffer.channels[c][i] == 0.0f;
                buffer.channels[c][i] = 0.5f; // left dirty for the next call
            }
        }
    });
    ASSERT_NE(asVirtual(stream), nullptr);
    EXPECT_EQ(stream->format().sampleRate, 44100);
    EXPECT_EQ(stream->format().channels, 2);
    EXPECT_EQ(stream->format().bufferFrames, 300);
    EXPECT_EQ(stream->deviceName(), QStringLiteral("仮想出力"));

    // Stepping a stream that has not started renders nothing.
    EXPECT_EQ(asVirtual(stream)->step(3), 0) << "no buffers before start";
    stream->start();
    EXPECT_EQ(asVirtual(stream)->step(5), 1500);
    EXPECT_EQ(stream->framesProcessed(), 1500);
    EXPECT_EQ(positions, (std::vector<qint64>{0, 300, 600, 900, 1200}));
    EXPECT_TRUE(everyBufferArrivedZeroed);

    stream->stop();
    // A stopped stream renders nothing; started again, one default step renders one 300-frame
    // buffer whose position continues at 1500.
    EXPECT_EQ(asVirtual(stream)->step(), 0);
    stream->start(); // a stopped stream starts again and keeps counting
    EXPECT_EQ(asVirtual(stream)->step(), 300);
    EXPECT_EQ(positions.back(), 1500);
    stream->close();
    // Once closed, a stream refuses to start again with an AudioDeviceError.
    EXPECT_THROW(stream->start(), AudioDeviceError);
}

// The tap sees each rendered buffer with its position; checking the position against frames
// collected so far shows the tap's buffers are contiguous, and 10 steps of 128 give 1280 frames of
// channel 1.
TEST_F(VirtualAudioTest, outputTapSeesWhatWasRendered) {
    VirtualAudio::setPace(VirtualPace::manual);
    std::vector<float> played;
    VirtualAudio::setOutputTap([&](const AudioBufferView& buffer, qint64 position) {
        EXPECT_EQ(position, qint64(played.size()));
        played.insert(played.end(), buffer.channels[1], buffer.channels[1] + buffer.frameCount);
    });
    AudioStreamRequest request;
    request.channels = 2;
    request.bufferFrames = 128;
    auto stream = AudioDevices::openOutput(request, [](const AudioBufferView& buffer, qint64 position) {
        for (int i = 0; i < buffer.frameCount; ++i) {
            buffer.channels[1][i] = rampSample(1, position + i);
        }
    });
    stream->start();
    asVirtual(stream)->step(10);
    ASSERT_EQ(played.size(), 1280u);
    for (size_t i = 0; i < played.size(); ++i) {
        ASSERT_EQ(played[i], rampSample(1, qint64(i))) << "frame " << i;
    }
}

// 600 ms should bring about 60 buffers. The frame count may exceed elapsed time × rate by at most
// two buffers and must reach 60% of it, and buffer k may not arrive before k × 10 ms minus 2 ms.
TEST_F(VirtualAudioTest, realTimeOutputKeepsThePaceOfItsBuffers) {
    // 480 frames at 48 kHz: one buffer every 10 ms. No buffer may come before its time; over half a
    // second the clock must keep up (generous bounds: CI machines are small and busy).
    constexpr int bufferFrames = 480;
    constexpr double rate = 48000;
    std::vector<Clock::time_point> arrivals;
    // Reserved up front and capped so push_back never reallocates on the audio thread; the count
    // check below also needs fewer than 4096 callbacks.
    arrivals.reserve(4096);
    AudioStreamRequest request;
    request.sampleRate = rate;
    request.bufferFrames = bufferFrames;
    auto stream = AudioDevices::openOutput(request, [&](const AudioBufferView&, qint64) {
        if (arrivals.size() < arrivals.capacity()) {
            arrivals.push_back(Clock::now());
        }
    });
    // No pace was set, so this is the default after reset.
    ASSERT_EQ(asVirtual(stream)->pace(), VirtualPace::realTime);
    const auto started = Clock::now();
    stream->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    stream->stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const qint64 frames = stream->framesProcessed();
    // Frames processed equal callbacks times buffer size, so every callback got a full buffer.
    ASSERT_EQ(frames, qint64(arrivals.size()) * bufferFrames);

    const double expected = seconds * rate;
    EXPECT_LE(frames, expected + 2 * bufferFrames) << "the null output ran ahead of the clock";
    EXPECT_GE(frames, expected * 0.6) << "the null output fell far behind the clock";
    for (size_t k = 0; k < arrivals.size(); ++k) {
        const double due = double(k) * bufferFrames / rate;
        const double at = std::chrono::duration<double>(arrivals[k] - started).count();
        ASSERT_GE(at, due - 0.002) << "buffer " << k << " came before its time";
    }
    // After stop() no callback comes any more.
    const size_t count = arrivals.size();
    // Waiting 50 ms after stop checks that no late callback adds to either count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(arrivals.size(), count);
    EXPECT_EQ(stream->framesProcessed(), frames);
}

// At the fast pace rendering is not tied to the clock: 960000 frames, which the message calls 20 s
// at 48 kHz, must come within 10 s of wall time. The loop polls every 5 ms and stops at whichever
// bound comes first.
TEST_F(VirtualAudioTest, fastOutputRunsFarAheadOfTheClock) {
    VirtualAudio::setPace(VirtualPace::asFastAsPossible);
    std::atomic<qint64> rendered{0};
    AudioStreamRequest request;
    request.bufferFrames = 1024;
    auto stream = AudioDevices::openOutput(
        request, [&](const AudioBufferView& buffer, qint64) { rendered += buffer.frameCount; });
    const auto started = Clock::now();
    stream->start();
    while (rendered.load() < 48000 * 20 && Clock::now() - started < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stream->stop();
    EXPECT_GE(rendered.load(), 48000 * 20) << "20 s of audio did not render within 10 s";
    // The counter is atomic because the callback runs on the stream's thread; after stop it has to
    // agree with the stream's own count.
    EXPECT_EQ(stream->framesProcessed(), rendered.load());
}

// 10007 frames in 1001-frame buffers: 10 × 1001 = 10010, so the tenth buffer holds 998 fed frames
// then 3 of silence. Channel 1 is negated so neighbouring channels differ by more than their
// offsets.
TEST_F(VirtualAudioTest, inputDeliversExactlyTheSamplesFedThenSilence) {
    // Three channels fed; a length that is not a multiple of the buffer; a buffer size that is odd.
    constexpr int length = 10007;
    QList<QVector<float>> fed;
    for (int c = 0; c < 3; ++c) {
        QVector<float> samples(length);
        for (int i = 0; i < length; ++i) {
            samples[i] = rampSample(c, i) * (c == 1 ? -1.0f : 1.0f);
        }
        fed.append(samples);
    }
    VirtualAudioDevice device;
    device.info.id = 9;
    device.info.name = QStringLiteral("フィード");
    device.info.inputChannels = 4; // the fourth channel has no samples: silence
    // As the default input, this device is what a request with no device id opens.
    device.info.isDefaultInput = true;
    device.info.preferredSampleRate = 48000;
    // Without the looping flag the source gives zeros once its samples run out, which the frame
    // check below relies on.
    device.source = VirtualAudio::samplesSource(fed);
    VirtualAudio::setDevices({device});
    VirtualAudio::setPace(VirtualPace::asFastAsPossible);

    std::vector<std::vector<float>> got(4);
    for (auto& lane : got) {
        // Reserved and only appended while capacity remains, so the audio thread never
        // reallocates; the vectors are read only after stop.
        lane.reserve(40000);
    }
    std::atomic<qint64> received{0};
    qint64 expectedPosition = 0;
    bool positionsRan = true;
    AudioStreamRequest request;
    request.bufferFrames = 1001;
    auto stream = AudioDevices::openInput(request, [&](const AudioBufferView& buffer, qint64 position) {
        // Positions must follow on exactly from the frames already delivered, buffer after buffer.
        positionsRan = positionsRan && position == expectedPosition;
        expectedPosition += buffer.frameCount;
        for (int c = 0; c < buffer.channelCount; ++c) {
            if (got[size_t(c)].size() + size_t(buffer.frameCount) <= got[size_t(c)].capacity()) {
                got[size_t(c)].insert(got[size_t(c)].end(), buffer.channels[c],
                                      buffer.channels[c] + buffer.frameCount);
            }
        }
        received += buffer.frameCount;
    });
    EXPECT_EQ(stream->deviceId(), 9u);
    EXPECT_EQ(stream->format().channels, 4) << "all the device's channels by default";
    stream->start();
    const auto started = Clock::now();
    // Waiting for twice the fed length makes at least 10007 frames of trailing silence.
    while (received.load() < 2 * length && Clock::now() - started < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stream->stop();
    ASSERT_GE(got[0].size(), size_t(2 * length));
    EXPECT_TRUE(positionsRan);
    for (int c = 0; c < 4; ++c) {
        for (size_t i = 0; i < got[size_t(c)].size(); ++i) {
            // Fed channels must match exactly up to their length and be zero after it; channel 3
            // is zero throughout. Exact equality holds because samples pass through unchanged.
            const float expected = c < 3 && i < size_t(length) ? fed[c][qsizetype(i)] : 0.0f;
            ASSERT_EQ(got[size_t(c)][i], expected) << "channel " << c << " frame " << i;
        }
    }
}

TEST_F(VirtualAudioTest, loopedSamplesAndNoiseDoNotDependOnTheBufferSize) {
    // Calls the source directly with zeroed blocks of bufferFrames at position at and copies only
    // the frames up to total, so a last partial block (4096 − 4 × 1000 = 96 with blocks of 1000)
    // is trimmed.
    const auto capture = [](VirtualInputSource source, int bufferFrames, int total) {
        std::vector<float> out(size_t(total), 0.0f);
        std::vector<float> block(static_cast<size_t>(bufferFrames));
        for (int at = 0; at < total; at += bufferFrames) {
            std::fill(block.begin(), block.end(), 0.0f);
            float* channels[] = {block.data()};
            source(AudioBufferView{channels, 1, bufferFrames}, at);
            std::copy_n(block.begin(), std::min(bufferFrames, total - at), out.begin() + at);
        }
        return out;
    };
    const auto looped = VirtualAudio::samplesSource({QVector<float>{0.1f, 0.2f, 0.3f}}, true);
    const std::vector<float> a = capture(looped, 4, 20);
    for (int i = 0; i < 20; ++i) {
        // With 4-frame blocks, frame 4 gives 0.2 (4 mod 3 = 1): the loop follows the position, not
        // the block.
        EXPECT_FLOAT_EQ(a[size_t(i)], 0.1f * float(i % 3 + 1));
    }
    const auto noise = VirtualAudio::noiseSource(0.5f, 7);
    const std::vector<float> n1 = capture(noise, 64, 4096);
    const std::vector<float> n2 = capture(noise, 1000, 4096);
    // Seed 7 gives the same samples whether read in blocks of 64 or 1000, so the noise is a
    // function of position.
    EXPECT_EQ(n1, n2);
    // Uniform noise in [−0.5, 0.5] has RMS 0.5 / √3 ≈ 0.289.
    EXPECT_NEAR(rms(n1, 0), 0.5 / std::sqrt(3.0), 0.02); // uniform noise of peak 0.5
    EXPECT_NE(capture(VirtualAudio::noiseSource(0.5f, 8), 64, 4096), n1);
}

// The standard input has two channels, 440 Hz left and 660 Hz right; the expected RMS of 0.25 / √2
// ≈ 0.177 is that of a sine of peak 0.25. 300 ms at 48 kHz is about 14400 frames, of which 4800
// are needed.
TEST_F(VirtualAudioTest, standardInputCarriesItsSinesAtTheRealPace) {
    std::vector<float> left, right;
    left.reserve(48000);
    right.reserve(48000);
    AudioStreamRequest request;
    request.bufferFrames = 1200; // 25 ms
    auto stream = AudioDevices::openInput(request, [&](const AudioBufferView& buffer, qint64) {
        if (left.size() + size_t(buffer.frameCount) <= left.capacity()) {
            left.insert(left.end(), buffer.channels[0], buffer.channels[0] + buffer.frameCount);
            right.insert(right.end(), buffer.channels[1], buffer.channels[1] + buffer.frameCount);
        }
    });
    EXPECT_EQ(stream->deviceName(), QStringLiteral("仮想入力"));
    EXPECT_EQ(stream->format().channels, 2);
    const auto started = Clock::now();
    stream->start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stream->stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // At the real pace frames may not exceed elapsed time × 48000 plus one 1200-frame buffer.
    EXPECT_LE(double(stream->framesProcessed()), seconds * 48000 + 1200)
        << "an input delivered frames before their time";
    ASSERT_GE(left.size(), 4800u);
    EXPECT_NEAR(rms(left, 0), 0.25 / std::sqrt(2.0), 0.005);
    EXPECT_NEAR(frequencyOf(left, 0, 48000), 440.0, 1.0);
    EXPECT_NEAR(frequencyOf(right, 0, 48000), 660.0, 1.0);
}

// An unknown id and a channel count larger than the device has are refused with different codes:
// deviceNotFound for id 77, openFailed for 3 channels.
TEST_F(VirtualAudioTest, inputOfAnUnknownDeviceOrTooManyChannelsIsRefused) {
    AudioStreamRequest request;
    request.deviceId = 77;
    try {
        AudioDevices::openInput(request, {});
        FAIL() << "opened a device that does not exist";
    } catch (const AudioDeviceError& error) {
        EXPECT_EQ(error.errorCode(), AudioDeviceErrorCode::deviceNotFound);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("オーディオデバイスが見つかりません"));
    }
    // Id 0 picks the default input, the standard two-channel device.
    request.deviceId = 0;
    request.channels = 3;
    try {
        AudioDevices::openInput(request, {});
        FAIL() << "opened 3 channels of a 2-channel input";
    } catch (const AudioDeviceError& error) {
        EXPECT_EQ(error.errorCode(), AudioDeviceErrorCode::openFailed);
        EXPECT_EQ(error.domain(), ErrorDomains::audioDevice);
    }
    // With no virtual devices at all, input has nothing to open, while output still gets the null
    // output.
    VirtualAudio::setDevices({});
    EXPECT_THROW(AudioDevices::openInput({}, {}), AudioDeviceError) << "no input, and no fallback";
    auto output = AudioDevices::openOutput({}, {});
    EXPECT_EQ(output->deviceName(), QStringLiteral("仮想出力")) << "an output always has the null output";
}

// backendFromName ignores case and surrounding spaces; empty or unknown names give automatic.
TEST(AudioBackendChoice, environmentAndSetterChooseTheBackend) {
    AudioDevices::resetBackend();
    VirtualAudio::reset();
    EXPECT_EQ(AudioDevices::backendFromName(QStringLiteral("virtual")), AudioBackend::virtualDevices);
    EXPECT_EQ(AudioDevices::backendFromName(QStringLiteral(" Virtual ")), AudioBackend::virtualDevices);
    EXPECT_EQ(AudioDevices::backendFromName(QStringLiteral("REAL")), AudioBackend::real);
    EXPECT_EQ(AudioDevices::backendFromName(QStringLiteral("auto")), AudioBackend::automatic);
    EXPECT_EQ(AudioDevices::backendFromName(QStringLiteral("")), AudioBackend::automatic);
    EXPECT_EQ(AudioDevices::backendFromName(QStringLiteral("loud")), AudioBackend::automatic);

    // With no setter, the environment variable decides the backend; the virtual one lists the null
    // output as id 1 and the standard input as id 2, and inputFormat(0) is the default input's.
    qputenv("ZS_AUDIO_BACKEND", "virtual");
    EXPECT_EQ(AudioDevices::backend(), AudioBackend::virtualDevices);
    const QList<AudioDeviceInfo> listed = AudioDevices::devices();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].name, QStringLiteral("仮想出力"));
    EXPECT_EQ(AudioDevices::defaultInputDeviceId(), 2u);
    EXPECT_EQ(AudioDevices::defaultOutputDeviceId(), 1u);
    EXPECT_EQ(AudioDevices::inputFormat(0).channels, 2);
    EXPECT_EQ(AudioDevices::inputFormat(0).sampleRate, 48000);
    EXPECT_FALSE(AudioDevices::inputFormat(1).isValid()) << "an output-only device has no input side";
    // The setter takes precedence over the environment, and resetBackend returns to it; with the
    // variable unset the choice is automatic.
    AudioDevices::setBackend(AudioBackend::real);
    EXPECT_EQ(AudioDevices::backend(), AudioBackend::real) << "the setter wins over the environment";
    AudioDevices::resetBackend();
    EXPECT_EQ(AudioDevices::backend(), AudioBackend::virtualDevices);
    qunsetenv("ZS_AUDIO_BACKEND");
    EXPECT_EQ(AudioDevices::backend(), AudioBackend::automatic);
}

// With no real interface and the automatic backend, no devices are listed and the default input id
// is 0, yet output still opens the null output at the real-time pace.
TEST(AudioBackendChoice, withoutARealOutputPlaybackRunsOnTheNullOutputButCaptureFails) {
    qputenv("ZS_AUDIO_API", "none"); // no real interface at all, as on a machine without sound
    AudioDevices::setBackend(AudioBackend::automatic);
    VirtualAudio::reset();
    EXPECT_TRUE(AudioDevices::realApiName().isEmpty());
    EXPECT_TRUE(AudioDevices::devices().isEmpty());
    EXPECT_EQ(AudioDevices::defaultInputDeviceId(), 0u);

    std::atomic<qint64> rendered{0};
    AudioStreamRequest request;
    request.bufferFrames = 480;
    auto output = AudioDevices::openOutput(
        request, [&](const AudioBufferView& buffer, qint64) { rendered += buffer.frameCount; });
    EXPECT_TRUE(output->isVirtual());
    EXPECT_EQ(output->deviceName(), QStringLiteral("仮想出力"));
    EXPECT_EQ(asVirtual(output)->pace(), VirtualPace::realTime) << "the playback clock keeps the real pace";
    output->start();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // 4800 frames is ten 480-frame buffers; the 5 s deadline keeps a stalled stream from hanging
    // the test.
    while (rendered.load() < 4800 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    output->close();
    EXPECT_GE(rendered.load(), 4800);

    // Capture has no such fallback: it fails with deviceNotFound.
    try {
        AudioDevices::openInput({}, {});
        FAIL() << "a capture started without an input device";
    } catch (const AudioDeviceError& error) {
        EXPECT_EQ(error.errorCode(), AudioDeviceErrorCode::deviceNotFound);
    }
    // A named device and the real backend both refuse rather than fall back to the null output;
    // the variable is cleared at the end so later tests see a real interface.
    request.deviceId = 5;
    EXPECT_THROW(AudioDevices::openOutput(request, {}), AudioDeviceError)
        << "a named device never falls back";
    AudioDevices::setBackend(AudioBackend::real);
    EXPECT_THROW(AudioDevices::openOutput({}, {}), AudioDeviceError) << "the real backend never falls back";
    AudioDevices::resetBackend();
    qunsetenv("ZS_AUDIO_API");
}

} // namespace virtual_audio_test
