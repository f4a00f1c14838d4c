/*
 * Wraps FFmpeg for the export's output. A SoundSource decodes a file's audio track and resamples
 * it into a FIFO as stereo planar float at sampleRate. A Writer encodes pictures with libx264 or
 * libx265, together with that sound, into an MP4. Pictures arrive through sendVideo(), while sound
 * is encoded on its own thread, which allowSound() lets run up to a second ahead of the pictures;
 * a mutex serialises the writes into the container. The helpers make, fill, copy, share and
 * convert YUV 4:2:0 pictures, and TemporaryTarget writes to a hidden file beside the target and
 * renames it over the target on commit.
 */
#include "video/export/Mp4Output.h"

#include "audio/MediaError.h"
#include "video/export/BgraToYuv.h"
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

// Any negative FFmpeg result becomes a VideoExportError for the stage. Zero and positive results
// pass.
void check(int r, VideoExportStage stage) {
    if (r < 0)
        throw VideoExportError::failed(stage, ffmpegErrorText(r), r);
}

namespace {

// check() for a step of the writer.
void checkStep(int r, Step step) {
    if (r >= 0)
        return;
    // Failures up to and including writing the header count as writeStart, and the rest as
    // writing. WriteFailure also carries the step.
    const VideoExportStage stage = step == Step::container || step == Step::stream || step == Step::start
                                       ? VideoExportStage::writeStart
                                       : VideoExportStage::writing;
    throw WriteFailure(step, VideoExportError::failed(stage, ffmpegErrorText(r), r));
}

} // namespace

// --- Handles --------------------------------------------------------------------------------------

void FreeInput::operator()(AVFormatContext* format) const {
    avformat_close_input(&format);
}
void FreeOutput::operator()(AVFormatContext* format) const {
    // The context owns an open file only after avio_open has set pb, so the file is closed before
    // the context is freed.
    if (format && format->pb)
        avio_closep(&format->pb);
    avformat_free_context(format);
}
void FreeCodec::operator()(AVCodecContext* codec) const {
    avcodec_free_context(&codec);
}
void FreeResampler::operator()(SwrContext* resampler) const {
    swr_free(&resampler);
}
void FreeFifo::operator()(AVAudioFifo* fifo) const {
    av_audio_fifo_free(fifo);
}
void FreePacket::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}
void FreeFrame::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

namespace {

// An allocation that came back null.
template <typename T> T* allocated(T* object, Step step) {
    // A null object becomes an ENOMEM failure of the given step; any other object is returned
    // unchanged.
    if (!object)
        checkStep(AVERROR(ENOMEM), step);
    return object;
}

} // namespace

// --- SoundSource ------------------------------------------------------------------------------------

SoundSource::SoundSource(const QString& path) {
    const QByteArray p = path.toUtf8();
    AVFormatContext* format = nullptr;
    // avformat_open_input frees the context itself on failure, so the handle takes it only after
    // success.
    check(avformat_open_input(&format, p.constData(), nullptr, nullptr), VideoExportStage::readStart);
    m_format.reset(format);
    check(avformat_find_stream_info(format, nullptr), VideoExportStage::readStart);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    // m_stream stays negative, so start() does nothing and read() returns 0.
    if (stream < 0 || !decoder)
        return; // no sound in the file
    m_stream = stream;
    const AVStream* st = format->streams[m_stream];
    // The stream's own duration is preferred. The container's duration, in AV_TIME_BASE units, is
    // used when the stream's is unknown. With neither, m_duration keeps its default.
    if (st->duration != AV_NOPTS_VALUE)
        m_duration = double(st->duration) * av_q2d(st->time_base);
    else if (format->duration != AV_NOPTS_VALUE)
        m_duration = double(format->duration) / AV_TIME_BASE;
}

void SoundSource::start() {
    // Runs once, lazily, from the first read(). Later calls, or calls on a file without sound,
    // return at once.
    if (m_codec || m_stream < 0)
        return;
    const AVStream* st = m_format->streams[m_stream];
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder)
        check(AVERROR_DECODER_NOT_FOUND, VideoExportStage::readStart);
    m_codec.reset(avcodec_alloc_context3(decoder));
    if (!m_codec)
        check(AVERROR(ENOMEM), VideoExportStage::readStart);
    AVCodecContext* codec = m_codec.get();
    check(avcodec_parameters_to_context(codec, st->codecpar), VideoExportStage::readStart);
    check(avcodec_open2(codec, decoder, nullptr), VideoExportStage::readStart);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout in;
    // An unordered layout carries only a channel count, so the default layout for that count gives
    // the resampler something to map from; for example, 1 channel becomes mono.
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, codec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&in, &codec->ch_layout);
    SwrContext* resampler = nullptr;
    const int r = swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLTP, sampleRate, &in,
                                      codec->sample_fmt, codec->sample_rate, 0, nullptr);
    // `in` is released before the result is checked, so it does not leak when allocation fails.
    av_channel_layout_uninit(&in);
    // The resampler is held before r is checked, so a partly made one is freed on failure.
    m_resampler.reset(resampler);
    check(r, VideoExportStage::readStart);
    check(swr_init(resampler), VideoExportStage::readStart);
    // Two planes of float samples. 4096 is only the starting size of the FIFO.
    m_fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, 4096));
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_fifo || !m_packet || !m_frame)
        check(AVERROR(ENOMEM), VideoExportStage::readStart);
}

int SoundSource::read(AVFrame* out, int count) {
    if (m_stream < 0)
        return 0;
    start();
    // Decodes until the FIFO holds `count` samples or the stream is drained, so the last reads may
    // give fewer.
    while (av_audio_fifo_size(m_fifo.get()) < count && !m_drained)
        decodeMore();
    // For example, asking for 1024 with 300 left after draining gives 300. A result of 0 means the
    // sound is over.
    const int n = std::min(count, av_audio_fifo_size(m_fifo.get()));
    if (n > 0)
        av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(out->data), n);
    return n;
}

void SoundSource::decodeMore() {
    AVCodecContext* codec = m_codec.get();
    AVFrame* frame = m_frame.get();
    AVPacket* packet = m_packet.get();
    // Decoded frames are taken before any new packet is sent. EAGAIN means the decoder needs more
    // input.
    const int r = avcodec_receive_frame(codec, frame);
    if (r == 0) {
        push(frame->extended_data, frame->nb_samples);
        av_frame_unref(frame);
        return;
    }
    if (r == AVERROR_EOF) {
        // A null input makes swr_convert hand out the samples the resampler still holds.
        push(nullptr, 0); // the resampler's tail
        m_drained = true;
        return;
    }
    if (r != AVERROR(EAGAIN))
        check(r, VideoExportStage::reading);
    // Once the end of the file has been sent, no packets are left, so an EAGAIN here ends the
    // sound instead of looping forever.
    if (m_ended) {
        m_drained = true;
        return;
    }
    int read = av_read_frame(m_format.get(), packet);
    // Packets of the file's other streams are skipped.
    while (read >= 0 && packet->stream_index != m_stream) {
        av_packet_unref(packet);
        read = av_read_frame(m_format.get(), packet);
    }
    // The end of the file, or a read error, sends the flush packet. Later receives then give the
    // decoder's last frames and then EOF.
    if (read < 0) {
        m_ended = true;
        check(avcodec_send_packet(codec, nullptr), VideoExportStage::reading);
        return;
    }
    check(avcodec_send_packet(codec, packet), VideoExportStage::reading);
    av_packet_unref(packet);
}

void SoundSource::push(uint8_t** data, int samples) {
    // An upper bound on the output for this input, including what the resampler still holds. With
    // 0 samples, this is the size of the flushed tail.
    const int capacity = swr_get_out_samples(m_resampler.get(), samples);
    if (capacity <= 0)
        return;
    uint8_t* planes[2] = {};
    // A temporary two-plane buffer is made on each call. It is freed below before `made` is
    // checked, so a failed conversion does not leak it.
    check(av_samples_alloc(planes, nullptr, 2, capacity, AV_SAMPLE_FMT_FLTP, 0), VideoExportStage::reading);
    const int made =
        swr_convert(m_resampler.get(), planes, capacity, const_cast<const uint8_t**>(data), samples);
    if (made > 0)
        av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(planes), made);
    av_freep(&planes[0]);
    check(made, VideoExportStage::reading);
}

// --- Writer -----------------------------------------------------------------------------------------

// Every object is held by its handle as soon as it is made: a failure part-way frees what was made (and
// closes the file when it was opened).
Writer::Writer(const QString& path, const VideoSettings& video, const std::optional<AudioSettings>& audio) {
    const QByteArray p = path.toUtf8();
    AVFormatContext* format = nullptr;
    // The context is held before its result is checked, so whatever was allocated is freed on
    // failure.
    const int made = avformat_alloc_output_context2(&format, nullptr, "mp4", p.constData());
    m_format.reset(format);
    checkStep(made, Step::container);
    const bool hevc = video.codec == VideoExportOptions::Codec::hevc;
    const AVCodec* encoder = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    // When the encoder is not available, the failure is a composition failure of step
    // videoEncoder.
    if (!encoder)
        throw WriteFailure(Step::videoEncoder, VideoExportError::compositionFailed());
    m_video.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* v = allocated(m_video.get(), Step::videoEncoder);
    v->width = video.size.width();
    v->height = video.size.height();
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick per frame, so the pts of a picture counts frames.
    v->time_base = AVRational{1, framesPerSecond};
    v->framerate = AVRational{framesPerSecond, 1};
    v->gop_size = video.keyFrameInterval;
    // 0 lets the encoder choose its own thread count.
    v->thread_count = 0;
    // A set bit rate is used when there is one; otherwise the encoder runs in constant-quality
    // mode at CRF 20.
    if (video.bitRate > 0)
        v->bit_rate = video.bitRate;
    else
        av_opt_set(v->priv_data, "crf", "20", 0);
    // MP4 keeps codec headers in the stream description, so the encoder must emit them separately
    // instead of inside the stream.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(v->priv_data, "preset", VideoExportEngine::encoderPreset, 0);
    if (hevc)
        av_opt_set(v->priv_data, "x265-params", "log-level=error", 0);
    if (avcodec_open2(v, encoder, nullptr) < 0)
        throw WriteFailure(Step::videoEncoder, VideoExportError::compositionFailed());
    m_videoStream = allocated(avformat_new_stream(format, nullptr), Step::stream);
    checkStep(avcodec_parameters_from_context(m_videoStream->codecpar, v), Step::stream);
    m_videoStream->time_base = v->time_base;
    m_videoStream->avg_frame_rate = v->framerate;
    // Writes HEVC with the hvc1 sample-entry tag.
    if (hevc)
        m_videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    if (audio) {
        const AVCodec* aac = avcodec_find_encoder_by_name(audio->encoder.constData());
        // A missing audio encoder leaves m_audio null, just like one that fails to open, and the
        // file is then written without sound.
        m_audio.reset(aac ? avcodec_alloc_context3(aac) : nullptr);
        if (AVCodecContext* a = m_audio.get()) {
            a->sample_rate = sampleRate;
            a->sample_fmt = AV_SAMPLE_FMT_FLTP;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            av_channel_layout_copy(&a->ch_layout, &stereo);
            a->bit_rate = audio->bitRate;
            a->time_base = AVRational{1, sampleRate};
            if (format->oformat->flags & AVFMT_GLOBALHEADER)
                a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (avcodec_open2(a, aac, nullptr) < 0) {
                m_audio.reset(); // the file goes on without sound; callers decide
            } else {
                m_audioStream = allocated(avformat_new_stream(format, nullptr), Step::stream);
                checkStep(avcodec_parameters_from_context(m_audioStream->codecpar, a), Step::stream);
                m_audioStream->time_base = a->time_base;
                m_audioFrame.reset(av_frame_alloc());
                AVFrame* f = allocated(m_audioFrame.get(), Step::stream);
                f->format = AV_SAMPLE_FMT_FLTP;
                f->sample_rate = sampleRate;
                av_channel_layout_copy(&f->ch_layout, &stereo);
                // An encoder that accepts any frame size reports 0. 1024 samples are used then,
                // the same fallback as writeSound().
                f->nb_samples = a->frame_size > 0 ? a->frame_size : 1024;
                checkStep(av_frame_get_buffer(f, 0), Step::stream);
            }
        }
    }
    // The file is opened only after every stream is set up. From here on, a failure leaves a
    // partial file, which FreeOutput closes and TemporaryTarget removes if it owns the path.
    checkStep(avio_open(&format->pb, p.constData(), AVIO_FLAG_WRITE), Step::start);
    AVDictionary* options = nullptr;
    // faststart moves the index to the front of the file when the trailer is written.
    if (video.indexAtStart)
        av_dict_set(&options, "movflags", "+faststart", 0);
    const int header = avformat_write_header(format, &options);
    av_dict_free(&options);
    checkStep(header, Step::start);
    m_packet.reset(allocated(av_packet_alloc(), Step::start));
    m_soundPacket.reset(allocated(av_packet_alloc(), Step::start));
    m_tap = video.tap;
}

Writer::~Writer() {
    // Stops and joins the sound thread before the members' handles are freed, because that thread
    // uses the audio encoder and the muxer.
    stopSound();
}

void Writer::sendVideo(const AVFrame* frame) {
    // The tap sees each picture before the encoder takes it.
    if (m_tap)
        m_tap(frame);
    send(m_video.get(), m_videoStream, m_packet.get(), frame, Step::frames);
    // The sound may run a second ahead of the pictures sent.
    if (frame->pts != AV_NOPTS_VALUE)
        allowSound((frame->pts + 1) * sampleRate / framesPerSecond + sampleRate);
}

void Writer::startSound(SoundSource& source, int64_t limit) {
    // Does nothing without an audio encoder or while the sound thread already runs. `source` is
    // held by reference and must outlive the thread, which finish() or the destructor joins.
    if (!m_audio || m_soundThread.joinable())
        return;
    m_soundThread = std::thread([this, &source, limit] { soundLoop(source, limit); });
}

void Writer::soundLoop(SoundSource& source, int64_t limit) {
    try {
        // Each turn waits until the pictures allow more sound, then writes up to that sample. The
        // loop ends at `limit`, at the end of the source, or on stop.
        while (!m_soundEnded && m_audioSamples < limit) {
            int64_t until = 0;
            {
                std::unique_lock lock(m_soundMutex);
                m_soundMayGoOn.wait(lock, [&] { return m_soundStop || m_soundAllowed > m_audioSamples; });
                if (m_soundStop)
                    return;
                until = m_soundAllowed;
            }
            writeSound(source, until, limit);
        }
    } catch (...) {
        std::lock_guard lock(m_soundMutex);
        // The error is kept and thrown on the picture side, by the next allowSound() or by
        // finish().
        m_soundError = std::current_exception();
    }
}

void Writer::allowSound(int64_t sample) {
    {
        std::lock_guard lock(m_soundMutex);
        if (m_soundError)
            std::rethrow_exception(m_soundError);
        // The allowance only grows, so a smaller value changes nothing and wakes no one.
        if (sample <= m_soundAllowed)
            return;
        m_soundAllowed = sample;
    }
    m_soundMayGoOn.notify_one();
}

void Writer::stopSound() {
    {
        std::lock_guard lock(m_soundMutex);
        m_soundStop = true;
    }
    m_soundMayGoOn.notify_one();
    if (m_soundThread.joinable())
        m_soundThread.join();
}

void Writer::writeSound(SoundSource& source, int64_t untilSample, int64_t limit) {
    if (!m_audio || m_soundEnded)
        return;
    const int frameSize = m_audio->frame_size > 0 ? m_audio->frame_size : 1024;
    // Whole frames are written until the allowance or the limit is reached. The allowance may be
    // passed by up to one frame less one sample, but the limit is never passed.
    while (m_audioSamples < untilSample && m_audioSamples < limit) {
        // The encoder may still hold a reference to the previous frame's buffer, so the frame is
        // made writable again before it is filled.
        checkStep(av_frame_make_writable(m_audioFrame.get()), Step::frames);
        // For example, with a limit of 10000, 9216 samples written and a frameSize of 1024, this
        // asks for 784 samples, so the sound stops exactly at the limit.
        const int want = int(std::min<int64_t>(frameSize, limit - m_audioSamples));
        m_audioFrame->nb_samples = frameSize;
        const int got = source.read(m_audioFrame.get(), want);
        if (got <= 0) {
            m_soundEnded = true;
            return;
        }
        m_audioFrame->nb_samples = got; // only the last frame is short
        // The pts counts samples, because the audio time base is 1/sampleRate.
        m_audioFrame->pts = m_audioSamples;
        send(m_audio.get(), m_audioStream, m_soundPacket.get(), m_audioFrame.get(), Step::frames);
        m_audioSamples += got;
        // A short frame means that the source ran dry or the limit was reached, so no frame
        // follows it.
        if (got < frameSize) {
            m_soundEnded = true;
            return;
        }
    }
}

void Writer::finish() {
    // All of the sound, then the encoders' last packets.
    if (m_soundThread.joinable()) {
        // The largest allowance lets the sound thread run on to its limit or to the end of the
        // source.
        allowSound(std::numeric_limits<int64_t>::max());
        m_soundThread.join();
        std::lock_guard lock(m_soundMutex);
        if (m_soundError)
            std::rethrow_exception(m_soundError);
    }
    // A null frame flushes the encoder, and send() writes the remaining packets until EOF.
    send(m_video.get(), m_videoStream, m_packet.get(), nullptr, Step::finish);
    if (m_audio)
        send(m_audio.get(), m_audioStream, m_soundPacket.get(), nullptr, Step::finish);
    checkStep(av_write_trailer(m_format.get()), Step::index);
    // Closing is checked too, so a failure to write the file's last bytes is reported.
    checkStep(avio_closep(&m_format->pb), Step::finish);
}

void Writer::send(AVCodecContext* codec, AVStream* stream, AVPacket* packet, const AVFrame* frame,
                  Step step) {
    checkStep(avcodec_send_frame(codec, frame), step);
    while (true) {
        const int r = avcodec_receive_packet(codec, packet);
        // EAGAIN means the encoder wants more frames, and EOF means it is fully flushed.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        checkStep(r, step);
        if (codec == m_video.get() && packet->duration == 0)
            packet->duration = 1; // one frame, so that the last frame lasts its 1/30 s too
        // Converts from the encoder's time base to the stream's, which the muxer may have changed
        // when it wrote the header.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (codec == m_audio.get())
            ++m_audioPackets;
        // Video and sound packets come from two threads into one container, so only the muxing
        // step is locked.
        std::lock_guard lock(m_muxing);
        checkStep(av_interleaved_write_frame(m_format.get(), packet), step);
    }
}

// --- Frames -----------------------------------------------------------------------------------------

AVFrame* makePictureFrame(QSize size) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = size.width();
    frame->height = size.height();
    // The planes may be padded, so writers must step by linesize, not by width.
    const int r = av_frame_get_buffer(frame, 0);
    if (r < 0) {
        av_frame_free(&frame);
        check(r, VideoExportStage::writing);
    }
    return frame;
}

void fillBlack(AVFrame* f) {
    // Limited-range black is Y 16 with U and V at 128, and the chroma planes are half the width
    // and height.
    for (int y = 0; y < f->height; ++y)
        std::memset(f->data[0] + ptrdiff_t(y) * f->linesize[0], 16, size_t(f->width));
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < f->height / 2; ++y)
            std::memset(f->data[p] + ptrdiff_t(y) * f->linesize[p], 128, size_t(f->width / 2));
}

// Copies row by row because the two pictures may have different line sizes. `picture` must be at
// least as large as `out`.
void copyPicture(const AVFrame* picture, AVFrame* out) {
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? out->width : out->width / 2;
        const int h = p == 0 ? out->height : out->height / 2;
        for (int y = 0; y < h; ++y)
            std::memcpy(out->data[p] + ptrdiff_t(y) * out->linesize[p],
                        picture->data[p] + ptrdiff_t(y) * picture->linesize[p], size_t(w));
    }
}

// `out` points at the planes of `picture` and holds references to its buffers, so no pixels are
// copied. While those references are shared, `out` is not writable, which drawLoop checks before
// it reuses a picture.
void sharePicture(const AVFrame* picture, AVFrame* out) {
    av_frame_unref(out);
    out->format = AV_PIX_FMT_YUV420P;
    out->width = picture->width;
    out->height = picture->height;
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        out->data[i] = picture->data[i];
        out->linesize[i] = picture->linesize[i];
        if (picture->buf[i]) {
            out->buf[i] = av_buffer_ref(picture->buf[i]);
            // If a reference cannot be taken, the references taken so far are released before the
            // throw.
            if (!out->buf[i]) {
                av_frame_unref(out);
                check(AVERROR(ENOMEM), VideoExportStage::writing);
            }
        }
    }
    out->extended_data = out->data;
}

void imageToFrame(const QImage& image, AVFrame* out, SwsContext*& sws) {
    // At the output size, the same bytes swscale would give, much faster (see BgraToYuv).
    if (image.size() == QSize(out->width, out->height) &&
        (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32) &&
        BgraToYuv::matchesSwscale(image.size())) {
        BgraToYuv::convert(image, out, sws);
        if (!sws)
            throw VideoExportError::compositionFailed();
        return;
    }
    // The composed image has the output size: only the colours are converted and the chroma halved, for
    // which a bilinear filter is as good as a bicubic one and much faster.
    const int filter = image.size() == QSize(out->width, out->height) ? SWS_BILINEAR : SWS_BICUBIC;
    // The cached context is reused while the sizes, formats and filter stay the same, and is
    // replaced when any of them changes.
    sws = sws_getCachedContext(sws, image.width(), image.height(), AV_PIX_FMT_BGRA, out->width, out->height,
                               AV_PIX_FMT_YUV420P, filter, nullptr, nullptr, nullptr);
    if (!sws)
        throw VideoExportError::compositionFailed();
    // The image is read as one packed plane with its own line stride.
    const uint8_t* src[4] = {image.constBits(), nullptr, nullptr, nullptr};
    const int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, src, stride, 0, image.height(), out->data, out->linesize);
}

// --- TemporaryTarget --------------------------------------------------------------------------------

TemporaryTarget::TemporaryTarget(QString target) : m_target(std::move(target)) {
    const QFileInfo info(m_target);
    // The temporary file sits in the target's folder with a leading dot and a random name, so the
    // final rename stays on one file system.
    m_temporary =
        info.absoluteDir().filePath(QStringLiteral(".video-export-%1.mp4")
                                        .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
}

TemporaryTarget::~TemporaryTarget() {
    // Until commit, the temporary file is removed on destruction, for example after a failed or
    // cancelled export.
    if (!m_committed)
        QFile::remove(m_temporary);
}

void TemporaryTarget::commit() {
    const QByteArray from = QFile::encodeName(m_temporary);
    const QByteArray to = QFile::encodeName(m_target);
    // On POSIX, rename replaces an existing target in one step.
    if (std::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        // errno becomes the message text and, through AVERROR, a negative FFmpeg-style code.
        throw VideoExportError::failed(VideoExportStage::writing,
                                       QString::fromLocal8Bit(std::strerror(error)), AVERROR(error));
    }
    m_committed = true;
}

} // namespace Mp4Output
