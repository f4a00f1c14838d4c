#pragma once

// The chapter index of a project's topic groups and the Markdown episode note.
//
// Times are on the edited timeline (deleted blocks take no time), as in the show notes and the exported
// episode, so a chapter's time is where a listener hears it. A deleted block stands at the place of its
// cut. The note is written to the private temporary folder under a name made safe from the project's name
// (a name with a path separator cannot lead elsewhere), whole or not at all; the user then moves it.

#include "model/CorvaleProject.h"
#include "model/MediaTime.h"

#include <QList>
#include <QString>
#include <optional>

namespace EpisodeNote {

struct IndexEntry {
    BlockGroup group;
    // The first kept block of the group in block order; else its first block even though deleted; none
    // when no id of the group names a block of the project.
    std::optional<TranscriptBlock> firstBlock;
    std::optional<ProgramTime> time;
};

// One entry per group, in stored group order.
QList<IndexEntry> indexEntries(const CorvaleProject& project);
// "--:--:--" without a time, else "%02d:%02d:%02d".
QString timeText(const std::optional<ProgramTime>& time);

// The Markdown note: title, theme, topic checklist with key phrases, chapters, speakers.
QString text(const CorvaleProject& project);
// The note's file name: the project's name made safe, followed by " エピソードノート.md".
QString fileName(const QString& projectName);

struct WriteResult {
    QString path;  // the written file, when it succeeded
    QString error; // the system's reason, when it failed
    bool ok() const { return error.isEmpty(); }
};
// Writes the note into the temporary folder (replacing an earlier one of the same name).
WriteResult write(const CorvaleProject& project);

// Moves `path` into `folder` under its own name (" 2", " 3", … added when the name is taken there): copied
// to a hidden name, renamed when whole, then removed from where it was. Returns the new path, or sets
// `error` and leaves the file where it was.
std::optional<QString> moveInto(const QString& path, const QString& folder, QString* error);

} // namespace EpisodeNote
