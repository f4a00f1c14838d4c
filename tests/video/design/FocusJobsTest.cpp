// The fit and the face tracking of a focus region over a saved project with a generated camera file.

#include "video/design/FocusJobs.h"

#include "DesignFixture.h"

#include <QSignalSpy>
#include <QThreadPool>

using DesignFixture::waitFor;

namespace {

class FocusJobsTest : public DesignFixture::Project {
protected:
    QUuid addRegion(NormRect rect = NormRect{0.28, 0.24, 0.44, 0.52}) {
        FocusRegion region;
        region.rect = rect;
        document->mutate(&undo, [&](CorvaleProject& p) { p.videoDesign.focusRegions.append(region); });
        return region.id;
    }
    FocusRegion region(const QUuid& id) { return *document->project().videoDesign.focusRegion(id); }

    // A tracker over the real camera file with faces from a script.
    static FocusJobs::Tracker scripted(QList<QList<QPointF>> script) {
        return [script](const QString& path, QPointF seed, double interval,
                        const FaceTracker::Callbacks& callbacks) {
            auto sampler = FaceTracker::openVideo(path);
            DesignFixture::ScriptedDetector detector(script);
            return FaceTracker::trackFace(*sampler, detector, seed, interval, callbacks);
        };
    }
};

} // namespace

TEST_F(FocusJobsTest, fitReshapesToTheCameraAndLeavesAMovedRegionAlone) {
    makeProject();
    FocusJobs jobs(document.get(), &undo);
    QSignalSpy finished(&jobs, &FocusJobs::fitFinished);
    const QUuid id = addRegion();
    jobs.fitRegion(id);
    ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
    EXPECT_TRUE(finished[0][1].toBool());
    const NormRect fitted = region(id).rect;
    EXPECT_NEAR(fitted.y, 0.28, 1e-9);
    EXPECT_NEAR(fitted.h, 0.44, 1e-9);
    EXPECT_EQ(undo.count(), 1); // the fit is no step of its own

    // The user drags the region while the camera is measured: the drag wins.
    jobs.fitRegion(id);
    const NormRect moved{0.1, 0.1, 0.2, 0.5};
    document->mutate(nullptr, [&](CorvaleProject& p) { p.videoDesign.focusRegions[0].rect = moved; });
    ASSERT_TRUE(waitFor([&] { return finished.size() == 2; }));
    EXPECT_FALSE(finished[1][1].toBool());
    EXPECT_EQ(region(id).rect, moved);
}

TEST_F(FocusJobsTest, aClosedScreenWritesNothingLater) {
    makeProject();
    const QUuid id = addRegion();
    auto jobs = std::make_unique<FocusJobs>(document.get(), &undo);
    jobs->setTracker(scripted({{QPointF(0.5, 0.5)}}));
    jobs->fitRegion(id);
    ASSERT_TRUE(jobs->trackRegion(id));
    jobs.reset();
    // Both jobs have finished their work and handed back what they had.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(region(id).rect, (NormRect{0.28, 0.24, 0.44, 0.52}));
    EXPECT_FALSE(region(id).faceTrack);
}

TEST_F(FocusJobsTest, trackingWritesOneUndoStepAndAnEmptyResultKeepsTheOldTrack) {
    makeProject();
    const QUuid id = addRegion();
    FocusJobs jobs(document.get(), &undo);
    QSignalSpy failed(&jobs, &FocusJobs::failed);
    QList<double> progress;
    QObject::connect(&jobs, &FocusJobs::trackingProgressChanged, [&](double p) { progress.append(p); });
    jobs.setTracker(scripted({{QPointF(0.4, 0.5)}}));
    const int stepsBefore = undo.count();
    ASSERT_TRUE(jobs.trackRegion(id));
    EXPECT_EQ(jobs.trackingRegionID(), id);
    ASSERT_TRUE(waitFor([&] { return !jobs.trackingRegionID(); }));
    EXPECT_TRUE(failed.isEmpty());
    const auto track = region(id).faceTrack;
    ASSERT_TRUE(track);
    EXPECT_EQ(track->size(), 6); // 0, 0.5, … 2.5 s of a 3 s camera
    // The written point glides from the seed towards the face found.
    EXPECT_LT(track->first().x, 0.5);
    EXPECT_NEAR(track->last().x, 0.4, 0.01);
    EXPECT_EQ(undo.count(), stepsBefore + 1);
    EXPECT_FALSE(progress.isEmpty());
    undo.undo();
    EXPECT_FALSE(region(id).faceTrack);
    undo.redo();
    ASSERT_TRUE(region(id).faceTrack);

    // The camera now starts 10 s before the project: every point lies before source time 0.
    document->mutate(nullptr, [](CorvaleProject& p) { p.videoTracks[0].offset = 10; });
    ASSERT_TRUE(jobs.trackRegion(id));
    ASSERT_TRUE(waitFor([&] { return !jobs.trackingRegionID(); }));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].toString(), FocusTracking::emptiedTrackText);
    EXPECT_EQ(region(id).faceTrack->size(), 6);

    // No face at all: the tracker's own text, the track untouched.
    document->mutate(nullptr, [](CorvaleProject& p) { p.videoTracks[0].offset = 0; });
    jobs.setTracker(scripted({{}}));
    ASSERT_TRUE(jobs.trackRegion(id));
    ASSERT_TRUE(waitFor([&] { return !jobs.trackingRegionID(); }));
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(failed[1][0].toString(),
              FaceTracker::TrackError(FaceTracker::TrackErrorCode::noFaces).localizedDescription());
    EXPECT_EQ(region(id).faceTrack->size(), 6);
}

TEST_F(FocusJobsTest, noCameraRefusesToStart) {
    FocusJobs jobs(document.get(), &undo);
    QSignalSpy failed(&jobs, &FocusJobs::failed);
    const QUuid id = addRegion();
    EXPECT_FALSE(jobs.trackRegion(id));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed[0][0].toString(), FocusTracking::noCameraText);
    EXPECT_FALSE(jobs.trackingRegionID());
}
