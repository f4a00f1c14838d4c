#pragma once

// Decoding one camera file for an export: the frame shown at any source time, asked for in increasing
// order (a step backwards seeks; so does a jump of more than two seconds, unless the file's index shows
// that the seek would land on a key frame the decoder has already passed).
//
// The frame shown at time t is the last decoded frame whose presentation time is not after t (so variable
// frame rates need nothing special); before the first frame the first frame is shown, past the last one the
// last. The file's display matrix gives the orientation that makes its frames upright.
//
// Threads: one reader belongs to one thread.

#include "video/render/FramePlacement.h"

#include <QImage>
#include <QString>
#include <memory>

struct AVFrame;
struct SwsContext;

class VideoFrameReader {
public:
    // Throws VideoExportError::noVideoTrack when the file has no video stream, VideoExportError::failed
    // (stage readStart) when it cannot be opened.
    explicit VideoFrameReader(const QString& path);
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    double duration() const; // seconds, 0 when unknown
    QSize storedSize() const;
    ImageOrientation orientation() const;

    // The decoded frame shown at `seconds`; null when the file yields no frame at all. Valid until the
    // next call.
    const AVFrame* frameAt(double seconds);
    // The same frame as an opaque image (Format_RGB32) of the stored size.
    QImage imageAt(double seconds);

private:
    struct State;
    std::unique_ptr<State> d;
};
