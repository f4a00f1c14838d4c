#include "audio/SpectralDenoiser.h"

#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "audio/MediaError.h"
#include "audio/PcmWavFiles.h"
#include "audio/SpectralFrames.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <thread>
#include <unistd.h>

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

// Loads windows [from, to) of frames of the source, one after another, each into a buffer of its own.
class WindowLoader {
public:
    virtual ~WindowLoader() = default;
    // Makes frames [from, to) the content of `buffer`. A file that ends early is a read failure.
    virtual void load(int64_t from, int64_t to, AudioBuffer& buffer) = 0;
};

// Reads a file forward through windows [start, end) of frames, each into a buffer of its own, taking what
// a window shares with the one before it from that one's buffer, so that overlapping windows never seek
// backwards (a backward seek makes some decoders start again from the top of the file) and never read
// the file twice. The buffer before must keep its samples until the next window is loaded (it may be the
// next window's buffer itself).
class DecodedWindows final : public WindowLoader {
public:
    explicit DecodedWindows(AudioFileReader& reader) : m_reader(reader) {
        m_pointers.resize(size_t(reader.channelCount()));
        m_previous.resize(size_t(reader.channelCount()));
    }

    void load(int64_t from, int64_t to, AudioBuffer& buffer) override {
        const int channels = buffer.channelCount();
        int64_t kept = 0;
        if (from >= m_start && from < m_end && to >= m_end) {
            kept = m_end - from;
            for (int c = 0; c < channels; ++c) {
                std::memmove(buffer.channel(c), m_previous[size_t(c)] + (from - m_start),
                             size_t(kept) * sizeof(float));
            }
        } else if (m_reader.position() != from) {
            m_reader.seek(from);
        }
        m_start = m_end = 0;
        int64_t filled = kept;
        while (filled < to - from) {
            for (int c = 0; c < channels; ++c) {
                m_pointers[size_t(c)] = buffer.channel(c) + filled;
            }
            const int64_t got = m_reader.read(m_pointers.data(), to - from - filled);
            if (got <= 0) {
                throw MediaError(MediaErrorCode::readFailed, m_reader.path(),
                                 QStringLiteral("the file ended before its announced length"));
            }
            filled += got;
        }
        for (int c = 0; c < channels; ++c) {
            m_previous[size_t(c)] = buffer.channel(c);
        }
        m_start = from;
        m_end = to;
        buffer.setFrameLength(to - from);
    }

private:
    AudioFileReader& m_reader;
    std::vector<float*> m_pointers;
    std::vector<const float*> m_previous;
    int64_t m_start = 0;
    int64_t m_end = 0;
};

// Windows straight from a PCM WAV file's bytes (any window, in any order; loaders of one source are
// independent of each other).
class PcmWindows final : public WindowLoader {
public:
    explicit PcmWindows(const PcmWavSource& source) : m_source(source) {}

    void load(int64_t from, int64_t to, AudioBuffer& buffer) override {
        m_source.read(from, to, buffer.data(), m_scratch);
        buffer.setFrameLength(to - from);
    }

private:
    const PcmWavSource& m_source;
    std::vector<unsigned char> m_scratch;
};

// A bounded hand-over of buffers between a producing and a consuming thread: a pool of free buffers, a
// queue of filled ones in order, the producer's end or failure, and a stop that wakes both sides.
class Handover {
public:
    explicit Handover(std::vector<AudioBuffer> pool) {
        for (AudioBuffer& buffer : pool) {
            m_free.push_back(std::move(buffer));
        }
    }

    // The producer's next empty buffer; false once stopped.
    bool takeFree(AudioBuffer& out) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stopped || !m_free.empty(); });
        if (m_stopped) {
            return false;
        }
        out = std::move(m_free.front());
        m_free.pop_front();
        return true;
    }
    void pushFilled(AudioBuffer buffer) {
        {
            const std::lock_guard lock(m_mutex);
            m_filled.push_back(std::move(buffer));
        }
        m_changed.notify_all();
    }
    // The consumer's next filled buffer; false when the producer has ended (or failed: rethrown) and
    // nothing is left, or when stopped.
    bool takeFilled(AudioBuffer& out) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stopped || !m_filled.empty() || m_ended; });
        if (!m_filled.empty()) {
            out = std::move(m_filled.front());
            m_filled.pop_front();
            return true;
        }
        if (m_error) {
            std::rethrow_exception(m_error);
        }
        return false;
    }
    void giveBack(AudioBuffer buffer) {
        {
            const std::lock_guard lock(m_mutex);
            m_free.push_back(std::move(buffer));
        }
        m_changed.notify_all();
    }
    void end(std::exception_ptr error = nullptr) {
        {
            const std::lock_guard lock(m_mutex);
            m_ended = true;
            m_error = error;
        }
        m_changed.notify_all();
    }
    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<AudioBuffer> m_free;
    std::deque<AudioBuffer> m_filled;
    bool m_ended = false;
    bool m_stopped = false;
    std::exception_ptr m_error;
};

AudioBuffer makeBuffer(int channels, int64_t capacity, double sampleRate) {
    try {
        return AudioBuffer(channels, capacity, sampleRate);
    } catch (const std::bad_alloc&) {
        failAllocation();
    }
}

// Windows [from, to) of a file read ahead on a thread of their own, handed over in order, so that the
// thread that transforms never waits for the file while the next window is ready.
class WindowPrefetch {
public:
    using Window = std::pair<int64_t, int64_t>;
    static constexpr int depth = 2;

    WindowPrefetch(std::unique_ptr<WindowLoader> loader, int channels, double sampleRate, int64_t capacity,
                   std::vector<Window> windows)
        : m_loader(std::move(loader)), m_handover([&] {
              std::vector<AudioBuffer> pool;
              for (int i = 0; i < depth; ++i) {
                  pool.push_back(makeBuffer(channels, capacity, sampleRate));
              }
              return pool;
          }()),
          m_windows(std::move(windows)) {
        m_thread = std::thread([this] { run(); });
    }
    ~WindowPrefetch() {
        m_handover.stop();
        m_thread.join();
    }
    WindowPrefetch(const WindowPrefetch&) = delete;
    WindowPrefetch& operator=(const WindowPrefetch&) = delete;

    // The next window's samples (valid until the next call); the reader's failure is rethrown here.
    const AudioBuffer& next() {
        if (m_current.channelCount() > 0) {
            m_handover.giveBack(std::move(m_current));
            m_current = AudioBuffer();
        }
        if (!m_handover.takeFilled(m_current)) {
            throw DenoiserError(QStringLiteral("音声を読み込めませんでした"));
        }
        return m_current;
    }

private:
    void run() {
        try {
            // The last buffer filled may be with the consumer while its overlap is copied from it: both
            // only read it.
            for (const auto& [from, to] : m_windows) {
                AudioBuffer buffer;
                if (!m_handover.takeFree(buffer)) {
                    return;
                }
                m_loader->load(from, to, buffer);
                m_handover.pushFilled(std::move(buffer));
            }
            m_handover.end();
        } catch (...) {
            m_handover.end(std::current_exception());
        }
    }

    std::unique_ptr<WindowLoader> m_loader;
    Handover m_handover;
    std::vector<Window> m_windows;
    AudioBuffer m_current;
    std::thread m_thread;
};

// The windows of a pass over the whole file, read ahead in order: by one thread, or, when two loaders are
// given, by two threads taking every other window each (for files whose samples lie at known places, where
// a reader skips forward without decoding what it skips). The passes that only measure do little with each
// window, so there reading is the work.
class PassReading {
public:
    PassReading(std::vector<std::unique_ptr<WindowLoader>> loaders, int channels, double sampleRate,
                int64_t capacity, const std::vector<WindowPrefetch::Window>& windows) {
        const size_t parts = loaders.size();
        std::vector<std::vector<WindowPrefetch::Window>> shares(parts);
        for (size_t i = 0; i < windows.size(); ++i) {
            shares[i % parts].push_back(windows[i]);
        }
        for (size_t p = 0; p < parts; ++p) {
            m_parts.push_back(std::make_unique<WindowPrefetch>(std::move(loaders[p]), channels, sampleRate,
                                                               capacity, std::move(shares[p])));
        }
    }

    // The next window's samples, valid until the next call (see WindowPrefetch::next()).
    const AudioBuffer& next() { return m_parts[m_next++ % m_parts.size()]->next(); }

private:
    std::vector<std::unique_ptr<WindowPrefetch>> m_parts;
    size_t m_next = 0;
};

// Writes buffers to a file on a thread of its own, in the order given. A write failure is rethrown to the
// thread that hands the buffers over, at its next hand-over or at finish().
class BackgroundWriter {
public:
    static constexpr int depth = 2;

    BackgroundWriter(AudioFileOutput& output, int channels, int64_t capacity, double sampleRate)
        : m_output(output), m_handover([&] {
              std::vector<AudioBuffer> pool;
              for (int i = 0; i < depth; ++i) {
                  pool.push_back(makeBuffer(channels, capacity, sampleRate));
              }
              return pool;
          }()) {
        m_thread = std::thread([this] { run(); });
    }
    ~BackgroundWriter() {
        if (!m_joined) {
            m_handover.stop();
            m_thread.join();
        }
    }
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // An empty buffer to fill (waits while every buffer is being written).
    AudioBuffer take() {
        rethrowFailure();
        AudioBuffer buffer;
        if (!m_handover.takeFree(buffer)) {
            rethrowFailure();
            throw DenoiserError(QStringLiteral("音声を書き出せませんでした"));
        }
        return buffer;
    }
    // Queues the buffer's frames for writing.
    void submit(AudioBuffer buffer) {
        m_handover.pushFilled(std::move(buffer));
        rethrowFailure();
    }
    // Chunks written so far.
    int64_t written() const { return m_written.load(); }
    // Waits until everything queued is written.
    void finish() {
        m_handover.end();
        m_thread.join();
        m_joined = true;
        rethrowFailure();
    }

private:
    void rethrowFailure() {
        if (std::exception_ptr error = m_failure.load() ? m_error : nullptr) {
            std::rethrow_exception(error);
        }
    }
    void run() {
        // The file is flushed to the disk once whole, before it takes the destination's place; writing
        // back what each chunk added as it goes keeps that last flush short instead of leaving the whole
        // file to it. Only a hint to the system: without it the final flush does all the work, as before.
        // (Waiting here for the disk would hold the transforming thread up whenever the disk is busy.)
        const int fd = ::open(QFile::encodeName(m_output.temporaryPath()).constData(), O_RDONLY | O_CLOEXEC);
        try {
            AudioBuffer buffer;
            while (m_handover.takeFilled(buffer)) {
                m_output.writer().write(buffer);
                if (fd >= 0) {
                    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
                }
                m_handover.giveBack(std::move(buffer));
                buffer = AudioBuffer();
                ++m_written;
            }
        } catch (...) {
            m_error = std::current_exception();
            m_failure = true;
            m_handover.stop(); // wakes the other side, which then finds the failure
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }

    AudioFileOutput& m_output;
    Handover m_handover;
    std::exception_ptr m_error;
    std::atomic<bool> m_failure = false;
    std::atomic<int64_t> m_written = 0;
    bool m_joined = false;
    std::thread m_thread;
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

// Where the samples come from: the shared reader, and for a file whose samples lie at known places a
// second reader of it, or its PCM read straight.
struct Source {
    AudioFileReader& reader;
    AudioFileReader* second = nullptr;
    const PcmWavSource* pcm = nullptr;
    int channels = 0;
    double sampleRate = 0;

    // The loaders of one pass: one for a file that is decoded, two where the samples lie at known places.
    std::vector<std::unique_ptr<WindowLoader>> passLoaders() const {
        std::vector<std::unique_ptr<WindowLoader>> loaders;
        if (pcm) {
            loaders.push_back(std::make_unique<PcmWindows>(*pcm));
            loaders.push_back(std::make_unique<PcmWindows>(*pcm));
        } else {
            loaders.push_back(std::make_unique<DecodedWindows>(reader));
            if (second) {
                loaders.push_back(std::make_unique<DecodedWindows>(*second));
            }
        }
        return loaders;
    }
    std::unique_ptr<WindowLoader> loader() const {
        if (pcm) {
            return std::make_unique<PcmWindows>(*pcm);
        }
        return std::make_unique<DecodedWindows>(reader);
    }
};

// One 513-value noise magnitude spectrum per channel: the mean of the frames inside the ranges when there
// are any (every channel has the same frames), else each channel's quietest frames, summed in frame order.
// Before the pass that sums, `beforeSumming` is called (the reading of the next pass may start then, for
// a source whose loaders are independent).
std::vector<Spectrum> estimateNoiseMag(const Source& source, int64_t total,
                                       const QList<NoiseRange>& noiseRanges, SpectralFrames& frames,
                                       const std::function<bool()>& isCancelled,
                                       const std::function<void()>& beforeSumming) {
    const int channels = source.channels;
    std::vector<Spectrum> sums(size_t(channels), Spectrum{});
    std::vector<int64_t> counts(size_t(channels), 0);
    const int64_t frameTotal = SpectralFrames::frameCount(total);
    if (frameTotal == 0) {
        beforeSumming();
        return sums;
    }
    std::vector<WindowPrefetch::Window> windows;
    for (int64_t start = 0; start < total; start += chunkFrames) {
        const int64_t end = std::min(total, start + chunkFrames);
        windows.emplace_back(start, std::min(total, end + frameLength));
    }
    // A pass over the whole file: `perWindow(window, start, first, last)` for each window in order, with
    // the window's first sample and frames [first, last).
    const auto pass = [&](const auto& perWindow) {
        PassReading reading(source.passLoaders(), channels, source.sampleRate, chunkFrames + frameLength,
                            windows);
        for (int64_t start = 0; start < total; start += chunkFrames) {
            checkCancel(isCancelled);
            const AudioBuffer& window = reading.next();
            const int64_t end = std::min(total, start + chunkFrames);
            perWindow(window, start, start / hop, std::min(frameTotal, (end + hop - 1) / hop));
        }
    };

    // The frames inside the ranges.
    std::vector<char> inRange;
    if (!noiseRanges.isEmpty()) {
        const RangeIndex ranges(noiseRanges);
        const double rate = source.sampleRate;
        bool any = false;
        inRange.assign(size_t(frameTotal), 0);
        for (int64_t f = 0; f < frameTotal; ++f) {
            const int64_t p = f * hop;
            inRange[size_t(f)] = ranges.contains(double(p) / rate, double(p + frameLength) / rate);
            any = any || inRange[size_t(f)];
        }
        if (!any) {
            inRange.clear();
        }
    }

    // Without them, every frame's energy first (a pass that only reads), then the threshold of each
    // channel's quietest fifth.
    std::vector<std::vector<float>> energies;
    std::vector<float> thresholds(size_t(channels), std::numeric_limits<float>::max());
    if (inRange.empty()) {
        try {
            energies.assign(size_t(channels), std::vector<float>(size_t(frameTotal)));
        } catch (const std::bad_alloc&) {
            failAllocation();
        }
        pass([&](const AudioBuffer& window, int64_t, int64_t first, int64_t last) {
            for (int c = 0; c < channels; ++c) {
                frames.energies(window.channel(c), last - first, energies[size_t(c)].data() + first);
            }
        });
        for (int c = 0; c < channels; ++c) {
            std::vector<float> sorted = energies[size_t(c)];
            const size_t index = sorted.size() < 5 ? 0 : sorted.size() / 5 - 1;
            std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(index), sorted.end());
            thresholds[size_t(c)] = sorted[index];
        }
    }

    // The pass that sums the chosen frames' magnitudes, in frame order.
    beforeSumming();
    pass([&](const AudioBuffer& window, int64_t start, int64_t first, int64_t last) {
        for (int64_t f = first; f < last; ++f) {
            for (int c = 0; c < channels; ++c) {
                const bool chosen = inRange.empty() ? energies[size_t(c)][size_t(f)] <= thresholds[size_t(c)]
                                                    : bool(inRange[size_t(f)]);
                if (chosen) {
                    frames.addMagnitudes(window.channel(c) + (f * hop - start), sums[size_t(c)].data());
                    ++counts[size_t(c)];
                }
            }
        }
    });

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

    // A PCM WAV is read straight from its bytes; another file whose samples lie at known places gets a
    // second reader for the measuring passes.
    const std::unique_ptr<PcmWavSource> pcm = PcmWavSource::open(source, reader);
    std::optional<AudioFileReader> second;
    const AudioFileSettings format = reader.fileSettings();
    if (!pcm && format.encoding != SampleEncoding::compressed &&
        (format.container == AudioContainer::wav || format.container == AudioContainer::aiff ||
         format.container == AudioContainer::caf)) {
        try {
            second.emplace(source);
        } catch (const std::exception&) {
            second.reset(); // one reader does it all, as before
        }
    }
    const Source from{reader, second ? &*second : nullptr, pcm.get(), channels, sampleRate};

    const int64_t capacity = chunkFrames + 2 * contextFrames;
    std::vector<WindowPrefetch::Window> windows;
    for (int64_t start = 0; start < total; start += chunkFrames) {
        const int64_t end = std::min(total, start + chunkFrames);
        windows.emplace_back(start - std::min(start, contextFrames),
                             end + std::min(total - end, contextFrames));
    }
    // The file is read ahead and written behind on threads of their own, so that this thread only
    // transforms; every chunk is computed exactly as it would be without them. Straight PCM is read ahead
    // already while the noise is summed.
    std::optional<WindowPrefetch> prefetch;
    const auto startReading = [&] {
        if (pcm) {
            prefetch.emplace(from.loader(), channels, sampleRate, capacity, windows);
        }
    };
    const std::vector<Spectrum> noise =
        estimateNoiseMag(from, total, noiseRanges, *frames, isCancelled, startReading);
    second.reset();
    if (!prefetch) {
        prefetch.emplace(from.loader(), channels, sampleRate, capacity, windows);
    }
    std::vector<SpectralFrames::Subtraction> subtractions;
    for (int c = 0; c < channels; ++c) {
        subtractions.push_back(SpectralFrames::subtraction(
            options.amountFor(c), noise[size_t(c)].data(),
            options.protectVoice ? &*options.protectVoice : nullptr, options.protectAmount));
    }

    BackgroundWriter writer(output, channels, chunkFrames, sampleRate);
    std::vector<int64_t> chunkEnds;
    int64_t reported = 0;
    auto reportWritten = [&] {
        for (; reported < writer.written(); ++reported) {
            if (progress) {
                progress(double(chunkEnds[size_t(reported)]) / double(total));
            }
        }
    };

    for (int64_t start = 0; start < total;) {
        checkCancel(isCancelled);
        const int64_t end = std::min(total, start + chunkFrames);
        const int64_t lead = std::min(start, contextFrames);
        const int64_t tail = std::min(total - end, contextFrames);
        const int64_t n = (end - start) + lead + tail;
        const AudioBuffer& window = prefetch->next();
        AudioBuffer out = writer.take();
        for (int c = 0; c < channels; ++c) {
            const float* x = window.channel(c);
            if (options.amountFor(c) <= 0 || n < frameLength) {
                std::memcpy(out.channel(c), x + lead, size_t(end - start) * sizeof(float));
                continue;
            }
            frames->denoise(x, n, subtractions[size_t(c)], lead, lead + (end - start), out.channel(c));
        }
        out.setFrameLength(end - start);
        writer.submit(std::move(out));
        chunkEnds.push_back(end);
        reportWritten();
        start = end;
    }
    writer.finish();
    reportWritten();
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
        frames.denoise(signal.data(), length, subtraction, y.data());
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
