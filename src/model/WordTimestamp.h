#pragma once

// One recognised word with its times in seconds on its block's source file.

#include "model/JsonRecord.h"

#include <QString>

struct WordTimestamp {
    QString text;
    double start = 0;
    double end = 0;

    static WordTimestamp fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const WordTimestamp&, const WordTimestamp&) = default;
};
