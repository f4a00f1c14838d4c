// The fast conversion of composed pictures against swscale itself: the same bytes for pictures drawn as the
// export draws them (soft edges, text, gradients, a camera-like picture), at the export's sizes and at sizes
// whose rows end between the vector steps; and on this machine it is the path taken.

#include "video/export/BgraToYuv.h"

#include <QLinearGradient>
#include <QPainter>
#include <cstring>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace bgra_to_yuv_test {

namespace {

struct Frame {
    AVFrame* f = av_frame_alloc();
    explicit Frame(QSize size) {
        f->format = AV_PIX_FMT_YUV420P;
        f->width = size.width();
        f->height = size.height();
        EXPECT_GE(av_frame_get_buffer(f, 0), 0);
    }
    ~Frame() { av_frame_free(&f); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
};

// A frame as the compositor leaves it: a gradient "camera", a soft-edged band, a translucent rounded window
// and anti-aliased Japanese text.
QImage composed(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(12, 90, 200));
    sky.setColorAt(0.5, QColor(240, 200, 40));
    sky.setColorAt(1, QColor(30, 160, 70));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 30, 90, 160));
    p.drawRoundedRect(
        QRectF(size.width() * 0.55, size.height() * 0.07, size.width() * 0.37, size.height() * 0.35), 23.5,
        23.5);
    p.fillRect(QRectF(0, size.height() * 0.8, size.width(), size.height() * 0.13), QColor(0, 0, 0, 150));
    QFont font;
    font.setPixelSize(std::max(12, size.height() / 14));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, size.height() * 0.8, size.width(), size.height() * 0.13), Qt::AlignCenter,
               QStringLiteral("今日は新しいマイクの話 ABC 123"));
    p.end();
    return image;
}

TEST(BgraToYuvTest, givesSwscalesBytesAtEverySizeItTakes) {
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "the fast conversion needs AVX2; swscale converts every frame here";
    const QList<QSize> sizes{{1920, 1080}, {1280, 720}, {1080, 1920}, {720, 1280}, {1366, 770}, {34, 18}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ASSERT_TRUE(BgraToYuv::matchesSwscale(size)); // the export's sizes take the fast path
        const QImage picture = composed(size);
        Frame reference(size), fast(size);
        SwsContext* whole =
            sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGRA, size.width(), size.height(),
                           AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        const uint8_t* src[4] = {picture.constBits(), nullptr, nullptr, nullptr};
        const int stride[4] = {int(picture.bytesPerLine()), 0, 0, 0};
        sws_scale(whole, src, stride, 0, size.height(), reference.f->data, reference.f->linesize);
        sws_freeContext(whole);
        SwsContext* tail = nullptr;
        BgraToYuv::convert(picture, fast.f, tail);
        sws_freeContext(tail);
        for (int p = 0; p < 3; ++p) {
            const int w = p == 0 ? size.width() : size.width() / 2;
            const int h = p == 0 ? size.height() : size.height() / 2;
            int differing = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    differing += reference.f->data[p][y * reference.f->linesize[p] + x] !=
                                 fast.f->data[p][y * fast.f->linesize[p] + x];
            EXPECT_EQ(differing, 0) << "plane " << p;
        }
    }
}

// Bands of any height, each handed over in a picture whose other rows hold noise (the rows of other bands
// drawn in the same memory), give convert()'s bytes.
TEST(BgraToYuvTest, aPictureHandedOverInBandsConvertsAsAWholeOne) {
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "the fast conversion needs AVX2";
    for (const QSize size : {QSize(1920, 1080), QSize(1366, 770), QSize(34, 18)}) {
        ASSERT_TRUE(BgraToYuv::matchesSwscale(size));
        const QImage picture = composed(size);
        Frame whole(size);
        SwsContext* sws = nullptr;
        BgraToYuv::convert(picture, whole.f, sws);
        for (const int rows : {1, 2, 3, 7, 16, 33, 64}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 in bands of %3")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(rows)
                             .toStdString());
            Frame banded(size);
            BgraToYuv::Stream stream(banded.f, sws);
            QImage band(size, QImage::Format_ARGB32_Premultiplied);
            for (int top = 0; top < size.height();) {
                int bottom = std::min(top + rows, size.height());
                if (size.height() - bottom < 8) // the last band holds the last eight rows
                    bottom = size.height();
                for (int y = 0; y < size.height(); ++y) {
                    auto* line = reinterpret_cast<quint32*>(band.scanLine(y));
                    for (int x = 0; x < size.width(); ++x)
                        line[x] = y >= top && y < bottom
                                      ? reinterpret_cast<const quint32*>(picture.constScanLine(y))[x]
                                      : 0xff000000u | quint32(x * 7919 + y * 104729);
                }
                ASSERT_TRUE(stream.add(band, top, bottom));
                top = bottom;
            }
            for (int p = 0; p < 3; ++p) {
                const int w = p == 0 ? size.width() : size.width() / 2;
                const int h = p == 0 ? size.height() : size.height() / 2;
                int differing = 0;
                for (int y = 0; y < h; ++y)
                    differing += std::memcmp(whole.f->data[p] + y * whole.f->linesize[p],
                                             banded.f->data[p] + y * banded.f->linesize[p], size_t(w)) != 0;
                EXPECT_EQ(differing, 0) << "rows of plane " << p;
            }
        }
        sws_freeContext(sws);
    }
}

TEST(BgraToYuvTest, oddAndTinySizesAreLeftToSwscale) {
    for (const QSize size : {QSize(1921, 1080), QSize(1920, 1081), QSize(14, 20), QSize(20, 14)})
        EXPECT_FALSE(BgraToYuv::matchesSwscale(size)) << size.width() << "x" << size.height();
}

} // namespace

} // namespace bgra_to_yuv_test
