// Noise reduction of one hour of mono 48 kHz audio (a 16-bit WAV generated here) at strength 0.5, ours
// against ffmpeg's afftdn filter and sox's noisered on the same file, all to 24-bit WAV. Everything runs on
// the same two cores: the program pins itself to the first two it may use (run it under `taskset -c …` to
// choose them) before anything starts, so ours (its transform and its file threads), the bare loop below
// and the tools it runs (which inherit them, and are told to use one thread) are measured on equal terms;
// the label names the cores. The counter "x_realtime" is seconds of audio processed per second. Goal:
// faster than both.
// Also the in-app speed check (one second of noise), for reference.
//
// Anchor: the bare FFTW loop of the same transform sizes over the same file held in memory: a 1024-point
// forward and inverse real transform for every frame the denoiser transforms (every 256 samples), plus a
// forward one for each frame its noise estimate measures (the quietest fifth), no file reading or writing.
// "ratio_to_fftw" = the loop's time ÷ ours (goal: at least 0.8).

#include "BenchCores.h"
#include "BenchFiles.h"
#include "audio/SpectralDenoiser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <fftw3.h>
#include <numbers>
#include <random>
#include <sndfile.h>
#include <unistd.h>
#include <utility>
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

// The same cores for all: this program, its threads and the tools it starts (set before the shared main()
// runs, so that every thread started later inherits them).
const QString& pinnedCores() {
    static const QString cores = BenchCores::pinToFirst(2);
    return cores;
}

void setRate(benchmark::State& state) {
    state.SetLabel(("cores " + pinnedCores()).toStdString());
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

// The bare loop: FFTW plans of the same size as ours, run over the samples in memory. Seconds taken.
double bareFftwLoopSeconds(const std::vector<float>& samples) {
    constexpr int n = 1024;
    float* time = fftwf_alloc_real(n);
    fftwf_complex* spectrum = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, time, spectrum, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum, time, FFTW_ESTIMATE);
    const int64_t frames = (int64_t(samples.size()) - n) / 256 + 1;
    double sink = 0;
    QElapsedTimer timer;
    timer.start();
    for (int64_t f = 0; f < frames; ++f) {
        std::memcpy(time, samples.data() + f * 256, n * sizeof(float));
        fftwf_execute(forward);
        if (f % 5 == 0) {
            fftwf_execute(forward); // the noise estimate's transform of a quiet frame
        }
        fftwf_execute(inverse);
        sink += double(time[f % n]);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    benchmark::DoNotOptimize(sink);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(time);
    fftwf_free(spectrum);
    return seconds;
}

// Ours file to file beside the bare loop, alternating, on the same cores, and the ratio of their times.
// The result of the run before is deleted before the clock starts: freeing half a gigabyte of an older file
// (about a third of a second on ext4) is the file system's work, not the denoiser's.
void BM_DenoiseBesideBareFftwLoop(benchmark::State& state) {
    const QString& file = hourFile();
    SF_INFO info{};
    SNDFILE* sf = sf_open(file.toLocal8Bit().constData(), SFM_READ, &info);
    if (!sf) {
        state.SkipWithError("cannot read the hour file");
        return;
    }
    std::vector<float> samples(size_t(info.frames));
    sf_readf_float(sf, samples.data(), info.frames);
    sf_close(sf);
    const QString out = BenchFiles::folder() + "/denoiser-ours.wav";
    SpectralDenoiser::Options options;
    options.amount = 0.5;
    double bare = 0;
    double ours = 0;
    for (auto _ : state) {
        bare += bareFftwLoopSeconds(samples);
        QFile::remove(out);
        QElapsedTimer timer;
        timer.start();
        SpectralDenoiser::process(file, out, {}, options);
        ours += double(timer.nsecsElapsed()) / 1e9;
    }
    state.counters["fftw_loop_s"] = bare / double(state.iterations());
    state.counters["ours_s"] = ours / double(state.iterations());
    state.counters["ratio_to_fftw"] = ours > 0 ? bare / ours : 0;
    state.SetLabel(("cores " + pinnedCores()).toStdString());
}
BENCHMARK(BM_DenoiseBesideBareFftwLoop)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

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

// Pinned before the shared main() runs.
[[maybe_unused]] const bool pinnedBeforeMain = !pinnedCores().isEmpty();
