#include "audio/PcmWavFiles.h"

#include "audio/MediaError.h"
#include "audio/VectorOps.h"

#include <QFile>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#if defined(ZS_AVX2_KERNELS)
#include <immintrin.h>
#endif

namespace {

// What AudioFileReader reads a damaged float sample as (see its note): beyond ±65536, NaN and infinities
// are silence.
constexpr float largestFloatSample = 65536.0f;

uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t le64(const unsigned char* p) {
    return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32);
}

// Reads exactly `size` bytes at `offset`; false when the file ends first or a read fails (errno set).
bool readExactly(int fd, int64_t offset, void* out, size_t size) {
    auto* bytes = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes + done, size - done, off_t(offset + int64_t(done)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = 0;
            }
            return false;
        }
        done += size_t(got);
    }
    return true;
}

// Channel `c` of `frames` interleaved frames of `stride` samples of type Sample (little-endian, as this
// machine stores them), each turned into a float by `toFloat`.
template <typename Sample, typename ToFloat>
[[gnu::always_inline]] inline void deinterleave(const unsigned char* bytes, int c, int stride, int64_t frames,
                                                float* out, ToFloat toFloat) {
    const unsigned char* in = bytes + sizeof(Sample) * size_t(c);
    ZS_SIMD(omp simd)
    for (int64_t i = 0; i < frames; ++i) {
        Sample v;
        std::memcpy(&v, in + int64_t(sizeof(Sample)) * stride * i, sizeof(Sample));
        out[i] = toFloat(v);
    }
}

// Where a WAV file's samples lie and how they are stored, read from its chunks.
struct WavLayout {
    int formatTag = 0; // 1 integer PCM, 3 IEEE float
    int channels = 0;
    int64_t sampleRate = 0;
    int blockAlign = 0;
    int bits = 0;
    int64_t dataOffset = -1;
    int64_t dataSize = 0;
};

std::optional<WavLayout> readLayout(int fd, int64_t fileSize) {
    unsigned char head[12];
    if (fileSize < 12 || !readExactly(fd, 0, head, sizeof head) || std::memcmp(head + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    if (!rf64 && std::memcmp(head, "RIFF", 4) != 0) {
        return std::nullopt;
    }
    WavLayout layout;
    bool haveFormat = false;
    std::optional<uint64_t> rf64DataSize;
    int64_t position = 12;
    // A file of a few chunks; anything with far more is left to the shared reader.
    for (int chunk = 0; chunk < 64 && position + 8 <= fileSize; ++chunk) {
        unsigned char header[8];
        if (!readExactly(fd, position, header, sizeof header)) {
            return std::nullopt;
        }
        const int64_t size = le32(header + 4);
        const int64_t payload = position + 8;
        if (std::memcmp(header, "ds64", 4) == 0 && rf64 && size >= 24) {
            unsigned char ds64[24];
            if (!readExactly(fd, payload, ds64, sizeof ds64)) {
                return std::nullopt;
            }
            rf64DataSize = le64(ds64 + 8);
        } else if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
            unsigned char format[40] = {};
            if (!readExactly(fd, payload, format, size_t(std::min<int64_t>(size, 40)))) {
                return std::nullopt;
            }
            layout.formatTag = le16(format);
            layout.channels = le16(format + 2);
            layout.sampleRate = le32(format + 4);
            layout.blockAlign = le16(format + 12);
            layout.bits = le16(format + 14);
            if (layout.formatTag == 0xFFFE) {
                // WAVE_FORMAT_EXTENSIBLE: the sub-format's GUID names PCM or IEEE float.
                static const unsigned char guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
                if (size < 40 || std::memcmp(format + 26, guidTail, sizeof guidTail) != 0) {
                    return std::nullopt;
                }
                layout.formatTag = le16(format + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            layout.dataOffset = payload;
            layout.dataSize = rf64 && size == 0xFFFFFFFF && rf64DataSize ? int64_t(*rf64DataSize) : size;
            break;
        }
        position = payload + size + (size & 1);
    }
    if (!haveFormat || layout.dataOffset < 0 || layout.dataSize < 0) {
        return std::nullopt;
    }
    return layout;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Reading

std::unique_ptr<PcmWavSource> PcmWavSource::open(const QString& path, AudioFileReader& reader) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    std::optional<WavLayout> layout;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        layout = readLayout(fd, int64_t(info.st_size));
    }
    std::optional<Encoding> encoding;
    if (layout && layout->channels > 0 && layout->blockAlign == layout->channels * (layout->bits / 8)) {
        if (layout->formatTag == 1) {
            encoding = layout->bits == 16   ? std::optional(Encoding::int16)
                       : layout->bits == 24 ? std::optional(Encoding::int24)
                       : layout->bits == 32 ? std::optional(Encoding::int32)
                                            : std::nullopt;
        } else if (layout->formatTag == 3 && layout->bits == 32) {
            encoding = Encoding::float32;
        }
    }
    if (!encoding) {
        ::close(fd);
        return nullptr;
    }
    const int64_t frames =
        std::min<int64_t>(layout->dataSize, int64_t(info.st_size) - layout->dataOffset) / layout->blockAlign;
    if (layout->channels != reader.channelCount() || double(layout->sampleRate) != reader.sampleRate() ||
        frames != reader.frameCount()) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<PcmWavSource> source(
        new PcmWavSource(path, fd, layout->channels, *encoding, layout->dataOffset, frames));

    // The same samples as the shared reader at both ends of the file, or the file is left to it.
    try {
        const int64_t probe = std::min<int64_t>(frames, 4096);
        AudioBuffer ours(layout->channels, probe);
        AudioBuffer theirs(layout->channels, probe);
        std::vector<unsigned char> scratch;
        for (const int64_t from : {int64_t(0), frames - probe}) {
            reader.seek(from);
            if (reader.read(theirs.data(), probe) != probe) {
                reader.seek(0);
                return nullptr;
            }
            source->read(from, from + probe, ours.data(), scratch);
            for (int c = 0; c < layout->channels; ++c) {
                if (std::memcmp(ours.channel(c), theirs.channel(c), size_t(probe) * sizeof(float)) != 0) {
                    reader.seek(0);
                    return nullptr;
                }
            }
        }
        reader.seek(0);
    } catch (const std::exception&) {
        return nullptr; // the shared reader reads it, or fails, as it always did
    }
    return source;
}

PcmWavSource::PcmWavSource(const QString& path, int fd, int channels, Encoding encoding, int64_t dataOffset,
                           int64_t frames)
    : m_path(path), m_fd(fd), m_channels(channels), m_encoding(encoding),
      m_bytesPerSample(encoding == Encoding::int16   ? 2
                       : encoding == Encoding::int24 ? 3
                                                     : 4),
      m_dataOffset(dataOffset), m_frames(frames) {}

PcmWavSource::~PcmWavSource() {
    ::close(m_fd);
}

void PcmWavSource::read(int64_t from, int64_t to, float* const* channels,
                        std::vector<unsigned char>& scratch) const {
    const int64_t frames = to - from;
    if (frames <= 0) {
        return;
    }
    const int64_t frameBytes = int64_t(m_channels) * m_bytesPerSample;
    scratch.resize(size_t(frames * frameBytes) + 1); // one byte more for unpackInt24's loads
    if (to > m_frames ||
        !readExactly(m_fd, m_dataOffset + from * frameBytes, scratch.data(), size_t(frames * frameBytes))) {
        const int systemError = errno;
        throw MediaError(MediaErrorCode::readFailed, m_path,
                         systemError ? QString::fromLocal8Bit(std::strerror(systemError))
                                     : QStringLiteral("the file ended before its announced length"));
    }
    const unsigned char* bytes = scratch.data();
    if (m_encoding == Encoding::int24) {
        PcmWav::unpackInt24(bytes, m_channels, frames, channels);
        return;
    }
    const int stride = m_channels;
    for (int c = 0; c < m_channels; ++c) {
        float* out = channels[c];
        switch (m_encoding) {
        case Encoding::int16:
            deinterleave<int16_t>(bytes, c, stride, frames, out,
                                  [](int16_t v) { return float(v) * (1.0f / 32768.0f); });
            break;
        case Encoding::int24:
            break; // all channels at once, below
        case Encoding::int32:
            deinterleave<int32_t>(bytes, c, stride, frames, out,
                                  [](int32_t v) { return float(v) * (1.0f / 2147483648.0f); });
            break;
        case Encoding::float32:
            deinterleave<float>(bytes, c, stride, frames, out, [](float v) {
                return std::fabs(v) <= largestFloatSample ? v : 0.0f; // false for NaN too
            });
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Writing

namespace {

// AudioFileWriter's numbers for 24-bit PCM: × 2^23 in double, brought just outside the range if beyond it,
// rounded by adding and taking away 1.5 × 2^52 (to the nearest, ties to even), clipped to −2^23 … 2^23 − 1.
constexpr double int24Scale = 8388608.0;
constexpr double roundingMagic = 6755399441055744.0;

// One sample as AudioFileWriter converts it.
int32_t int24Of(float x) {
    constexpr double scale = int24Scale;
    const double scaled = std::clamp(double(x) * scale, -scale - 1.0, scale);
    const double rounded = (scaled + roundingMagic) - roundingMagic;
    const double clipped = std::clamp(rounded, -scale, scale - 1.0);
    return clipped == clipped ? int32_t(clipped) : 0;
}

#if defined(ZS_AVX2_KERNELS)
// Four samples as int24Of() converts them: the same operations on the same doubles. max(lo, v) and
// min(hi, v) are clamp's tests (lo if v < lo, hi if hi < v, else v, NaN kept), and NaN is 0.
[[gnu::always_inline]] ZS_AVX2 inline __m128i int24OfFour(const float* in) {
    const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(in));
    const __m256d scaled = _mm256_min_pd(
        _mm256_set1_pd(int24Scale),
        _mm256_max_pd(_mm256_set1_pd(-int24Scale - 1.0), _mm256_mul_pd(v, _mm256_set1_pd(int24Scale))));
    const __m256d magic = _mm256_set1_pd(roundingMagic);
    const __m256d rounded = _mm256_sub_pd(_mm256_add_pd(scaled, magic), magic);
    const __m256d clipped =
        _mm256_min_pd(_mm256_set1_pd(int24Scale - 1.0), _mm256_max_pd(_mm256_set1_pd(-int24Scale), rounded));
    return _mm256_cvttpd_epi32(_mm256_and_pd(clipped, _mm256_cmp_pd(clipped, clipped, _CMP_ORD_Q)));
}

// Samples [0, n − n mod 4) of one channel converted into `values`; returns how many.
ZS_AVX2 int64_t int24OfMany(const float* in, int64_t n, int32_t* values) {
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), int24OfFour(in + i));
    }
    return i;
}

// A mono run converted and packed, eight samples into 24 bytes (32 written: the last 8 are the next
// samples' or spare); returns how many samples.
ZS_AVX2 int64_t packMonoAvx2(const float* in, int64_t n, unsigned char* out) {
    // The three low bytes of each of four 32-bit values in a lane, in order, then four spare bytes.
    const __m256i tribytes = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2,
                                              4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i values = _mm256_setr_m128i(int24OfFour(in + i), int24OfFour(in + i + 4));
        const __m256i packed = _mm256_shuffle_epi8(values, tribytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm256_castsi256_si128(packed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i + 12), _mm256_extracti128_si256(packed, 1));
    }
    return i;
}
#endif

void putInt24(int32_t v, unsigned char* at) {
    const auto u = uint32_t(v);
    at[0] = (unsigned char)(u);
    at[1] = (unsigned char)(u >> 8);
    at[2] = (unsigned char)(u >> 16);
}

} // namespace

void PcmWav::packInt24(const float* const* channels, int channelCount, int64_t frames, unsigned char* out) {
#if defined(ZS_AVX2_KERNELS)
    const bool avx2 = VectorOps::processorHasAvx2();
    if (avx2 && channelCount == 1) {
        const float* in = channels[0];
        for (int64_t i = packMonoAvx2(in, frames, out); i < frames; ++i) {
            putInt24(int24Of(in[i]), out + 3 * i);
        }
        return;
    }
#endif
    constexpr int64_t block = 2048;
    int32_t values[block];
    const int64_t step = 3 * int64_t(channelCount);
    for (int64_t start = 0; start < frames; start += block) {
        const int64_t n = std::min(block, frames - start);
        for (int c = 0; c < channelCount; ++c) {
            const float* in = channels[c] + start;
            int64_t i = 0;
#if defined(ZS_AVX2_KERNELS)
            if (avx2) {
                i = int24OfMany(in, n, values);
            }
#endif
            for (; i < n; ++i) {
                values[i] = int24Of(in[i]);
            }
            unsigned char* at = out + 3 * (start * channelCount + c);
            for (i = 0; i < n; ++i, at += step) {
                putInt24(values[i], at);
            }
        }
    }
}

void PcmWav::unpackInt24(const unsigned char* packed, int channelCount, int64_t frames,
                         float* const* channels, int64_t at) {
    constexpr float scale = 1.0f / 2147483648.0f;
    const auto sample = [](const unsigned char* b) {
        uint32_t word;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&word, b, sizeof word); // the sample's three bytes and one beyond, dropped
            word <<= 8;
        } else {
            word = uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24;
        }
        return float(int32_t(word)) * scale;
    };
    const size_t stride = size_t(channelCount) * 3;
    for (int c = 0; c < channelCount; ++c) {
        float* out = channels[c] + at;
        const unsigned char* in = packed + size_t(c) * 3;
        for (int64_t i = 0; i < frames; ++i)
            out[i] = sample(in + size_t(i) * stride);
    }
}
