#pragma once

// The sticker studio's preview: one mixed sticker played once from its start on the system's default output,
// with whether it plays and where it is published for the playhead.
//
// Design note
// -----------
// play() opens an output stream (AudioDevices::openOutput) at the buffer's rate with two channels and starts
// it. The render callback copies the next frames of the buffer (made before the stream started, shared with
// the callback and never changed) and advances one atomic position; past the end it renders silence and
// raises an atomic end flag. A tick every 30 ms on the main thread moves `currentTime` to the rendered
// position (never past the duration); once the end flag is up it sets `currentTime` to the duration and
// stops. stop() closes the stream (after its last callback) and keeps `currentTime` where it was, so the
// playhead stays where the preview was stopped. An output that cannot be opened or started plays nothing,
// silently. An output that does not take the buffer's rate is refused the same way (it would play at the
// wrong pitch).
//
// Threads: main thread, except the render callback (device thread: reads the buffer, writes the atomics).

#include "audio/AudioBuffer.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>

class AudioStream;

class StickerPreviewPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(double currentTime READ currentTime NOTIFY changed)

public:
    static constexpr int tickIntervalMs = 30;

    explicit StickerPreviewPlayer(QObject* parent = nullptr);
    ~StickerPreviewPlayer() override;

    bool isPlaying() const { return m_isPlaying; }
    // Seconds into the buffer playing (or last played).
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }

    // Plays `buffer` from its start, replacing whatever plays.
    void play(AudioBuffer&& buffer);
    void stop();

    // The output stream while a preview plays (tests step a manual-pace virtual output through it).
    AudioStream* outputStream() const { return m_stream.get(); }
    // Moves `currentTime` to the rendered position, ending the preview at the end (the 30 ms tick).
    void tick();

signals:
    void changed();

private:
    struct Shared {
        AudioBuffer buffer;                  // read-only once the stream starts
        std::atomic<int64_t> position{0};    // device thread writes; main thread reads
        std::atomic<bool> reachedEnd{false}; // device thread raises; main thread reads
    };

    bool m_isPlaying = false;
    double m_currentTime = 0;
    double m_duration = 0;
    QTimer m_timer;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<AudioStream> m_stream;
};
