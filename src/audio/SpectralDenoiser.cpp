#include "audio/SpectralDenoiser.h"

#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "audio/MediaError.h"
#include "audio/SpectralFrames.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numeric>

DenoiserError::DenoiserError(const QString& message, bool cancelled)
    : DomainError(ErrorDomains::denoiser, 1, message,
                  cancelled ? QVariantMap{{QStringLiteral("cancelled"), true}} : QVariantMap{}) {}

DenoiserError DenoiserError::cancelled() {
    return DenoiserError(QStringLiteral("ノイズ除去を中止しました"), true);
}

bool DenoiserError::isCancelled() const {
    return userInfo().value(QStringLiteral("cancelled")).toBool();
}

namespace SpectralDenoiser {

double Options::amountFor(int channel) const {
    if (channelAmounts && channel >= 0 && channelAmounts->size() > channel) {
        return (*channelAmounts)[channel];
    }
    return amount;
}

namespace {

using Spectrum = std::array<float, SpectralFrames::binCount>;
constexpr int64_t frameLength = SpectralFrames::frameLength;
constexpr int64_t hop = SpectralFrames::hop;

[[noreturn]] void failAllocation() {
    throw DenoiserError(QStringLiteral("バッファを確保できませんでした"));
}

// Reads a file forward through a window [start, end) of frames, keeping what the previous window shares
// with the next one, so that overlapping windows never seek backwards (a backward seek makes some
// decoders start again from the top of the file).
class WindowReader {
public:
    WindowReader(AudioFileReader& reader, int64_t capacity) : m_reader(reader) {
        try {
            m_buffer = AudioBuffer(reader.channelCount(), capacity, reader.sampleRate());
        } catch (const std::bad_alloc&) {
            failAllocation();
        }
        m_pointers.resize(size_t(reader.channelCount()));
    }

    // Makes frames [from, to) the content of the buffer. A file that ends early is a read failure.
    void load(int64_t from, int64_t to) {
        const int channels = m_buffer.channelCount();
        int64_t kept = 0;
        if (from >= m_start && from < m_end && to >= m_end) {
            kept = m_end - from;
            for (int c = 0; c < channels; ++c) {
                std::memmove(m_buffer.channel(c), m_buffer.channel(c) + (from - m_start),
                             size_t(kept) * sizeof(float));
            }
        } else if (m_reader.position() != from) {
            m_reader.seek(from);
        }
        int64_t filled = kept;
        while (filled < to - from) {
            for (int c = 0; c < channels; ++c) {
                m_pointers[size_t(c)] = m_buffer.channel(c) + filled;
            }
            const int64_t got = m_reader.read(m_pointers.data(), to - from - filled);
            if (got <= 0) {
                m_start = m_end = 0;
                throw MediaError(MediaErrorCode::readFailed, m_reader.path(),
                                 QStringLiteral("the file ended before its announced length"));
            }
            filled += got;
        }
        m_start = from;
        m_end = to;
        m_buffer.setFrameLength(to - from);
    }

    const float* channel(int c) const { return m_buffer.channel(c); }

private:
    AudioFileReader& m_reader;
    AudioBuffer m_buffer;
    std::vector<float*> m_pointers;
    int64_t m_start = 0;
    int64_t m_end = 0;
};

void checkCancel(const std::function<bool()>& isCancelled) {
    if (isCancelled && isCancelled()) {
        throw DenoiserError::cancelled();
    }
}

// Whether a frame [t0, t1] in seconds lies wholly inside one range: ranges sorted by start, with the
// running largest end.
class RangeIndex {
public:
    explicit RangeIndex(QList<NoiseRange> ranges) {
        std::sort(ranges.begin(), ranges.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        double maxEnd = -std::numeric_limits<double>::infinity();
        for (const auto& r : ranges) {
            maxEnd = std::max(maxEnd, r.second);
            m_starts.push_back(r.first);
            m_maxEnds.push_back(maxEnd);
        }
    }
    bool empty() const { return m_starts.empty(); }
    bool contains(double t0, double t1) const {
        const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), t0);
        if (it == m_starts.begin()) {
            return false;
        }
        return m_maxEnds[size_t(it - m_starts.begin() - 1)] >= t1;
    }

private:
    std::vector<double> m_starts;
    std::vector<double> m_maxEnds;
};

// One 513-value noise magnitude spectrum per channel.
std::vector<Spectrum> estimateNoiseMag(AudioFileReader& reader, int64_t total, double sampleRate,
                                       int channels, const QList<NoiseRange>& noiseRanges,
                                       SpectralFrames& frames, const std::function<bool()>& isCancelled) {
    std::vector<Spectrum> sums(size_t(channels), Spectrum{});
    std::vector<int64_t> counts(size_t(channels), 0);
    const int64_t frameTotal = SpectralFrames::frameCount(total);
    if (frameTotal == 0) {
        return sums;
    }
    const RangeIndex ranges(noiseRanges);
    std::vector<std::vector<float>> energies;
    try {
        energies.assign(size_t(channels), std::vector<float>(size_t(frameTotal)));
    } catch (const std::bad_alloc&) {
        failAllocation();
    }
    WindowReader window(reader, chunkFrames + frameLength);

    // First pass: the frames inside the ranges, and every frame's energy for the quiet-frame estimate.
    for (int64_t start = 0; start < total; start += chunkFrames) {
        checkCancel(isCancelled);
        const int64_t end = std::min(total, start + chunkFrames);
        window.load(start, std::min(total, end + frameLength));
        for (int64_t p = start; p < end && p + frameLength <= total; p += hop) {
            const bool inRange = !ranges.empty() && ranges.contains(double(p) / sampleRate,
                                                                    double(p + frameLength) / sampleRate);
            for (int c = 0; c < channels; ++c) {
                const float* frame = window.channel(c) + (p - start);
                energies[size_t(c)][size_t(p / hop)] = frames.energy(frame);
                if (inRange) {
                    frames.addMagnitudes(frame, sums[size_t(c)].data());
                    ++counts[size_t(c)];
                }
            }
        }
    }

    // Second pass, for the channels without a frame inside the ranges: their quietest frames.
    std::vector<float> thresholds(size_t(channels), std::numeric_limits<float>::max());
    std::vector<char> needsQuiet(size_t(channels), 0);
    bool anyQuiet = false;
    for (int c = 0; c < channels; ++c) {
        if (counts[size_t(c)] > 0) {
            continue;
        }
        anyQuiet = true;
        needsQuiet[size_t(c)] = 1;
        std::vector<float> sorted = energies[size_t(c)];
        const size_t index = sorted.size() < 5 ? 0 : sorted.size() / 5 - 1;
        std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(index), sorted.end());
        thresholds[size_t(c)] = sorted[index];
    }
    if (anyQuiet) {
        for (int64_t start = 0; start < total; start += chunkFrames) {
            checkCancel(isCancelled);
            const int64_t end = std::min(total, start + chunkFrames);
            window.load(start, std::min(total, end + frameLength));
            for (int64_t p = start; p < end && p + frameLength <= total; p += hop) {
                for (int c = 0; c < channels; ++c) {
                    if (needsQuiet[size_t(c)] &&
                        energies[size_t(c)][size_t(p / hop)] <= thresholds[size_t(c)]) {
                        frames.addMagnitudes(window.channel(c) + (p - start), sums[size_t(c)].data());
                        ++counts[size_t(c)];
                    }
                }
            }
        }
    }

    for (int c = 0; c < channels; ++c) {
        if (counts[size_t(c)] > 0) {
            const float n = float(counts[size_t(c)]);
            for (float& v : sums[size_t(c)]) {
                v /= n;
            }
        }
    }
    return sums;
}

std::vector<int64_t> quietFrames(SpectralFrames& frames, const float* input,
                                 const std::vector<int64_t>& starts) {
    if (starts.empty()) {
        return {};
    }
    std::vector<std::pair<int64_t, float>> energies;
    energies.reserve(starts.size());
    for (int64_t s : starts) {
        energies.emplace_back(s, frames.energy(input + s));
    }
    std::stable_sort(energies.begin(), energies.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    const size_t keep = starts.size() >= 5 ? std::max<size_t>(1, starts.size() / 5) : 1;
    std::vector<int64_t> result;
    for (size_t i = 0; i < keep; ++i) {
        result.push_back(energies[i].first);
    }
    return result;
}

} // namespace

void process(const QString& source, const QString& destination, const QList<NoiseRange>& noiseRanges,
             const Options& options, const std::function<void(double)>& progress,
             const std::function<bool()>& isCancelled) {
    AudioFileReader reader(source);
    const int64_t total = reader.frameCount();
    const int channels = reader.channelCount();
    const double sampleRate = reader.sampleRate();
    if (total < 1 || channels < 1) {
        throw DenoiserError(QStringLiteral("音声を読み込めませんでした"));
    }
    std::unique_ptr<SpectralFrames> frames;
    try {
        frames = std::make_unique<SpectralFrames>();
    } catch (const std::bad_alloc&) {
        failAllocation();
    } catch (const std::exception&) {
        throw DenoiserError(QStringLiteral("FFT を初期化できませんでした"));
    }

    AudioFileOutput output(destination, AudioFileSettings::wav(sampleRate, channels, SampleEncoding::int24),
                           QStringLiteral("denoise-part-"));

    const std::vector<Spectrum> noise =
        estimateNoiseMag(reader, total, sampleRate, channels, noiseRanges, *frames, isCancelled);
    std::vector<SpectralFrames::Subtraction> subtractions;
    for (int c = 0; c < channels; ++c) {
        subtractions.push_back(SpectralFrames::subtraction(
            options.amountFor(c), noise[size_t(c)].data(),
            options.protectVoice ? &*options.protectVoice : nullptr, options.protectAmount));
    }

    const int64_t capacity = chunkFrames + 2 * contextFrames;
    WindowReader window(reader, capacity);
    std::vector<std::vector<float>> results;
    std::vector<float> q;
    try {
        results.assign(size_t(channels), std::vector<float>(size_t(capacity)));
        q.resize(size_t(capacity));
    } catch (const std::bad_alloc&) {
        failAllocation();
    }
    std::vector<const float*> out(static_cast<size_t>(channels));

    for (int64_t start = 0; start < total;) {
        checkCancel(isCancelled);
        const int64_t end = std::min(total, start + chunkFrames);
        const int64_t lead = std::min(start, contextFrames);
        const int64_t tail = std::min(total - end, contextFrames);
        const int64_t n = (end - start) + lead + tail;
        window.load(start - lead, end + tail);
        frames->windowPowerSum(n, q.data());
        for (int c = 0; c < channels; ++c) {
            const float* x = window.channel(c);
            if (options.amountFor(c) <= 0 || n < frameLength) {
                out[size_t(c)] = x + lead;
                continue;
            }
            frames->denoise(x, n, subtractions[size_t(c)], q.data(), results[size_t(c)].data());
            out[size_t(c)] = results[size_t(c)].data() + lead;
        }
        output.writer().write(out.data(), end - start);
        if (progress) {
            progress(double(end) / double(total));
        }
        start = end;
    }
    checkCancel(isCancelled);
    output.commit();
}

double benchmarkRealtimeFactor() {
    constexpr int64_t length = 44'100;
    std::vector<float> signal(static_cast<size_t>(length));
    uint64_t x = 88172645463325252ULL;
    for (float& v : signal) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v = float(double(int32_t(uint32_t(x & 0xffffffffULL))) / 2147483648.0 * 0.1);
    }
    try {
        SpectralFrames frames;
        std::vector<float> y(static_cast<size_t>(length));
        std::vector<float> q(static_cast<size_t>(length));
        const auto started = std::chrono::steady_clock::now();
        std::vector<int64_t> starts;
        for (int64_t s = 0; s + frameLength <= length; s += hop) {
            starts.push_back(s);
        }
        const std::vector<int64_t> quiet = quietFrames(frames, signal.data(), starts);
        Spectrum noise{};
        for (int64_t s : quiet) {
            frames.addMagnitudes(signal.data() + s, noise.data());
        }
        for (float& v : noise) {
            v /= float(quiet.size());
        }
        const auto subtraction = SpectralFrames::subtraction(0.5, noise.data(), nullptr, 0);
        frames.windowPowerSum(length, q.data());
        frames.denoise(signal.data(), length, subtraction, q.data(), y.data());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        return elapsed.count();
    } catch (...) {
        return 1.0;
    }
}

std::vector<int64_t> autoNoiseFrames(const float* input, const std::vector<int64_t>& starts) {
    SpectralFrames frames;
    return quietFrames(frames, input, starts);
}

} // namespace SpectralDenoiser
