// Through a real sound server: plays a known tone into a PulseAudio null sink and captures it back from the
// sink's monitor. scripts/test starts a private PulseAudio server; without a reachable server the tests skip.

#include "platform/AudioDeviceManager.h"
#include "platform/AudioDevices.h"
#include "support/HelperProcess.h"
#include "support/PulseNullSink.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <chrono>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <numbers>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Root mean square over [from, to). For a sine of peak A it is A/√2, so 0.5 gives about 0.354 and
// 0.25 about 0.177, the levels the round trip expects.
double rms(const std::vector<float>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) {
        sum += double(s[i]) * double(s[i]);
    }
    return std::sqrt(sum / double(to - from));
}

// Estimates frequency from upward zero crossings, each placed between samples by linear
// interpolation. The first crossing only anchors the span and each later one adds a period, so the
// result is rate × periods / span. A 1 kHz tone at 48000 Hz crosses every 48 samples: over one
// second, 999 periods span 47952 samples, which gives 1000 Hz. With fewer than two crossings the
// result is 0.
double frequencyOf(const std::vector<float>& s, size_t from, size_t to, double rate) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            // The crossing is where the line through the two samples meets zero. With -0.1
            // followed by 0.3 the fraction is 0.25, so at lies a quarter of the way past i - 1.
            const double at = double(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            first < 0 ? void(first = at) : void(++crossings);
            last = at;
        }
    }
    return crossings > 0 ? rate * crossings / (last - first) : 0.0;
}

class PulseAudioRoundTrip : public ::testing::Test {
protected:
    // ZS_AUDIO_API is set before the real backend is chosen. The test skips unless the backend
    // then reports pulse.
    void SetUp() override {
        qputenv("ZS_AUDIO_API", "pulse");
        AudioDevices::setBackend(AudioBackend::real);
        if (AudioDevices::realApiName() != QStringLiteral("pulse")) {
            GTEST_SKIP() << "no PulseAudio server reachable";
        }
        sink = std::make_unique<PulseNullSink>(QStringLiteral("ZsDeviceTest"));
        if (!sink->loaded()) {
            GTEST_SKIP() << "could not load a null sink (pactl)";
        }
        // The server announces the new sink asynchronously: list until it shows.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline) {
            for (const AudioDeviceInfo& d : AudioDevices::devices()) {
                // The sink is matched by its description as an output with at least two channels,
                // and its monitor by name as an input. Polling stops only when both ids are
                // non-zero.
                if (d.name == sink->description && d.outputChannels >= 2) {
                    output = d;
                } else if (d.name == sink->monitorName() && d.inputChannels >= 2) {
                    monitor = d;
                }
            }
            if (output.id != 0 && monitor.id != 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_NE(output.id, 0u) << "the null sink is not listed";
        ASSERT_NE(monitor.id, 0u) << "the null sink's monitor is not listed";
    }
    void TearDown() override {
        // The sink goes first, then the backend and then the variable, which undoes SetUp in
        // reverse order.
        sink.reset();
        AudioDevices::resetBackend();
        qunsetenv("ZS_AUDIO_API");
    }

    std::unique_ptr<PulseNullSink> sink;
    AudioDeviceInfo output;
    AudioDeviceInfo monitor;
};

} // namespace

TEST_F(PulseAudioRoundTrip, aToneSentToTheNullSinkArrivesAtItsMonitor) {
    constexpr double rate = 48000;
    // Left 1 kHz at peak 0.5, right 1.5 kHz at peak 0.25: the channels must arrive in order and level.
    AudioStreamRequest out;
    out.deviceId = output.id;
    out.sampleRate = rate;
    out.channels = 2;
    out.bufferFrames = 512;
    // Each sample comes from the stream position plus the frame index. That way each sine carries
    // on without a phase jump from one 512-frame buffer to the next.
    auto player = AudioDevices::openOutput(out, [](const AudioBufferView& buffer, qint64 position) {
        for (int i = 0; i < buffer.frameCount; ++i) {
            const double t = double(position + i) / rate;
            buffer.channels[0][i] = 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * t));
            buffer.channels[1][i] = 0.25f * float(std::sin(2 * std::numbers::pi * 1500.0 * t));
        }
    });
    EXPECT_FALSE(player->isVirtual());
    EXPECT_EQ(player->format().sampleRate, rate);
    EXPECT_EQ(player->format().bufferFrames, 512);
    EXPECT_EQ(player->deviceName(), sink->description);

    // Ten seconds are reserved up front, and samples are appended only while the size is below
    // that capacity. So the capture callback never reallocates the vectors.
    std::vector<float> left, right;
    left.reserve(size_t(rate) * 10);
    right.reserve(size_t(rate) * 10);
    std::atomic<size_t> captured{0}; // frames of sound (after the first non-silent one)
    // A value of -1 means that no buffer at position 0 has arrived yet.
    std::atomic<float> firstBufferPeak{-1.0f};
    AudioStreamRequest in;
    in.deviceId = monitor.id;
    in.sampleRate = rate;
    in.bufferFrames = 1024;
    auto recorder = AudioDevices::openInput(in, [&](const AudioBufferView& buffer, qint64 position) {
        // Position 0 marks the first buffer the recorder delivers. Its peak shows whether the tone
        // was already present when capture started.
        if (position == 0) {
            float peak = 0;
            for (int i = 0; i < buffer.frameCount; ++i) {
                peak = std::max(peak, std::abs(buffer.channels[0][i]));
            }
            firstBufferPeak.store(peak);
        }
        for (int i = 0; i < buffer.frameCount; ++i) {
            if (left.empty() && buffer.channels[0][i] == 0.0f) {
                continue; // the sink's silence before the tone reaches it
            }
            if (left.size() < left.capacity()) {
                left.push_back(buffer.channels[0][i]);
                right.push_back(buffer.channels[1][i]);
            }
        }
        captured.store(left.size());
    });
    // The input request sets no channel count, yet the stream opens with two.
    EXPECT_EQ(recorder->format().channels, 2) << "all of the monitor's channels by default";

    // The tone plays for a second before the capture starts, so the first captured buffer already holds it
    // (a buffer the device never filled would be silent).
    player->start();
    // The five-second limit keeps a stalled player from hanging the test. The firstBufferPeak
    // check later reports what went wrong.
    const auto playing = Clock::now() + std::chrono::seconds(5);
    while (player->framesProcessed() < qint64(rate) && Clock::now() < playing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    recorder->start();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Capture runs until 1.5 s of sound, 72000 frames, has been kept, or until 10 s pass.
    while (captured.load() < size_t(rate * 1.5) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (captured.load() < size_t(rate * 1.5)) { // the recorder still writes `left` until it stops
        // Where the server put the two streams, for whoever reads the failure.
        for (const char* what : {"sinks", "sources", "sink-inputs", "source-outputs"}) {
            // pactl list short prints one line per object of each kind. waitForFinished caps each
            // call at five seconds.
            QProcess pactl;
            pactl.start(QStringLiteral("pactl"),
                        {QStringLiteral("list"), QStringLiteral("short"), QString::fromLatin1(what)});
            pactl.waitForFinished(5000);
            std::cerr << what << ":\n" << pactl.readAllStandardOutput().toStdString();
        }
    }
    player->stop();
    recorder->stop();
    EXPECT_FALSE(player->hasFailed());
    EXPECT_FALSE(recorder->hasFailed());
    EXPECT_GT(player->framesProcessed(), 0);

    // ASSERT rather than EXPECT, because the analysis below subtracts a full second from the size
    // and needs at least 1.5 s of samples. With the minimum of 72000 samples, the window runs from
    // 24000 to 72000.
    ASSERT_GE(left.size(), size_t(rate * 1.5)) << "the tone did not come back within 10 s";
    EXPECT_GT(firstBufferPeak.load(), 0.4f) << "the first buffer delivered was not captured";
    // The last second, away from the start of the tone.
    const size_t from = left.size() - size_t(rate), to = left.size();
    EXPECT_NEAR(rms(left, from, to), 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(rms(right, from, to), 0.25 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(frequencyOf(left, from, to, rate), 1000.0, 2.0);
    EXPECT_NEAR(frequencyOf(right, from, to, rate), 1500.0, 2.0);

    // Stopped streams call back no more.
    const qint64 played = player->framesProcessed();
    const qint64 heard = recorder->framesProcessed();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(player->framesProcessed(), played);
    EXPECT_EQ(recorder->framesProcessed(), heard);
}

TEST_F(PulseAudioRoundTrip, idsStayTheSameAcrossListingsAndInputsFollowTheRules) {
    // Other programs (other tests here) add and remove sinks meanwhile: a device listed both times keeps its
    // id, and no two devices share one.
    const QList<AudioDeviceInfo> first = AudioDevices::devices();
    const QList<AudioDeviceInfo> second = AudioDevices::devices();
    // A name listed twice in the first listing does not pick out a single id, so it is dropped
    // from the map. Every remaining name must keep its id in the second listing.
    QHash<QString, quint32> firstIds; // of the names listed once
    QSet<QString> repeated;
    for (const AudioDeviceInfo& d : first) {
        EXPECT_NE(d.id, 0u);
        if (firstIds.contains(d.name)) {
            repeated.insert(d.name);
        }
        firstIds.insert(d.name, d.id);
    }
    for (const QString& name : repeated) {
        firstIds.remove(name);
    }
    QSet<quint32> seen;
    for (const AudioDeviceInfo& d : second) {
        EXPECT_FALSE(seen.contains(d.id)) << d.name.toStdString();
        seen.insert(d.id);
        if (firstIds.contains(d.name)) {
            EXPECT_EQ(firstIds.value(d.name), d.id) << d.name.toStdString();
        }
    }
    // value() gives 0 for a missing name. So these checks also fail if the sink or the monitor was
    // listed twice or not at all.
    EXPECT_EQ(firstIds.value(monitor.name), monitor.id);
    EXPECT_EQ(firstIds.value(output.name), output.id);
    const QList<AudioInputDevice> inputs = AudioDeviceManager::inputDevices();
    const auto listed = [&](quint32 id) {
        return std::any_of(inputs.begin(), inputs.end(),
                           [&](const AudioInputDevice& d) { return d.id == id; });
    };
    EXPECT_TRUE(listed(monitor.id)) << "a monitor source is an input";
    EXPECT_FALSE(listed(output.id)) << "a sink has no input channels";

    AudioStreamRequest tooMany;
    tooMany.deviceId = monitor.id;
    // Nine channels is more than the monitor's two. Opening fails with openFailed and a message
    // that names the device.
    tooMany.channels = 9;
    try {
        AudioDevices::openInput(tooMany, {});
        FAIL() << "opened 9 channels of a 2-channel source";
    } catch (const AudioDeviceError& error) {
        EXPECT_EQ(error.errorCode(), AudioDeviceErrorCode::openFailed);
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("オーディオデバイスを開けません（%1）").arg(monitor.name));
        EXPECT_FALSE(error.detail().isEmpty()) << "the server's reason is kept for the log";
    }

    AudioInputEngine engine;
    // Switching the engine to the monitor takes on its two channels. Three non-empty two-channel
    // buffers within five seconds show that capture flows through the engine.
    AudioDeviceManager::setInputDevice(monitor.id, &engine);
    EXPECT_EQ(engine.inputFormat().channels, 2);
    std::atomic<int> buffers{0};
    engine.start([&](const AudioBufferView& buffer, qint64) {
        if (buffer.channelCount == 2 && buffer.frameCount > 0) {
            ++buffers;
        }
    });
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (buffers.load() < 3 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    engine.stop();
    EXPECT_GE(buffers.load(), 3);
}

namespace {

// A PulseAudio server of the test's own, which the test may kill.
class PrivatePulseServer {
public:
    // Starts a pulseaudio daemon in a fresh temporary folder. pid stays 0 if the program is
    // missing, if the folder path is too long, or if the daemon dies or makes no socket within 15
    // s. In the last case, failure holds its standard error for the skip message.
    PrivatePulseServer() {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
            return;
        }
        dir = TestSupport::makeTemporaryFolder(QStringLiteral("pa"));
        if (dir.toUtf8().size() > 90) {
            return; // no room for the socket's path
        }
        QDir().mkpath(dir + QStringLiteral("/state"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Runtime and state paths inside dir keep this server's files apart from those of any
        // other server.
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir);
        env.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
        env.remove(QStringLiteral("PULSE_SERVER"));
        // Without a display or session bus the server claims no D-Bus name, which another server may hold.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // In the foreground, so that it ends with this program even when the program is killed.
        daemon.setProcessEnvironment(env);
        HelperProcess::endWithThisProgram(daemon, SIGKILL);
        // --exit-idle-time=-1 keeps the daemon from exiting while idle, and the log goes to a file
        // in dir. -n skips the default script, so only the two modules loaded here exist: a 48000
        // Hz null sink and a unix socket that accepts clients without authentication.
        daemon.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
                      QStringLiteral("--use-pid-file=yes"),
                      QStringLiteral("--log-target=file:%1/log").arg(dir),
                      QStringLiteral("--load=module-null-sink sink_name=lost rate=48000"),
                      QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1")});
        // Ready once it listens on its socket.
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        while (daemon.state() != QProcess::NotRunning && !QFile::exists(dir + QStringLiteral("/native")) &&
               Clock::now() < deadline) {
            // waitForFinished doubles as a 50 ms sleep that returns early when the daemon exits,
            // so a crash ends the wait at once.
            daemon.waitForFinished(50);
        }
        if (daemon.state() == QProcess::NotRunning || !QFile::exists(dir + QStringLiteral("/native"))) {
            failure = QString::fromUtf8(daemon.readAllStandardError()).trimmed();
            daemon.kill();
            daemon.waitForFinished(5000);
            return;
        }
        // Only once the daemon listens does this process point its own PULSE_RUNTIME_PATH at dir
        // and drop PULSE_SERVER. Streams opened after that reach this server.
        pid = daemon.processId();
        if (pid > 0) {
            qputenv("PULSE_RUNTIME_PATH", dir.toUtf8());
            qunsetenv("PULSE_SERVER");
        }
    }
    ~PrivatePulseServer() { kill(); }
    // SIGKILL ends the daemon without a clean shutdown. Resetting pid makes a second call do
    // nothing, such as the destructor's call after the test's own kill.
    void kill() {
        if (pid > 0) {
            ::kill(pid_t(pid), SIGKILL);
            daemon.waitForFinished(5000);
            pid = 0;
        }
    }
    bool running() const { return pid > 0; }

    QProcess daemon;
    QString dir;
    qint64 pid = 0;
    QString failure; // the daemon's complaint when it did not start
};

// Runs `work` and says whether it finished within `limit` (a hang must fail the test, not stall it).
bool finishesWithin(std::chrono::milliseconds limit, std::function<void()> work) {
    // The flag is shared rather than captured by reference. If work hangs, the detached thread can
    // outlive this function and must still have a flag to set.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done, work = std::move(work)] {
        work();
        done->store(true);
    }).detach();
    const auto deadline = Clock::now() + limit;
    while (!done->load() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Returns false when the limit passes first. The thread is not stopped in that case.
    return done->load();
}

} // namespace

TEST(PulseAudioServerLoss, streamsOfADeadServerFailStopCallingBackAndClose) {
    PrivatePulseServer server;
    if (!server.running()) {
        GTEST_SKIP() << "could not start a PulseAudio server of the test's own: "
                     << server.failure.toStdString() << " (" << server.dir.toStdString() << ")";
    }
    qputenv("ZS_AUDIO_API", "pulse");
    AudioDevices::setBackend(AudioBackend::real);
    ASSERT_EQ(AudioDevices::realApiName(), QStringLiteral("pulse"));

    std::atomic<qint64> captureCalls{0}, renderCalls{0};
    // One request with no device id set opens both the player and the recorder, at 48000 Hz in
    // 1024-frame buffers.
    AudioStreamRequest request;
    request.sampleRate = 48000;
    request.bufferFrames = 1024;
    auto player = AudioDevices::openOutput(request, [&](const AudioBufferView&, qint64) { ++renderCalls; });
    auto recorder = AudioDevices::openInput(request, [&](const AudioBufferView&, qint64) { ++captureCalls; });
    player->start();
    recorder->start();
    // 400 ms of running shows that both streams are healthy before the server is killed.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(player->hasFailed());
    EXPECT_FALSE(recorder->hasFailed());

    // Kills the daemon while both streams run. Both must report failure within five seconds.
    server.kill();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!(player->hasFailed() && recorder->hasFailed()) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(player->hasFailed());
    EXPECT_TRUE(recorder->hasFailed());
    // No flood of buffers that were never captured: the callbacks stop with the server.
    const qint64 captured = captureCalls.load(), rendered = renderCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // One more call each is allowed after the counts are read, for a callback that was already
    // under way.
    EXPECT_LE(captureCalls.load(), captured + 1);
    EXPECT_LE(renderCalls.load(), rendered + 1);
    EXPECT_LT(captured, 200) << "about 10 buffers a second were due";

    // Raw pointers go to the helper, so the streams stay owned here. stop and close run on another
    // thread, so a hang shows up as a failure instead of stalling the run.
    AudioStream* p = player.get();
    AudioStream* r = recorder.get();
    EXPECT_TRUE(finishesWithin(std::chrono::seconds(10), [p, r] {
        p->stop();
        r->stop();
        p->close();
        r->close();
    })) << "stopping the streams of a dead server hung";
    // The backend and the variable are reset by hand here, because this test has no fixture to do
    // it.
    AudioDevices::resetBackend();
    qunsetenv("ZS_AUDIO_API");
}
