#pragma once

// Straight PCM reading and writing of WAV files, for work that passes over long files several times (the
// denoiser): no decoder and no per-sample library calls between the file and the samples.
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
// Writing: PcmWavOutput makes the 24-bit PCM WAV that AudioFileOutput makes for the same settings, byte for
// byte: the file is opened, its header written and finished by libsndfile with the same settings, and the
// samples are converted as AudioFileWriter converts them (× 2^23, rounded to the nearest, ties to even,
// clipped) and handed over whole, a block at a time. It is written at a temporary name beside the target
// and renamed over it by commit() only when whole; destroyed without commit(), it removes the temporary
// file and the target is untouched.
//
// Failures are MediaError: readFailed naming the source, writeFailed or diskFull naming the target.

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

class PcmWavOutput {
public:
    // Creates the temporary file `temporaryPrefix` + a unique name + the target's suffix beside `target`.
    // Throws MediaError(writeFailed or diskFull) naming the target.
    PcmWavOutput(const QString& target, double sampleRate, int channels, const QString& temporaryPrefix);
    ~PcmWavOutput();
    PcmWavOutput(const PcmWavOutput&) = delete;
    PcmWavOutput& operator=(const PcmWavOutput&) = delete;

    const QString& temporaryPath() const { return m_temporaryPath; }
    // Appends `frames` frames, one pointer per channel. One thread at a time.
    void write(const float* const* channels, int64_t frames);
    // Flushes and closes the file, then renames it over the target.
    void commit();

    // Frames of floats as AudioFileWriter stores them in 24-bit PCM, interleaved, 3 bytes a sample,
    // little-endian, into `out` (frames × channels × 3 bytes and 8 more that may be overwritten).
    static void packInt24(const float* const* channels, int channelCount, int64_t frames, unsigned char* out);

private:
    QString m_target;
    QString m_temporaryPath;
    int m_channels = 0;
    void* m_file = nullptr; // SNDFILE*
    std::vector<unsigned char> m_bytes;
    bool m_committed = false;
};
