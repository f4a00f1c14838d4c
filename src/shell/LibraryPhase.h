#pragma once

// What the library screen lists and how a row reads.
//
// A phase filters the library: `all` shows every project, `record` those without transcript blocks (still
// to be recorded or transcribed), `refine` those with blocks. Each phase has its own empty state. A row
// shows one of three states: no audio yet, editable (with its block count), or a draft without a
// transcript.

#include "document/LibraryStore.h"

#include <QColor>
#include <QList>
#include <QString>

enum class LibraryPhase { all, record, refine };

namespace LibraryPhases {

bool includes(LibraryPhase phase, const LibraryItem& item);
// The items of `phase`, order kept.
QList<LibraryItem> filtered(const QList<LibraryItem>& items, LibraryPhase phase);

struct EmptyState {
    QString symbol;
    QString title;
    QString subtitle;
    // The empty state offers its own "新規収録" button.
    bool offersNewRecording = false;
};
EmptyState emptyState(LibraryPhase phase);

} // namespace LibraryPhases

struct LibraryRowState {
    enum class Kind { noAudio, editable, draft };

    Kind kind = Kind::draft;
    QString symbol;
    QColor symbolColour;
    QString progressText;
    QString badgeText;
    QColor badgeColour;

    // The first matching state: no audio, then at least one block, then a draft.
    static LibraryRowState of(const LibraryItem& item);
    // "状態: " + the badge text.
    QString badgeAccessibleName() const { return QStringLiteral("状態: ") + badgeText; }
};

// The system orange of the current look.
QColor systemOrange();
