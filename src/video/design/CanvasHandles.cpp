/*
 * Converts between fractions of the content box and view points, and computes the rectangle or
 * point a handle drag yields. contentRatio and contentBox place the box in the view, and toView
 * maps stored values into it for drawing. moved, resized, resizedLocked and movedPoint each take
 * the value at the drag's start plus the drag's total step and clamp the result back into 0…1. The
 * functions are pure and share no state.
 */
#include "video/design/CanvasHandles.h"

#include <algorithm>

namespace CanvasHandles {

double contentRatio(VideoExportOptions::Aspect aspect, std::optional<double> ratio) {
    if (ratio) {
        return *ratio;
    }
    switch (aspect) {
    case VideoExportOptions::Aspect::landscape:
        return 16.0 / 9.0;
    case VideoExportOptions::Aspect::portrait:
        return 0.5625;
    case VideoExportOptions::Aspect::square:
        return 1.0;
    }
    return 16.0 / 9.0;
}

// The box is fitted by width first and falls back to fitting by height. Example: a 400×400 view at
// 16/9 gives 400×225, which fits, so the box is (0, 87.5, 400, 225). An 800×300 view needs 450
// high, so it becomes 533.3×300 at x 133.3.
QRectF contentBox(QSizeF view, double ratio) {
    const double w = view.width();
    const double h = view.height();
    // Negated comparisons make NaN sizes and ratios give the empty rectangle too.
    if (!(w > 0) || !(h > 0) || !(ratio > 0)) {
        return QRectF();
    }
    double cw = w;
    double ch = w / ratio;
    if (!(w / ratio <= h)) {
        cw = h * ratio;
        ch = h;
    }
    return QRectF((w - cw) / 2, (h - ch) / 2, cw, ch);
}

QRectF toView(const NormRect& r, const QRectF& box) {
    return QRectF(box.left() + r.x * box.width(), box.top() + r.y * box.height(), r.w * box.width(),
                  r.h * box.height());
}

QPointF toView(QPointF p, const QRectF& box) {
    return QPointF(box.left() + p.x() * box.width(), box.top() + p.y() * box.height());
}

NormRect moved(const NormRect& s, double dx, double dy) {
    NormRect r = s;
    // The lower bound applies first, then the upper one. Example: x 0.5 and w 0.4 moved by 0.3
    // gives 0.8, which is held to 0.6 so the right edge stays at 1.
    r.x = std::min(std::max(s.x + dx, 0.0), 1 - s.w);
    r.y = std::min(std::max(s.y + dy, 0.0), 1 - s.h);
    return r;
}

NormRect resized(const NormRect& s, Corner corner, double dx, double dy) {
    NormRect r = s;
    switch (corner) {
    case Corner::topLeft:
        r = NormRect{s.x + dx, s.y + dy, s.w - dx, s.h - dy};
        break;
    case Corner::topRight:
        r = NormRect{s.x, s.y + dy, s.w + dx, s.h - dy};
        break;
    case Corner::bottomLeft:
        r = NormRect{s.x + dx, s.y, s.w - dx, s.h + dy};
        break;
    case Corner::bottomRight:
        r = NormRect{s.x, s.y, s.w + dx, s.h + dy};
        break;
    }
    // Sides are clamped before the position, so the position bound 1 − w uses the final width.
    r.w = std::clamp(r.w, minimumSide, 1.0);
    r.h = std::clamp(r.h, minimumSide, 1.0);
    r.x = std::min(std::max(r.x, 0.0), 1 - r.w);
    r.y = std::min(std::max(r.y, 0.0), 1 - r.h);
    return r;
}

NormRect resizedLocked(const NormRect& s, Corner corner, double dx, double lock, QSizeF content) {
    const bool left = corner == Corner::topLeft || corner == Corner::bottomLeft;
    const bool top = corner == Corner::topLeft || corner == Corner::topRight;
    // k turns the on-screen ratio into fractions: h = k·w. Example: a 1600×900 box with lock 1
    // gives k ≈ 1.778, so a width of 0.3 gives a height of about 0.533.
    const double k = content.width() / (content.height() * lock);
    const double step = left ? -dx : dx;
    // The room is the span from the fixed opposite edge to the box's edge. A left corner keeps the
    // right edge s.x + s.w fixed, so it can grow to that width.
    const double roomW = left ? s.x + s.w : 1 - s.x;
    const double roomH = top ? s.y + s.h : 1 - s.y;
    double w = std::min(std::max(s.w + step, minimumLockedWidth), roomW);
    double h = k * w;
    // When the height runs out of room it is capped, and the width is recomputed from it so the
    // ratio holds.
    if (h > roomH) {
        h = roomH;
        w = h / k;
    }
    // The minimum height is applied last and wins over the room limit; the width again follows
    // from k.
    if (h < minimumLockedHeight) {
        h = minimumLockedHeight;
        w = minimumLockedHeight / k;
    }
    // Left and top corners are anchored at the fixed right or bottom edge, so x and y are
    // recomputed from the new size.
    return NormRect{left ? (s.x + s.w) - w : s.x, top ? (s.y + s.h) - h : s.y, w, h};
}

QPointF movedPoint(QPointF start, double dx, double dy) {
    return QPointF(std::clamp(start.x() + dx, 0.0, 1.0), std::clamp(start.y() + dy, 0.0, 1.0));
}

} // namespace CanvasHandles
