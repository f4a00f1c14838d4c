#pragma once

// The composed picture of an export (32-bit BGRA in memory) turned into the encoder's YUV 4:2:0, at the same
// size, with exactly the bytes swscale gives for that conversion with a bilinear filter, in a fraction of its
// time.
//
// Design note
// -----------
// Aim: every frame of the design path and of the audiogram is converted once, and swscale's general path
// (colour conversion, an identity horizontal pass and a vertical chroma filter, each over the whole frame)
// was the largest cost of drawing a frame. The pictures handed to the encoder must stay byte for byte what
// they were, so this reproduces swscale's arithmetic rather than an ideal conversion:
//   - luma: Y = (L + 32) >> 6 with L = (8414 R + 16519 G + 3208 B + 16·2^15 + 256) >> 9 (limited range);
//   - chroma is taken from the sums of horizontal pixel pairs, S = 2·((cR R + cG G + cB B + 2^23 + 512) >>
//   10)
//     with the pair sums of each channel, for U (−4865, −9528, 14392) and V (14392, −12061, −2332);
//   - chroma row k is the vertical filter 1/8, 3/8, 3/8, 1/8 over input rows 2k − 1 … 2k + 2, each tap
//     rounded down on its own as swscale's SIMD filter does: (5 + Σ (S·c) >> 16) >> 3 with c in 1/4096
//     (the first row folds the missing row into row 0: 2048, 1536, 512);
//   - the last chroma row is left to swscale itself, on the last eight rows of the picture.
// Those constants are swscale's as built here, on this processor. They are not trusted blindly: the fast
// path is taken for a size only after it has given swscale's bytes for a test picture of that size (noise,
// edges and gradients), once per process; otherwise, and for odd or tiny sizes, swscale converts the frame.
//
// Threads: any thread, each with its own SwsContext; the check of a size is locked.

#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace BgraToYuv {

// The picture's last rows, which the conversion of its last chroma row reads together.
inline constexpr int lastRows = 8;

// Whether the fast conversion gives swscale's bytes for pictures of `size` here (checked once per size).
bool matchesSwscale(QSize size);

// Converts `image` (Format_ARGB32_Premultiplied or RGB32, opaque, the frame's size) into `out` (YUV 4:2:0)
// as sws_scale with SWS_BILINEAR does; `sws` is the caller's context for the last rows. Only for sizes where
// matchesSwscale() holds.
void convert(const QImage& image, AVFrame* out, SwsContext*& sws);

// convert() of a picture handed over in consecutive bands of rows, each converted while it is handed over:
// a band's pixels are not read again, so the next band may be drawn in the same memory. The bytes are
// convert()'s. One picture per stream; a stream belongs to one thread.
class Stream {
public:
    // Converts into `out` (YUV 4:2:0 of the picture's size), `sws` being the caller's context for the last
    // rows. Only for sizes where matchesSwscale() holds.
    Stream(AVFrame* out, SwsContext*& sws);

    // Converts the rows [top, bottom) of `image` (the whole picture's size; only these rows are read),
    // `top` being where the last band ended (0 at first). The band that reaches the last row holds at
    // least the picture's last eight rows; it also writes the last chroma row. False when the converter
    // for the last rows cannot be made.
    bool add(const QImage& image, int top, int bottom);

private:
    AVFrame* m_out;
    SwsContext*& m_sws;
    bool m_avx2;
    int m_next = 0;   // the next row to convert
    int m_chroma = 0; // the next chroma row to filter
    std::vector<int16_t> m_rows;
};

// convert() of only the rectangle `area` (even edges, inside the picture): its luma and the chroma samples
// of its pixel pairs are written as convert() writes them, the rest of `out` is left as it is. The rows the
// chroma of `area` reads must hold the picture: the two rows above and below it, and the last eight rows
// of the picture when `area` reaches its bottom. Only for sizes where matchesSwscale() holds. False when
// the converter for the last rows cannot be made.
bool convertArea(const QImage& image, const QRect& area, AVFrame* out, SwsContext*& sws);

} // namespace BgraToYuv
