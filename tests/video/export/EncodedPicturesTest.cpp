// The pictures handed to the encoder, frame by frame, against the digests of earlier renders of the same
// small jobs: the plain path (filled and, for a turned camera, fitted), the design path with a camera
// window, a focus switch to the second camera and a karaoke caption, and the audiogram. A change in how
// frames are decoded, converted, composed or ordered shows here as a different digest.
//
// The digests hold for this machine's FFmpeg, Qt and fonts; a change of any of them calls for new ones
// (the failure message prints them).

#include "MediaTools.h"
#include "support/TestSupport.h"
#include "video/export/AudiogramEngineDetail.h"
#include "video/export/VideoExportEngineDetail.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace encoded_pictures_test {

namespace {

using MediaTools::run;

// The digest of every frame's visible YUV 4:2:0 bytes, taken in order.
struct PictureDigest {
    QCryptographicHash all{QCryptographicHash::Sha256};
    int frames = 0;
    QStringList firstBytes; // a short digest of each frame, for the failure message

    Mp4Output::PictureTap tap() {
        return [this](const AVFrame* f) {
            if (!f)
                return;
            QCryptographicHash one(QCryptographicHash::Sha256);
            for (int p = 0; p < 3; ++p) {
                const int w = p == 0 ? f->width : f->width / 2;
                const int h = p == 0 ? f->height : f->height / 2;
                for (int y = 0; y < h; ++y)
                    one.addData(QByteArrayView(f->data[p] + ptrdiff_t(y) * f->linesize[p], w));
            }
            const QByteArray d = one.result();
            all.addData(d);
            firstBytes << QString::fromLatin1(d.toHex().left(8));
            ++frames;
        };
    }
    QString result() { return QString::fromLatin1(all.result().toHex().left(24)); }
};

TranscriptBlock block(double start, double end, bool deleted = false) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    b.isDeleted = deleted;
    return b;
}

// A karaoke caption of two words on a solid band, from 0.1 s to 1 s of the programme.
DesignCompositionInstruction::CaptionSource karaokeCaption() {
    DesignCompositionInstruction::CaptionSource caption;
    caption.start = ProgramTime(0.1);
    caption.end = ProgramTime(1.0);
    caption.text = QStringLiteral("今日は新しいマイクの話");
    caption.telop.karaoke = true;
    caption.telop.band = TelopStyle::Band::solid;
    caption.words = {{QStringLiteral("今日は"), 0, 0.3}, {QStringLiteral("新しいマイクの話"), 0.3, 0.9}};
    return caption;
}

class EncodedPicturesTest : public ::testing::Test {
protected:
    QString folder = TestSupport::makeTemporaryFolder();

    // FFmpeg's colour test picture, losslessly coded; `rotation` as a display matrix.
    QString camera(const QString& name, const QString& size, int rotation = 0) {
        const QString path = folder + "/" + name;
        const QString coded = rotation ? folder + "/unrotated-" + name : path;
        run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=30:d=3", "-c:v",
                       "libx264", "-qp", "0", "-pix_fmt", "yuv420p", coded});
        if (rotation)
            run("ffmpeg", {"-v", "error", "-y", "-i", coded, "-c", "copy", "-metadata:s:v:0",
                           QStringLiteral("rotate=%1").arg(rotation), path});
        return path;
    }

    // 1.6 s of `camera` with its middle half second deleted, at 720p and the light quality, into out.mp4.
    VideoExportJob cutJob(const QString& camera) const {
        VideoExportJob job;
        job.mainCamera = {camera, 0};
        job.blocks = {block(0, 0.5), block(0.5, 1, true), block(1, 1.6)};
        job.options.resolution = VideoExportOptions::Resolution::p720;
        job.options.quality = VideoExportOptions::Quality::light;
        job.outputPath = folder + "/out.mp4";
        return job;
    }
};

TEST_F(EncodedPicturesTest, exportsHandTheEncoderTheSamePicturesAsBefore) {
    struct Case {
        const char* name;
        int frames;
        const char* digest;
    };
    const QList<Case> cases{
        {"plain, filled", 33, "676f066e68c77545ee29889e"},
        {"plain, turned camera fitted", 33, "08255256d152fdfb24c1f9d6"},
        {"plain, camera at the export's size", 33, "bf7e9ad719465089bf80d01a"},
        {"design, window, focus switch and karaoke", 33, "54fc319cd44e9bfc4c839574"},
    };
    const QString main = camera("main.mp4", "320x240");
    const QString turned = camera("turned.mp4", "320x240", 90);
    const QString second = camera("second.mp4", "256x144");
    const QString exportSize = camera("main720.mp4", "1280x720");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoExportJob job = cutJob(main);
        if (QString(c.name).contains("export's size"))
            job.mainCamera.path = exportSize;
        if (QString(c.name).contains("turned")) {
            job.mainCamera.path = turned;
            job.options.layout = VideoExportOptions::Layout::fit;
        }
        if (QString(c.name).startsWith("design")) {
            job.extraCameras = {{second, 0.2}};
            DesignCompositionInstruction::Settings design;
            design.videoOverlays = {DesignCompositionInstruction::VideoOverlayLayer{
                2, ImageOrientation::up, NormRect::full(), NormRect{0.6, 0.05, 0.35, 0.35}, 0.08, false, 1,
                0}};
            design.focusSegments = {DesignCompositionInstruction::Focus{ProgramTime(0.6),
                                                                        ProgramTime(0.9),
                                                                        NormRect{0.2, 0.2, 0.5, 0.5},
                                                                        2,
                                                                        ImageOrientation::up,
                                                                        {}}};
            design.captions = {karaokeCaption()};
            job.design = design;
        }
        PictureDigest digest;
        ASSERT_EQ(VideoExportEngine::exportVideoWith(job, {}, {}, digest.tap()), ExportOutcome::completed);
        EXPECT_EQ(digest.frames, c.frames);
        EXPECT_EQ(digest.result().toStdString(), std::string(c.digest))
            << digest.firstBytes.join(' ').toStdString();
    }
}

TEST_F(EncodedPicturesTest, theAudiogramHandsTheEncoderTheSamePicturesAsBefore) {
    AudiogramRequest request;
    request.audioPath = folder + "/sound.wav";
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                   "aevalsrc=0.6*sin(2*PI*220*t)*(0.5+0.5*sin(2*PI*1.3*t)):s=48000:d=1", request.audioPath});
    request.title = QStringLiteral("第1回 はじまり");
    request.captions = {{QStringLiteral("ようこそ"), 0.2, 0.5}, {QStringLiteral("またね"), 0.7, 1}};
    request.outputPath = folder + "/audiogram.mp4";
    PictureDigest digest;
    ASSERT_EQ(AudiogramEngine::renderWith(request, {}, {digest.tap()}), ExportOutcome::completed);
    EXPECT_EQ(digest.frames, 30);
    EXPECT_EQ(digest.result().toStdString(), std::string("cc5a2e7b1d07c018e878e86b"))
        << digest.firstBytes.join(' ').toStdString();
}

// A camera at the export's own size, filling the frame, under a frame picture and a karaoke caption, with a
// zoomed focus between 0.6 s and 0.9 s: the frames where the camera covers the frame as it is and the
// zoomed ones both stay as they were drawn before.
TEST_F(EncodedPicturesTest, aCameraAtTheExportsSizeGivesTheSamePicturesAsBefore) {
    const QString main = camera("main720.mp4", "1280x720");
    QImage framePicture(1280, 720, QImage::Format_ARGB32_Premultiplied);
    framePicture.fill(QColor(20, 60, 40));
    for (int y = 40; y < 680; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(framePicture.scanLine(y)) + 40, 1200, QRgb(0));
    VideoExportJob job = cutJob(main);
    DesignCompositionInstruction::Settings design;
    design.frame = DesignCompositionInstruction::ImageLayer{framePicture, NormRect::full(), NormRect::full()};
    using Focus = DesignCompositionInstruction::Focus;
    design.focusSegments = {
        Focus{ProgramTime(0), ProgramTime(0.6), NormRect::full(), 0, ImageOrientation::up, {}},
        Focus{ProgramTime(0.6), ProgramTime(0.9), NormRect{0.2, 0.2, 0.5, 0.5}, 0, ImageOrientation::up, {}},
        Focus{ProgramTime(0.9), ProgramTime(2), NormRect::full(), 0, ImageOrientation::up, {}}};
    design.captions = {karaokeCaption()};
    job.design = design;
    PictureDigest digest;
    ASSERT_EQ(VideoExportEngine::exportVideoWith(job, {}, {}, digest.tap()), ExportOutcome::completed);
    EXPECT_EQ(digest.frames, 33);
    EXPECT_EQ(digest.result().toStdString(), std::string("cb969ae864a74aaf7ca2c23e"))
        << digest.firstBytes.join(' ').toStdString();
}

} // namespace

} // namespace encoded_pictures_test
