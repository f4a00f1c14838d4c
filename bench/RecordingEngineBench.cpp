// The recording engine with twelve channels at 48 kHz written as 24-bit PCM, plus the safety copy.
//
// - BM_RecordingTenMinutesAsFastAsPossible: ten minutes of virtual input delivered as fast as the engine
//   takes it (the bench holds back only when the write ring would otherwise fill), so the figures are the
//   engine's throughput: real-time factor, CPU of the writer and processing threads per second of audio,
//   and the buffers dropped (must be 0).
// - BM_RecordingRealTimeUnderLoad: a shorter span at the real pace while busy processes of our own spin on
//   every core; the buffers dropped must again be 0.

#include "BenchInput.h"
#include "audio/RecordingEngine.h"
#include "audio/RecordingSettings.h"
#include "platform/AppPaths.h"
#include "platform/VirtualAudio.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kChannels = 12;
constexpr double kRate = 48000;

void useInput(VirtualPace pace) {
    BenchInput::useSineInput(kChannels, kRate, pace);
}

void report(benchmark::State& state, RecordingEngine& engine, double audioSeconds, double wallSeconds) {
    state.counters["audio_s"] = audioSeconds;
    state.counters["realtime_x"] = audioSeconds / wallSeconds;
    state.counters["dropped_buffers"] = double(engine.droppedBufferCount());
    state.counters["write_failures"] = double(engine.writeFailureCount());
    state.counters["writer_cpu_pct_of_realtime"] = 100.0 * engine.writerCpuSeconds() / audioSeconds;
    state.counters["processing_cpu_pct_of_realtime"] = 100.0 * engine.processingCpuSeconds() / audioSeconds;
}

void BM_RecordingTenMinutesAsFastAsPossible(benchmark::State& state) {
    const QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    AppPaths::setRoot(dir.path());
    Preferences::resetShared();
    useInput(VirtualPace::manual);
    const int buffers = int(std::ceil(600.0 * kRate / 4096));
    for (auto _ : state) {
        RecordingEngine engine;
        engine.start(AppPaths::recordingsFolder(), QStringLiteral("rec-bench.wav"));
        auto* stream =
            dynamic_cast<VirtualAudioStream*>(const_cast<AudioStream*>(engine.captureEngine().stream()));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < buffers; ++i) {
            // Hold back while ten seconds wait for the disk: the bench measures throughput, not ring size.
            while (qint64(i) * 4096 - engine.writtenFrames() > qint64(10 * kRate)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            stream->step(1);
        }
        engine.stop();
        const double wall = double(clock.nsecsElapsed()) * 1e-9;
        QCoreApplication::processEvents();
        report(state, engine, double(buffers) * 4096 / kRate, wall);
        QFile::remove(engine.currentFilePath());
        QFile::remove(engine.backupFilePath());
    }
    VirtualAudio::reset();
    AudioDevices::resetBackend();
}
BENCHMARK(BM_RecordingTenMinutesAsFastAsPossible)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_RecordingRealTimeUnderLoad(benchmark::State& state) {
    const QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    AppPaths::setRoot(dir.path());
    Preferences::resetShared();
    useInput(VirtualPace::realTime);
    const double seconds = double(state.range(0));
    // Busy processes on every core.
    std::vector<pid_t> spinners;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned long spin = 0;
            for (;;) {
                spin = spin + 1;
            }
        }
        if (pid > 0) {
            spinners.push_back(pid);
        }
    }
    for (auto _ : state) {
        RecordingEngine engine;
        engine.start(AppPaths::recordingsFolder(), QStringLiteral("rec-load.wav"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < qint64(seconds * 1000)) {
            QCoreApplication::processEvents();
            QThread::msleep(50);
        }
        engine.stop();
        QCoreApplication::processEvents();
        const AudioStream* stream = engine.captureEngine().stream();
        report(state, engine, double(engine.writtenFrames()) / kRate, double(clock.nsecsElapsed()) * 1e-9);
        state.counters["device_xruns"] = stream ? double(stream->xrunCount()) : 0.0;
        QFile::remove(engine.currentFilePath());
        QFile::remove(engine.backupFilePath());
    }
    for (pid_t pid : spinners) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    VirtualAudio::reset();
    AudioDevices::resetBackend();
}
BENCHMARK(BM_RecordingRealTimeUnderLoad)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
