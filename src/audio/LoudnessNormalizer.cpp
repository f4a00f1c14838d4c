/*
 * Measures a file's gated loudness and sample peak, and rewrites a file with a fixed gain.
 * measure() streams the file and sends every channel through the two K-weighting biquads in a row.
 * The filter state of each channel runs on across reads. It sums the filtered energy of all
 * channels into 100 ms hops, builds overlapping 400 ms blocks from runs of consecutive hops, and
 * gates their energies. applyGain() streams the file through a scale into a temporary output that
 * replaces the file on commit.
 */
#include "audio/LoudnessNormalizer.h"

#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "audio/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace LoudnessNormalizer {

namespace {

constexpr int64_t kBufferFrames = 65536;

// Direct-form-I memories of the two stages of one channel.
struct ChannelState {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0; // stage 1
    double u1 = 0, u2 = 0, z1 = 0, z2 = 0; // stage 2
};

// The floor keeps log10 finite for a silent block, which then reads about −120.7 and fails the
// absolute gate.
double blockLoudness(double energy) {
    return -0.691 + 10.0 * std::log10(std::max(energy, 1e-12));
}

// Runs `n` samples of one channel through both stages and returns the sum of squares of the result.
double filteredEnergy(const float* x, int64_t n, const Biquad& s1, const Biquad& s2, ChannelState& st) {
    // The memories go into locals for the loop and are stored back at the end, so the next read
    // continues the filter without a seam.
    double x1 = st.x1, x2 = st.x2, y1 = st.y1, y2 = st.y2;
    double u1 = st.u1, u2 = st.u2, z1 = st.z1, z2 = st.z2;
    double sum = 0;
    for (int64_t i = 0; i < n; ++i) {
        const double in = x[i];
        const double y = s1.b0 * in + s1.b1 * x1 + s1.b2 * x2 - s1.a1 * y1 - s1.a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        const double z = s2.b0 * y + s2.b1 * u1 + s2.b2 * u2 - s2.a1 * z1 - s2.a2 * z2;
        u2 = u1;
        u1 = y;
        z2 = z1;
        z1 = z;
        sum += z * z;
    }
    st = {x1, x2, y1, y2, u1, u2, z1, z2};
    return sum;
}

} // namespace

Biquad Biquad::kWeightStage1(double fs) {
    const double f0 = 1681.974450955533;
    const double G = 3.999843853973347;
    const double Q = 0.7071752369554196;
    const double K = std::tan(std::numbers::pi * f0 / fs);
    const double Vh = std::pow(10.0, G / 20.0);
    const double Vb = 1.2587209302325617;
    const double a0 = 1.0 + K / Q + K * K;
    return {(Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0,
            2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
}

Biquad Biquad::kWeightStage2(double fs) {
    const double f0 = 38.13547087602444;
    const double Q = 0.5003270373238773;
    const double K = std::tan(std::numbers::pi * f0 / fs);
    const double a0 = 1.0 + K / Q + K * K;
    return {1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
}

Measurement measure(const QString& path) {
    AudioFileReader reader(path);
    const double fs = reader.sampleRate();
    const int channels = reader.channelCount();
    if (!(fs > 0) || channels == 0) {
        return {};
    }
    // At 48000 Hz, B = 19200 and H = 4800, so hopsPerBlock is 4 and neighbouring blocks share
    // three hops. Rates below 10 Hz round H up to 1.
    const auto B = static_cast<int64_t>(fs * 0.4);
    const int64_t H = std::max<int64_t>(static_cast<int64_t>(fs * 0.1), 1);
    if (B < 1) {
        return {};
    }
    const Biquad s1 = Biquad::kWeightStage1(fs);
    const Biquad s2 = Biquad::kWeightStage2(fs);
    std::vector<ChannelState> states(static_cast<size_t>(channels));
    std::vector<double> hops;
    double hopSum = 0;
    int64_t hopFill = 0;
    float peak = 0;

    AudioBuffer buffer(channels, kBufferFrames);
    while (const int64_t n = reader.read(buffer)) {
        for (int c = 0; c < channels; ++c) {
            peak = std::max(peak, VectorOps::maxMagnitude(buffer.channel(c), n));
        }
        int64_t at = 0;
        while (at < n) {
            // A piece stops at the hop boundary, which can fall in the middle of a read. For
            // example, with hopFill 3000 and H 4800, the first piece is 1800 frames.
            const int64_t piece = std::min(n - at, H - hopFill);
            for (int c = 0; c < channels; ++c) {
                hopSum +=
                    filteredEnergy(buffer.channel(c) + at, piece, s1, s2, states[static_cast<size_t>(c)]);
            }
            hopFill += piece;
            at += piece;
            if (hopFill == H) {
                hops.push_back(hopSum);
                hopSum = 0;
                hopFill = 0;
            }
        }
    }
    // A trailing partial hop is kept as a hop of its own.
    if (hopFill > 0) {
        hops.push_back(hopSum);
    }

    Measurement m;
    m.peakDB = peak > 0 ? 20.0 * std::log10(double(peak)) : -120.0;

    const auto hopsPerBlock = static_cast<size_t>(B / H);
    // Too few hops for one block leaves integratedLUFS at its default.
    if (hopsPerBlock == 0 || hops.size() < hopsPerBlock) {
        return m;
    }
    // Blocks are divided by their frame count, not by their channel count, so each channel's
    // energy adds with weight 1.
    const double blockFrames = double(hopsPerBlock) * double(H);
    std::vector<double> energies;
    energies.reserve(hops.size() - hopsPerBlock + 1);
    // Builds hops.size() − hopsPerBlock + 1 blocks. For example, 10 hops with 4 per block give 7
    // blocks, the last one ending on the last hop.
    for (size_t s = 0;; ++s) {
        // Summed afresh per block (not a running difference) so that rounding never accumulates.
        double sum = 0;
        for (size_t i = s; i < s + hopsPerBlock; ++i) {
            sum += hops[i];
        }
        energies.push_back(sum / blockFrames);
        if (s + hopsPerBlock >= hops.size()) {
            break;
        }
    }

    // Gating averages energies (powers), not loudness values.
    auto meanOf = [](const std::vector<double>& values) {
        double sum = 0;
        for (double v : values) {
            sum += v;
        }
        return sum / double(values.size());
    };
    std::vector<double> absolute;
    for (double e : energies) {
        if (blockLoudness(e) > -70.0) {
            absolute.push_back(e);
        }
    }
    if (absolute.empty()) {
        return m;
    }
    const double threshold = blockLoudness(meanOf(absolute)) - 10.0;
    std::vector<double> relative;
    for (double e : absolute) {
        if (blockLoudness(e) > threshold) {
            relative.push_back(e);
        }
    }
    // When no block passes the relative gate, the absolutely gated blocks are used.
    m.integratedLUFS = blockLoudness(meanOf(relative.empty() ? absolute : relative));
    return m;
}

void applyGain(const QString& path, double gainDB) {
    AudioFileReader reader(path);
    // The reader stays open on `path` while the output writes a "norm-" file beside it. The file
    // is only replaced by commit(), after the last buffer is written.
    AudioFileOutput output(path, reader.fileSettings(), QStringLiteral("norm-"));
    // Gain +6 dB gives a factor of about 1.995, and −6 dB about 0.501.
    const auto g = static_cast<float>(std::pow(10.0, gainDB / 20.0));
    AudioBuffer buffer(reader.channelCount(), kBufferFrames);
    while (const int64_t n = reader.read(buffer)) {
        for (int c = 0; c < buffer.channelCount(); ++c) {
            VectorOps::scale(buffer.channel(c), g, buffer.channel(c), n);
        }
        output.writer().write(buffer);
    }
    output.commit();
}

double normalizationGainDB(const Measurement& m) {
    // The negated test also returns 0 for a NaN loudness.
    if (!(m.integratedLUFS > -60.0)) {
        return 0.0;
    }
    // The smaller of the two limits wins. At −20 LUFS with peak −6 dB the result is min(4, 5) = 4
    // dB; with peak −3 dB it is min(4, 2) = 2 dB.
    return std::min(-16.0 - m.integratedLUFS, -1.0 - m.peakDB);
}

} // namespace LoudnessNormalizer
