#pragma once

// Onset times of hand claps (short, loud, noisy bursts that die away quickly) in the first channel of a
// file: sync points for the editor's markers and for lining up camera sound with the recording.
//
// First pass: the file is streamed in 65536-frame blocks; every whole frame of `frameSize` samples of
// channel 0 gives one RMS and one zero-crossing rate (a remainder shorter than a frame at the end is
// dropped). Second pass: a frame is a clap onset when it is loud, much louder than the frames before it,
// noisy, and dies away within the decay window; claps closer than `minGap` to the previous one are
// skipped. Every comparison is strict.

#include <QString>
#include <vector>

namespace ClapDetector {

struct Config {
    float onsetRatio = 8.0f;           // RMS over the mean RMS of the preceding history frames
    float minRMS = 0.2f;               // linear, full scale 1.0
    double minGap = 1.0;               // seconds after the previous clap
    int frameSize = 1024;              // samples per analysis frame (positive)
    int historyFrames = 24;            // frames averaged for the onset ratio (positive)
    float minZeroCrossingRate = 0.12f; // sign changes per sample
    int decayStartFrame = 8;           // frames after the onset: first frame of the decay window
    int decayEndFrame = 16;            // frames after the onset: last frame of the decay window
    float decayRatio = 0.35f;          // quietest decay frame below this fraction of the peak
};

// Clap times in seconds from the start of the file, ascending; each a whole multiple of frameSize ÷ rate.
// Throws MediaError when the file cannot be opened or a read fails.
std::vector<double> detectClaps(const QString& path, const Config& config = {});

// The decision pass on ready-made frame values (for the tests): `rms` and `zeroCrossingRates` per frame.
std::vector<double> decide(const std::vector<float>& rms, const std::vector<float>& zeroCrossingRates,
                           double sampleRate, const Config& config);

} // namespace ClapDetector
