#pragma once

// How well what a widget drew stands out, measured on its pixels as a person sees them.
//
// The ground of an area is its most common colour (text and icons cover only a small part of their box); the
// area reads as well as its strongest pixel stands out from that ground, by the accessibility guidelines'
// contrast (1 to 21). Text passes at 4.5, icons and other marks at 3.

#include "app/IconContrast.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>

namespace Legibility {

inline constexpr double textMinimum = 4.5;
inline constexpr double markMinimum = 3.0;

inline double contrast(const QColor& a, const QColor& b) {
    return IconContrast::ratio(a, b);
}

// The most common colour of `area` in `shot`.
inline QColor ground(const QImage& shot, const QRect& area) {
    QHash<QRgb, int> counts;
    const QRect r = area.intersected(shot.rect());
    QRgb best = 0;
    int bestCount = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = shot.pixel(x, y) | 0xFF000000u;
            const int n = ++counts[c];
            if (n > bestCount) {
                bestCount = n;
                best = c;
            }
        }
    }
    return QColor::fromRgb(best);
}

// The contrast of the strongest pixel of `area` against the area's ground.
inline double strongest(const QImage& shot, const QRect& area) {
    const QColor base = ground(shot, area);
    const QRect r = area.intersected(shot.rect());
    double best = 1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            best = std::max(best, contrast(QColor::fromRgb(shot.pixel(x, y)), base));
        }
    }
    return best;
}

// `widget` as drawn inside the grab `shot` of `window` (at the window's scale).
inline double strongest(const QImage& shot, const QWidget* window, const QWidget* widget, int inset = 0) {
    const qreal dpr = shot.devicePixelRatio();
    const QRect box(widget->mapTo(window, QPoint(0, 0)), widget->size());
    const QRect inner = box.adjusted(inset, inset, -inset, -inset);
    return strongest(shot, QRect((inner.topLeft() * dpr), inner.size() * dpr));
}

// The first and last columns of `area` that hold text: two or more pixels standing out from the area's ground
// at 2:1 or more (a rule of one pixel's height does not count). {-1, -1} when there is none.
inline std::pair<int, int> textColumns(const QImage& shot, const QRect& area) {
    const QColor base = ground(shot, area);
    const QRect r = area.intersected(shot.rect());
    int first = -1;
    int last = -1;
    for (int x = r.left(); x <= r.right(); ++x) {
        int inked = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            inked += contrast(QColor::fromRgb(shot.pixel(x, y)), base) >= 2.0;
        }
        if (inked >= 2) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    return {first, last};
}

} // namespace Legibility
