#pragma once

// Resampling a rectangle of a picture into a rectangle of output pixels: the drawing step of every placed
// layer of the compositor that is not turned.
//
// Design note
// -----------
// Aim: a 1080p frame spends most of its time scaling camera pictures, and QPainter's general transformed
// image path costs several nanoseconds a pixel. A layer that is only scaled is resampled here instead, row by
// row and straight into the frame, with no intermediate picture: each source row that is needed is filtered
// across once into a small ring of rows, and each output row is blended from two (or a few) of them.
//
// Mapping: output pixel (X, Y) has its centre at (X + 0.5, Y + 0.5) and takes the source point
//   u = (X + 0.5 − target.x) / scale + source.x   (and the same for y)
// of the upright picture, whose pixel centres lie at k + 0.5. Along an axis that is enlarged or kept, the
// pixel is the linear interpolation of the two nearest source pixels (bilinear); along an axis that is
// reduced, it is the average of the source pixels that the output pixel's footprint covers, weighted by the
// overlap (area averaging, as QImage::scaled's smooth transformation). Samples are held to the source
// rectangle rounded outwards to whole pixels, so pixels beside a crop never bleed in.
//
// Pixels are premultiplied ARGB32 (BGRA in memory); Format_RGB32 pictures are opaque and other formats are
// converted first. Weights are fixed point (15-bit fractions for interpolation, 14-bit weights for
// averaging); a picture of one colour scales to exactly that colour. Blending follows QPainter's source-over
// arithmetic on premultiplied pixels, so drawing through a QPainter or straight into the frame gives the
// same pixels.
//
// Speed: a reduction combines the source rows down the columns first and then runs across, so the costly
// step runs on output rows only. On processors with AVX2, enlargements of pictures stored left to right (the
// main camera in its focus crop) run eight pixels at a time, and reductions combine rows eight pixels and
// run across two pixels at a time; other orientations and processors run the same arithmetic with SSE2 or
// plain code. A layer placed at its own size on whole pixels is copied.
//
// Threads: every function may run on any thread; scratch rows are per thread.

#include "video/render/FramePlacement.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <cstdint>
#include <vector>

// The columns [begin, end) of one output row that a layer covers (output coordinates).
struct RowSpan {
    int begin = 0;
    int end = 0;
};

enum class ScaleBlend {
    replace,    // the output pixels become the scaled pixels
    sourceOver, // the scaled pixels are drawn over the output (an opaque picture at full opacity replaces)
};

// Where scaled pixels go: output pixel (X, Y) lives at bits + (Y − origin.y)·bytesPerLine + (X − origin.x)·4.
struct ScaleTarget {
    uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    QPoint origin;
    QRect area;                          // the output pixels to draw
    const std::vector<RowSpan>* spans{}; // per row of `area`; null draws whole rows
    ScaleBlend blend = ScaleBlend::sourceOver;
    int opacity = 255; // 0…255, multiplies the scaled pixels
};

// Draws the upright `source` rectangle of `stored` (held in `orientation`), scaled by `scale` with its
// top-left corner at `targetOrigin`, into `out`. Draws nothing when the source rectangle misses the picture.
void scalePicture(const QImage& stored, ImageOrientation orientation, const QRectF& source,
                  QPointF targetOrigin, double scale, const ScaleTarget& out);

// `picture`'s `source` rectangle scaled to a new premultiplied image of `size` (each axis scaled on its own).
QImage scaledPicture(const QImage& picture, const QRectF& source, QSize size);

// The pixels whose centres lie inside `r`.
QRect pixelsInside(const QRectF& r);

// Per row of `area`, the columns whose centres lie inside the rectangle `rect` with corners rounded by
// `radius` (pixel centres, as QPainter's aliased clipping decides).
std::vector<RowSpan> roundedRectSpans(const QRectF& rect, double radius, const QRect& area);

// Source-over of `n` premultiplied pixels of `src` (each first multiplied by `opacity`, 0…255) onto `dst`.
void blendPixels(uint32_t* dst, const uint32_t* src, int n, int opacity);
