/*
 * Captions a take while it is recorded. The capture thread mixes the take's microphones into a
 * shared Intake. A loop thread for each take wakes on an interval, takes all pending audio once
 * six seconds have gathered, resamples it to 16 kHz, recognises it and posts cleaned lines to the
 * main thread. Intake is the only state these threads share, all of it under its lock. Each Loop
 * carries the take number it was started for, and both its Intake reads and its posted changes are
 * checked against that number, so a superseded loop's output is dropped.
 */
#include "transcription/LiveTranscriber.h"

#include "audio/Resampler.h"
#include "platform/PublishedValue.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

const QString LiveTranscriber::loadingText = QStringLiteral("モデルを準備中…");
const QString LiveTranscriber::runningText = QStringLiteral("ライブ文字起こし中");
const QString LiveTranscriber::loadFailedText = QStringLiteral("モデルを読み込めませんでした");

// What the capture thread and the loop threads share. Every field is guarded by `lock`.
struct LiveTranscriber::Intake {
    std::mutex lock;
    std::vector<float> pending;           // mono samples at the input rate not yet in a chunk
    std::vector<LevelEntry> levelHistory; // one entry per ingested buffer
    QList<int> micChannels;               // the take's microphones in the input buffers
    bool active = false;                  // ingest() takes buffers only while true
    quint64 take = 0;                     // the take the fields above belong to
    double inputSampleRate = 48000;
    double processedTime = 0; // audio already taken into chunks, seconds
};

// One take's loop thread and how to stop it.
struct LiveTranscriber::Loop {
    std::shared_ptr<Intake> intake;
    TranscriptionService::LiveKitLoader loader;
    QPointer<LiveTranscriber> owner; // read on the main thread only (posted lambdas)
    // Where the loop posts to, taken on the main thread when the loop starts: the loop thread must not read
    // it while the application ends.
    QObject* app = nullptr;
    quint64 take = 0;
    QString language;
    QStringList channelNames;
    std::chrono::milliseconds interval{2000};

    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false; // guarded by mutex
    // Set by the loop thread as its last step; reapLoops reads it on the main thread to know that
    // a join will not block.
    std::atomic<bool> done{false};
    std::thread thread; // main thread only

    void cancel() {
        // The flag is set under the mutex before notifying, so a sleep() between its predicate
        // check and its wait cannot miss the wake-up.
        std::lock_guard guard(mutex);
        cancelled = true;
        wake.notify_all();
    }
    bool isCancelled() {
        std::lock_guard guard(mutex);
        return cancelled;
    }
    // Sleeps for the interval unless cancelled meanwhile; true when cancelled.
    bool sleep() {
        std::unique_lock guard(mutex);
        // wait_for with a predicate returns the predicate's value: true when cancel() woke it,
        // false when the interval ran out; spurious wake-ups just wait again.
        return wake.wait_for(guard, interval, [this] { return cancelled; });
    }
    // Runs `change` on the main thread while this loop's take is still the transcriber's current take.
    template <class F> void post(F change) {
        // Queued to the application object, so the change runs on the main thread; owner is null
        // there if the transcriber was destroyed, and a take mismatch means begin() has started a
        // newer take.
        QMetaObject::invokeMethod(
            app,
            [owner = owner, take = take, change] {
                if (owner && owner->m_take == take) {
                    change(*owner);
                }
            },
            Qt::QueuedConnection);
    }
};

// One Intake serves every take; each Loop holds its own shared_ptr to it.
LiveTranscriber::LiveTranscriber(QObject* parent) : QObject(parent), m_intake(std::make_shared<Intake>()) {}

LiveTranscriber::~LiveTranscriber() {
    {
        // Deactivating first makes any further ingest() return at once; cancelling then ends the
        // loops' sleeps, so the joins return once a running load or recognition finishes.
        std::lock_guard guard(m_intake->lock);
        m_intake->active = false;
    }
    cancelLoops();
    for (auto& loop : m_loops) {
        if (loop->thread.joinable()) {
            loop->thread.join();
        }
    }
}

void LiveTranscriber::setEnabled(bool enabled) {
    publishChange(this, m_isEnabled, enabled, &LiveTranscriber::isEnabledChanged);
}

void LiveTranscriber::setStatusText(const QString& text) {
    publishChange(this, m_statusText, text, &LiveTranscriber::statusTextChanged);
}

void LiveTranscriber::setActive(bool active) {
    publishChange(this, m_isActive, active, &LiveTranscriber::isActiveChanged);
}

void LiveTranscriber::cancelLoops() {
    for (auto& loop : m_loops) {
        loop->cancel();
    }
}

void LiveTranscriber::reapLoops() {
    // Only loops whose thread has finished are joined and erased, so begin() never waits on a loop
    // still loading the engine or recognising; cancelled loops still running stay for a later
    // begin() or the destructor.
    for (auto it = m_loops.begin(); it != m_loops.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = m_loops.erase(it);
        } else {
            ++it;
        }
    }
}

qsizetype LiveTranscriber::pendingSampleCount() const {
    std::lock_guard guard(m_intake->lock);
    return qsizetype(m_intake->pending.size());
}

void LiveTranscriber::begin(double sampleRate, const QList<int>& micChannels, const QStringList& channelNames,
                            const QString& language) {
    if (!m_isEnabled || !m_service) {
        return;
    }
    // A new take: the previous loop stops, and anything it still delivers is dropped.
    cancelLoops();
    reapLoops();
    // The number that the new Loop, the Intake and every posted change are compared with.
    ++m_take;
    m_lines.clear();
    emit linesChanged();
    {
        // Reset under the lock because the capture thread may be in ingest(); an old loop still
        // running sees the changed take at its next look and breaks out.
        std::lock_guard guard(m_intake->lock);
        m_intake->pending.clear();
        m_intake->levelHistory.clear();
        m_intake->micChannels = micChannels;
        m_intake->active = true;
        m_intake->take = m_take;
        m_intake->inputSampleRate = sampleRate;
        m_intake->processedTime = 0;
    }
    setActive(true);
    setStatusText(loadingText);

    auto loop = std::make_shared<Loop>();
    loop->intake = m_intake;
    // The loader is copied here on the main thread, so the loop thread never touches the service.
    loop->loader = m_service->liveKitLoader();
    loop->owner = this;
    loop->app = QCoreApplication::instance();
    loop->take = m_take;
    loop->language = language;
    loop->channelNames = channelNames;
    loop->interval = m_loopInterval;
    loop->thread = std::thread(&LiveTranscriber::runLoop, loop);
    m_loops.push_back(loop);
}

void LiveTranscriber::ingest(const float* const* channels, int channelCount, int64_t frames, double at) {
    if (!channels || channelCount <= 0 || frames <= 0) {
        return;
    }
    Intake& intake = *m_intake;
    std::lock_guard guard(intake.lock);
    if (!intake.active) {
        return;
    }
    std::vector<int> kept;
    kept.reserve(size_t(intake.micChannels.size()));
    // Microphone positions beyond this buffer's channel count, or with a null pointer, are
    // skipped, so a buffer with fewer channels is still mixed from what it has.
    for (int channel : intake.micChannels) {
        if (channel >= 0 && channel < channelCount && channels[channel]) {
            kept.push_back(channel);
        }
    }
    if (kept.empty()) {
        return;
    }
    // The mix is built in place at the end of pending: resize zero-fills the new frames, each kept
    // channel is added, and the sum is scaled by 1/kept; e.g. samples 0.4 and 0.2 from two
    // microphones give 0.3.
    const size_t from = intake.pending.size();
    intake.pending.resize(from + size_t(frames), 0.0f);
    float* mix = intake.pending.data() + from;
    LevelEntry entry{at, {}};
    entry.levels.reserve(kept.size());
    for (int channel : kept) {
        const float* samples = channels[channel];
        double squares = 0;
        for (int64_t i = 0; i < frames; ++i) {
            mix[i] += samples[i];
            squares += double(samples[i]) * samples[i];
        }
        // RMS of this channel over the buffer, later summed by dominantChannel.
        entry.levels.push_back(float(std::sqrt(squares / double(frames))));
    }
    const float scale = 1.0f / float(kept.size());
    for (int64_t i = 0; i < frames; ++i) {
        mix[i] *= scale;
    }
    intake.levelHistory.push_back(std::move(entry));
}

// Only stops intake and cancels; the thread is joined at the next begin() or in the destructor,
// and m_take stays the same, so lines of a chunk already being recognised still arrive.
void LiveTranscriber::finish() {
    {
        std::lock_guard guard(m_intake->lock);
        m_intake->active = false;
    }
    setActive(false);
    cancelLoops();
    setStatusText(QString());
}

void LiveTranscriber::runLoop(std::shared_ptr<Loop> loop) {
    Intake& intake = *loop->intake;
    std::shared_ptr<LiveSpeechEngine> kit;
    try {
        kit = loop->loader();
    } catch (...) {
        // No engine for this take: stop taking audio, since nothing would ever consume it.
        {
            std::lock_guard guard(intake.lock);
            // Only when the Intake still belongs to this take: a newer begin() may already have
            // reset it for its own loop.
            if (intake.take == loop->take) {
                intake.active = false;
                // Swapping with an empty vector also releases the capacity, which clear() would
                // keep.
                std::vector<float>().swap(intake.pending);
                intake.levelHistory.clear();
            }
        }
        loop->post([](LiveTranscriber& t) { t.setStatusText(loadFailedText); });
        loop->done = true;
        return;
    }
    // Checked again on the main thread as well, since finish() may have run while the engine
    // loaded.
    if (!loop->isCancelled()) {
        loop->post([](LiveTranscriber& t) {
            if (t.m_isActive) {
                t.setStatusText(runningText);
            }
        });
    }
    const LiveDecodingOptions options = LiveDecodingOptions::captions(loop->language);
    // Cancellation is checked before and during each sleep, so a cancelled loop ends at the next
    // check rather than in the middle of a chunk.
    while (!loop->isCancelled() && !loop->sleep()) {
        // Take all pending audio once a chunk's worth has gathered.
        std::vector<float> chunk;
        std::vector<LevelEntry> history;
        double chunkStart = 0;
        double rate = 0;
        {
            std::lock_guard guard(intake.lock);
            // begin() has reset the Intake for a newer take: stop without touching its audio.
            if (intake.take != loop->take) {
                break;
            }
            rate = intake.inputSampleRate;
            // E.g. 48000 Hz × 6 s = 288000 samples; with fewer, or a non-positive rate, the loop
            // goes back to sleep.
            const size_t needed = size_t(std::max(0.0, rate * chunkSeconds));
            if (!(rate > 0) || intake.pending.size() < needed) {
                continue;
            }
            // All pending audio is taken, not just six seconds, so a chunk runs longer when the
            // loop woke late; the swap leaves pending empty for the capture thread.
            chunk.swap(intake.pending);
            // The chunk's offset on the take's time line comes from the samples consumed, not from
            // buffer times; e.g. after 288000 samples at 48 kHz the next chunk starts at 6 s.
            chunkStart = intake.processedTime;
            intake.processedTime += double(chunk.size()) / rate;
            // The history is copied before it is cut; entries from one second before the new
            // processed time on are kept, so the start of the next chunk still finds levels within
            // dominantChannel's 0.1 s margin.
            history = intake.levelHistory;
            const double keepFrom = intake.processedTime - 1.0;
            std::erase_if(intake.levelHistory, [keepFrom](const LevelEntry& e) { return e.time < keepFrom; });
        }

        // Resampling and recognition run outside the lock, so capture never waits on them.
        const auto samples = resampleTo16k(chunk, rate);
        // A failed resample or recognition drops the chunk; its time is already counted, so later
        // lines keep their positions.
        if (!samples) {
            continue;
        }
        QList<LiveSpeechResult> results;
        try {
            results = kit->transcribe(std::span<const float>(*samples), options);
        } catch (...) {
            continue; // the chunk is dropped; the next one is tried normally
        }
        QList<Line> lines;
        for (const LiveSpeechResult& result : results) {
            for (const LiveSpeechSegment& segment : result.segments) {
                const QString text = cleanedText(segment.text);
                if (text.isEmpty() || TranscriptionService::isHallucination(text)) {
                    continue;
                }
                Line line;
                line.time = chunkStart + segment.start;
                line.text = text;
                // The dominant microphone is looked up over the segment's span on the take's time
                // line; a name is given only when that position exists in channelNames.
                line.channelIndex =
                    dominantChannel(history, chunkStart + segment.start, chunkStart + segment.end);
                if (line.channelIndex && *line.channelIndex < loop->channelNames.size()) {
                    line.channelName = loop->channelNames.at(*line.channelIndex);
                }
                lines.append(line);
            }
        }
        if (!lines.isEmpty()) {
            // Lines are copied into the lambda; post() discards them if a newer take has begun
            // meanwhile.
            loop->post([lines](LiveTranscriber& t) {
                t.m_lines.append(lines);
                emit t.linesChanged();
            });
        }
    }
    // Set last, so reapLoops may join this thread without waiting.
    loop->done = true;
}

QString LiveTranscriber::cleanedText(const QString& text) {
    // Removes every "<|…|>" run with no bar inside, wherever it stands; trimming then drops the
    // spaces the removal leaves at the ends.
    static const QRegularExpression specialTokens(QStringLiteral("<\\|[^|]*\\|>"));
    QString cleaned = text;
    cleaned.remove(specialTokens);
    return cleaned.trimmed();
}

std::optional<std::vector<float>> LiveTranscriber::resampleTo16k(std::span<const float> samples,
                                                                 double rate) {
    if (rate == LiveSpeechEngine::sampleRate) {
        return std::vector<float>(samples.begin(), samples.end());
    }
    try {
        Resampler resampler(rate, LiveSpeechEngine::sampleRate, 1);
        // Room for the resampler's stated capacity plus 1024 spare samples for what flush() still
        // emits.
        std::vector<float> out(size_t(resampler.outputCapacityFor(int64_t(samples.size()))) + 1024);
        const float* inputs[] = {samples.data()};
        float* outputs[] = {out.data()};
        int64_t made = resampler.process(inputs, int64_t(samples.size()), outputs, int64_t(out.size()));
        // flush() is called until it yields nothing, so the resampler's buffered tail reaches the
        // output; each call writes after what was already made.
        for (;;) {
            float* rest[] = {out.data() + made};
            const int64_t more = resampler.flush(rest, int64_t(out.size()) - made);
            if (more <= 0) {
                break;
            }
            made += more;
        }
        // Nothing produced counts as a failure, as does any exception from the resampler.
        if (made <= 0) {
            return std::nullopt;
        }
        out.resize(size_t(made));
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<int> LiveTranscriber::dominantChannel(const std::vector<LevelEntry>& history, double start,
                                                    double end) {
    std::vector<double> sums;
    bool any = false;
    for (const LevelEntry& entry : history) {
        // Entries are matched by their start time with 0.1 s of slack; e.g. for 3.0–5.0 s, entries
        // at 2.95 and 5.08 count, one at 2.85 does not.
        if (entry.time < start - 0.1 || entry.time > end + 0.1) {
            continue;
        }
        if (!any) {
            any = true;
            // The first matching entry fixes the number of microphones; with only one there is
            // nothing to choose.
            if (entry.levels.size() < 2) {
                return std::nullopt;
            }
            sums.assign(entry.levels.size(), 0.0);
        }
        // Later entries with more levels add only the first ones; those with fewer add what they
        // have.
        for (size_t i = 0; i < sums.size() && i < entry.levels.size(); ++i) {
            sums[i] += entry.levels[i];
        }
    }
    if (!any) {
        return std::nullopt;
    }
    const auto best = std::max_element(sums.begin(), sums.end()); // the first of equal sums
    // A largest sum that is not above zero means silence and gives nothing; e.g. sums {0.2, 0.5,
    // 0.5} give position 1.
    if (!(*best > 0)) {
        return std::nullopt;
    }
    return int(best - sums.begin());
}
