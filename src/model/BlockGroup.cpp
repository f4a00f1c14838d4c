/*
 * Reads and writes a block group as a JSON object with id, title and blockIDs, all three required
 * when read.
 */
#include "model/BlockGroup.h"

#include "model/JsonCodec.h"

BlockGroup BlockGroup::fromJson(const JsonObjectReader& r) {
    return BlockGroup{r.required<QUuid>(u"id"), r.required<QString>(u"title"),
                      r.required<QList<QUuid>>(u"blockIDs")};
}

void BlockGroup::toJson(JsonObjectWriter& w) const {
    w.set(u"id", id);
    w.set(u"title", title);
    w.set(u"blockIDs", blockIDs);
}
