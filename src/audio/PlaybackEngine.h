#pragma once

// Playback of the edited programme: the kept blocks one after another, as if the deleted material had never
// been recorded, mixed through the channel strips and the background music, from a chosen block and offset.
//
// Design note
// -----------
// Three threads, and what each may touch:
// - Main thread: play(), stop(), pause(), seek(), playFrom(), setSnapshot(), tick() (every 0.1 s from a
//   timer), every published property and the schedule. It builds the segments (one per span of the edited
//   timeline whose frames it can read, ProgrammeAudio) and hands them, with the open files, to a new Feed;
//   afterwards it touches the Feed only through its atomics and by stopping it.
// - Feeder thread (one per playback run): reads the segments in chunks of 24000 frames, mixes each through
//   the AudioMixer and the BGMOverlay and publishes it into a ring of three chunk slots, keeping three chunks
//   (1.5 s at 48 kHz) queued: each chunk the device consumes frees one slot, which the feeder refills. A
//   chunk never spans two blocks. The feeder reads the mix settings (strips, master gain, block gains,
//   music) from an immutable PlaybackSnapshot that the main thread swaps on every change of the project
//   (setSnapshot); it takes the current snapshot once per chunk, so a change is heard within about three
//   chunks. Every run and every stop advances `generation`; a feeder whose generation is no longer current
//   publishes nothing more and ends. A read error (a file cut short or gone while it plays) ends the feed;
//   the feeder keeps the error, and the main thread's next tick stops playback and publishes it in
//   `playbackError`.
// - Device thread: the output stream's render callback copies frames out of the ring. It never allocates,
//   locks, logs, reads files or waits: the ring's slots are allocated before the stream starts and the only
//   shared state is two atomic counters (chunks written, chunks consumed). When the ring runs dry it plays
//   silence.
//
// The playhead is derived from the frames the output stream has rendered since it started (not read back
// from the audio, not compensated for the device's latency). The first three chunks are queued before the
// stream starts, so the clock's 0 is the programme's first frame. On a virtual output in manual pace the
// clock therefore moves exactly with the test's steps.
//
// Files: blocks' `sourceFileName` comes from project.json and is opened only when it is one safe name inside
// the audio folder (FileSafety::pathInside); otherwise the block is left out like an unreadable file.

#include "model/BGMClip.h"
#include "model/ChannelStrip.h"
#include "model/MediaTime.h"
#include "model/TranscriptBlock.h"
#include "platform/DomainError.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class AudioStream;
class PlaybackClock;
struct CorvaleProject;
class QTimer;

// What playback mixes with, as the project stood at one moment. Never changed once made: the main thread
// makes a new one on every change and swaps it in.
struct PlaybackSnapshot {
    std::optional<QList<ChannelStrip>> strips; // absent: the default strips
    double masterGain = 1.0;
    QHash<QUuid, QList<double>> blockGains; // the blocks that have channel gains
    QList<BGMClip> bgm;

    static std::shared_ptr<const PlaybackSnapshot> fromProject(const CorvaleProject& project);
};

class PlaybackEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(QUuid currentBlockID READ currentBlockID NOTIFY currentBlockIDChanged)
    Q_PROPERTY(QString playbackError READ playbackError NOTIFY playbackErrorChanged)

public:
    // One entry per played block: where it starts on this run's output (the first played block at 0) and
    // where in its source file playback of it begins.
    struct ScheduleEntry {
        TranscriptBlock block;
        double outputStart = 0;
        double sourceStart = 0;
        // Where playback of it begins on the edited timeline (the clock's output time). It differs from the
        // run's origin plus outputStart after a block that was left out (its file could not be read): the
        // audio moves up over the gap, the edited timeline keeps it.
        double programStart = 0;
    };

    static constexpr int chunkFrames = 24000;
    static constexpr int prefillChunks = 3;
    static constexpr int tickMilliseconds = 100;

    explicit PlaybackEngine(QObject* parent = nullptr);
    ~PlaybackEngine() override;

    bool isPlaying() const { return m_isPlaying; }
    // The block under the playhead; null before the first playback. Kept after a stop.
    QUuid currentBlockID() const { return m_currentBlockID; }
    PlaybackClock* clock() const { return m_clock; }
    // Why the last run stopped before its end, in the words the user sees (a MediaError's text when a file
    // could not be read while it played); empty otherwise. Cleared by the next play().
    QString playbackError() const { return m_playbackError; }
    // The same failure as the error itself, for its domain and code.
    const std::optional<DomainError>& lastFailure() const { return m_lastFailure; }

    // Stops what plays, then plays `blocks` (programme order) of the main recording `fileURL`, from the
    // kept block `startingAt` (absent or not kept: from the first kept block) at `startOffsetInBlock`
    // seconds into it. `snapshot`: the mix settings (null: defaults). `audioDirectory`: the folder of
    // blocks' own files and of the music (absent: no music, every block from the main recording).
    // Throws MediaError when the main recording cannot be opened and AudioDeviceError when the output
    // cannot be opened or started, or does not run at the recording's sample rate (it would play at the
    // wrong pitch; PulseAudio and PipeWire convert any rate); a read error of the first chunks is thrown
    // too (MediaError). No kept block, or no block with frames: returns without playing.
    void play(const QString& fileURL, const QList<TranscriptBlock>& blocks, std::optional<QUuid> startingAt,
              double startOffsetInBlock, std::shared_ptr<const PlaybackSnapshot> snapshot,
              const std::optional<QString>& audioDirectory);
    // Stops playback; the clock and currentBlockID keep their values. Safe at any time.
    void stop();
    // Stops, remembering the edited-timeline time for resume().
    void pause();
    // Plays again, with the last play's recording and blocks, from where pause() or seek() left the clock.
    void resume();
    // Moves the playhead to `time` on the edited timeline (of the last play's blocks): while playing,
    // playback restarts there; otherwise the clock and currentBlockID move and resume() starts there.
    void seek(ProgramTime time);
    // Plays the last play's recording and blocks from `blockID` at `offset` seconds into it.
    void playFrom(const QUuid& blockID, double offset = 0);

    // The output device the next play() opens (0: the system's default output).
    void setOutputDeviceId(quint32 deviceId) { m_outputDeviceId = deviceId; }
    quint32 outputDeviceId() const { return m_outputDeviceId; }

    // Main thread: the project changed; the feeder mixes with `snapshot` from its next chunk on.
    void setSnapshot(std::shared_ptr<const PlaybackSnapshot> snapshot);

    // Moves the clock from the frames rendered so far; ends playback past the last block, or when the feed
    // failed (publishing `playbackError`) or the output did. Called by the 0.1 s timer; public so that a
    // test can call it right after stepping a manual-pace output.
    void tick();

    // For tests and diagnostics.
    const QList<ScheduleEntry>& schedule() const { return m_schedule; }
    quint64 generation() const { return m_generation->load(); }
    AudioStream* outputStream() const { return m_stream.get(); }
    // Waits (up to `timeoutMs`) until three chunks are queued or the feed has nothing more to give.
    bool waitUntilFed(int timeoutMs = 2000) const;

    // The kept block at `time` on the edited timeline of `blocks`, with the offset into it in seconds;
    // none when the time lies past the end.
    static std::optional<std::pair<QUuid, double>> positionAt(const QList<TranscriptBlock>& blocks,
                                                              ProgramTime time);

    // The block under the playhead, set by playback and by the editor's jog and seek commands when the
    // playhead moves without playing.
    void setCurrentBlockID(const QUuid& id);

    struct Feed;

signals:
    void isPlayingChanged(bool isPlaying);
    void currentBlockIDChanged(const QUuid& blockID);
    void playbackErrorChanged(const QString& message);

private:
    void setPlaying(bool playing);
    // Plays the last play's request again from `startingAt`, with the current snapshot.
    void replay(std::optional<QUuid> startingAt, double offset);

    void setFailure(std::optional<DomainError> failure);

    PlaybackClock* m_clock;
    bool m_isPlaying = false;
    QString m_playbackError;
    std::optional<DomainError> m_lastFailure;
    QUuid m_currentBlockID;
    QTimer* m_timer = nullptr;
    QList<ScheduleEntry> m_schedule;
    double m_outputRate = 0;
    std::unique_ptr<AudioStream> m_stream;
    std::shared_ptr<Feed> m_feed;
    // Shared with the feeders: advanced on every play and stop.
    std::shared_ptr<std::atomic<quint64>> m_generation;

    // The snapshot holder the feeders read from: swapped under the lock (never taken by the callback).
    struct SnapshotHolder {
        std::mutex mutex;
        std::shared_ptr<const PlaybackSnapshot> snapshot;

        std::shared_ptr<const PlaybackSnapshot> get() {
            std::lock_guard lock(mutex);
            return snapshot;
        }
    };
    std::shared_ptr<SnapshotHolder> m_snapshot;

    // The last play's request, for pause/resume/seek/playFrom.
    struct Request {
        QString fileURL;
        QList<TranscriptBlock> blocks;
        std::optional<QString> audioDirectory;
    };
    std::optional<Request> m_lastRequest;
    ProgramTime m_resumeAt;
    quint32 m_outputDeviceId = 0;
};
