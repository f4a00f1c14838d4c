#pragma once

// The two background jobs of a focus region: the fit of its rectangle to its output shape in the pixels of
// its camera, and the face tracking that turns it into a moving crop.
//
// Design note
// -----------
// Both read what they need from the project on the main thread, measure or analyse the camera file on a
// worker thread, and write on the main thread after looking the region up again by id. They write only
// into a project that is still the one they started on:
// - a fit writes only when the region's rectangle and shape are still those it started from, so a rectangle
//   the user moved (or a shape changed) meanwhile is never overwritten; it registers no undo step;
// - a tracking writes its keyframes as one undo step; a result with no keyframe at or after the project's
//   source time 0 is reported as a failure and the region keeps its earlier track.
// The jobs belong to one FocusJobs object (the screen's): when it is destroyed the running tracking is
// asked to stop and the results still to come are dropped, so a closed window writes nothing later.
//
// Threads: main thread, apart from the measuring and the analysis.

#include "model/FocusRegion.h"
#include "model/VideoTrack.h"
#include "video/render/FaceTracker.h"

#include <QObject>
#include <QPointer>
#include <QUndoStack>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CorvaleDocument;
struct CorvaleProject;

namespace FocusFit {
// The output aspect of a shape: 16:9 or 9:16.
double outputAspect(FocusShape shape);
// The rectangle reshaped to the shape's aspect on a camera of `cameraRatio` (width over height), keeping
// its centre and, where it fits, its width, held inside the picture. Values that are not finite are taken
// as the whole picture; a ratio that is not a positive finite number leaves the rectangle as it was.
NormRect fit(const NormRect& rect, FocusShape shape, double cameraRatio);
// The displayed width over height of a movie file's picture; nothing when unreadable or a side is 1 pixel
// or less. Blocking.
std::optional<double> loadVideoRatio(const QString& path);
} // namespace FocusFit

namespace FocusTracking {
inline const QString noCameraText = QStringLiteral("対象カメラの動画が見つかりません");
inline const QString emptiedTrackText =
    QStringLiteral("プロジェクトの範囲に顔が見つかりませんでした。これまでの追従はそのまま残しています。");
// Tracker points (camera-file seconds) as keyframes on the source timeline: t − offset; points before 0,
// points that are not finite and points not later than the one kept before them are left out.
QList<FocusKeyframe> keyframes(const QList<FaceTracker::Point>& points, double offset);
// The camera file of a region: package/Video/<fileName>, when the name is one safe name inside it.
std::optional<QString> cameraFile(const QString& packagePath, const VideoTrack& track);
} // namespace FocusTracking

class FocusJobs : public QObject {
    Q_OBJECT

public:
    // The analysis of one tracking: the camera file, the seed, the sampling interval, the callbacks.
    using Tracker = std::function<QList<FaceTracker::Point>(
        const QString& path, QPointF seed, double interval, const FaceTracker::Callbacks& callbacks)>;

    FocusJobs(CorvaleDocument* document, QUndoStack* undoManager, QObject* parent = nullptr);
    ~FocusJobs() override;

    // Replaces the face tracker (tests hand in one with a scripted detector).
    void setTracker(Tracker tracker) { m_tracker = std::move(tracker); }

    // Starts the fit of region `id`; nothing happens when the region, its camera or the file is missing.
    void fitRegion(const QUuid& id);
    // Starts tracking `regionID`. False (and failed() with the reason) when no tracking could start.
    bool trackRegion(const QUuid& regionID);

    std::optional<QUuid> trackingRegionID() const { return m_trackingRegionID; }
    double trackingProgress() const { return m_trackingProgress; }
    int runningFits() const { return m_runningFits; }

signals:
    void trackingChanged();
    void trackingProgressChanged(double fraction);
    // A tracking that did not start or did not succeed: the text for the user.
    void failed(const QString& message);
    // A fit ended (written or not).
    void fitFinished(const QUuid& id, bool written);

private:
    QPointer<CorvaleDocument> m_document;
    QPointer<QUndoStack> m_undoManager;
    Tracker m_tracker;
    std::optional<QUuid> m_trackingRegionID;
    double m_trackingProgress = 0;
    int m_runningFits = 0;
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
};
