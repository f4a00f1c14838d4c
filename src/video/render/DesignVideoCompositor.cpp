#include "video/render/DesignVideoCompositor.h"

#include "video/render/YuvToBgra.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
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
    if (f->format == AV_PIX_FMT_YUV420P && f->height % 2 == 0 && YuvToBgra::matchesSwscale(f->width)) {
        YuvToBgra::convertRows(f, 0, f->height, image);
        return true;
    }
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

// The decoded frame of the camera layer at `t` when it covers a frame of `size` with its own pixels (see
// DesignCompositionInstruction::coversFrameAsIs); null otherwise.
const AVFrame* cameraAsIs(const DesignCompositionInstruction& instruction,
                          const DesignVideoCompositor::FrameDrawing::DecodedFrames& frames, QSize size,
                          ProgramTime t) {
    const auto layer =
        instruction.cameraLayer(t, [&](int32_t trackID) { return frames(trackID) != nullptr; });
    const AVFrame* camera = frames(layer.trackID);
    return camera && instruction.coversFrameAsIs(layer, QSize(camera->width, camera->height), size) ? camera
                                                                                                    : nullptr;
}

} // namespace

// A canvas of the frame's size whose rows repeat every few bands: band k of the frame lies in the same
// memory as band k − 2 (or a little further back for bands shorter than the last), so drawing a frame band by
// band stays in a few hundred kilobytes that the processor keeps in its cache. Made of one small shared
// memory object mapped again and again side by side; a plain canvas of the frame's size when that cannot be
// made (the bands are then drawn all the same).
struct DesignVideoCompositor::FrameDrawing::BandMemory {
    QSize size;
    int bandRows = 0;
    int lastRows = 0;
    void* mapped = nullptr;
    size_t mappedBytes = 0;
    QImage canvas;

    BandMemory(QSize frame, int rows, int lastRows) : size(frame), bandRows(rows), lastRows(lastRows) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // Rows as long as needed for a band to fill whole pages.
        const size_t rowAlign = page / std::gcd(size_t(rows), page);
        const size_t stride = (size_t(frame.width()) * 4 + rowAlign - 1) / rowAlign * rowAlign;
        const size_t bandBytes = stride * size_t(rows);
        const size_t bands = (size_t(frame.height()) + size_t(rows) - 1) / size_t(rows);
        // Enough band memories for a band and the longest last band (which joins the short rest) to lie in
        // separate memory.
        const size_t memories =
            std::max<size_t>(2, (size_t(rows) + size_t(lastRows) + size_t(rows) - 1) / size_t(rows));
        const int fd = memfd_create("frame bands", MFD_CLOEXEC);
        if (fd >= 0 && ftruncate(fd, off_t(memories * bandBytes)) == 0) {
            mappedBytes = bands * bandBytes;
            mapped =
                mmap(nullptr, mappedBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (mapped == MAP_FAILED) {
                mapped = nullptr;
            }
            for (size_t k = 0; mapped && k < bands; ++k) {
                void* at = static_cast<char*>(mapped) + k * bandBytes;
                if (mmap(at, bandBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd,
                         off_t((k % memories) * bandBytes)) == MAP_FAILED) {
                    munmap(mapped, mappedBytes);
                    mapped = nullptr;
                }
            }
        }
        if (fd >= 0) {
            close(fd); // the mappings keep the memory
        }
        canvas = mapped ? QImage(static_cast<uchar*>(mapped), frame.width(), frame.height(),
                                 qsizetype(stride), QImage::Format_ARGB32_Premultiplied)
                        : largeCanvas(frame);
    }
    ~BandMemory() {
        canvas = QImage();
        if (mapped) {
            munmap(mapped, mappedBytes);
        }
    }
    BandMemory(const BandMemory&) = delete;
    BandMemory& operator=(const BandMemory&) = delete;
};

DesignVideoCompositor::FrameDrawing::FrameDrawing() = default;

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

bool DesignVideoCompositor::FrameDrawing::writeRows(const AVFrame* camera, QImage& canvas, int top,
                                                    int bottom) {
    if (camera->format == AV_PIX_FMT_YUV420P && YuvToBgra::matchesSwscale(camera->width)) {
        YuvToBgra::convertRows(camera, top, bottom, canvas);
        return true;
    }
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
    uint8_t* dst[4] = {canvas.scanLine(top), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(canvas.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, src, camera->linesize, 0, rows, dst, dstStride);
    return true;
}

void DesignVideoCompositor::FrameDrawing::drawLayers(QPainter& painter,
                                                     const DesignCompositionInstruction& instruction,
                                                     const DecodedFrames& frames,
                                                     std::map<int32_t, QImage>& pictures, QSize size,
                                                     ProgramTime t,
                                                     DesignCompositionInstruction::Prefilled prefilled) {
    // Each camera picture is converted once a frame, however many bands draw it.
    const auto images = [&](int32_t trackID) -> QImage {
        if (const auto it = pictures.find(trackID); it != pictures.end())
            return it->second;
        const AVFrame* picture = frames(trackID);
        QImage image = picture ? DecodedPicture::image(picture, m_toImage, &m_cameras[trackID]) : QImage();
        pictures.emplace(trackID, image);
        return image;
    };
    instruction.draw(painter, images, size, t, prefilled);
}

std::optional<QRegion>
DesignVideoCompositor::FrameDrawing::paintedOverCamera(const DesignCompositionInstruction& instruction,
                                                       const DecodedFrames& frames, QSize size,
                                                       ProgramTime t) const {
    if (size.width() % 2 || size.height() % 2 || size.height() < 16)
        return std::nullopt;
    const AVFrame* camera = cameraAsIs(instruction, frames, size, t);
    if (!camera || camera->format != AV_PIX_FMT_YUV420P)
        return std::nullopt;
    const QRect whole(QPoint(0, 0), size);
    QRegion painted;
    const auto pictureSize = [&](int32_t trackID) {
        const AVFrame* picture = frames(trackID);
        return picture ? QSize(picture->width, picture->height) : QSize();
    };
    for (const QRect& r : instruction.paintedAbove(pictureSize, size, t))
        painted |= evenOutward(r) & whole;
    // Layers over all of it (a frame picture, say): the whole canvas is converted anyway.
    if (painted == QRegion(whole))
        return std::nullopt;
    return painted;
}

const QImage&
DesignVideoCompositor::FrameDrawing::composeOverCamera(const DesignCompositionInstruction& instruction,
                                                       const DecodedFrames& frames, QSize size, ProgramTime t,
                                                       const QRegion& painted, OverCamera& over) {
    over = OverCamera{};
    if (!makeCanvas(size))
        return m_canvas;
    const AVFrame* camera = cameraAsIs(instruction, frames, size, t);
    for (const auto& [top, bottom] : rowBands(painted, size.height()))
        if (!writeRows(camera, m_canvas, top, bottom))
            return compose(instruction, frames, size, t);
    over.camera = camera;
    over.painted = painted;
    std::map<int32_t, QImage> pictures;
    QPainter painter(&m_canvas);
    drawLayers(painter, instruction, frames, pictures, size, t,
               DesignCompositionInstruction::Prefilled::camera);
    return m_canvas;
}

const QImage& DesignVideoCompositor::FrameDrawing::compose(const DesignCompositionInstruction& instruction,
                                                           const DecodedFrames& frames, QSize size,
                                                           ProgramTime t, OverCamera* over) {
    if (over) {
        // A camera that covers the frame as it is, taken by the caller outside the layers: converted only
        // under them.
        if (const auto painted = paintedOverCamera(instruction, frames, size, t))
            return composeOverCamera(instruction, frames, size, t, *painted, *over);
        *over = OverCamera{};
    }
    if (!makeCanvas(size))
        return m_canvas;
    using Prefilled = DesignCompositionInstruction::Prefilled;
    // A camera that covers the frame as it is (the usual full-frame camera at the output's size) is
    // converted straight into the canvas.
    Prefilled prefilled = Prefilled::nothing;
    const AVFrame* camera = cameraAsIs(instruction, frames, size, t);
    if (camera && DecodedPicture::write(camera, m_toImage, m_canvas))
        prefilled = Prefilled::camera;
    if (prefilled == Prefilled::nothing)
        m_canvas.fill(QColor(0, 0, 0, 255));
    std::map<int32_t, QImage> pictures;
    QPainter painter(&m_canvas);
    drawLayers(painter, instruction, frames, pictures, size, t, prefilled);
    return m_canvas;
}

bool DesignVideoCompositor::FrameDrawing::composeInBands(const DesignCompositionInstruction& instruction,
                                                         const DecodedFrames& frames, QSize size,
                                                         ProgramTime t, const BandDrawn& drawn, int bandRows,
                                                         int lastRows) {
    if (size.isEmpty() || bandRows < 2 || bandRows % 2)
        return false;
    // A frame with turned layers is drawn whole and handed over from there.
    const bool whole = instruction.hasTurnedLayers();
    if (!whole && (!m_bands || m_bands->size != size || m_bands->bandRows != bandRows ||
                   m_bands->lastRows != lastRows)) {
        m_bands.reset();
        m_bands = std::make_unique<BandMemory>(size, bandRows, lastRows);
    }
    const QImage& canvas = whole ? compose(instruction, frames, size, t) : m_bands->canvas;
    if (canvas.isNull())
        return false;
    using Prefilled = DesignCompositionInstruction::Prefilled;
    // A camera that covers the frame as it is goes into each band straight from its decoded rows.
    const AVFrame* camera = cameraAsIs(instruction, frames, size, t);
    const bool asIs = camera != nullptr;
    const int width = size.width(), height = size.height();
    std::map<int32_t, QImage> pictures;
    std::optional<QPainter> painter;
    if (!whole)
        painter.emplace(&m_bands->canvas);
    for (int top = 0; top < height;) {
        int bottom = std::min(top + bandRows, height);
        if (height - bottom < lastRows)
            bottom = height; // a short last band joins this one
        if (!whole) {
            QImage& band = m_bands->canvas;
            if (asIs) {
                if (!writeRows(camera, band, top, bottom))
                    return false;
            } else {
                for (int y = top; y < bottom; ++y)
                    std::fill_n(reinterpret_cast<quint32*>(band.scanLine(y)), width, 0xff000000u);
            }
            painter->setClipRect(QRect(0, top, width, bottom - top));
            drawLayers(*painter, instruction, frames, pictures, size, t,
                       asIs ? Prefilled::camera : Prefilled::nothing);
        }
        if (!drawn(canvas, top, bottom))
            return false;
        top = bottom;
    }
    return true;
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
