#pragma once

// The channel-strip downmix: the one mixing rule of playback, export and the recording engine's meters
// and monitor, so that what is heard while recording, during playback and in the exported file is the
// same mix.
//
// Design note
// -----------
// Per input channel: gain × trim (mute wins over solo), equal-power pan, a three-band equaliser (low shelf
// 100 Hz, peak 1 kHz with Q 0.7, high shelf 8 kHz; Audio EQ Cookbook forms, transposed direct form II in
// single precision) and the block's channel gain. With three or more input channels the master gain is
// divided by the number of sounding channels. A mono output carries input channel 0 only, unpanned.
// Nothing is clipped: sums may exceed ±1.
//
// State: each user owns one mixer (one per playback engine, export run, recording engine) and feeds it
// the blocks of one stream in order, because every channel's equaliser memories carry over from one call
// to the next. A change of channel count or sample rate resets them; a change of equaliser settings only
// recomputes coefficients and keeps the memories. A channel skipped in a stereo mix (silent, muted, not
// soloed, block gain 0) is not filtered and its memories stay as they are until it sounds again.
//
// Cost: no allocation per buffer once the largest block and the channel count have been seen (the
// work buffer only grows, the default strips are kept for the channel count); a channel whose three
// equaliser gains are 0 costs no filtering, a silent channel nothing beyond its parameter test.
//
// Threads: not safe for concurrent use; one thread at a time (the playback feed, the export task or the
// capture path). Everything below is touched only by that thread, except that a mixer given a fan-out (the
// export's) runs its groups of four equalisers on the fan-out's threads at once: each group touches only its
// own channels' memories and work buffers, and downmix() returns after all of them.

#include "audio/AudioBuffer.h"
#include "model/ChannelStrip.h"

#include <QList>
#include <functional>
#include <span>
#include <vector>

class AudioMixer final {
public:
    // The effective strip gain and left/right pan factors of one input channel.
    struct ChannelParams {
        float gain = 0;
        float left = 0;
        float right = 0;
    };

    // One entry per input channel (empty for 0). `strips` null means the project has none; channels
    // beyond the list take the default strip for `inChannels`.
    static std::vector<ChannelParams> params(const QList<ChannelStrip>* strips, int inChannels);

    // Mixes `frames` frames of `input` (deinterleaved, `inChannels` channels at `sampleRate`) into output
    // channel 0, and channel 1 too unless `outChannels` is 1. `strips` null: no strips stored.
    // `blockGains`: the block's channel gains (empty when the block has none). Does nothing when a buffer
    // is null or frames < 1. The caller keeps `frames` within both buffers.
    void downmix(const float* const* input, int inChannels, double sampleRate, float* const* output,
                 int outChannels, int frames, const QList<ChannelStrip>* strips, float master,
                 std::span<const float> blockGains = {});

    // Runs job(0) … job(count − 1), which are independent, and returns when all have run; they may run on
    // several threads at once.
    using Fanout = std::function<void(int count, const std::function<void(int index)>& job)>;
    // With a fan-out, the equalisers of more than four channels run in their groups of four through it;
    // without one (the default), one group after the other on the calling thread. The result is the same.
    void setFanout(Fanout fanout) { m_fanout = std::move(fanout); }

    // The same on buffers (input's sample rate is the buffer's); the output's frame length is the caller's.
    void downmix(const AudioBuffer& input, AudioBuffer& output, int frames, const QList<ChannelStrip>* strips,
                 float master, std::span<const float> blockGains = {}) {
        downmix(input.channelCount() > 0 ? input.data() : nullptr, input.channelCount(), input.sampleRate(),
                output.channelCount() > 0 ? output.data() : nullptr, output.channelCount(), frames, strips,
                master, blockGains);
    }

private:
    struct Biquad {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float s1 = 0, s2 = 0;
        bool isIdentity = true;
    };
    struct ChannelEQ {
        double bass = 0, mid = 0, treble = 0;
        Biquad sections[3];
    };

    static void computeParams(const QList<ChannelStrip>* strips, int inChannels,
                              const QList<ChannelStrip>& defaults, ChannelParams* out);
    static constexpr int kLanes = 4;
    static bool isFlat(const ChannelEQ& eq) { return eq.bass == 0.0 && eq.mid == 0.0 && eq.treble == 0.0; }
    float* scratchOf(int channel, int frames) { return m_scratch.data() + size_t(channel) * size_t(frames); }

    void prepareState(int inChannels, double sampleRate, int frames);
    // Runs the equalisers of `channels` (coefficients up to date) over `frames` input samples into each
    // channel's work buffer, eight channels at a time. Channels whose three gains are 0 are not touched
    // (their memories stay). Returns whether anything was filtered.
    bool filter(const int* channels, int count, const float* const* input, int frames);
    // One group of up to four channels, through the interleaved work buffer `lanes`.
    bool filterGroup(const int* members, int group, const float* const* input, int frames, float* lanes);
    void updateCoefficientsIfNeeded(int channel, const ChannelStrip& strip);
    static Biquad lowShelf(double frequency, double dB, double sampleRate);
    static Biquad highShelf(double frequency, double dB, double sampleRate);
    static Biquad peak(double frequency, double dB, double q, double sampleRate);

    std::vector<ChannelEQ> m_eqs;
    // Work buffers: one block per input channel (equalised copies), then four interleaved lanes for each
    // group of four channels.
    std::vector<float> m_scratch;
    Fanout m_fanout;
    std::vector<char> m_groupFiltered; // per group, whether it filtered anything (written by its job)
    double m_sampleRate = 0;
    // Kept between calls so that a buffer allocates nothing: the default strips for m_defaultsFor
    // channels and the per-channel parameters.
    QList<ChannelStrip> m_defaults;
    int m_defaultsFor = -1;
    std::vector<ChannelParams> m_params;
    std::vector<float> m_mixGains; // per input channel: strip gain × block gain, 0 when not mixed
    std::vector<int> m_filtered;   // the channels whose equaliser runs in this call
};
