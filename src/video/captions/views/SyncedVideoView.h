#pragma once

// One video track of the open project, without sound, kept on the editor window's playback clock.
//
// The picture of playhead time t is the file's moment t + the track's offset. While the programme plays the
// video plays along and is pulled back (a seek) only once it has drifted more than 0.3 s from the clock;
// while stopped every move of the playhead seeks. Seeks accept a frame within 1/30 s either side. A
// playhead before the file's start seeks nothing: the picture stays as it was. A playhead at or after the
// file's end shows no picture (the view is left clear), as the exported video has none there, until the
// playhead is back inside the file. The view writes nothing to the project.
//
// The file is "Video"/fileName inside the package; nothing is loaded for an unsaved project, for a name
// that is not one safe file name, or before the view is first shown. Showing the same file again neither
// reloads nor seeks; another file reloads and seeks at once; no track keeps the last picture.
//
// The picture is painted fitted into the view (letterboxed, the bands left clear) or filling it (the excess
// cut off); frames are decoded at no more than the view's size in device pixels.
//
// Threads: main thread; decoding runs on the player's worker thread.

#include "model/VideoTrack.h"
#include "video/captions/SyncedVideoPlayer.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class CorvaleDocument;
class PlaybackClock;
class PlaybackEngine;

class SyncedVideoView : public QWidget {
    Q_OBJECT

public:
    static constexpr double driftLimit = 0.3;
    static constexpr double seekTolerance = 1.0 / 30.0;

    SyncedVideoView(CorvaleDocument* document, PlaybackEngine* player, PlaybackClock* clock,
                    const std::optional<QString>& documentPath, const std::optional<VideoTrack>& video,
                    bool fill, QWidget* parent = nullptr);

    void setVideo(const std::optional<VideoTrack>& video);
    const std::optional<VideoTrack>& video() const { return m_video; }
    void setDocumentPath(const std::optional<QString>& documentPath) { m_documentPath = documentPath; }
    void setFill(bool fill);
    bool fill() const { return m_fill; }

    SyncedVideoPlayer* videoPlayer() { return &m_avPlayer; }
    const std::optional<QString>& loadedFileName() const { return m_loadedFileName; }

    // The reactions to the engine and the clock (connected by the constructor; public for hosts that drive
    // the view from another clock).
    void playingChanged(bool playing);
    void sourceTimeChanged(double sourceTime);

    // Seeks the player to the clock: always when forced, otherwise only past the drift limit. Nothing for a
    // playhead before the file's start.
    void sync(bool force);

    // Whether the clock's moment of the loaded file lies at or after the file's end (no picture there).
    bool pastFileEnd() const;

    // Where in the view a frame of `frame` pixels is painted.
    QRectF pictureRect(QSizeF frame) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadIfNeeded();
    void updateFrameSize();
    bool isPlaying() const;
    double sourceTime() const;

    QPointer<CorvaleDocument> m_document;
    QPointer<PlaybackEngine> m_player;
    QPointer<PlaybackClock> m_clock;
    std::optional<QString> m_documentPath;
    std::optional<VideoTrack> m_video;
    bool m_fill = false;
    SyncedVideoPlayer m_avPlayer;
    std::optional<QString> m_loadedFileName;
    bool m_pastEnd = false; // pastFileEnd() when last painted or checked
};
