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
#include "video/export/BgraToYuv.h"
#include "video/export/VideoExportEngineDetail.h"
#include "video/export/VideoFrameReader.h"
#include "video/render/DesignVideoCompositor.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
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

// A camera at the export's size under a karaoke caption, a turned camera window and a faded foreground
// item, none covering the frame: wherever a layer changed a pixel the encoder gets the conversion of the
// whole composed frame, and elsewhere the camera's own bytes (which most of the frame keeps), never
// anything else.
TEST_F(EncodedPicturesTest, overACameraAtTheExportsSizeOnlyWhatTheLayersPaintIsConverted) {
    const QString main = camera("main720.mp4", "1280x720");
    const QString second = camera("second.mp4", "256x144");
    VideoExportJob job = cutJob(main);
    job.blocks = {block(0, 1.2)};
    job.extraCameras = {{second, 0}};
    DesignCompositionInstruction::Settings design;
    design.videoOverlays = {DesignCompositionInstruction::VideoOverlayLayer{
        2, ImageOrientation::up, NormRect::full(), NormRect{0.05, 0.07, 0.3, 0.3}, 0.1, false, 1, 10}};
    QImage item(64, 64, QImage::Format_ARGB32_Premultiplied);
    item.fill(QColor(200, 40, 90));
    DesignCompositionInstruction::ImageLayer foreground{item, NormRect::full(), NormRect{0.7, 0.1, 0.1, 0.1}};
    foreground.opacity = 0.5;
    design.foregroundItems = {foreground};
    design.captions = {karaokeCaption()};
    job.design = design;

    QList<QByteArray> pictures; // each frame's Y, U and V planes, end to end
    const auto tap = [&](const AVFrame* f) {
        if (!f)
            return;
        QByteArray bytes;
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? f->height / 2 : f->height); ++y)
                bytes.append(reinterpret_cast<const char*>(f->data[p] + ptrdiff_t(y) * f->linesize[p]),
                             p ? f->width / 2 : f->width);
        pictures.append(bytes);
    };
    ASSERT_EQ(VideoExportEngine::exportVideoWith(job, {}, {}, tap), ExportOutcome::completed);
    ASSERT_EQ(pictures.size(), 36);

    // The expected pictures: the whole frame composed and converted, and the camera's own planes.
    VideoFrameReader mainReader(main), secondReader(second);
    const DesignCompositionInstruction instruction(ProgramTime(0), ProgramTime(1.2), design);
    DesignVideoCompositor::FrameDrawing drawing;
    SwsContext* sws = nullptr;
    AVFrame* whole = av_frame_alloc();
    whole->format = AV_PIX_FMT_YUV420P;
    whole->width = 1280;
    whole->height = 720;
    ASSERT_GE(av_frame_get_buffer(whole, 0), 0);
    qint64 kept = 0, converted = 0;
    for (int n = 0; n < 36; ++n) {
        SCOPED_TRACE(n);
        const double t = n / 30.0;
        AVFrame* mainFrame = av_frame_clone(mainReader.frameAt(t));
        AVFrame* windowFrame = av_frame_clone(secondReader.frameAt(t));
        const QImage& canvas = drawing.compose(
            instruction, [&](int32_t id) -> const AVFrame* { return id == 1 ? mainFrame : windowFrame; },
            QSize(1280, 720), ProgramTime(t));
        BgraToYuv::convert(canvas, whole, sws);
        // Where a layer changed the composed frame, the encoder must have the whole frame's conversion.
        SwsContext* toImage = nullptr;
        const QImage cameraOnly = DecodedPicture::image(mainFrame, toImage);
        sws_freeContext(toImage);
        const auto painted = [&](int p, int x, int y) {
            const int step = p ? 2 : 1;
            for (int dy = 0; dy < step; ++dy)
                for (int dx = 0; dx < step; ++dx)
                    if (canvas.pixel(x * step + dx, y * step + dy) !=
                        cameraOnly.pixel(x * step + dx, y * step + dy))
                        return true;
            return false;
        };
        const QByteArray& got = pictures[n];
        qsizetype at = 0;
        for (int p = 0; p < 3; ++p) {
            const int w = p ? 640 : 1280, h = p ? 360 : 720;
            for (int y = 0; y < h; ++y) {
                const auto* cam = mainFrame->data[p] + ptrdiff_t(y) * mainFrame->linesize[p];
                const auto* all = whole->data[p] + ptrdiff_t(y) * whole->linesize[p];
                for (int x = 0; x < w; ++x, ++at) {
                    const auto g = uchar(got[at]);
                    if (g != all[x] && painted(p, x, y))
                        FAIL() << "plane " << p << " at " << x << "," << y << " was painted but is " << int(g)
                               << ", not " << int(all[x]);
                    if (g == all[x] && g != cam[x])
                        ++converted;
                    else if (g == cam[x] && g != all[x])
                        ++kept;
                    else if (g != cam[x])
                        FAIL() << "plane " << p << " at " << x << "," << y << ": " << int(g) << " is neither "
                               << int(cam[x]) << " nor " << int(all[x]);
                }
            }
        }
        av_frame_free(&mainFrame);
        av_frame_free(&windowFrame);
    }
    sws_freeContext(sws);
    av_frame_free(&whole);
    // The layers' pixels are converted, and the camera keeps its own bytes (where the conversion of the
    // whole frame would have changed them) over more of the frame than the layers cover.
    EXPECT_GT(converted, 36 * 20000);
    EXPECT_GT(kept, 2 * converted);
}

} // namespace

} // namespace encoded_pictures_test
