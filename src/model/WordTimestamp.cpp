/*
 * Converts a recognised word to and from JSON. All three fields are required, and the times are
 * read without clamping.
 */
#include "model/WordTimestamp.h"

#include "model/JsonCodec.h"

WordTimestamp WordTimestamp::fromJson(const JsonObjectReader& r) {
    return WordTimestamp{r.required<QString>(u"text"), r.required<double>(u"start"),
                         r.required<double>(u"end")};
}

void WordTimestamp::toJson(JsonObjectWriter& w) const {
    w.set(u"text", text);
    w.set(u"start", start);
    w.set(u"end", end);
}
