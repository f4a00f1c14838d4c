// Noise reduction of one hour of mono 48 kHz audio (a 16-bit WAV generated here) at strength 0.5, ours
// against ffmpeg's afftdn filter and sox's noisered on the same file, all to 24-bit WAV, each on one core
// (the program pins itself to the core it starts on; the tools it runs inherit that, and are told to use
// one thread). The counter "x_realtime" is seconds of audio processed per second. Goal: faster than both.
// Also the in-app speed check (one second of noise), for reference.

#include "BenchFiles.h"
#include "audio/SpectralDenoiser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>
#include <random>
#include <sched.h>
#include <sndfile.h>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 3600;

// Speech-like material over a steady hiss: harmonic "syllables" with pauses, a quiet stretch now and then.
const QString& hourFile() {
    static const QString path = [] {
        std::mt19937 gen(5);
        std::uniform_real_distribution<float> hiss(-0.01f, 0.01f);
        return BenchFiles::writeAudio(
            BenchFiles::folder() + "/denoiser-hour.wav", kRate, 1, kSeconds, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
            [&](int s, std::vector<float>& second) {
                const double f0 = 110.0 + 10.0 * (s % 9);
                for (int i = 0; i < kRate; ++i) {
                    const bool voiced = (s % 5 != 0) && ((i / 9600) % 3 != 2);
                    double v = 0;
                    if (voiced) {
                        const double t = double(i) / kRate;
                        for (int h = 1; h <= 12; ++h) {
                            v += 0.2 / h * std::sin(2.0 * std::numbers::pi * f0 * h * t);
                        }
                    }
                    second[size_t(i)] = float(v) + hiss(gen);
                }
            });
    }();
    return path;
}

void setRate(benchmark::State& state) {
    state.counters["x_realtime"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void runTool(benchmark::State& state, const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        state.SkipWithError(
            (program + ": " + QString::fromLocal8Bit(process.readAll())).toUtf8().constData());
    }
}

void BM_SpectralDenoiserOurs(benchmark::State& state) {
    const QString& file = hourFile();
    const QString out = BenchFiles::folder() + "/denoiser-ours.wav";
    SpectralDenoiser::Options options;
    options.amount = 0.5;
    for (auto _ : state) {
        SpectralDenoiser::process(file, out, {}, options);
    }
    setRate(state);
}
BENCHMARK(BM_SpectralDenoiserOurs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_FfmpegAfftdn(benchmark::State& state) {
    const QString& file = hourFile();
    const QString out = BenchFiles::folder() + "/denoiser-afftdn.wav";
    for (auto _ : state) {
        runTool(state, "ffmpeg",
                {"-v", "error", "-y", "-threads", "1", "-filter_threads", "1", "-i", file, "-af", "afftdn",
                 "-c:a", "pcm_s24le", out});
    }
    setRate(state);
}
BENCHMARK(BM_FfmpegAfftdn)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SoxNoisered(benchmark::State& state) {
    const QString& file = hourFile();
    const QString profile = BenchFiles::folder() + "/denoiser-noise.prof";
    const QString out = BenchFiles::folder() + "/denoiser-noisered.wav";
    for (auto _ : state) {
        // The noise profile from the first (unvoiced) second, as a user of sox would take it.
        runTool(state, "sox", {"--single-threaded", file, "-n", "trim", "0", "1", "noiseprof", profile});
        runTool(state, "sox", {"--single-threaded", file, "-b", "24", out, "noisered", profile, "0.5"});
    }
    setRate(state);
}
BENCHMARK(BM_SoxNoisered)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_SpeedCheck(benchmark::State& state) {
    double factor = 0;
    for (auto _ : state) {
        factor = SpectralDenoiser::benchmarkRealtimeFactor();
    }
    state.counters["factor"] = factor;
}
BENCHMARK(BM_SpeedCheck)->Unit(benchmark::kMillisecond);

} // namespace

// One core for all: this program and the tools it starts (set before the shared main() runs).
[[maybe_unused]] const bool pinnedToOneCore = [] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}();
