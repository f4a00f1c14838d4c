// The face tracker: the following rule with scripted detections, the sampling loop over a scripted file, and
// one run of the real cascade detector and FFmpeg sampler on a face picture drawn here.

#include "video/render/FaceTracker.h"

#include "audio/MediaError.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <gtest/gtest.h>
#include <map>

namespace {

using FaceTracker::FaceFollower;
using FaceTracker::Point;

// Fails and returns from this helper alone when no point was written, since ASSERT_TRUE in a void
// helper does not stop the calling test. The time must match exactly, while x and y get a 1e-9
// margin for floating-point smoothing.
void expectPoint(const std::optional<Point>& p, double t, double x, double y) {
    ASSERT_TRUE(p.has_value());
    EXPECT_DOUBLE_EQ(p->t.seconds(), t);
    EXPECT_NEAR(p->x, x, 1e-9);
    EXPECT_NEAR(p->y, y, 1e-9);
}

// The first face moves 0.45 of the way from the seed, even at a distance that would count as a
// jump later. 0.5 + 0.45 × 0.1 = 0.545, and 0.1 + 0.45 × 0.8 = 0.46.
TEST(FaceFollowerTest, theFirstFaceIsSmoothedFromTheSeedWhereverItIs) {
    FaceFollower near(QPointF(0.5, 0.5));
    expectPoint(near.feed(SourceTime(0), {QPointF(0.6, 0.5)}), 0, 0.545, 0.5);
    FaceFollower far(QPointF(0.1, 0.1));
    expectPoint(far.feed(SourceTime(0), {QPointF(0.9, 0.9)}), 0, 0.46, 0.46);
}

TEST(FaceFollowerTest, followsTheFaceNearestTheLastAcceptedFaceNotTheSmoothedPoint) {
    FaceFollower f(QPointF(0.1, 0.5));
    // 0.1 + 0.45 × 0.3 = 0.235, so the next sample's candidates are measured from 0.4, where 0.55
    // is 0.15 away and 0.2 is 0.2 away.
    f.feed(SourceTime(0), {QPointF(0.4, 0.5)}); // smoothed 0.235, accepted 0.4
    // 0.2 is nearer the smoothed point, 0.55 nearer the accepted face
    const auto p = f.feed(SourceTime(0.5), {QPointF(0.2, 0.5), QPointF(0.55, 0.5)});
    ASSERT_TRUE(p);
    EXPECT_EQ(f.current(), QPointF(0.55, 0.5));
    // equally near faces: the first reported wins
    FaceFollower tie(QPointF(0.5, 0.5));
    // Both faces lie 0.1 from the seed, so the one reported first is accepted.
    tie.feed(SourceTime(0), {QPointF(0.4, 0.5), QPointF(0.6, 0.5)});
    EXPECT_EQ(tie.current(), QPointF(0.4, 0.5));
}

// Accepted x = 0.3. A face at 0.8 is 0.5 away, past the 0.35 jump limit, so it is held as pending
// and no point is written. 0.85 lies 0.05 from the pending face, which confirms it, and the point
// is written at the face itself.
TEST(FaceFollowerTest, holdsBackAJumpUntilALaterFaceConfirmsIt) {
    FaceFollower f(QPointF(0.3, 0.5));
    f.feed(SourceTime(0), {QPointF(0.3, 0.5)});
    EXPECT_FALSE(f.feed(SourceTime(0.5), {QPointF(0.8, 0.5)}));
    EXPECT_FALSE(f.feed(SourceTime(1.0), {})); // a sample without faces keeps the pending jump
    EXPECT_EQ(f.pending(), QPointF(0.8, 0.5));
    expectPoint(f.feed(SourceTime(1.5), {QPointF(0.85, 0.5)}), 1.5, 0.85, 0.5); // written unsmoothed
    EXPECT_FALSE(f.pending());
}

// 0.8,0.9 is 0.4 from the pending face (not confirming) and about 0.64 from the accepted 0.3, so
// it is a new jump and replaces the pending face. Then 0.35 is only 0.05 from the accepted face:
// the pending face is dropped, and the point is smoothed as 0.3 + 0.45 × 0.05.
TEST(FaceFollowerTest, aFarFaceFromThePendingOneReplacesItAndANearOneDropsIt) {
    FaceFollower f(QPointF(0.3, 0.5));
    f.feed(SourceTime(0), {QPointF(0.3, 0.5)});
    f.feed(SourceTime(0.5), {QPointF(0.8, 0.5)});
    EXPECT_FALSE(f.feed(SourceTime(1), {QPointF(0.8, 0.9)}));
    EXPECT_EQ(f.pending(), QPointF(0.8, 0.9));
    const auto back = f.feed(SourceTime(1.5), {QPointF(0.35, 0.5)});
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->x, 0.3 + 0.45 * 0.05, 1e-9); // smoothed
    EXPECT_FALSE(f.pending());
}

// The boundaries are inclusive the same way: a distance of exactly 0.35 is a jump, and exactly
// 0.18 from the pending face does not confirm it, so the new face becomes pending instead.
TEST(FaceFollowerTest, theThresholdsThemselvesCountAsJumpAndAsNoConfirmation) {
    FaceFollower f(QPointF(0.25, 0.5));
    f.feed(SourceTime(0), {QPointF(0.25, 0.5)});
    EXPECT_FALSE(f.feed(SourceTime(0.5), {QPointF(0.6, 0.5)})); // exactly 0.35: a jump
    FaceFollower g(QPointF(0.5, 0.9));
    g.feed(SourceTime(0), {QPointF(0.5, 0.9)});
    g.feed(SourceTime(0.5), {QPointF(0.5, 0.25)});
    EXPECT_FALSE(g.feed(SourceTime(1), {QPointF(0.5, 0.43)})); // exactly 0.18 from the pending face
    EXPECT_EQ(g.pending(), QPointF(0.5, 0.43));
}

// A file of a given duration whose frames are 100 × 50 pictures, except at the times listed as broken.
class ScriptedSampler : public FaceTracker::FrameSampler {
public:
    // broken lists times, matched within 1e-9, whose frame comes back as a null image, the way an
    // undecodable frame is reported.
    explicit ScriptedSampler(double duration, std::vector<double> broken = {})
        : m_duration(duration), m_broken(std::move(broken)) {}
    double duration() const override { return m_duration; }
    QImage frameAt(double t) override {
        requested.push_back(t);
        // Guards tests that could loop forever. After 1000 requests it records a failure and
        // throws runtime_error, which refusesAnIntervalOfZeroOrLessInsteadOfSamplingForever
        // catches as proof that sampling ran on.
        if (requested.size() > 1000) {
            ADD_FAILURE() << "sampling does not end";
            throw std::runtime_error("runaway");
        }
        for (double b : m_broken) {
            if (std::abs(b - t) < 1e-9) {
                return {};
            }
        }
        QImage img(100, 50, QImage::Format_RGB32);
        img.fill(Qt::gray);
        return img;
    }
    std::vector<double> requested;

private:
    double m_duration;
    std::vector<double> m_broken;
};

// Reports the scripted face centres (fractions) of each call, as pixel rectangles of the picture.
class ScriptedDetector : public FaceTracker::FaceDetector {
public:
    explicit ScriptedDetector(std::vector<QList<QPointF>> script) : m_script(std::move(script)) {}
    // Each call takes the next script entry, and calls past the end report no faces, so the
    // script's length also counts detector calls. A centre of (0.5, 0.5) in a 100 × 50 picture
    // becomes the 10 × 10 rectangle at (45, 20), whose centre is (50, 25).
    QList<QRectF> detect(const QImage& picture) override {
        const QList<QPointF> faces = m_calls < m_script.size() ? m_script[m_calls] : QList<QPointF>{};
        ++m_calls;
        QList<QRectF> rects;
        for (const QPointF& c : faces) {
            rects.append(QRectF(c.x() * picture.width() - 5, c.y() * picture.height() - 5, 10, 10));
        }
        return rects;
    }

private:
    std::vector<QList<QPointF>> m_script;
    size_t m_calls = 0;
};

// With duration 2 and interval 0.5, samples fall at 0, 0.5, 1 and 1.5; 2.0 itself is not
// requested. Progress is time over duration, and the faceless sample at 1.0 gives progress but no
// point.
TEST(FaceTrackerRun, samplesBelowTheDurationAndReportsProgressPerDecodedSample) {
    ScriptedSampler sampler(2.0);
    ScriptedDetector detector({{QPointF(0.5, 0.5)}, {QPointF(0.5, 0.5)}, {}, {QPointF(0.5, 0.5)}});
    std::vector<double> progress;
    const QList<Point> points = FaceTracker::trackFace(sampler, detector, QPointF(0.5, 0.5), 0.5,
                                                       {[&](double f) { progress.push_back(f); }, {}});
    EXPECT_EQ(sampler.requested, (std::vector<double>{0, 0.5, 1.0, 1.5}));
    EXPECT_EQ(progress, (std::vector<double>{0, 0.25, 0.5, 0.75}));
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points[2].t, SourceTime(1.5));
}

// The broken frame at 0.5 reports no progress and does not use up a script entry, so three points
// come from the three scripted entries.
TEST(FaceTrackerRun, undecodableFramesGiveNeitherPointNorProgress) {
    ScriptedSampler sampler(2.0, {0.5});
    ScriptedDetector detector({{QPointF(0.5, 0.5)}, {QPointF(0.5, 0.5)}, {QPointF(0.5, 0.5)}});
    std::vector<double> progress;
    const QList<Point> points = FaceTracker::trackFace(sampler, detector, QPointF(0.5, 0.5), 0.5,
                                                       {[&](double f) { progress.push_back(f); }, {}});
    EXPECT_EQ(progress, (std::vector<double>{0, 0.5, 0.75}));
    EXPECT_EQ(points.size(), 3);
}

// The sampler here records no request and progress is never reported, and an empty list is
// returned rather than a noFaces error.
TEST(FaceTrackerRun, aVeryShortFileGivesNothingWithoutError) {
    ScriptedSampler sampler(0.1);
    ScriptedDetector detector({});
    int reports = 0;
    EXPECT_TRUE(
        FaceTracker::trackFace(sampler, detector, QPointF(0.5, 0.5), 0.5, {[&](double) { ++reports; }, {}})
            .isEmpty());
    EXPECT_EQ(reports, 0);
}

TEST(FaceTrackerRun, noFaceOrCancellingFirstIsNoFacesAndCancellingLaterKeepsThePoints) {
    // Turns the TrackError code thrown by run into a value and gives nullopt when nothing is
    // thrown.
    auto code = [](const std::function<void()>& run) {
        try {
            run();
        } catch (const FaceTracker::TrackError& e) {
            return std::optional(e.trackCode());
        }
        return std::optional<FaceTracker::TrackErrorCode>();
    };
    ScriptedSampler empty(2.0);
    ScriptedDetector none({});
    EXPECT_EQ(code([&] { FaceTracker::trackFace(empty, none, QPointF(0.5, 0.5), 0.5); }),
              FaceTracker::TrackErrorCode::noFaces);
    ScriptedSampler cancelled(2.0);
    ScriptedDetector faces({{QPointF(0.5, 0.5)}, {QPointF(0.5, 0.5)}, {QPointF(0.5, 0.5)}});
    // Cancelling before any point exists ends as noFaces, like a file without faces.
    EXPECT_EQ(code([&] {
                  FaceTracker::trackFace(cancelled, faces, QPointF(0.5, 0.5), 0.5, {{}, [] { return true; }});
              }),
              FaceTracker::TrackErrorCode::noFaces);
    ScriptedSampler later(2.0);
    ScriptedDetector more({{QPointF(0.5, 0.5)}, {QPointF(0.5, 0.5)}, {QPointF(0.5, 0.5)}});
    int asked = 0;
    const QList<Point> kept =
        FaceTracker::trackFace(later, more, QPointF(0.5, 0.5), 0.5, {{}, [&] { return ++asked > 2; }});
    EXPECT_EQ(kept.size(), 2);
    // The Japanese message text for noFaces is pinned exactly.
    const FaceTracker::TrackError error(FaceTracker::TrackErrorCode::noFaces);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("顔が見つかりませんでした。人物がはっきり写っている動画で試してください。"));
}

TEST(FaceTrackerRun, refusesAnIntervalOfZeroOrLessInsteadOfSamplingForever) {
    // Zero, negative and NaN intervals must be refused with invalidInterval before a single frame
    // is requested. A runtime_error would be the sampler's runaway guard firing.
    for (double interval : {0.0, -0.5, std::nan("")}) {
        ScriptedSampler sampler(2.0);
        ScriptedDetector detector({});
        try {
            FaceTracker::trackFace(sampler, detector, QPointF(0.5, 0.5), interval);
            ADD_FAILURE() << "interval " << interval << " was accepted";
        } catch (const FaceTracker::TrackError& e) {
            EXPECT_EQ(e.trackCode(), FaceTracker::TrackErrorCode::invalidInterval);
            EXPECT_FALSE(e.localizedDescription().isEmpty());
        } catch (const std::runtime_error&) {
            ADD_FAILURE() << "interval " << interval << " kept sampling";
        }
        EXPECT_TRUE(sampler.requested.empty());
    }
    // The path overload throws a TrackError for a missing file with an interval of 0.
    EXPECT_THROW(FaceTracker::trackFace(QStringLiteral("/no/such/file.mp4"), QPointF(0.5, 0.5), 0),
                 FaceTracker::TrackError);
}

// A face a cascade finds: hair, skin with shading, brows, eyes in their sockets, nose and mouth.
QImage drawFace(QSize size, QPointF centre, double s) {
    // Every shape is scaled by s around centre. The skin oval sits 0.05 × s below the centre, so
    // the tests expect the face a little lower than centre.
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(70, 90, 110));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double cx = centre.x();
    const double cy = centre.y();
    p.setBrush(QColor(40, 30, 25));
    p.drawEllipse(QPointF(cx, cy - 0.12 * s), 0.52 * s, 0.55 * s);
    QRadialGradient skin(QPointF(cx, cy), 0.5 * s);
    skin.setColorAt(0, QColor(235, 200, 175));
    skin.setColorAt(1, QColor(190, 150, 125));
    p.setBrush(skin);
    p.drawEllipse(QPointF(cx, cy + 0.05 * s), 0.42 * s, 0.55 * s);
    p.setBrush(QColor(50, 35, 30));
    p.drawRoundedRect(QRectF(cx - 0.3 * s, cy - 0.22 * s, 0.2 * s, 0.05 * s), 3, 3);
    p.drawRoundedRect(QRectF(cx + 0.1 * s, cy - 0.22 * s, 0.2 * s, 0.05 * s), 3, 3);
    for (double side : {-1.0, 1.0}) {
        p.setBrush(QColor(150, 110, 95));
        p.drawEllipse(QPointF(cx + side * 0.18 * s, cy - 0.09 * s), 0.12 * s, 0.07 * s);
        p.setBrush(QColor(30, 25, 25));
        p.drawEllipse(QPointF(cx + side * 0.18 * s, cy - 0.09 * s), 0.06 * s, 0.045 * s);
    }
    p.setBrush(QColor(200, 165, 140));
    p.drawRect(QRectF(cx - 0.03 * s, cy - 0.05 * s, 0.06 * s, 0.15 * s));
    p.setBrush(QColor(170, 125, 105));
    p.drawEllipse(QPointF(cx, cy + 0.12 * s), 0.07 * s, 0.05 * s);
    p.setBrush(QColor(120, 50, 50));
    p.drawEllipse(QPointF(cx, cy + 0.3 * s), 0.15 * s, 0.045 * s);
    return img;
}

// With s = 150, a single face is expected near (150, 175). A picture in the background colour
// alone must give no faces.
TEST(FaceTrackerReal, theCascadeFindsADrawnFace) {
    const auto detector = FaceTracker::makeCascadeDetector();
    const QImage face = drawFace(QSize(480, 360), QPointF(150, 170), 150);
    const QList<QRectF> found = detector->detect(face);
    ASSERT_EQ(found.size(), 1);
    EXPECT_NEAR(found[0].center().x(), 150, 20);
    EXPECT_NEAR(found[0].center().y(), 175, 25);
    QImage empty(320, 240, QImage::Format_RGB32);
    empty.fill(QColor(70, 90, 110));
    EXPECT_TRUE(detector->detect(empty).isEmpty());
}

TEST(FaceTrackerReal, tracksAFaceThroughARotatedFileMadeByFfmpeg) {
    const QString dir = TestSupport::makeTemporaryFolder(QStringLiteral("face"));
    // The upright picture is portrait with the face in its upper left. The file stores it turned and says
    // so in its display matrix; ffmpeg's own automatic rotation shows it upright, and so must the sampler.
    const QImage upright = drawFace(QSize(540, 720), QPointF(200, 260), 220);
    ASSERT_TRUE(upright.save(dir + QStringLiteral("/face.png")));
    const QString stored = dir + QStringLiteral("/stored.mp4");
    const QString video = dir + QStringLiteral("/face.mp4");
    // Runs ffmpeg with errors only and overwriting output, and counts success only when it
    // finishes within 60 s with exit code 0.
    auto ffmpeg = [](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"),
                QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args);
        return p.waitForFinished(60000) && p.exitCode() == 0;
    };
    // transpose=1 turns the 540 × 720 picture a quarter turn, so the stored frames are 720 × 540.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-loop"), QStringLiteral("1"), QStringLiteral("-i"),
                        dir + QStringLiteral("/face.png"), QStringLiteral("-vf"),
                        QStringLiteral("transpose=1,format=yuv420p"), QStringLiteral("-t"),
                        QStringLiteral("2"), QStringLiteral("-r"), QStringLiteral("10"),
                        QStringLiteral("-c:v"), QStringLiteral("libx264"), stored}));
    // Copies the stream unchanged and only adds rotate=90, so the pixels stay turned and the
    // metadata alone says how to show them.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-i"), stored, QStringLiteral("-c"), QStringLiteral("copy"),
                        QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), video}));
    const QString shown = dir + QStringLiteral("/shown.png");
    ASSERT_TRUE(
        ffmpeg({QStringLiteral("-i"), video, QStringLiteral("-frames:v"), QStringLiteral("1"), shown}));
    // ffmpeg's own decoding applies that rotation, which proves the file carries it before the
    // sampler is checked.
    ASSERT_EQ(QImage(shown).size(), QSize(540, 720)) << "ffmpeg shows the file upright";

    const auto sampler = FaceTracker::openVideo(video);
    EXPECT_NEAR(sampler->duration(), 2.0, 0.15);
    const QImage frame = sampler->frameAt(0.5);
    ASSERT_FALSE(frame.isNull());
    // The sampler must also show the frame portrait and scale it so its longer side is at most
    // 480.
    EXPECT_LT(frame.width(), frame.height()); // upright: portrait
    EXPECT_LE(std::max(frame.width(), frame.height()), 480);

    std::vector<double> progress;
    const QList<Point> points =
        FaceTracker::trackFace(video, QPointF(0.5, 0.5), 0.5, {[&](double f) { progress.push_back(f); }, {}});
    // Two seconds at 0.5 s intervals give four samples, each with a face, a point and a progress
    // report.
    ASSERT_EQ(points.size(), 4);
    EXPECT_EQ(progress.size(), 4u);
    // the seed pulls the first point, later ones settle on the face at (200/540, 260/720) of the picture
    EXPECT_NEAR(points.last().x, 200.0 / 540, 0.06);
    EXPECT_NEAR(points.last().y, 265.0 / 720, 0.06);
    // openVideo on a missing file throws MediaError, not TrackError.
    EXPECT_THROW(FaceTracker::openVideo(dir + QStringLiteral("/face.png.missing")), MediaError);
}

} // namespace
