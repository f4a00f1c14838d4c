/*
 * Samples a video file at fixed steps and turns the decoded frames into face positions that follow
 * one person. trackFace drives the loop. A FrameSampler, here FfmpegSampler, delivers an upright
 * frame that fits 480 × 480 pixels. A detector loaded at run time from a separate module returns
 * face rectangles, and FaceFollower picks the face nearest the last accepted one, smoothing small
 * moves and confirming large jumps. The sampler keeps its decoding position between calls, so
 * rising sample times mostly avoid seeks.
 */
#include "video/render/FaceTracker.h"

#include "audio/MediaError.h"
#include "video/render/FramePlacement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <limits>

namespace {

// Gives the user-facing message for each TrackErrorCode; a value outside the enum falls through to
// an empty string.
QString trackErrorText(FaceTracker::TrackErrorCode code) {
    switch (code) {
    case FaceTracker::TrackErrorCode::noFaces:
        return QStringLiteral("顔が見つかりませんでした。人物がはっきり写っている動画で試してください。");
    case FaceTracker::TrackErrorCode::invalidInterval:
        return QStringLiteral("顔を追う間隔が正しくありません。0より大きい秒数を指定してください。");
    case FaceTracker::TrackErrorCode::detectorUnavailable:
        return QStringLiteral("顔検出の準備ができませんでした。opencv-data が入っているか確かめてください。");
    }
    return {};
}

double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The cascade detector lives in a module of its own (OpenCV and its libraries are large), opened the first
// time faces are looked for: beside the installed program, then in the build.
FaceTracker::FaceDetector* makeDetectorFromModule() {
    using Maker = FaceTracker::FaceDetector* (*)(const char* cascadePath);
    // The static lambda runs once per process, so the module search and symbol lookup happen only
    // on the first call, and a failed search stays failed for later calls. PreventUnloadHint keeps
    // the library loaded after the local QLibrary is destroyed, which the cached function pointer
    // depends on.
    static const Maker maker = []() -> Maker {
        const QStringList candidates{
            QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(ZS_FACE_MODULE_FROM_BIN)),
            QStringLiteral(ZS_FACE_MODULE_BUILT)};
        for (const QString& path : candidates) {
            if (!QFileInfo(path).isFile()) {
                continue;
            }
            QLibrary library(path);
            library.setLoadHints(QLibrary::PreventUnloadHint);
            if (library.load()) {
                if (auto make = reinterpret_cast<Maker>(library.resolve("zs_make_face_detector"))) {
                    return make;
                }
            }
        }
        return nullptr;
    }();
    // Each call makes a new detector, which makeCascadeDetector then owns through a unique_ptr.
    return maker ? maker(ZS_FACE_CASCADE_PATH) : nullptr;
}

class FfmpegSampler final : public FaceTracker::FrameSampler {
public:
    // Every failing step calls fail, which frees what was allocated so far before throwing,
    // because a destructor does not run for a constructor that throws.
    explicit FfmpegSampler(const QString& path) : m_path(path) {
        const QByteArray file = path.toUtf8();
        int rc = avformat_open_input(&m_format, file.constData(), nullptr, nullptr);
        if (rc < 0) {
            fail(ffmpegErrorText(rc));
        }
        rc = avformat_find_stream_info(m_format, nullptr);
        if (rc < 0) {
            fail(ffmpegErrorText(rc));
        }
        const AVCodec* codec = nullptr;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec) {
            fail(QStringLiteral("no video stream"));
        }
        AVStream* st = m_format->streams[m_stream];
        m_codec = avcodec_alloc_context3(codec);
        if (!m_codec || avcodec_parameters_to_context(m_codec, st->codecpar) < 0) {
            fail(QStringLiteral("decoder setup failed"));
        }
        // A thread count of 0 lets FFmpeg choose the number of decoding threads.
        m_codec->thread_count = 0;
        m_codec->skip_frame = AVDISCARD_NONREF; // within ±0.2 s any reference frame will do
        if ((rc = avcodec_open2(m_codec, codec, nullptr)) < 0) {
            fail(ffmpegErrorText(rc));
        }
        m_timeBase = av_q2d(st->time_base);
        // Times are shifted by the stream's start, so sample time 0 is the stream start. For
        // example, with time base 1/90000 and start_time 9000 the start is 0.1 s, and a frame at
        // pts 18000 maps to 0.1 s.
        m_startTime = st->start_time != AV_NOPTS_VALUE ? double(st->start_time) * m_timeBase : 0.0;
        // The stream's own duration is preferred; the container's, in AV_TIME_BASE units, is the
        // fallback, and 0 remains when neither is known, which trackFace treats as too short.
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
            m_duration = double(st->duration) * m_timeBase;
        } else if (m_format->duration > 0) {
            m_duration = double(m_format->duration) / AV_TIME_BASE;
        }
        m_orientation = videoStreamOrientation(st);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_frame || !m_packet) {
            fail(QStringLiteral("out of memory"));
        }
    }

    ~FfmpegSampler() override { release(); }

    double duration() const override { return m_duration; }

    QImage frameAt(double t) override {
        const double earliest = t - 0.2;
        // Keeps decoding forward without a seek when the last frame is at most 0.2 s past t, lies
        // less than 3 s before it, and the end was not reached. With the last frame at 4.0, t =
        // 5.0 continues decoding, while t = 8.0 seeks.
        const bool decodeOn = m_lastTime && *m_lastTime <= t + 0.2 && t - *m_lastTime < 3.0 && !m_atEnd;
        if (!decodeOn) {
            // The target is in stream ticks, and the backward flag lands on a keyframe at or
            // before it. A failed seek falls back to the file start, and the flush drops frames
            // decoded at the old position.
            const int64_t ts = int64_t(std::max(0.0, t + m_startTime) / m_timeBase);
            if (av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0) {
                av_seek_frame(m_format, m_stream, 0, AVSEEK_FLAG_BACKWARD);
            }
            avcodec_flush_buffers(m_codec);
            m_atEnd = false;
            m_lastTime.reset();
        }
        for (;;) {
            const int rc = avcodec_receive_frame(m_codec, m_frame);
            if (rc == 0) {
                const int64_t pts = m_frame->best_effort_timestamp;
                // A frame without a timestamp takes the previous frame's time, or 0 if there was
                // none.
                const double time = pts == AV_NOPTS_VALUE ? (m_lastTime ? *m_lastTime : 0.0)
                                                          : double(pts) * m_timeBase - m_startTime;
                m_lastTime = time;
                // Frames more than 0.2 s before t are dropped; the first later frame is returned
                // even if it lies after t.
                if (time >= earliest) {
                    QImage picture = convert();
                    av_frame_unref(m_frame);
                    return picture;
                }
                av_frame_unref(m_frame);
                continue;
            }
            if (rc == AVERROR_EOF) {
                m_atEnd = true;
                return {};
            }
            // Any other decoder error ends this call with a null image but leaves m_atEnd unset.
            if (rc != AVERROR(EAGAIN)) {
                return {};
            }
            const int read = av_read_frame(m_format, m_packet);
            // At the end of input, a null packet puts the decoder into draining mode;
            // receive_frame then hands out the held frames and finally AVERROR_EOF.
            if (read < 0) {
                avcodec_send_packet(m_codec, nullptr); // drain what the decoder still holds
                continue;
            }
            // Packets of other streams are dropped unread.
            if (m_packet->stream_index == m_stream) {
                avcodec_send_packet(m_codec, m_packet);
            }
            av_packet_unref(m_packet);
        }
    }

private:
    [[noreturn]] void fail(const QString& reason) {
        release();
        throw MediaError(MediaErrorCode::openFailed, m_path, reason);
    }

    // Runs from both fail and the destructor; each free call nulls its pointer, so a second run
    // finds nothing left to free.
    void release() {
        sws_freeContext(m_sws);
        m_sws = nullptr;
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }

    QImage convert() {
        const int w = m_frame->width;
        const int h = m_frame->height;
        if (w <= 0 || h <= 0) {
            return {};
        }
        const QSize upright = uprightSize(m_orientation, QSize(w, h));
        // Fits the upright picture into 480 × 480 and never enlarges it. For 1920×1080 stored with
        // a quarter turn, the upright size is 1080×1920, s = min(1, 0.444, 0.25) = 0.25, and the
        // 480×270 result turns to 270×480.
        const double s = std::min({1.0, 480.0 / upright.width(), 480.0 / upright.height()});
        const int ow = std::max(1, int(std::lround(w * s)));
        const int oh = std::max(1, int(std::lround(h * s)));
        // BGRA bytes match the memory layout of Format_RGB32 on little-endian machines. The scaler
        // context is reused while size and format stay the same.
        m_sws = sws_getCachedContext(m_sws, w, h, AVPixelFormat(m_frame->format), ow, oh, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_sws) {
            return {};
        }
        QImage out(ow, oh, QImage::Format_RGB32);
        uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
        int stride[4] = {int(out.bytesPerLine()), 0, 0, 0};
        // Scaling happens in the stored orientation; only the small result is turned upright.
        sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, h, dst, stride);
        return uprightImage(out, m_orientation);
    }

    QString m_path;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwsContext* m_sws = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_stream = -1;
    double m_timeBase = 0;
    double m_startTime = 0;
    double m_duration = 0;
    ImageOrientation m_orientation = ImageOrientation::up;
    std::optional<double> m_lastTime;
    bool m_atEnd = false;
};

} // namespace

ImageOrientation videoStreamOrientation(const AVStream* stream) {
    if (!stream) {
        return ImageOrientation::up;
    }
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix) {
        return ImageOrientation::up;
    }
    // The matrix turns the picture anticlockwise by this many degrees (not a number when it holds none).
    const double anticlockwise = av_display_rotation_get(matrix);
    if (!std::isfinite(anticlockwise)) {
        return ImageOrientation::up;
    }
    // The sign flips because the matrix angle is anticlockwise. For example, 90 anticlockwise
    // becomes −90, which normalises to 270 clockwise, giving left; −89.6 rounds to the same
    // quarter turn.
    return orientationForClockwiseRotation(-int(std::lround(anticlockwise / 90.0)) * 90);
}

namespace FaceTracker {

TrackError::TrackError(TrackErrorCode code)
    : DomainError(ErrorDomains::faceTracker, int(code), trackErrorText(code)) {}

std::unique_ptr<FaceDetector> makeCascadeDetector() {
    std::unique_ptr<FaceDetector> detector(makeDetectorFromModule());
    if (!detector) {
        throw TrackError(TrackErrorCode::detectorUnavailable);
    }
    return detector;
}

std::unique_ptr<FrameSampler> openVideo(const QString& path) {
    return std::make_unique<FfmpegSampler>(path);
}

FaceFollower::FaceFollower(QPointF seed) : m_current(seed), m_smoothed(seed) {}

// Distances are measured to m_current, the last accepted face, not to the smoothed point; on equal
// distances the earlier face in the list wins.
std::optional<Point> FaceFollower::feed(SourceTime t, const QList<QPointF>& faces) {
    if (faces.isEmpty()) {
        return std::nullopt;
    }
    QPointF face = faces.first();
    double d = distance(face, m_current);
    for (qsizetype i = 1; i < faces.size(); ++i) {
        const double di = distance(faces[i], m_current);
        if (di < d) {
            d = di;
            face = faces[i];
        }
    }
    // Positions are fractions of the picture. With smoothed (0.5, 0.5) and a face at (0.6, 0.5),
    // the point moves to (0.545, 0.5). A near face also discards any pending jump.
    if (!m_locked || d < 0.35) {
        m_smoothed += 0.45 * (face - m_smoothed);
        m_current = face;
        m_pending.reset();
        m_locked = true;
        return Point{t, m_smoothed.x(), m_smoothed.y()};
    }
    // A far face is only remembered and writes nothing, and m_current stays put; a second far face
    // within 0.18 of it confirms the jump and resets the smoothing to it.
    if (!m_pending || distance(face, *m_pending) >= 0.18) {
        m_pending = face;
        return std::nullopt;
    }
    m_smoothed = face;
    m_current = face;
    m_pending.reset();
    return Point{t, face.x(), face.y()};
}

QList<Point> trackFace(FrameSampler& sampler, FaceDetector& detector, QPointF seed, double interval,
                       const Callbacks& callbacks) {
    // Written as !(interval > 0) so that NaN is refused too.
    if (!(interval > 0) || !std::isfinite(interval)) {
        throw TrackError(TrackErrorCode::invalidInterval);
    }
    const double duration = sampler.duration();
    if (!std::isfinite(duration) || !(duration > 0.1)) {
        return {};
    }
    FaceFollower follower(seed);
    QList<Point> points;
    // Times accumulate by adding interval. With duration 1.0 and interval 0.4, samples fall at 0,
    // 0.4 and 0.8.
    for (double t = 0; t < duration; t += interval) {
        if (callbacks.isCancelled && callbacks.isCancelled()) {
            break;
        }
        const QImage frame = sampler.frameAt(t);
        if (frame.isNull()) {
            continue;
        }
        QList<QPointF> faces;
        try {
            for (const QRectF& r : detector.detect(frame)) {
                // Rectangle centres in pixels become fractions of the frame, the units
                // FaceFollower works in.
                faces.append(QPointF(r.center().x() / frame.width(), r.center().y() / frame.height()));
            }
        } catch (...) {
            faces.clear(); // a failing detection is a frame without faces
        }
        if (const auto point = follower.feed(SourceTime(t), faces)) {
            points.append(*point);
        }
        if (callbacks.onProgress) {
            // Reported only for decoded samples, after they are fed; min keeps the value at or
            // below 1.
            callbacks.onProgress(std::min(t / duration, 1.0));
        }
    }
    if (points.isEmpty()) {
        throw TrackError(TrackErrorCode::noFaces);
    }
    return points;
}

// The interval is checked before the file is opened, and the file before the detector is loaded,
// so a bad interval reads nothing and an unreadable file throws MediaError first.
QList<Point> trackFace(const QString& path, QPointF seed, double interval, const Callbacks& callbacks) {
    if (!(interval > 0) || !std::isfinite(interval)) {
        throw TrackError(TrackErrorCode::invalidInterval);
    }
    const std::unique_ptr<FrameSampler> sampler = openVideo(path);
    const std::unique_ptr<FaceDetector> detector = makeCascadeDetector();
    return trackFace(*sampler, *detector, seed, interval, callbacks);
}

} // namespace FaceTracker
