// Video rendering: composing one 1080p frame of a designed video (camera in a focus crop, a frame image, two
// camera windows and a two-line karaoke caption), and the face tracker over ten minutes of 1080p video.
//
// The compositing goal is a median of at most 6 ms per frame on one core, so that compositing stays a small
// share of an x264 encode. Run it pinned to one core (taskset -c 3 …): QPainter's raster engine otherwise
// spreads large fills and transformed pictures over Qt's GUI thread pool, and the wall time hides the work.
// The split (BM_ComposeFrame1080pPart) draws the black canvas alone (part 0) and each layer alone on it:
// 1 the camera in its focus crop, 2 the two camera windows, 4 the frame image, 8 the caption. The tracker's
// figure is the wall time of one run over the file at its usual interval of 0.5 s; making the file with
// ffmpeg is not timed.

#include "BenchFiles.h"
#include "video/render/DesignCompositionInstruction.h"
#include "video/render/FaceTracker.h"

#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

using Instruction = DesignCompositionInstruction;

QImage cameraPicture(int w, int h, QColor tint) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, tint);
    g.setColorAt(1, tint.darker(300));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::white);
    for (int x = 0; x < w; x += 40) {
        p.drawLine(x, 0, w - x, h);
    }
    return img;
}

QImage frameImage() {
    QImage img(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(20, 60, 40));
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(QRect(60, 60, 1800, 960), Qt::transparent);
    return img;
}

// The layers of the benchmark's design, each on its own for the split of the frame's time.
enum Part { cameraPart = 1, windowsPart = 2, framePart = 4, captionPart = 8, everything = 15 };

Instruction::Settings designSettings(int parts) {
    Instruction::Settings s;
    s.videoTrackID = (parts & cameraPart) ? 1 : 99;
    s.staticCrop = NormRect{0.1, 0.05, 0.8, 0.8};
    if (parts & framePart) {
        s.frame = Instruction::ImageLayer{frameImage(), NormRect::full(), NormRect::full()};
    }
    if (parts & windowsPart) {
        s.videoOverlays = {Instruction::VideoOverlayLayer{2, ImageOrientation::up, NormRect::full(),
                                                          NormRect{0.62, 0.06, 0.34, 0.34}, 0.08, false, 1,
                                                          0},
                           Instruction::VideoOverlayLayer{3, ImageOrientation::up, NormRect::full(),
                                                          NormRect{0.04, 0.06, 0.3, 0.3}, 0, false, 0.9, 4}};
    }
    if (parts & captionPart) {
        Instruction::CaptionSource c;
        c.start = ProgramTime(0);
        c.end = ProgramTime(6);
        c.text = QStringLiteral("今日は新しいマイクの使い心地と、収録のときに気をつけていることを話します");
        c.telop.karaoke = true;
        c.telop.band = TelopStyle::Band::solid;
        c.words = {};
        s.captions = {c};
    }
    return s;
}

void composeFrames(benchmark::State& state, int parts) {
    const Instruction instruction(ProgramTime(0), ProgramTime(6), designSettings(parts));
    const QImage main = cameraPicture(1920, 1080, QColor(200, 120, 80));
    const QImage window1 = cameraPicture(1280, 720, QColor(80, 120, 200));
    const QImage window2 = cameraPicture(1280, 720, QColor(80, 200, 120));
    const Instruction::SourceFrames frames = [&](int32_t id) {
        return id == 1 ? main : id == 2 ? window1 : id == 3 ? window2 : QImage();
    };
    const QSize size(1920, 1080);
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    instruction.render(frames, size, ProgramTime(1)); // the caption is rasterised once, on its first frame
    double t = 1;
    for (auto _ : state) {
        out.fill(QColor(0, 0, 0));
        QPainter p(&out);
        instruction.draw(p, frames, size, ProgramTime(t));
        p.end();
        benchmark::DoNotOptimize(out.constBits());
        t = t < 5.9 ? t + 1.0 / 30 : 1;
    }
    if ((parts & captionPart) && instruction.rasterisedCaptionCount() != 1) {
        state.SkipWithError("the caption was rasterised more than once");
    }
}

void BM_ComposeFrame1080p(benchmark::State& state) {
    composeFrames(state, everything);
}
// The machine may be shared: the fastest repetition shows what the code costs, the median what it costs
// there.
double fastest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_ComposeFrame1080p)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);

void BM_ComposeFrame1080pPart(benchmark::State& state) {
    composeFrames(state, int(state.range(0)));
}
BENCHMARK(BM_ComposeFrame1080pPart)
    ->ArgName("part")
    ->Arg(0)
    ->Arg(cameraPart)
    ->Arg(windowsPart)
    ->Arg(framePart)
    ->Arg(captionPart)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);

void drawFace(QPainter& p, QPointF c, double s) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 30, 25));
    p.drawEllipse(QPointF(c.x(), c.y() - 0.12 * s), 0.52 * s, 0.55 * s);
    QRadialGradient skin(c, 0.5 * s);
    skin.setColorAt(0, QColor(235, 200, 175));
    skin.setColorAt(1, QColor(190, 150, 125));
    p.setBrush(skin);
    p.drawEllipse(QPointF(c.x(), c.y() + 0.05 * s), 0.42 * s, 0.55 * s);
    p.setBrush(QColor(50, 35, 30));
    p.drawRoundedRect(QRectF(c.x() - 0.3 * s, c.y() - 0.22 * s, 0.2 * s, 0.05 * s), 3, 3);
    p.drawRoundedRect(QRectF(c.x() + 0.1 * s, c.y() - 0.22 * s, 0.2 * s, 0.05 * s), 3, 3);
    for (double side : {-1.0, 1.0}) {
        p.setBrush(QColor(150, 110, 95));
        p.drawEllipse(QPointF(c.x() + side * 0.18 * s, c.y() - 0.09 * s), 0.12 * s, 0.07 * s);
        p.setBrush(QColor(30, 25, 25));
        p.drawEllipse(QPointF(c.x() + side * 0.18 * s, c.y() - 0.09 * s), 0.06 * s, 0.045 * s);
    }
    p.setBrush(QColor(120, 50, 50));
    p.drawEllipse(QPointF(c.x(), c.y() + 0.3 * s), 0.15 * s, 0.045 * s);
}

// Ten minutes of 1080p30 H.264 (x264's default key-frame interval): a moving test pattern with a face
// gliding across it.
QString tenMinuteVideo() {
    static const QString path = [] {
        const QString face = BenchFiles::folder() + QStringLiteral("/face.png");
        QImage img(500, 600, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            drawFace(p, QPointF(250, 320), 400);
        }
        img.save(face);
        const QString out = BenchFiles::folder() + QStringLiteral("/ten-minutes.mp4");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=600"), QStringLiteral("-loop"),
                      QStringLiteral("1"), QStringLiteral("-i"), face, QStringLiteral("-filter_complex"),
                      QStringLiteral("[0][1]overlay=x='700+500*sin(t/7)':y=240:shortest=1,format=yuv420p"),
                      QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                      QStringLiteral("ultrafast"), out});
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
            qFatal("ffmpeg could not make the tracker's video: %s",
                   ffmpeg.readAllStandardError().constData());
        }
        return out;
    }();
    return path;
}

void BM_FaceTrackerTenMinutes1080p(benchmark::State& state) {
    const QString video = tenMinuteVideo();
    qsizetype points = 0;
    for (auto _ : state) {
        const QList<FaceTracker::Point> track = FaceTracker::trackFace(video, QPointF(0.5, 0.5), 0.5);
        points = track.size();
    }
    state.counters["points"] = double(points);
}
BENCHMARK(BM_FaceTrackerTenMinutes1080p)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
