#pragma once

// The meters and rolling waveforms of the recording engine: what one captured block publishes.
//
// Levels and waveform points are linear amplitudes (full scale 1.0): per channel the root mean square and
// the largest magnitude of the block, times the channel's strip factor (trim × gain of the strip at that
// position, 1 without one); for the metered stereo mix the larger value of its two channels. There is no
// smoothing or peak hold: each block replaces the levels and adds one point per waveform lane.

#include "model/ChannelStrip.h"

#include <QList>
#include <vector>

struct RecordingMeterReading {
    std::vector<float> levels; // one per input channel
    std::vector<float> points; // one per input channel
    float mixLevel = 0;        // 0 when no mix was made for the block
    float mixPoint = 0;
};

namespace RecordingMeters {

// Measures `frames` frames of `channels` input channels; `mix` (two channels) may be null. `reading`'s
// vectors are resized to the channel count (no allocation once they have that size).
void measure(const float* const* input, int channels, int frames, const QList<ChannelStrip>* strips,
             const float* const* mix, RecordingMeterReading& reading);

// The number of points a lane keeps: the last 30 minutes at `pointsPerSecond`.
int maxWaveformPoints(double pointsPerSecond);
// Appends `point`, dropping the oldest point when the lane would hold more than `maxPoints`.
void appendWaveformPoint(QList<float>& lane, float point, int maxPoints);

} // namespace RecordingMeters
