#include "CaptionsFixture.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "support/TestSupport.h"
#include "video/captions/SyncedVideoPlayer.h"
#include "video/captions/views/SyncedVideoView.h"
#include "video/export/VideoFrameReader.h"
#include "video/render/FramePlacement.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>

using namespace CaptionsFixture;

namespace {

// A 64 × 48 clip whose frames count in grey (as the counting clip) with a white mark over the stored
// picture's top-left quarter, its display matrix saying "turn `rotation` degrees clockwise". The matrix is
// written when the stream is copied, so the clip is encoded first and copied with the rotation.
QString rotatedClip(const QString& folder, int rotation) {
    const QString plain = folder + QStringLiteral("/plain-%1.mp4").arg(rotation);
    const QString path = folder + QStringLiteral("/turned-%1.mp4").arg(rotation);
    const bool encoded = ffmpeg({"-f", "lavfi", "-i",
                                 QStringLiteral("color=c=black:s=64x48:r=30:d=2,format=yuv420p,"
                                                "geq=lum='if(lt(X,32)*lt(Y,24),235,16+2*N)':cb=128:cr=128"),
                                 "-c:v", "libx264", "-qp", "0", "-g", "30", plain});
    const bool copied = encoded && ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0",
                                           QStringLiteral("rotate=%1").arg(rotation), path});
    return copied ? path : QString();
}

// The frame the player shows at `seconds`, fitted into `maxSize` (empty: full size).
QImage playerFrame(const QString& path, double seconds, QSize maxSize) {
    SyncedVideoPlayer player;
    player.setMaximumFrameSize(maxSize);
    player.load(path);
    player.seek(seconds, 0, 0);
    if (!waitUntil([&] {
            return !player.currentFrame().isNull() && std::abs(player.currentFrameTime() - seconds) < 0.01;
        })) {
        return {};
    }
    return player.currentFrame();
}

// Mean absolute difference of the red channel, 0…255.
double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            sum += std::abs(qRed(a.pixel(x, y)) - qRed(b.pixel(x, y)));
        }
    }
    return sum / double(a.width() * a.height());
}

} // namespace

// Phone clips are often stored on their side with a display matrix; the preview shows them turned as the
// export turns them: the same upright picture as the export's reader gives at the same time.
TEST(SyncedVideoRotation, previewFrameIsTheExportsUprightFrame) {
    const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("rotated"));
    struct Case {
        int rotation;       // clockwise, as written in the file
        QSize upright;      // the picture's upright size
        QPoint markCorner;  // a pixel inside the white mark once upright
        QPoint plainCorner; // a pixel of the counting grey once upright
    };
    // Where the mark lands is where ffmpeg's own player shows it for the "rotate" tag.
    const QList<Case> cases{{0, {64, 48}, {4, 4}, {60, 44}},
                            {90, {48, 64}, {4, 60}, {44, 4}},
                            {180, {64, 48}, {60, 44}, {4, 4}},
                            {270, {48, 64}, {44, 4}, {4, 60}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        const QString path = rotatedClip(folder, c.rotation);
        ASSERT_FALSE(path.isEmpty());
        VideoFrameReader reader(path);
        const QImage exported = uprightImage(reader.imageAt(1.0), reader.orientation());
        ASSERT_EQ(exported.size(), c.upright);

        const QImage preview = playerFrame(path, 1.0, QSize());
        ASSERT_EQ(preview.size(), c.upright);
        EXPECT_LT(meanDifference(preview, exported), 2.0);
        EXPECT_GT(qRed(preview.pixel(c.markCorner)), 230);
        // Frame 30 of the count: luma 76, about 70 once expanded to full range.
        EXPECT_NEAR(qRed(preview.pixel(c.plainCorner)), 70, 4);

        // Fitted into a box, the upright picture keeps its aspect (a turned clip is tall, not wide).
        const QImage small = playerFrame(path, 1.0, QSize(32, 32));
        EXPECT_EQ(small.size(), c.upright.scaled(QSize(32, 32), Qt::KeepAspectRatio));
    }
}

// A turned clip filling a view: the track's size is the stored one, yet the frames are decoded large enough
// to cover the view once upright (not fitted to the stored aspect and stretched up).
TEST(SyncedVideoRotation, aTurnedClipFillingTheViewIsDecodedLargeEnoughToCoverIt) {
    const QString package = TestSupport::makeTemporaryFolder(QStringLiteral("turnedfill")) + "/Show.corvale";
    ASSERT_TRUE(QDir().mkpath(package + "/Video"));
    const QString path = rotatedClip(package + "/Video", 90);
    ASSERT_FALSE(path.isEmpty());
    VideoTrack track;
    track.name = QStringLiteral("スマホ");
    track.fileName = QFileInfo(path).fileName();
    track.width = 64; // as stored: the picture is 48 × 64 upright
    track.height = 48;
    PlaybackEngine engine;
    engine.clock()->setSourceTime(SourceTime(1.0));
    SyncedVideoView view(nullptr, &engine, engine.clock(), package, track, true);
    view.resize(40, 10);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.videoPlayer()->currentFrame().isNull(); }));
    const QImage frame = view.videoPlayer()->currentFrame();
    EXPECT_EQ(frame.width(), 40); // 48 × 64 fitted to cover 40 points of width: 40 × 53
    EXPECT_GE(frame.height(), 53);
    const QRectF shown = view.pictureRect(QSizeF(frame.size()));
    EXPECT_TRUE(shown.contains(QRectF(view.rect())));
}
