#pragma once

// A camera that plays along with the programme: the canvas of the design screen shows its pictures while
// the programme plays, and the decoded picture at the playhead otherwise.
//
// The screen asks for one per camera track while playback runs and lets it go when playback stops or the
// screen is hidden. Such a camera follows the window's playback clock by itself (the picture of playhead
// time t is the file's moment t + the track's offset) and reports every new picture. The design subsystem
// does not play video itself: the application hands the screen a maker of these (see VideoDesignView).
//
// Threads: main thread; frameChanged() is emitted there.

#include "model/VideoTrack.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <functional>
#include <memory>

class LiveCamera : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The camera followed (its file in the package's video folder and its offset on the clock). The same
    // file again keeps what is playing.
    virtual void setTrack(const VideoTrack& track) = 0;
    // Pictures are decoded no larger than `size` in device pixels (keeping their aspect).
    virtual void setMaximumFrameSize(QSize size) = 0;
    // The picture shown now, upright; null until the first one is decoded.
    virtual QImage frame() const = 0;
    // Whether the playhead's moment lies at or after the file's end: the camera has no picture there (the
    // export has none either), whatever it decoded last.
    virtual bool pastEnd() const = 0;

signals:
    void frameChanged();
};

// Makes a playing camera for the screen; the screen owns what it returns.
using LiveCameraMaker = std::function<std::unique_ptr<LiveCamera>()>;
