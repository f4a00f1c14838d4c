// The camera rows' conversion to BGRA against swscale itself: the same bytes for every combination of Y, U
// and V, and for pictures whose rows end between the vector steps; and on this machine it is the path taken.

#include "video/render/YuvToBgra.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace yuv_to_bgra_test {

namespace {

struct Picture {
    AVFrame* f = av_frame_alloc();
    Picture(int width, int height) {
        f->format = AV_PIX_FMT_YUV420P;
        f->width = width;
        f->height = height;
        EXPECT_GE(av_frame_get_buffer(f, 0), 0);
    }
    ~Picture() { av_frame_free(&f); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
};

// The rows that differ between swscale's conversion of `picture` and ours.
int differingRows(const AVFrame* picture) {
    const int width = picture->width, height = picture->height;
    // swscale writes whole vector steps: its rows get room past the picture's width.
    QImage reference(width + 64, height, QImage::Format_RGB32), fast(width, height, QImage::Format_RGB32);
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_BGRA,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    uint8_t* dst[4] = {reference.bits(), nullptr, nullptr, nullptr};
    const int stride[4] = {int(reference.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, picture->data, picture->linesize, 0, height, dst, stride);
    sws_freeContext(sws);
    // In two bands, as the compositor converts them.
    YuvToBgra::convertRows(picture, 0, height / 2 & ~1, fast);
    YuvToBgra::convertRows(picture, height / 2 & ~1, height, fast);
    int differing = 0;
    for (int y = 0; y < height; ++y)
        differing += std::memcmp(reference.constScanLine(y), fast.constScanLine(y), size_t(width) * 4) != 0;
    return differing;
}

} // namespace

TEST(YuvToBgraTest, givesSwscalesBytesForEveryColour) {
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "the fast conversion needs AVX2; swscale converts every row here";
    ASSERT_TRUE(YuvToBgra::matchesSwscale(512));
    // Every U across and every V down, one chroma sample to each 2 × 2 block, at every Y in turn.
    Picture picture(512, 512);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            picture.f->data[1][y * picture.f->linesize[1] + x] = uint8_t(x);
            picture.f->data[2][y * picture.f->linesize[2] + x] = uint8_t(y);
        }
    for (int luma = 0; luma < 256; ++luma) {
        for (int y = 0; y < 512; ++y)
            std::memset(picture.f->data[0] + y * picture.f->linesize[0], luma, 512);
        ASSERT_EQ(differingRows(picture.f), 0) << "Y " << luma;
    }
}

TEST(YuvToBgraTest, givesSwscalesBytesAtTheExportsWidthsAndRowsEndingBetweenSteps) {
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "the fast conversion needs AVX2";
    std::mt19937 random(7);
    for (const int width : {1920, 1280, 1080, 1366, 34, 2}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(YuvToBgra::matchesSwscale(width)); // the export's widths take the fast path
        Picture picture(width, 36);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? 18 : 36); ++y)
                for (int x = 0; x < (p ? width / 2 : width); ++x)
                    picture.f->data[p][y * picture.f->linesize[p] + x] = uint8_t(random());
        EXPECT_EQ(differingRows(picture.f), 0);
    }
    EXPECT_FALSE(YuvToBgra::matchesSwscale(1921)); // odd widths are left to swscale
}

} // namespace yuv_to_bgra_test
