#include "video/export/Mp4Output.h"

#include "audio/MediaError.h"
#include "video/export/VideoExportEngine.h"
#include "video/export/VideoExportError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace Mp4Output {

void check(int r, VideoExportStage stage) {
    if (r < 0)
        throw VideoExportError::failed(stage, ffmpegErrorText(r), r);
}

namespace {

// check() for a step of the writer.
void checkStep(int r, Step step) {
    if (r >= 0)
        return;
    const VideoExportStage stage = step == Step::container || step == Step::stream || step == Step::start
                                       ? VideoExportStage::writeStart
                                       : VideoExportStage::writing;
    throw WriteFailure(step, VideoExportError::failed(stage, ffmpegErrorText(r), r));
}

} // namespace

// --- SoundSource ------------------------------------------------------------------------------------

SoundSource::SoundSource(const QString& path) {
    const QByteArray p = path.toUtf8();
    check(avformat_open_input(&m_format, p.constData(), nullptr, nullptr), VideoExportStage::readStart);
    check(avformat_find_stream_info(m_format, nullptr), VideoExportStage::readStart);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder)
        return; // no sound in the file
    m_stream = stream;
    const AVStream* st = m_format->streams[m_stream];
    if (st->duration != AV_NOPTS_VALUE)
        m_duration = double(st->duration) * av_q2d(st->time_base);
    else if (m_format->duration != AV_NOPTS_VALUE)
        m_duration = double(m_format->duration) / AV_TIME_BASE;
}

SoundSource::~SoundSource() {
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    swr_free(&m_resampler);
    avcodec_free_context(&m_codec);
    avformat_close_input(&m_format);
}

void SoundSource::start() {
    if (m_codec || m_stream < 0)
        return;
    const AVStream* st = m_format->streams[m_stream];
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder)
        check(AVERROR_DECODER_NOT_FOUND, VideoExportStage::readStart);
    m_codec = avcodec_alloc_context3(decoder);
    check(avcodec_parameters_to_context(m_codec, st->codecpar), VideoExportStage::readStart);
    check(avcodec_open2(m_codec, decoder, nullptr), VideoExportStage::readStart);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout in;
    if (m_codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, m_codec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&in, &m_codec->ch_layout);
    const int r = swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_FLTP, sampleRate, &in,
                                      m_codec->sample_fmt, m_codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    check(r, VideoExportStage::readStart);
    check(swr_init(m_resampler), VideoExportStage::readStart);
    m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, 4096);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
}

int SoundSource::read(AVFrame* out, int count) {
    if (m_stream < 0)
        return 0;
    start();
    while (av_audio_fifo_size(m_fifo) < count && !m_drained)
        decodeMore();
    const int n = std::min(count, av_audio_fifo_size(m_fifo));
    if (n > 0)
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(out->data), n);
    return n;
}

void SoundSource::decodeMore() {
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
        check(r, VideoExportStage::reading);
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
        check(avcodec_send_packet(m_codec, nullptr), VideoExportStage::reading);
        return;
    }
    check(avcodec_send_packet(m_codec, m_packet), VideoExportStage::reading);
    av_packet_unref(m_packet);
}

void SoundSource::push(uint8_t** data, int samples) {
    const int capacity = swr_get_out_samples(m_resampler, samples);
    if (capacity <= 0)
        return;
    uint8_t* planes[2] = {};
    check(av_samples_alloc(planes, nullptr, 2, capacity, AV_SAMPLE_FMT_FLTP, 0), VideoExportStage::reading);
    const int made = swr_convert(m_resampler, planes, capacity, const_cast<const uint8_t**>(data), samples);
    if (made > 0)
        av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(planes), made);
    av_freep(&planes[0]);
    check(made, VideoExportStage::reading);
}

// --- Writer -----------------------------------------------------------------------------------------

Writer::Writer(const QString& path, const VideoSettings& video, const std::optional<AudioSettings>& audio) {
    // A writer that cannot start frees what it had made (its encoders hold megabytes): no destructor runs.
    try {
        open(path, video, audio);
    } catch (...) {
        release();
        throw;
    }
}

void Writer::open(const QString& path, const VideoSettings& video,
                  const std::optional<AudioSettings>& audio) {
    const QByteArray p = path.toUtf8();
    checkStep(avformat_alloc_output_context2(&m_format, nullptr, "mp4", p.constData()), Step::container);
    const bool hevc = video.codec == VideoExportOptions::Codec::hevc;
    const AVCodec* encoder = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    if (!encoder)
        throw WriteFailure(Step::videoEncoder, VideoExportError::compositionFailed());
    m_video = avcodec_alloc_context3(encoder);
    m_video->width = video.size.width();
    m_video->height = video.size.height();
    m_video->pix_fmt = AV_PIX_FMT_YUV420P;
    m_video->time_base = AVRational{1, framesPerSecond};
    m_video->framerate = AVRational{framesPerSecond, 1};
    m_video->gop_size = video.keyFrameInterval;
    m_video->thread_count = 0;
    if (video.bitRate > 0)
        m_video->bit_rate = video.bitRate;
    else
        av_opt_set(m_video->priv_data, "crf", "20", 0);
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(m_video->priv_data, "preset", VideoExportEngine::encoderPreset, 0);
    if (hevc)
        av_opt_set(m_video->priv_data, "x265-params", "log-level=error", 0);
    if (avcodec_open2(m_video, encoder, nullptr) < 0)
        throw WriteFailure(Step::videoEncoder, VideoExportError::compositionFailed());
    m_videoStream = avformat_new_stream(m_format, nullptr);
    if (!m_videoStream)
        checkStep(AVERROR(ENOMEM), Step::stream);
    checkStep(avcodec_parameters_from_context(m_videoStream->codecpar, m_video), Step::stream);
    m_videoStream->time_base = m_video->time_base;
    m_videoStream->avg_frame_rate = m_video->framerate;
    if (hevc)
        m_videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    if (audio) {
        const AVCodec* aac = avcodec_find_encoder_by_name(audio->encoder.constData());
        m_audio = aac ? avcodec_alloc_context3(aac) : nullptr;
        if (m_audio) {
            m_audio->sample_rate = sampleRate;
            m_audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            av_channel_layout_copy(&m_audio->ch_layout, &stereo);
            m_audio->bit_rate = audio->bitRate;
            m_audio->time_base = AVRational{1, sampleRate};
            if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
                m_audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (avcodec_open2(m_audio, aac, nullptr) < 0) {
                avcodec_free_context(&m_audio); // the file goes on without sound; callers decide
            } else {
                m_audioStream = avformat_new_stream(m_format, nullptr);
                if (!m_audioStream)
                    checkStep(AVERROR(ENOMEM), Step::stream);
                checkStep(avcodec_parameters_from_context(m_audioStream->codecpar, m_audio), Step::stream);
                m_audioStream->time_base = m_audio->time_base;
                m_audioFrame = av_frame_alloc();
                m_audioFrame->format = AV_SAMPLE_FMT_FLTP;
                m_audioFrame->sample_rate = sampleRate;
                av_channel_layout_copy(&m_audioFrame->ch_layout, &stereo);
                m_audioFrame->nb_samples = m_audio->frame_size > 0 ? m_audio->frame_size : 1024;
                checkStep(av_frame_get_buffer(m_audioFrame, 0), Step::stream);
            }
        }
    }
    checkStep(avio_open(&m_format->pb, p.constData(), AVIO_FLAG_WRITE), Step::start);
    AVDictionary* options = nullptr;
    if (video.indexAtStart)
        av_dict_set(&options, "movflags", "+faststart", 0);
    const int header = avformat_write_header(m_format, &options);
    av_dict_free(&options);
    checkStep(header, Step::start);
    m_packet = av_packet_alloc();
    m_tap = video.tap;
}

Writer::~Writer() {
    release();
}

void Writer::release() noexcept {
    av_frame_free(&m_audioFrame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_audio);
    if (m_format && m_format->pb)
        avio_closep(&m_format->pb);
    avformat_free_context(m_format);
    m_format = nullptr;
    m_videoStream = nullptr;
    m_audioStream = nullptr;
}

void Writer::sendVideo(const AVFrame* frame) {
    if (m_tap)
        m_tap(frame);
    send(m_video, m_videoStream, frame, Step::frames);
}

void Writer::writeSound(SoundSource& source, int64_t untilSample, int64_t limit) {
    if (!m_audio || m_soundEnded)
        return;
    const int frameSize = m_audio->frame_size > 0 ? m_audio->frame_size : 1024;
    while (m_audioSamples < untilSample && m_audioSamples < limit) {
        checkStep(av_frame_make_writable(m_audioFrame), Step::frames);
        const int want = int(std::min<int64_t>(frameSize, limit - m_audioSamples));
        m_audioFrame->nb_samples = frameSize;
        const int got = source.read(m_audioFrame, want);
        if (got <= 0) {
            m_soundEnded = true;
            return;
        }
        m_audioFrame->nb_samples = got; // only the last frame is short
        m_audioFrame->pts = m_audioSamples;
        send(m_audio, m_audioStream, m_audioFrame, Step::frames);
        m_audioSamples += got;
        if (got < frameSize) {
            m_soundEnded = true;
            return;
        }
    }
}

void Writer::finish() {
    send(m_video, m_videoStream, nullptr, Step::finish);
    if (m_audio)
        send(m_audio, m_audioStream, nullptr, Step::finish);
    checkStep(av_write_trailer(m_format), Step::index);
    checkStep(avio_closep(&m_format->pb), Step::finish);
}

void Writer::send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, Step step) {
    checkStep(avcodec_send_frame(codec, frame), step);
    while (true) {
        const int r = avcodec_receive_packet(codec, m_packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        checkStep(r, step);
        if (codec == m_video && m_packet->duration == 0)
            m_packet->duration = 1; // one frame, so that the last frame lasts its 1/30 s too
        av_packet_rescale_ts(m_packet, codec->time_base, stream->time_base);
        m_packet->stream_index = stream->index;
        if (codec == m_audio)
            ++m_audioPackets;
        checkStep(av_interleaved_write_frame(m_format, m_packet), step);
    }
}

// --- Frames -----------------------------------------------------------------------------------------

AVFrame* makePictureFrame(QSize size) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width();
    frame->height = size.height();
    const int r = av_frame_get_buffer(frame, 0);
    if (r < 0) {
        av_frame_free(&frame);
        check(r, VideoExportStage::writing);
    }
    return frame;
}

void fillBlack(AVFrame* f) {
    for (int y = 0; y < f->height; ++y)
        std::memset(f->data[0] + ptrdiff_t(y) * f->linesize[0], 16, size_t(f->width));
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < f->height / 2; ++y)
            std::memset(f->data[p] + ptrdiff_t(y) * f->linesize[p], 128, size_t(f->width / 2));
}

void imageToFrame(const QImage& image, AVFrame* out, SwsContext*& sws) {
    // The composed image has the output size: only the colours are converted and the chroma halved, for
    // which a bilinear filter is as good as a bicubic one and much faster.
    const int filter = image.size() == QSize(out->width, out->height) ? SWS_BILINEAR : SWS_BICUBIC;
    sws = sws_getCachedContext(sws, image.width(), image.height(), AV_PIX_FMT_BGRA, out->width, out->height,
                               AV_PIX_FMT_YUV420P, filter, nullptr, nullptr, nullptr);
    if (!sws)
        throw VideoExportError::compositionFailed();
    const uint8_t* src[4] = {image.constBits(), nullptr, nullptr, nullptr};
    const int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, src, stride, 0, image.height(), out->data, out->linesize);
}

// --- TemporaryTarget --------------------------------------------------------------------------------

TemporaryTarget::TemporaryTarget(QString target) : m_target(std::move(target)) {
    const QFileInfo info(m_target);
    m_temporary =
        info.absoluteDir().filePath(QStringLiteral(".video-export-%1.mp4")
                                        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
}

TemporaryTarget::~TemporaryTarget() {
    if (!m_committed)
        QFile::remove(m_temporary);
}

void TemporaryTarget::commit() {
    const QByteArray from = QFile::encodeName(m_temporary);
    const QByteArray to = QFile::encodeName(m_target);
    if (std::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        throw VideoExportError::failed(VideoExportStage::writing,
                                       QString::fromLocal8Bit(std::strerror(error)), AVERROR(error));
    }
    m_committed = true;
}

} // namespace Mp4Output
