// The program's FFmpeg calls go through forwarders that open each library when first called: the calls
// reach the real libraries (one of each library here, with results only the real code gives), and the
// library each forwarder names is the one that is opened.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QByteArray>
#include <QFile>
#include <array>
#include <functional>
#include <gtest/gtest.h>

namespace FFmpegOnDemandTest {

// Reads the process's memory map and looks for the library's file name after a slash, so a match
// means that file is loaded into this process.
bool mapped(const QByteArray& library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/" + library);
}

TEST(FFmpegOnDemand, eachLibraryOpensAtACallAndAnswersAsItself) {
    struct Case {
        QByteArray library;
        std::function<void()> call;
    };
    // Each name carries the major version from the headers compiled against, so the file checked
    // is the one these calls were built for.
    const Case cases[] = {
        {"libavutil.so." + QByteArray::number(LIBAVUTIL_VERSION_MAJOR),
         [] {
             char text[AV_ERROR_MAX_STRING_SIZE] = {};
             // AVERROR(ENOENT) turns the system error into FFmpeg's negative code, and only the
             // real library gives back this message for it.
             EXPECT_EQ(av_strerror(AVERROR(ENOENT), text, sizeof text), 0);
             EXPECT_STREQ(text, "No such file or directory");
             // 3 in units of 1/2 is 1.5 seconds, which in units of 1/10 is 15.
             EXPECT_EQ(av_rescale_q(3, AVRational{1, 2}, AVRational{1, 10}), 15);
             // YUV420P keeps Y, U and V in three separate planes.
             EXPECT_EQ(av_pix_fmt_count_planes(AV_PIX_FMT_YUV420P), 3);
         }},
        {"libavcodec.so." + QByteArray::number(LIBAVCODEC_VERSION_MAJOR),
         [] {
             const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PCM_S16LE);
             ASSERT_NE(codec, nullptr);
             EXPECT_STREQ(codec->name, "pcm_s16le");
             // An unknown encoder name gives null rather than failing.
             EXPECT_EQ(avcodec_find_encoder_by_name("no-such-encoder"), nullptr);
         }},
        {"libavformat.so." + QByteArray::number(LIBAVFORMAT_VERSION_MAJOR),
         [] {
             const AVInputFormat* wav = av_find_input_format("wav");
             ASSERT_NE(wav, nullptr);
             EXPECT_STREQ(wav->name, "wav");
         }},
        {"libswresample.so." + QByteArray::number(LIBSWRESAMPLE_VERSION_MAJOR),
         [] {
             // Mono 16-bit to float at the same rate: each sample over 32768.
             SwrContext* swr = nullptr;
             AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
             // These calls return 0 on success; input and output share layout and rate, so only
             // the sample format changes.
             ASSERT_EQ(swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, 48000, &mono, AV_SAMPLE_FMT_S16,
                                           48000, 0, nullptr),
                       0);
             ASSERT_EQ(swr_init(swr), 0);
             const std::array<int16_t, 4> in{0, 16384, -32768, 8192};
             std::array<float, 8> out{};
             const uint8_t* inPlanes[] = {reinterpret_cast<const uint8_t*>(in.data())};
             uint8_t* outPlanes[] = {reinterpret_cast<uint8_t*>(out.data())};
             // The second call passes no input and adds whatever samples the context still held
             // back; std::max keeps a negative error from lowering the count.
             int got = swr_convert(swr, outPlanes, int(out.size()), inPlanes, int(in.size()));
             got += std::max(0, swr_convert(swr, outPlanes, int(out.size()) - got, nullptr, 0));
             swr_free(&swr);
             ASSERT_EQ(got, 4);
             // Traced: 0 gives 0, 16384 over 32768 is 0.5, -32768 is -1 and 8192 is 0.25.
             EXPECT_FLOAT_EQ(out[0], 0.0f);
             EXPECT_FLOAT_EQ(out[1], 0.5f);
             EXPECT_FLOAT_EQ(out[2], -1.0f);
             EXPECT_FLOAT_EQ(out[3], 0.25f);
         }},
        {"libswscale.so." + QByteArray::number(LIBSWSCALE_VERSION_MAJOR),
         [] {
             // RGBA to BGRA of one row: red and blue change places.
             SwsContext* sws = sws_getCachedContext(nullptr, 2, 1, AV_PIX_FMT_RGBA, 2, 1, AV_PIX_FMT_BGRA,
                                                    SWS_POINT, nullptr, nullptr, nullptr);
             ASSERT_NE(sws, nullptr);
             // Two pixels of four bytes each, which makes the one-row stride 8.
             const std::array<uint8_t, 8> in{10, 20, 30, 255, 200, 100, 50, 255};
             std::array<uint8_t, 8> out{};
             const uint8_t* source[] = {in.data()};
             uint8_t* destination[] = {out.data()};
             const int stride[] = {8};
             EXPECT_EQ(sws_scale(sws, source, stride, 0, 1, destination, stride), 1);
             sws_freeContext(sws);
             // In each pixel bytes 0 and 2 trade places: 10,20,30 becomes 30,20,10 and 200,100,50
             // becomes 50,100,200, while alpha stays 255.
             EXPECT_EQ(out, (std::array<uint8_t, 8>{30, 20, 10, 255, 50, 100, 200, 255}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library.toStdString());
        // The map is checked only after the call, since the library is expected to be loaded once
        // a call into it has been made.
        c.call();
        EXPECT_TRUE(mapped(c.library));
    }
}

} // namespace FFmpegOnDemandTest
