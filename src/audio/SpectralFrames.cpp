#include "audio/SpectralFrames.h"

#include "audio/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(ZS_AVX2_KERNELS)
#include <immintrin.h>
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
// takes the one the processor runs (elsewhere they are built once; see VectorOps.h). Where the AVX2 build
// is written out by hand, it does the same operations on the same values in the same order as the plain
// loop beside it.

using VectorOps::processorHasAvx2;

// The magnitudes √(re² + im²) of bins 0 … half − 1 of a transform's (re, im) pairs, on the doubled scale
// (re = 2·Re X, im = 2·Im X). Bin 0 is DC, whose imaginary part is 0; its value here is not |re|.
[[gnu::always_inline]] inline void pairMagnitudesLoop(const float* z, float* m) {
    ZS_SIMD(omp simd)
    for (int k = 0; k < half; ++k) {
        const float re = 2.0f * z[2 * k];
        const float im = 2.0f * z[2 * k + 1];
        m[k] = std::sqrt(re * re + im * im);
    }
}

#if defined(ZS_AVX2_KERNELS)
ZS_AVX2 void pairMagnitudesAvx2(const float* z, float* m) {
    pairMagnitudesLoop(z, m);
}
#endif

void pairMagnitudes(const float* z, float* m) {
#if defined(ZS_AVX2_KERNELS)
    if (processorHasAvx2()) {
        pairMagnitudesAvx2(z, m);
        return;
    }
#endif
    pairMagnitudesLoop(z, m);
}

float binGain(float m, float noiseAlpha, float floor) {
    return m > 1e-9f ? std::max(m - noiseAlpha, m * floor) / m : 0.0f;
}

// The energy of one frame: four running sums, each of every fourth windowed square in order, added up
// first to last and divided by the frame length.
float frameEnergy(const float* frame, const float* w) {
#if defined(ZS_AVX2_KERNELS)
    // The four running sums in the four lanes of one register (x86-64 always has SSE2).
    __m128 lanes = _mm_setzero_ps();
    for (int i = 0; i < frameLength; i += 4) {
        const __m128 v = _mm_mul_ps(_mm_loadu_ps(frame + i), _mm_loadu_ps(w + i));
        lanes = _mm_add_ps(lanes, _mm_mul_ps(v, v));
    }
    alignas(16) float l[4];
    _mm_store_ps(l, lanes);
#else
    float l[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < frameLength; i += 4) {
        for (int k = 0; k < 4; ++k) {
            const float v = frame[i + k] * w[i + k];
            l[k] += v * v;
        }
    }
#endif
    return ((((0.0f + l[0]) + l[1]) + l[2]) + l[3]) / float(frameLength);
}

// The per-bin gains on the transform's own spectrum (see the note in the header):
// g = max(m − α·N, β·m) ÷ m, 0 where m ≤ 1e-9, on the doubled scale (the inverse sees 2·X·g), for bins
// 0 … half − 1 (DC and Nyquist are set apart by the caller).
[[gnu::always_inline]] inline void applyGains(float* z, const float* na, const float* fl) {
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
}

#if defined(ZS_AVX2_KERNELS)
// Eight bins at a time in the order the pairs' horizontal sums come out: bins 0 1 4 5 2 3 6 7 of each
// eight, so that no value is moved between the halves of a register. `na` and `fl` are laid out in that
// order (see permuteForGains()). Each bin's numbers are those of applyGains(), operation for operation.
ZS_AVX2 void applyGainsAvx2(float* z, const float* na, const float* fl) {
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 silent = _mm256_set1_ps(1e-9f);
    const __m256 one = _mm256_set1_ps(1.0f);
    for (int k = 0; k < half; k += 8) {
        const __m256 low = _mm256_mul_ps(two, _mm256_loadu_ps(z + 2 * k));      // re im of bins 0 1 | 2 3
        const __m256 high = _mm256_mul_ps(two, _mm256_loadu_ps(z + 2 * k + 8)); // bins 4 5 | 6 7
        const __m256 m = _mm256_sqrt_ps(_mm256_hadd_ps(_mm256_mul_ps(low, low), _mm256_mul_ps(high, high)));
        const __m256 subtracted = _mm256_sub_ps(m, _mm256_loadu_ps(na + k));
        const __m256 floored = _mm256_mul_ps(m, _mm256_loadu_ps(fl + k));
        const __m256 audible = _mm256_cmp_ps(m, silent, _CMP_GT_OQ);
        // subtracted where subtracted > floored, else floored: the ternary itself (a max would take the
        // other zero where they are +0 and −0).
        const __m256 larger =
            _mm256_blendv_ps(floored, subtracted, _mm256_cmp_ps(subtracted, floored, _CMP_GT_OQ));
        const __m256 kept = _mm256_div_ps(larger, _mm256_blendv_ps(one, m, audible));
        const __m256 g = _mm256_and_ps(kept, audible);
        _mm256_storeu_ps(z + 2 * k, _mm256_mul_ps(low, _mm256_unpacklo_ps(g, g)));
        _mm256_storeu_ps(z + 2 * k + 8, _mm256_mul_ps(high, _mm256_unpackhi_ps(g, g)));
    }
}

// Copies 512 per-bin values into the order applyGainsAvx2() takes them.
void permuteForGains(const float* in, float* out) {
    constexpr int order[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    for (int k = 0; k < half; k += 8) {
        for (int j = 0; j < 8; ++j) {
            out[k + j] = in[k + order[j]];
        }
    }
}

// acc + (v·w)² for the four samples of each of two frames a hop apart, v at `first` and first + hop.
[[gnu::always_inline]] ZS_AVX2 inline __m256 addSquares(const float* first, const float* w, __m256 acc) {
    const __m256 v = _mm256_mul_ps(_mm256_loadu2_m128(first + hop, first),
                                   _mm256_broadcast_ps(reinterpret_cast<const __m128*>(w)));
    return _mm256_add_ps(acc, _mm256_mul_ps(v, v));
}

// The two frames' energies from their lanes, as frameEnergy() adds them up.
[[gnu::always_inline]] ZS_AVX2 inline void storeEnergies(__m256 acc, float* two) {
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, acc);
    for (int h = 0; h < 2; ++h) {
        const float* l = lanes + 4 * h;
        two[h] = ((((0.0f + l[0]) + l[1]) + l[2]) + l[3]) / float(frameLength);
    }
}

// Energies of `count` frames a hop apart from x, eight at a time (two frames to a register, four registers
// side by side, so the additions of one frame never wait for each other's results across frames); each
// frame's four lanes and their final sum are those of frameEnergy().
ZS_AVX2 void energiesAvx2(const float* x, const float* w, int64_t count, float* out) {
    int64_t f = 0;
    for (; f + 8 <= count; f += 8) {
        const float* a = x + f * hop;
        __m256 acc0 = _mm256_setzero_ps();
        __m256 acc1 = _mm256_setzero_ps();
        __m256 acc2 = _mm256_setzero_ps();
        __m256 acc3 = _mm256_setzero_ps();
        for (int i = 0; i < frameLength; i += 4) {
            acc0 = addSquares(a + i, w + i, acc0);
            acc1 = addSquares(a + 2 * hop + i, w + i, acc1);
            acc2 = addSquares(a + 4 * hop + i, w + i, acc2);
            acc3 = addSquares(a + 6 * hop + i, w + i, acc3);
        }
        storeEnergies(acc0, out + f);
        storeEnergies(acc1, out + f + 2);
        storeEnergies(acc2, out + f + 4);
        storeEnergies(acc3, out + f + 6);
    }
    for (; f < count; ++f) {
        out[f] = frameEnergy(x + f * hop, w);
    }
}
#endif

// What one call of denoise() works with.
struct FrameWork {
    const float* x;
    const float* window;
    const float* noiseAlpha;
    const float* floor;
    // The same two in applyGainsAvx2()'s order.
    const float* noiseAlphaPermuted;
    const float* floorPermuted;
    float* time;
    float* spectrum;
    float* ring;
    RealFFT* fft;
};

// 1 ÷ 2N: what the inverse transform's scale leaves to divide out.
constexpr float synthesisScale = 1.0f / float(2 * frameLength);

// Runs frames [first, last) of the signal, each windowed into the transform, its gains applied and back.
// The frame's first hop completes that hop of the output: `finish(frame, t)` adds it into the ring (t: the
// frame's samples as the inverse leaves them) and takes the hop; the rest of the frame is then added into
// the ring for the three hops after it.
template <bool avx2, typename Finish>
[[gnu::always_inline]] inline void runFrames(const FrameWork& work, int64_t first, int64_t last,
                                             Finish&& finish) {
    constexpr int64_t ringMask = frameLength - 1;
    constexpr int64_t rest = frameLength - hop;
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
#if defined(ZS_AVX2_KERNELS)
        if constexpr (avx2) {
            applyGainsAvx2(z, work.noiseAlphaPermuted, work.floorPermuted);
        } else {
            applyGains(z, na, fl);
        }
#else
        applyGains(z, na, fl);
#endif
        z[0] = dc * binGain(std::fabs(dc), na[0], fl[0]);
        z[1] = 0.0f;
        z[2 * half] = nyquist * binGain(std::fabs(nyquist), na[half], fl[half]);
        z[2 * half + 1] = 0.0f;
        work.fft->transformInverse();
        finish(frame, t);
        // Samples hop … frameLength − 1 go to ring positions (start + hop) mod frameLength onwards, wrapping
        // once.
        const int64_t offset = (frame * hop + hop) & ringMask;
        const int64_t untilWrap = std::min(rest, frameLength - offset);
        float* acc = work.ring + offset;
        const float* tail = t + hop;
        const float* tailWindow = w + hop;
        ZS_SIMD(omp simd)
        for (int64_t i = 0; i < untilWrap; ++i) {
            acc[i] += tail[i] * synthesisScale * tailWindow[i];
        }
        float* wrapped = work.ring;
        const float* wrappedSamples = tail + untilWrap;
        const float* wrappedWindow = tailWindow + untilWrap;
        ZS_SIMD(omp simd)
        for (int64_t i = 0; i < rest - untilWrap; ++i) {
            wrapped[i] += wrappedSamples[i] * synthesisScale * wrappedWindow[i];
        }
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
      m_ring(frameLength), m_permuted(2 * half) {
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
    return frameEnergy(frame, m_window.data());
}

void SpectralFrames::energies(const float* x, int64_t count, float* out) const {
#if defined(ZS_AVX2_KERNELS)
    if (processorHasAvx2()) {
        energiesAvx2(x, m_window.data(), count, out);
        return;
    }
#endif
    for (int64_t f = 0; f < count; ++f) {
        out[f] = frameEnergy(x + f * hop, m_window.data());
    }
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

// The whole of SpectralFrames::denoise() but its set-up, for one instruction set (see above).
template <bool avx2>
[[gnu::always_inline]] inline void denoiseFramesFor(const FrameWork& work, const float* const* windowPower,
                                                    const bool* fullCover, int64_t n, int64_t from,
                                                    int64_t to, float* y) {
    const int64_t frames = SpectralFrames::frameCount(n);
    constexpr int64_t ringMask = frameLength - 1;
    // Hop `block` is final: its samples leave the ring (position = sample mod frameLength), those in
    // [from, to) into y, and its place in the ring is cleared for the frame four hops on. The frames
    // covering it start `nearest` … `farthest` hops before it.
    const auto finish = [&](int64_t block) __attribute__((always_inline)) {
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
    // The first hop of frame `frame` (its samples t) is added into the ring and the hop taken. Where four
    // frames cover the whole hop and all of it is wanted (all but the ends), in one pass: each sample is
    // (ring + t·scale·w) ÷ q, the same numbers in the same order, and its ring place cleared.
    const float* w = work.window;
    const auto finishFrame = [&](int64_t frame, const float* t) __attribute__((always_inline)) {
        const int64_t first = frame * hop;
        float* acc = work.ring + (first & ringMask);
        const int table = int(std::min<int64_t>(frame, 3)); // nearest is 0 up to the last frame
        if (first >= from && first + hop <= to && fullCover[table]) {
            const float* q = windowPower[table];
            float* out = y + (first - from);
            ZS_SIMD(omp simd)
            for (int64_t i = 0; i < hop; ++i) {
                out[i] = (acc[i] + t[i] * synthesisScale * w[i]) / q[i];
                acc[i] = 0.0f;
            }
            return;
        }
        ZS_SIMD(omp simd)
        for (int64_t i = 0; i < hop; ++i) {
            acc[i] += t[i] * synthesisScale * w[i];
        }
        finish(frame);
    };
    runFrames<avx2>(work, 0, frames, finishFrame);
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

void denoiseFrames(const FrameWork& work, const float* const* windowPower, const bool* fullCover, int64_t n,
                   int64_t from, int64_t to, float* y) {
    denoiseFramesFor<false>(work, windowPower, fullCover, n, from, to, y);
}

#if defined(ZS_AVX2_KERNELS)
ZS_AVX2 void denoiseFramesAvx2(const FrameWork& work, const float* const* windowPower, const bool* fullCover,
                               int64_t n, int64_t from, int64_t to, float* y) {
    denoiseFramesFor<true>(work, windowPower, fullCover, n, from, to, y);
}
#endif

} // namespace

void SpectralFrames::denoise(const float* x, int64_t n, const Subtraction& s, int64_t from, int64_t to,
                             float* y) {
    std::fill(m_ring.begin(), m_ring.end(), 0.0f);
    const bool avx2 = processorHasAvx2();
#if defined(ZS_AVX2_KERNELS)
    if (avx2) {
        permuteForGains(s.noiseTimesAlpha.data(), m_permuted.data());
        permuteForGains(s.floor.data(), m_permuted.data() + half);
    }
#endif
    const FrameWork work{x,
                         m_window.data(),
                         s.noiseTimesAlpha.data(),
                         s.floor.data(),
                         m_permuted.data(),
                         m_permuted.data() + half,
                         m_fft.time(),
                         m_fft.spectrum(),
                         m_ring.data(),
                         &m_fft};
    std::array<const float*, 16> powers{};
    for (size_t i = 0; i < powers.size(); ++i) {
        powers[i] = m_windowPower[i].data();
    }
#if defined(ZS_AVX2_KERNELS)
    if (avx2) {
        denoiseFramesAvx2(work, powers.data(), m_fullCover.data(), n, from, to, y);
        return;
    }
#endif
    denoiseFrames(work, powers.data(), m_fullCover.data(), n, from, to, y);
}
