/*
 * Converts a marker to and from JSON, with all four keys required on reading; kind is stored by
 * its case name from JsonEnumCases<MarkerKind>.
 */
#include "model/Marker.h"

#include "model/JsonCodec.h"

Marker Marker::fromJson(const JsonObjectReader& r) {
    return Marker{r.required<QUuid>(u"id"), r.required<double>(u"time"), r.required<QString>(u"label"),
                  r.required<MarkerKind>(u"kind")};
}

void Marker::toJson(JsonObjectWriter& w) const {
    w.set(u"id", id);
    w.set(u"time", time);
    w.set(u"label", label);
    w.set(u"kind", kind);
}
