/*
 * Computes the drawing data for themed surfaces: card and pill styles for each look, superellipse
 * and capsule paths, the background decor layout, the gradient stops of a blurred disc, a
 * three-pass box blur that approximates a Gaussian, and a damped spring curve used for timing. The
 * style functions read only the AppTheme they are given and scale corner radii by its cornerScale.
 * The path, blur and spring helpers do not use the theme at all.
 */
#include "app/StyleKit.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

QColor alpha(QColor c, double opacity) {
    // Multiplies the current alpha, so a colour that is already translucent gets fainter still.
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

} // namespace

namespace StyleKit {

QColor materialWash() {
    return QColor::fromRgbF(0.92f, 0.96f, 0.93f, 0.10f);
}

// A dark look draws a translucent material over a fixed wash with a white stroke. Light looks draw
// the card fill: velmar with an ink stroke and a hard shadow (radius 0, offset 4,4), the others
// with an accent stroke and a soft accent shadow. A radius of 16 on velmar (scale 0.35) becomes
// 5.6.
SurfaceStyle glassCard(qreal cornerRadius, const AppTheme& theme) {
    SurfaceStyle s;
    s.cornerRadius = cornerRadius * theme.cornerScale;
    if (theme.isDark) {
        s.material = true;
        s.fill = materialWash();
        s.stroke = QColor::fromRgbF(1, 1, 1, 0.45f);
        s.strokeWidth = 1;
        s.shadowColour = alpha(theme.accentDeep, 0.08);
        s.shadowRadius = 18;
        s.shadowOffset = {0, 8};
        return s;
    }
    s.fill = theme.cardFill;
    if (theme.id == ThemeID::velmar) {
        s.stroke = alpha(theme.ink, 0.55);
        s.strokeWidth = 1.5;
        s.shadowColour = alpha(theme.ink, 0.18);
        s.shadowRadius = 0;
        s.shadowOffset = {4, 4};
    } else {
        s.stroke = alpha(theme.accent, 0.45);
        s.strokeWidth = 2;
        s.shadowColour = alpha(theme.accent, 0.22);
        s.shadowRadius = 12;
        s.shadowOffset = {0, 7};
    }
    return s;
}

// A disabled pill has no surface at all. A pill is a capsule, so it takes no corner radius.
std::optional<SurfaceStyle> pillGlass(bool enabled, const AppTheme& theme) {
    if (!enabled) {
        return std::nullopt;
    }
    SurfaceStyle s;
    s.shape = SurfaceStyle::Shape::capsule;
    if (theme.isDark) {
        s.material = true;
        s.fill = materialWash();
        s.stroke = QColor::fromRgbF(1, 1, 1, 0.5f);
        s.strokeWidth = 1;
        s.shadowColour = alpha(theme.accentDeep, 0.08);
        s.shadowRadius = 10;
        s.shadowOffset = {0, 4};
    } else {
        s.fill = theme.cardFill;
        s.stroke = theme.cardStroke;
        s.strokeWidth = 1;
        s.shadowColour = alpha(theme.accentDeep, 0.1);
        s.shadowRadius = 8;
        s.shadowOffset = {0, 3};
    }
    return s;
}

SurfaceStyle forestGlass(qreal cornerRadius, double strokeOpacity, const AppTheme& theme) {
    SurfaceStyle s;
    s.cornerRadius = cornerRadius * theme.cornerScale;
    s.fill = theme.cardFill;
    // strokeOpacity is used only on dark looks; light looks ignore it and use their card stroke.
    s.stroke = theme.isDark ? alpha(theme.ink, strokeOpacity) : theme.cardStroke;
    s.strokeWidth = 1;
    return s;
}

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    // An empty rectangle gives an empty path, and a radius of zero or less gives a plain
    // rectangle.
    if (rect.isEmpty()) {
        return path;
    }
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    // Each corner is a quarter of the superellipse |x|^4 + |y|^4 = 1 stretched over `extent`; the
    // extent is chosen so that the corner cuts about as deep as a circular one of the same radius.
    const qreal limit = std::min(rect.width(), rect.height()) / 2.0;
    // For example, radius 20 on a 40 by 100 rectangle gives min(32, 20) = 20, so each corner
    // reaches the middle of the short side.
    const qreal extent = std::min(radius * 1.6, limit);
    constexpr int steps = 12;
    constexpr double n = 4.0;
    auto corner = [&](QPointF centre, qreal sx, qreal sy, bool startOnVertical) {
        for (int i = 0; i <= steps; ++i) {
            // With n = 4 the exponent 2/n is 0.5, so x^4 + y^4 = cos^2 + sin^2 = 1: each point
            // lies on the curve. At t = π/4 both x and y are about 0.841. startOnVertical reverses
            // the sweep, so each corner starts where the previous edge ended.
            const double t = (startOnVertical ? double(i) : double(steps - i)) / steps * M_PI_2;
            const double c = std::cos(t);
            const double s = std::sin(t);
            const double x = std::copysign(std::pow(std::abs(c), 2.0 / n), c);
            const double y = std::copysign(std::pow(std::abs(s), 2.0 / n), s);
            const QPointF p(centre.x() + sx * x * extent, centre.y() + sy * y * extent);
            // Only the very first point starts the path. Every later point, including the first
            // point of the next corner, is joined by a line, and these joins form the straight
            // edges.
            if (path.elementCount() == 0) {
                path.moveTo(p);
            } else {
                path.lineTo(p);
            }
        }
    };
    const qreal l = rect.left(), r = rect.right(), t = rect.top(), b = rect.bottom();
    // Clockwise from the top-right corner.
    corner({r - extent, t + extent}, 1, -1, false);
    corner({r - extent, b - extent}, 1, 1, true);
    corner({l + extent, b - extent}, -1, 1, false);
    corner({l + extent, t + extent}, -1, -1, true);
    // Draws the left edge back to the first point.
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    // Half the shorter side as the radius makes both ends fully round.
    const qreal r = std::min(rect.width(), rect.height()) / 2.0;
    path.addRoundedRect(rect, r, r);
    return path;
}

QRectF strokeInset(const QRectF& rect, qreal width) {
    // Moving each side in by half the stroke keeps a stroke centred on the path inside the
    // rectangle: width 2 on a 100 by 50 rectangle at 0,0 gives a 98 by 48 rectangle at 1,1.
    const qreal h = width / 2.0;
    return rect.adjusted(h, h, -h, -h);
}

DecorLayout decorLayout(const AppTheme& theme, const QSizeF& size) {
    const qreal w = size.width();
    const qreal h = size.height();
    DecorLayout layout;
    // A layer is centred in a stack `stackWidth` wide and `h` tall at the top-left, then offset.
    auto glow = [&](qreal stackWidth, QColor colour, qreal frameWidth, qreal blur, qreal dx, qreal dy) {
        layout.glows.append(
            Glow{QPointF(stackWidth / 2.0 + dx, h / 2.0 + dy), std::min(frameWidth, h), colour, blur});
    };
    switch (theme.decor) {
    case BackgroundDecor::forestGlow:
        glow(0.6 * w, alpha(theme.accentLight, 0.24), 0.55 * w, 90, -0.22 * w, -0.2 * h);
        glow(0.6 * w, alpha(theme.accent, 0.28), 0.6 * w, 110, 0.35 * w, 0.55 * h);
        break;
    case BackgroundDecor::nimoraBokeh: {
        glow(0.6 * w, alpha(theme.accent, 0.2), 0.6 * w, 90, -0.25 * w, -0.18 * h);
        glow(0.6 * w, alpha(theme.accentBright, 0.35), 0.5 * w, 80, 0.3 * w, 0.5 * h);
        static constexpr qreal sizes[] = {30, 18, 44, 24, 14};
        static constexpr qreal px[] = {0.14, 0.78, 0.55, 0.3, 0.88};
        static constexpr qreal py[] = {0.2, 0.3, 0.72, 0.85, 0.6};
        for (int i = 0; i < 5; ++i) {
            glow(0.6 * w, QColor::fromRgbF(1, 1, 1, 0.5f), sizes[i], 2, px[i] * w - 0.5 * w,
                 py[i] * h - 0.5 * h);
        }
        break;
    }
    case BackgroundDecor::paperGrid: {
        // The paper look's glow uses the full width as its stack, unlike the other two looks.
        glow(w, alpha(theme.accent, 0.14), 0.5 * w, 90, 0.34 * w, -0.3 * h);
        layout.lineColour = alpha(theme.ink, 0.04);
        // Lines fall every sixteenth of the height and leave out both edges: h = 800 gives step 50
        // and 15 lines, from 50 to 750. Checking for a positive step stops the loop from running
        // forever when the height is zero.
        const qreal step = h * 0.0625;
        if (step > 0) {
            for (int i = 1; i * step < h; ++i) {
                layout.ruledLines.append(i * step);
            }
        }
        break;
    }
    }
    return layout;
}

qreal blurredDiscExtent(qreal radius, qreal sigma) {
    // Adds three sigmas beyond the rim; a negative sigma counts as zero.
    return radius + 3.0 * std::max<qreal>(sigma, 0);
}

QList<QPair<qreal, qreal>> blurredDiscStops(qreal radius, qreal sigma, qreal outerRadius, int steps) {
    QList<QPair<qreal, qreal>> stops;
    // Returns steps + 1 pairs of (position, coverage), with the position running from 0 at the
    // centre to 1 at outerRadius. At least three stops are returned.
    steps = std::max(steps, 2);
    for (int i = 0; i <= steps; ++i) {
        const qreal pos = qreal(i) / steps;
        const qreal d = pos * outerRadius;
        qreal coverage;
        if (sigma <= 0) {
            // With no blur the edge is hard: full coverage up to the radius, none beyond it.
            coverage = d <= radius ? 1.0 : 0.0;
        } else {
            // A one-dimensional edge profile across the rim; close enough for discs much larger than sigma,
            // and capped by the centre's own coverage for small ones.
            const qreal centre = std::erf(radius / (sigma * M_SQRT2));
            // At the rim, erfc(0) = 1 gives a coverage of 0.5. For a disc whose radius equals
            // sigma, the centre's own coverage is erf(1/√2), about 0.683, which caps every stop
            // inside the rim.
            coverage = std::min(centre, 0.5 * std::erfc((d - radius) / (sigma * M_SQRT2)));
        }
        stops.append({pos, std::clamp<qreal>(coverage, 0, 1)});
    }
    return stops;
}

QImage blurred(const QImage& source, qreal sigma) {
    // The image is always converted to premultiplied ARGB32, so each pixel is one quint32 with
    // four 8-bit channels that boxLine takes apart by shifting. A sigma of 0.3 or less, or a null
    // image, returns the converted copy unblurred.
    QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sigma <= 0.3 || img.isNull()) {
        return img;
    }
    // Three box blurs whose widths add up to a Gaussian of `sigma`.
    const int passes = 3;
    // For sigma 2: ideal = √17 ≈ 4.12, wl = 4, made odd as 3, wu = 5, mIdeal = (48 − 27 − 36 − 9)
    // / −16 = 1.5, so m = 2. That gives two passes of width 3 (r = 1) and one of width 5 (r = 2).
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int wl = int(std::floor(ideal));
    if (wl % 2 == 0) {
        --wl;
    }
    const int wu = wl + 2;
    const double mIdeal =
        (12.0 * sigma * sigma - passes * wl * wl - 4.0 * passes * wl - 3.0 * passes) / (-4.0 * wl - 4.0);
    const int m = int(std::round(mIdeal));
    const int w = img.width();
    const int h = img.height();
    // Sized to the longer side, so the same buffers serve both the row passes and the column
    // passes.
    std::vector<quint32> line(std::max(w, h));
    std::vector<quint32> out(std::max(w, h));
    auto boxLine = [&](int length, int r) {
        // Running sums per channel; beyond the ends the edge pixel repeats.
        qint64 sum[4] = {0, 0, 0, 0};
        // Clamping the index repeats the edge pixel beyond either end. This needs a length of at
        // least 1, which a non-null image provides.
        auto at = [&](int i) { return line[std::clamp(i, 0, length - 1)]; };
        auto add = [&](quint32 px, int sign) {
            for (int c = 0; c < 4; ++c) {
                sum[c] += sign * qint64((px >> (8 * c)) & 0xff);
            }
        };
        const int width = 2 * r + 1;
        // Fills the window from −r to r for the first pixel. Each later step adds the pixel
        // entering on the right and drops the one leaving on the left, so the cost does not grow
        // with r.
        for (int i = -r; i <= r; ++i) {
            add(at(i), 1);
        }
        for (int i = 0; i < length; ++i) {
            quint32 px = 0;
            for (int c = 0; c < 4; ++c) {
                // Adding half the width before the integer division rounds to the nearest value.
                // An average of bytes stays within 0 to 255, so the channels never spill into each
                // other.
                px |= quint32((sum[c] + width / 2) / width) << (8 * c);
            }
            out[i] = px;
            add(at(i + r + 1), 1);
            add(at(i - r), -1);
        }
    };
    // The box blur separates into rows and columns, so each pass blurs every row and then every
    // column with the same radius.
    for (int pass = 0; pass < passes; ++pass) {
        const int r = ((pass < m ? wl : wu) - 1) / 2;
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<quint32*>(img.scanLine(y));
            std::copy(row, row + w, line.begin());
            boxLine(w, r);
            std::copy(out.begin(), out.begin() + w, row);
        }
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) {
                // A column's pixels are one scan line apart, so they are copied into the line
                // buffer first and written back afterwards.
                line[y] = reinterpret_cast<const quint32*>(img.constScanLine(y))[x];
            }
            boxLine(h, r);
            for (int y = 0; y < h; ++y) {
                reinterpret_cast<quint32*>(img.scanLine(y))[x] = out[y];
            }
        }
    }
    return img;
}

double SpringCurve::value(double t) const {
    if (t <= 0) {
        return 0;
    }
    // The response is floored at 1e-3 to avoid dividing by zero; any time at or before 0 already
    // returned 0.
    const double omega = 2.0 * M_PI / std::max(response, 1e-3);
    const double zeta = dampingFraction;
    if (zeta >= 1.0) {
        // Any damping of 1 or more uses the critically damped form. With response 0.5 and t = 0.5,
        // ω ≈ 12.57 and the value is 1 − e^−6.28 × 7.28 ≈ 0.986.
        return 1.0 - std::exp(-omega * t) * (1.0 + omega * t);
    }
    const double wd = omega * std::sqrt(1.0 - zeta * zeta);
    // The underdamped form oscillates at the damped frequency wd and overshoots 1 before it
    // settles.
    return 1.0 - std::exp(-zeta * omega * t) * (std::cos(wd * t) + zeta * omega / wd * std::sin(wd * t));
}

double SpringCurve::settlingTime() const {
    const double omega = 2.0 * M_PI / std::max(response, 1e-3);
    const double zeta = std::clamp(dampingFraction, 0.05, 1.0);
    // The time for the envelope e^(−ζωt) to fall to a thousandth is ln 1000 / (ζω). Clamping
    // damping to at least 0.05 keeps this finite, and critical damping adds 2/ω for the (1 + ωt)
    // factor. Response 1 with ζ = 1 gives about 1.10 + 0.32 = 1.42 s.
    return std::log(1000.0) / (zeta * omega) + (zeta >= 1.0 ? 2.0 / omega : 0.0);
}

} // namespace StyleKit
