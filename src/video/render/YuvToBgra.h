#pragma once

// Rows of a decoded YUV 4:2:0 picture turned into 32-bit BGRA at the same size, with exactly the bytes
// swscale gives for that conversion, in about half its time.
//
// Design note
// -----------
// Aim: every frame a designed export converts whole starts with the camera's picture converted to BGRA, and
// swscale's converter was a quarter of the drawing threads' time. The frames must stay byte for byte what
// they were, so this reproduces swscale's arithmetic for this conversion (its unscaled converter, which
// repeats each chroma sample over its 2 × 2 block), in 16-bit steps that keep the high half of each
// product:
//   y = ((Y·8 − 128) · 9539) >> 16,  u = U·8 − 1024,  v = V·8 − 1024,
//   B = y + ((u · 16525) >> 16),  G = y + ((u · −3209) >> 16) + ((v · −6657) >> 16),  R = y + ((v · 13075) >>
//   16),
// each held to 0 … 255, alpha 255. Those constants are swscale's as built here (limited range, BT.601). They
// are not trusted blindly: the rows are converted here for a width only after they have given swscale's
// bytes for a test picture of that width, once per process; otherwise swscale converts them.
//
// Threads: any thread; the check of a width is locked.

#include <QImage>

struct AVFrame;

namespace YuvToBgra {

// Whether rows of YUV 4:2:0 pictures `width` wide are converted here with swscale's bytes (checked once per
// width, on processors with AVX2).
bool matchesSwscale(int width);

// Converts the rows [top, bottom) of `picture` (YUV 4:2:0; `top` even) into the same rows of `image`
// (32-bit, at least as wide), opaque. Only for widths where matchesSwscale() holds.
void convertRows(const AVFrame* picture, int top, int bottom, QImage& image);

} // namespace YuvToBgra
