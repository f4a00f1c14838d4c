#include "audio/SpectralFrames.h"

#include "audio/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int half = SpectralFrames::frameLength / 2;

// This file is built without errno for maths and without floating-point traps (see CMakeLists.txt; a root
// of a sum of squares is never a domain error and nothing here reads the trap flags), and without
// contracting a multiply and an add into one rounding, so its loops run in vector registers and round
// every operation on its own, as the scalar code would.

// The magnitudes √(re² + im²) of bins 0 … half − 1 of a transform's (re, im) pairs, on the doubled scale
// (re = 2·Re X, im = 2·Im X). Bin 0 is DC, whose imaginary part is 0; its value here is not |re|.
void pairMagnitudes(const float* z, float* m) {
#if defined(__SSE2__)
    const __m128 two = _mm_set1_ps(2.0f);
    for (int k = 0; k < half; k += 4) {
        const __m128 a = _mm_loadu_ps(z + 2 * k);
        const __m128 b = _mm_loadu_ps(z + 2 * k + 4);
        const __m128 re = _mm_mul_ps(two, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128 im = _mm_mul_ps(two, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_ps(m + k, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im))));
    }
#else
    for (int k = 0; k < half; ++k) {
        const float re = 2.0f * z[2 * k];
        const float im = 2.0f * z[2 * k + 1];
        m[k] = std::sqrt(re * re + im * im);
    }
#endif
}

// g = max(m − α·N, β·m) ÷ m (0 where m ≤ 1e-9) applied to bins 0 … half − 1 of a transform's (re, im)
// pairs, each scaled to the doubled scale first (the inverse then sees 2·X·g). Bin 0 is redone by the
// caller, whose magnitude is |re|.
void applyGains(float* z, const float* noiseAlpha, const float* floor) {
#if defined(__SSE2__)
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 silent = _mm_set1_ps(1e-9f);
    for (int k = 0; k < half; k += 4) {
        const __m128 a = _mm_loadu_ps(z + 2 * k);
        const __m128 b = _mm_loadu_ps(z + 2 * k + 4);
        __m128 re = _mm_mul_ps(two, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        __m128 im = _mm_mul_ps(two, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128 m = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
        const __m128 subtracted = _mm_sub_ps(m, _mm_loadu_ps(noiseAlpha + k));
        const __m128 floored = _mm_mul_ps(m, _mm_loadu_ps(floor + k));
        const __m128 audible = _mm_cmpgt_ps(m, silent);
        // max(a, b) is a > b ? a : b, as the scalar code has it.
        const __m128 divisor = _mm_or_ps(_mm_and_ps(audible, m), _mm_andnot_ps(audible, one));
        const __m128 g = _mm_and_ps(audible, _mm_div_ps(_mm_max_ps(subtracted, floored), divisor));
        re = _mm_mul_ps(re, g);
        im = _mm_mul_ps(im, g);
        _mm_storeu_ps(z + 2 * k, _mm_unpacklo_ps(re, im));
        _mm_storeu_ps(z + 2 * k + 4, _mm_unpackhi_ps(re, im));
    }
#else
    for (int k = 0; k < half; ++k) {
        const float re = 2.0f * z[2 * k];
        const float im = 2.0f * z[2 * k + 1];
        const float m = std::sqrt(re * re + im * im);
        const float subtracted = m - noiseAlpha[k];
        const float floored = m * floor[k];
        const bool audible = m > 1e-9f;
        const float kept = (subtracted > floored ? subtracted : floored) / (audible ? m : 1.0f);
        const float g = audible ? kept : 0.0f;
        z[2 * k] = re * g;
        z[2 * k + 1] = im * g;
    }
#endif
}

float binGain(float m, float noiseAlpha, float floor) {
    return m > 1e-9f ? std::max(m - noiseAlpha, m * floor) / m : 0.0f;
}

} // namespace

SpectralFrames::SpectralFrames()
    : m_fft(log2FrameLength), m_window(normalizedHannWindow(frameLength)), m_magnitudes(binCount),
      m_ring(frameLength) {
    for (int nearest = 0; nearest < 4; ++nearest) {
        for (int farthest = nearest; farthest < 4; ++farthest) {
            auto& q = m_windowPower[size_t(nearest * 4 + farthest)];
            for (int r = 0; r < hop; ++r) {
                float sum = 0.0f;
                for (int back = farthest; back >= nearest; --back) {
                    const float w = m_window[size_t(back * hop + r)];
                    sum += w * w;
                }
                q[size_t(r)] = sum;
            }
        }
    }
}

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
    float* t = m_fft.time();
    ZS_SIMD(omp simd)
    for (int i = 0; i < frameLength; ++i) {
        t[i] = frame[i] * w[i];
    }
    m_fft.transformForward();
    const float* z = m_fft.spectrum();
    pairMagnitudes(z, out);
    out[0] = std::fabs(2.0f * z[0]);
    out[half] = std::fabs(2.0f * z[2 * half]);
}

void SpectralFrames::addMagnitudes(const float* frame, float* sum) {
    float* m = m_magnitudes.data();
    magnitudes(frame, m);
    ZS_SIMD(omp simd)
    for (int k = 0; k < binCount; ++k) {
        sum[k] += m[k];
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

void SpectralFrames::denoise(const float* x, int64_t n, const Subtraction& s, int64_t from, int64_t to,
                             float* y) {
    const int64_t frames = frameCount(n);
    const float* w = m_window.data();
    float* t = m_fft.time();
    float* z = m_fft.spectrum();
    float* ring = m_ring.data();
    const float* na = s.noiseTimesAlpha.data();
    const float* fl = s.floor.data();
    constexpr float scale = 1.0f / float(2 * frameLength);
    constexpr int64_t ringMask = frameLength - 1;
    std::fill(ring, ring + frameLength, 0.0f);

    // Hop `block` is final: its samples leave the ring (position = sample mod frameLength) divided by q,
    // those in [from, to) into y, and its place in the ring is cleared for the frame four hops on.
    // Where the frames overlap fully, q is 1 (the window is normalised for that). Near the ends of the
    // signal only the tapering edge of one or two frames covers a sample: dividing by that small q would
    // blow the frame's residue up into a click, so there the result fades from the input into the
    // processed signal instead.
    const auto finish = [&](int64_t block) {
        const int64_t first = block * hop;
        // The frames covering this hop start `nearest` … `farthest` hops before it.
        const int nearest = int(block - std::min(block, frames - 1));
        const int farthest = int(std::min<int64_t>(block, 3));
        const int64_t begin = std::max(first, from);
        const int64_t end = std::min(first + hop, to);
        float* acc = ring + (first & ringMask);
        if (begin < end) {
            const float* q = windowPower(nearest, farthest) + (begin - first);
            const float* a = acc + (begin - first);
            const float* in = x + begin;
            float* out = y + (begin - from);
            const int64_t count = end - begin;
            constexpr float fullCover = 0.5f;
            ZS_SIMD(omp simd)
            for (int64_t i = 0; i < count; ++i) {
                out[i] =
                    q[i] >= fullCover ? a[i] / q[i] : a[i] / fullCover + in[i] * (1.0f - q[i] / fullCover);
            }
        }
        std::fill(acc, acc + hop, 0.0f);
    };

    for (int64_t frame = 0; frame < frames; ++frame) {
        const float* in = x + frame * hop;
        ZS_SIMD(omp simd)
        for (int i = 0; i < frameLength; ++i) {
            t[i] = in[i] * w[i];
        }
        m_fft.transformForward();
        // DC and Nyquist are real numbers; their magnitudes are their absolute values.
        const float dc = 2.0f * z[0];
        const float nyquist = 2.0f * z[2 * half];
        applyGains(z, na, fl);
        z[0] = dc * binGain(std::fabs(dc), na[0], fl[0]);
        z[1] = 0.0f;
        z[2 * half] = nyquist * binGain(std::fabs(nyquist), na[half], fl[half]);
        z[2 * half + 1] = 0.0f;
        m_fft.transformInverse();
        // The frame's samples go to ring positions start mod frameLength onwards, wrapping once.
        const int64_t offset = (frame * hop) & ringMask;
        const int64_t untilWrap = frameLength - offset;
        float* acc = ring + offset;
        ZS_SIMD(omp simd)
        for (int64_t i = 0; i < untilWrap; ++i) {
            acc[i] += t[i] * scale * w[i];
        }
        const float* rest = t + untilWrap;
        const float* restWindow = w + untilWrap;
        ZS_SIMD(omp simd)
        for (int64_t i = 0; i < offset; ++i) {
            ring[i] += rest[i] * scale * restWindow[i];
        }
        finish(frame);
    }
    // The last frame's later hops, then whatever no frame covers (q = 0: the input itself).
    const int64_t blocks = (n + hop - 1) / hop;
    for (int64_t block = frames; block < blocks; ++block) {
        if (frames > 0 && block < frames + 3) {
            finish(block);
            continue;
        }
        const int64_t begin = std::max(block * hop, from);
        const int64_t end = std::min(block * hop + hop, to);
        for (int64_t i = begin; i < end; ++i) {
            y[i - from] = 0.0f / 0.5f + x[i] * (1.0f - 0.0f / 0.5f);
        }
    }
}
