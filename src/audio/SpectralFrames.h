#pragma once

// The spectral frames shared by the denoiser and the voice prints: 1024-point frames every 256 samples,
// the normalised periodic Hann window, 513 magnitude bins on RealFFT's doubled scale.
//
// Design note
// -----------
// Aim: one place that turns a frame of samples into its energy, its magnitudes or its denoised samples,
// so that noise spectra, voice prints and the subtraction always agree on window, scale and bin order.
//
// Subtraction of one bin: with the bin's magnitude m and the noise magnitude N,
//   g = max(m − α_k·N, β_k·m) ÷ m  when m > 1e-9, else 0,
// where α = 1.5 + 1.5·a and β = 0.15 − 0.1·a for the strength a, softened by a voice print's weight v·p
// (α_k = α·(1 − v), β_k = β + (1 − β)·v). Synthesis divides RealFFT's 2N out, windows again and adds into
// the output, which is divided by the window-power sum q (Σ w² of the frames covering a sample, added in
// frame order; 1 wherever four frames overlap). Where fewer frames cover a sample (the first samples of
// the signal and its last, up to whatever lies after the last whole frame, which stays the input) the
// output fades from the input into the processed signal instead of dividing by a vanishing sum, which
// would turn the last frame's residue into a click.
//
// Speed: each frame is windowed straight into the transform's input, its gains are applied in the
// transform's own spectrum, and its result is added into a ring of one frame's length; a stretch of one
// hop is final as soon as the frame that starts there is added, and leaves the ring divided by its q
// (taken from a table: q depends only on a sample's place in the hop and on which frames cover it). So
// the work per frame stays in the cache and the signal is passed over once. The numbers are the ones of
// the plain order (zero an output, add every frame into it, divide by q), bit for bit.
//
// Threads: an instance holds its own FFT and scratch: one thread at a time; instances run in parallel.
// energy() and energies() only read the window: any number of threads may call them at once.

#include "audio/RealFFT.h"

#include <QList>
#include <array>
#include <cstdint>
#include <vector>

class SpectralFrames {
public:
    static constexpr int log2FrameLength = 10;
    static constexpr int frameLength = 1024;
    static constexpr int hop = 256;
    static constexpr int binCount = 513;

    // The per-bin factors of one channel's subtraction (α_k·N_k and β_k).
    struct Subtraction {
        std::array<float, binCount> noiseTimesAlpha{};
        std::array<float, binCount> floor{};
    };

    // Throws std::runtime_error when the FFT cannot be set up.
    SpectralFrames();

    const std::vector<float>& window() const { return m_window; }

    // Mean of the squares of the 1024 windowed samples at `frame`: four running sums, each of every fourth
    // square in order, added up first to last (the order the vector units take them in).
    float energy(const float* frame) const;
    // energy() of `count` frames a hop apart from x, into out[0 … count − 1], bit for bit.
    void energies(const float* x, int64_t count, float* out) const;
    // The 513 magnitudes of the windowed frame at `frame` into `out`.
    void magnitudes(const float* frame, float* out);
    // Adds the magnitudes of the windowed frame at `frame` to `sum` (513 values).
    void addMagnitudes(const float* frame, float* sum);

    // The factors for strength `amount` and noise magnitudes `noise` (513 values), softened by
    // `protectVoice` × `protectAmount` for the bins the print covers (none when protectAmount ≤ 0).
    static Subtraction subtraction(double amount, const float* noise, const QList<float>* protectVoice,
                                   double protectAmount);

    // Number of whole frames in n samples.
    static int64_t frameCount(int64_t n) { return n < frameLength ? 0 : (n - frameLength) / hop + 1; }

    // Subtracts the noise from the n samples of x into y: overlap-add of the processed frames divided by q,
    // faded into x where q < 0.5 (x itself where no frame covers a sample). y must not alias x.
    void denoise(const float* x, int64_t n, const Subtraction& s, float* y) { denoise(x, n, s, 0, n, y); }
    // The same for the samples [from, to) of the result only (0 ≤ from ≤ to ≤ n), into y[0 … to − from):
    // every sample as denoise() of all n makes it.
    void denoise(const float* x, int64_t n, const Subtraction& s, int64_t from, int64_t to, float* y);

private:
    RealFFT m_fft;
    std::vector<float> m_window;
    std::vector<float> m_magnitudes;
    std::vector<float> m_ring;
    // The subtraction's factors in the order the vector build of the gains takes them.
    std::vector<float> m_permuted;
    // q over one hop covered by the frames that start `nearest` … `farthest` hops before it, at
    // [nearest·4 + farthest] (0 ≤ nearest ≤ farthest ≤ 3): their w² added farthest first, the order the
    // frames come in; and whether all of it is at least 0.5.
    std::array<std::array<float, hop>, 16> m_windowPower{};
    std::array<bool, 16> m_fullCover{};
};
