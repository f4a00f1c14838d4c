/*
 * Wraps FFTW single-precision real plans over one pair of buffers per instance. The constructor
 * allocates the time and spectrum buffers and builds both plans under a process-wide lock.
 * forward() and inverse() copy in, run a plan and convert to or from the doubled packed layout,
 * while the in-place accessors run the same plans on the buffers directly.
 */
#include "audio/RealFFT.h"

#include <cmath>
#include <cstring>
#include <fftw3.h>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace {
// A function-local static, so the lock exists before the first RealFFT is built, whatever the
// order of static initialisation.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}
} // namespace

RealFFT::RealFFT(int log2Size) {
    if (log2Size < 1 || log2Size > 20) {
        throw std::invalid_argument("RealFFT: size out of range");
    }
    m_size = 1 << log2Size;
    std::lock_guard guard(plannerLock());
    m_time = fftwf_alloc_real(static_cast<size_t>(m_size));
    auto* spectrum = fftwf_alloc_complex(static_cast<size_t>(m_size / 2 + 1));
    m_spectrum = spectrum;
    if (m_time && spectrum) {
        m_forwardPlan = fftwf_plan_dft_r2c_1d(m_size, m_time, spectrum, FFTW_ESTIMATE);
        m_inversePlan = fftwf_plan_dft_c2r_1d(m_size, spectrum, m_time, FFTW_ESTIMATE);
    }
    // An allocation or a plan failed: whatever was made is released here, because a destructor
    // never runs for a constructor that throws.
    if (!m_forwardPlan || !m_inversePlan) {
        if (m_forwardPlan) {
            fftwf_destroy_plan(static_cast<fftwf_plan>(m_forwardPlan));
        }
        if (m_inversePlan) {
            fftwf_destroy_plan(static_cast<fftwf_plan>(m_inversePlan));
        }
        fftwf_free(m_time);
        fftwf_free(spectrum);
        throw std::runtime_error("RealFFT: no FFT plan");
    }
}

RealFFT::~RealFFT() {
    // Destroying a plan goes through FFTW's planner too, so it takes the same lock.
    std::lock_guard guard(plannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_forwardPlan));
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_inversePlan));
    fftwf_free(m_time);
    fftwf_free(static_cast<fftwf_complex*>(m_spectrum));
}

void RealFFT::forward(const float* input, float* real, float* imag) {
    auto* spectrum = static_cast<fftwf_complex*>(m_spectrum);
    std::memcpy(m_time, input, sizeof(float) * static_cast<size_t>(m_size));
    fftwf_execute(static_cast<fftwf_plan>(m_forwardPlan));
    const int half = m_size / 2;
    real[0] = 2.0f * spectrum[0][0];
    // For real input the imaginary parts of DC and Nyquist are zero, so imag[0] carries Nyquist's
    // real part; the factor 2 gives the packed scale.
    imag[0] = 2.0f * spectrum[half][0];
    for (int k = 1; k < half; ++k) {
        real[k] = 2.0f * spectrum[k][0];
        imag[k] = 2.0f * spectrum[k][1];
    }
}

void RealFFT::inverse(const float* real, const float* imag, float* output) {
    auto* spectrum = static_cast<fftwf_complex*>(m_spectrum);
    const int half = m_size / 2;
    spectrum[0][0] = real[0];
    spectrum[0][1] = 0.0f;
    // Unpacks Nyquist from imag[0] and zeroes the imaginary parts of DC and Nyquist, which the
    // inverse plan needs to be 0.
    spectrum[half][0] = imag[0];
    spectrum[half][1] = 0.0f;
    for (int k = 1; k < half; ++k) {
        spectrum[k][0] = real[k];
        spectrum[k][1] = imag[k];
    }
    fftwf_execute(static_cast<fftwf_plan>(m_inversePlan));
    std::memcpy(output, m_time, sizeof(float) * static_cast<size_t>(m_size));
}

float* RealFFT::spectrum() {
    return reinterpret_cast<float*>(static_cast<fftwf_complex*>(m_spectrum));
}

void RealFFT::transformForward() {
    fftwf_execute(static_cast<fftwf_plan>(m_forwardPlan));
}

void RealFFT::transformInverse() {
    fftwf_execute(static_cast<fftwf_plan>(m_inversePlan));
}

void RealFFT::magnitudes(const float* real, const float* imag, int size, float* out) {
    const int half = size / 2;
    out[0] = std::fabs(real[0]);
    out[half] = std::fabs(imag[0]);
    for (int k = 1; k < half; ++k) {
        out[k] = std::sqrt(real[k] * real[k] + imag[k] * imag[k]);
    }
}

std::vector<float> normalizedHannWindow(int size) {
    // A negative size gives an empty window. E.g. size 4 gives 0, 0.8165, 1.633, 0.8165.
    std::vector<float> w(static_cast<size_t>(std::max(size, 0)));
    for (int n = 0; n < size; ++n) {
        w[static_cast<size_t>(n)] =
            static_cast<float>(0.8165 * (1.0 - std::cos(2.0 * std::numbers::pi * n / size)));
    }
    return w;
}
