#include "video/export/BgraToYuv.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <map>
#include <random>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int lumaBias = (16 << 15) + 256;
constexpr int chromaBias = (256 << 15) + 512;
using BgraToYuv::lastRows; // the rows swscale converts itself for the last chroma row

// One chroma filter output: (5 + Σ (s·c) >> 16) >> 3, held to 0 … 255.
inline uint8_t chromaOut(int sum) {
    return uint8_t(std::clamp((5 + sum) >> 3, 0, 255));
}
inline int tap(int16_t s, int c) {
    return (int(s) * c) >> 16;
}

// --- Plain code (the tails of rows, and the reference the vector code follows) ---------------------------

void lumaRow(const uchar* p, int from, int to, uint8_t* y) {
    for (int x = from; x < to; ++x) {
        const int b = p[4 * x], g = p[4 * x + 1], r = p[4 * x + 2];
        const int l = (8414 * r + 16519 * g + 3208 * b + lumaBias) >> 9;
        y[x] = uint8_t((l + 32) >> 6);
    }
}

// Chroma of the pixel pairs [from, to) (pair indices) of one row, before the vertical filter.
void chromaRow(const uchar* p, int from, int to, int16_t* u, int16_t* v) {
    for (int x = from; x < to; ++x) {
        const uchar* q = p + 8 * x;
        const int b = q[0] + q[4], g = q[1] + q[5], r = q[2] + q[6];
        u[x] = int16_t(2 * ((-4865 * r - 9528 * g + 14392 * b + chromaBias) >> 10));
        v[x] = int16_t(2 * ((14392 * r - 12061 * g - 2332 * b + chromaBias) >> 10));
    }
}

void filterRow(const int16_t* a, const int16_t* b, const int16_t* c, const int16_t* d, int from, int to,
               uint8_t* out) {
    for (int x = from; x < to; ++x)
        out[x] = chromaOut(tap(a[x], 512) + tap(b[x], 1536) + tap(c[x], 1536) + tap(d[x], 512));
}

// The first chroma row: the row above the picture counts as row 0.
void filterFirstRow(const int16_t* a, const int16_t* b, const int16_t* c, int width, uint8_t* out) {
    for (int x = 0; x < width; ++x)
        out[x] = chromaOut(tap(a[x], 2048) + tap(b[x], 1536) + tap(c[x], 512));
}

// --- AVX2: the same integer arithmetic, 32 pixels or 8 pixel pairs at a time, shuffling only to pack ------

// The channels of eight pixels as 16-bit pairs without shuffling: B, R in each 32-bit piece of the first,
// G, A in the second. Multiplying pairs and adding gives each pixel's sum in its own piece.
struct Channels {
    __m256i br;
    __m256i ga;
};
__attribute__((target("avx2"))) inline Channels channelsOf8(const uchar* p) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return {_mm256_and_si256(px, _mm256_set1_epi32(0x00ff00ff)), _mm256_srli_epi16(px, 8)};
}
// Two coefficients as the 16-bit pair (low, high) of every 32-bit piece.
__attribute__((target("avx2"))) inline __m256i pairOf(int low, int high) {
    return _mm256_set1_epi32(int((uint32_t(uint16_t(high)) << 16) | uint16_t(low)));
}

// Eight pixels' luma as 32-bit values in pixel order.
__attribute__((target("avx2"))) inline __m256i lumaOf8(const uchar* p, __m256i cBR, __m256i cG) {
    const Channels c = channelsOf8(p);
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(c.br, cBR), _mm256_madd_epi16(c.ga, cG));
    const __m256i l = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(lumaBias)), 9);
    return _mm256_srai_epi32(_mm256_add_epi32(l, _mm256_set1_epi32(32)), 6);
}

__attribute__((target("avx2"))) int lumaRowAvx2(const uchar* p, int width, uint8_t* y) {
    const __m256i cBR = pairOf(3208, 8414), cG = pairOf(16519, 0);
    // Packing four groups of eight leaves 4-pixel pieces in the order 0, 2, 4, 6 | 1, 3, 5, 7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const uchar* q = p + 4 * x;
        const __m256i a = _mm256_packs_epi32(lumaOf8(q, cBR, cG), lumaOf8(q + 32, cBR, cG));
        const __m256i b = _mm256_packs_epi32(lumaOf8(q + 64, cBR, cG), lumaOf8(q + 96, cBR, cG));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x), bytes);
    }
    return x;
}

// U (or V) of the four pixel pairs of eight pixels, in the even 32-bit pieces (pairs 0, 1 | 2, 3).
__attribute__((target("avx2"))) inline __m256i chromaOf4(const Channels& pairs, __m256i cBR, __m256i cG) {
    return _mm256_add_epi32(_mm256_madd_epi16(pairs.br, cBR), _mm256_madd_epi16(pairs.ga, cG));
}

// The channel sums of the four pixel pairs of eight pixels, in the even 32-bit pieces.
__attribute__((target("avx2"))) inline Channels pairSums(const uchar* p) {
    const Channels c = channelsOf8(p);
    return {_mm256_add_epi16(c.br, _mm256_srli_epi64(c.br, 32)),
            _mm256_add_epi16(c.ga, _mm256_srli_epi64(c.ga, 32))};
}
__attribute__((target("avx2"))) inline __m256i scaledChroma(__m256i sum) {
    return _mm256_slli_epi32(_mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(chromaBias)), 10), 1);
}

// Returns the number of pixel pairs done.
__attribute__((target("avx2"))) int chromaRowAvx2(const uchar* p, int pairs, int16_t* u, int16_t* v) {
    const __m256i uBR = pairOf(14392, -4865), uG = pairOf(-9528, 0);
    const __m256i vBR = pairOf(-2332, 14392), vG = pairOf(-12061, 0);
    // Within each lane, words U0 U4 U1 U5 V0 V4 V1 V5 become U0 U1 U4 U5 V0 V1 V4 V5 …
    const __m256i words = _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1, 4, 5,
                                           2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15);
    // … and the lanes' 32-bit pieces are then put in pair order, U in the low half and V in the high.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 8 <= pairs; x += 8) {
        const Channels first = pairSums(p + 8 * x), second = pairSums(p + 8 * x + 32);
        // U0 U4 U1 U5 | U2 U6 U3 U7, and V alike.
        const __m256i us = scaledChroma(_mm256_blend_epi32(
            chromaOf4(first, uBR, uG), _mm256_slli_epi64(chromaOf4(second, uBR, uG), 32), 0xaa));
        const __m256i vs = scaledChroma(_mm256_blend_epi32(
            chromaOf4(first, vBR, vG), _mm256_slli_epi64(chromaOf4(second, vBR, vG), 32), 0xaa));
        const __m256i uv =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_packs_epi32(us, vs), words), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x), _mm256_castsi256_si128(uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x), _mm256_extracti128_si256(uv, 1));
    }
    return x;
}

__attribute__((target("avx2"))) int filterRowAvx2(const int16_t* a, const int16_t* b, const int16_t* c,
                                                  const int16_t* d, int width, uint8_t* out) {
    const __m256i outer = _mm256_set1_epi16(512);
    const __m256i inner = _mm256_set1_epi16(1536);
    const __m256i five = _mm256_set1_epi16(5);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
        const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
        const __m256i rc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + x));
        const __m256i rd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
        __m256i sum = _mm256_add_epi16(_mm256_mulhi_epi16(ra, outer), _mm256_mulhi_epi16(rb, inner));
        sum = _mm256_add_epi16(sum, _mm256_mulhi_epi16(rc, inner));
        sum = _mm256_add_epi16(sum, _mm256_mulhi_epi16(rd, outer));
        sum = _mm256_srai_epi16(_mm256_add_epi16(sum, five), 3);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(sum, sum), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
    }
    return x;
}

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// The frame of `size` as sws_scale converts it.
void swscaleConvert(const QImage& image, AVFrame* out, SwsContext*& sws) {
    sws = sws_getCachedContext(sws, image.width(), image.height(), AV_PIX_FMT_BGRA, out->width, out->height,
                               AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return;
    const uint8_t* src[4] = {image.constBits(), nullptr, nullptr, nullptr};
    const int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, src, stride, 0, image.height(), out->data, out->linesize);
}

// A picture that reaches every branch of the arithmetic: noise (every rounding), sharp-edged blocks of
// saturated colours (the ends of the ranges, chroma across edges) and smooth gradients, in bands of rows
// of odd heights so that each kind meets the others at both row parities.
QImage testPicture(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 random(20261217);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int band = (y / 7) % 3;
        for (int x = 0; x < size.width(); ++x) {
            if (band == 0) {
                row[x] = 0xff000000u | (random() & 0xffffffu);
            } else if (band == 1) {
                static const QRgb colours[] = {0xffffffff, 0xff000000, 0xffff0000, 0xff00ff00,
                                               0xff0000ff, 0xffffff00, 0xff00ffff, 0xffff00ff};
                row[x] = colours[((x / 5) + (y / 3)) % 8];
            } else {
                row[x] = qRgb((x + y) & 255, (x * 3) & 255, (y * 5 + x / 2) & 255);
            }
        }
    }
    return image;
}

// Chroma row k of U and V from the pair sums of input rows 2k − 1 … 2k + 2 (rows 0 … 2 for the first),
// `uRow(y)` and `vRow(y)` giving a row's sums.
template <class URows, class VRows>
void filterChromaRow(int k, const URows& uRow, const VRows& vRow, int pairs, uint8_t* outU, uint8_t* outV,
                     bool avx2) {
    if (k == 0) {
        filterFirstRow(uRow(0), uRow(1), uRow(2), pairs, outU);
        filterFirstRow(vRow(0), vRow(1), vRow(2), pairs, outV);
        return;
    }
    const int top = 2 * k - 1;
    const int doneU =
        avx2 ? filterRowAvx2(uRow(top), uRow(top + 1), uRow(top + 2), uRow(top + 3), pairs, outU) : 0;
    filterRow(uRow(top), uRow(top + 1), uRow(top + 2), uRow(top + 3), doneU, pairs, outU);
    const int doneV =
        avx2 ? filterRowAvx2(vRow(top), vRow(top + 1), vRow(top + 2), vRow(top + 3), pairs, outV) : 0;
    filterRow(vRow(top), vRow(top + 1), vRow(top + 2), vRow(top + 3), doneV, pairs, outV);
}

// The last chroma row of the pairs [p0, p0 + pairs): swscale on the picture's last rows, whose own last
// chroma row it is. False when the converter cannot be made.
bool lastChromaRow(const QImage& image, AVFrame* out, SwsContext*& sws, int p0, int pairs) {
    const int width = image.width(), allPairs = width / 2, chromaRows = image.height() / 2;
    sws = sws_getCachedContext(sws, width, lastRows, AV_PIX_FMT_BGRA, width, lastRows, AV_PIX_FMT_YUV420P,
                               SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return false;
    thread_local std::vector<uint8_t> band;
    band.resize(size_t(width) * lastRows + size_t(allPairs) * lastRows);
    uint8_t* bandY = band.data();
    uint8_t* bandU = bandY + size_t(width) * lastRows;
    uint8_t* bandV = bandU + size_t(allPairs) * lastRows / 2;
    const uint8_t* src[4] = {image.constScanLine(image.height() - lastRows), nullptr, nullptr, nullptr};
    const int stride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    uint8_t* dst[4] = {bandY, bandU, bandV, nullptr};
    const int dstStride[4] = {width, allPairs, allPairs, 0};
    sws_scale(sws, src, stride, 0, lastRows, dst, dstStride);
    std::memcpy(out->data[1] + ptrdiff_t(chromaRows - 1) * out->linesize[1] + p0,
                bandU + size_t(lastRows / 2 - 1) * size_t(allPairs) + size_t(p0), size_t(pairs));
    std::memcpy(out->data[2] + ptrdiff_t(chromaRows - 1) * out->linesize[2] + p0,
                bandV + size_t(lastRows / 2 - 1) * size_t(allPairs) + size_t(p0), size_t(pairs));
    return true;
}

struct Scratch {
    std::vector<int16_t> rows; // 4 rows of U, then 4 of V, in a ring by row number
};

} // namespace

namespace BgraToYuv {

Stream::Stream(AVFrame* out, SwsContext*& sws) : m_out(out), m_sws(sws), m_avx2(hasAvx2()) {
    m_rows.resize(size_t(8) * size_t(out->width / 2));
}

bool Stream::add(const QImage& image, int top, int bottom) {
    const int width = image.width(), height = image.height();
    const int pairs = width / 2, chromaRows = height / 2;
    AVFrame* out = m_out;
    // The pair sums of the last four rows, in a ring by row number: a chroma row reads four rows, and a
    // band's rows are all converted before it returns, which leaves in the ring the rows the next chroma
    // row still needs.
    const auto uRow = [&](int y) { return m_rows.data() + size_t(y & 3) * size_t(pairs); };
    const auto vRow = [&](int y) { return m_rows.data() + size_t(4 + (y & 3)) * size_t(pairs); };
    const auto convertRow = [&](int y) {
        const uchar* p = image.constScanLine(y);
        uint8_t* luma = out->data[0] + ptrdiff_t(y) * out->linesize[0];
        lumaRow(p, m_avx2 ? lumaRowAvx2(p, width, luma) : 0, width, luma);
        int16_t* u = uRow(y);
        int16_t* v = vRow(y);
        chromaRow(p, m_avx2 ? chromaRowAvx2(p, pairs, u, v) : 0, pairs, u, v);
    };
    Q_ASSERT(top == m_next);
    for (; m_chroma + 1 < chromaRows; ++m_chroma) {
        const int needs = std::min(2 * m_chroma + 2, height - 1);
        if (needs >= bottom)
            break;
        while (m_next <= needs)
            convertRow(m_next++);
        filterChromaRow(m_chroma, uRow, vRow, pairs, out->data[1] + ptrdiff_t(m_chroma) * out->linesize[1],
                        out->data[2] + ptrdiff_t(m_chroma) * out->linesize[2], m_avx2);
    }
    while (m_next < bottom)
        convertRow(m_next++);
    if (bottom < height)
        return true;
    // The last chroma row: swscale on the last rows, whose own last chroma row it is.
    return lastChromaRow(image, out, m_sws, 0, pairs);
}

void convert(const QImage& image, AVFrame* out, SwsContext*& sws) {
    Stream(out, sws).add(image, 0, image.height());
}

bool convertArea(const QImage& image, const QRect& area, AVFrame* out, SwsContext*& sws) {
    const int height = image.height(), chromaRows = height / 2;
    const int x0 = area.left(), x1 = area.x() + area.width();
    const int y0 = area.top(), y1 = area.y() + area.height();
    const int p0 = x0 / 2, pairs = (x1 - x0) / 2;
    const bool avx2 = hasAvx2();
    for (int y = y0; y < y1; ++y) {
        const uchar* p = image.constScanLine(y);
        uint8_t* luma = out->data[0] + ptrdiff_t(y) * out->linesize[0];
        lumaRow(p, x0 + (avx2 ? lumaRowAvx2(p + 4 * x0, x1 - x0, luma + x0) : 0), x1, luma);
    }

    // The pair sums of every row the chroma rows [k0, k1) read: rows 2k − 1 … 2k + 2, within the picture.
    const int k0 = y0 / 2, k1 = std::min(y1 / 2, chromaRows - 1);
    if (k0 < k1) {
        const int first = std::max(2 * k0 - 1, 0), last = std::min(2 * k1, height - 1);
        thread_local Scratch scratch;
        scratch.rows.resize(size_t(2) * size_t(last - first + 1) * size_t(pairs));
        const auto uRow = [&](int y) {
            return scratch.rows.data() + size_t(2 * (y - first)) * size_t(pairs);
        };
        const auto vRow = [&](int y) { return uRow(y) + pairs; };
        for (int y = first; y <= last; ++y) {
            const uchar* p = image.constScanLine(y) + 8 * p0;
            int16_t* u = uRow(y);
            int16_t* v = vRow(y);
            chromaRow(p, avx2 ? chromaRowAvx2(p, pairs, u, v) : 0, pairs, u, v);
        }
        for (int k = k0; k < k1; ++k) {
            filterChromaRow(k, uRow, vRow, pairs, out->data[1] + ptrdiff_t(k) * out->linesize[1] + p0,
                            out->data[2] + ptrdiff_t(k) * out->linesize[2] + p0, avx2);
        }
    }
    if (y1 < height)
        return true;

    // The last chroma row, as convert() takes it; its columns depend on their own pairs only.
    return lastChromaRow(image, out, sws, p0, pairs);
}

bool matchesSwscale(QSize size) {
    if (size.width() < 16 || size.height() < 2 * lastRows || size.width() % 2 || size.height() % 2 ||
        !hasAvx2())
        return false;
    static QMutex mutex;
    static std::map<std::pair<int, int>, bool> checked;
    QMutexLocker lock(&mutex);
    const auto key = std::make_pair(size.width(), size.height());
    if (const auto it = checked.find(key); it != checked.end())
        return it->second;

    const QImage picture = testPicture(size);
    const auto frame = [&] {
        AVFrame* f = av_frame_alloc();
        if (f) {
            f->format = AV_PIX_FMT_YUV420P;
            f->width = size.width();
            f->height = size.height();
            if (av_frame_get_buffer(f, 0) < 0)
                av_frame_free(&f);
        }
        return f;
    };
    AVFrame* reference = frame();
    AVFrame* fast = frame();
    SwsContext* whole = nullptr;
    SwsContext* tail = nullptr;
    bool same = reference && fast;
    if (same) {
        swscaleConvert(picture, reference, whole);
        convert(picture, fast, tail);
        same = whole && tail;
        for (int p = 0; p < 3 && same; ++p) {
            const int w = p == 0 ? size.width() : size.width() / 2;
            const int h = p == 0 ? size.height() : size.height() / 2;
            for (int y = 0; y < h && same; ++y)
                same = std::memcmp(reference->data[p] + ptrdiff_t(y) * reference->linesize[p],
                                   fast->data[p] + ptrdiff_t(y) * fast->linesize[p], size_t(w)) == 0;
        }
    }
    sws_freeContext(whole);
    sws_freeContext(tail);
    av_frame_free(&reference);
    av_frame_free(&fast);
    checked.emplace(key, same);
    return same;
}

} // namespace BgraToYuv
