/*
 * Converts normalised rectangles and layer placements to and from JSON; a placement nests two
 * rectangles under "crop" and "dest". A rectangle needs all four keys, while each placement key
 * falls back to a placement the caller passes in.
 */
#include "model/LayerPlacement.h"

#include "model/JsonCodec.h"

NormRect NormRect::fromJson(const JsonObjectReader& r) {
    return NormRect{r.required<double>(u"x"), r.required<double>(u"y"), r.required<double>(u"w"),
                    r.required<double>(u"h")};
}

void NormRect::toJson(JsonObjectWriter& w) const {
    w.set(u"x", x);
    w.set(u"y", y);
    // The parameter w hides the member of the same name, so the width is reached through this.
    w.set(u"w", this->w);
    w.set(u"h", h);
}

LayerPlacement LayerPlacement::fromJson(const JsonObjectReader& r) {
    return read(r, LayerPlacement{});
}

LayerPlacement LayerPlacement::read(const JsonObjectReader& r, LayerPlacement missing) {
    r.update(u"crop", missing.crop);
    r.update(u"dest", missing.dest);
    r.update(u"cornerRadius", missing.cornerRadius);
    r.update(u"contain", missing.contain);
    return missing;
}

void LayerPlacement::toJson(JsonObjectWriter& w) const {
    w.set(u"crop", crop);
    w.set(u"dest", dest);
    w.set(u"cornerRadius", cornerRadius);
    w.set(u"contain", contain);
}
