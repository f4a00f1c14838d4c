// The channel-strip downmix: gains, mute and solo, pan, block gains, the master rule and the equaliser.

#include "audio/AudioMixer.h"

#include "AudioTestUtil.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <latch>
#include <new>
#include <thread>

using namespace AudioTest;

// Counts the allocations of the whole test program, to show that mixing a buffer allocates nothing.
namespace {
std::atomic<long> g_allocations{0};
}

// Every unaligned form is replaced, so that whatever one of them allocates the matching delete frees.
namespace {
void* countedAllocation(std::size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
} // namespace

void* operator new(std::size_t size) {
    if (void* p = countedAllocation(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = countedAllocation(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

constexpr float kHalfPower = 0.70710677f;

QList<ChannelStrip> centred(int count) {
    QList<ChannelStrip> strips;
    for (int i = 0; i < count; ++i) {
        ChannelStrip s;
        s.index = i;
        strips.append(s);
    }
    return strips;
}

// Distinct constant inputs: channel i holds (i + 1) / 16.
AudioBuffer constants(int channels, int frames, double rate = 48000) {
    AudioBuffer in(channels, frames, rate);
    for (int c = 0; c < channels; ++c) {
        std::fill(in.channel(c), in.channel(c) + frames, float(c + 1) / 16.0f);
    }
    in.setFrameLength(frames);
    return in;
}

double rmsOf(const float* x, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) {
        s += double(x[i]) * x[i];
    }
    return std::sqrt(s / double(to - from));
}

} // namespace

TEST(AudioMixerTest, paramsFollowGainTrimMuteSoloAndPan) {
    auto strips = centred(4);
    strips[0].gain = 0.5;
    strips[0].trim = 2.0;
    strips[0].pan = -1;
    strips[1].pan = 1;
    strips[2].isMuted = true;
    auto p = AudioMixer::params(&strips, 4);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_FLOAT_EQ(p[0].gain, 1.0f);
    EXPECT_FLOAT_EQ(p[0].left, 1.0f);
    EXPECT_NEAR(p[0].right, 0.0f, 1e-7);
    EXPECT_NEAR(p[1].left, 0.0f, 1e-7);
    EXPECT_FLOAT_EQ(p[1].right, 1.0f);
    EXPECT_EQ(p[2].gain, 0.0f);
    EXPECT_FLOAT_EQ(p[3].left, kHalfPower);
    EXPECT_FLOAT_EQ(p[3].right, kHalfPower);

    // One solo: only soloed channels that are not muted sound; mute wins over solo.
    strips[1].isSolo = true;
    strips[2].isSolo = true;
    p = AudioMixer::params(&strips, 4);
    EXPECT_EQ(p[0].gain, 0.0f);
    EXPECT_EQ(p[1].gain, 1.0f);
    EXPECT_EQ(p[2].gain, 0.0f);
    EXPECT_EQ(p[3].gain, 0.0f);

    // A solo on a strip beyond the input channels still silences the others.
    auto longer = centred(3);
    longer[2].isSolo = true;
    p = AudioMixer::params(&longer, 2);
    EXPECT_EQ(p[0].gain, 0.0f);
    EXPECT_EQ(p[1].gain, 0.0f);

    EXPECT_TRUE(AudioMixer::params(nullptr, 0).empty());
    // No strips: the defaults for the channel count ("L" and "R" panned hard for two).
    p = AudioMixer::params(nullptr, 2);
    EXPECT_FLOAT_EQ(p[0].left, 1.0f);
    EXPECT_FLOAT_EQ(p[1].right, 1.0f);
}

TEST(AudioMixerTest, hardPannedPairPassesThroughAtUnity) {
    const auto in = constants(2, 256);
    AudioBuffer out(2, 256);
    auto strips = centred(2);
    strips[0].pan = -1;
    strips[1].pan = 1;
    AudioMixer mixer;
    mixer.downmix(in, out, 256, &strips, 1.0f);
    EXPECT_FLOAT_EQ(out.channel(0)[100], 1.0f / 16);
    EXPECT_FLOAT_EQ(out.channel(1)[100], 2.0f / 16);
}

TEST(AudioMixerTest, masterIsDividedBySoundingChannelsFromThreeUp) {
    struct Case {
        const char* name;
        int muted;                // −1: none
        std::vector<float> block; // block gains
        float sumOfSounding;      // Σ (i+1)/16 × block gain over the channels that reach the mix
        int divisor;
    };
    const std::vector<Case> cases{
        {"all four", -1, {}, 10.0f / 16, 4},
        {"one muted", 1, {}, 8.0f / 16, 3},
        {"silenced by its block gain still counts", -1, {1, 0, 1, 1}, 8.0f / 16, 4},
        {"negative block gain silences", -1, {1, 1, -2, 1}, 7.0f / 16, 4},
        {"short block gains leave the rest at 1", -1, {0.5f}, 9.5f / 16, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto in = constants(4, 64);
        AudioBuffer out(2, 64);
        auto strips = centred(4);
        if (c.muted >= 0) {
            strips[c.muted].isMuted = true;
        }
        AudioMixer mixer;
        mixer.downmix(in, out, 64, &strips, 1.0f, c.block);
        EXPECT_NEAR(out.channel(0)[10], kHalfPower * c.sumOfSounding / float(c.divisor), 1e-6);
        EXPECT_NEAR(out.channel(1)[63], kHalfPower * c.sumOfSounding / float(c.divisor), 1e-6);
    }
}

TEST(AudioMixerTest, shortStripListTakesTheTwelveChannelDefaults) {
    // Two stored strips for a twelve-channel take: channels 2 and 3 sound with their defaults, 4 to 11
    // are muted by default, so four channels sound and the master is divided by 4.
    const auto in = constants(12, 32);
    AudioBuffer out(2, 32);
    const auto strips = centred(2);
    AudioMixer mixer;
    mixer.downmix(in, out, 32, &strips, 2.0f);
    EXPECT_NEAR(out.channel(0)[0], 2.0f * kHalfPower * (10.0f / 16) / 4, 1e-6);
}

TEST(AudioMixerTest, monoOutputCarriesChannelZeroOnly) {
    const auto in = constants(3, 128);
    AudioBuffer out(1, 128);
    auto strips = centred(3);
    strips[0].gain = 0.5;
    strips[0].pan = 1; // pan is not applied to a mono output
    AudioMixer mixer;
    mixer.downmix(in, out, 128, &strips, 0.8f, std::vector<float>{0.25f, 0, 0});
    EXPECT_FLOAT_EQ(out.channel(0)[5], 1.0f / 16 * 0.8f * 0.5f * 0.25f);
    mixer.downmix(in, out, 128, &strips, 0.8f, std::vector<float>{-1.0f});
    EXPECT_EQ(out.channel(0)[5], 0.0f);
    mixer.downmix(in, out, 128, &strips, 0.8f);
    EXPECT_FLOAT_EQ(out.channel(0)[5], 1.0f / 16 * 0.8f * 0.5f);
}

TEST(AudioMixerTest, flatEqualiserIsBitExact) {
    const auto signal = noise(0.9, 1000, 3);
    AudioBuffer in(1, 1000, 44100);
    std::copy(signal.begin(), signal.end(), in.channel(0));
    AudioBuffer out(2, 1000);
    auto strips = centred(1);
    strips[0].pan = -1;
    AudioMixer mixer;
    mixer.downmix(in, out, 1000, &strips, 1.0f);
    for (size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(out.channel(0)[i], signal[i]) << i;
    }
}

TEST(AudioMixerTest, nothingIsWrittenWithoutFramesOrData) {
    const auto in = constants(2, 16);
    AudioBuffer out(2, 16);
    std::fill(out.channel(0), out.channel(0) + 16, 0.5f);
    AudioMixer mixer;
    mixer.downmix(in, out, 0, nullptr, 1.0f);
    mixer.downmix(in.data(), 2, 48000, nullptr, 2, 16, nullptr, 1.0f);
    AudioBuffer empty;
    mixer.downmix(empty, out, 16, nullptr, 1.0f);
    EXPECT_EQ(out.channel(0)[3], 0.5f);
}

TEST(AudioMixerTest, equaliserBandsHaveTheirGainsAtKnownFrequencies) {
    struct Band {
        const char* name;
        double bass, mid, treble;
        double frequency;
        double expectedDB;
        double tolerance;
    };
    const std::vector<Band> bands{
        {"bass shelf below its corner", 6, 0, 0, 25, 6.0, 0.3},
        {"bass shelf leaves 1 kHz", 6, 0, 0, 1000, 0.0, 0.1},
        {"mid peak at its centre", 6, 0, 0, 1000, 0.0, 0.1},
        {"mid peak", 0, -9, 0, 1000, -9.0, 0.02},
        {"mid peak leaves 60 Hz", 0, -9, 0, 60, 0.0, 0.3},
        {"treble shelf above its corner", 0, 0, -6, 18000, -6.0, 0.4},
        {"treble shelf leaves 200 Hz", 0, 0, -6, 200, 0.0, 0.1},
    };
    for (int rate : {44100, 48000, 96000}) {
        for (int block : {64, 4096}) {
            for (const Band& b : bands) {
                SCOPED_TRACE(testing::Message() << b.name << " at " << rate << " Hz, blocks of " << block);
                const int frames = rate; // one second
                const auto x = sine(b.frequency, 0.25, rate, frames);
                auto strips = centred(1);
                strips[0].pan = -1;
                strips[0].eqBass = b.bass;
                strips[0].eqMid = b.mid;
                strips[0].eqTreble = b.treble;
                AudioMixer mixer;
                std::vector<float> left(static_cast<size_t>(frames));
                AudioBuffer out(2, block);
                for (int at = 0; at < frames; at += block) {
                    const int n = std::min(block, frames - at);
                    const float* in[] = {x.data() + at};
                    mixer.downmix(in, 1, rate, out.data(), 2, n, &strips, 1.0f);
                    std::copy(out.channel(0), out.channel(0) + n, left.begin() + at);
                }
                const double gain = 20 * std::log10(rmsOf(left.data(), size_t(rate / 2), size_t(frames)) /
                                                    rmsOf(x.data(), size_t(rate / 2), size_t(frames)));
                EXPECT_NEAR(gain, b.expectedDB, b.tolerance);
            }
        }
    }
}

TEST(AudioMixerTest, equaliserStateCarriesOverAndResetsOnANewRate) {
    const int frames = 2048;
    const auto x = noise(0.5, frames * 3, 4);
    auto eqOn = centred(1);
    eqOn[0].pan = -1;
    eqOn[0].eqBass = 6;
    eqOn[0].eqTreble = -3;
    auto eqOff = eqOn;
    eqOff[0].eqBass = 0;
    eqOff[0].eqTreble = 0;
    AudioBuffer out(2, frames);
    auto mix = [&](AudioMixer& m, int block, const QList<ChannelStrip>& strips, double rate) {
        const float* in[] = {x.data() + block * frames};
        m.downmix(in, 1, rate, out.data(), 2, frames, &strips, 1.0f);
        return std::vector<float>(out.channel(0), out.channel(0) + frames);
    };

    // Memories survive a band passing through 0 dB and back: the flat block leaves them frozen.
    AudioMixer throughZero;
    AudioMixer direct;
    mix(throughZero, 0, eqOn, 48000);
    mix(throughZero, 1, eqOff, 48000);
    mix(direct, 0, eqOn, 48000);
    EXPECT_EQ(mix(throughZero, 2, eqOn, 48000), mix(direct, 2, eqOn, 48000));

    // A new sample rate starts from fresh memories.
    AudioMixer changed;
    AudioMixer fresh;
    mix(changed, 0, eqOn, 48000);
    EXPECT_EQ(mix(changed, 1, eqOn, 44100), mix(fresh, 1, eqOn, 44100));
    // …while the same rate carries the state over (the result differs from a fresh start).
    AudioMixer carried;
    mix(carried, 0, eqOn, 44100);
    AudioMixer fresh2;
    EXPECT_NE(mix(carried, 1, eqOn, 44100), mix(fresh2, 1, eqOn, 44100));
}

TEST(AudioMixerTest, manyEqualisedChannelsMixAsEachDoesAlone) {
    // Six channels, each with its own equaliser (some bands flat, one channel flat altogether): the mix
    // is the sum of what each channel gives on its own, block after block, divided by the six.
    const int channels = 6;
    const int frames = 1500;
    const int blocks = 3;
    QList<ChannelStrip> strips = centred(channels);
    const double settings[channels][3] = {{6, 0, 0},  {0, -4, 0}, {0, 0, 0},
                                          {3, 3, -3}, {-6, 0, 9}, {0, 2, 0}};
    Channels signal;
    for (int c = 0; c < channels; ++c) {
        strips[c].pan = -1;
        strips[c].eqBass = settings[c][0];
        strips[c].eqMid = settings[c][1];
        strips[c].eqTreble = settings[c][2];
        signal.push_back(noise(0.3, frames * blocks, unsigned(20 + c)));
    }
    AudioMixer together;
    std::vector<AudioMixer> alone(channels);
    AudioBuffer out(2, frames);
    AudioBuffer single(2, frames);
    for (int b = 0; b < blocks; ++b) {
        std::vector<const float*> in;
        for (int c = 0; c < channels; ++c) {
            in.push_back(signal[size_t(c)].data() + b * frames);
        }
        together.downmix(in.data(), channels, 48000, out.data(), 2, frames, &strips, 1.0f);
        std::vector<double> expected(frames, 0.0);
        for (int c = 0; c < channels; ++c) {
            QList<ChannelStrip> one{strips[c]};
            alone[size_t(c)].downmix(&in[size_t(c)], 1, 48000, single.data(), 2, frames, &one, 1.0f);
            for (int i = 0; i < frames; ++i) {
                expected[size_t(i)] += single.channel(0)[i];
            }
        }
        for (int i = 0; i < frames; ++i) {
            ASSERT_NEAR(out.channel(0)[i], expected[size_t(i)] / channels, 1e-6)
                << "block " << b << " +" << i;
        }
    }
}

// The groups of four equalisers run at once on other threads give the mix one thread gives, to the bit:
// every channel count that makes several groups (a last group of one included), block after block with the
// memories carried over, a channel left out by its block gain in between and a settings change.
TEST(AudioMixerTest, equaliserGroupsOnAFanoutMixBitForBitAsOneThreadDoes) {
    // A thread for each job, all let go at once, so that the jobs overlap.
    const AudioMixer::Fanout threadPerJob = [](int count, const std::function<void(int)>& job) {
        std::latch start(count);
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&job, &start, i] {
                start.arrive_and_wait();
                job(i);
            });
        }
        for (std::thread& t : threads) {
            t.join();
        }
    };
    constexpr int kFrames = 20000;
    for (int channels : {5, 8, 12, 13}) {
        SCOPED_TRACE(channels);
        QList<ChannelStrip> strips = centred(channels);
        Channels signal;
        for (int c = 0; c < channels; ++c) {
            strips[c].pan = -0.9 + 1.8 * c / (channels - 1);
            strips[c].eqBass = c % 3 == 0 ? 0 : 5 - c % 4;
            strips[c].eqMid = c % 2 ? -3 : 2;
            strips[c].eqTreble = c == 2 ? 0 : 6;
            signal.push_back(noise(0.4, 4 * kFrames, unsigned(40 + c)));
        }
        AudioMixer serial;
        AudioMixer fanned;
        fanned.setFanout(threadPerJob);
        AudioBuffer a(2, kFrames);
        AudioBuffer b(2, kFrames);
        for (int block = 0; block < 4; ++block) {
            std::vector<const float*> in;
            for (int c = 0; c < channels; ++c) {
                in.push_back(signal[size_t(c)].data() + block * kFrames);
            }
            std::vector<float> gains(size_t(channels), 1.0f);
            if (block == 1) {
                gains[1] = 0.0f; // left out of this block: its memories wait
            }
            if (block == 2) {
                strips[channels - 1].eqMid = 4; // new coefficients, same memories
            }
            const int frames = kFrames - 7 * block;
            serial.downmix(in.data(), channels, 48000, a.data(), 2, frames, &strips, 0.8f, gains);
            fanned.downmix(in.data(), channels, 48000, b.data(), 2, frames, &strips, 0.8f, gains);
            for (int c = 0; c < 2; ++c) {
                ASSERT_EQ(std::memcmp(a.channel(c), b.channel(c), size_t(frames) * sizeof(float)), 0)
                    << "block " << block << " output " << c;
            }
        }
    }
}

TEST(AudioMixerTest, mixingABufferAllocatesNothingOnceWarm) {
    const int frames = 4096;
    const auto in = constants(12, frames);
    AudioBuffer stereo(2, frames);
    AudioBuffer mono(1, frames);
    QList<ChannelStrip> strips = centred(10); // shorter than the channels: defaults fill in
    strips[1].eqBass = 4;
    strips[2].eqMid = -3;
    strips[3].isSolo = true;
    strips[4].isSolo = true;
    strips[4].eqTreble = 2;
    const std::vector<float> blockGains{1, 0.5f, 1, 0.8f};
    AudioMixer mixer;
    mixer.downmix(in, stereo, frames, &strips, 0.9f, blockGains);
    mixer.downmix(in, mono, frames, &strips, 0.9f, blockGains);
    const long before = g_allocations.load();
    ASSERT_GT(before, 0); // the counter sees allocations at all
    for (int i = 0; i < 50; ++i) {
        strips[1].eqBass = i % 2 ? 4 : 5; // a settings change recomputes coefficients, no more
        mixer.downmix(in, stereo, frames - i, &strips, 0.9f, blockGains);
        mixer.downmix(in, mono, frames, &strips, 0.9f);
        mixer.downmix(in, stereo, frames, nullptr, 1.0f);
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
}
