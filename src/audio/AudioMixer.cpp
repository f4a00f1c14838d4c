/*
 * Mixes any number of input channels down to one or two outputs, giving each channel its strip's
 * gain, trim, mute, solo and constant-power pan, plus a three-band equaliser: a low shelf at 100
 * Hz, a mid peak at 1 kHz and a high shelf at 8 kHz, each run as a biquad. downmix first calls
 * prepareState to size the cached buffers and EQ state, then computeParams for the per-channel
 * gains and pans. It then runs filter, which packs the non-flat channels four to a SIMD lane
 * group, runs their sections and leaves filtered copies in per-channel scratch. Finally it sums
 * the chosen sources into the outputs. The scratch buffer holds one block per input channel
 * followed by one interleaved lane block per group. EQ memories live in m_eqs and carry from block
 * to block.
 */
#include "audio/AudioMixer.h"

#include "audio/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {
constexpr double kBassFrequency = 100.0;
constexpr double kMidFrequency = 1000.0;
constexpr double kMidQ = 0.7;
constexpr double kTrebleFrequency = 8000.0;
} // namespace

// Builds fresh default strips on every call, which allocates; downmix instead uses the defaults
// cached by prepareState. A channel count of zero or below gives an empty result.
std::vector<AudioMixer::ChannelParams> AudioMixer::params(const QList<ChannelStrip>* strips, int inChannels) {
    if (inChannels <= 0) {
        return {};
    }
    std::vector<ChannelParams> out(static_cast<size_t>(inChannels));
    computeParams(strips, inChannels, ChannelStrip::defaultStrips(inChannels), out.data());
    return out;
}

void AudioMixer::computeParams(const QList<ChannelStrip>* strips, int inChannels,
                               const QList<ChannelStrip>& defaults, ChannelParams* out) {
    // Every strip of the list counts for solo, also those beyond the input channels.
    bool noSolo = true;
    if (strips) {
        noSolo = std::none_of(strips->begin(), strips->end(), [](const ChannelStrip& s) { return s.isSolo; });
    }
    for (int i = 0; i < inChannels; ++i) {
        // A channel past the end of the list, or every channel when there is no list, takes
        // defaults[i], so defaults must hold at least inChannels strips.
        const ChannelStrip& s = strips && i < strips->size() ? (*strips)[i] : defaults[i];
        const bool sounding = !s.isMuted && (noSolo || s.isSolo);
        // Constant-power pan: pan −1 gives theta 0, so left = cos 0 = 1 and right = 0; pan 0 gives
        // pi/4, so both are about 0.7071; pan +1 gives pi/2, so only right sounds. A muted
        // channel, or one left out by another channel's solo, gets gain 0 but keeps its pan terms.
        const double theta = (s.pan + 1.0) * std::numbers::pi * 0.25;
        const auto angle = static_cast<float>(theta);
        out[i] = {sounding ? static_cast<float>(s.gain * s.trim) : 0.0f, std::cos(angle), std::sin(angle)};
    }
}

// Example: six inputs at 512 frames, with four lanes per group, make two groups and need 512 × (6
// + 4 × 2) = 7168 floats of scratch.
void AudioMixer::prepareState(int inChannels, double sampleRate, int frames) {
    // A change of channel count or sample rate replaces every channel's EQ with a fresh ChannelEQ.
    // This drops the filter memories, since coefficients built for the old rate would be wrong.
    if (m_eqs.size() != static_cast<size_t>(inChannels) || m_sampleRate != sampleRate) {
        m_eqs.assign(static_cast<size_t>(inChannels), ChannelEQ{});
        m_sampleRate = sampleRate;
    }
    // One work buffer per input channel (the filtered copies) and one of four interleaved lanes per group.
    const int groups = (inChannels + kLanes - 1) / kLanes;
    const size_t needed = static_cast<size_t>(frames) * static_cast<size_t>(inChannels + kLanes * groups);
    // Scratch only grows, and assign zeroes all of it. With a steady channel count and block size,
    // this function allocates nothing.
    if (m_scratch.size() < needed) {
        m_scratch.assign(needed, 0.0f);
    }
    if (m_defaultsFor != inChannels) {
        m_defaults = ChannelStrip::defaultStrips(inChannels);
        m_defaultsFor = inChannels;
        m_params.resize(static_cast<size_t>(inChannels));
        m_mixGains.resize(static_cast<size_t>(inChannels));
        m_filtered.resize(static_cast<size_t>(inChannels));
        m_groupFiltered.resize(static_cast<size_t>(groups));
    }
}

// Returns without touching the outputs when any argument is invalid. Only output[0] and, for two
// or more outputs, output[1] are ever written.
void AudioMixer::downmix(const float* const* input, int inChannels, double sampleRate, float* const* output,
                         int outChannels, int frames, const QList<ChannelStrip>* strips, float master,
                         std::span<const float> blockGains) {
    if (!input || !output || inChannels < 1 || outChannels < 1 || frames < 1) {
        return;
    }
    prepareState(inChannels, sampleRate, frames);
    computeParams(strips, inChannels, m_defaults, m_params.data());
    auto stripAt = [&](int i) -> const ChannelStrip& {
        return strips && i < strips->size() ? (*strips)[i] : m_defaults[i];
    };
    const auto n = static_cast<size_t>(frames);

    if (outChannels == 1) {
        // The mono path uses only the first strip and input[0]; every other input channel is
        // ignored.
        const ChannelStrip& strip = strips && !strips->isEmpty() ? strips->first() : m_defaults[0];
        updateCoefficientsIfNeeded(0, strip);
        const int only = 0;
        // filter on a single channel returns true only when its EQ ran, and only then does the
        // filtered copy in scratch replace the raw input.
        const float* source = filter(&only, 1, input, frames) ? scratchOf(0, frames) : input[0];
        float blockFactor = 1.0f;
        if (!blockGains.empty()) {
            // A block gain of zero, below zero or NaN silences the output.
            blockFactor = blockGains[0] > 0.0f ? blockGains[0] : 0.0f;
        }
        VectorOps::scale(source, master * m_params[0].gain * blockFactor, output[0], frames);
        return;
    }

    // Which channels reach the mix, at what gain, and which of them need their equaliser.
    int active = 0;
    int filteredCount = 0;
    // The test !(g > 0) also catches NaN gains. A channel at gain 0 is skipped before its
    // coefficients are refreshed, so its EQ stays frozen until it sounds again.
    for (int i = 0; i < inChannels; ++i) {
        float& g = m_mixGains[static_cast<size_t>(i)];
        g = m_params[static_cast<size_t>(i)].gain;
        if (!(g > 0.0f)) {
            g = 0.0f;
            continue;
        }
        // active counts channels with a positive strip gain before block gains apply. A channel
        // that a block gain is fading out still counts, so the divisor below does not jump during
        // the fade.
        ++active; // block gains do not change the divisor
        if (static_cast<size_t>(i) < blockGains.size()) {
            const float b = blockGains[static_cast<size_t>(i)];
            g = b > 0.0f ? g * b : 0.0f;
            if (!(g > 0.0f)) {
                g = 0.0f;
                continue;
            }
        }
        updateCoefficientsIfNeeded(i, stripAt(i));
        // Only channels whose EQ is not flat enter m_filtered, so filter never works on a channel
        // that would pass unchanged.
        if (!isFlat(m_eqs[static_cast<size_t>(i)])) {
            m_filtered[static_cast<size_t>(filteredCount++)] = i;
        }
    }
    filter(m_filtered.data(), filteredCount, input, frames);

    float* left = output[0];
    float* right = output[1];
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    for (int i = 0; i < inChannels; ++i) {
        const float g = m_mixGains[static_cast<size_t>(i)];
        if (g == 0.0f) {
            continue;
        }
        // Uses the same flatness test as the collection loop above, so this reads scratch only for
        // channels that filter wrote.
        const float* source = isFlat(m_eqs[static_cast<size_t>(i)]) ? input[i] : scratchOf(i, frames);
        const float l = m_params[static_cast<size_t>(i)].left * g;
        const float r = m_params[static_cast<size_t>(i)].right * g;
        if (l != 0.0f) {
            VectorOps::multiplyAdd(source, l, left, frames);
        }
        if (r != 0.0f) {
            VectorOps::multiplyAdd(source, r, right, frames);
        }
    }
    // Example: with four active channels and master 1, each channel reaches the output at a
    // quarter of its gain. With one or two inputs there is no division, and max(active, 1) avoids
    // dividing by zero when all channels are silent.
    if (inChannels >= 3) {
        master /= static_cast<float>(std::max(active, 1));
    }
    if (master != 1.0f) {
        VectorOps::scale(left, master, left, frames);
        VectorOps::scale(right, master, right, frames);
    }
}

namespace {

// Eight channels side by side (GCC/Clang vector extensions, two SSE registers: two independent
// recursions in flight). Plain arithmetic without fused multiply-add, so every lane computes exactly what
// the scalar formula computes.
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t LaneMask __attribute__((vector_size(16)));
constexpr int kLaneCount = 4;

// target = value in the lanes of `mask`, unchanged elsewhere.
inline void assignWhere(const LaneMask& mask, const Lanes& value, Lanes& target) {
    // A bitwise select: mask lanes are all ones (−1) or all zeros, so each lane of value or target
    // passes through bit for bit.
    target = reinterpret_cast<Lanes>((reinterpret_cast<const LaneMask&>(value) & mask) |
                                     (reinterpret_cast<LaneMask&>(target) & ~mask));
}

struct LaneSection {
    Lanes b0, b1, b2, a1, a2, s1, s2;
    LaneMask active; // all ones where the lane's section is not the identity
    bool allActive;  // every lane of the group runs this section
};

// Runs N sections in order on every sample of four interleaved lanes. A section that is the identity in a
// lane leaves that lane's sample and memories exactly as they were.
template <int N> void runLanes(LaneSection* sections, float* interleaved, int frames) {
    // The sections are worked on as a local copy and written back at the end, so the updated
    // memories s1 and s2 carry over to the next block.
    LaneSection s[N];
    for (int k = 0; k < N; ++k) {
        s[k] = sections[k];
    }
    for (int i = 0; i < frames; ++i) {
        Lanes v;
        std::memcpy(&v, interleaved + kLaneCount * i, sizeof v);
#pragma GCC unroll 3
        for (int k = 0; k < N; ++k) {
            // Transposed direct form II: y = b0·x + s1, s1' = s2 + b1·x − a1·y, s2' = b2·x − a2·y.
            // Each section's output feeds the next section in the same sample.
            const Lanes y = s[k].b0 * v + s[k].s1;
            const Lanes n1 = s[k].s2 + (s[k].b1 * v - s[k].a1 * y);
            const Lanes n2 = s[k].b2 * v - s[k].a2 * y;
            // When every lane runs the section, the masked selects are skipped. Otherwise inactive
            // lanes keep their input sample and their memories.
            if (s[k].allActive) {
                v = y;
                s[k].s1 = n1;
                s[k].s2 = n2;
            } else {
                assignWhere(s[k].active, y, v);
                assignWhere(s[k].active, n1, s[k].s1);
                assignWhere(s[k].active, n2, s[k].s2);
            }
        }
        std::memcpy(interleaved + kLaneCount * i, &v, sizeof v);
    }
    for (int k = 0; k < N; ++k) {
        sections[k] = s[k];
    }
}

// The samples of `group` channels side by side in four lanes, frame after frame (lanes beyond the group 0),
// and back. Only data moves here: four frames of four full lanes at a time by one transposition.
void interleaveLanes(const float* const* sources, int group, float* lanes, int frames) {
    int i = 0;
#if defined(__SSE__)
    // The SSE transpose is used only for a full group of four channels, four frames at a time.
    // Example: with 10 frames it handles frames 0 to 7, and the scalar loop below does frames 8
    // and 9.
    if (group == kLaneCount) {
        for (; i + 4 <= frames; i += 4) {
            __m128 r0 = _mm_loadu_ps(sources[0] + i);
            __m128 r1 = _mm_loadu_ps(sources[1] + i);
            __m128 r2 = _mm_loadu_ps(sources[2] + i);
            __m128 r3 = _mm_loadu_ps(sources[3] + i);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(lanes + kLaneCount * i, r0);
            _mm_storeu_ps(lanes + kLaneCount * (i + 1), r1);
            _mm_storeu_ps(lanes + kLaneCount * (i + 2), r2);
            _mm_storeu_ps(lanes + kLaneCount * (i + 3), r3);
        }
    }
#endif
    // Starts at the first frame the SSE loop left over, or at frame 0 for a partial group. Lanes
    // past the group are filled with zeros so that they compute harmless values.
    for (int l = 0; l < kLaneCount; ++l) {
        const float* source = l < group ? sources[l] : nullptr;
        for (int k = i; k < frames; ++k) {
            lanes[kLaneCount * k + l] = source ? source[k] : 0.0f;
        }
    }
}

void deinterleaveLanes(const float* lanes, int group, float* const* targets, int frames) {
    int i = 0;
#if defined(__SSE__)
    if (group == kLaneCount) {
        for (; i + 4 <= frames; i += 4) {
            __m128 r0 = _mm_loadu_ps(lanes + kLaneCount * i);
            __m128 r1 = _mm_loadu_ps(lanes + kLaneCount * (i + 1));
            __m128 r2 = _mm_loadu_ps(lanes + kLaneCount * (i + 2));
            __m128 r3 = _mm_loadu_ps(lanes + kLaneCount * (i + 3));
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(targets[0] + i, r0);
            _mm_storeu_ps(targets[1] + i, r1);
            _mm_storeu_ps(targets[2] + i, r2);
            _mm_storeu_ps(targets[3] + i, r3);
        }
    }
#endif
    // Writes back only the group's own lanes; the padding lanes are dropped.
    for (int l = 0; l < group; ++l) {
        float* target = targets[l];
        for (int k = i; k < frames; ++k) {
            target[k] = lanes[kLaneCount * k + l];
        }
    }
}

} // namespace

bool AudioMixer::filter(const int* channels, int count, const float* const* input, int frames) {
    // The lane blocks start after one frames-long block per EQ channel. Group g uses its own
    // laneBlock at offset g × frames × kLanes.
    float* lanes = m_scratch.data() + static_cast<size_t>(frames) * m_eqs.size();
    const size_t laneBlock = static_cast<size_t>(frames) * kLanes;
    const int groups = (count + kLanes - 1) / kLanes;
    // Each group in its own lanes, so that groups may run side by side.
    const auto run = [&](int g) {
        const int first = g * kLanes;
        m_groupFiltered[size_t(g)] = filterGroup(channels + first, std::min(kLanes, count - first), input,
                                                 frames, lanes + size_t(g) * laneBlock);
    };
    // Each run touches only its own m_groupFiltered slot, its own lane block and its own members'
    // EQ state and scratch, so m_fanout may run groups side by side.
    if (m_fanout && groups > 1) {
        m_fanout(groups, run);
    } else {
        for (int g = 0; g < groups; ++g) {
            run(g);
        }
    }
    // Only the first groups entries are read, since entries left over from an earlier block with
    // more groups are stale.
    return std::any_of(m_groupFiltered.begin(), m_groupFiltered.begin() + groups, [](char f) { return f; });
}

bool AudioMixer::filterGroup(const int* members, int group, const float* const* input, int frames,
                             float* lanes) {
    // A lone flat channel returns at once. In larger groups, flat members are masked off section
    // by section instead.
    if (group == 1 && isFlat(m_eqs[static_cast<size_t>(members[0])])) {
        return false;
    }
    // Gather the active sections of the group, in order; a section no lane uses is skipped.
    LaneSection sections[3];
    int used[3];
    int sectionCount = 0;
    for (int k = 0; k < 3; ++k) {
        LaneSection ls{};
        bool anyLane = false;
        bool allLanes = true;
        for (int l = 0; l < kLanes; ++l) {
            if (l >= group) {
                allLanes = false;
                continue;
            }
            const Biquad& b = m_eqs[static_cast<size_t>(members[l])].sections[k];
            ls.b0[l] = b.b0;
            ls.b1[l] = b.b1;
            ls.b2[l] = b.b2;
            ls.a1[l] = b.a1;
            ls.a2[l] = b.a2;
            ls.s1[l] = b.s1;
            ls.s2[l] = b.s2;
            // A lane runs the section only when the section is not the identity and the channel's
            // EQ is not flat.
            const bool on = !b.isIdentity && !isFlat(m_eqs[static_cast<size_t>(members[l])]);
            ls.active[l] = on ? -1 : 0;
            anyLane = anyLane || on;
            allLanes = allLanes && on;
        }
        ls.allActive = allLanes;
        if (anyLane) {
            used[sectionCount] = k;
            sections[sectionCount++] = ls;
        }
    }
    // When no lane runs any section, nothing is written to scratch and the result is false.
    if (sectionCount == 0) {
        return false;
    }
    const float* sources[kLanes] = {};
    float* targets[kLanes] = {};
    for (int l = 0; l < group; ++l) {
        sources[l] = input[members[l]];
        targets[l] = scratchOf(members[l], frames);
    }
    interleaveLanes(sources, group, lanes, frames);
    // The section count is fixed at compile time through the template, so the per-sample loop has
    // a known length.
    switch (sectionCount) {
    case 3:
        runLanes<3>(sections, lanes, frames);
        break;
    case 2:
        runLanes<2>(sections, lanes, frames);
        break;
    default:
        runLanes<1>(sections, lanes, frames);
    }
    deinterleaveLanes(lanes, group, targets, frames);
    // Memories are copied back only for lanes that ran the section; inactive lanes keep the values
    // they already had.
    for (int l = 0; l < group; ++l) {
        ChannelEQ& eq = m_eqs[static_cast<size_t>(members[l])];
        for (int j = 0; j < sectionCount; ++j) {
            if (sections[j].active[l]) {
                eq.sections[used[j]].s1 = sections[j].s1[l];
                eq.sections[used[j]].s2 = sections[j].s2[l];
            }
        }
    }
    return true;
}

// Coefficients are rebuilt only when one of the three dB settings differs exactly from the last
// values applied.
void AudioMixer::updateCoefficientsIfNeeded(int channel, const ChannelStrip& strip) {
    ChannelEQ& eq = m_eqs[static_cast<size_t>(channel)];
    if (eq.bass == strip.eqBass && eq.mid == strip.eqMid && eq.treble == strip.eqTreble) {
        return;
    }
    const Biquad built[3] = {lowShelf(kBassFrequency, strip.eqBass, m_sampleRate),
                             peak(kMidFrequency, strip.eqMid, kMidQ, m_sampleRate),
                             highShelf(kTrebleFrequency, strip.eqTreble, m_sampleRate)};
    for (int k = 0; k < 3; ++k) {
        Biquad next = built[k];
        next.s1 = eq.sections[k].s1; // the memories survive a change of settings
        next.s2 = eq.sections[k].s2;
        eq.sections[k] = next;
    }
    eq.bass = strip.eqBass;
    eq.mid = strip.eqMid;
    eq.treble = strip.eqTreble;
}

namespace {

// The coefficients are kept in double until normalized() divides by a0 and narrows them to float.
struct Coefficients {
    double b0, b1, b2, a0, a1, a2;
};

// The filter with every coefficient divided by a0, in single precision (Biquad is the mixer's own type).
template <typename Biquad> Biquad normalized(const Coefficients& c) {
    Biquad b;
    b.b0 = static_cast<float>(c.b0 / c.a0);
    b.b1 = static_cast<float>(c.b1 / c.a0);
    b.b2 = static_cast<float>(c.b2 / c.a0);
    b.a1 = static_cast<float>(c.a1 / c.a0);
    b.a2 = static_cast<float>(c.a2 / c.a0);
    b.isIdentity = false;
    return b;
}

// The terms both shelves are made of (shelf slope 1): the amplitude A, cos w0 and 2·√A·alpha.
struct ShelfTerms {
    double A, cs, k;
};

// A = 10^(dB/40), so +6 dB gives A ≈ 1.413. With shelf slope 1, alpha = sin(w0)/√2; for example,
// 100 Hz at 48 kHz gives w0 ≈ 0.01309.
ShelfTerms shelfTerms(double frequency, double dB, double sampleRate) {
    const double A = std::pow(10.0, dB / 40.0);
    const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double alpha = std::sin(w0) / 2.0 * std::sqrt(2.0);
    return {A, std::cos(w0), 2.0 * std::sqrt(A) * alpha};
}

} // namespace

AudioMixer::Biquad AudioMixer::lowShelf(double frequency, double dB, double sampleRate) {
    // At 0 dB the function returns a default Biquad instead of computing coefficients.
    if (dB == 0.0) {
        return {};
    }
    const auto [A, cs, k] = shelfTerms(frequency, dB, sampleRate);
    const Coefficients c{A * ((A + 1) - (A - 1) * cs + k), 2 * A * ((A - 1) - (A + 1) * cs),
                         A * ((A + 1) - (A - 1) * cs - k), (A + 1) + (A - 1) * cs + k,
                         -2 * ((A - 1) + (A + 1) * cs),    (A + 1) + (A - 1) * cs - k};
    return normalized<Biquad>(c);
}

AudioMixer::Biquad AudioMixer::highShelf(double frequency, double dB, double sampleRate) {
    if (dB == 0.0) {
        return {};
    }
    const auto [A, cs, k] = shelfTerms(frequency, dB, sampleRate);
    const Coefficients c{A * ((A + 1) + (A - 1) * cs + k), -2 * A * ((A - 1) + (A + 1) * cs),
                         A * ((A + 1) + (A - 1) * cs - k), (A + 1) - (A - 1) * cs + k,
                         2 * ((A - 1) - (A + 1) * cs),     (A + 1) - (A - 1) * cs - k};
    return normalized<Biquad>(c);
}

AudioMixer::Biquad AudioMixer::peak(double frequency, double dB, double q, double sampleRate) {
    if (dB == 0.0) {
        return {};
    }
    const double A = std::pow(10.0, dB / 40.0);
    const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double cs = std::cos(w0);
    // alpha = sin(w0)/(2q). Example: 1 kHz at 48 kHz gives w0 ≈ 0.1309 and, with q 0.7, alpha ≈
    // 0.0932.
    const double alpha = std::sin(w0) / (2.0 * q);
    // At the centre frequency the response is (1 + alpha·A)/(1 + alpha/A) = A², which is exactly
    // dB decibels, since A was taken as 10^(dB/40).
    const Coefficients c{1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A};
    return normalized<Biquad>(c);
}
