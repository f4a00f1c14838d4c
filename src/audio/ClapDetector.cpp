/*
 * Finds clap onsets in two passes. detectClaps streams channel 0, cuts it into back-to-back frames
 * and records each frame's RMS and zero-crossing rate. It then hands both lists to decide, which
 * walks the frames once and accepts an onset only after every test passes in turn. The time of the
 * last accepted clap is the only state carried from frame to frame, and it enforces the minimum
 * gap.
 */
#include "audio/ClapDetector.h"

#include "audio/AudioFileReader.h"
#include "audio/VectorOps.h"

#include <algorithm>
#include <limits>

namespace ClapDetector {

namespace {
constexpr int64_t kBufferFrames = 65536;
constexpr int kPeakLookAhead = 3;
} // namespace

std::vector<double> detectClaps(const QString& path, const Config& config) {
    AudioFileReader reader(path);
    const double rate = reader.sampleRate();
    const int64_t frameSize = std::max(config.frameSize, 1);

    std::vector<float> rms;
    std::vector<float> zcr;
    std::vector<float> carry;
    carry.reserve(static_cast<size_t>(kBufferFrames + frameSize));
    AudioBuffer buffer(reader.channelCount(), kBufferFrames);
    while (const int64_t n = reader.read(buffer)) {
        carry.insert(carry.end(), buffer.channel(0), buffer.channel(0) + n);
        // carry holds the samples left after the last whole frame, so frames run across block
        // boundaries: with frameSize 1000, a first 65536-frame block gives 65 frames and leaves
        // 536.
        const int64_t whole = static_cast<int64_t>(carry.size()) / frameSize;
        for (int64_t f = 0; f < whole; ++f) {
            const float* x = carry.data() + f * frameSize;
            rms.push_back(VectorOps::rms(x, frameSize));
            int crossings = 0;
            for (int64_t i = 1; i < frameSize; ++i) {
                // A sample of exactly 0 counts as non-negative, so a step from 0 to a negative
                // value is a crossing.
                crossings += (x[i - 1] >= 0.0f) != (x[i] >= 0.0f);
            }
            zcr.push_back(static_cast<float>(crossings) / static_cast<float>(frameSize));
        }
        carry.erase(carry.begin(), carry.begin() + whole * frameSize);
    }
    return decide(rms, zcr, rate, config);
}

std::vector<double> decide(const std::vector<float>& rms, const std::vector<float>& zcr, double sampleRate,
                           const Config& config) {
    std::vector<double> claps;
    const auto n = static_cast<int64_t>(std::min(rms.size(), zcr.size()));
    const int64_t history = std::max(config.historyFrames, 1);
    if (n <= history || !(sampleRate > 0)) {
        return claps;
    }
    // Frame i starts at i × hop seconds, e.g. frame 24 at 1024 samples and 48 kHz starts at 0.512
    // s.
    const double hop = double(std::max(config.frameSize, 1)) / sampleRate;
    double lastClap = -std::numeric_limits<double>::infinity();
    for (int64_t i = history; i < n; ++i) {
        const double t = double(i) * hop;
        if (!(t - lastClap > config.minGap)) {
            continue;
        }
        const float level = rms[static_cast<size_t>(i)];
        if (!(level > config.minRMS)) {
            continue;
        }
        float sum = 0;
        for (int64_t k = i - history; k < i; ++k) {
            sum += rms[static_cast<size_t>(k)];
        }
        float mean = sum / static_cast<float>(history);
        // The floor keeps a silent history from dividing by zero.
        if (!(mean > 0.000001f)) {
            mean = 0.000001f;
        }
        if (!(level / mean > config.onsetRatio)) {
            continue;
        }
        if (!(zcr[static_cast<size_t>(i)] > config.minZeroCrossingRate)) {
            continue;
        }
        float peak = level;
        for (int64_t k = i; k <= std::min<int64_t>(i + kPeakLookAhead, n - 1); ++k) {
            peak = std::max(peak, rms[static_cast<size_t>(k)]);
        }
        const int64_t decayStart = i + config.decayStartFrame;
        const int64_t decayEnd = std::min<int64_t>(i + config.decayEndFrame, n - 1);
        // An onset too near the end for a decay window of at least two frames is dropped.
        if (!(decayStart < decayEnd)) {
            continue;
        }
        float quietest = std::numeric_limits<float>::infinity();
        for (int64_t k = decayStart; k <= decayEnd; ++k) {
            quietest = std::min(quietest, rms[static_cast<size_t>(k)]);
        }
        // Example: a peak of 0.5 with a ratio of 0.35 needs a decay frame below 0.175.
        if (!(quietest < peak * config.decayRatio)) {
            continue;
        }
        claps.push_back(t);
        lastClap = t;
    }
    return claps;
}

} // namespace ClapDetector
