#pragma once

// Where a picture goes in the designed video. Positions and sizes are fractions of the picture they
// belong to, origin at the top-left corner, y growing downward; nothing here limits them to 0…1.

#include "model/JsonRecord.h"

#include <QRectF>

struct NormRect {
    double x = 0;
    double y = 0;
    double w = 1;
    double h = 1;

    static constexpr NormRect full() { return NormRect{0, 0, 1, 1}; }
    QRectF toRectF() const { return QRectF(x, y, w, h); }

    // All four values are required.
    static NormRect fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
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

    static LayerPlacement fromJson(const JsonObjectReader& r);
    // Every key optional; a missing one keeps the value of `missing`.
    static LayerPlacement read(const JsonObjectReader& r, LayerPlacement missing);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const LayerPlacement&, const LayerPlacement&) = default;
};
