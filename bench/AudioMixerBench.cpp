// The channel-strip mixer over an hour of twelve-channel 48 kHz audio, in 4096-frame buffers as the
// playback feed and the export use it. The counter "x_realtime" is seconds of audio mixed per second.
// Goal: at least 500× real time.

#include "audio/AudioMixer.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int kChannels = 12;
constexpr int kRate = 48000;
constexpr int kBlock = 4096;
constexpr int64_t kHourFrames = int64_t(kRate) * 3600;
// Ten seconds of generated noise, mixed over and over for the length of an hour.
constexpr int64_t kSourceFrames = int64_t(kRate) * 10;

const AudioBuffer& source() {
    static const AudioBuffer buffer = [] {
        AudioBuffer b(kChannels, kSourceFrames, kRate);
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        for (int c = 0; c < kChannels; ++c) {
            for (int64_t i = 0; i < kSourceFrames; ++i) {
                b.channel(c)[i] = dist(gen);
            }
        }
        b.setFrameLength(kSourceFrames);
        return b;
    }();
    return buffer;
}

void mixHour(benchmark::State& state, const QList<ChannelStrip>* strips) {
    const AudioBuffer& in = source();
    AudioBuffer out(2, kBlock);
    AudioMixer mixer;
    std::vector<float> blockGains(kChannels, 1.0f);
    const float* channels[kChannels];
    for (auto _ : state) {
        for (int64_t at = 0; at < kHourFrames; at += kBlock) {
            const int64_t offset = at % (kSourceFrames - kBlock);
            for (int c = 0; c < kChannels; ++c) {
                channels[c] = in.channel(c) + offset;
            }
            mixer.downmix(channels, kChannels, kRate, out.data(), 2, kBlock, strips, 0.9f, blockGains);
            benchmark::DoNotOptimize(out.channel(0)[0]);
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(3600.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The twelve-channel default: four microphones sound, no equaliser.
void BM_MixHourTwelveChannelDefaults(benchmark::State& state) {
    mixHour(state, nullptr);
}
BENCHMARK(BM_MixHourTwelveChannelDefaults)->Unit(benchmark::kMillisecond)->Iterations(2);

// The worst case: all twelve channels sound, every band of every equaliser active.
void BM_MixHourTwelveChannelsFullEQ(benchmark::State& state) {
    QList<ChannelStrip> strips;
    for (int i = 0; i < kChannels; ++i) {
        ChannelStrip s;
        s.index = i;
        s.pan = -1.0 + 2.0 * i / (kChannels - 1);
        s.eqBass = 3;
        s.eqMid = -2;
        s.eqTreble = 4;
        strips.append(s);
    }
    mixHour(state, &strips);
}
BENCHMARK(BM_MixHourTwelveChannelsFullEQ)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
