#include "video/render/DesignVideoCompositor.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <pthread.h>
#include <sys/mman.h>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace DecodedPicture {

QImage image(const AVFrame* f, SwsContext*& sws, QImage* reuse) {
    QImage image;
    if (reuse && reuse->width() == f->width && reuse->height() == f->height &&
        reuse->format() == QImage::Format_RGB32)
        image = std::exchange(*reuse, QImage()); // this one reference: writing needs no copy
    else
        image = QImage(f->width, f->height, QImage::Format_RGB32);
    if (image.isNull() || !write(f, sws, image))
        return {};
    if (reuse)
        *reuse = image;
    return image;
}

bool write(const AVFrame* f, SwsContext*& sws, QImage& image) {
    sws = sws_getCachedContext(sws, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                               AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return false;
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride);
    return true;
}

} // namespace DecodedPicture

namespace {

// `r` grown to even edges.
QRect evenOutward(const QRect& r) {
    const int left = r.left() & ~1, top = r.top() & ~1;
    const int right = (r.x() + r.width() + 1) & ~1, bottom = (r.y() + r.height() + 1) & ~1;
    return QRect(left, top, right - left, bottom - top);
}

// The rows a 4:2:0 conversion of `region` reads (see OverCamera), as ascending, separate [top, bottom) bands.
std::vector<std::pair<int, int>> rowBands(const QRegion& region, int height) {
    constexpr int lastRows = 8;
    std::vector<std::pair<int, int>> bands;
    for (const QRect& r : region) {
        int top = std::max(r.top() - 2, 0);
        const int bottom = std::min(r.y() + r.height() + 2, height);
        if (r.y() + r.height() >= height)
            top = std::min(top, height - lastRows);
        bands.emplace_back(top, bottom);
    }
    std::sort(bands.begin(), bands.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& band : bands) {
        if (!merged.empty() && band.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, band.second);
        else
            merged.push_back(band);
    }
    return merged;
}

// A premultiplied picture of `size` whose pixels lie in memory the kernel may back with 2 MiB pages: every
// frame passes over the whole canvas several times (the camera's conversion, the layers, the conversion to
// the encoder's picture), and with small pages much of that time goes to address translation.
QImage largeCanvas(QSize size) {
    constexpr size_t hugePage = size_t(2) << 20;
    const size_t bytes = size_t(size.width()) * 4 * size_t(size.height());
    if (size.isEmpty() || bytes < hugePage)
        return QImage(size, QImage::Format_ARGB32_Premultiplied);
    const size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void* pixels = std::aligned_alloc(hugePage, rounded);
    if (!pixels)
        return QImage(size, QImage::Format_ARGB32_Premultiplied);
    madvise(pixels, rounded, MADV_HUGEPAGE); // a hint: small pages serve as well when it is not taken
    return QImage(
        static_cast<uchar*>(pixels), size.width(), size.height(), qsizetype(size.width()) * 4,
        QImage::Format_ARGB32_Premultiplied, [](void* p) { std::free(p); }, pixels);
}

} // namespace

DesignVideoCompositor::FrameDrawing::~FrameDrawing() {
    sws_freeContext(m_toImage);
    for (auto& [height, sws] : m_rowConverters)
        sws_freeContext(sws);
}

bool DesignVideoCompositor::FrameDrawing::makeCanvas(QSize size) {
    if (m_canvas.size() != size || m_canvas.format() != QImage::Format_ARGB32_Premultiplied) {
        m_canvas = largeCanvas(size);
        for (auto& [height, sws] : m_rowConverters)
            sws_freeContext(sws);
        m_rowConverters.clear();
    }
    return !m_canvas.isNull();
}

bool DesignVideoCompositor::FrameDrawing::writeRows(const AVFrame* camera, int top, int bottom) {
    // A band of rows converted as a picture of its own: from an even row the chroma rows line up, and every
    // pixel comes out as in the conversion of the whole picture.
    const int rows = bottom - top;
    SwsContext*& sws = m_rowConverters[rows];
    sws = sws_getCachedContext(sws, camera->width, rows, AVPixelFormat(camera->format), camera->width, rows,
                               AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return false;
    const uint8_t* src[4] = {camera->data[0] + ptrdiff_t(top) * camera->linesize[0],
                             camera->data[1] + ptrdiff_t(top / 2) * camera->linesize[1],
                             camera->data[2] + ptrdiff_t(top / 2) * camera->linesize[2], nullptr};
    uint8_t* dst[4] = {m_canvas.scanLine(top), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(m_canvas.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, src, camera->linesize, 0, rows, dst, dstStride);
    return true;
}

const QImage& DesignVideoCompositor::FrameDrawing::compose(const DesignCompositionInstruction& instruction,
                                                           const DecodedFrames& frames, QSize size,
                                                           ProgramTime t, OverCamera* over) {
    if (over)
        *over = OverCamera{};
    if (!makeCanvas(size))
        return m_canvas;
    using Prefilled = DesignCompositionInstruction::Prefilled;
    const auto layer =
        instruction.cameraLayer(t, [&](int32_t trackID) { return frames(trackID) != nullptr; });
    const AVFrame* camera = frames(layer.trackID);
    // A camera that covers the frame as it is (the usual full-frame camera at the output's size) is
    // converted straight into the canvas; when the caller takes the camera's own picture outside the
    // layers, only under them.
    Prefilled prefilled = Prefilled::nothing;
    if (camera && instruction.coversFrameAsIs(layer, QSize(camera->width, camera->height), size)) {
        if (over && camera->format == AV_PIX_FMT_YUV420P && size.width() % 2 == 0 && size.height() % 2 == 0 &&
            size.height() >= 16) {
            const QRect whole(QPoint(0, 0), size);
            QRegion painted;
            const auto pictureSize = [&](int32_t trackID) {
                const AVFrame* picture = frames(trackID);
                return picture ? QSize(picture->width, picture->height) : QSize();
            };
            for (const QRect& r : instruction.paintedAbove(pictureSize, size, t))
                painted |= evenOutward(r) & whole;
            // Layers over all of it (a frame picture, say): the whole canvas is converted anyway.
            bool written = painted != QRegion(whole);
            for (const auto& [top, bottom] : rowBands(painted, size.height()))
                written = written && writeRows(camera, top, bottom);
            if (written) {
                prefilled = Prefilled::camera;
                over->camera = camera;
                over->painted = painted;
            }
        }
        if (prefilled == Prefilled::nothing && DecodedPicture::write(camera, m_toImage, m_canvas))
            prefilled = Prefilled::camera;
    }
    if (prefilled == Prefilled::nothing)
        m_canvas.fill(QColor(0, 0, 0, 255));
    const auto images = [&](int32_t trackID) -> QImage {
        const AVFrame* picture = frames(trackID);
        return picture ? DecodedPicture::image(picture, m_toImage, &m_cameras[trackID]) : QImage();
    };
    QPainter painter(&m_canvas);
    instruction.draw(painter, images, size, t, prefilled);
    return m_canvas;
}

DesignVideoCompositor::DesignVideoCompositor() : m_thread([this] { run(); }) {}

DesignVideoCompositor::~DesignVideoCompositor() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void DesignVideoCompositor::startRequest(Request request) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(request));
    }
    m_wake.notify_one();
}

void DesignVideoCompositor::run() {
    pthread_setname_np(pthread_self(), "designCompositor");
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) {
                return;
            }
            request = std::move(m_queue.front());
            m_queue.pop_front();
        }
        QImage frame;
        if (request.instruction && !request.renderSize.isEmpty()) {
            frame = request.instruction->render(request.frames, request.renderSize, request.time);
        }
        if (frame.isNull()) {
            if (request.finishWithError) {
                request.finishWithError(
                    DomainError(ErrorDomains::designVideoCompositor, -1,
                                QStringLiteral("映像のフレームを合成できませんでした。")));
            }
        } else if (request.finish) {
            request.finish(std::move(frame));
        }
    }
}
