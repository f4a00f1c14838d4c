#include "audio/SpectralFrames.h"

#include "audio/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int frameLength = SpectralFrames::frameLength;
constexpr int hop = SpectralFrames::hop;
constexpr int half = frameLength / 2;

// This file is built without errno for maths and without floating-point traps (see CMakeLists.txt; a root
// of a sum of squares is never a domain error and nothing here reads the trap flags), and without
// contracting a multiply and an add into one rounding, so its loops run in vector registers and round
// every operation on its own, as scalar code would: the result is the same on every processor.
//
// The loops over whole frames are built twice, for AVX2 and for the x86-64 baseline, and the program
// takes the one the processor runs (elsewhere they are built once).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZS_FRAME_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define ZS_FRAME_KERNEL
#endif

// The magnitudes √(re² + im²) of bins 0 … half − 1 of a transform's (re, im) pairs, on the doubled scale
// (re = 2·Re X, im = 2·Im X). Bin 0 is DC, whose imaginary part is 0; its value here is not |re|.
ZS_FRAME_KERNEL void pairMagnitudes(const float* z, float* m) {
    ZS_SIMD(omp simd)
    for (int k = 0; k < half; ++k) {
        const float re = 2.0f * z[2 * k];
        const float im = 2.0f * z[2 * k + 1];
        m[k] = std::sqrt(re * re + im * im);
    }
}

float binGain(float m, float noiseAlpha, float floor) {
    return m > 1e-9f ? std::max(m - noiseAlpha, m * floor) / m : 0.0f;
}

// What one call of denoise() works with.
struct FrameWork {
    const float* x;
    const float* window;
    const float* noiseAlpha;
    const float* floor;
    float* time;
    float* spectrum;
    float* ring;
    RealFFT* fft;
};

// Runs frames [first, last) of the signal, each windowed into the transform, its gains applied, back and
// added into the ring; after each frame, `finish` takes the hop that frame starts.
template <typename Finish>
[[gnu::always_inline]] inline void runFrames(const FrameWork& work, int64_t first, int64_t last,
                                             Finish&& finish) {
    constexpr float scale = 1.0f / float(2 * frameLength);
    constexpr int64_t ringMask = frameLength - 1;
    const float* w = work.window;
    const float* na = work.noiseAlpha;
    const float* fl = work.floor;
    float* t = work.time;
    float* z = work.spectrum;
    for (int64_t frame = first; frame < last; ++frame) {
        const float* in = work.x + frame * hop;
        ZS_SIMD(omp simd)
        for (int i = 0; i < frameLength; ++i) {
            t[i] = in[i] * w[i];
        }
        work.fft->transformForward();
        // DC and Nyquist are real numbers; their magnitudes are their absolute values.
        const float dc = 2.0f * z[0];
        const float nyquist = 2.0f * z[2 * half];
        // g = max(m − α·N, β·m) ÷ m, 0 where m ≤ 1e-9, on the doubled scale (the inverse sees 2·X·g).
        ZS_SIMD(omp simd)
        for (int k = 0; k < half; ++k) {
            const float re = 2.0f * z[2 * k];
            const float im = 2.0f * z[2 * k + 1];
            const float m = std::sqrt(re * re + im * im);
            const float subtracted = m - na[k];
            const float floored = m * fl[k];
            const bool audible = m > 1e-9f;
            const float kept = (subtracted > floored ? subtracted : floored) / (audible ? m : 1.0f);
            const float g = audible ? kept : 0.0f;
            z[2 * k] = re * g;
            z[2 * k + 1] = im * g;
        }
        z[0] = dc * binGain(std::fabs(dc), na[0], fl[0]);
        z[1] = 0.0f;
        z[2 * half] = nyquist * binGain(std::fabs(nyquist), na[half], fl[half]);
        z[2 * half + 1] = 0.0f;
        work.fft->transformInverse();
        // The frame's samples go to ring positions start mod frameLength onwards, wrapping once.
        const int64_t offset = (frame * hop) & ringMask;
        const int64_t untilWrap = frameLength - offset;
        float* acc = work.ring + offset;
        ZS_SIMD(omp simd)
        for (int64_t i = 0; i < untilWrap; ++i) {
            acc[i] += t[i] * scale * w[i];
        }
        float* wrapped = work.ring;
        const float* rest = t + untilWrap;
        const float* restWindow = w + untilWrap;
        ZS_SIMD(omp simd)
        for (int64_t i = 0; i < offset; ++i) {
            wrapped[i] += rest[i] * scale * restWindow[i];
        }
        finish(frame);
    }
}

// Samples [begin, end) of one hop leave the ring (acc at begin) divided by their q, into out. Where the
// frames overlap fully, q is 1 (the window is normalised for that). Near the ends of the signal only the
// tapering edge of one or two frames covers a sample: dividing by that small q would blow the frame's
// residue up into a click, so there the result fades from the input into the processed signal instead.
[[gnu::always_inline]] inline void leaveRing(const float* acc, const float* q, const float* in, float* out,
                                             int64_t count, bool fullCover) {
    constexpr float fullCoverPower = 0.5f;
    if (fullCover) {
        ZS_SIMD(omp simd)
        for (int64_t i = 0; i < count; ++i) {
            out[i] = acc[i] / q[i];
        }
        return;
    }
    ZS_SIMD(omp simd)
    for (int64_t i = 0; i < count; ++i) {
        out[i] = q[i] >= fullCoverPower ? acc[i] / q[i]
                                        : acc[i] / fullCoverPower + in[i] * (1.0f - q[i] / fullCoverPower);
    }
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
            m_fullCover[size_t(nearest * 4 + farthest)] = *std::min_element(q.begin(), q.end()) >= 0.5f;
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

namespace {

// The whole of SpectralFrames::denoise() but its set-up, built for each instruction set (see above).
ZS_FRAME_KERNEL void denoiseFrames(const FrameWork& work, const float* const* windowPower,
                                   const bool* fullCover, int64_t n, int64_t from, int64_t to, float* y) {
    const int64_t frames = SpectralFrames::frameCount(n);
    constexpr int64_t ringMask = frameLength - 1;
    // Hop `block` is final: its samples leave the ring (position = sample mod frameLength), those in
    // [from, to) into y, and its place in the ring is cleared for the frame four hops on. The frames
    // covering it start `nearest` … `farthest` hops before it.
    const auto finish = [&](int64_t block) {
        const int64_t first = block * hop;
        const int nearest = int(block - std::min(block, frames - 1));
        const int farthest = int(std::min<int64_t>(block, 3));
        const int64_t begin = std::max(first, from);
        const int64_t end = std::min(first + hop, to);
        float* acc = work.ring + (first & ringMask);
        if (begin < end) {
            const int table = nearest * 4 + farthest;
            leaveRing(acc + (begin - first), windowPower[table] + (begin - first), work.x + begin,
                      y + (begin - from), end - begin, fullCover[table]);
        }
        std::fill(acc, acc + hop, 0.0f);
    };
    runFrames(work, 0, frames, finish);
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
            y[i - from] = 0.0f / 0.5f + work.x[i] * (1.0f - 0.0f / 0.5f);
        }
    }
}

} // namespace

void SpectralFrames::denoise(const float* x, int64_t n, const Subtraction& s, int64_t from, int64_t to,
                             float* y) {
    std::fill(m_ring.begin(), m_ring.end(), 0.0f);
    const FrameWork work{x,
                         m_window.data(),
                         s.noiseTimesAlpha.data(),
                         s.floor.data(),
                         m_fft.time(),
                         m_fft.spectrum(),
                         m_ring.data(),
                         &m_fft};
    std::array<const float*, 16> powers{};
    for (size_t i = 0; i < powers.size(); ++i) {
        powers[i] = m_windowPower[i].data();
    }
    denoiseFrames(work, powers.data(), m_fullCover.data(), n, from, to, y);
}
