// One take through a real sound server: a tone played into a PulseAudio null sink is recorded from the
// sink's monitor source. scripts/test starts a private PulseAudio server; without one the test skips.

#include "AudioTestUtil.h"
#include "audio/AudioFileReader.h"
#include "audio/RecordingEngine.h"
#include "support/PulseNullSink.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace recording_pulse_test {

TEST(RecordingPulse, aTakeRecordsTheToneOfARealSource) {
    TestSupport::ScopedTestRoot root;
    qputenv("ZS_AUDIO_API", "pulse");
    AudioDevices::setBackend(AudioBackend::real);
    struct Restore {
        ~Restore() {
            AudioDevices::resetBackend();
            qunsetenv("ZS_AUDIO_API");
        }
    } restore;
    if (AudioDevices::realApiName() != QStringLiteral("pulse")) {
        GTEST_SKIP() << "no PulseAudio server reachable";
    }
    PulseNullSink sink(QStringLiteral("ZsRecordingTest"));
    if (!sink.loaded()) {
        GTEST_SKIP() << "could not load a null sink (pactl)";
    }
    RecordingEngine engine;
    quint32 monitorId = 0, outputId = 0;
    QElapsedTimer clock;
    clock.start();
    while ((monitorId == 0 || outputId == 0) && clock.elapsed() < 5000) {
        engine.refreshDevices();
        for (const AudioInputDevice& d : engine.availableDevices()) {
            if (d.name == sink.monitorName()) {
                monitorId = d.id;
            }
        }
        for (const AudioDeviceInfo& d : AudioDevices::devices()) {
            if (d.name == sink.description && d.outputChannels >= 2) {
                outputId = d.id;
            }
        }
        QThread::msleep(50);
    }
    ASSERT_NE(monitorId, 0u);
    ASSERT_NE(outputId, 0u);

    AudioStreamRequest out;
    out.deviceId = outputId;
    out.sampleRate = 48000;
    out.channels = 2;
    auto player = AudioDevices::openOutput(out, [](const AudioBufferView& buffer, qint64 position) {
        for (int i = 0; i < buffer.frameCount; ++i) {
            const double t = double(position + i) / 48000.0;
            buffer.channels[0][i] = 0.5f * float(std::sin(2 * std::numbers::pi * 1000.0 * t));
            buffer.channels[1][i] = 0.25f * float(std::sin(2 * std::numbers::pi * 1500.0 * t));
        }
    });
    player->start();

    RecordingSettings::setChannelMode(RecordingChannelMode::all);
    Preferences::shared().setBool(RecordingSettings::compressedKey, false);
    engine.switchInputDevice(monitorId);
    EXPECT_EQ(engine.inputDeviceName(), sink.monitorName());
    engine.start(root.path() + QStringLiteral("/takes"), QStringLiteral("rec-pulse.wav"));
    clock.restart();
    float loudest = 0;
    // At least 2.5 s, and until two seconds of audio have come through: a busy machine delays the monitor
    // source, which delivers late rather than less.
    while (clock.elapsed() < 2500 ||
           (engine.mixWaveform().size() < 2 * engine.waveformPointsPerSecond() && clock.elapsed() < 15000)) {
        QCoreApplication::processEvents();
        loudest = std::max(loudest, engine.level());
        QThread::msleep(20);
    }
    const QString path = engine.stop().value_or(QString());
    player->stop();
    QCoreApplication::processEvents();
    EXPECT_TRUE(engine.audioWriteHealthy());
    EXPECT_EQ(engine.droppedBufferCount(), 0);
    EXPECT_GT(loudest, 0.2f) << "the meters saw the tone";

    const AudioTest::Channels got = AudioTest::readWithSndfile(path);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_GT(got[0].size(), size_t(48000));
    const size_t from = got[0].size() - 24000;
    double left = 0, right = 0;
    for (size_t i = from; i < got[0].size(); ++i) {
        left += double(got[0][i]) * got[0][i];
        right += double(got[1][i]) * got[1][i];
    }
    EXPECT_NEAR(std::sqrt(left / 24000), 0.5 / std::sqrt(2.0), 0.03);
    EXPECT_NEAR(std::sqrt(right / 24000), 0.25 / std::sqrt(2.0), 0.02);
    engine.stopMonitoring();
}

} // namespace recording_pulse_test
