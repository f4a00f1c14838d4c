#pragma once

// Timed face positions of a camera file, for a focus region that follows a face.
//
// Design note
// -----------
// The file is sampled every `interval` seconds from 0 while the time is below its duration; each sample is
// the first decoded frame from 0.2 s before the sample time on, turned upright by the file's rotation and
// scaled to fit 480 × 480. A face detector (FaceDetector; the real one is OpenCV's frontal-face cascade from
// Debian's opencv-data) finds the faces of the frame, and FaceFollower decides which one is followed:
// - the face nearest to the last accepted face (not to the last written, smoothed point) is chosen; among
//   equally near faces the first reported wins;
// - the first face, or one less than 0.35 from the last accepted face, moves the written point 45 % of the
//   way towards it (smoothing);
// - a face 0.35 or more away is held back as pending; a later face less than 0.18 from the pending one
//   confirms the jump and is written as it is; a face 0.18 or more from it replaces the pending one.
// Positions are fractions of the upright picture, origin top-left, y downwards.
//
// Failures: an interval of 0 or less (or not a number) is refused with TrackError(invalidInterval) before
// anything is read; a file that cannot be opened throws MediaError; no point followed (also when cancelled
// before the first) throws TrackError(noFaces). A file of 0.1 s or less gives an empty list. A frame that
// cannot be decoded is skipped without a progress report; a failing detection counts as no faces.
//
// Threads: trackFace blocks; run it off the main thread. onProgress and isCancelled are called on the
// calling thread, once per decoded sample and before every sample.

#include "model/MediaTime.h"
#include "platform/DomainError.h"
#include "video/render/FramePlacement.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct AVStream;

// The orientation that makes the frames of a video stream upright, read from the stream's display matrix
// (rounded to a quarter turn; `up` without a matrix or with one that gives no rotation). Every reader of
// camera files uses this, so the export, the face tracker and the editor's preview turn a file alike.
ImageOrientation videoStreamOrientation(const AVStream* stream);

namespace ErrorDomains {
inline const QString faceTracker = QStringLiteral("FaceTracker");
} // namespace ErrorDomains

namespace FaceTracker {

struct Point {
    SourceTime t; // the requested sample time, seconds from the start of the file
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

enum class TrackErrorCode {
    noFaces = 1,
    invalidInterval = 2,
    detectorUnavailable = 3,
};

class TrackError : public DomainError {
public:
    explicit TrackError(TrackErrorCode code);
    TrackErrorCode trackCode() const { return static_cast<TrackErrorCode>(code()); }
};

// Finds faces in an upright picture: their rectangles in the picture's pixels, in the detector's order.
class FaceDetector {
public:
    virtual ~FaceDetector() = default;
    virtual QList<QRectF> detect(const QImage& picture) = 0;
};

// OpenCV's frontal-face cascade. Throws TrackError(detectorUnavailable) when the cascade cannot be loaded.
std::unique_ptr<FaceDetector> makeCascadeDetector();

// Decoded frames of a video file.
class FrameSampler {
public:
    virtual ~FrameSampler() = default;
    // Seconds; 0 when unknown.
    virtual double duration() const = 0;
    // The upright frame for time `t` (see above); a null image when none can be decoded.
    virtual QImage frameAt(double t) = 0;
};

// The FFmpeg sampler of a file. Throws MediaError(openFailed) when the file has no decodable video.
std::unique_ptr<FrameSampler> openVideo(const QString& path);

// The following rule of one run (see above).
class FaceFollower {
public:
    explicit FaceFollower(QPointF seed);
    // Feeds the face centres of the sample at `t`; the point written for it, if any.
    std::optional<Point> feed(SourceTime t, const QList<QPointF>& faces);

    QPointF current() const { return m_current; }
    std::optional<QPointF> pending() const { return m_pending; }

private:
    QPointF m_current;
    QPointF m_smoothed;
    bool m_locked = false;
    std::optional<QPointF> m_pending;
};

struct Callbacks {
    std::function<void(double)> onProgress; // fraction 0…1
    std::function<bool()> isCancelled;
};

// Tracks the face nearest to `seed` through the file at `path` with the cascade detector.
QList<Point> trackFace(const QString& path, QPointF seed, double interval, const Callbacks& callbacks = {});
// The same over any sampler and detector.
QList<Point> trackFace(FrameSampler& sampler, FaceDetector& detector, QPointF seed, double interval,
                       const Callbacks& callbacks = {});

} // namespace FaceTracker
