#include "audio/ExportEngine.h"

#include "audio/AudioFileWriter.h"
#include "audio/AudioMixer.h"
#include "audio/BGMOverlay.h"
#include "audio/ProgrammeAudio.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

QList<ExportFormat> ExportFormats::allCases() {
    return {ExportFormat::wav, ExportFormat::m4a};
}

QString ExportFormats::rawValue(ExportFormat format) {
    return format == ExportFormat::wav ? QStringLiteral("wav") : QStringLiteral("m4a");
}

std::optional<ExportFormat> ExportFormats::fromRawValue(const QString& rawValue) {
    for (ExportFormat format : allCases()) {
        if (ExportFormats::rawValue(format) == rawValue) {
            return format;
        }
    }
    return std::nullopt;
}

QString ExportFormats::label(ExportFormat format) {
    return format == ExportFormat::wav ? QStringLiteral("WAV(無圧縮 24bit)")
                                       : QStringLiteral("M4A(AAC 192kbps)");
}

ExportError::ExportError(ExportErrorCode code)
    : DomainError(ErrorDomains::corvale, int(code), QStringLiteral("バッファを確保できません")) {}

bool ExportEngine::isKept(const TranscriptBlock& block) {
    return EditedTimeline::isPlayed(block);
}

double ExportEngine::editedDuration(const QList<TranscriptBlock>& blocks) {
    return EditedTimeline::listing(blocks).duration();
}

double ExportEngine::musicEnd(const QList<BGMClip>& clips) {
    double end = 0;
    for (const BGMClip& clip : clips) {
        if (!clip.isMuted) {
            end = std::max(end, clip.startTime + clip.duration);
        }
    }
    return end;
}

namespace {

// One source file of the export with its reusable input buffer.
struct SourceFile {
    std::unique_ptr<AudioFileReader> reader;
    std::unique_ptr<AudioBuffer> buffer;
};

bool isCancelled(const ExportControl& control) {
    return control.cancel != nullptr && control.cancel->load(std::memory_order_relaxed);
}

// The export's second stage: a writer thread that encodes and writes each finished chunk, while the
// export's own thread reads and mixes the next ones (the encoder, AAC above all, is the slower half). Chunks
// travel through a few buffers allocated up front, in order; memory does not grow with the programme. The
// first failure of the writer is kept and rethrown on the export's thread.
class WriterStage {
public:
    struct Chunk {
        AudioBuffer* buffer = nullptr;
        int64_t frames = 0;
    };
    static constexpr int kBuffers = 4;

    WriterStage(AudioFileWriter& writer, int channels, double sampleRate) : m_writer(writer) {
        try {
            for (int i = 0; i < kBuffers; ++i) {
                m_buffers.push_back(
                    std::make_unique<AudioBuffer>(channels, ExportEngine::bufferFrames, sampleRate));
                m_free.push_back(m_buffers.back().get());
            }
        } catch (const std::bad_alloc&) {
            throw ExportError(ExportErrorCode::bufferAllocation);
        }
        m_thread = std::thread([this] { run(); });
    }
    // Stops the thread without finishing the queue (a cancel or a failure of the export's thread).
    ~WriterStage() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_abandoned = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    // Export's thread: a free buffer to mix into. Rethrows the writer's failure.
    AudioBuffer& acquire() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_free.empty() || m_error; });
        rethrowLocked();
        AudioBuffer* buffer = m_free.front();
        m_free.pop_front();
        return *buffer;
    }
    // Export's thread: hands the mixed chunk on.
    void push(AudioBuffer& buffer, int64_t frames) {
        {
            std::lock_guard lock(m_mutex);
            m_ready.push_back(Chunk{&buffer, frames});
        }
        m_changed.notify_all();
    }
    // Export's thread: waits until everything pushed is written. Rethrows the writer's failure.
    void finish() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_changed.notify_all();
        m_thread.join();
        std::lock_guard lock(m_mutex);
        rethrowLocked();
    }
    int64_t framesWritten() const { return m_written.load(std::memory_order_relaxed); }

private:
    void rethrowLocked() {
        if (m_error) {
            std::rethrow_exception(m_error);
        }
    }
    void run() {
        for (;;) {
            Chunk chunk;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_ready.empty() || m_closed; });
                if (m_abandoned || m_ready.empty()) {
                    return;
                }
                chunk = m_ready.front();
                m_ready.pop_front();
            }
            try {
                chunk.buffer->setFrameLength(chunk.frames);
                m_writer.write(*chunk.buffer);
                m_written.fetch_add(chunk.frames, std::memory_order_relaxed);
            } catch (...) {
                std::lock_guard lock(m_mutex);
                m_error = std::current_exception();
                m_changed.notify_all();
                return;
            }
            {
                std::lock_guard lock(m_mutex);
                m_free.push_back(chunk.buffer);
            }
            m_changed.notify_all();
        }
    }

    AudioFileWriter& m_writer;
    std::vector<std::unique_ptr<AudioBuffer>> m_buffers;
    std::mutex m_mutex; // guards the queues, the flags and the error
    std::condition_variable m_changed;
    std::deque<AudioBuffer*> m_free;
    std::deque<Chunk> m_ready;
    bool m_closed = false;
    bool m_abandoned = false;
    std::exception_ptr m_error;
    std::atomic<int64_t> m_written{0};
    std::thread m_thread;
};

} // namespace

ExportOutcome ExportEngine::exportAudio(const QString& source, const QList<TranscriptBlock>& blocks,
                                        ExportFormat format, const QString& to,
                                        const std::optional<QList<ChannelStrip>>& strips, double masterGain,
                                        const QList<BGMClip>& bgm,
                                        const std::optional<QString>& audioDirectory,
                                        const ExportControl& control) {
    auto main = std::make_unique<AudioFileReader>(source);
    const double sr = main->sampleRate();
    const int outChannels = main->channelCount() > 1 ? 2 : 1;
    const AudioFileSettings settings = format == ExportFormat::m4a
                                           ? AudioFileSettings::m4a(sr, outChannels, 192000)
                                           : AudioFileSettings::wav(sr, outChannels, SampleEncoding::int24);
    if (isCancelled(control)) {
        return ExportOutcome::cancelled;
    }
    AudioFileOutput output(to, settings, QStringLiteral("export-"));
    AudioFileWriter& writer = output.writer();

    const int64_t ramp = static_cast<int64_t>(sr * fadeSeconds);
    AudioMixer mixer;
    std::unique_ptr<BGMOverlay> overlay;
    if (audioDirectory) {
        overlay = std::make_unique<BGMOverlay>(*audioDirectory);
    }
    const float master = float(masterGain);
    const QList<ChannelStrip>* projectStrips = strips ? &*strips : nullptr;

    // The expected length, for the progress: the played blocks at the main rate, or the music's end.
    const EditedTimeline timeline(blocks);
    int64_t expected = 0;
    for (const EditedTimeline::Span& span : timeline.spans()) {
        expected += static_cast<int64_t>(span.length() * sr);
    }
    const double end = overlay ? musicEnd(bgm) : 0.0;
    expected = std::max<int64_t>({expected, static_cast<int64_t>(end * sr), 1});

    std::unordered_map<QString, SourceFile> files; // by path; the main recording first
    files.emplace(source, SourceFile{std::move(main), nullptr});
    // Declared after `output`, so that it stops before the temporary file is removed.
    WriterStage stage(writer, outChannels, sr);
    int64_t w = 0;
    AudioBuffer* out = nullptr;
    const auto writeChunk = [&](int64_t n) {
        if (overlay && !bgm.isEmpty()) {
            overlay->mix(*out, n, double(w) / sr, sr, bgm, master);
        }
        stage.push(*out, n);
        out = nullptr;
        w += n;
        if (control.progress) {
            control.progress(std::min(1.0, double(stage.framesWritten()) / double(expected)));
        }
    };

    const ProgrammeAudio::Opener open = [&files](const QString& path) -> AudioFileReader* {
        auto it = files.find(path);
        if (it == files.end()) {
            try {
                it = files.emplace(path, SourceFile{std::make_unique<AudioFileReader>(path), nullptr}).first;
            } catch (const std::exception&) {
                return nullptr; // the block's own file cannot be opened: left out
            }
        }
        return it->second.reader.get();
    };
    std::vector<float> blockGains;
    for (const EditedTimeline::Span& span : timeline.spans()) {
        const std::optional<ProgrammeAudio::Segment> segment =
            ProgrammeAudio::resolve(span, blocks, span.sourceStart, source, audioDirectory, open);
        if (!segment) {
            continue;
        }
        const TranscriptBlock& block = blocks[span.blockIndex];
        SourceFile& file = files.at(segment->path);
        AudioFileReader& reader = *file.reader;
        if (!file.buffer) {
            try {
                file.buffer =
                    std::make_unique<AudioBuffer>(reader.channelCount(), bufferFrames, reader.sampleRate());
            } catch (const std::bad_alloc&) {
                continue;
            }
        }
        AudioBuffer& in = *file.buffer;
        const int64_t firstFrame = segment->firstFrame;
        const int64_t N = segment->frameCount;
        if (reader.position() != firstFrame) {
            reader.seek(firstFrame);
        }
        const bool useStrips = segment->useStrips;
        const QList<ChannelStrip>* blockStrips = useStrips ? projectStrips : nullptr;
        blockGains.clear();
        if (useStrips && block.channelGains) {
            for (double g : *block.channelGains) {
                blockGains.push_back(float(g));
            }
        }

        int64_t p = 0;
        int64_t n = reader.read(in, std::min(N, bufferFrames));
        while (n > 0) {
            if (isCancelled(control)) {
                return ExportOutcome::cancelled;
            }
            out = &stage.acquire();
            mixer.downmix(in, *out, int(n), blockStrips, master, blockGains);
            if (ramp > 0) {
                // Fades only touch the first and last `ramp` frames of the block.
                for (int64_t k = 0; k < n; ++k) {
                    const int64_t i = p + k;
                    const int64_t j = N - i - 1;
                    if (i >= ramp && j >= ramp) {
                        k = std::max(k, std::min(n, N - ramp - p) - 1); // skip to the fade-out
                        continue;
                    }
                    float factor = i < ramp ? float(i) / float(ramp) : 1.0f;
                    if (j < ramp) {
                        factor = std::min(factor, float(j) / float(ramp));
                    }
                    if (factor < 1.0f) {
                        for (int c = 0; c < outChannels; ++c) {
                            out->channel(c)[k] *= factor;
                        }
                    }
                }
            }
            writeChunk(n);
            p += n;
            if (N - p > 0) {
                n = reader.read(in, std::min(N - p, bufferFrames));
            } else {
                n = 0;
            }
        }
    }

    if (overlay) {
        int64_t T = static_cast<int64_t>(end * sr) - w;
        while (T > 0) {
            if (isCancelled(control)) {
                return ExportOutcome::cancelled;
            }
            const int64_t n = std::min(T, bufferFrames);
            out = &stage.acquire();
            out->clear(n);
            writeChunk(n);
            T -= n;
        }
    }
    stage.finish();
    if (isCancelled(control)) {
        return ExportOutcome::cancelled;
    }
    output.commit();
    if (control.progress) {
        control.progress(1.0);
    }
    return ExportOutcome::completed;
}
