#pragma once

// Where a picture goes in the designed video. Positions and sizes are fractions of the picture they
// belong to, origin at the top-left corner, y growing downward; nothing here limits them to 0…1.

#include "model/JsonCodec.h"

#include <QRectF>

struct NormRect {
    double x = 0;
    double y = 0;
    double w = 1;
    double h = 1;

    static constexpr NormRect full() { return NormRect{0, 0, 1, 1}; }
    QRectF toRectF() const { return QRectF(x, y, w, h); }

    // All four values are required.
    static NormRect fromJson(const JsonObjectReader& r) {
        return NormRect{r.required<double>(u"x"), r.required<double>(u"y"), r.required<double>(u"w"),
                        r.required<double>(u"h")};
    }
    void toJson(JsonObjectWriter& w) const {
        w.set(u"x", x);
        w.set(u"y", y);
        w.set(u"w", this->w);
        w.set(u"h", h);
    }
    friend bool operator==(const NormRect&, const NormRect&) = default;
};

// The part of a source picture that is shown (crop) and the rectangle of the output frame it fills (dest).
struct LayerPlacement {
    NormRect crop = NormRect::full();
    NormRect dest = NormRect::full();
    double cornerRadius = 0; // fraction of the destination's shorter side
    bool contain = false;    // true: fitted whole (letterboxed); false: fills dest, cut to it

    // The whole source filling the whole frame.
    static constexpr LayerPlacement full() { return LayerPlacement{}; }

    static LayerPlacement fromJson(const JsonObjectReader& r) { return read(r, LayerPlacement{}); }
    // Every key optional; a missing one keeps the value of `missing`.
    static LayerPlacement read(const JsonObjectReader& r, LayerPlacement missing) {
        r.update(u"crop", missing.crop);
        r.update(u"dest", missing.dest);
        r.update(u"cornerRadius", missing.cornerRadius);
        r.update(u"contain", missing.contain);
        return missing;
    }
    void toJson(JsonObjectWriter& w) const {
        w.set(u"crop", crop);
        w.set(u"dest", dest);
        w.set(u"cornerRadius", cornerRadius);
        w.set(u"contain", contain);
    }
    friend bool operator==(const LayerPlacement&, const LayerPlacement&) = default;
};
