#pragma once

// Lists of records kept in the user preferences as one data value (a UTF-8 JSON array), read entry by
// entry: one entry that cannot be read costs that entry only, never the whole list.
//
// A stored value that did not read whole (text that is no JSON array, an entry that does not decode, a
// value of another type) is never replaced before a copy of it has been written to the folder
// "Unreadable Settings" of Application Support ("<key> <date>.json"). When that copy cannot be written,
// the list is not written either, so nothing the user had is lost without trace.
//
// Threads: main thread, like the preferences' other users of these keys.

#include "model/JsonCodec.h"
#include "platform/Preferences.h"

#include <QList>
#include <QString>

namespace StoredList {

// What was found under one key.
struct Reading {
    bool present = false; // something is stored under the key
    bool intact = true;   // it read whole: every entry decoded (true when nothing is stored)
    int skipped = 0;      // entries that could not be read
};

// The folder the copies go to.
QString unreadableCopiesFolder();

// Writes a copy of whatever is stored under `key` to unreadableCopiesFolder(). Says whether the copy is
// on disk (true also when nothing is stored).
bool writeCopy(const QString& key);

// The entries of the array under `key` that decode, in stored order.
template <class T> QList<T> load(const QString& key, Reading* reading = nullptr) {
    Reading r;
    QList<T> items;
    Preferences& prefs = Preferences::shared();
    if (!prefs.contains(key)) {
        if (reading) {
            *reading = r;
        }
        return items;
    }
    r.present = true;
    const auto data = prefs.dataValue(key);
    if (!data) {
        r.intact = false;
    } else {
        try {
            const JsonTapeLease lease(*data);
            const JsonNode root(lease.tape());
            if (root.type() != JsonNode::Type::array) {
                r.intact = false;
            } else {
                JsonNode element = root.firstChild();
                for (std::size_t i = 0; i < root.size(); ++i) {
                    try {
                        items.append(JsonCoding<T>::read(element, JsonPath(JsonPath::root(), qsizetype(i))));
                    } catch (const JsonDecodingError&) {
                        r.intact = false;
                        ++r.skipped;
                    }
                    if (i + 1 < root.size()) {
                        element = element.next();
                    }
                }
            }
        } catch (const JsonDecodingError&) {
            r.intact = false;
        }
    }
    if (reading) {
        *reading = r;
    }
    return items;
}

// Replaces the list under `key` (compact JSON, keys as written). Returns false, writing nothing, when the
// list cannot be encoded or an unreadable stored value could not be copied first.
template <class T> bool save(const QString& key, const QList<T>& items) {
    QByteArray data;
    try {
        data = JsonCodec::encode(items, JsonFormatting::compact, JsonKeyOrder::asWritten);
    } catch (const JsonEncodingError&) {
        return false;
    }
    Reading reading;
    load<T>(key, &reading);
    if (!reading.intact && !writeCopy(key)) {
        return false;
    }
    return Preferences::shared().setValue(key, data);
}

} // namespace StoredList
