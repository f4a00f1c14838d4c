#include "video/render/DesignVideoCompositor.h"

#include <QPainter>
#include <pthread.h>
#include <utility>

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

DesignVideoCompositor::FrameDrawing::~FrameDrawing() {
    sws_freeContext(m_toImage);
}

bool DesignVideoCompositor::FrameDrawing::makeCanvas(QSize size) {
    if (m_canvas.size() != size || m_canvas.format() != QImage::Format_ARGB32_Premultiplied)
        m_canvas = QImage(size, QImage::Format_ARGB32_Premultiplied);
    return !m_canvas.isNull();
}

const QImage& DesignVideoCompositor::FrameDrawing::compose(const DesignCompositionInstruction& instruction,
                                                           const DecodedFrames& frames, QSize size,
                                                           ProgramTime t) {
    if (!makeCanvas(size))
        return m_canvas;
    using Prefilled = DesignCompositionInstruction::Prefilled;
    const auto layer =
        instruction.cameraLayer(t, [&](int32_t trackID) { return frames(trackID) != nullptr; });
    const AVFrame* camera = frames(layer.trackID);
    // A camera that covers the frame as it is (the usual full-frame camera at the output's size) is
    // converted straight into the canvas.
    Prefilled prefilled = Prefilled::nothing;
    if (camera && instruction.coversFrameAsIs(layer, QSize(camera->width, camera->height), size) &&
        DecodedPicture::write(camera, m_toImage, m_canvas))
        prefilled = Prefilled::camera;
    else
        m_canvas.fill(QColor(0, 0, 0, 255));
    const auto images = [&](int32_t trackID) -> QImage {
        const AVFrame* picture = frames(trackID);
        return picture ? DecodedPicture::image(picture, m_toImage, &m_cameras[trackID]) : QImage();
    };
    QPainter painter(&m_canvas);
    instruction.draw(painter, images, size, t, prefilled);
    return m_canvas;
}

const QImage&
DesignVideoCompositor::FrameDrawing::compose(const DesignCompositionInstruction& instruction,
                                             const DesignCompositionInstruction::SourceFrames& frames,
                                             QSize size, ProgramTime t) {
    if (!makeCanvas(size))
        return m_canvas;
    m_canvas.fill(QColor(0, 0, 0, 255));
    QPainter painter(&m_canvas);
    instruction.draw(painter, frames, size, t);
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
    FrameDrawing drawing;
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
            // The finished frame is the caller's own: a copy of the canvas, which the next request reuses.
            frame = drawing.compose(*request.instruction, request.frames, request.renderSize, request.time)
                        .copy();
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
