#pragma once

// The arithmetic of the design canvas handles: the content box in a view, and the rectangles and points a
// move, a free or aspect-locked corner resize and a point drag give.
//
// Everything is in fractions 0 to 1 of the content box, x to the right and y downwards from its top-left
// corner; drag steps (dx, dy) are the drag's total translation in points divided by the content box's width
// and height. A new value is always computed from the value at the start of the drag, never from the last
// step, so rounding does not accumulate.

#include "model/LayerPlacement.h"
#include "model/VideoExportOptions.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace CanvasHandles {

enum class Corner { topLeft, topRight, bottomLeft, bottomRight };

// The smallest sides a resize leaves.
constexpr double minimumSide = 0.05;
constexpr double minimumLockedWidth = 0.06;
constexpr double minimumLockedHeight = 0.04;

// The width-to-height ratio of the content box: `contentRatio` when given, else the output aspect's.
double contentRatio(VideoExportOptions::Aspect aspect, std::optional<double> contentRatio = std::nullopt);
// The content box of ratio `ratio` fitted and centred in a view of `view` points (empty without room).
QRectF contentBox(QSizeF view, double ratio);
// A normalised rectangle or point in view points.
QRectF toView(const NormRect& r, const QRectF& box);
QPointF toView(QPointF p, const QRectF& box);

// A move: the rectangle kept whole inside the box.
NormRect moved(const NormRect& start, double dx, double dy);
// A free resize from `corner`: sides held to 0.05…1, then the rectangle kept inside the box.
NormRect resized(const NormRect& start, Corner corner, double dx, double dy);
// A resize keeping the on-screen ratio `lock` (width to height) with the opposite corner fixed; only the
// horizontal part of the drag counts. `content` is the content box's size in points.
NormRect resizedLocked(const NormRect& start, Corner corner, double dx, double lock, QSizeF content);
// A point drag, held to the box.
QPointF movedPoint(QPointF start, double dx, double dy);

} // namespace CanvasHandles
