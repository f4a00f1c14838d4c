#include "audio/SpectralFrames.h"

#include "audio/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

SpectralFrames::SpectralFrames()
    : m_fft(log2FrameLength), m_window(normalizedHannWindow(frameLength)), m_frame(frameLength),
      m_real(frameLength / 2), m_imag(frameLength / 2) {}

float SpectralFrames::energy(const float* frame) const {
    const float* w = m_window.data();
    float sum = 0.0f;
    ZS_SIMD(omp simd reduction(+ : sum))
    for (int i = 0; i < frameLength; ++i) {
        const float v = frame[i] * w[i];
        sum += v * v;
    }
    return sum / float(frameLength);
}

void SpectralFrames::magnitudes(const float* frame, float* out) {
    const float* w = m_window.data();
    float* f = m_frame.data();
    ZS_SIMD(omp simd)
    for (int i = 0; i < frameLength; ++i) {
        f[i] = frame[i] * w[i];
    }
    m_fft.forward(f, m_real.data(), m_imag.data());
    RealFFT::magnitudes(m_real.data(), m_imag.data(), frameLength, out);
}

void SpectralFrames::addMagnitudes(const float* frame, float* sum) {
    std::array<float, binCount> m;
    magnitudes(frame, m.data());
    ZS_SIMD(omp simd)
    for (int k = 0; k < binCount; ++k) {
        sum[k] += m[size_t(k)];
    }
}

SpectralFrames::Subtraction SpectralFrames::subtraction(double amount, const float* noise,
                                                        const QList<float>* protectVoice,
                                                        double protectAmount) {
    const float a = float(amount);
    const float alpha = 1.5f + 1.5f * a;
    const float beta = 0.15f - 0.1f * a;
    const float p = float(protectAmount);
    const qsizetype covered =
        (protectVoice && p > 0.0f) ? std::min<qsizetype>(protectVoice->size(), binCount) : 0;
    Subtraction s;
    for (int k = 0; k < binCount; ++k) {
        float alphaK = alpha;
        float betaK = beta;
        if (k < covered) {
            const float v = (*protectVoice)[k] * p;
            alphaK = alpha * (1.0f - v);
            betaK = beta + (1.0f - beta) * v;
        }
        s.noiseTimesAlpha[size_t(k)] = noise[k] * alphaK;
        s.floor[size_t(k)] = betaK;
    }
    return s;
}

void SpectralFrames::windowPowerSum(int64_t n, float* q) const {
    std::fill(q, q + n, 0.0f);
    const int64_t frames = frameCount(n);
    const float* w = m_window.data();
    for (int64_t f = 0; f < frames; ++f) {
        float* out = q + f * hop;
        ZS_SIMD(omp simd)
        for (int i = 0; i < frameLength; ++i) {
            out[i] += w[i] * w[i];
        }
    }
}

namespace {

// g = max(m − α·N, β·m) ÷ m for bins 1 … half − 1 (0 where m ≤ 1e-9). This file is built without errno
// for maths and without floating-point traps (see CMakeLists.txt; a root of a sum of squares is never a
// domain error and nothing here reads the trap flags), so the loop runs in vector registers.
void applyGains(float* re, float* im, const float* noiseAlpha, const float* floor, int half) {
    ZS_SIMD(omp simd)
    for (int k = 1; k < half; ++k) {
        const float m = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        const float subtracted = m - noiseAlpha[k];
        const float floored = m * floor[k];
        const bool audible = m > 1e-9f;
        const float kept = (subtracted > floored ? subtracted : floored) / (audible ? m : 1.0f);
        const float g = audible ? kept : 0.0f;
        re[k] *= g;
        im[k] *= g;
    }
}

} // namespace

void SpectralFrames::denoise(const float* x, int64_t n, const Subtraction& s, const float* q, float* y) {
    std::fill(y, y + n, 0.0f);
    const int64_t frames = frameCount(n);
    const float* w = m_window.data();
    float* f = m_frame.data();
    float* re = m_real.data();
    float* im = m_imag.data();
    const float* na = s.noiseTimesAlpha.data();
    const float* fl = s.floor.data();
    constexpr int half = frameLength / 2;
    constexpr float scale = 1.0f / float(2 * frameLength);
    const auto gain = [](float m, float noiseAlpha, float floor) {
        return m > 1e-9f ? std::max(m - noiseAlpha, m * floor) / m : 0.0f;
    };
    for (int64_t frame = 0; frame < frames; ++frame) {
        const float* in = x + frame * hop;
        ZS_SIMD(omp simd)
        for (int i = 0; i < frameLength; ++i) {
            f[i] = in[i] * w[i];
        }
        m_fft.forward(f, re, im);
        // DC and Nyquist are the real numbers packed in re[0] and im[0].
        const float dcGain = gain(std::fabs(re[0]), na[0], fl[0]);
        const float nyquistGain = gain(std::fabs(im[0]), na[half], fl[half]);
        applyGains(re, im, na, fl, half);
        re[0] *= dcGain;
        im[0] *= nyquistGain;
        m_fft.inverse(re, im, f);
        float* out = y + frame * hop;
        ZS_SIMD(omp simd)
        for (int i = 0; i < frameLength; ++i) {
            out[i] += f[i] * scale * w[i];
        }
    }
    // Where the frames overlap fully, q is 1 (the window is normalised for that). Near the ends of the
    // signal only the tapering edge of one or two frames covers a sample: dividing by that small q would
    // blow the frame's residue up into a click, so there the result fades from the input into the
    // processed signal instead.
    constexpr float fullCover = 0.5f;
    ZS_SIMD(omp simd)
    for (int64_t i = 0; i < n; ++i) {
        y[i] = q[i] >= fullCover ? y[i] / q[i] : y[i] / fullCover + x[i] * (1.0f - q[i] / fullCover);
    }
}
