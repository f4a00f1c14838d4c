#pragma once

// Takes that a crash cut short, repaired at the next start (RecordingRecovery::recoverUnfinishedTakes),
// offered to the user as new projects of the library, the way a finished take becomes a track.
//
// Each usable take becomes one new package named "収録 " + the take's start time ("yyyy-MM-dd HH.mm", local
// time) with one track "収録 1" (or "収録 1(予備音声)" when the safety copy holds the take). The take's files
// are deleted only after its package is whole in the library; when that fails, or when no file of the take
// can be read, the files stay in the recordings folder and the notice says where.
//
// Threads: importInto on any thread (file system only); importRecoveredTakes on the main thread.

#include "audio/RecordingRecovery.h"

#include <QFuture>
#include <QList>
#include <QString>

class LibraryStore;

struct RecoveryNotice {
    enum class Kind { info, warning, error };
    Kind kind = Kind::info;
    QString text;        // Japanese, for a toast (info, warning) or an alert (error)
    QString packagePath; // the new package, when one was made
};

namespace RecoveredTakeImport {

// The project name of a take: "収録 " + its start time read from "rec-<UTC time>…", or else from `fallback`.
QString projectName(const QString& takePath, const QDateTime& fallback);

// Makes one package per usable take in `libraryFolder`; one or two notices per take (a warning when the
// safety copy was used, an error with the recordings folder when a take could not be imported). Takes
// with no file left give no notice.
QList<RecoveryNotice> importInto(const QString& libraryFolder, const QList<RecoveredTake>& takes);

// The shell's entry, on the main thread, with the results of the repair: the copying runs on the thread
// pool; the future finishes on the main thread after `library` (when given) was refreshed.
QFuture<QList<RecoveryNotice>> importRecoveredTakes(const QList<RecoveredTake>& takes, LibraryStore* library);

} // namespace RecoveredTakeImport
