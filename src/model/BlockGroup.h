#pragma once

// A titled topic chapter over the blocks, by block id. Ids that match no block are kept as they are.

#include "model/JsonCodec.h"

#include <QList>
#include <QString>
#include <QUuid>

struct BlockGroup {
    QUuid id = newRecordID();
    QString title;
    QList<QUuid> blockIDs;

    static BlockGroup fromJson(const JsonObjectReader& r) {
        return BlockGroup{r.required<QUuid>(u"id"), r.required<QString>(u"title"),
                          r.required<QList<QUuid>>(u"blockIDs")};
    }
    void toJson(JsonObjectWriter& w) const {
        w.set(u"id", id);
        w.set(u"title", title);
        w.set(u"blockIDs", blockIDs);
    }
    friend bool operator==(const BlockGroup&, const BlockGroup&) = default;
};
