#pragma once

// Fixtures of the recording engine tests: a virtual input fed with known samples at manual pace, so that
// a test delivers exactly the buffers it wants and can compare every recorded sample with what was fed.

#include "audio/RecordingEngine.h"
#include "platform/VirtualAudio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <vector>

namespace RecordingTest {

constexpr double kRate = 48000;
constexpr int kBlock = 4096;

// A virtual input of `signal.size()` channels playing `signal` once, at manual pace.
inline void useVirtualInput(const std::vector<std::vector<float>>& signal, double rate = kRate) {
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    VirtualAudio::reset();
    VirtualAudio::setPace(VirtualPace::manual);
    QList<QVector<float>> channels;
    for (const auto& c : signal) {
        channels.append(QVector<float>(c.begin(), c.end()));
    }
    VirtualAudioDevice input;
    input.info.id = 7;
    input.info.name = QStringLiteral("テスト入力");
    input.info.inputChannels = int(signal.size());
    input.info.isDefaultInput = true;
    input.info.preferredSampleRate = rate;
    input.source = VirtualAudio::samplesSource(channels);
    VirtualAudioDevice output;
    output.info.id = 8;
    output.info.name = QStringLiteral("テスト出力");
    output.info.outputChannels = 2;
    output.info.isDefaultOutput = true;
    output.info.preferredSampleRate = rate;
    VirtualAudio::setDevices({input, output});
}

inline void resetVirtualAudio() {
    VirtualAudio::reset();
    AudioDevices::resetBackend();
}

// Delivers `buffers` buffers of the running manual-pace capture and waits until the engine has handled them.
inline void deliver(RecordingEngine& engine, int buffers) {
    auto* stream =
        dynamic_cast<VirtualAudioStream*>(const_cast<AudioStream*>(engine.captureEngine().stream()));
    ASSERT_NE(stream, nullptr) << "the capture is not a virtual stream";
    const qint64 target = engine.processedFrames() + qint64(buffers) * stream->format().bufferFrames;
    stream->step(buffers);
    QElapsedTimer clock;
    clock.start();
    while (engine.processedFrames() < target && clock.elapsed() < 10000) {
        QThread::msleep(1);
    }
    ASSERT_GE(engine.processedFrames(), target) << "the processing thread did not keep up";
}

// Runs the main thread's queued hand-overs (meters, write health).
inline void drainEvents() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    QCoreApplication::processEvents();
}

} // namespace RecordingTest
