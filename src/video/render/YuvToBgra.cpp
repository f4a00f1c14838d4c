/*
 * Converts rows of a YUV 4:2:0 AVFrame into opaque 32-bit BGRA QImage rows with swscale's
 * fixed-point arithmetic, and decides for each width whether that conversion may be used.
 * convertRows() passes each row to rowAvx2(), which handles whole blocks of 32 pixels, and then to
 * rowPlain(), which finishes the leftover pixels with the same formula in plain integers.
 * matchesSwscale() is the gate. It converts a test picture of the width both with swscale and with
 * convertRows(), compares the bytes, and caches the answer for that width under a mutex. A width
 * must pass matchesSwscale() before convertRows() is used with it, because convertRows() always
 * takes the AVX2 path.
 */
#include "video/render/YuvToBgra.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <map>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

// Factors are scaled by 65536 for use with high(). Samples enter as the byte times 8, so the
// offsets are in that scale: 1024 is 128 × 8, the chroma midpoint.
constexpr int yScale = 9539, yOffset = 128, chromaOffset = 1024;
constexpr int blueU = 16525, greenU = -3209, greenV = -6657, redV = 13075;

// Keeps the high 16 bits of the product, as _mm256_mulhi_epi16 does for operands that fit in 16
// bits, so both paths give the same bytes. Example: Y = 235 gives (1880 − 128) × 9539 = 16712328,
// and >> 16 yields 255.
inline int high(int a, int b) {
    return (a * b) >> 16;
}
// Saturates to a byte, as _mm256_packus_epi16 does in the vector path.
inline uint8_t held(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

// Pixels [from, to) of one row, plainly.
void rowPlain(const uint8_t* y, const uint8_t* u, const uint8_t* v, int from, int to, uint8_t* out) {
    // Chroma is indexed by x / 2, so each U and V sample serves two neighbouring pixels. For U = V
    // = 128 both chroma terms are 0 and B = G = R = luma. Bytes are written in the order B, G, R,
    // alpha.
    for (int x = from; x < to; ++x) {
        const int luma = high(y[x] * 8 - yOffset, yScale);
        const int cu = u[x / 2] * 8 - chromaOffset, cv = v[x / 2] * 8 - chromaOffset;
        uint8_t* p = out + 4 * x;
        p[0] = held(luma + high(cu, blueU));
        p[1] = held(luma + high(cu, greenU) + high(cv, greenV));
        p[2] = held(luma + high(cv, redV));
        p[3] = 255;
    }
}

// Each chroma term of the pixel pairs 0 … 15, repeated for both pixels of its pair: pixels 0 … 15 in
// `first`, 16 … 31 in `second`.
__attribute__((target("avx2"))) inline void twice(__m256i c, __m256i& first, __m256i& second) {
    // The unpacks duplicate each 16-bit term within 128-bit lanes: lo holds pixels 0…7 and 16…23,
    // and hi holds pixels 8…15 and 24…31. The lane permutes then join the two low lanes and the
    // two high lanes.
    const __m256i lo = _mm256_unpacklo_epi16(c, c), hi = _mm256_unpackhi_epi16(c, c);
    first = _mm256_permute2x128_si256(lo, hi, 0x20);
    second = _mm256_permute2x128_si256(lo, hi, 0x31);
}

// Two rows of sixteen 16-bit values held to bytes, in pixel order.
__attribute__((target("avx2"))) inline __m256i bytes(__m256i a, __m256i b) {
    // packus packs within lanes (a0…7, b0…7 | a8…15, b8…15) and saturates to 0…255. The 64-bit
    // permute with 0xd8 reorders the quarters to a0…15, b0…15.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xd8);
}

// 32 pixels a step; returns how many pixels were done.
__attribute__((target("avx2"))) int rowAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                                            uint8_t* out) {
    const __m256i yOff = _mm256_set1_epi16(yOffset), cOff = _mm256_set1_epi16(chromaOffset);
    const __m256i ys = _mm256_set1_epi16(yScale), bu = _mm256_set1_epi16(blueU),
                  gu = _mm256_set1_epi16(greenU);
    const __m256i gv = _mm256_set1_epi16(greenV), rv = _mm256_set1_epi16(redV);
    const __m256i alpha = _mm256_set1_epi8(char(0xff));
    int x = 0;
    // Only whole 32-pixel blocks are converted. For width 100 the loop covers pixels 0…95 and
    // returns 96, leaving 4 pixels to rowPlain. Each block reads 32 luma bytes and 16 bytes of
    // each chroma row, starting at x / 2.
    for (; x + 32 <= width; x += 32) {
        const __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x));
        const __m256i y0 = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(y8));      // pixels 0 … 15
        const __m256i y1 = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(y8, 1)); // pixels 16 … 31
        const __m256i l0 = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(y0, 3), yOff), ys);
        const __m256i l1 = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(y1, 3), yOff), ys);
        const __m256i cu = _mm256_sub_epi16(
            _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2))), 3),
            cOff);
        const __m256i cv = _mm256_sub_epi16(
            _mm256_slli_epi16(
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2))), 3),
            cOff);
        __m256i b0, b1, g0, g1, r0, r1, gv0, gv1;
        twice(_mm256_mulhi_epi16(cu, bu), b0, b1);
        twice(_mm256_mulhi_epi16(cu, gu), g0, g1);
        twice(_mm256_mulhi_epi16(cv, gv), gv0, gv1);
        twice(_mm256_mulhi_epi16(cv, rv), r0, r1);
        const __m256i blue = bytes(_mm256_adds_epi16(l0, b0), _mm256_adds_epi16(l1, b1));
        const __m256i green = bytes(_mm256_adds_epi16(_mm256_adds_epi16(l0, g0), gv0),
                                    _mm256_adds_epi16(_mm256_adds_epi16(l1, g1), gv1));
        const __m256i red = bytes(_mm256_adds_epi16(l0, r0), _mm256_adds_epi16(l1, r1));
        // Blue is interleaved with green and red with alpha byte by byte, then those pairs 16 bits
        // at a time, giving 4-byte BGRA pixels, four from each lane per register.
        const __m256i bgLo = _mm256_unpacklo_epi8(blue, green), bgHi = _mm256_unpackhi_epi8(blue, green);
        const __m256i raLo = _mm256_unpacklo_epi8(red, alpha), raHi = _mm256_unpackhi_epi8(red, alpha);
        const __m256i p0 = _mm256_unpacklo_epi16(bgLo, raLo); // pixels 0 … 3 | 16 … 19
        const __m256i p1 = _mm256_unpackhi_epi16(bgLo, raLo); // 4 … 7 | 20 … 23
        const __m256i p2 = _mm256_unpacklo_epi16(bgHi, raHi); // 8 … 11 | 24 … 27
        const __m256i p3 = _mm256_unpackhi_epi16(bgHi, raHi); // 12 … 15 | 28 … 31
        auto* o = reinterpret_cast<__m256i*>(out + 4 * x);
        // Stores go in pixel order: the low lanes of p0 and p1 are pixels 0…7, those of p2 and p3
        // are pixels 8…15, and the high lanes are pixels 16…23 and 24…31.
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
    return x;
}

bool hasAvx2() {
    // The processor is asked once per process, when the static is first initialised.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

} // namespace

namespace YuvToBgra {

// Chroma rows are row / 2, so rows 0 and 1 share chroma row 0. Each plane is addressed through its
// own linesize and the output through scanLine(), so padding at the end of a line is skipped.
void convertRows(const AVFrame* picture, int top, int bottom, QImage& image) {
    const int width = picture->width;
    for (int row = top; row < bottom; ++row) {
        const uint8_t* y = picture->data[0] + ptrdiff_t(row) * picture->linesize[0];
        const uint8_t* u = picture->data[1] + ptrdiff_t(row / 2) * picture->linesize[1];
        const uint8_t* v = picture->data[2] + ptrdiff_t(row / 2) * picture->linesize[2];
        uint8_t* out = image.scanLine(row);
        // rowAvx2 returns where it stopped, and rowPlain converts from there up to width.
        rowPlain(y, u, v, rowAvx2(y, u, v, width, out), width, out);
    }
}

bool matchesSwscale(int width) {
    // Odd widths, widths below 2 and processors without AVX2 are refused before the cache is
    // consulted.
    if (width < 2 || width % 2 || !hasAvx2())
        return false;
    // The lock is held through the whole test. A second thread asking for a width under test
    // waits, then reads the cached answer.
    static QMutex mutex;
    static std::map<int, bool> checked;
    QMutexLocker lock(&mutex);
    if (const auto it = checked.find(width); it != checked.end())
        return it->second;

    // Every value of each plane, in noise, beside runs of the extremes, over a band of rows.
    constexpr int rows = 16;
    AVFrame* picture = av_frame_alloc();
    bool same = picture != nullptr;
    if (same) {
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = width;
        picture->height = rows;
        same = av_frame_get_buffer(picture, 0) >= 0;
    }
    SwsContext* sws = nullptr;
    if (same) {
        // The constant seed makes the test picture the same in every run. Where (x / 7 + y) % 3 is
        // 0, runs of seven columns alternate 0 and 255 by x + y parity; elsewhere random bytes
        // fill the planes.
        std::mt19937 random(20261218);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? rows / 2 : rows); ++y)
                for (int x = 0; x < (p ? width / 2 : width); ++x)
                    picture->data[p][y * picture->linesize[p] + x] =
                        uint8_t((x / 7 + y) % 3 == 0 ? ((x + y) % 2 ? 255 : 0) : random());
        sws = sws_getCachedContext(nullptr, width, rows, AV_PIX_FMT_YUV420P, width, rows, AV_PIX_FMT_BGRA,
                                   SWS_BILINEAR, nullptr, nullptr, nullptr);
        same = sws != nullptr;
    }
    if (same) {
        // swscale writes whole vector steps: its rows get room past the picture's width.
        QImage reference(width + 64, rows, QImage::Format_RGB32), fast(width, rows, QImage::Format_RGB32);
        uint8_t* dst[4] = {reference.bits(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {int(reference.bytesPerLine()), 0, 0, 0};
        // Only the first width × 4 bytes of each reference row are compared later; the extra 64
        // pixels are never read.
        sws_scale(sws, picture->data, picture->linesize, 0, rows, dst, dstStride);
        convertRows(picture, 0, rows, fast);
        for (int y = 0; y < rows && same; ++y)
            same = std::memcmp(reference.constScanLine(y), fast.constScanLine(y), size_t(width) * 4) == 0;
    }
    // Any failure above leaves same false, and that false is cached like a real mismatch, so the
    // width goes to swscale for the rest of the process.
    sws_freeContext(sws);
    av_frame_free(&picture);
    checked.emplace(width, same);
    return same;
}

} // namespace YuvToBgra
