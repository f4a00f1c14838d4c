// FFmpeg, opened when it is first called rather than with the program.
//
// FFmpeg's libraries bring close to a hundred codec and protocol libraries with them (SVG, TLS, AV1, x265 …);
// mapping and relocating them all at start costs about 16 MB of resident memory and time, while a session
// that only shows the library never decodes anything. So every FFmpeg function this program calls is
// defined here, under its own name, as a forwarder: on its first call it opens the library that holds the
// function (by its soname, the major version of the headers we build with) and looks the function up in
// it; every later call goes straight through the pointer it kept. Callers include the FFmpeg headers and
// call FFmpeg as usual: the linker takes these definitions before the libraries, and as the libraries are
// then needed by nothing, they are not loaded at start.
//
// Threads: any thread may make the first call; a library is opened once (function-local statics).
// A function added to the program's FFmpeg calls without a forwarder here still works: the linker then
// takes it from the library itself, which is loaded at start again (the launch test notices).
// A library that cannot be opened ends the program with the loader's reason, as a library missing at start
// did before.

#include <QByteArray>
#include <QtGlobal>
#include <dlfcn.h>
// What FFmpeg's headers include, declared as usual before they are read below.
#include <errno.h>
#include <inttypes.h>
#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// The forwarders are the program's own: not exported, so that the libraries' calls to one another (and any
// library loaded later that brings FFmpeg of another version) never land in them.
#pragma GCC visibility push(hidden)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

enum class Library { avutil, avcodec, avformat, swresample, swscale };

void* open(const char* stem, int major) {
    const QByteArray name = "lib" + QByteArray(stem) + ".so." + QByteArray::number(major);
    void* handle = ::dlopen(name.constData(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        qFatal("FFmpeg のライブラリ %s を開けません: %s", name.constData(), ::dlerror());
    }
    return handle;
}

void* handle(Library library) {
    switch (library) {
    case Library::avutil: {
        static void* const h = open("avutil", LIBAVUTIL_VERSION_MAJOR);
        return h;
    }
    case Library::avcodec: {
        static void* const h = open("avcodec", LIBAVCODEC_VERSION_MAJOR);
        return h;
    }
    case Library::avformat: {
        static void* const h = open("avformat", LIBAVFORMAT_VERSION_MAJOR);
        return h;
    }
    case Library::swresample: {
        static void* const h = open("swresample", LIBSWRESAMPLE_VERSION_MAJOR);
        return h;
    }
    case Library::swscale:
        break;
    }
    static void* const h = open("swscale", LIBSWSCALE_VERSION_MAJOR);
    return h;
}

template <typename Function> Function lookUp(Library library, const char* name) {
    void* symbol = ::dlsym(handle(library), name);
    if (!symbol) {
        qFatal("FFmpeg の関数 %s が見つかりません: %s", name, ::dlerror());
    }
    return reinterpret_cast<Function>(symbol);
}

} // namespace

// Defines `name` with the header's signature; the compiler checks it against the header's declaration.
#define ZS_FFMPEG(library, result, name, parameters, arguments)                                              \
    result name parameters {                                                                                 \
        static const auto real = lookUp<decltype(&name)>(Library::library, #name);                           \
        return real arguments;                                                                               \
    }

extern "C" {

// libavutil
ZS_FFMPEG(avutil, AVAudioFifo*, av_audio_fifo_alloc, (enum AVSampleFormat f, int channels, int samples),
          (f, channels, samples))
ZS_FFMPEG(avutil, void, av_audio_fifo_free, (AVAudioFifo * fifo), (fifo))
ZS_FFMPEG(avutil, int, av_audio_fifo_read, (AVAudioFifo * fifo, void** data, int samples),
          (fifo, data, samples))
ZS_FFMPEG(avutil, int, av_audio_fifo_size, (AVAudioFifo * fifo), (fifo))
ZS_FFMPEG(avutil, int, av_audio_fifo_write, (AVAudioFifo * fifo, void** data, int samples),
          (fifo, data, samples))
ZS_FFMPEG(avutil, AVBufferRef*, av_buffer_ref, (const AVBufferRef* buffer), (buffer))
ZS_FFMPEG(avutil, int, av_channel_layout_copy, (AVChannelLayout * dst, const AVChannelLayout* src),
          (dst, src))
ZS_FFMPEG(avutil, void, av_channel_layout_default, (AVChannelLayout * layout, int channels),
          (layout, channels))
ZS_FFMPEG(avutil, void, av_channel_layout_uninit, (AVChannelLayout * layout), (layout))
ZS_FFMPEG(avutil, int, av_dict_count, (const AVDictionary* m), (m))
ZS_FFMPEG(avutil, void, av_dict_free, (AVDictionary * *m), (m))
ZS_FFMPEG(avutil, int, av_dict_set, (AVDictionary * *m, const char* key, const char* value, int flags),
          (m, key, value, flags))
ZS_FFMPEG(avutil, int, av_dict_set_int, (AVDictionary * *m, const char* key, int64_t value, int flags),
          (m, key, value, flags))
ZS_FFMPEG(avutil, double, av_display_rotation_get, (const int32_t matrix[9]), (matrix))
ZS_FFMPEG(avutil, void, av_display_rotation_set, (int32_t matrix[9], double angle), (matrix, angle))
ZS_FFMPEG(avutil, AVFrame*, av_frame_alloc, (void), ())
ZS_FFMPEG(avutil, AVFrame*, av_frame_clone, (const AVFrame* src), (src))
ZS_FFMPEG(avutil, void, av_frame_free, (AVFrame * *frame), (frame))
ZS_FFMPEG(avutil, int, av_frame_get_buffer, (AVFrame * frame, int align), (frame, align))
ZS_FFMPEG(avutil, int, av_frame_is_writable, (AVFrame * frame), (frame))
ZS_FFMPEG(avutil, int, av_frame_make_writable, (AVFrame * frame), (frame))
ZS_FFMPEG(avutil, void, av_frame_unref, (AVFrame * frame), (frame))
ZS_FFMPEG(avutil, void, av_freep, (void* pointer), (pointer))
ZS_FFMPEG(avutil, int, av_get_bits_per_pixel, (const AVPixFmtDescriptor* descriptor), (descriptor))
ZS_FFMPEG(avutil, enum AVSampleFormat, av_get_packed_sample_fmt, (enum AVSampleFormat f), (f))
ZS_FFMPEG(avutil, int64_t, av_gettime_relative, (void), ())
ZS_FFMPEG(avutil, void, av_log_set_level, (int level), (level))
ZS_FFMPEG(avutil, void, av_max_alloc, (size_t largest), (largest))
ZS_FFMPEG(avutil, int, av_opt_set, (void* object, const char* name, const char* value, int flags),
          (object, name, value, flags))
ZS_FFMPEG(avutil, int, av_opt_set_double, (void* object, const char* name, double value, int flags),
          (object, name, value, flags))
ZS_FFMPEG(avutil, int, av_opt_set_int, (void* object, const char* name, int64_t value, int flags),
          (object, name, value, flags))
ZS_FFMPEG(avutil, int, av_pix_fmt_count_planes, (enum AVPixelFormat f), (f))
ZS_FFMPEG(avutil, const AVPixFmtDescriptor*, av_pix_fmt_desc_get, (enum AVPixelFormat f), (f))
ZS_FFMPEG(avutil, int64_t, av_rescale_q, (int64_t a, AVRational from, AVRational to), (a, from, to))
ZS_FFMPEG(avutil, int64_t, av_rescale_q_rnd,
          (int64_t a, AVRational from, AVRational to, enum AVRounding rounding), (a, from, to, rounding))
ZS_FFMPEG(avutil, int, av_sample_fmt_is_planar, (enum AVSampleFormat f), (f))
ZS_FFMPEG(avutil, int, av_samples_alloc,
          (uint8_t * *data, int* lineSize, int channels, int samples, enum AVSampleFormat f, int align),
          (data, lineSize, channels, samples, f, align))
ZS_FFMPEG(avutil, int, av_strerror, (int error, char* text, size_t size), (error, text, size))

// libavcodec
ZS_FFMPEG(avcodec, AVPacket*, av_packet_alloc, (void), ())
ZS_FFMPEG(avcodec, void, av_packet_free, (AVPacket * *packet), (packet))
ZS_FFMPEG(avcodec, void, av_packet_rescale_ts, (AVPacket * packet, AVRational from, AVRational to),
          (packet, from, to))
ZS_FFMPEG(avcodec, void, av_packet_unref, (AVPacket * packet), (packet))
ZS_FFMPEG(avcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
ZS_FFMPEG(avcodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
ZS_FFMPEG(avcodec, const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))
ZS_FFMPEG(avcodec, void, avcodec_flush_buffers, (AVCodecContext * context), (context))
ZS_FFMPEG(avcodec, void, avcodec_free_context, (AVCodecContext * *context), (context))
ZS_FFMPEG(avcodec, int, avcodec_open2,
          (AVCodecContext * context, const AVCodec* codec, AVDictionary** options), (context, codec, options))
ZS_FFMPEG(avcodec, int, avcodec_parameters_copy, (AVCodecParameters * dst, const AVCodecParameters* src),
          (dst, src))
ZS_FFMPEG(avcodec, int, avcodec_parameters_from_context,
          (AVCodecParameters * parameters, const AVCodecContext* context), (parameters, context))
ZS_FFMPEG(avcodec, int, avcodec_parameters_to_context,
          (AVCodecContext * context, const AVCodecParameters* parameters), (context, parameters))
ZS_FFMPEG(avcodec, int, avcodec_receive_frame, (AVCodecContext * context, AVFrame* frame), (context, frame))
ZS_FFMPEG(avcodec, int, avcodec_receive_packet, (AVCodecContext * context, AVPacket* packet),
          (context, packet))
ZS_FFMPEG(avcodec, int, avcodec_send_frame, (AVCodecContext * context, const AVFrame* frame),
          (context, frame))
ZS_FFMPEG(avcodec, int, avcodec_send_packet, (AVCodecContext * context, const AVPacket* packet),
          (context, packet))

// libavformat
ZS_FFMPEG(avformat, int, av_find_best_stream,
          (AVFormatContext * context, enum AVMediaType type, int wanted, int related, const AVCodec** decoder,
           int flags),
          (context, type, wanted, related, decoder, flags))
ZS_FFMPEG(avformat, const AVInputFormat*, av_find_input_format, (const char* name), (name))
ZS_FFMPEG(avformat, AVRational, av_guess_frame_rate,
          (AVFormatContext * context, AVStream* stream, AVFrame* frame), (context, stream, frame))
ZS_FFMPEG(avformat, int, av_index_search_timestamp, (AVStream * stream, int64_t timestamp, int flags),
          (stream, timestamp, flags))
ZS_FFMPEG(avformat, int, av_interleaved_write_frame, (AVFormatContext * context, AVPacket* packet),
          (context, packet))
ZS_FFMPEG(avformat, int, av_read_frame, (AVFormatContext * context, AVPacket* packet), (context, packet))
ZS_FFMPEG(avformat, int, av_seek_frame, (AVFormatContext * context, int stream, int64_t timestamp, int flags),
          (context, stream, timestamp, flags))
ZS_FFMPEG(avformat, uint8_t*, av_stream_get_side_data,
          (const AVStream* stream, enum AVPacketSideDataType type, size_t* size), (stream, type, size))
ZS_FFMPEG(avformat, uint8_t*, av_stream_new_side_data,
          (AVStream * stream, enum AVPacketSideDataType type, size_t size), (stream, type, size))
ZS_FFMPEG(avformat, int, av_write_frame, (AVFormatContext * context, AVPacket* packet), (context, packet))
ZS_FFMPEG(avformat, int, av_write_trailer, (AVFormatContext * context), (context))
ZS_FFMPEG(avformat, AVFormatContext*, avformat_alloc_context, (void), ())
ZS_FFMPEG(avformat, int, avformat_alloc_output_context2,
          (AVFormatContext * *context, const AVOutputFormat* format, const char* formatName,
           const char* fileName),
          (context, format, formatName, fileName))
ZS_FFMPEG(avformat, void, avformat_close_input, (AVFormatContext * *context), (context))
ZS_FFMPEG(avformat, int, avformat_find_stream_info, (AVFormatContext * context, AVDictionary** options),
          (context, options))
ZS_FFMPEG(avformat, void, avformat_free_context, (AVFormatContext * context), (context))
ZS_FFMPEG(avformat, int, avformat_index_get_entries_count, (const AVStream* stream), (stream))
ZS_FFMPEG(avformat, const AVIndexEntry*, avformat_index_get_entry, (AVStream * stream, int index),
          (stream, index))
ZS_FFMPEG(avformat, AVStream*, avformat_new_stream, (AVFormatContext * context, const AVCodec* codec),
          (context, codec))
ZS_FFMPEG(avformat, int, avformat_open_input,
          (AVFormatContext * *context, const char* url, const AVInputFormat* format, AVDictionary** options),
          (context, url, format, options))
ZS_FFMPEG(avformat, int, avformat_write_header, (AVFormatContext * context, AVDictionary** options),
          (context, options))
ZS_FFMPEG(avformat, int, avio_closep, (AVIOContext * *io), (io))
ZS_FFMPEG(avformat, void, avio_flush, (AVIOContext * io), (io))
ZS_FFMPEG(avformat, int, avio_open, (AVIOContext * *io, const char* url, int flags), (io, url, flags))
ZS_FFMPEG(avformat, int64_t, avio_seek, (AVIOContext * io, int64_t offset, int whence), (io, offset, whence))
ZS_FFMPEG(avformat, int64_t, avio_size, (AVIOContext * io), (io))

// libswresample
ZS_FFMPEG(swresample, int, swr_alloc_set_opts2,
          (SwrContext * *context, AVChannelLayout* outLayout, enum AVSampleFormat outFormat, int outRate,
           AVChannelLayout* inLayout, enum AVSampleFormat inFormat, int inRate, int logOffset,
           void* logContext),
          (context, outLayout, outFormat, outRate, inLayout, inFormat, inRate, logOffset, logContext))
ZS_FFMPEG(swresample, int, swr_convert,
          (SwrContext * context, uint8_t** out, int outCount, const uint8_t** in, int inCount),
          (context, out, outCount, in, inCount))
ZS_FFMPEG(swresample, void, swr_free, (SwrContext * *context), (context))
ZS_FFMPEG(swresample, int, swr_get_out_samples, (SwrContext * context, int inSamples), (context, inSamples))
ZS_FFMPEG(swresample, int, swr_init, (SwrContext * context), (context))

// libswscale
ZS_FFMPEG(swscale, void, sws_freeContext, (SwsContext * context), (context))
ZS_FFMPEG(swscale, SwsContext*, sws_getCachedContext,
          (SwsContext * context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
           enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter,
           const double* parameters),
          (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, parameters))
ZS_FFMPEG(swscale, int, sws_scale,
          (SwsContext * context, const uint8_t* const source[], const int sourceStride[], int sliceY,
           int sliceHeight, uint8_t* const destination[], const int destinationStride[]),
          (context, source, sourceStride, sliceY, sliceHeight, destination, destinationStride))

} // extern "C"
#pragma GCC visibility pop
