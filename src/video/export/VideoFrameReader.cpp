/*
 * Wraps one FFmpeg demuxer and decoder for a camera file in a State holding two frames: current,
 * the frame shown, and next, decoded one step ahead. frameAt() first decides from the requested
 * time whether to seek. It then swaps next into current while next's time is not after the
 * request, so a forward walk decodes each frame once. decodeNext() drives the send/receive loop
 * and turns every read failure into a thrown reading error. Times are seconds counted from the
 * stream's start_time.
 */
#include "video/export/VideoFrameReader.h"

#include "audio/MediaError.h"
#include "video/export/VideoExportError.h"
#include "video/render/DesignVideoCompositor.h"
#include "video/render/FaceTracker.h"

#include <cmath>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

struct VideoFrameReader::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* current = nullptr; // the frame shown now
    AVFrame* next = nullptr;    // decoded ahead, not yet shown
    // The flags say whether current and next hold a picture; the frames themselves stay allocated
    // for the reader's whole life.
    bool hasCurrent = false;
    bool hasNext = false;
    // Set once the flush packet has been sent; no packet is read after that until seek() clears
    // it.
    bool ended = false;
    int stream = -1;
    double timeBase = 0;
    double duration = 0;
    ImageOrientation orientation = ImageOrientation::up;
    // The converter handed to DecodedPicture::image on each imageAt(); freed with the state.
    SwsContext* toImage = nullptr;

    // The FFmpeg free functions accept null, so a state left half-built by a throwing constructor
    // is released too.
    ~State() {
        sws_freeContext(toImage);
        av_frame_free(&current);
        av_frame_free(&next);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Prefers best_effort_timestamp over pts; a frame with neither counts as time 0. Example: pts
    // 3003, start_time 0, time base 1/30000 gives 0.1001 s.
    double timeOf(const AVFrame* f) const {
        const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        if (pts == AV_NOPTS_VALUE)
            return 0;
        const int64_t start = format->streams[stream]->start_time;
        return double(pts - (start == AV_NOPTS_VALUE ? 0 : start)) * timeBase;
    }

    // Decodes the next frame into `next`; false at the end of the file. A file that cannot be read on (a
    // demuxing or decoding error, or data its index promises cut off) throws the read failure instead of
    // ending early: a camera is never cut short silently.
    bool decodeNext() {
        // Receives first, so frames the decoder already holds come out before more input. EAGAIN
        // means it wants another packet; any other error throws.
        while (true) {
            const int r = avcodec_receive_frame(codec, next);
            if (r == 0)
                return true;
            if (r == AVERROR_EOF)
                return false;
            if (r != AVERROR(EAGAIN))
                failReading(r);
            // After the flush no packets are left, so a decoder still asking for input yields no
            // frame.
            if (ended)
                return false;
            int read = av_read_frame(format, packet);
            // Packets of the file's other streams are dropped unread.
            while (read >= 0 && packet->stream_index != stream) {
                av_packet_unref(packet);
                read = av_read_frame(format, packet);
            }
            // At the end of the file, a file shorter than its index promises is a read failure.
            // Otherwise the null packet flushes the decoder, and the loop receives the remaining
            // frames until AVERROR_EOF.
            if (read == AVERROR_EOF) {
                if (cutShort())
                    failReading(read);
                ended = true;
                sendOrFail(nullptr);
                continue;
            }
            if (read < 0)
                failReading(read);
            // The flag is read before av_packet_unref resets the packet's fields.
            const bool corrupt = packet->flags & AV_PKT_FLAG_CORRUPT;
            sendOrFail(packet);
            av_packet_unref(packet);
            if (corrupt)
                failReading(AVERROR_INVALIDDATA);
        }
    }

    void sendOrFail(const AVPacket* p) {
        const int r = avcodec_send_packet(codec, p);
        // EOF: the decoder was already drained (a flush packet sent twice).
        if (r < 0 && r != AVERROR_EOF)
            failReading(r);
    }

    // Whether the file ends before the last packet its index lists for the stream.
    bool cutShort() const {
        // Example: a last index entry at pos 9,000,000 with size 50,000 in a 9,020,000-byte file
        // ends past the file, so true. An empty index or an unknown size (avio_size not positive)
        // gives false.
        const AVStream* st = format->streams[stream];
        const int entries = avformat_index_get_entries_count(st);
        const AVIndexEntry* last =
            entries > 0 ? avformat_index_get_entry(const_cast<AVStream*>(st), entries - 1) : nullptr;
        const int64_t size = format->pb ? avio_size(format->pb) : -1;
        return last && size > 0 && last->pos + last->size > size;
    }

    [[noreturn]] static void failReading(int r) {
        throw VideoExportError::failed(VideoExportStage::reading, ffmpegErrorText(r), r);
    }

    // Whether decoding on from the frame shown at `shown` reaches `seconds` with no more work than a seek:
    // true when the last key frame at or before `seconds` is not after `shown` (a seek would land on it
    // and decode the same frames again).
    bool keyFrameBehind(double seconds, double shown) const {
        // Example: shown 4.0, seconds 7.5, key frames indexed at 0 and 3.2. The entry found is
        // 3.2, which is not after 4.0, so decoding on from 4.0 is chosen and no seek is made.
        AVStream* st = format->streams[stream];
        const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        const int index = av_index_search_timestamp(st, int64_t(std::floor(seconds / timeBase)) + start,
                                                    AVSEEK_FLAG_BACKWARD);
        const AVIndexEntry* key = index >= 0 ? avformat_index_get_entry(st, index) : nullptr;
        return key && double(key->timestamp - start) * timeBase <= shown;
    }

    // Lands on the key frame at or before the target. Flushing drops frames from the old position,
    // and both frames are marked empty so frameAt() decodes afresh from there.
    void seek(double seconds) {
        const int64_t start = format->streams[stream]->start_time;
        const int64_t target =
            int64_t(std::floor(seconds / timeBase)) + (start == AV_NOPTS_VALUE ? 0 : start);
        av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec);
        ended = false;
        hasCurrent = false;
        hasNext = false;
    }
};

// Every throw happens after d exists, so State's destructor frees whatever was opened so far.
VideoFrameReader::VideoFrameReader(const QString& path) : d(std::make_unique<State>()) {
    const QByteArray p = path.toUtf8();
    int r = avformat_open_input(&d->format, p.constData(), nullptr, nullptr);
    if (r < 0)
        throw VideoExportError::failed(VideoExportStage::readStart, ffmpegErrorText(r), r);
    r = avformat_find_stream_info(d->format, nullptr);
    if (r < 0)
        throw VideoExportError::failed(VideoExportStage::readStart, ffmpegErrorText(r), r);
    const AVCodec* decoder = nullptr;
    d->stream = av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (d->stream < 0 || !decoder)
        throw VideoExportError::noVideoTrack();
    AVStream* st = d->format->streams[d->stream];
    d->timeBase = av_q2d(st->time_base);
    d->codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(d->codec, st->codecpar);
    // 0 lets FFmpeg choose the number of decoding threads.
    d->codec->thread_count = 0;
    r = avcodec_open2(d->codec, decoder, nullptr);
    if (r < 0)
        throw VideoExportError::failed(VideoExportStage::readStart, ffmpegErrorText(r), r);
    d->packet = av_packet_alloc();
    d->current = av_frame_alloc();
    d->next = av_frame_alloc();
    // The stream's duration first, then the container's (in AV_TIME_BASE units), else it stays 0.
    if (st->duration != AV_NOPTS_VALUE)
        d->duration = double(st->duration) * d->timeBase;
    else if (d->format->duration != AV_NOPTS_VALUE)
        d->duration = double(d->format->duration) / AV_TIME_BASE;
    d->orientation = videoStreamOrientation(st);
}

VideoFrameReader::~VideoFrameReader() = default;

double VideoFrameReader::duration() const {
    return d->duration;
}

QSize VideoFrameReader::storedSize() const {
    return {d->codec->width, d->codec->height};
}

ImageOrientation VideoFrameReader::orientation() const {
    return d->orientation;
}

// halfTick is half a 1/600 s tick: a frame up to that much after `seconds` still counts as at or
// before it.
const AVFrame* VideoFrameReader::frameAt(double seconds) {
    constexpr double halfTick = 0.5 / 600.0;
    if (d->hasCurrent) {
        const double shown = d->timeOf(d->current);
        // Going back seeks, unless the shown frame sits at time 0 (within 0.0001); earlier times
        // would show that same first frame anyway.
        if (seconds + halfTick < shown && shown > 0.0001)
            d->seek(seconds);
        else if (seconds > shown + 2.0 && !(d->hasNext && d->timeOf(d->next) <= seconds + halfTick) &&
                 !d->keyFrameBehind(seconds, shown))
            d->seek(seconds);
    }
    // On first use or after a seek, next (decoded if needed) becomes current; a file yielding no
    // frame returns null.
    if (!d->hasCurrent) {
        if (!d->hasNext && !(d->hasNext = d->decodeNext()))
            return nullptr;
        std::swap(d->current, d->next);
        d->hasCurrent = true;
        d->hasNext = false;
    }
    // Each next at or before seconds + halfTick becomes current; the first later one stays as next
    // for the following call. Example: frames every 1/30 s, current 1.0, request 1.05: 1.0333
    // becomes current and 1.0667 stays as next.
    while (true) {
        if (!d->hasNext)
            d->hasNext = d->decodeNext();
        if (!d->hasNext || d->timeOf(d->next) > seconds + halfTick)
            break;
        std::swap(d->current, d->next);
        d->hasNext = false;
    }
    return d->current;
}

QImage VideoFrameReader::imageAt(double seconds) {
    const AVFrame* f = frameAt(seconds);
    // No frame gives a null QImage.
    return f ? DecodedPicture::image(f, d->toImage) : QImage();
}
