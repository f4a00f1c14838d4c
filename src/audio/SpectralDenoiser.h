#pragma once

// Reduction of steady background noise in a recorded file by spectral subtraction.
//
// Design note
// -----------
// Per channel: 1024-point frames every 256 samples (SpectralFrames), an estimated noise magnitude
// spectrum subtracted with an over-subtraction factor and a spectral floor that both follow the strength,
// softened where a voice print (VoiceProfile) is strong.
//
// Noise estimate: the mean spectrum of the frames that lie wholly inside one of the noise ranges; for a
// channel that has none, the mean spectrum of its quietest frames (energy at or below the fifth-lowest
// percentile, ties included). A channel without any frame keeps a zero spectrum and passes unchanged.
//
// Memory: the file is processed in chunks of 1,024,000 frames with up to 1024 frames of context on each
// side; chunk starts are multiples of the hop, so the frame grid is the one of the whole file and the
// output has no seam at a chunk boundary. Four chunk buffers per channel (the one being transformed and
// the one read ahead, each read straight into its buffer; two being written), whatever the length of the
// file, and four more while the noise is measured (two readers, two buffers each); each chunk is denoised
// straight into the buffer it is written from. The quiet-frame estimate keeps one energy per frame and
// channel (4 bytes per hop: 2.7 MB per hour of a 48 kHz channel).
//
// Overlap: the file is read ahead on one thread and the result written on another while the calling
// thread transforms, each chunk handed over whole and in order, so the output is sample for sample what
// a single thread would write. The passes that measure the noise (first every frame's energy, when no
// frame lies inside a range; then the chosen frames' magnitudes, summed in frame order) compute on the
// calling thread and read ahead on two threads (every other chunk each) where the samples lie at known
// places, on one otherwise. A PCM WAV is read straight from its bytes
// (PcmWavSource, only where it gives the shared reader's samples), and its reading for the transform
// starts while the noise is summed; other files are read through AudioFileReader (a second reader for the
// measuring passes where the samples lie at known places).
//
// Output: 24-bit PCM WAV at the source's rate and channel count (AudioFileOutput),
// written at a temporary name beside the destination and renamed over it only when whole. A failure or a
// cancel leaves the destination as it was (an earlier file there is kept) and no temporary file behind. A
// file that ends before its announced length, or is cut short while it is read, is a read failure, not a
// shorter result.
//
// Threads: no shared state; several runs may go at once on different threads. Each run starts its reading
// threads and a writing thread of its own and ends them before it returns. progress and isCancelled are
// called on the thread that runs process(); progress comes once a chunk is written, so it may follow a little
// behind.

#include "platform/DomainError.h"

#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ErrorDomains {
inline const QString denoiser = QStringLiteral("Corvale.Denoiser");
} // namespace ErrorDomains

// Every failure of the denoiser's own (domain "Corvale.Denoiser", code 1); reading and writing failures
// are the media layer's MediaError.
class DenoiserError : public DomainError {
public:
    explicit DenoiserError(const QString& message, bool cancelled = false);
    static DenoiserError cancelled();
    bool isCancelled() const;
};

namespace SpectralDenoiser {

inline constexpr int64_t chunkFrames = 1'024'000;
inline constexpr int64_t contextFrames = 1024;

struct Options {
    // Strength of every channel without an entry in channelAmounts; 0 or less leaves a channel untouched.
    double amount = 0;
    // Strength per channel, by channel index.
    std::optional<QList<double>> channelAmounts;
    // Voice-print weights, one per bin (normally 513 values in 0…1).
    std::optional<QList<float>> protectVoice;
    // How strongly the print protects; 0 or less: no protection.
    double protectAmount = 0;

    double amountFor(int channel) const;
};

// Seconds from the start of the source: (start, end).
using NoiseRange = QPair<double, double>;

// Reads `source`, writes the denoised audio to `destination` (see the note above). progress: chunk end ÷
// length, once per chunk after it was written; isCancelled: asked between chunks. Throws MediaError for
// reading and writing, DenoiserError for the rest (and DenoiserError::cancelled()).
void process(const QString& source, const QString& destination, const QList<NoiseRange>& noiseRanges,
             const Options& options, const std::function<void(double)>& progress = {},
             const std::function<bool()>& isCancelled = {});

// Seconds of processing for one second of generated noise at 44.1 kHz and strength 0.5 (lower is faster);
// 1.0 when the FFT cannot be set up. Never throws.
double benchmarkRealtimeFactor();

// The starts of the quietest frames of one channel: the first max(1, count ÷ 5) of `starts` ordered by
// frame energy (stable), or the first one for fewer than 5 frames; empty for no starts.
std::vector<int64_t> autoNoiseFrames(const float* input, const std::vector<int64_t>& starts);

} // namespace SpectralDenoiser
