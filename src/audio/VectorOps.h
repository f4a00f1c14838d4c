#pragma once

// Small vector routines for the per-sample work of the engine (sums of squares, scaling, multiply-add).
//
// They are written as plain loops that the compiler turns into SIMD code; the reductions carry
// `omp simd` so that their additions may be reordered into lanes (zs_audio is built with -fopenmp-simd;
// elsewhere the pragma is ignored and the loops stay correct, only slower). The two builds of these
// inline functions live in differently named inline namespaces, so that a program holding both never
// has the linker pick one build for the other's callers.

#include <cmath>
#include <cstdint>

// The `omp simd` hints only where the compiler takes them (zs_audio defines ZS_OPENMP_SIMD with the flag).
#if defined(ZS_OPENMP_SIMD) || defined(_OPENMP)
#define ZS_SIMD(clauses) _Pragma(#clauses)
#else
#define ZS_SIMD(clauses)
#endif

// Loops written out by hand for AVX2 beside their plain build, where the compiler can target it:
// ZS_AVX2_KERNELS is defined there, ZS_AVX2 marks a function built for AVX2, and
// VectorOps::processorHasAvx2() says whether this processor runs them. The choice is made in plain code
// when first needed, not by the loader (an ifunc resolver runs before a sanitizer's runtime is set up).
#if defined(__x86_64__) && defined(__GNUC__)
#define ZS_AVX2_KERNELS 1
#define ZS_AVX2 __attribute__((target("avx2")))
#endif

namespace VectorOps {

inline bool processorHasAvx2() {
#if defined(ZS_AVX2_KERNELS)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

#if defined(ZS_OPENMP_SIMD) || defined(_OPENMP)
inline namespace lanes {
#else
inline namespace plain {
#endif

// Σ x[i]², accumulated in single precision lanes like the platform's vector library.
inline float sumOfSquares(const float* x, int64_t n) {
    float sum = 0.0f;
    ZS_SIMD(omp simd reduction(+ : sum))
    for (int64_t i = 0; i < n; ++i) {
        sum += x[i] * x[i];
    }
    return sum;
}

// Root mean square of n samples; 0 for n < 1.
inline float rms(const float* x, int64_t n) {
    return n > 0 ? std::sqrt(sumOfSquares(x, n) / static_cast<float>(n)) : 0.0f;
}

// Largest |x[i]|; 0 for n < 1.
inline float maxMagnitude(const float* x, int64_t n) {
    float m = 0.0f;
    ZS_SIMD(omp simd reduction(max : m))
    for (int64_t i = 0; i < n; ++i) {
        const float a = std::fabs(x[i]);
        m = a > m ? a : m;
    }
    return m;
}

// y[i] += x[i] × a
inline void multiplyAdd(const float* x, float a, float* y, int64_t n) {
    ZS_SIMD(omp simd)
    for (int64_t i = 0; i < n; ++i) {
        y[i] += x[i] * a;
    }
}

// x[i] × a into y (y may be x)
inline void scale(const float* x, float a, float* y, int64_t n) {
    ZS_SIMD(omp simd)
    for (int64_t i = 0; i < n; ++i) {
        y[i] = x[i] * a;
    }
}

} // inline namespace
} // namespace VectorOps
