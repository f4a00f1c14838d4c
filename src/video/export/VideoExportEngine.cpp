#include "video/export/VideoExportEngine.h"

#include "audio/MediaError.h"
#include "video/export/ExportComposition.h"
#include "video/export/VideoFrameReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int outputSampleRate = 48000;
constexpr int keyFrameInterval = 60;

void check(int r) {
    if (r < 0)
        throw VideoExportError::exportFailed(ffmpegErrorText(r));
}

// The mixed programme sound, decoded and resampled to 48000 Hz stereo planar float.
class MixedAudioSource {
public:
    explicit MixedAudioSource(const QString& path) {
        const QByteArray p = path.toUtf8();
        check(avformat_open_input(&m_format, p.constData(), nullptr, nullptr));
        check(avformat_find_stream_info(m_format, nullptr));
        const AVCodec* decoder = nullptr;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (m_stream < 0 || !decoder)
            return; // no sound in the file
        const AVStream* st = m_format->streams[m_stream];
        m_codec = avcodec_alloc_context3(decoder);
        check(avcodec_parameters_to_context(m_codec, st->codecpar));
        check(avcodec_open2(m_codec, decoder, nullptr));
        if (st->duration != AV_NOPTS_VALUE)
            m_duration = double(st->duration) * av_q2d(st->time_base);
        else if (m_format->duration != AV_NOPTS_VALUE)
            m_duration = double(m_format->duration) / AV_TIME_BASE;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout in;
        if (m_codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, m_codec->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&in, &m_codec->ch_layout);
        check(swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_FLTP, outputSampleRate, &in,
                                  m_codec->sample_fmt, m_codec->sample_rate, 0, nullptr));
        av_channel_layout_uninit(&in);
        check(swr_init(m_resampler));
        m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, 4096);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
    }
    ~MixedAudioSource() {
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        if (m_fifo)
            av_audio_fifo_free(m_fifo);
        swr_free(&m_resampler);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }
    MixedAudioSource(const MixedAudioSource&) = delete;
    MixedAudioSource& operator=(const MixedAudioSource&) = delete;

    bool hasSound() const { return m_codec != nullptr; }
    double duration() const { return m_duration; }

    // Fills `out` (planar float stereo, `count` samples) and returns how many samples were real; 0 at the
    // end.
    int read(AVFrame* out, int count) {
        while (av_audio_fifo_size(m_fifo) < count && !m_drained)
            decodeMore();
        const int n = std::min(count, av_audio_fifo_size(m_fifo));
        if (n > 0)
            av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(out->data), n);
        return n;
    }

private:
    void decodeMore() {
        const int r = avcodec_receive_frame(m_codec, m_frame);
        if (r == 0) {
            push(m_frame->extended_data, m_frame->nb_samples);
            av_frame_unref(m_frame);
            return;
        }
        if (r == AVERROR_EOF) {
            push(nullptr, 0); // the resampler's tail
            m_drained = true;
            return;
        }
        if (r != AVERROR(EAGAIN))
            check(r);
        if (m_ended) {
            m_drained = true;
            return;
        }
        int read = av_read_frame(m_format, m_packet);
        while (read >= 0 && m_packet->stream_index != m_stream) {
            av_packet_unref(m_packet);
            read = av_read_frame(m_format, m_packet);
        }
        if (read < 0) {
            m_ended = true;
            check(avcodec_send_packet(m_codec, nullptr));
            return;
        }
        check(avcodec_send_packet(m_codec, m_packet));
        av_packet_unref(m_packet);
    }

    void push(uint8_t** data, int samples) {
        const int capacity = swr_get_out_samples(m_resampler, samples);
        if (capacity <= 0)
            return;
        uint8_t* planes[2] = {};
        check(av_samples_alloc(planes, nullptr, 2, capacity, AV_SAMPLE_FMT_FLTP, 0));
        const int made =
            swr_convert(m_resampler, planes, capacity, const_cast<const uint8_t**>(data), samples);
        if (made > 0)
            av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(planes), made);
        av_freep(&planes[0]);
        check(made);
    }

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    SwrContext* m_resampler = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_stream = -1;
    double m_duration = 0;
    bool m_ended = false;
    bool m_drained = false;
};

// The MP4 file being written: one video stream and at most one audio stream.
class Mp4Writer {
public:
    Mp4Writer(const QString& path, const VideoExportOptions& options, bool withAudio) {
        const QByteArray p = path.toUtf8();
        check(avformat_alloc_output_context2(&m_format, nullptr, "mp4", p.constData()));
        const QSizeF size = options.outputSize();
        const bool hevc = options.codec == VideoExportOptions::Codec::hevc;
        const AVCodec* encoder = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
        if (!encoder)
            throw VideoExportError::compositionFailed();
        m_video = avcodec_alloc_context3(encoder);
        m_video->width = int(size.width());
        m_video->height = int(size.height());
        m_video->pix_fmt = AV_PIX_FMT_YUV420P;
        m_video->time_base = AVRational{1, ExportComposition::framesPerSecond};
        m_video->framerate = AVRational{ExportComposition::framesPerSecond, 1};
        m_video->gop_size = keyFrameInterval;
        m_video->bit_rate = options.videoBitrate();
        m_video->thread_count = 0;
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            m_video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(m_video->priv_data, "preset", VideoExportEngine::encoderPreset, 0);
        if (hevc)
            av_opt_set(m_video->priv_data, "x265-params", "log-level=error", 0);
        if (avcodec_open2(m_video, encoder, nullptr) < 0)
            throw VideoExportError::compositionFailed();
        m_videoStream = avformat_new_stream(m_format, nullptr);
        check(avcodec_parameters_from_context(m_videoStream->codecpar, m_video));
        m_videoStream->time_base = m_video->time_base;
        m_videoStream->avg_frame_rate = m_video->framerate;
        if (hevc)
            m_videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

        if (withAudio) {
            const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
            m_audio = aac ? avcodec_alloc_context3(aac) : nullptr;
            if (m_audio) {
                m_audio->sample_rate = outputSampleRate;
                m_audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
                AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
                av_channel_layout_copy(&m_audio->ch_layout, &stereo);
                m_audio->bit_rate = VideoExportOptions::audioBitrate(options.audio);
                m_audio->time_base = AVRational{1, outputSampleRate};
                if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
                    m_audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
                if (avcodec_open2(m_audio, aac, nullptr) < 0) {
                    avcodec_free_context(&m_audio); // the export goes on without sound
                } else {
                    m_audioStream = avformat_new_stream(m_format, nullptr);
                    check(avcodec_parameters_from_context(m_audioStream->codecpar, m_audio));
                    m_audioStream->time_base = m_audio->time_base;
                }
            }
        }
        check(avio_open(&m_format->pb, p.constData(), AVIO_FLAG_WRITE));
        check(avformat_write_header(m_format, nullptr));
        m_packet = av_packet_alloc();
    }
    ~Mp4Writer() {
        av_packet_free(&m_packet);
        avcodec_free_context(&m_video);
        avcodec_free_context(&m_audio);
        if (m_format && m_format->pb)
            avio_closep(&m_format->pb);
        avformat_free_context(m_format);
    }
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    AVCodecContext* video() const { return m_video; }
    AVCodecContext* audio() const { return m_audio; }
    int64_t audioPackets() const { return m_audioPackets; }

    void sendVideo(const AVFrame* frame) { send(m_video, m_videoStream, frame); }
    void sendAudio(const AVFrame* frame) { send(m_audio, m_audioStream, frame); }

    void finish() {
        send(m_video, m_videoStream, nullptr);
        if (m_audio)
            send(m_audio, m_audioStream, nullptr);
        check(av_write_trailer(m_format));
        check(avio_closep(&m_format->pb));
    }

private:
    void send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
        check(avcodec_send_frame(codec, frame));
        while (true) {
            const int r = avcodec_receive_packet(codec, m_packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            check(r);
            if (codec == m_video && m_packet->duration == 0)
                m_packet->duration = 1; // one frame, so that the last frame lasts its 1/30 s too
            av_packet_rescale_ts(m_packet, codec->time_base, stream->time_base);
            m_packet->stream_index = stream->index;
            if (codec == m_audio)
                ++m_audioPackets;
            check(av_interleaved_write_frame(m_format, m_packet));
        }
    }

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    AVPacket* m_packet = nullptr;
    int64_t m_audioPackets = 0;
};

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

void fillBlack(AVFrame* f) {
    for (int y = 0; y < f->height; ++y)
        std::memset(f->data[0] + ptrdiff_t(y) * f->linesize[0], 16, size_t(f->width));
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < f->height / 2; ++y)
            std::memset(f->data[p] + ptrdiff_t(y) * f->linesize[p], 128, size_t(f->width / 2));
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
            fillBlack(out);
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

// A composed BGRA image into the output frame.
void imageToFrame(const QImage& image, AVFrame* out, SwsContext*& sws) {
    sws = sws_getCachedContext(sws, image.width(), image.height(), AV_PIX_FMT_BGRA, out->width, out->height,
                               AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws)
        throw VideoExportError::compositionFailed();
    const uint8_t* src[4] = {image.constBits(), nullptr, nullptr, nullptr};
    const int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, src, stride, 0, image.height(), out->data, out->linesize);
}

struct CameraSource {
    std::unique_ptr<VideoFrameReader> reader;
    ExportComposition::Track track;
};

QString temporaryPathBeside(const QString& target) {
    const QFileInfo info(target);
    return info.absoluteDir().filePath(
        QStringLiteral(".video-export-%1.mp4")
            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
}

} // namespace

namespace VideoExportEngine {

ExportOutcome exportVideo(const VideoExportJob& job, const VideoExportControl& control) {
    using namespace ExportComposition;

    // Everything that can fail on reading comes first: nothing is written before the cameras are open.
    CameraSource main{std::make_unique<VideoFrameReader>(job.mainCamera.path), {}};
    main.track = cut(job.blocks, job.mainCamera.offset, main.reader->duration());
    const int64_t programme = programEnd(job.blocks);

    std::unique_ptr<MixedAudioSource> sound;
    if (!job.mixedAudioPath.isEmpty())
        sound = std::make_unique<MixedAudioSource>(job.mixedAudioPath);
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

    const QString temporary = temporaryPathBeside(job.outputPath);
    struct RemoveOnExit {
        QString path;
        bool keep = false;
        ~RemoveOnExit() {
            if (!keep)
                QFile::remove(path);
        }
    } cleanup{temporary};

    {
        Mp4Writer writer(temporary, job.options, soundIn);
        AVFrame* frame = av_frame_alloc();
        AVFrame* audioFrame = av_frame_alloc();
        SwsContext* composeSws = nullptr;
        struct FreeFrames {
            AVFrame*& a;
            AVFrame*& b;
            SwsContext*& s;
            ~FreeFrames() {
                av_frame_free(&a);
                av_frame_free(&b);
                sws_freeContext(s);
            }
        } freeFrames{frame, audioFrame, composeSws};

        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = writer.video()->width;
        frame->height = writer.video()->height;
        check(av_frame_get_buffer(frame, 0));
        int audioFrameSize = 1024;
        if (writer.audio()) {
            audioFrameSize = writer.audio()->frame_size > 0 ? writer.audio()->frame_size : 1024;
            audioFrame->format = AV_SAMPLE_FMT_FLTP;
            audioFrame->sample_rate = outputSampleRate;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            av_channel_layout_copy(&audioFrame->ch_layout, &stereo);
            audioFrame->nb_samples = audioFrameSize;
            check(av_frame_get_buffer(audioFrame, 0));
        }
        int64_t audioSamples = 0;
        bool audioDone = !writer.audio();

        PlainPainter plain(job.options.layout == VideoExportOptions::Layout::fill);
        const int64_t frameCount = int64_t(std::ceil(total * framesPerSecond - 1e-6));
        for (int64_t n = 0; n < frameCount; ++n) {
            if (control.cancel && control.cancel->load())
                return ExportOutcome::cancelled;
            const ProgramTime t(double(n) / framesPerSecond);
            check(av_frame_make_writable(frame));
            if (instruction) {
                auto framesAt = [&](int32_t trackID) -> QImage {
                    CameraSource* source = trackID == 1 ? &main : nullptr;
                    if (!source) {
                        const auto it = cameras.find(trackID);
                        if (it == cameras.end())
                            return {};
                        source = &it->second;
                    }
                    const std::optional<double> s = source->track.sourceTimeAt(t);
                    return s ? source->reader->imageAt(*s) : QImage();
                };
                imageToFrame(instruction->render(framesAt, QSize(frame->width, frame->height), t), frame,
                             composeSws);
            } else {
                const std::optional<double> s = main.track.sourceTimeAt(t);
                const AVFrame* picture = s ? main.reader->frameAt(*s) : nullptr;
                if (!picture) {
                    fillBlack(frame);
                } else if (main.reader->orientation() == ImageOrientation::up) {
                    plain.draw(picture->data, picture->linesize, AVPixelFormat(picture->format),
                               picture->width, picture->height, frame);
                } else {
                    const QImage upright = uprightImage(main.reader->imageAt(*s), main.reader->orientation());
                    const uint8_t* data[4] = {upright.constBits(), nullptr, nullptr, nullptr};
                    const int linesize[4] = {int(upright.bytesPerLine()), 0, 0, 0};
                    plain.draw(data, linesize, AV_PIX_FMT_BGRA, upright.width(), upright.height(), frame);
                }
            }
            frame->pts = n;
            writer.sendVideo(frame);

            // Sound up to the end of this frame, so that the file's streams stay interleaved.
            const int64_t soundUntil = (n + 1) * outputSampleRate / framesPerSecond;
            while (!audioDone && (audioSamples < soundUntil || n + 1 == frameCount)) {
                check(av_frame_make_writable(audioFrame));
                audioFrame->nb_samples = audioFrameSize;
                const int got = sound->read(audioFrame, audioFrameSize);
                if (got <= 0) {
                    audioDone = true;
                    break;
                }
                audioFrame->nb_samples = got; // only the last frame is short
                audioFrame->pts = audioSamples;
                writer.sendAudio(audioFrame);
                audioSamples += got;
            }

            if (control.progress && total > 0)
                control.progress(std::min(1.0, t.seconds() / total));
        }
        if (control.cancel && control.cancel->load())
            return ExportOutcome::cancelled;
        writer.finish();
        if (soundIn && sound->duration() > 0.01 && writer.audioPackets() == 0)
            throw VideoExportError::exportFailed(QStringLiteral("音声を書き出せませんでした"));
    }

    // Whole: put it in place of the target (rename replaces an existing file in one step).
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(job.outputPath);
    if (std::rename(from.constData(), to.constData()) != 0)
        throw VideoExportError::exportFailed(QString::fromLocal8Bit(std::strerror(errno)));
    cleanup.keep = true;
    if (control.progress)
        control.progress(1.0);
    return ExportOutcome::completed;
}

QString renderMixedAudio(const QString& source, const QList<TranscriptBlock>& blocks,
                         const std::optional<QList<ChannelStrip>>& strips, double masterGain,
                         const QList<BGMClip>& bgm, const std::optional<QString>& audioDirectory,
                         const ExportControl& control) {
    const QString path = QDir::temp().filePath(
        QStringLiteral("video-mix-%1.wav").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    const ExportOutcome outcome = ExportEngine::exportAudio(source, blocks, ExportFormat::wav, path, strips,
                                                            masterGain, bgm, audioDirectory, control);
    return outcome == ExportOutcome::completed ? path : QString();
}

} // namespace VideoExportEngine
