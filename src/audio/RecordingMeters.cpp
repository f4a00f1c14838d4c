/*
 * Turns one captured block into meter readings. Each input channel's samples become a root mean
 * square and a largest magnitude, scaled by the strip at the same position. The optional
 * two-channel mix keeps the larger value of its channels. Waveform lanes are bounded lists trimmed
 * from the front.
 */
#include "audio/RecordingMeters.h"

#include <algorithm>
#include <cmath>

namespace {

void rmsAndPeak(const float* samples, int frames, float& rms, float& peak) {
    double sum = 0;
    float largest = 0;
#pragma omp simd reduction(+ : sum) reduction(max : largest)
    for (int i = 0; i < frames; ++i) {
        const float s = samples[i];
        // Squares are summed in double; for samples 0.5 and -0.5 the sum is 0.5, giving rms
        // sqrt(0.5/2)=0.5 and peak 0.5.
        sum += double(s) * double(s);
        largest = std::max(largest, std::fabs(s));
    }
    // An empty block reads as silence instead of dividing by zero.
    rms = frames > 0 ? float(std::sqrt(sum / double(frames))) : 0.0f;
    peak = largest;
}

} // namespace

namespace RecordingMeters {

void measure(const float* const* input, int channels, int frames, const QList<ChannelStrip>* strips,
             const float* const* mix, RecordingMeterReading& reading) {
    const size_t n = size_t(std::max(channels, 0));
    reading.levels.resize(n);
    reading.points.resize(n);
    for (size_t c = 0; c < n; ++c) {
        float rms = 0, peak = 0;
        rmsAndPeak(input[c], frames, rms, peak);
        float factor = 1.0f;
        // Channels past the end of the strip list, or with no list, are metered unscaled.
        if (strips && qsizetype(c) < strips->size()) {
            const ChannelStrip& strip = strips->at(qsizetype(c));
            factor = float(strip.trim * strip.gain);
        }
        reading.levels[c] = rms * factor;
        reading.points[c] = peak * factor;
    }
    reading.mixLevel = 0;
    reading.mixPoint = 0;
    if (mix) {
        for (int c = 0; c < 2; ++c) {
            float rms = 0, peak = 0;
            rmsAndPeak(mix[c], frames, rms, peak);
            reading.mixLevel = std::max(reading.mixLevel, rms);
            reading.mixPoint = std::max(reading.mixPoint, peak);
        }
    }
}

int maxWaveformPoints(double pointsPerSecond) {
    // 1800 seconds is the 30 minutes kept; at 10 points per second a lane holds 18000 points.
    return int(pointsPerSecond * 1800.0);
}

void appendWaveformPoint(QList<float>& lane, float point, int maxPoints) {
    lane.append(point);
    if (lane.size() > maxPoints) {
        lane.removeFirst();
    }
}

} // namespace RecordingMeters
