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
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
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

bool isCancelled(const ExportControl& control) {
    return control.cancel != nullptr && control.cancel->load(std::memory_order_relaxed);
}

// A bounded hand-off between two stages of the export, for one producer and one consumer: the producer
// waits while it is full, the consumer while it is empty. stop() wakes both for good (the export returns:
// finished, cancelled or failed), after which nothing more passes.
template <typename T> class Handoff {
public:
    explicit Handoff(size_t capacity) : m_capacity(capacity) {}

    // Producer only. False once stopped (the item is dropped).
    bool push(T item) {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_items.size() < m_capacity || m_stopped; });
            if (m_stopped) {
                return false;
            }
            m_items.push_back(std::move(item));
        }
        m_changed.notify_all();
        return true;
    }
    // Consumer only. Nothing once stopped.
    std::optional<T> pop() {
        std::optional<T> item;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_items.empty() || m_stopped; });
            if (m_stopped) {
                return std::nullopt;
            }
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        m_changed.notify_all();
        return item;
    }
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

private:
    const size_t m_capacity;
    std::mutex m_mutex; // guards the items and the flag
    std::condition_variable m_changed;
    std::deque<T> m_items;
    bool m_stopped = false;
};

// The export's last stage: a writer thread that encodes and writes each finished chunk. Chunks travel
// through a few buffers allocated up front, in order; memory does not grow with the programme. The first
// failure of the writer is kept and rethrown to the stage that next asks for a buffer, and by finish().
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
    // Stops the thread without finishing the queue (a cancel or a failure of another stage).
    ~WriterStage() {
        abandon();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    // Any thread: stops the writer after the chunk it is writing and wakes a stage waiting in acquire().
    void abandon() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            m_abandoned = true;
        }
        m_changed.notify_all();
    }
    // The mixing stage: a free buffer to mix into; null once abandoned. Rethrows the writer's failure.
    AudioBuffer* acquire() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_free.empty() || m_error || m_abandoned; });
        rethrowLocked();
        if (m_abandoned) {
            return nullptr;
        }
        AudioBuffer* buffer = m_free.front();
        m_free.pop_front();
        return buffer;
    }
    // The export's thread: hands a finished chunk on.
    void push(AudioBuffer& buffer, int64_t frames) {
        {
            std::lock_guard lock(m_mutex);
            m_ready.push_back(Chunk{&buffer, frames});
        }
        m_changed.notify_all();
    }
    // The export's thread: waits until everything pushed is written. Rethrows the writer's failure.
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

// One chunk of source frames as read, with what the mixing stage needs to know of its block. Owned by the
// reading stage while it fills it and by the mixing stage until it has mixed it.
struct InputChunk {
    std::vector<float> samples;
    std::vector<float*> channels; // into `samples`, bufferFrames apart
    double sampleRate = 0;
    int64_t blockOffset = 0; // frames of the block before this chunk
    int64_t blockFrames = 0;
    const QList<ChannelStrip>* strips = nullptr;
    std::vector<float> blockGains;

    // Room for `count` channels. Throws std::bad_alloc.
    void shape(int count) {
        samples.resize(size_t(count) * size_t(ExportEngine::bufferFrames));
        channels.resize(size_t(count));
        for (size_t c = 0; c < channels.size(); ++c) {
            channels[c] = samples.data() + c * size_t(ExportEngine::bufferFrames);
        }
    }
};

// What passes from stage to stage, in programme order: a chunk of audio, the end, or the failure of a stage
// (after every chunk before it, so the first failure in programme order is the one reported).
struct Message {
    enum class Kind { audio, end, failed };
    Kind kind = Kind::audio;
    int64_t frames = 0;
    InputChunk* input = nullptr;   // reading → mixing; null for the music's tail, which starts as silence
    AudioBuffer* output = nullptr; // mixing → envelope → music → writing
    float* presence = nullptr;     // envelope → music: the ducking presence of each frame
    std::exception_ptr error;

    static Message audioOf(int64_t frames, InputChunk* input) {
        Message m;
        m.frames = frames;
        m.input = input;
        return m;
    }
    static Message last() {
        Message m;
        m.kind = Kind::end;
        return m;
    }
    static Message failure(std::exception_ptr error) {
        Message m;
        m.kind = Kind::failed;
        m.error = std::move(error);
        return m;
    }
};

// The 5 ms fade at both edges of a block, on the `n` frames of `out` that follow `p` frames of a block of
// `N` frames.
void fadeBlockEdges(float* const* out, int channels, int64_t n, int64_t p, int64_t N, int64_t ramp) {
    if (ramp <= 0) {
        return;
    }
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
            for (int c = 0; c < channels; ++c) {
                out[c][k] *= factor;
            }
        }
    }
}

// A few helper threads that run the jobs of one call together with the calling thread: job i runs on the
// caller when i is a multiple of (helpers + 1), otherwise on helper i mod (helpers + 1) − 1. Every helper
// takes part in every call, so a call's jobs and counts never meet another call's. The mixing stage's,
// for the groups of equalisers of a recording with more than four channels.
class FanoutThreads {
public:
    explicit FanoutThreads(int helpers) : m_share(helpers + 1) {
        for (int h = 0; h < helpers; ++h) {
            m_threads.emplace_back([this, h] { serve(h + 1); });
        }
    }
    ~FanoutThreads() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_threads) {
            t.join();
        }
    }
    FanoutThreads(const FanoutThreads&) = delete;
    FanoutThreads& operator=(const FanoutThreads&) = delete;

    // The calling thread only.
    void run(int count, const std::function<void(int)>& job) {
        const int share = m_share;
        if (count <= 1 || share == 1) {
            for (int i = 0; i < count; ++i) {
                job(i);
            }
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_job = &job;
            m_count = count;
            m_pending = m_share - 1;
            ++m_call;
        }
        m_changed.notify_all();
        for (int i = 0; i < count; i += share) {
            job(i);
        }
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_pending == 0; });
        m_job = nullptr;
    }

private:
    void serve(int offset) {
        const int share = m_share;
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int)>* job = nullptr;
            int count = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_call != seen || m_stopped; });
                if (m_stopped) {
                    return;
                }
                seen = m_call;
                job = m_job;
                count = m_count;
            }
            for (int i = offset; i < count; i += share) {
                (*job)(i);
            }
            {
                std::lock_guard lock(m_mutex);
                --m_pending;
            }
            m_changed.notify_all();
        }
    }

    const int m_share; // the helpers and the caller
    std::vector<std::thread> m_threads;
    std::mutex m_mutex; // guards everything below
    std::condition_variable m_changed;
    const std::function<void(int)>* m_job = nullptr;
    int m_count = 0;
    int m_pending = 0;
    uint64_t m_call = 0;
    bool m_stopped = false;
};

// The loop of a stage between two others: takes each message from `in`, lets `work` do its part to a chunk of
// audio (false: the export is stopping) and hands it on to `out`, until the end or a failure has passed. A
// failure of `work` is handed on in place of the chunk.
void passOn(Handoff<Message>& in, Handoff<Message>& out, const std::function<bool(Message&)>& work) {
    for (;;) {
        std::optional<Message> message = in.pop();
        if (!message) {
            return;
        }
        if (message->kind == Message::Kind::audio) {
            try {
                if (!work(*message)) {
                    return;
                }
            } catch (...) {
                out.push(Message::failure(std::current_exception()));
                return;
            }
        }
        const bool last = message->kind != Message::Kind::audio;
        if (!out.push(std::move(*message)) || last) {
            return;
        }
    }
}

// Stops every stage's waits and joins their threads when the export returns, however it returns.
class StageThreads {
public:
    explicit StageThreads(std::function<void()> stopAll) : m_stopAll(std::move(stopAll)) {}
    ~StageThreads() {
        m_stopAll();
        for (std::thread& t : m_threads) {
            t.join();
        }
    }
    StageThreads(const StageThreads&) = delete;
    StageThreads& operator=(const StageThreads&) = delete;
    void start(std::function<void()> body) { m_threads.emplace_back(std::move(body)); }

private:
    std::function<void()> m_stopAll;
    std::vector<std::thread> m_threads;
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

    const int64_t ramp = static_cast<int64_t>(sr * fadeSeconds);
    std::unique_ptr<BGMOverlay> overlay;
    if (audioDirectory) {
        overlay = std::make_unique<BGMOverlay>(*audioDirectory);
    }
    const bool withMusic = overlay && !bgm.isEmpty();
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

    // The stages, each on its own thread, in programme order: reading (the source files, block after block),
    // mixing (the strips' equalisers and the downmix, the block-edge fades), the envelope (the ducking
    // presence of the mixed programme: one serial follower, when there is music), the music (the clips added
    // under that presence; on this thread, which reports the progress), writing. Each stage does for a chunk
    // exactly what one thread doing all of them would, in the same order, so the file is the same sample for
    // sample; what carries state from chunk to chunk (the equalisers' memories, the envelope, the open
    // files) belongs to one stage. Between them a few chunks at most: memory does not grow with the
    // programme.
    constexpr int kInputChunks = 3;
    std::vector<InputChunk> inputs(kInputChunks);
    Handoff<InputChunk*> freeInputs(kInputChunks);
    for (InputChunk& input : inputs) {
        freeInputs.push(&input);
    }
    Handoff<Message> toMixing(2);
    Handoff<Message> toEnvelope(2);
    Handoff<Message> toMusic(2);
    Handoff<Message>& afterMixing = withMusic ? toEnvelope : toMusic;
    constexpr int kPresences = WriterStage::kBuffers; // one for each output buffer in flight
    std::vector<float> presences;
    Handoff<float*> freePresences(kPresences);
    if (withMusic) {
        try {
            presences.resize(size_t(kPresences) * size_t(bufferFrames));
        } catch (const std::bad_alloc&) {
            throw ExportError(ExportErrorCode::bufferAllocation);
        }
        for (int i = 0; i < kPresences; ++i) {
            freePresences.push(presences.data() + size_t(i) * size_t(bufferFrames));
        }
    }
    std::unordered_map<QString, std::unique_ptr<AudioFileReader>> files; // by path; the reading stage's
    files.emplace(source, std::move(main));
    AudioMixer mixer; // the mixing stage's
    // The equalisers of up to four channels run as one group in lanes; more channels make more groups,
    // which the mixing stage runs on helpers beside it (at most three: the other stages need cores too).
    const int groups = (files.at(source)->channelCount() + 3) / 4;
    FanoutThreads fanout(std::clamp(groups - 1, 0, 3));
    mixer.setFanout([&fanout](int count, const std::function<void(int)>& job) { fanout.run(count, job); });
    // Declared after `output`, so that it stops before the temporary file is removed, and after everything
    // the stages use, so that they have stopped before it goes.
    WriterStage writing(output.writer(), outChannels, sr);
    StageThreads threads([&] {
        freeInputs.stop();
        toMixing.stop();
        toEnvelope.stop();
        freePresences.stop();
        toMusic.stop();
        writing.abandon();
    });

    threads.start([&] {
        const ProgrammeAudio::Opener open = [&files](const QString& path) -> AudioFileReader* {
            auto it = files.find(path);
            if (it == files.end()) {
                try {
                    it = files.emplace(path, std::make_unique<AudioFileReader>(path)).first;
                } catch (const std::exception&) {
                    return nullptr; // the block's own file cannot be opened: left out
                }
            }
            return it->second.get();
        };
        try {
            int64_t w = 0;
            for (const EditedTimeline::Span& span : timeline.spans()) {
                const std::optional<ProgrammeAudio::Segment> segment =
                    ProgrammeAudio::resolve(span, blocks, span.sourceStart, source, audioDirectory, open);
                if (!segment) {
                    continue;
                }
                const TranscriptBlock& block = blocks[span.blockIndex];
                AudioFileReader& reader = *files.at(segment->path);
                const int64_t N = segment->frameCount;
                if (reader.position() != segment->firstFrame) {
                    reader.seek(segment->firstFrame);
                }
                for (int64_t p = 0; p < N;) {
                    if (isCancelled(control)) {
                        toMixing.push(Message::last());
                        return;
                    }
                    const std::optional<InputChunk*> slot = freeInputs.pop();
                    if (!slot) {
                        return;
                    }
                    InputChunk& in = **slot;
                    try {
                        in.shape(reader.channelCount());
                    } catch (const std::bad_alloc&) {
                        freeInputs.push(&in);
                        break; // no room for this file's channels: the block is left out
                    }
                    const int64_t n = reader.read(in.channels.data(), std::min(N - p, bufferFrames));
                    if (n <= 0) {
                        freeInputs.push(&in);
                        break;
                    }
                    in.sampleRate = reader.sampleRate();
                    in.blockOffset = p;
                    in.blockFrames = N;
                    in.strips = segment->useStrips ? projectStrips : nullptr;
                    in.blockGains.clear();
                    if (segment->useStrips && block.channelGains) {
                        for (double g : *block.channelGains) {
                            in.blockGains.push_back(float(g));
                        }
                    }
                    if (!toMixing.push(Message::audioOf(n, &in))) {
                        return;
                    }
                    p += n;
                    w += n;
                }
            }
            // The music runs on after the last block until its end.
            for (int64_t T = overlay ? static_cast<int64_t>(end * sr) - w : 0; T > 0;) {
                if (isCancelled(control)) {
                    break;
                }
                const int64_t n = std::min(T, bufferFrames);
                if (!toMixing.push(Message::audioOf(n, nullptr))) {
                    return;
                }
                T -= n;
            }
            toMixing.push(Message::last());
        } catch (...) {
            toMixing.push(Message::failure(std::current_exception()));
        }
    });

    threads.start([&] {
        passOn(toMixing, afterMixing, [&](Message& message) {
            message.output = writing.acquire();
            if (message.output == nullptr) {
                return false;
            }
            AudioBuffer& out = *message.output;
            const int n = int(message.frames);
            if (InputChunk* in = message.input) {
                mixer.downmix(in->channels.data(), int(in->channels.size()), in->sampleRate, out.data(),
                              outChannels, n, in->strips, master, in->blockGains);
                fadeBlockEdges(out.data(), outChannels, n, in->blockOffset, in->blockFrames, ramp);
                message.input = nullptr;
                freeInputs.push(in);
            } else {
                out.clear(n);
            }
            return true;
        });
    });

    if (withMusic) {
        threads.start([&] {
            passOn(toEnvelope, toMusic, [&](Message& message) {
                const std::optional<float*> presence = freePresences.pop();
                if (!presence) {
                    return false;
                }
                message.presence = *presence;
                overlay->measure(message.output->data(), outChannels, message.frames, sr, *presence);
                return true;
            });
        });
    }

    // The music stage, on the export's thread, which also reports the progress.
    int64_t w = 0;
    for (;;) {
        if (isCancelled(control)) {
            return ExportOutcome::cancelled;
        }
        std::optional<Message> message = toMusic.pop();
        if (!message || message->kind == Message::Kind::end) {
            break;
        }
        if (message->kind == Message::Kind::failed) {
            std::rethrow_exception(message->error);
        }
        AudioBuffer& out = *message->output;
        const int64_t n = message->frames;
        if (withMusic) {
            overlay->addMusic(out.data(), outChannels, n, double(w) / sr, sr, bgm, master, message->presence);
            freePresences.push(message->presence);
        }
        writing.push(out, n);
        w += n;
        if (control.progress) {
            control.progress(std::min(1.0, double(writing.framesWritten()) / double(expected)));
        }
    }
    writing.finish();
    if (isCancelled(control)) {
        return ExportOutcome::cancelled;
    }
    output.commit();
    if (control.progress) {
        control.progress(1.0);
    }
    return ExportOutcome::completed;
}
