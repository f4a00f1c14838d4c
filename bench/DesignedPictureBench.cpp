// The drawing of one designed 1080p frame of a video export into the encoder's picture, on one core: the
// decoded camera frame (YUV 4:2:0 at the output size), a karaoke caption with a solid band, and with or
// without a frame picture (an opaque border of 60 pixels around a transparent window), as the export's
// drawing threads do it. The figure is the time a frame costs its drawing thread: the export's share of the
// processor beside the encoder's. Run it pinned to one core (taskset -c 3 …).

#include "video/export/VideoExportEngineDetail.h"

#include <QPainter>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

using Instruction = DesignCompositionInstruction;

// A camera picture with edges and gradients, decoded as the export gets it.
AVFrame* cameraFrame(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    {
        QPainter p(&img);
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, QColor(200, 120, 80));
        g.setColorAt(1, QColor(40, 60, 90));
        p.fillRect(img.rect(), g);
        p.setPen(Qt::white);
        for (int x = 0; x < size.width(); x += 40)
            p.drawLine(x, 0, size.width() - x, size.height());
    }
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = size.width();
    f->height = size.height();
    av_frame_get_buffer(f, 0);
    SwsContext* sws =
        sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGRA, size.width(), size.height(),
                       AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const uint8_t* src[4] = {img.constBits(), nullptr, nullptr, nullptr};
    const int stride[4] = {int(img.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, src, stride, 0, size.height(), f->data, f->linesize);
    sws_freeContext(sws);
    return f;
}

QImage framePicture(QSize size) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(20, 60, 40));
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(QRect(60, 60, size.width() - 120, size.height() - 120), Qt::transparent);
    return img;
}

void BM_DesignedPicture(benchmark::State& state) {
    const QSize size(1920, 1080);
    Instruction::Settings s;
    if (state.range(0))
        s.frame = Instruction::ImageLayer{framePicture(size), NormRect::full(), NormRect::full()};
    const QStringList words{QStringLiteral("今日は"), QStringLiteral("新しいマイクの"),
                            QStringLiteral("使い心地を"), QStringLiteral("話します")};
    Instruction::CaptionSource c;
    c.start = ProgramTime(0);
    c.end = ProgramTime(4);
    c.text = words.join(QString());
    c.telop.karaoke = true;
    c.telop.band = TelopStyle::Band::solid;
    for (int k = 0; k < words.size(); ++k)
        c.words.append({words[k], double(k), double(k + 1)});
    s.captions = {c};
    const Instruction instruction(ProgramTime(0), ProgramTime(4), s);

    // Pictures enough that each frame meets its camera picture and the encoder's picture out of the cache, as
    // in an export where another thread decoded the one and another will encode the other.
    constexpr int pictures = 24;
    std::vector<AVFrame*> cameras, outs;
    for (int i = 0; i < pictures; ++i) {
        cameras.push_back(cameraFrame(size));
        AVFrame* out = av_frame_alloc();
        out->format = AV_PIX_FMT_YUV420P;
        out->width = size.width();
        out->height = size.height();
        av_frame_get_buffer(out, 0);
        outs.push_back(out);
    }
    DesignVideoCompositor::FrameDrawing drawing;
    SwsContext* toFrame = nullptr;
    int n = 0;
    for (auto _ : state) {
        const AVFrame* camera = cameras[size_t(n % pictures)];
        const auto frames = [&](int32_t trackID) -> const AVFrame* {
            return trackID == 1 ? camera : nullptr;
        };
        AVFrame* out = outs[size_t(n % pictures)];
        VideoExportEngine::drawDesignedPicture(drawing, toFrame, instruction, frames, ProgramTime(n / 30.0),
                                               out);
        benchmark::DoNotOptimize(out->data[0]);
        n = (n + 1) % 120;
    }
    sws_freeContext(toFrame);
    for (int i = 0; i < pictures; ++i) {
        av_frame_free(&cameras[size_t(i)]);
        av_frame_free(&outs[size_t(i)]);
    }
}
double fastest(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}
BENCHMARK(BM_DesignedPicture)
    ->ArgName("framePicture")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);

} // namespace
