#pragma once

// A labelled time on the main recording's time line.

#include "model/JsonRecord.h"

#include <QString>
#include <QUuid>

enum class MarkerKind {
    clap,   // a detected hand clap
    manual, // added by the user at the playhead
    cue,    // added while recording
    topic,  // the start of a topic chapter
};
template <> struct JsonEnumCases<MarkerKind> {
    static constexpr std::array names{"clap", "manual", "cue", "topic"};
};

struct Marker {
    QUuid id = newRecordID();
    double time = 0; // seconds
    QString label;
    MarkerKind kind = MarkerKind::manual;

    static Marker fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const Marker&, const Marker&) = default;
};
