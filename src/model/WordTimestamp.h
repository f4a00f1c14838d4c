#pragma once

// One recognised word with its times in seconds on its block's source file.

#include "model/JsonCodec.h"

#include <QString>

struct WordTimestamp {
    QString text;
    double start = 0;
    double end = 0;

    static WordTimestamp fromJson(const JsonObjectReader& r) {
        return WordTimestamp{r.required<QString>(u"text"), r.required<double>(u"start"),
                             r.required<double>(u"end")};
    }
    void toJson(JsonObjectWriter& w) const {
        w.set(u"text", text);
        w.set(u"start", start);
        w.set(u"end", end);
    }
    friend bool operator==(const WordTimestamp&, const WordTimestamp&) = default;
};
