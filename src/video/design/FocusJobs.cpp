/*
 * Runs the two background jobs of a focus region and the helpers they rely on. FocusFit reshapes a
 * region's rectangle to its output aspect once a worker thread has measured the camera's picture
 * ratio. FocusTracking turns tracker points into source-time keyframes and finds the camera file
 * inside the package. FocusJobs reads the region on the main thread and hands file work to
 * QtConcurrent; each QFutureWatcher's finished handler looks the region up again by id before
 * writing through the document's mutate. All trackings share m_cancelled, which the destructor
 * sets to ask a running tracking to stop.
 */
#include "video/design/FocusJobs.h"

#include "document/CorvaleDocument.h"
#include "platform/DomainError.h"
#include "platform/FileSafety.h"
#include "video/design/DesignLookups.h"

#include <QCoreApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <exception>

namespace FocusFit {

double outputAspect(FocusShape shape) {
    return shape == FocusShape::wide ? 16.0 / 9.0 : 9.0 / 16.0;
}

// The height is derived from the width so the pixel aspect matches the shape: in camera-normalised
// units h = w · cameraRatio / outputAspect. For a 16:9 camera and a tall shape, k = (16/9)/(9/16)
// ≈ 3.16, so a width of 0.2 gives a height of about 0.63. A width of 0.5 would give 1.58, so the
// rectangle becomes 1/k ≈ 0.32 wide and 1 high.
NormRect fit(const NormRect& rect, FocusShape shape, double cameraRatio) {
    if (!std::isfinite(cameraRatio) || cameraRatio <= 0) {
        return rect;
    }
    NormRect r = rect;
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.w) || !std::isfinite(r.h)) {
        r = NormRect::full();
    }
    const double k = cameraRatio / outputAspect(shape);
    double w = r.w;
    double h = r.w * k;
    if (h > 1) {
        w = 1 / k;
        h = 1;
    }
    // Reached when 1/k exceeds 1 (k below 1) or the width was already over 1; the full width is
    // kept and the height follows as k.
    if (w > 1) {
        w = 1;
        h = k;
    }
    // The new size is placed on the old rectangle's centre, then pushed back inside the picture so
    // x stays in 0…1−w and y in 0…1−h.
    double x = r.x + r.w / 2 - w / 2;
    double y = r.y + r.h / 2 - h / 2;
    if (x <= 0) {
        x = 0;
    }
    if (x > 1 - w) {
        x = 1 - w;
    }
    if (y <= 0) {
        y = 0;
    }
    if (y > 1 - h) {
        y = 1 - h;
    }
    return NormRect{x, y, w, h};
}

std::optional<double> loadVideoRatio(const QString& path) {
    try {
        const auto sampler = FaceTracker::openVideo(path);
        // Only the picture decoded at time 0 is measured; any exception from opening or decoding
        // gives nothing, and the fit is then not written.
        const QImage frame = sampler->frameAt(0);
        if (frame.width() <= 1 || frame.height() <= 1) {
            return std::nullopt;
        }
        return double(frame.width()) / double(frame.height());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace FocusFit

namespace FocusTracking {

// Example: with an offset of 2, points at 1.5, 3 and 3 seconds give one keyframe at t = 1. The
// first falls before 0 and the third repeats the time kept, so the kept times are strictly
// increasing.
QList<FocusKeyframe> keyframes(const QList<FaceTracker::Point>& points, double offset) {
    QList<FocusKeyframe> frames;
    for (const FaceTracker::Point& p : points) {
        const double t = p.t.seconds() - offset;
        if (!std::isfinite(t) || !std::isfinite(p.x) || !std::isfinite(p.y) || t < 0) {
            continue;
        }
        // Two keyframes of one time would leave nothing to interpolate between.
        if (!frames.isEmpty() && t <= frames.last().t) {
            continue;
        }
        frames.append(FocusKeyframe{t, p.x, p.y});
    }
    return frames;
}

std::optional<QString> cameraFile(const QString& packagePath, const VideoTrack& track) {
    if (packagePath.isEmpty()) {
        return std::nullopt;
    }
    const QString folder = QDir(packagePath).filePath(CorvaleDocument::videoFolderName);
    // An empty package path, or a video folder name that FileSafety reports as leading out of the
    // package, gives nothing; otherwise the result is whatever FileSafety::pathInside gives for
    // the track's file name in that folder.
    if (FileSafety::leadsOut(packagePath, CorvaleDocument::videoFolderName)) {
        return std::nullopt;
    }
    return FileSafety::pathInside(folder, track.fileName);
}

} // namespace FocusTracking

namespace {

std::optional<FocusRegion> regionOf(const CorvaleProject& project, const QUuid& id) {
    return project.videoDesign.focusRegion(id);
}

} // namespace

FocusJobs::FocusJobs(CorvaleDocument* document, QUndoStack* undoManager, QObject* parent)
    : QObject(parent), m_document(document), m_undoManager(undoManager) {
    // The default tracker forwards to FaceTracker::trackFace; setTracker can replace it, and
    // trackRegion copies whichever is set when a job starts.
    m_tracker = [](const QString& path, QPointF seed, double interval,
                   const FaceTracker::Callbacks& callbacks) {
        return FaceTracker::trackFace(path, seed, interval, callbacks);
    };
}

FocusJobs::~FocusJobs() {
    // The watchers are children of this object and go with it: the results still to come are dropped.
    m_cancelled->store(true);
}

void FocusJobs::fitRegion(const QUuid& id) {
    if (!m_document) {
        return;
    }
    const CorvaleProject& project = m_document->project();
    const auto region = regionOf(project, id);
    if (!region) {
        return;
    }
    const auto camera = DesignLookups::cameraFor(project, region->videoTrackID);
    if (!camera) {
        return;
    }
    const auto file = FocusTracking::cameraFile(m_document->packagePath(), *camera);
    if (!file) {
        return;
    }
    const NormRect startRect = region->rect;
    const FocusShape startShape = region->shape;
    // The counter goes up only once the job really starts; the early returns above emit no
    // fitFinished.
    ++m_runningFits;
    auto* watcher = new QFutureWatcher<std::optional<double>>(this);
    // The rectangle and shape at the start are captured by value so the finished handler can
    // compare them with the project as it is then.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id, startRect, startShape] {
        watcher->deleteLater();
        --m_runningFits;
        const std::optional<double> ratio = watcher->result();
        bool written = false;
        if (ratio && m_document) {
            const auto now = regionOf(m_document->project(), id);
            // A rectangle moved or a shape changed during the measuring is the user's newer word.
            if (now && now->rect == startRect && now->shape == startShape) {
                const NormRect fitted = FocusFit::fit(startRect, startShape, *ratio);
                // Passing no undo stack makes the fit a change that registers no undo step.
                m_document->mutate(nullptr, [&](CorvaleProject& p) {
                    for (FocusRegion& r : p.videoDesign.focusRegions) {
                        if (r.id == id) {
                            r.rect = fitted;
                            break;
                        }
                    }
                });
                written = true;
            }
        }
        // Emitted for every started fit, also when no ratio was measured, the document is gone or
        // the region changed.
        emit fitFinished(id, written);
    });
    const QString path = *file;
    watcher->setFuture(QtConcurrent::run([path] { return FocusFit::loadVideoRatio(path); }));
}

bool FocusJobs::trackRegion(const QUuid& regionID) {
    if (!m_document) {
        return false;
    }
    const CorvaleProject& project = m_document->project();
    const auto region = regionOf(project, regionID);
    const auto camera = region ? DesignLookups::cameraFor(project, region->videoTrackID) : std::nullopt;
    const auto file = camera ? FocusTracking::cameraFile(m_document->packagePath(), *camera) : std::nullopt;
    // A missing region, camera or file all end here with the same message, and no tracking state
    // is touched.
    if (!region || !file) {
        emit failed(FocusTracking::noCameraText);
        return false;
    }
    m_trackingRegionID = regionID;
    m_trackingProgress = 0;
    emit trackingChanged();
    emit trackingProgressChanged(0);

    // The tracker starts from the centre of the region's rectangle; the camera's offset is
    // captured now, so the keyframes use the offset the job started with.
    const QPointF seed(region->rect.x + 0.5 * region->rect.w, region->rect.y + 0.5 * region->rect.h);
    const double offset = camera->offset;
    struct Outcome {
        QList<FaceTracker::Point> points;
        std::optional<QString> error;
    };
    auto* watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, regionID, offset] {
        watcher->deleteLater();
        const Outcome outcome = watcher->result();
        // The id is cleared before trackingChanged is emitted on every path, so listeners see that
        // no tracking runs anymore.
        m_trackingRegionID.reset();
        if (outcome.error) {
            emit trackingChanged();
            emit failed(*outcome.error);
            return;
        }
        const QList<FocusKeyframe> frames = FocusTracking::keyframes(outcome.points, offset);
        if (frames.isEmpty()) {
            emit trackingChanged();
            emit failed(FocusTracking::emptiedTrackText);
            return;
        }
        if (m_document) {
            // Written through the undo stack as one step; when the region is no longer there the
            // loop finds nothing and the project keeps its state.
            m_document->mutate(m_undoManager, [&](CorvaleProject& p) {
                for (FocusRegion& r : p.videoDesign.focusRegions) {
                    if (r.id == regionID) {
                        r.faceTrack = frames;
                        break;
                    }
                }
            });
        }
        emit trackingChanged();
    });
    QPointer<FocusJobs> self(this);
    const auto cancelled = m_cancelled;
    FaceTracker::Callbacks callbacks;
    // Taken before the job starts: the tracker must not read it while the application ends.
    QObject* const app = QCoreApplication::instance();
    // Runs on the worker thread; the update is queued to the application object so it is applied
    // on the main thread, and ignored there when this object is gone or no tracking is marked as
    // running.
    callbacks.onProgress = [self, app](double p) {
        QMetaObject::invokeMethod(
            app,
            [self, p] {
                if (self && self->m_trackingRegionID) {
                    self->m_trackingProgress = DesignLookups::clampFinite(p, 0, 1, 0);
                    emit self->trackingProgressChanged(self->m_trackingProgress);
                }
            },
            Qt::QueuedConnection);
    };
    callbacks.isCancelled = [cancelled] { return cancelled->load(); };
    // Copied so that a later setTracker does not affect the job now starting; the sampling
    // interval handed to it is 0.5.
    const Tracker tracker = m_tracker;
    const QString path = *file;
    watcher->setFuture(QtConcurrent::run([tracker, path, seed, callbacks]() -> Outcome {
        try {
            return Outcome{tracker(path, seed, 0.5, callbacks), std::nullopt};
        } catch (const DomainError& e) {
            return Outcome{{}, e.localizedDescription()};
        } catch (const std::exception& e) {
            return Outcome{{}, QString::fromUtf8(e.what())};
        }
    }));
    return true;
}
