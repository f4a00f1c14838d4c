#pragma once

// Background music laid over rendered programme audio, one block of frames at a time.
//
// Design note
// -----------
// Playback calls mix() once per chunk it feeds (at most 24000 frames), the export once per chunk it writes
// (at most 65536 frames), always after the channel-strip downmix, so what is heard and what is exported
// carry the same music. One instance serves one continuous run (one playback from its start, one export):
// the ducking envelope, the open music files and their read buffers carry over from call to call.
//
// Per call: a presence pass measures the programme already in the block (the per-frame peak over the
// channels through an envelope follower, attack 10 ms, release 280 ms) and maps it to 0…1 (0 at or below
// 0.015, 1 from 0.08 up); then every clip that overlaps the block is read and added with its gain, its
// linear fades, the master gain and the ducking factor 1 − 0.82 × duckAmount × presence. Music never feeds
// the envelope. No rate conversion: music files are stored at the programme's rate and land frame for
// frame. Nothing is limited or clipped.
//
// Files: a clip's `fileName` comes from project.json; it is opened only when it is one safe file name inside
// the audio folder (FileSafety::pathInside), otherwise the clip adds nothing.
//
// Failures are not reported: a file that cannot be opened, an empty file, a read error or a short read ends
// that clip's contribution for the current call; the next call tries again.
//
// Threads: no lock; one thread at a time (the playback feeder or the export's thread), never the audio
// callback, since a call may open a file or allocate a buffer. The export is the one exception: it runs
// measure() on one thread and addMusic() on another, which touch separate state (see below).

#include "audio/AudioBuffer.h"
#include "audio/AudioFileReader.h"
#include "model/BGMClip.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

class BGMOverlay {
public:
    // The folder in which clips' file names are resolved (the package's "Audio" folder).
    explicit BGMOverlay(QString audioDirectory);
    ~BGMOverlay();
    BGMOverlay(const BGMOverlay&) = delete;
    BGMOverlay& operator=(const BGMOverlay&) = delete;

    // Adds the music of `clips` into `frames` frames of `into` (deinterleaved, `channels` channels) whose
    // frame 0 lies at `outputStart` seconds on the edited timeline. Never throws.
    void mix(float* const* into, int channels, int64_t frames, double outputStart, double sampleRate,
             const QList<BGMClip>& clips, float master);
    void mix(AudioBuffer& into, int64_t frames, double outputStart, double sampleRate,
             const QList<BGMClip>& clips, float master) {
        mix(into.channelCount() > 0 ? into.data() : nullptr, into.channelCount(), frames, outputStart,
            sampleRate, clips, master);
    }

    // The two halves of mix(), for a caller that runs them on two threads one chunk apart (the export):
    // measure() reads the programme of the chunk and writes its presence, 0…1 per frame, carrying the
    // envelope over from the chunk before; addMusic() adds the clips ducked by the presence measured for the
    // same frames. mix() is measure() then addMusic() on the same frames. measure() touches only the
    // envelope and addMusic() only the open files, so one thread may run each; each in chunk order.
    void measure(const float* const* programme, int channels, int64_t frames, double sampleRate,
                 float* presence);
    void addMusic(float* const* into, int channels, int64_t frames, double outputStart, double sampleRate,
                  const QList<BGMClip>& clips, float master, const float* presence);

    const QString& audioDirectory() const { return m_audioDirectory; }
    // The envelope follower's state (a linear amplitude), for tests.
    float duckEnvelope() const { return m_duckEnv; }

    // The ducking constants.
    static constexpr double attackSeconds = 0.01;
    static constexpr double releaseSeconds = 0.28;
    static constexpr float presenceFloor = 0.015f;
    static constexpr float presenceSpan = 0.065f;
    static constexpr float duckDepth = 0.82f;

private:
    // The open file of `fileName`, opened on first use; null when it cannot be opened (nothing is kept).
    AudioFileReader* file(const QString& fileName);
    void mixClip(const BGMClip& clip, float* const* into, int channels, int64_t frames, double outputStart,
                 double sampleRate, float master, const float* presence);

    QString m_audioDirectory;
    QHash<QString, std::shared_ptr<AudioFileReader>> m_files;   // by file name
    QHash<QString, std::shared_ptr<AudioBuffer>> m_readBuffers; // by file name, in the file's channels
    float m_duckEnv = 0;                                        // measure() only
    std::vector<float> m_presence;                              // mix() only; only grows
};
