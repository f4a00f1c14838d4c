#pragma once

// Integrated loudness (ITU-R BS.1770: K-weighting, 400 ms blocks overlapping by 75 %, absolute gate at
// −70 LUFS and relative gate 10 LU below) with the sample peak, and rewriting a file with a fixed gain.
//
// Both operations are synchronous and throw MediaError; exports run them on their worker thread, one
// after the other, on a file nothing else is writing. measure() streams the file in 65536-frame blocks
// and keeps only the energies of its 100 ms hops (ten values per second). applyGain() writes the result
// beside the file as "norm-<UUID>.<extension>" and renames it over the file only when it is whole: on any
// failure the file is exactly as it was and the temporary file is gone.

#include <QString>

namespace LoudnessNormalizer {

struct Measurement {
    // Gated integrated loudness; −70 when no block passes the gates or the file is shorter than a block.
    double integratedLUFS = -70.0;
    // 20·log10 of the largest absolute sample of any channel, before filtering; −120 for digital silence.
    double peakDB = -120.0;
};

// Throws MediaError when the file cannot be opened or read.
Measurement measure(const QString& path);

// Multiplies every sample by 10^(gainDB/20) (no clipping or limiting for float data; integer PCM clips at
// full scale) and replaces the file, keeping its format: bit depth and channels for PCM, codec settings
// for M4A. Throws MediaError; the file is untouched on failure.
void applyGain(const QString& path, double gainDB);

// What the exports apply after measuring: towards −16 LUFS without raising the sample peak above −1 dBFS;
// 0 for near-silence (−60 LUFS or below).
double normalizationGainDB(const Measurement& measurement);
// Whether a gain is worth a rewrite: changes of 0.1 dB or less are not applied.
inline bool isWorthApplying(double gainDB) {
    return gainDB > 0.1 || gainDB < -0.1;
}

// One second-order section, coefficients divided by a0 (exposed for the tests of the K-weighting).
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

    // The high-shelf pre-filter of the K-weighting, recomputed for the sample rate.
    static Biquad kWeightStage1(double sampleRate);
    // The high-pass of the K-weighting (feed-forward 1, −2, 1, not divided by a0).
    static Biquad kWeightStage2(double sampleRate);
};

} // namespace LoudnessNormalizer
