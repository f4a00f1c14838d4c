#pragma once

// A labelled time on the main recording's time line.

#include "model/JsonCodec.h"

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

    static Marker fromJson(const JsonObjectReader& r) {
        return Marker{r.required<QUuid>(u"id"), r.required<double>(u"time"), r.required<QString>(u"label"),
                      r.required<MarkerKind>(u"kind")};
    }
    void toJson(JsonObjectWriter& w) const {
        w.set(u"id", id);
        w.set(u"time", time);
        w.set(u"label", label);
        w.set(u"kind", kind);
    }
    friend bool operator==(const Marker&, const Marker&) = default;
};
