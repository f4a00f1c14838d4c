#include "video/export/VideoExportEngine.h"

#include "video/export/BgraToYuv.h"
#include "video/export/ExportComposition.h"
#include "video/export/FramePipeline.h"
#include "video/export/Mp4Output.h"
#include "video/export/VideoExportEngineDetail.h"
#include "video/export/VideoFrameReader.h"
#include "video/render/DesignVideoCompositor.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

using Mp4Output::check;

constexpr int keyFrameInterval = 60;

// Plane pointers of `frame` moved to pixel (x, y); x and y must be multiples of the chroma subsampling.
void offsetPlanes(const uint8_t* const in[4], const int linesize[4], AVPixelFormat format, int x, int y,
                  const uint8_t* out[4]) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    const int planes = av_pix_fmt_count_planes(format);
    for (int i = 0; i < 4; ++i)
        out[i] = nullptr;
    if (!(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || planes == 1) {
        out[0] = in[0] + ptrdiff_t(y) * linesize[0] + ptrdiff_t(x) * (av_get_bits_per_pixel(desc) / 8);
        return;
    }
    const int bytes = (desc->comp[0].depth + 7) / 8;
    for (int i = 0; i < planes; ++i) {
        const bool chroma = (i == 1 || i == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        const int px = chroma ? x >> desc->log2_chroma_w : x;
        const int py = chroma ? y >> desc->log2_chroma_h : y;
        out[i] = in[i] + ptrdiff_t(py) * linesize[i] + ptrdiff_t(px) * bytes;
    }
}

int evenDown(double v) {
    return int(std::floor(v / 2.0)) * 2;
}
int evenNearest(double v) {
    return std::max(2, int(std::lround(v / 2.0)) * 2);
}

// The plain path: scales a picture (any pixel format) upright into the output frame, filled or fitted.
class PlainPainter {
public:
    explicit PlainPainter(bool fill) : m_fill(fill) {}
    ~PlainPainter() { sws_freeContext(m_sws); }
    PlainPainter(const PlainPainter&) = delete;
    PlainPainter& operator=(const PlainPainter&) = delete;

    void draw(const uint8_t* const data[4], const int linesize[4], AVPixelFormat format, int w, int h,
              AVFrame* out) {
        const int W = out->width, H = out->height;
        const double scale =
            m_fill ? std::max(double(W) / w, double(H) / h) : std::min(double(W) / w, double(H) / h);
        int sx = 0, sy = 0, sw = w, sh = h, dx = 0, dy = 0, dw = W, dh = H;
        if (m_fill) {
            sw = std::min(w, evenNearest(W / scale));
            sh = std::min(h, evenNearest(H / scale));
            sx = evenDown((w - sw) / 2.0);
            sy = evenDown((h - sh) / 2.0);
        } else {
            dw = std::min(W, evenNearest(w * scale));
            dh = std::min(H, evenNearest(h * scale));
            dx = evenDown((W - dw) / 2.0);
            dy = evenDown((H - dh) / 2.0);
        }
        if (dw != W || dh != H)
            Mp4Output::fillBlack(out);
        m_sws = sws_getCachedContext(m_sws, sw, sh, format, dw, dh, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                     nullptr, nullptr);
        if (!m_sws)
            throw VideoExportError::compositionFailed();
        const uint8_t* src[4];
        offsetPlanes(data, linesize, format, sx, sy, src);
        const uint8_t* dstConst[4];
        offsetPlanes(out->data, out->linesize, AV_PIX_FMT_YUV420P, dx, dy, dstConst);
        uint8_t* dst[4] = {const_cast<uint8_t*>(dstConst[0]), const_cast<uint8_t*>(dstConst[1]),
                           const_cast<uint8_t*>(dstConst[2]), nullptr};
        sws_scale(m_sws, src, linesize, 0, sh, dst, out->linesize);
    }

private:
    bool m_fill;
    SwsContext* m_sws = nullptr;
};

struct CameraSource {
    std::unique_ptr<VideoFrameReader> reader;
    ExportComposition::Track track;
};

// The decoded camera frames one output frame shows, by track; null where a camera has no picture then.
struct CameraFrames : FramePipeline::Input {
    std::vector<std::pair<int32_t, AVFrame*>> frames;

    ~CameraFrames() override {
        for (auto& [trackID, frame] : frames)
            av_frame_free(&frame);
    }
    const AVFrame* of(int32_t trackID) const {
        for (const auto& [id, frame] : frames)
            if (id == trackID)
                return frame;
        return nullptr;
    }
};

// The converters of one drawing thread.
struct DrawingState {
    explicit DrawingState(bool fill) : plain(fill) {}
    ~DrawingState() {
        sws_freeContext(toImage);
        sws_freeContext(toFrame);
    }
    DrawingState(const DrawingState&) = delete;
    DrawingState& operator=(const DrawingState&) = delete;

    PlainPainter plain;
    SwsContext* toImage = nullptr; // turned cameras of the plain path
    SwsContext* toFrame = nullptr; // composed frame to the output picture
    DesignVideoCompositor::FrameDrawing design;
};

} // namespace

namespace VideoExportEngine {

void drawDesignedPicture(DesignVideoCompositor::FrameDrawing& drawing, SwsContext*& toFrame,
                         const DesignCompositionInstruction& instruction,
                         const DesignVideoCompositor::FrameDrawing::DecodedFrames& frames, ProgramTime t,
                         AVFrame* out) {
    // Drawn by the compositor's frame drawing, then turned into the encoder's picture. Over a camera that
    // is already the output picture, only the rectangles the layers paint are converted; the camera's own
    // pixels are taken as they are elsewhere. A frame converted whole is drawn and converted band by band,
    // so that its pixels stay in the cache between the two.
    const QSize size(out->width, out->height);
    if (!BgraToYuv::matchesSwscale(size)) {
        const QImage& canvas = drawing.compose(instruction, frames, size, t);
        if (canvas.isNull())
            throw VideoExportError::compositionFailed();
        Mp4Output::imageToFrame(canvas, out, toFrame);
        return;
    }
    if (const auto painted = drawing.paintedOverCamera(instruction, frames, size, t)) {
        DesignVideoCompositor::FrameDrawing::OverCamera over;
        const QImage& canvas = drawing.composeOverCamera(instruction, frames, size, t, *painted, over);
        if (canvas.isNull())
            throw VideoExportError::compositionFailed();
        if (!over.camera) {
            Mp4Output::imageToFrame(canvas, out, toFrame);
        } else if (over.painted.isEmpty() && over.camera->buf[0]) {
            Mp4Output::sharePicture(over.camera, out);
        } else {
            Mp4Output::copyPicture(over.camera, out);
            for (const QRect& area : over.painted)
                if (!BgraToYuv::convertArea(canvas, area, out, toFrame))
                    throw VideoExportError::compositionFailed();
        }
        return;
    }
    BgraToYuv::Stream stream(out, toFrame);
    const auto convert = [&](const QImage& canvas, int top, int bottom) {
        return stream.add(canvas, top, bottom);
    };
    constexpr int bandRows = 32; // two bands of a 1080p frame: about 0.5 MB
    if (!drawing.composeInBands(instruction, frames, size, t, convert, bandRows, BgraToYuv::lastRows))
        throw VideoExportError::compositionFailed();
}

ExportOutcome exportVideo(const VideoExportJob& job, const VideoExportControl& control) {
    return exportVideoWith(job, control, Mp4Output::AudioSettings{});
}

ExportOutcome exportVideoWith(const VideoExportJob& job, const VideoExportControl& control,
                              Mp4Output::AudioSettings audioSettings, Mp4Output::PictureTap tap) {
    using namespace ExportComposition;

    // Everything that can fail on reading comes first: nothing is written before the cameras are open.
    CameraSource main{std::make_unique<VideoFrameReader>(job.mainCamera.path), {}};
    main.track = cut(job.blocks, job.mainCamera.offset, main.reader->duration());
    const int64_t programme = programEnd(job.blocks);

    // Only the container is opened here; the sound is decoded once the writer has taken an audio stream.
    std::unique_ptr<Mp4Output::SoundSource> sound;
    if (!job.mixedAudioPath.isEmpty())
        sound = std::make_unique<Mp4Output::SoundSource>(job.mixedAudioPath);
    const bool soundIn = sound && sound->hasSound();
    const int64_t soundEnd = soundIn ? ticks(sound->duration()) : 0;
    const int64_t outputEnd = std::max(programme, soundEnd);
    main.track.extendTo(outputEnd);
    const double total = seconds(outputEnd);

    std::map<int32_t, CameraSource> cameras;
    std::shared_ptr<const DesignCompositionInstruction> instruction;
    if (job.design) {
        int32_t id = 2;
        for (const VideoExportJob::Camera& camera : job.extraCameras) {
            const int32_t trackID = id++;
            try {
                CameraSource source{std::make_unique<VideoFrameReader>(camera.path), {}};
                source.track = cut(job.blocks, camera.offset, source.reader->duration());
                cameras.emplace(trackID, std::move(source));
            } catch (const DomainError&) {
                // An extra camera that cannot be read is left out; its windows stay empty.
            }
        }
        DesignCompositionInstruction::Settings settings = *job.design;
        settings.videoTrackID = 1;
        settings.orientation = main.reader->orientation();
        // Every camera is drawn upright by its own display matrix.
        auto orientationOf = [&](int32_t trackID, ImageOrientation fallback) {
            if (trackID == 1)
                return main.reader->orientation();
            const auto it = cameras.find(trackID);
            return it == cameras.end() ? fallback : it->second.reader->orientation();
        };
        for (DesignCompositionInstruction::VideoOverlayLayer& window : settings.videoOverlays)
            window.orientation = orientationOf(window.trackID, window.orientation);
        for (DesignCompositionInstruction::Focus& segment : settings.focusSegments)
            if (segment.trackID != 0)
                segment.orientation = orientationOf(segment.trackID, segment.orientation);
        instruction = std::make_shared<DesignCompositionInstruction>(
            ProgramTime(0), ProgramTime(total), std::move(settings),
            DesignCompositionInstruction::makeCaptionCache());
    }

    Mp4Output::TemporaryTarget target(job.outputPath);
    {
        const QSizeF size = job.options.outputSize();
        Mp4Output::VideoSettings video;
        video.size = QSize(int(size.width()), int(size.height()));
        video.codec = job.options.codec;
        video.bitRate = job.options.videoBitrate();
        video.keyFrameInterval = keyFrameInterval;
        video.tap = std::move(tap);
        audioSettings.bitRate = VideoExportOptions::audioBitrate(job.options.audio);
        // Reading (in frame order, on the pipeline's reading thread) takes the decoded camera frames the
        // frame shows, asked for in the order the drawing asks: the focus camera (the main camera when it
        // has no picture then), then the windows. So every reader sees the same calls as when reading and
        // drawing took turns on one thread.
        const auto fetch = [&](CameraFrames& in, int32_t trackID, ProgramTime t) {
            CameraSource* source = trackID == 1 ? &main : nullptr;
            if (!source) {
                const auto it = cameras.find(trackID);
                source = it == cameras.end() ? nullptr : &it->second;
            }
            const std::optional<double> s = source ? source->track.sourceTimeAt(t) : std::nullopt;
            const AVFrame* picture = nullptr;
            if (s && trackID == 1) {
                picture = source->reader->frameAt(*s);
            } else if (s) {
                try {
                    picture = source->reader->frameAt(*s);
                } catch (const DomainError&) {
                    // An extra camera that cannot be read on is left out from here; its windows stay empty.
                    cameras.erase(trackID);
                }
            }
            AVFrame* kept = picture ? av_frame_clone(picture) : nullptr;
            if (picture && !kept)
                check(AVERROR(ENOMEM), VideoExportStage::reading);
            in.frames.emplace_back(trackID, kept);
            return kept != nullptr;
        };
        const auto read = [&](int64_t n) -> std::unique_ptr<FramePipeline::Input> {
            auto in = std::make_unique<CameraFrames>();
            const ProgramTime t(double(n) / framesPerSecond);
            if (instruction) {
                const int32_t focus = instruction->activeFocus(t).trackID;
                const int32_t track = focus != 0 ? focus : 1;
                if (!fetch(*in, track, t) && track != 1)
                    fetch(*in, 1, t);
                for (const DesignCompositionInstruction::VideoOverlayLayer& window :
                     instruction->settings().videoOverlays)
                    fetch(*in, window.trackID, t);
            } else {
                fetch(*in, 1, t);
            }
            return in;
        };

        // Drawing: colour conversion and painting of each frame on one of the pipeline's drawing threads,
        // each with converters of its own.
        const bool fill = job.options.layout == VideoExportOptions::Layout::fill;
        const ImageOrientation orientation = main.reader->orientation();
        const int workers = FramePipeline::defaultWorkers();
        std::vector<std::unique_ptr<DrawingState>> states;
        for (int w = 0; w < workers; ++w)
            states.push_back(std::make_unique<DrawingState>(fill));
        const auto draw = [&](int64_t n, FramePipeline::Input* input, AVFrame* frame, int worker) {
            const CameraFrames& in = *static_cast<CameraFrames*>(input);
            DrawingState& state = *states[size_t(worker)];
            if (instruction) {
                drawDesignedPicture(
                    state.design, state.toFrame, *instruction,
                    [&](int32_t trackID) { return in.of(trackID); }, ProgramTime(double(n) / framesPerSecond),
                    frame);
                return;
            }
            const AVFrame* picture = in.of(1);
            if (!picture) {
                Mp4Output::fillBlack(frame);
            } else if (orientation == ImageOrientation::up && picture->format == AV_PIX_FMT_YUV420P &&
                       picture->width == frame->width && picture->height == frame->height &&
                       picture->buf[0]) {
                // Already the picture to encode (filled or fitted alike at this size): handed on as decoded.
                Mp4Output::sharePicture(picture, frame);
            } else if (orientation == ImageOrientation::up) {
                state.plain.draw(picture->data, picture->linesize, AVPixelFormat(picture->format),
                                 picture->width, picture->height, frame);
            } else {
                const QImage upright =
                    uprightImage(DecodedPicture::image(picture, state.toImage), orientation);
                const uint8_t* data[4] = {upright.constBits(), nullptr, nullptr, nullptr};
                const int linesize[4] = {int(upright.bytesPerLine()), 0, 0, 0};
                state.plain.draw(data, linesize, AV_PIX_FMT_BGRA, upright.width(), upright.height(), frame);
            }
        };

        // Encoding, here, in frame order.
        const int64_t frameCount = int64_t(std::ceil(total * framesPerSecond - 1e-6));
        // The cameras start decoding while the encoder opens.
        FramePipeline pipeline(frameCount, video.size, workers, read, draw);
        Mp4Output::Writer writer(target.path(), video, soundIn ? std::optional(audioSettings) : std::nullopt);
        // A programme with sound is never written as a silent video.
        if (soundIn && !writer.hasAudio())
            throw VideoExportError::exportFailed(noSoundWrittenText());
        if (writer.hasAudio()) {
            sound->start();
            writer.startSound(*sound);
        }
        for (int64_t n = 0; n < frameCount; ++n) {
            if (control.cancel && control.cancel->load())
                return ExportOutcome::cancelled;
            const ProgramTime t(double(n) / framesPerSecond);
            AVFrame* frame = pipeline.next();
            if (!frame)
                return ExportOutcome::cancelled;
            frame->pts = n;
            writer.sendVideo(frame); // and the sound keeps pace on its own thread

            if (control.progress && total > 0)
                control.progress(std::min(1.0, t.seconds() / total));
        }
        if (control.cancel && control.cancel->load())
            return ExportOutcome::cancelled;
        writer.finish();
        if (soundIn && sound->duration() > 0.01 && writer.audioPackets() == 0)
            throw VideoExportError::exportFailed(noSoundWrittenText());
    }

    // Whole: put it in place of the target (rename replaces an existing file in one step).
    target.commit();
    if (control.progress)
        control.progress(1.0);
    return ExportOutcome::completed;
}

} // namespace VideoExportEngine
