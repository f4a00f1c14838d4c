#pragma once

// Placing a picture into an output frame: the orientation that makes a camera's frames upright, the crop of
// the picture, its destination in the frame (fitted or filled), rounded corners, rotation and opacity.
//
// Coordinates: NormRect values are fractions with the origin at the top-left corner, y downwards; the frame
// is W × H pixels with the same orientation (QImage's). A crop is taken from the upright picture.
//
// Placement of a picture of upright extent E with crop c and destination d:
//   source S = (c.x·E.w, c.y·E.h, max(c.w·E.w, 1), max(c.h·E.h, 1));
//   destination D = (W·d.x, H·d.y, max(W·d.w, 1), max(H·d.h, 1));
//   scale s = min(D.w/S.w, D.h/S.h) to fit (contain), max(…) to fill; the scaled source is centred on D,
//   and a fill is cut to D. Rounded corners (a fraction of D's shorter side) clip to D's rounded outline.
//   A rotation turns the placed layer about D's centre, positive degrees clockwise on screen.
// Opacity: 0.999 and above draws unchanged; below, the layer's alpha is multiplied by the opacity held to
// 0…1 (a negative opacity hides the layer).

#include "model/LayerPlacement.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <optional>

class QPainter;

// How the stored pixels of a frame relate to the upright picture (the eight orientations of EXIF).
enum class ImageOrientation {
    up = 1,            // as stored
    upMirrored = 2,    // mirrored left to right
    down = 3,          // turned 180°
    downMirrored = 4,  // mirrored top to bottom
    leftMirrored = 5,  // transposed (mirrored across the main diagonal)
    right = 6,         // stored turned 90° anticlockwise: shown turned 90° clockwise
    rightMirrored = 7, // transverse
    left = 8,          // stored turned 90° clockwise: shown turned 90° anticlockwise
};

// The orientation whose upright picture is the stored one turned clockwise by `degrees` (a multiple of 90).
ImageOrientation orientationForClockwiseRotation(int degrees);

// The size of the upright picture of a stored size.
QSize uprightSize(ImageOrientation orientation, QSize stored);
// Stored pixel coordinates → upright coordinates.
QTransform orientationTransform(ImageOrientation orientation, QSize stored);
// The upright picture as a new image (for callers that need one; the compositor draws through the transform).
QImage uprightImage(const QImage& stored, ImageOrientation orientation);

struct PlacedRects {
    QRectF source; // S, in upright picture coordinates
    QRectF dest;   // D, in frame coordinates
    QRectF target; // where the scaled source lands, in frame coordinates
    double scale = 1;
};

// Nothing when the upright extent has no area.
std::optional<PlacedRects> placeRects(QSizeF upright, const NormRect& crop, const NormRect& dest,
                                      bool contain, QSizeF frame);

struct LayerDraw {
    NormRect crop = NormRect::full();
    NormRect dest = NormRect::full();
    bool contain = false;
    double corner = 0;   // fraction of D's shorter side
    double rotation = 0; // degrees, clockwise
    double opacity = 1;
    ImageOrientation orientation = ImageOrientation::up;
    friend bool operator==(const LayerDraw&, const LayerDraw&) = default;
};

// The opacity to draw with, or nothing when the layer is not faded (0.999 and above).
std::optional<double> fadeFactor(double opacity);

// Draws `picture` placed by `layer` into the frame of `frame` size that `painter` paints on (source over).
// A picture without pixels draws nothing.
//
// The picture is resampled by PictureScaler (bilinear when enlarged, area averaging when reduced), only over
// the pixels that show. When the painter paints on a premultiplied QImage with no transform, opacity or
// other composition mode, and no clip other than one rectangle of whole pixels (the compositor's own frames
// and their bands), a layer that is not turned is written straight into the image, inside the clip;
// otherwise the scaled pixels are drawn through the painter (turned about D's
// centre when the layer is rotated). Both ways blend with QPainter's arithmetic.
void drawPlaced(QPainter& painter, const QImage& picture, const LayerDraw& layer, QSizeF frame);

// The pixels of a frame of `frame` size that drawPlaced() or drawPlacedStill() may change for a picture of
// `stored` size placed by `layer`: the placed area, or the bounds of its turn (and one pixel around for the
// smoothing of a turned layer), within the frame. Nothing when the layer draws nothing.
std::optional<QRect> placedBounds(QSize stored, const LayerDraw& layer, QSizeF frame);

// Draws a still picture (background, frame or foreground image) as drawPlaced does, but keeps the
// picture as placed for the frame size in a process-wide bounded cache (RenderCache, 128 MiB, keyed by the
// picture's cache key and the placement), together with its runs of see-through and opaque pixels: a still
// layer then costs a copy of its visible, non-transparent pixels per frame instead of a scaling.
void drawPlacedStill(QPainter& painter, const QImage& picture, const LayerDraw& layer, QSizeF frame);
