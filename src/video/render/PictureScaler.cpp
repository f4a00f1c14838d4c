#include "video/render/PictureScaler.h"

#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// Defined only on x86-64, where the SSE2 paths compile unconditionally; the AVX2 functions carry
// their own target attribute and run only after hasAvx2() says yes.
#define ZS_SCALER_X86 1
#endif

namespace {

// The upright picture as addresses into the stored pixels.
struct UprightView {
    const uchar* origin = nullptr; // upright pixel (0, 0)
    qsizetype stepX = 4;           // bytes to the upright neighbour on the right
    qsizetype stepY = 0;           // bytes to the upright neighbour below
    int width = 0;
    int height = 0;
};

// Maps the centres of upright pixel (0, 0) and of its right and lower neighbours back into stored
// coordinates. The floored first point gives the stored pixel, and the rounded differences give
// signed byte steps, so each of the eight orientations becomes a start address plus two strides.
// Four bytes per pixel are assumed, which is why the caller converts to a 32-bit format first. For
// a picture stored turned 180°, origin is the stored last pixel, stepX is -4 and stepY is minus
// bytesPerLine.
UprightView uprightView(const QImage& img, ImageOrientation o) {
    const QTransform toStored = orientationTransform(o, img.size()).inverted();
    const QPointF p0 = toStored.map(QPointF(0.5, 0.5));
    const QPointF dx = toStored.map(QPointF(1.5, 0.5)) - p0;
    const QPointF dy = toStored.map(QPointF(0.5, 1.5)) - p0;
    const qsizetype bpl = img.bytesPerLine();
    UprightView v;
    v.origin = img.constBits() + qsizetype(std::floor(p0.y())) * bpl + qsizetype(std::floor(p0.x())) * 4;
    v.stepX = qRound(dx.x()) * 4 + qRound(dx.y()) * bpl;
    v.stepY = qRound(dy.x()) * 4 + qRound(dy.y()) * bpl;
    const QSize up = uprightSize(o, img.size());
    v.width = up.width();
    v.height = up.height();
    return v;
}

// memcpy reads the pixel without relying on the address being aligned or on type punning.
uint32_t load32(const uchar* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// (a·b + 2^14) >> 15, the rounding high product of the SIMD code.
int mulhrs(int a, int b) {
    return (a * b + 0x4000) >> 15;
}

// x·a/255 for each channel, rounded as QPainter rounds.
uint32_t byteMul(uint32_t x, uint32_t a) {
    // Spreads the bytes into four 16-bit lanes of one 64-bit word (bytes 0 and 2 stay, bytes 1 and
    // 3 move up by 24 bits), multiplies all lanes at once, divides by 255 as (t + t/256 +
    // 128)/256, then folds the lanes back. With a at most 255 no lane overflows into the next.
    uint64_t t = ((uint64_t(x) | (uint64_t(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return uint32_t(t) | uint32_t(t >> 24);
}

// One axis of the mapping: for each output pixel its first source index and weights.
struct Axis {
    int count = 0;
    bool lerp = false; // two neighbours and a 15-bit fraction for the second
    int taps = 0;      // averaging: weights per output pixel
    int stride = 0;    // averaging: weights stored per output pixel (taps rounded up to even, zero-padded)
    // Each output's first source pixel along the axis; always inside [lo, hi), and the whole tap
    // window too.
    std::vector<int32_t> first;
    std::vector<int16_t> frac;   // lerp: 0…32767, the second neighbour's share; 0 when it is not read
    std::vector<int16_t> weight; // averaging: count × stride, each output's weights summing to 2^14
};

// Output pixels [o0, o0 + count) of an axis whose source [lo, hi) lands at t0 with `scale`, starting at s0.
void buildAxis(Axis& a, int o0, int count, double t0, double scale, double s0, int lo, int hi) {
    a.count = count;
    a.first.resize(size_t(count));
    // t0 is where source coordinate s0 lands in output coordinates, so output coordinate x maps to
    // source (x − t0) / scale + s0.
    const double inv = 1.0 / scale;
    // Scales of 1 and above, and a source one pixel wide, interpolate between the two source
    // pixels around each output centre; smaller scales average the output's footprint.
    if (scale >= 1.0 - 1e-9 || hi - lo == 1) {
        a.lerp = true;
        a.taps = 2;
        a.frac.resize(size_t(count));
        for (int o = 0; o < count; ++o) {
            // The output centre mapped to the source, less 0.5 so that source pixel i has its
            // centre at i; the clamp keeps distant values small before the int conversion.
            // Example: scale 2 with t0 = s0 = 0, output 1 gives 1.5 / 2 − 0.5 = 0.25, so i = 0 and
            // f = 8192; output 0 gives −0.25, left of pixel 0's centre, and is held to pixel 0
            // below.
            const double u = std::clamp((o0 + o + 0.5 - t0) * inv + s0 - 0.5, lo - 1.0, double(hi));
            const double whole = std::floor(u);
            int i = int(whole);
            int f = int(std::lround((u - whole) * 32768));
            // A fraction that rounds up to a whole pixel moves to the next pixel, so f stays
            // within 0…32767 and fits int16.
            if (f >= 32768) {
                ++i;
                f = 0;
            }
            // Outside the first and last pixel centres the edge pixel repeats; f = 0 at hi − 1
            // also means the pixel at hi is never read.
            if (i < lo) {
                i = lo;
                f = 0;
            }
            if (i >= hi - 1) {
                i = hi - 1;
                f = 0;
            }
            a.first[size_t(o)] = i;
            a.frac[size_t(o)] = int16_t(f);
        }
        return;
    }
    a.lerp = false;
    std::vector<std::pair<double, double>> spans(static_cast<size_t>(count));
    int taps = 1;
    for (int o = 0; o < count; ++o) {
        // The footprint of output o in source coordinates is [u0, u0 + 1/scale); e and b are its
        // start and end after cutting it to [lo, hi).
        const double u0 = (o0 + o - t0) * inv + s0;
        double b = std::min(u0 + inv, double(hi));
        double e = std::max(u0, double(lo));
        // A footprint wholly outside the source, as for output pixels beyond the placed picture,
        // falls back to one pixel of weight.
        if (!(b > e)) { // the footprint misses the source: its nearest pixel
            const double c = std::clamp(u0 + inv / 2, double(lo), hi - 0.5);
            e = std::floor(c);
            b = e + 1;
        }
        spans[size_t(o)] = {e, b};
        // taps is the most source pixels any footprint touches; the 1e-9 keeps a footprint ending
        // exactly on a pixel edge from counting the pixel after it.
        taps = std::max(taps, int(std::ceil(b - 1e-9)) - int(std::floor(e)));
    }
    // Never more taps than source pixels, so a window of taps pixels always fits inside [lo, hi).
    taps = std::min(taps, hi - lo);
    a.taps = taps;
    // An even stride lets the SIMD code read weights in pairs; the pad weight stays zero from the
    // assign and multiplies a real or padding pixel by nothing.
    a.stride = taps + (taps & 1);
    a.weight.assign(size_t(count) * size_t(a.stride), 0);
    // Unrounded weights of one output; a stack array unless an output covers more than 512 source
    // pixels.
    double share[512];
    std::vector<double> wide;
    double* w = share;
    if (taps > 512) {
        wide.resize(size_t(taps));
        w = wide.data();
    }
    for (int o = 0; o < count; ++o) {
        const auto [e, b] = spans[size_t(o)];
        const int k0 = std::max(int(std::floor(e)), lo);
        const int k1 = std::min(int(std::ceil(b - 1e-9)), hi);
        // The tap window starts at the footprint's first pixel, moved left where needed so it ends
        // by hi; window pixels outside the footprint get weight 0.
        const int first = std::min(k0, hi - taps);
        a.first[size_t(o)] = first;
        double total = 0;
        for (int k = 0; k < taps; ++k) {
            const int src = first + k;
            const double ov = (src >= k0 && src < k1) ? std::min(src + 1.0, b) - std::max(double(src), e) : 0;
            w[k] = std::max(ov, 0.0);
            total += w[k];
        }
        if (!(total > 0)) { // a footprint thinner than rounding: its nearest pixel
            w[std::clamp(k0 - first, 0, taps - 1)] = 1;
            total = 1;
        }
        int16_t* q = &a.weight[size_t(o) * size_t(a.stride)];
        // Weights are rounded to 14 bits and the rounding error goes to the largest, so every
        // output's weights sum to exactly 16384 and a flat colour stays exact. Example: scale 0.4
        // (footprint 2.5), output 1 covers [2.5, 5): overlaps 0.5, 1 and 1 round to 3277, 6554 and
        // 6554, which sum to 16385, so the first 6554 becomes 6553.
        int sum = 0;
        int largest = 0;
        for (int k = 0; k < taps; ++k) {
            q[k] = int16_t(std::lround(w[k] / total * 16384));
            sum += q[k];
            if (q[k] > q[largest]) {
                largest = k;
            }
        }
        q[largest] = int16_t(q[largest] + 16384 - sum);
    }
}

// An interpolating axis as averaging weights (for mixed cases).
void lerpAsTaps(const Axis& in, Axis& out, int lo, int hi) {
    out.count = in.count;
    out.lerp = false;
    out.taps = std::min(2, hi - lo);
    out.stride = 2;
    out.first.resize(size_t(in.count));
    out.weight.assign(size_t(in.count) * size_t(out.stride), 0);
    for (int o = 0; o < in.count; ++o) {
        int16_t* q = &out.weight[size_t(o) * size_t(out.stride)];
        int i = in.first[size_t(o)];
        // A source one pixel wide gets a single full tap; the second weight of the stride stays
        // zero.
        if (out.taps == 1) {
            out.first[size_t(o)] = i;
            q[0] = 16384;
            continue;
        }
        // The 15-bit fraction halved with rounding to the 14-bit weight scale, so the pair sums to
        // 16384.
        const int second = (in.frac[size_t(o)] + 1) / 2;
        // At the last pixel (where the fraction is 0) the pair moves back one so both taps lie
        // inside [lo, hi), with all the weight on the second.
        if (i >= hi - 1) {
            out.first[size_t(o)] = hi - 2;
            q[1] = 16384;
        } else {
            out.first[size_t(o)] = i;
            q[0] = int16_t(16384 - second);
            q[1] = int16_t(second);
        }
    }
}

// ---- Interpolation on both axes. Rows hold 8.7 fixed-point channels in groups of eight pixels laid out as
// AVX2's byte unpacking leaves them: slots of pixels 0 1 4 5 2 3 6 7.

constexpr int kSlot[8] = {0, 1, 4, 5, 2, 3, 6, 7};

// What one source row's horizontal interpolation needs for eight outputs; alignas(32) serves the
// aligned 256-bit loads of offs, offsRight and the fractions.
struct alignas(32) LerpGroup {
    int32_t offs[8];      // each pixel's left neighbour, from the group's base
    int32_t offsRight[8]; // each pixel's right neighbour, from the group's base
    int16_t fracLo[16];   // fractions of pixels 0 1 4 5, four channels each
    int16_t fracHi[16];   // of pixels 2 3 6 7
};

struct LerpRowPlan {
    int groups = 0;
    bool vectorRows = false; // the source is stored upright left to right and AVX2 runs
    std::vector<LerpGroup> group;
    // Per group, the smallest left-neighbour index, from which offs count.
    std::vector<int32_t> base;
    std::vector<uint8_t> vector; // this group's loads stay inside the picture's row
    std::vector<uint8_t> single; // both neighbours of all eight pixels lie in the eight pixels from the base
};

// Built once per call from the horizontal axis and reused for every source row. A last partial
// group repeats the last output with fraction 0, so its extra slots read valid pixels and are
// never stored.
void planLerpRow(LerpRowPlan& plan, const Axis& ax, const UprightView& v, bool avx2) {
    plan.groups = (ax.count + 7) / 8;
    plan.vectorRows = avx2 && v.stepX == 4;
    plan.group.resize(size_t(plan.groups));
    plan.base.resize(size_t(plan.groups));
    plan.vector.resize(size_t(plan.groups));
    plan.single.resize(size_t(plan.groups));
    for (int g = 0; g < plan.groups; ++g) {
        LerpGroup& lg = plan.group[size_t(g)];
        int first[8];
        int frac[8];
        for (int j = 0; j < 8; ++j) {
            const int o = std::min(g * 8 + j, ax.count - 1);
            first[j] = ax.first[size_t(o)];
            frac[j] = g * 8 + j < ax.count ? ax.frac[size_t(o)] : 0;
        }
        const int base = *std::min_element(first, first + 8);
        // The vector path loads eight pixels at base and, when needed, eight more at base + 1, so
        // pixels base…base + 8 must lie in the row and every left neighbour must be among the
        // first eight for the lane permute.
        bool fits = base + 9 <= v.width;
        bool single = true;
        for (int j = 0; j < 8; ++j) {
            lg.offs[j] = first[j] - base;
            lg.offsRight[j] = lg.offs[j] + 1;
            fits = fits && lg.offs[j] <= 7;
            single = single && lg.offsRight[j] <= 7;
            // Each fraction is repeated for its pixel's four channels, at the pixel's slot.
            int16_t* f = kSlot[j] < 4 ? &lg.fracLo[kSlot[j] * 4] : &lg.fracHi[(kSlot[j] - 4) * 4];
            std::fill(f, f + 4, int16_t(frac[j]));
        }
        plan.base[size_t(g)] = base;
        plan.vector[size_t(g)] = plan.vectorRows && fits;
        plan.single[size_t(g)] = single;
    }
}

// One source row filtered across: out holds groups × 32 channels.
void lerpRowScalar(const uchar* row, qsizetype stepX, const LerpRowPlan& plan, int g, int16_t* out) {
    const LerpGroup& lg = plan.group[size_t(g)];
    for (int j = 0; j < 8; ++j) {
        const int i = plan.base[size_t(g)] + lg.offs[j];
        const int slot = kSlot[j];
        const int f = slot < 4 ? lg.fracLo[slot * 4] : lg.fracHi[(slot - 4) * 4];
        const uint32_t l = load32(row + i * stepX);
        // The right neighbour is read only when it has weight; with f = 0 it may lie past the
        // source.
        const uint32_t r = f ? load32(row + (i + 1) * stepX) : l;
        int16_t* o = out + g * 32 + slot * 4;
        for (int c = 0; c < 4; ++c) {
            const int lc = int((l >> (8 * c)) & 0xff);
            const int rc = int((r >> (8 * c)) & 0xff);
            // left·128 + round((right − left)·128·f / 32768), an 8.7 value. Example: left 100,
            // right 200, f = 16384 gives 12800 + 6400 = 19200, that is 150·128.
            o[c] = int16_t(lc * 128 + mulhrs((rc - lc) * 128, f));
        }
    }
}

#ifdef ZS_SCALER_X86
__attribute__((target("avx2"))) void lerpRowAvx2(const uchar* row, qsizetype stepX, const LerpRowPlan& plan,
                                                 int16_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    // Groups the plan marks unfit for vector loads go through lerpRowScalar; the rest take one or
    // two unaligned 8-pixel loads and permute the neighbours into place.
    for (int g = 0; g < plan.groups; ++g) {
        if (!plan.vector[size_t(g)]) {
            lerpRowScalar(row, stepX, plan, g, out);
            continue;
        }
        const LerpGroup& lg = plan.group[size_t(g)];
        const uchar* p = row + qsizetype(plan.base[size_t(g)]) * 4;
        const __m256i idx = _mm256_load_si256(reinterpret_cast<const __m256i*>(lg.offs));
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i left = _mm256_permutevar8x32_epi32(pixels, idx);
        // Enlarging, eight outputs usually take their neighbours from seven pixels: one load serves both.
        const __m256i right =
            plan.single[size_t(g)]
                ? _mm256_permutevar8x32_epi32(
                      pixels, _mm256_load_si256(reinterpret_cast<const __m256i*>(lg.offsRight)))
                : _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4)),
                                              idx);
        // Zero-extending the bytes to 16 bits leaves the channels in kSlot's slot order.
        const __m256i lLo = _mm256_unpacklo_epi8(left, zero);
        const __m256i lHi = _mm256_unpackhi_epi8(left, zero);
        // (right − left)·128 is at most ±32640, so it fits the 16-bit lanes of mulhrs.
        const __m256i dLo = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(right, zero), lLo), 7);
        const __m256i dHi = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(right, zero), lHi), 7);
        const __m256i fLo = _mm256_load_si256(reinterpret_cast<const __m256i*>(lg.fracLo));
        const __m256i fHi = _mm256_load_si256(reinterpret_cast<const __m256i*>(lg.fracHi));
        const __m256i hLo = _mm256_add_epi16(_mm256_slli_epi16(lLo, 7), _mm256_mulhrs_epi16(dLo, fLo));
        const __m256i hHi = _mm256_add_epi16(_mm256_slli_epi16(lHi, 7), _mm256_mulhrs_epi16(dHi, fHi));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + g * 32), hLo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + g * 32 + 16), hHi);
    }
}

__attribute__((target("avx2"))) void lerpColumnsAvx2(const int16_t* a, const int16_t* b, int frac, int groups,
                                                     int count, uint32_t* out) {
    const __m256i f = _mm256_set1_epi16(int16_t(frac));
    const __m256i half = _mm256_set1_epi16(64);
    for (int g = 0; g < groups; ++g) {
        const __m256i aLo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + g * 32));
        const __m256i aHi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + g * 32 + 16));
        __m256i vLo = aLo;
        __m256i vHi = aHi;
        // A row fraction of 0 takes row a alone; b is then not read and may be the same row.
        if (frac) {
            const __m256i bLo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + g * 32));
            const __m256i bHi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + g * 32 + 16));
            vLo = _mm256_add_epi16(aLo, _mm256_mulhrs_epi16(_mm256_sub_epi16(bLo, aLo), f));
            vHi = _mm256_add_epi16(aHi, _mm256_mulhrs_epi16(_mm256_sub_epi16(bHi, aHi), f));
        }
        // (v + 64) >> 7 rounds 8.7 back to 8 bits; the pack saturates anything above 255.
        vLo = _mm256_srli_epi16(_mm256_add_epi16(vLo, half), 7);
        vHi = _mm256_srli_epi16(_mm256_add_epi16(vHi, half), 7);
        const __m256i px = _mm256_packus_epi16(vLo, vHi);
        // A last partial group is stored through a buffer so nothing past count is written, since
        // out may be a row of the destination image.
        const int n = std::min(8, count - g * 8);
        if (n == 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + g * 8), px);
        } else {
            alignas(32) uint32_t tail[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(tail), px);
            std::memcpy(out + g * 8, tail, size_t(n) * 4);
        }
    }
}
#endif

void lerpColumnsScalar(const int16_t* a, const int16_t* b, int frac, int count, uint32_t* out) {
    for (int o = 0; o < count; ++o) {
        // Rows are in slot order, so each output finds its channels through kSlot; the clamp
        // matches the saturating pack of the vector version.
        const int at = (o / 8) * 32 + kSlot[o % 8] * 4;
        uint32_t px = 0;
        for (int c = 0; c < 4; ++c) {
            const int va = a[at + c];
            const int v = frac ? va + mulhrs(b[at + c] - va, frac) : va;
            px |= uint32_t(std::clamp((v + 64) >> 7, 0, 255)) << (8 * c);
        }
        out[o] = px;
    }
}

// ---- Averaging (and mixed) axes. Rows hold 8.7 fixed-point channels, four per pixel, in order.

void tapRow(const uchar* row, qsizetype stepX, const Axis& ax, int16_t* out) {
    // Filters one source row across into 8.7 channels: 8-bit values times 14-bit weights, shifted
    // right by 7 with rounding. Pixels are fetched through stepX, so any orientation works.
    // Example: taps 8192 and 8192 on 100 and 200 give (819200 + 1638400 + 64) >> 7 = 19200.
    const int taps = ax.taps;
#ifdef ZS_SCALER_X86
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(64);
    for (int o = 0; o < ax.count; ++o) {
        const uchar* p = row + qsizetype(ax.first[size_t(o)]) * stepX;
        const int16_t* w = &ax.weight[size_t(o) * size_t(ax.stride)];
        __m128i acc = _mm_setzero_si128();
        int k = 0;
        // Two taps per step: the two pixels' bytes are interleaved per channel, so one madd gives
        // x·w[k] + y·w[k + 1] in each 32-bit channel lane; an odd last tap is paired with zero
        // below.
        for (; k + 1 < taps; k += 2) {
            const __m128i x = _mm_cvtsi32_si128(int(load32(p + k * stepX)));
            const __m128i y = _mm_cvtsi32_si128(int(load32(p + (k + 1) * stepX)));
            const __m128i xy = _mm_unpacklo_epi8(_mm_unpacklo_epi8(x, y), zero);
            const int pair = int(uint16_t(w[k])) | int(uint32_t(uint16_t(w[k + 1])) << 16);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(xy, _mm_set1_epi32(pair)));
        }
        if (k < taps) {
            const __m128i x = _mm_cvtsi32_si128(int(load32(p + k * stepX)));
            const __m128i xz = _mm_unpacklo_epi8(_mm_unpacklo_epi8(x, zero), zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(xz, _mm_set1_epi32(int(uint16_t(w[k])))));
        }
        acc = _mm_srai_epi32(_mm_add_epi32(acc, half), 7);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * o), _mm_packs_epi32(acc, acc));
    }
#else
    for (int o = 0; o < ax.count; ++o) {
        const uchar* p = row + qsizetype(ax.first[size_t(o)]) * stepX;
        const int16_t* w = &ax.weight[size_t(o) * size_t(ax.stride)];
        int acc[4] = {0, 0, 0, 0};
        for (int k = 0; k < taps; ++k) {
            const uint32_t px = load32(p + k * stepX);
            for (int c = 0; c < 4; ++c) {
                acc[c] += int((px >> (8 * c)) & 0xff) * w[k];
            }
        }
        for (int c = 0; c < 4; ++c) {
            out[4 * o + c] = int16_t((acc[c] + 64) >> 7);
        }
    }
#endif
}

// Combines taps filtered rows down with 14-bit weights; 8.7 times 2^14 is 2^21, so rounding and
// shifting by 21 gives 8 bits back. The vector loop does two outputs per step and, for an odd
// count, reads one pixel past the last, which lies in the rows' padding; only the real pixel is
// stored.
void tapColumns(const int16_t* const* rows, const int16_t* w, int taps, int count, uint32_t* out) {
#ifdef ZS_SCALER_X86
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << 20);
    for (int o = 0; o < count; o += 2) {
        __m128i lo = _mm_setzero_si128();
        __m128i hi = _mm_setzero_si128();
        int k = 0;
        for (; k + 1 < taps; k += 2) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + 4 * o));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + 4 * o));
            const __m128i pair =
                _mm_set1_epi32(int(uint16_t(w[k])) | int(uint32_t(uint16_t(w[k + 1])) << 16));
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(x, y), pair));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(x, y), pair));
        }
        if (k < taps) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + 4 * o));
            const __m128i single = _mm_set1_epi32(int(uint16_t(w[k])));
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(x, zero), single));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(x, zero), single));
        }
        // Each channel sum is at most 32640·16384 because the weights sum to 16384, so the 32-bit
        // lanes don't overflow.
        lo = _mm_srai_epi32(_mm_add_epi32(lo, half), 21);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, half), 21);
        const __m128i px = _mm_packus_epi16(_mm_packs_epi32(lo, hi), zero);
        if (o + 1 < count) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), px);
        } else {
            out[o] = uint32_t(_mm_cvtsi128_si32(px));
        }
    }
#else
    for (int o = 0; o < count; ++o) {
        uint32_t px = 0;
        for (int c = 0; c < 4; ++c) {
            int acc = 0;
            for (int k = 0; k < taps; ++k) {
                acc += rows[k][4 * o + c] * w[k];
            }
            px |= uint32_t(std::clamp((acc + (1 << 20)) >> 21, 0, 255)) << (8 * c);
        }
        out[o] = px;
    }
#endif
}

// Declared ahead because the dispatchers below call it before its definition.
bool hasAvx2();

// Two consecutive 14-bit weights as one 32-bit value, first weight in the low half on
// little-endian x86, the operand layout madd expects.
int32_t weightPair(const int16_t* w) {
    int32_t pair;
    std::memcpy(&pair, w, 4);
    return pair;
}

// Reduction down the columns first: T source rows (stored left to right) combined with 14-bit weights (pairs
// of them, zero-padded) into 8.7 fixed-point channels of `count` pixels.
template <int T> void tapDownT(const uchar* const* rows, const int16_t* w, int count, int16_t* out) {
    constexpr int pairs = (T + 1) / 2;
    int i = 0;
#ifdef ZS_SCALER_X86
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(64);
    __m128i weights[pairs];
    for (int p = 0; p < pairs; ++p) {
        weights[p] = _mm_set1_epi32(weightPair(w + 2 * p));
    }
    // Four pixels (16 bytes) per step: interleaving the two rows' bytes and widening with zero
    // gives each channel the pair (row 2p, row 2p + 1) for madd, and a0…a3 hold pixels 0…3, packed
    // back in order.
    for (; i + 4 <= count; i += 4) {
        __m128i a0 = zero;
        __m128i a1 = zero;
        __m128i a2 = zero;
        __m128i a3 = zero;
        for (int p = 0; p < pairs; ++p) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + 4 * i));
            // With an odd T the last pair's second row is zero, and its weight is the zero pad of
            // the even stride read by weightPair.
            const __m128i y = 2 * p + 1 < T
                                  ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + 4 * i))
                                  : zero;
            const __m128i lo = _mm_unpacklo_epi8(x, y);
            const __m128i hi = _mm_unpackhi_epi8(x, y);
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), weights[p]));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), weights[p]));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), weights[p]));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), weights[p]));
        }
        a0 = _mm_srai_epi32(_mm_add_epi32(a0, half), 7);
        a1 = _mm_srai_epi32(_mm_add_epi32(a1, half), 7);
        a2 = _mm_srai_epi32(_mm_add_epi32(a2, half), 7);
        a3 = _mm_srai_epi32(_mm_add_epi32(a3, half), 7);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packs_epi32(a0, a1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 8), _mm_packs_epi32(a2, a3));
    }
#endif
    // The pixels left over, and all of them off x86, in scalar form.
    for (; i < count; ++i) {
        for (int c = 0; c < 4; ++c) {
            int acc = 0;
            for (int k = 0; k < T; ++k) {
                acc += int(rows[k][4 * i + c]) * w[k];
            }
            out[4 * i + c] = int16_t((acc + 64) >> 7);
        }
    }
}

#ifdef ZS_SCALER_X86
template <int T>
__attribute__((target("avx2"))) void tapDownAvx2(const uchar* const* rows, const int16_t* w, int count,
                                                 int16_t* out) {
    constexpr int pairs = (T + 1) / 2;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(64);
    __m256i weights[pairs];
    for (int p = 0; p < pairs; ++p) {
        weights[p] = _mm256_set1_epi32(weightPair(w + 2 * p));
    }
    int i = 0;
    // Eight pixels per step; since the unpacking works per 128-bit lane, each accumulator holds
    // one pixel from each half, and the two lane permutes after packing restore the order 0…7.
    for (; i + 8 <= count; i += 8) {
        __m256i a0 = zero; // pixels 0 and 4 (one per lane)
        __m256i a1 = zero; // 1 and 5
        __m256i a2 = zero; // 2 and 6
        __m256i a3 = zero; // 3 and 7
        for (int p = 0; p < pairs; ++p) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p] + 4 * i));
            const __m256i y =
                2 * p + 1 < T ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p + 1] + 4 * i))
                              : zero;
            const __m256i lo = _mm256_unpacklo_epi8(x, y);
            const __m256i hi = _mm256_unpackhi_epi8(x, y);
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), weights[p]));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), weights[p]));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), weights[p]));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), weights[p]));
        }
        a0 = _mm256_srai_epi32(_mm256_add_epi32(a0, half), 7);
        a1 = _mm256_srai_epi32(_mm256_add_epi32(a1, half), 7);
        a2 = _mm256_srai_epi32(_mm256_add_epi32(a2, half), 7);
        a3 = _mm256_srai_epi32(_mm256_add_epi32(a3, half), 7);
        const __m256i first = _mm256_packs_epi32(a0, a1);  // pixels 0 1 | 4 5
        const __m256i second = _mm256_packs_epi32(a2, a3); // pixels 2 3 | 6 7
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i),
                            _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i + 16),
                            _mm256_permute2x128_si256(first, second, 0x31));
    }
    for (; i < count; ++i) {
        for (int c = 0; c < 4; ++c) {
            int acc = 0;
            for (int k = 0; k < T; ++k) {
                acc += int(rows[k][4 * i + c]) * w[k];
            }
            out[4 * i + c] = int16_t((acc + 64) >> 7);
        }
    }
}

// Two output pixels at a time, one per lane.
template <int T>
__attribute__((target("avx2"))) void tapAcrossAvx2(const int16_t* row, int x0, const Axis& ax,
                                                   uint32_t* out) {
    constexpr int pairs = (T + 1) / 2;
    const int32_t* first = ax.first.data();
    const int16_t* w = ax.weight.data();
    const __m256i half = _mm256_set1_epi32(1 << 20);
    int o = 0;
    // The weights of outputs o and o + 1 lie 2·pairs apart, which matches the axis stride only
    // because T is chosen as the stride: taps 1 or 2 use T = 2, taps 3 or 4 use T = 4.
    for (; o + 2 <= ax.count; o += 2, w += 4 * pairs) {
        const int16_t* p0 = row + 4 * (first[o] - x0);
        const int16_t* p1 = row + 4 * (first[o + 1] - x0);
        __m256i acc = _mm256_setzero_si256();
        for (int k = 0; k < pairs; ++k) {
            // Each lane loads two source pixels of its output (taps 2k and 2k + 1); shifting the
            // lane by 8 bytes and interleaving 16-bit values pairs the two pixels' channels for
            // madd. A tap past the axis's count has zero weight and may read the row's padding
            // pixel.
            const __m256i v = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 8 * k))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 8 * k)), 1);
            const __m256i weights =
                _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi32(weightPair(w + 2 * k))),
                                        _mm_set1_epi32(weightPair(w + 2 * pairs + 2 * k)), 1);
            acc = _mm256_add_epi32(
                acc, _mm256_madd_epi16(_mm256_unpacklo_epi16(v, _mm256_srli_si256(v, 8)), weights));
        }
        acc = _mm256_srai_epi32(_mm256_add_epi32(acc, half), 21);
        // The packs leave output o's four bytes at the start of the low lane and o + 1's at the
        // start of the high lane.
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(acc, acc), acc);
        out[o] = uint32_t(_mm256_extract_epi32(packed, 0));
        out[o + 1] = uint32_t(_mm256_extract_epi32(packed, 4));
    }
    // An odd last output, one tap at a time, with weights T apart.
    for (; o < ax.count; ++o, w += 2 * pairs) {
        const int16_t* p = row + 4 * (first[o] - x0);
        uint32_t px = 0;
        for (int c = 0; c < 4; ++c) {
            int acc = 0;
            for (int k = 0; k < T; ++k) {
                acc += p[4 * k + c] * w[k];
            }
            px |= uint32_t(std::clamp((acc + (1 << 20)) >> 21, 0, 255)) << (8 * c);
        }
        out[o] = px;
    }
}
#endif

void tapDownAny(const uchar* const* rows, const int16_t* w, int taps, int count, int16_t* out) {
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < 4; ++c) {
            int acc = 0;
            for (int k = 0; k < taps; ++k) {
                acc += int(rows[k][4 * i + c]) * w[k];
            }
            out[4 * i + c] = int16_t((acc + 64) >> 7);
        }
    }
}

// Picks a kernel fixed to the tap count so its loops unroll: AVX2 for 2 to 4 taps when the
// processor has it, else the SSE or scalar templates up to 6 taps, and a plain loop beyond.
void tapDown(const uchar* const* rows, const int16_t* w, int taps, int count, int16_t* out) {
#ifdef ZS_SCALER_X86
    if (hasAvx2()) {
        switch (taps) {
        case 2:
            return tapDownAvx2<2>(rows, w, count, out);
        case 3:
            return tapDownAvx2<3>(rows, w, count, out);
        case 4:
            return tapDownAvx2<4>(rows, w, count, out);
        default:
            break;
        }
    }
#endif
    switch (taps) {
    case 1:
        return tapDownT<1>(rows, w, count, out);
    case 2:
        return tapDownT<2>(rows, w, count, out);
    case 3:
        return tapDownT<3>(rows, w, count, out);
    case 4:
        return tapDownT<4>(rows, w, count, out);
    case 5:
        return tapDownT<5>(rows, w, count, out);
    case 6:
        return tapDownT<6>(rows, w, count, out);
    default:
        return tapDownAny(rows, w, taps, count, out);
    }
}

// Then across: output pixels from a row of 8.7 channels whose first pixel is source column x0 (the row holds
// one pixel of padding past its end, read with a zero weight).
template <int T> void tapAcrossT(const int16_t* row, int x0, const Axis& ax, uint32_t* out) {
    constexpr int pairs = (T + 1) / 2;
    const int32_t* first = ax.first.data();
    const int16_t* w = ax.weight.data();
#ifdef ZS_SCALER_X86
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << 20);
    // One output per step, the 128-bit form of tapAcrossAvx2; with an odd tap count the extra
    // pixel is read with the zero pad weight.
    for (int o = 0; o < ax.count; ++o, w += 2 * pairs) {
        const int16_t* p = row + 4 * (first[o] - x0);
        __m128i acc = zero;
        for (int k = 0; k < pairs; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * k));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(x, _mm_srli_si128(x, 8)),
                                                    _mm_set1_epi32(weightPair(w + 2 * k))));
        }
        acc = _mm_srai_epi32(_mm_add_epi32(acc, half), 21);
        out[o] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(acc, acc), zero)));
    }
#else
    for (int o = 0; o < ax.count; ++o, w += 2 * pairs) {
        const int16_t* p = row + 4 * (first[o] - x0);
        uint32_t px = 0;
        for (int c = 0; c < 4; ++c) {
            int acc = 0;
            for (int k = 0; k < T; ++k) {
                acc += p[4 * k + c] * w[k];
            }
            px |= uint32_t(std::clamp((acc + (1 << 20)) >> 21, 0, 255)) << (8 * c);
        }
        out[o] = px;
    }
#endif
}

void tapAcrossAny(const int16_t* row, int x0, const Axis& ax, uint32_t* out) {
    for (int o = 0; o < ax.count; ++o) {
        const int16_t* p = row + 4 * (ax.first[size_t(o)] - x0);
        const int16_t* w = &ax.weight[size_t(o) * size_t(ax.stride)];
        uint32_t px = 0;
        for (int c = 0; c < 4; ++c) {
            int acc = 0;
            for (int k = 0; k < ax.taps; ++k) {
                acc += p[4 * k + c] * w[k];
            }
            px |= uint32_t(std::clamp((acc + (1 << 20)) >> 21, 0, 255)) << (8 * c);
        }
        out[o] = px;
    }
}

// Tap counts are rounded up to even kernel sizes; the even, zero-padded stride and the row's
// padding pixel make the extra tap harmless.
void tapAcross(const int16_t* row, int x0, const Axis& ax, uint32_t* out) {
#ifdef ZS_SCALER_X86
    if (hasAvx2()) {
        switch (ax.taps) {
        case 1:
        case 2:
            return tapAcrossAvx2<2>(row, x0, ax, out);
        case 3:
        case 4:
            return tapAcrossAvx2<4>(row, x0, ax, out);
        default:
            break;
        }
    }
#endif
    switch (ax.taps) {
    case 1:
    case 2:
        return tapAcrossT<2>(row, x0, ax, out);
    case 3:
    case 4:
        return tapAcrossT<4>(row, x0, ax, out);
    case 5:
    case 6:
        return tapAcrossT<6>(row, x0, ax, out);
    default:
        return tapAcrossAny(row, x0, ax, out);
    }
}

bool hasAvx2() {
#ifdef ZS_SCALER_X86
    // Asked once per process; the static local is initialised once even with several threads.
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

// Scratch kept per thread so that a frame allocates nothing once the sizes settle.
struct Scratch {
    // The two axes as built; tx and ty hold their two-tap forms when one axis interpolates and the
    // other averages.
    Axis ax;
    Axis ay;
    Axis tx;
    Axis ty;
    LerpRowPlan plan;
    // Filtered source rows in 8.7 form, laid out as the chosen path needs.
    std::vector<int16_t> rows;
    // One output row, indexed from area.left(), before finishRow() writes it out.
    std::vector<uint32_t> line;
};

// Each thread has its own, so concurrent calls never share buffers, and the vectors keep their
// capacity between calls.
thread_local Scratch t_scratch;

void finishRow(const ScaleTarget& out, int y, RowSpan span, const uint32_t* line, bool replace) {
    // out.bits addresses pixel out.origin, so row y and column span.begin are taken relative to
    // it; line is indexed from area.left().
    uint32_t* dst = reinterpret_cast<uint32_t*>(out.bits + qsizetype(y - out.origin.y()) * out.bytesPerLine) +
                    (span.begin - out.origin.x());
    const uint32_t* src = line + (span.begin - out.area.left());
    const int n = span.end - span.begin;
    if (replace) {
        if (out.opacity >= 255) {
            if (dst != src) {
                std::memcpy(dst, src, size_t(n) * 4);
            }
        } else { // faded over nothing is the faded pixel
            // A faded replace clears the pixels and blends onto them, leaving src · opacity / 255.
            std::memset(dst, 0, size_t(n) * 4);
            blendPixels(dst, src, n, out.opacity);
        }
    } else {
        blendPixels(dst, src, n, out.opacity);
    }
}

void scaleAxes(const QImage& picture, ImageOrientation orientation, const QRectF& source,
               QPointF targetOrigin, double scaleX, double scaleY, const ScaleTarget& out) {
    // Nothing to draw: empty area, no pixels, invisible, or a scale that is zero, negative or NaN,
    // which the !(x > 0) form also catches.
    if (out.area.isEmpty() || !out.bits || out.opacity <= 0 || !(scaleX > 0) || !(scaleY > 0)) {
        return;
    }
    // Only 32-bit pixels are read; other formats are converted to premultiplied ARGB first. RGB32
    // is kept as is, its alpha byte being 0xff.
    const QImage converted =
        (picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32_Premultiplied)
            ? picture
            : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (converted.isNull()) {
        return;
    }
    const UprightView v = uprightView(converted, orientation);
    // The source pixels the source rectangle touches, held to the upright picture; the 1e-6 keeps
    // an edge lying on a pixel boundary from adding the neighbour. [x0, x1) × [y0, y1) become the
    // axes' lo and hi, so edges repeat rather than reading outside.
    const int x0 = std::max(int(std::floor(source.left() + 1e-6)), 0);
    const int x1 = std::min(int(std::ceil(source.right() - 1e-6)), v.width);
    const int y0 = std::max(int(std::floor(source.top() + 1e-6)), 0);
    const int y1 = std::min(int(std::ceil(source.bottom() - 1e-6)), v.height);
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    const bool opaque = converted.format() == QImage::Format_RGB32;
    // Opaque pixels at full opacity cover what lies below, so writing them equals blending them.
    const bool replace = out.blend == ScaleBlend::replace || (opaque && out.opacity >= 255);
    const QRect& area = out.area;
    const int width = area.width();
    if (scaleX == 1.0 && scaleY == 1.0 && v.stepX == 4) {
        // Whole-pixel moves are copies (the interpolation would give the same pixels).
        const double fx = source.left() - targetOrigin.x();
        const double fy = source.top() - targetOrigin.y();
        const int dx = int(std::lround(fx));
        const int dy = int(std::lround(fy));
        // Taken only when the offset between source and target is whole and the area moved by it
        // stays inside the source pixels; rows may still run bottom up through stepY. Example:
        // source.left() 10.0 and target x 3.0 give dx = 7, so output x copies upright pixel x + 7.
        if (std::abs(fx - dx) < 1e-9 && std::abs(fy - dy) < 1e-9 && area.left() + dx >= x0 &&
            area.left() + width + dx <= x1 && area.top() + dy >= y0 &&
            area.top() + area.height() + dy <= y1) {
            for (int r = 0; r < area.height(); ++r) {
                RowSpan span{area.left(), area.left() + width};
                if (out.spans) {
                    span.begin = std::max(span.begin, (*out.spans)[size_t(r)].begin);
                    span.end = std::min(span.end, (*out.spans)[size_t(r)].end);
                }
                if (span.end > span.begin) {
                    const int y = area.top() + r;
                    finishRow(out, y, span,
                              reinterpret_cast<const uint32_t*>(v.origin + qsizetype(y + dy) * v.stepY +
                                                                qsizetype(area.left() + dx) * 4),
                              replace);
                }
            }
            return;
        }
    }
    Scratch& s = t_scratch;
    buildAxis(s.ax, area.left(), width, targetOrigin.x(), scaleX, source.left(), x0, x1);
    buildAxis(s.ay, area.top(), area.height(), targetOrigin.y(), scaleY, source.top(), y0, y1);
    // Room for one full area row, plus slack.
    s.line.resize(size_t(width) + 8);

    auto spanOf = [&](int r) {
        RowSpan span{area.left(), area.left() + width};
        if (out.spans) {
            const RowSpan& cut = (*out.spans)[size_t(r)];
            span.begin = std::max(span.begin, cut.begin);
            span.end = std::min(span.end, cut.end);
        }
        return span;
    };
    // Writing straight into the destination needs the whole area row and no blending; every other
    // row goes through s.line and finishRow().
    auto directRow = [&](int y, RowSpan span) -> uint32_t* {
        // An opaque full row at full opacity is written straight into the output.
        if (replace && out.opacity >= 255 && span.begin == area.left() && span.end == area.left() + width) {
            return reinterpret_cast<uint32_t*>(out.bits + qsizetype(y - out.origin.y()) * out.bytesPerLine) +
                   (area.left() - out.origin.x());
        }
        return s.line.data();
    };

    // Each output row needs source rows i and i + 1 filtered across; two slots chosen by parity
    // hold them, so while i steps down the picture each source row is filtered once.
    if (s.ax.lerp && s.ay.lerp) {
        const bool avx2 = hasAvx2();
        planLerpRow(s.plan, s.ax, v, avx2);
        const size_t rowLength = size_t(s.plan.groups) * 32;
        s.rows.resize(rowLength * 2);
        int held[2] = {-1, -1};
        auto rowAt = [&](int r) -> const int16_t* {
            int16_t* slot = s.rows.data() + size_t(r & 1) * rowLength;
            if (held[r & 1] != r) {
                const uchar* src = v.origin + qsizetype(r) * v.stepY;
#ifdef ZS_SCALER_X86
                if (avx2) {
                    lerpRowAvx2(src, v.stepX, s.plan, slot);
                } else
#endif
                {
                    for (int g = 0; g < s.plan.groups; ++g) {
                        lerpRowScalar(src, v.stepX, s.plan, g, slot);
                    }
                }
                held[r & 1] = r;
            }
            return slot;
        };
        for (int r = 0; r < area.height(); ++r) {
            const RowSpan span = spanOf(r);
            if (span.end <= span.begin) {
                continue;
            }
            const int y = area.top() + r;
            const int i = s.ay.first[size_t(r)];
            const int f = s.ay.frac[size_t(r)];
            const int16_t* a = rowAt(i);
            // With f = 0 row i + 1 has no weight and is neither filtered nor read.
            const int16_t* b = f ? rowAt(i + 1) : a;
            uint32_t* dst = directRow(y, span);
#ifdef ZS_SCALER_X86
            if (avx2) {
                lerpColumnsAvx2(a, b, f, s.plan.groups, width, dst);
            } else
#endif
            {
                lerpColumnsScalar(a, b, f, width, dst);
            }
            if (dst == s.line.data()) {
                finishRow(out, y, span, dst, replace);
            }
        }
        return;
    }

    // Averaging on at least one axis: both axes as weights.
    const Axis* ax = &s.ax;
    const Axis* ay = &s.ay;
    // An interpolating axis is turned into two-tap weights so one weighted path serves both axes.
    if (s.ax.lerp) {
        lerpAsTaps(s.ax, s.tx, x0, x1);
        ax = &s.tx;
    }
    if (s.ay.lerp) {
        lerpAsTaps(s.ay, s.ty, y0, y1);
        ay = &s.ty;
    }
    const int taps = ay->taps;
    if (!s.ay.lerp && v.stepX == 4) {
        // Reduced down the columns: each output row combines its source rows first, then runs across.
        const size_t columns = size_t(x1 - x0);
        // One combined row over columns x0…x1 plus padding for tapAcross's extra read; tapAcross
        // gets x0 to index it by source column.
        s.rows.resize((columns + 2) * 4);
        std::vector<const uchar*> rows(static_cast<size_t>(taps));
        for (int r = 0; r < area.height(); ++r) {
            const RowSpan span = spanOf(r);
            if (span.end <= span.begin) {
                continue;
            }
            const int y = area.top() + r;
            const int first = ay->first[size_t(r)];
            for (int k = 0; k < taps; ++k) {
                // Row pointers start at column x0; stepX 4 makes each source row contiguous, which
                // tapDown's loads need.
                rows[size_t(k)] = v.origin + qsizetype(first + k) * v.stepY + qsizetype(x0) * 4;
            }
            tapDown(rows.data(), &ay->weight[size_t(r) * size_t(ay->stride)], taps, int(columns),
                    s.rows.data());
            uint32_t* dst = directRow(y, span);
            tapAcross(s.rows.data(), x0, *ax, dst);
            if (dst == s.line.data()) {
                finishRow(out, y, span, dst, replace);
            }
        }
        return;
    }
    // Otherwise each source row is filtered across first, through stepX so any orientation works,
    // and taps of them are combined down; rows have two pixels of padding for tapColumns' extra
    // read.
    const size_t rowLength = (size_t(width) + 2) * 4;
    s.rows.resize(rowLength * size_t(taps));
    std::vector<int> held(static_cast<size_t>(taps), -1);
    std::vector<const int16_t*> rows(static_cast<size_t>(taps));
    for (int r = 0; r < area.height(); ++r) {
        const RowSpan span = spanOf(r);
        if (span.end <= span.begin) {
            continue;
        }
        const int y = area.top() + r;
        const int first = ay->first[size_t(r)];
        for (int k = 0; k < taps; ++k) {
            const int src = first + k;
            // A ring of taps rows keyed by source row modulo taps: the rows of one window fall in
            // distinct slots, and a row shared with the previous output row's window is still held
            // and not filtered again.
            const int slot = src % taps;
            int16_t* row = s.rows.data() + size_t(slot) * rowLength;
            if (held[size_t(slot)] != src) {
                tapRow(v.origin + qsizetype(src) * v.stepY, v.stepX, *ax, row);
                held[size_t(slot)] = src;
            }
            rows[size_t(k)] = row;
        }
        uint32_t* dst = directRow(y, span);
        tapColumns(rows.data(), &ay->weight[size_t(r) * size_t(ay->stride)], taps, width, dst);
        if (dst == s.line.data()) {
            finishRow(out, y, span, dst, replace);
        }
    }
}

} // namespace

void scalePicture(const QImage& stored, ImageOrientation orientation, const QRectF& source,
                  QPointF targetOrigin, double scale, const ScaleTarget& out) {
    // The same scale on both axes, reading the stored picture through its orientation.
    scaleAxes(stored, orientation, source, targetOrigin, scale, scale, out);
}

// Scales the source rectangle of an unrotated picture to exactly `size`, with separate x and y
// scales, into a new premultiplied image; empty input or a failed allocation gives a null image.
// The image is cleared and drawn with replace, so it holds the scaled source alone.
QImage scaledPicture(const QImage& picture, const QRectF& source, QSize size) {
    if (picture.isNull() || size.isEmpty() || source.isEmpty()) {
        return {};
    }
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) {
        return out;
    }
    out.fill(Qt::transparent);
    ScaleTarget target;
    target.bits = out.bits();
    target.bytesPerLine = out.bytesPerLine();
    target.area = out.rect();
    target.blend = ScaleBlend::replace;
    scaleAxes(picture, ImageOrientation::up, source, QPointF(0, 0), size.width() / source.width(),
              size.height() / source.height(), target);
    return out;
}

QRect pixelsInside(const QRectF& r) {
    // A pixel counts as inside when its centre is: pixel i's centre i + 0.5 is at or past edge v
    // when i ≥ v − 0.5. Example: left 2.3 gives 2 and right 7.5 gives 7, so columns 2…6. The clamp
    // keeps huge edges within int.
    const auto edge = [](double v) { return int(std::clamp(std::ceil(v - 0.5), -1e9, 1e9)); };
    const int left = edge(r.left());
    const int right = edge(r.right());
    const int top = edge(r.top());
    const int bottom = edge(r.bottom());
    if (right <= left || bottom <= top) {
        return {};
    }
    return QRect(left, top, right - left, bottom - top);
}

// For each row of area, the pixels whose centres lie inside rect with corners rounded by radius,
// which is held to half the shorter side; rows whose centre lies outside rect keep a default
// RowSpan.
std::vector<RowSpan> roundedRectSpans(const QRectF& rect, double radius, const QRect& area) {
    std::vector<RowSpan> spans(size_t(std::max(area.height(), 0)));
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    for (int row = 0; row < area.height(); ++row) {
        const double cy = area.top() + row + 0.5;
        if (cy < rect.top() || cy >= rect.bottom()) {
            continue;
        }
        double inset = 0;
        // dy is how far the row centre lies inside a corner's band, positive only in the top or
        // bottom r; the circle then pulls both ends in by r − √(r² − dy²). Example: r = 10 and a
        // row centre 4 below the top give dy = 6 and inset 10 − 8 = 2.
        const double dy = std::max(rect.top() + r - cy, cy - (rect.bottom() - r));
        if (dy > 0) {
            inset = r - std::sqrt(std::max(r * r - dy * dy, 0.0));
        }
        // Ends rounded by pixel centres as in pixelsInside(), then cut to area.
        const int begin = int(std::ceil(rect.left() + inset - 0.5));
        const int end = int(std::ceil(rect.right() - inset - 0.5));
        spans[size_t(row)] = RowSpan{std::max(begin, area.left()), std::min(end, area.left() + area.width())};
    }
    return spans;
}

// Draws premultiplied src over dst as s + dst · (255 − alpha of s) / 255, where s is src first
// multiplied by opacity / 255 when opacity is under 255, all with QPainter's rounding of x·a/255;
// opacity 0 or below draws nothing.
void blendPixels(uint32_t* dst, const uint32_t* src, int n, int opacity) {
    if (opacity <= 0) {
        return;
    }
    const bool faded = opacity < 255;
    int i = 0;
#ifdef ZS_SCALER_X86
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i round = _mm_set1_epi16(0x80);
    const __m128i fade = _mm_set1_epi16(int16_t(opacity));
    // x·a/255 in 16-bit lanes, as QPainter rounds: (t + (t >> 8) + 0x80) >> 8 with t = x·a.
    const auto mul = [&](__m128i x, __m128i a) {
        const __m128i t = _mm_mullo_epi16(x, a);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), round), 8);
    };
    for (; i + 4 <= n; i += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        __m128i sLo = _mm_unpacklo_epi8(s, zero);
        __m128i sHi = _mm_unpackhi_epi8(s, zero);
        if (faded) {
            sLo = mul(sLo, fade);
            sHi = mul(sHi, fade);
            s = _mm_packus_epi16(sLo, sHi);
        }
        // Copies each pixel's alpha (16-bit element 3 of its four) to all four of its channels.
        const __m128i aLo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sLo, 0xff), 0xff);
        const __m128i aHi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sHi, 0xff), 0xff);
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i dLo = mul(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, aLo));
        const __m128i dHi = mul(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, aHi));
        // For premultiplied pixels each channel of s is at most its alpha and the other term at
        // most 255 minus it, so the byte add does not carry.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi8(s, _mm_packus_epi16(dLo, dHi)));
    }
#endif
    for (; i < n; ++i) {
        const uint32_t s = faded ? byteMul(src[i], uint32_t(opacity)) : src[i];
        // Scalar tail: an opaque source replaces dst, a fully transparent one leaves it, and
        // others blend.
        if (s >= 0xff000000u) {
            dst[i] = s;
        } else if (s != 0) {
            dst[i] = s + byteMul(dst[i], 255 - (s >> 24));
        }
    }
}
