// Integrated loudness of one hour of stereo 48 kHz audio (a 16-bit WAV generated here), ours against
// libebur128 reading the same file with libsndfile. The counter "x_realtime" is seconds of audio measured
// per second. Goal: not slower than libebur128.
//
// libebur128 is loaded at run time, so that only this benchmark depends on it.

#include "BenchFiles.h"
#include "audio/LoudnessNormalizer.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cmath>
#include <dlfcn.h>
#include <ebur128.h>
#include <random>
#include <sndfile.h>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 3600;

// One hour of speech-like material: noise bursts with pauses, a tone bed, a quiet stretch now and then.
const QString& hourFile() {
    static const QString path = [] {
        std::mt19937 gen(3);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        return BenchFiles::writeAudio(
            BenchFiles::folder() + "/loudness-hour.wav", kRate, 2, kSeconds, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
            [&](int s, std::vector<float>& second) {
                const float level = (s % 7 == 0) ? 0.001f : (s % 3 == 0 ? 0.05f : 0.3f);
                for (int i = 0; i < kRate; ++i) {
                    const float tone = 0.1f * float(std::sin(2.0 * 3.14159265358979 * 220.0 * i / kRate));
                    second[size_t(i) * 2] = level * dist(gen) + tone;
                    second[size_t(i) * 2 + 1] = level * dist(gen) * 0.5f;
                }
            });
    }();
    return path;
}

void BM_LoudnessOurs(benchmark::State& state) {
    const QString& file = hourFile();
    double lufs = 0;
    for (auto _ : state) {
        lufs = LoudnessNormalizer::measure(file).integratedLUFS;
    }
    state.counters["LUFS"] = lufs;
    state.counters["x_realtime"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoudnessOurs)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LoudnessLibebur128(benchmark::State& state) {
    void* lib = dlopen("libebur128.so.1", RTLD_NOW);
    if (!lib) {
        state.SkipWithError("libebur128 not installed");
        return;
    }
    auto init = reinterpret_cast<decltype(&ebur128_init)>(dlsym(lib, "ebur128_init"));
    auto add = reinterpret_cast<decltype(&ebur128_add_frames_float)>(dlsym(lib, "ebur128_add_frames_float"));
    auto global = reinterpret_cast<decltype(&ebur128_loudness_global)>(dlsym(lib, "ebur128_loudness_global"));
    auto peak = reinterpret_cast<decltype(&ebur128_sample_peak)>(dlsym(lib, "ebur128_sample_peak"));
    auto destroy = reinterpret_cast<decltype(&ebur128_destroy)>(dlsym(lib, "ebur128_destroy"));
    const QString& file = hourFile();
    double lufs = 0;
    std::vector<float> buffer(65536 * 2);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* f = sf_open(QFile::encodeName(file).constData(), SFM_READ, &info);
        ebur128_state* st = init(unsigned(info.channels), unsigned(info.samplerate),
                                 EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
        while (const sf_count_t n = sf_readf_float(f, buffer.data(), 65536)) {
            add(st, buffer.data(), size_t(n));
        }
        global(st, &lufs);
        double p = 0;
        peak(st, 0, &p);
        benchmark::DoNotOptimize(p);
        destroy(&st);
        sf_close(f);
    }
    state.counters["LUFS"] = lufs;
    state.counters["x_realtime"] =
        benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoudnessLibebur128)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
