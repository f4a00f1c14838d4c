#pragma once

// A titled topic chapter over the blocks, by block id. Ids that match no block are kept as they are.

#include "model/JsonRecord.h"

#include <QList>
#include <QString>
#include <QUuid>

struct BlockGroup {
    QUuid id = newRecordID();
    QString title;
    QList<QUuid> blockIDs;

    static BlockGroup fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const BlockGroup&, const BlockGroup&) = default;
};
