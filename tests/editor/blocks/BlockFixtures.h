/*
 * Builders for the model types used by the block editor tests; each sets only the fields it takes
 * and leaves the rest at their defaults. Small integer ids become fixed UUIDs through uuid, so a
 * test can name blocks, groups and markers by number and compare them later.
 */
#pragma once

// Small projects for the block editor's tests.

#include "model/CorvaleProject.h"

#include <QUuid>
#include <initializer_list>

namespace BlockFixtures {

// Pads n with zeros to 12 decimal digits in the last UUID group, so uuid(7) ends in 000000000007
// and equal numbers always give equal UUIDs; shape in the list-model test reads this number back.
inline QUuid uuid(int n) {
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
}

inline TranscriptBlock block(int id, double start, double end, const QString& text = {},
                             BlockKind kind = BlockKind::speech, bool deleted = false) {
    TranscriptBlock b;
    b.id = uuid(id);
    b.start = start;
    b.end = end;
    b.text = text;
    b.kind = kind;
    b.isDeleted = deleted;
    return b;
}

inline WordTimestamp word(const QString& text, double start, double end) {
    return WordTimestamp{text, start, end};
}

// Block ids are appended in the order given, so the first one listed becomes blockIDs[0].
inline BlockGroup group(int id, const QString& title, std::initializer_list<int> blockIDs) {
    BlockGroup g;
    g.id = uuid(id);
    g.title = title;
    for (int b : blockIDs) {
        g.blockIDs.append(uuid(b));
    }
    return g;
}

inline Marker marker(int id, double time, MarkerKind kind = MarkerKind::manual, const QString& label = {}) {
    Marker m;
    m.id = uuid(id);
    m.time = time;
    m.kind = kind;
    m.label = label;
    return m;
}

} // namespace BlockFixtures
