/*
 * Plays the edited programme from one recording and any per-block audio files. play() turns the
 * timeline's spans into frame segments and prefills a ring of mixed chunks on the calling thread.
 * It then opens an output stream whose callback copies from that ring, and starts a feeder thread
 * that keeps the ring full. A shared generation counter, bumped by each play() and stop(), makes
 * any older feed stop scheduling. A timer's tick() maps the frames the device has processed onto
 * the schedule to move the clock and the current block, and ends playback at the end or on a
 * failure.
 */
#include "audio/PlaybackEngine.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioMixer.h"
#include "audio/BGMOverlay.h"
#include "audio/ExportEngine.h"
#include "audio/MediaError.h"
#include "audio/PlaybackClock.h"
#include "audio/ProgrammeAudio.h"
#include "model/CorvaleProject.h"
#include "platform/AudioDevices.h"
#include "platform/PublishedValue.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <thread>
#include <unordered_map>

// Only blocks that carry channel gains get an entry, keyed by block id; the feeder applies no
// block gains to a segment whose block has no entry.
std::shared_ptr<const PlaybackSnapshot> PlaybackSnapshot::fromProject(const CorvaleProject& project) {
    auto snapshot = std::make_shared<PlaybackSnapshot>();
    snapshot->strips = project.mixerStrips;
    snapshot->masterGain = project.masterGain;
    for (const TranscriptBlock& block : project.blocks) {
        if (block.channelGains) {
            snapshot->blockGains.insert(block.id, *block.channelGains);
        }
    }
    snapshot->bgm = project.bgm;
    return snapshot;
}

// One playback run's feed: the segments and their files (feeder thread), the ring of chunk slots (feeder
// writes, device thread reads) and the feeder thread itself.
struct PlaybackEngine::Feed {
    // One contiguous run of frames from one file, in playing order; `blockID` finds the block's
    // gains in the snapshot.
    struct Segment {
        int64_t start = 0; // first frame in the source file
        int64_t count = 0;
        QString file;
        bool useStrips = true; // the project's strips and the block's channel gains
        QUuid blockID;
    };
    // One reader per path, shared by every segment that plays from it; the buffer takes the
    // reader's channel count and rate.
    struct SourceFile {
        std::unique_ptr<AudioFileReader> reader;
        std::unique_ptr<AudioBuffer> buffer; // chunkFrames, made on first use
    };

    // Constant after construction.
    int outChannels = 2;
    double sampleRate = 48000;
    quint64 generation = 0;
    // Shared with the engine: once it no longer equals `generation`, this feed is stale and
    // schedules nothing more.
    std::shared_ptr<std::atomic<quint64>> currentGeneration;
    // Read once per chunk, so a setSnapshot() during playback changes the mix from the next chunk
    // on.
    std::shared_ptr<SnapshotHolder> snapshots;

    // Feeder thread only (the main thread before the feeder starts).
    std::unordered_map<QString, SourceFile> files;
    QList<Segment> segments;
    int segmentIndex = 0;
    int64_t positionInSegment = 0;
    AudioMixer mixer;
    std::unique_ptr<BGMOverlay> overlay;
    int64_t outputFramesFed = 0;
    // Programme seconds where this run starts; for example, origin 12 s with 96000 frames fed at
    // 48000 Hz puts the next chunk's BGM at 14 s.
    double outputOrigin = 0;
    std::vector<float> blockGains;

    // The ring. Slot data is made before the stream starts and never reallocated. A slot is written by the
    // feeder only while written − consumed < prefillChunks, and read by the device thread only after the
    // feeder published it by advancing `written`.
    std::vector<float> slotData[prefillChunks]; // outChannels × chunkFrames each
    // Frames valid in each slot, fewer than chunkFrames for the last chunk of a segment.
    int64_t slotFrames[prefillChunks] = {};
    std::atomic<quint64> written{0};   // feeder writes
    std::atomic<quint64> consumed{0};  // device thread writes
    // Frames already copied out of the slot at `consumed`, so a device buffer may end in the
    // middle of a chunk.
    int64_t readOffset = 0;            // device thread only
    std::atomic<bool> finished{false}; // feeder: no more chunks
    // Why the feed ended early: written by the feeder (or by play() while it prefills) before it sets
    // `failed`; read by the main thread only after it saw `failed`.
    std::optional<DomainError> failure;
    std::exception_ptr thrown; // the same failure as thrown, with its own type
    std::atomic<bool> failed{false};

    std::thread thread;
    std::mutex wakeMutex; // the feeder sleeps on it; never taken by the callback
    std::condition_variable wake;
    bool stopRequested = false; // guarded by wakeMutex

    bool isCurrent() const { return currentGeneration->load(std::memory_order_acquire) == generation; }

    // The release store on `failed` comes after both `failure` and `thrown` are written, so a
    // reader that sees `failed` with acquire also sees them.
    template <typename Error> void fail(const Error& error) {
        failure = error;
        thrown = std::make_exception_ptr(error);
        failed.store(true, std::memory_order_release);
    }

    // Feeder thread: mixes the next chunk into the free slot and publishes it. False when there is no
    // more (every segment consumed, a read error, or a stale generation); a read error is kept in
    // `failure`.
    bool scheduleNextChunk() {
        // A feed replaced by stop() or another play() stops at once.
        if (!isCurrent()) {
            return false;
        }
        while (segmentIndex < segments.size()) {
            const Segment& segment = segments[segmentIndex];
            auto it = files.find(segment.file);
            // A segment whose path has no reader ends the feed without a failure.
            if (it == files.end()) {
                return false;
            }
            SourceFile& file = it->second;
            // Made on first use; if it cannot be allocated, this is reported as an ExportError.
            if (!file.buffer) {
                try {
                    file.buffer = std::make_unique<AudioBuffer>(file.reader->channelCount(), chunkFrames,
                                                                file.reader->sampleRate());
                } catch (const std::exception&) {
                    fail(ExportError(ExportErrorCode::bufferAllocation));
                    return false;
                }
            }
            // A segment that has been fully read, or that is empty, moves the feed on to the next
            // segment.
            const int64_t left = segment.count - positionInSegment;
            if (left <= 0) {
                ++segmentIndex;
                positionInSegment = 0;
                continue;
            }
            int64_t n = 0;
            try {
                // Consecutive chunks of one segment read on without a seek; a seek happens only
                // when another segment moved the shared reader.
                if (file.reader->position() != segment.start + positionInSegment) {
                    file.reader->seek(segment.start + positionInSegment);
                }
                n = file.reader->read(*file.buffer, std::min<int64_t>(left, chunkFrames));
            } catch (const MediaError& error) {
                fail(error);
                return false;
            } catch (const DomainError& error) {
                fail(error);
                return false;
            } catch (const std::exception& error) {
                fail(MediaError(MediaErrorCode::readFailed, segment.file, QString::fromUtf8(error.what())));
                return false;
            }
            // A read that gives no frames ends the segment early rather than retrying.
            if (n <= 0) {
                ++segmentIndex;
                positionInSegment = 0;
                continue;
            }
            positionInSegment += n;

            const std::shared_ptr<const PlaybackSnapshot> snapshot = snapshots->get();
            static const PlaybackSnapshot defaults;
            // With no snapshot set, a default-built snapshot supplies the mix.
            const PlaybackSnapshot& mix = snapshot ? *snapshot : defaults;
            const QList<ChannelStrip>* strips = nullptr;
            blockGains.clear();
            // Segments that do not use the strips get neither strips nor block gains; the master
            // gain still applies.
            if (segment.useStrips) {
                strips = mix.strips ? &*mix.strips : nullptr;
                if (auto gains = mix.blockGains.constFind(segment.blockID);
                    gains != mix.blockGains.constEnd()) {
                    for (double g : *gains) {
                        blockGains.push_back(float(g));
                    }
                }
            }
            const float master = float(mix.masterGain);
            // hasFreeSlot() held before this call, so the device thread is not reading the slot at
            // `written` modulo the ring size.
            const quint64 slot = written.load(std::memory_order_relaxed) % prefillChunks;
            // The second pointer is used only when outChannels is 2; a mono feed fills only the
            // first chunkFrames of the slot.
            float* out[2] = {slotData[slot].data(), slotData[slot].data() + chunkFrames};
            mixer.downmix(file.buffer->data(), file.buffer->channelCount(), file.buffer->sampleRate(), out,
                          outChannels, int(n), strips, master, blockGains);
            if (overlay && !mix.bgm.isEmpty()) {
                overlay->mix(out, outChannels, n, outputOrigin + double(outputFramesFed) / sampleRate,
                             sampleRate, mix.bgm, master);
            }
            outputFramesFed += n;
            slotFrames[slot] = n;
            // A chunk mixed while the run was being replaced is not published.
            if (!isCurrent()) {
                return false;
            }
            // The release makes slotData and slotFrames visible to the device thread's acquire
            // load of `written`.
            written.fetch_add(1, std::memory_order_release);
            return true;
        }
        return false;
    }

    bool hasFreeSlot() const {
        // `written` is changed only on this side, so relaxed suffices. The acquire on `consumed`
        // orders the device's reads of a slot before the feeder overwrites it.
        return written.load(std::memory_order_relaxed) - consumed.load(std::memory_order_acquire) <
               quint64(prefillChunks);
    }

    // Feeder thread: keep the ring full until the feed runs out or the run stops.
    void run() {
        // Nothing notifies except stopThread(), so the 5 ms timeout is how a slot freed by the
        // device is noticed. Once `finished` is set, the thread idles in these waits until it is
        // stopped or its generation goes stale.
        for (;;) {
            {
                std::unique_lock lock(wakeMutex);
                wake.wait_for(lock, std::chrono::milliseconds(5),
                              [this] { return stopRequested || (hasFreeSlot() && !finished.load()); });
                if (stopRequested) {
                    return;
                }
            }
            while (hasFreeSlot() && !finished.load(std::memory_order_relaxed)) {
                if (!scheduleNextChunk()) {
                    finished.store(true, std::memory_order_release);
                }
            }
            // A stale generation ends the thread even before stopThread() joins it.
            if (!isCurrent()) {
                return;
            }
        }
    }

    // Device thread: copies queued frames into the zeroed output buffer. Keeps the real-time rule.
    void render(const AudioBufferView& buffer) {
        // Copies across slot boundaries until the device buffer is full. Channels beyond the
        // feed's reuse its last channel, so a stereo device playing a mono feed gets channel 0
        // twice.
        int done = 0;
        while (done < buffer.frameCount) {
            const quint64 r = consumed.load(std::memory_order_relaxed);
            if (r == written.load(std::memory_order_acquire)) {
                return; // ran dry: the rest stays silent
            }
            const quint64 slot = r % prefillChunks;
            const int64_t n = std::min<int64_t>(slotFrames[slot] - readOffset, buffer.frameCount - done);
            const float* data = slotData[slot].data();
            for (int c = 0; c < buffer.channelCount; ++c) {
                const float* from = data + int64_t(std::min(c, outChannels - 1)) * chunkFrames + readOffset;
                std::memcpy(buffer.channels[c] + done, from, size_t(n) * sizeof(float));
            }
            done += int(n);
            readOffset += n;
            // A slot that has been fully read goes back to the feeder through the release store on
            // `consumed`.
            if (readOffset >= slotFrames[slot]) {
                readOffset = 0;
                consumed.store(r + 1, std::memory_order_release);
            }
        }
    }

    // The flag is set under the mutex so the wait's predicate cannot miss it; join() waits for any
    // chunk being mixed.
    void stopThread() {
        {
            std::lock_guard lock(wakeMutex);
            stopRequested = true;
        }
        wake.notify_all();
        if (thread.joinable()) {
            thread.join();
        }
    }
};

// The generation counter and snapshot holder are shared pointers so that each Feed keeps its own
// references to them.
PlaybackEngine::PlaybackEngine(QObject* parent)
    : QObject(parent), m_clock(new PlaybackClock(this)),
      m_generation(std::make_shared<std::atomic<quint64>>(0)),
      m_snapshot(std::make_shared<SnapshotHolder>()) {}

PlaybackEngine::~PlaybackEngine() {
    stop();
}

// Locked because the feeder thread reads the holder while it mixes.
void PlaybackEngine::setSnapshot(std::shared_ptr<const PlaybackSnapshot> snapshot) {
    std::lock_guard lock(m_snapshot->mutex);
    m_snapshot->snapshot = std::move(snapshot);
}

void PlaybackEngine::play(const QString& fileURL, const QList<TranscriptBlock>& blocks,
                          std::optional<QUuid> startingAt, double startOffsetInBlock,
                          std::shared_ptr<const PlaybackSnapshot> snapshot,
                          const std::optional<QString>& audioDirectory) {
    // Closes the previous stream and joins its feeder before anything new is set up.
    stop();
    setFailure(std::nullopt);
    m_lastRequest = Request{fileURL, blocks, audioDirectory};
    setSnapshot(std::move(snapshot));

    // An unopenable recording throws here, after the request is stored, so resume() and playFrom()
    // try it again.
    auto main = std::make_unique<AudioFileReader>(fileURL); // throws MediaError
    const double rate = main->sampleRate();
    // Any source with more than one channel plays in stereo; a mono source plays mono.
    const int outChannels = main->channelCount() > 1 ? 2 : 1;
    if (!(rate > 0)) {
        return;
    }

    const EditedTimeline timeline(blocks);
    const QList<EditedTimeline::Span>& spans = timeline.spans();
    if (spans.isEmpty()) {
        return;
    }
    // From the start block's span (the first when it is absent or not played), at the offset unless it lies
    // within 0.05 s of the block's end.
    qsizetype first = 0;
    ProgramTime origin(0);
    SourceTime firstStart = spans.first().sourceStart;
    if (startingAt) {
        const auto at = std::find_if(spans.cbegin(), spans.cend(),
                                     [&](const EditedTimeline::Span& s) { return s.blockID == *startingAt; });
        if (at != spans.cend()) {
            first = at - spans.cbegin();
            origin = at->programStart;
            firstStart = at->sourceStart;
            // For example, in a 3 s block an offset of 1.2 starts 1.2 s in, while an offset of
            // 2.97 falls within 0.05 s of the end and starts at the block's start.
            if (startOffsetInBlock > 0 && startOffsetInBlock < at->length() - 0.05) {
                origin += startOffsetInBlock;
                firstStart = at->sourceStart + startOffsetInBlock;
            }
        }
    }

    auto feed = std::make_shared<Feed>();
    feed->outChannels = outChannels;
    feed->sampleRate = rate;
    feed->currentGeneration = m_generation;
    feed->snapshots = m_snapshot;
    feed->files.emplace(fileURL, Feed::SourceFile{std::move(main), nullptr});
    // Captures the feed by reference and is used only during resolve() below. A path that fails to
    // open gives null.
    const ProgrammeAudio::Opener open = [&feed](const QString& path) -> AudioFileReader* {
        auto it = feed->files.find(path);
        if (it == feed->files.end()) {
            try {
                it = feed->files
                         .emplace(path, Feed::SourceFile{std::make_unique<AudioFileReader>(path), nullptr})
                         .first;
            } catch (const std::exception&) {
                return nullptr;
            }
        }
        return it->second.reader.get();
    };
    QList<ScheduleEntry> schedule;
    // `t` is the output seconds at which each entry starts. For example, starting 2 s into a span
    // with source 10–15 s gives from = 12; the next entry then starts at t = 3.
    double t = 0;
    for (qsizetype i = first; i < spans.size(); ++i) {
        const EditedTimeline::Span& span = spans[i];
        const SourceTime from = i == first ? firstStart : span.sourceStart;
        const std::optional<ProgrammeAudio::Segment> segment =
            ProgrammeAudio::resolve(span, blocks, from, fileURL, audioDirectory, open);
        // Spans with no playable audio get no segment and no schedule entry, and do not advance
        // `t`.
        if (!segment) {
            continue;
        }
        const TranscriptBlock& block = blocks[span.blockIndex];
        feed->segments.append(Feed::Segment{segment->firstFrame, segment->frameCount, segment->path,
                                            segment->useStrips, block.id});
        const ProgramTime programStart = i == first ? origin : span.programStart;
        schedule.append(ScheduleEntry{block, t, from.seconds(), programStart.seconds()});
        t += span.sourceEnd - from;
    }
    // With nothing to play, no device is opened and playback stays stopped.
    if (feed->segments.isEmpty()) {
        return;
    }
    if (audioDirectory) {
        feed->overlay = std::make_unique<BGMOverlay>(*audioDirectory);
    }
    feed->outputOrigin = origin.seconds();
    // Slots are sized once here, before any thread touches them, and never reallocated.
    for (auto& slot : feed->slotData) {
        slot.assign(size_t(outChannels) * chunkFrames, 0.0f);
    }
    // fetch_add returns the old value, so the feed takes the counter's new value as its own.
    feed->generation = m_generation->fetch_add(1) + 1;

    // Queue the first chunks before the device starts, so the clock's 0 is the programme's first frame.
    while (feed->hasFreeSlot() && !feed->finished.load()) {
        if (!feed->scheduleNextChunk()) {
            feed->finished.store(true);
        }
    }
    // A failure after some frames were queued is left to tick(), so those frames play first.
    if (feed->failed.load() && feed->written.load() == 0) {
        std::rethrow_exception(feed->thrown); // not a frame to play: fails like an unreadable recording
    }

    AudioStreamRequest request;
    request.sampleRate = rate;
    request.channels = outChannels;
    request.deviceId = m_outputDeviceId;
    // The callback holds its own shared_ptr, so the Feed outlives m_feed.reset() until the stream
    // is released.
    std::shared_ptr<Feed> render = feed;
    m_stream = AudioDevices::openOutput(request, [render](const AudioBufferView& buffer, qint64) {
        render->render(buffer);
    }); // throws AudioDeviceError
    // The feed is not resampled, so a device running more than 0.5 Hz away from the source rate is
    // refused; the feed is dropped before its thread starts.
    if (std::abs(m_stream->format().sampleRate - rate) > 0.5) {
        const QString name = m_stream->deviceName();
        m_stream.reset();
        throw AudioDeviceError(AudioDeviceErrorCode::openFailed,
                               QStringLiteral("オーディオデバイスを開けません（%1）").arg(name),
                               QStringLiteral("the device runs at another sample rate than %1 Hz").arg(rate));
    }
    // If start fails the stream is released and the error is rethrown; m_feed and the schedule are
    // not yet set.
    try {
        m_stream->start();
    } catch (...) {
        m_stream.reset();
        throw;
    }
    m_feed = feed;
    m_schedule = schedule;
    m_outputRate = rate;
    // The raw pointer is safe to hold because stop() joins this thread before m_feed is reset.
    feed->thread = std::thread([raw = feed.get()] { raw->run(); });

    setPlaying(true);
    m_timer = new QTimer(this);
    m_timer->setInterval(tickMilliseconds);
    connect(m_timer, &QTimer::timeout, this, &PlaybackEngine::tick);
    m_timer->start();
}

// The order matters: stop the timer, close the stream so no callback runs, bump the generation so
// the feeder's isCurrent() fails, then join the feeder.
void PlaybackEngine::stop() {
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    if (m_stream) {
        m_stream->close(); // returns after the last callback
        m_stream.reset();
    }
    m_generation->fetch_add(1);
    if (m_feed) {
        m_feed->stopThread();
        m_feed.reset();
    }
    setPlaying(false);
}

void PlaybackEngine::pause() {
    // Resumes from the clock's last published output time, which tick() moved, rather than the
    // device's frame count.
    m_resumeAt = m_clock->outputTime();
    stop();
}

void PlaybackEngine::resume() {
    if (!m_lastRequest) {
        return;
    }
    // A position past the end, or one the timeline cannot map, restarts from the first block.
    if (const auto position = positionAt(m_lastRequest->blocks, m_resumeAt)) {
        replay(position->first, position->second);
    } else {
        replay(std::nullopt, 0);
    }
}

void PlaybackEngine::seek(ProgramTime time) {
    // Negative times are clamped to 0. While stopped, a seek only moves the clock and the current
    // block.
    m_resumeAt = std::max(ProgramTime(0), time);
    if (m_isPlaying) {
        resume();
        return;
    }
    if (!m_lastRequest) {
        return;
    }
    if (const auto position = positionAt(m_lastRequest->blocks, m_resumeAt)) {
        for (const TranscriptBlock& block : m_lastRequest->blocks) {
            if (block.id == position->first) {
                // The source time is the block's start plus the offset into it.
                m_clock->setSourceTime(SourceTime(block.start + position->second));
                break;
            }
        }
        m_clock->setOutputTime(m_resumeAt);
        setCurrentBlockID(position->first);
    }
}

void PlaybackEngine::playFrom(const QUuid& blockID, double offset) {
    if (!m_lastRequest) {
        return;
    }
    replay(blockID, offset);
}

void PlaybackEngine::replay(std::optional<QUuid> startingAt, double offset) {
    // Copied because play() overwrites m_lastRequest while its arguments would still refer into
    // it.
    const Request request = *m_lastRequest; // play() replaces the stored request
    play(request.fileURL, request.blocks, startingAt, offset, m_snapshot->get(), request.audioDirectory);
}

std::optional<std::pair<QUuid, double>> PlaybackEngine::positionAt(const QList<TranscriptBlock>& blocks,
                                                                   ProgramTime time) {
    const EditedTimeline timeline(blocks);
    // A time at or beyond the timeline's duration has no position.
    if (!(time < ProgramTime(timeline.duration()))) {
        return std::nullopt; // past the end
    }
    const std::optional<EditedTimeline::Position> position = timeline.toSource(time);
    if (!position) {
        return std::nullopt;
    }
    return std::make_pair(position->blockID, position->offset);
}

void PlaybackEngine::tick() {
    if (!m_stream || !m_isPlaying || m_schedule.isEmpty() || !(m_outputRate > 0)) {
        return;
    }
    if (m_feed && m_feed->failed.load(std::memory_order_acquire)) {
        // Copied before stop() releases the feed that holds it.
        const DomainError failure = *m_feed->failure;
        stop(); // a file could not be read: playback ends here, and says why
        setFailure(failure);
        return;
    }
    if (m_stream->hasFailed()) {
        stop(); // the sound server or device went away: nothing more will play
        return;
    }
    // `e` is the seconds of output the device has played; the loop finds the last entry starting
    // at or before it. For example, with entries at 0, 3 and 7 s and e = 4.5, the index is 1 and
    // `into` is 1.5.
    const double e = double(m_stream->framesProcessed()) / m_outputRate;
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_schedule.size(); ++i) {
        if (m_schedule[i].outputStart <= e) {
            index = i;
        } else {
            break;
        }
    }
    if (index < 0) {
        return;
    }
    const ScheduleEntry& entry = m_schedule[index];
    const double len = entry.block.end - entry.sourceStart;
    double into = e - entry.outputStart;
    // Past the block's end, the last entry stops playback. Any other entry holds the clock at its
    // block's end until the next entry starts.
    if (into > len) {
        if (index == m_schedule.size() - 1) {
            stop();
            return;
        }
        into = len;
    }
    m_clock->setSourceTime(SourceTime(entry.sourceStart + into));
    m_clock->setOutputTime(ProgramTime(entry.programStart + into));
    setCurrentBlockID(entry.block.id);
}

// Polls every 0.5 ms. Returns true once there is no feed, the ring is full or the feed has
// finished; returns false on timeout.
bool PlaybackEngine::waitUntilFed(int timeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    while (m_feed && m_feed->hasFreeSlot() && !m_feed->finished.load()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QThread::usleep(500);
    }
    return true;
}

void PlaybackEngine::setPlaying(bool playing) {
    publishChange(this, m_isPlaying, playing, &PlaybackEngine::isPlayingChanged);
}

void PlaybackEngine::setFailure(std::optional<DomainError> failure) {
    m_lastFailure = std::move(failure);
    // A cleared failure publishes an empty error string.
    publishChange(this, m_playbackError, m_lastFailure ? m_lastFailure->localizedDescription() : QString(),
                  &PlaybackEngine::playbackErrorChanged);
}

void PlaybackEngine::setCurrentBlockID(const QUuid& id) {
    publishChange(this, m_currentBlockID, id, &PlaybackEngine::currentBlockIDChanged);
}
