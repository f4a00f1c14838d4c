#pragma once

// Straight PCM reading and writing of WAV files, for work that passes over long files several times (the
// denoiser) and for every 24-bit WAV written: no decoder and no per-sample library calls between the file
// and the samples.
//
// Design note
// -----------
// Reading: PcmWavSource takes a WAV (RIFF or RF64) whose samples are 16-, 24- or 32-bit integers or 32-bit
// floats, little-endian, and turns frames straight from the file's bytes into deinterleaved floats, the
// same numbers AudioFileReader gives (integers divided by 2^(bits−1); float samples beyond ±65536, NaN and
// infinities as 0). It is used only where it agrees with AudioFileReader: the same channel count, rate and
// length, and the same samples at the start and at the end of the file, bit for bit; any other file is
// left to AudioFileReader. Reading is by pread(), never a mapping: a file cut short while it is read is a
// read failure, not a crash. Several threads may read one source at once, each into its own buffers.
//
// Writing: the samples of a 24-bit PCM WAV, converted as the shared writer stores them (× 2^23, rounded to
// the nearest, ties to even, clipped) and packed straight into the file's bytes; AudioFileWriter hands
// them to libsndfile whole.
//
// Failures are MediaError(readFailed) naming the source.

#include "audio/AudioFileReader.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class PcmWavSource {
public:
    // The straight reader of `path` when it is a WAV file that `reader` (open on the same file) reads the
    // same way; null otherwise. Leaves `reader` at frame 0.
    static std::unique_ptr<PcmWavSource> open(const QString& path, AudioFileReader& reader);
    ~PcmWavSource();
    PcmWavSource(const PcmWavSource&) = delete;
    PcmWavSource& operator=(const PcmWavSource&) = delete;

    int channelCount() const { return m_channels; }
    int64_t frameCount() const { return m_frames; }

    // Frames [from, to) into `channels` (one pointer per channel), through `scratch` (the caller's, grown as
    // needed). Throws MediaError(readFailed) when the file no longer holds them.
    void read(int64_t from, int64_t to, float* const* channels, std::vector<unsigned char>& scratch) const;

private:
    enum class Encoding { int16, int24, int32, float32 };
    PcmWavSource(const QString& path, int fd, int channels, Encoding encoding, int64_t dataOffset,
                 int64_t frames);

    QString m_path;
    int m_fd = -1;
    int m_channels = 0;
    Encoding m_encoding = Encoding::int16;
    int m_bytesPerSample = 2;
    int64_t m_dataOffset = 0;
    int64_t m_frames = 0;
};

namespace PcmWav {

// Frames of floats as 24-bit PCM, interleaved, 3 bytes a sample, little-endian, into `out` (frames ×
// channels × 3 bytes and 8 more that may be overwritten).
void packInt24(const float* const* channels, int channelCount, int64_t frames, unsigned char* out);

// The reverse: `frames` interleaved frames of 24-bit little-endian PCM into `channels` from frame `at`, full
// scale ±1. Each sample is taken by a 4-byte load: `packed` holds one byte more than the samples.
void unpackInt24(const unsigned char* packed, int channelCount, int64_t frames, float* const* channels,
                 int64_t at = 0);

} // namespace PcmWav
