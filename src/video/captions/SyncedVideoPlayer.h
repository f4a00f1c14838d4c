#pragma once

// A muted video player of our own: the video stream of one file, decoded on a worker thread, shown frame by
// frame against the player's own time.
//
// Design note
// -----------
// Aim: the editor shows a camera file in step with the programme's sound without ever playing its audio.
// The player keeps a time of its own, in seconds of the file: paused it stands still, playing it runs with
// the steady clock from the moment of the last seek or play. A seek sets that time at once (the picture
// follows when the worker has decoded it) and asks for the frame at the target within a tolerance: the
// worker seeks to the key frame before target − tolerance and decodes forward to the first frame at or after
// that point. While playing, the worker decodes ahead and hands over each frame when the player's time
// reaches it; frames that are already late are decoded but not converted, so a slow machine drops frames
// rather than falling behind. Audio streams are never opened.
//
// Frames are QImage::Format_RGB32, turned upright as the file's display matrix says (a phone clip recorded
// on its side shows as the export writes it), and scaled (keeping the picture's aspect) to fit the largest
// size the viewer asked for, so that painting them is cheap; without such a size they keep the upright
// stream's size.
//
// Threads: every member is for the thread that owns the object (the main thread); frameChanged() is emitted
// there. The worker shares only the command state and the last frame, each under one lock.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class SyncedVideoPlayer : public QObject {
    Q_OBJECT

public:
    explicit SyncedVideoPlayer(QObject* parent = nullptr);
    ~SyncedVideoPlayer() override;

    // Replaces the file shown (an empty path empties the player). The picture stays empty until a seek or
    // playing asks for a frame; a file that cannot be read never shows one.
    void load(const QString& path);
    QString path() const { return m_path; }

    void play();
    void pause();
    bool isPlaying() const { return m_playing; }

    // The player's time in seconds of the file (see above); held to the file's length once it is known.
    double currentTime() const;
    // Moves the player's time to `target` and asks for the frame there, accepting one up to `before`
    // seconds earlier or `after` seconds later. Handed to the worker without waiting.
    void seek(double target, double before, double after);
    // How many seeks were issued since the player was made (for views that show or test their syncing).
    int seekCount() const { return m_seekCount; }

    // Frames are scaled to fit inside `size` (device pixels); an empty size keeps the stream's size.
    void setMaximumFrameSize(QSize size);

    // The frame shown now and its time in the file; null before the first frame.
    QImage currentFrame() const;
    double currentFrameTime() const;
    // Frames handed over since the file was loaded.
    int framesShown() const;
    // The length of the file, 0 until the worker has opened it.
    double duration() const;

signals:
    // A new frame is shown (at most one pending notification at a time).
    void frameChanged();
    // The worker has opened the file (ok) or found it unreadable.
    void loaded(bool ok);

private:
    struct Worker;
    using Clock = std::chrono::steady_clock;

    void setAnchor(double time);
    void notifyFrame();

    QString m_path;
    bool m_playing = false;
    double m_anchorTime = 0;
    Clock::time_point m_anchorWall = Clock::now();
    int m_seekCount = 0;
    std::shared_ptr<Worker> m_worker;
    std::thread m_thread;
};
