#pragma once

// A real FFT of a power-of-two size (FFTW3, single precision) with the packed layout and scale that the
// denoiser's and the voice prints' thresholds were tuned on.
//
// Design note
// -----------
// Scale and layout (the thresholds depend on them; do not "fix" them to the textbook DFT):
//   forward(x) gives twice the plain DFT X[k] = Σ x[n]·e^(−2πikn/N), packed in N/2 reals and N/2
//   imaginaries: real[0] = 2·X[0] (DC), imag[0] = 2·X[N/2] (Nyquist, a real number), and
//   real[k] + i·imag[k] = 2·X[k] for k = 1 … N/2 − 1.
//   inverse() of a packed spectrum gives N × the inverse DFT, so inverse(forward(x)) = 2N · x
//   (2048 · x for N = 1024): a synthesis divides by 2N.
// magnitudes() turns a packed spectrum into N/2 + 1 magnitudes: |real[0]|, √(re² + im²) for 1 … N/2 − 1,
// |imag[0]|, on the same doubled scale.
//
// Threads: plans are made under a process-wide lock (FFTW's planner is not thread-safe); after that each
// RealFFT may be used by one thread at a time, and different instances run in parallel.

#include <vector>

class RealFFT {
public:
    // log2Size 1 … 20. Throws std::invalid_argument for other sizes, std::runtime_error when FFTW cannot
    // make a plan.
    explicit RealFFT(int log2Size);
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    int size() const { return m_size; }

    // `input`: size() samples. `real`, `imag`: size()/2 values each.
    void forward(const float* input, float* real, float* imag);
    // `real`, `imag`: a packed spectrum as forward() makes it. `output`: size() samples.
    void inverse(const float* real, const float* imag, float* output);

    // size()/2 + 1 magnitudes of a packed spectrum of size() points.
    static void magnitudes(const float* real, const float* imag, int size, float* out);

    // The transform's own buffers, for loops that fill and read them in place (no copies in or out).
    // FFTW's layout and scale here, not the packed one: time() holds size() samples; spectrum() holds
    // size()/2 + 1 complex values as (re, im) pairs of the plain DFT (half of forward()'s values).
    // transformForward(): time() → spectrum(). transformInverse(): spectrum() → time() as N × the
    // inverse DFT (the imaginary parts of DC and Nyquist must be 0; the spectrum is overwritten).
    // The same plans as forward() and inverse(): the same numbers, bit for bit.
    float* time() { return m_time; }
    float* spectrum();
    void transformForward();
    void transformInverse();

private:
    int m_size;
    float* m_time = nullptr;
    void* m_spectrum = nullptr; // fftwf_complex[size/2 + 1]
    void* m_forwardPlan = nullptr;
    void* m_inversePlan = nullptr;
};

// The normalised periodic Hann window of the platform's vector library:
// w[n] = 0.8165 × (1 − cos(2πn/size)), n = 0 … size − 1.
std::vector<float> normalizedHannWindow(int size);
