#pragma once

// The housekeeping of every launch, in one background task and in this order:
//   1. repair the takes that a crash or a power loss left unfinished in the recordings folder
//      (RecordingRecovery::recoverUnfinishedTakes);
//   2. sweep the temporary files older than 24 hours, the recordings folder included
//      (MaintenanceCleaner::cleanTemporaryFiles).
// The sweep looks at the recordings folder only once the repair is done, so it never meets a take whose
// files are being rewritten, nor judges a take by the date it had before its repair. Neither step deletes a
// take that no package holds. The task's result is the list of repaired takes, which the application
// offers to the user as new projects (RecoveredTakeImport).
//
// Threads: start() on any thread; the steps run one after the other on a thread of the shared pool, the
// sweep at the lowest priority (the thread's own priority is given back afterwards).

#include "audio/RecordingRecovery.h"

#include <QFuture>
#include <QList>
#include <functional>

namespace StartupMaintenance {

inline constexpr double sweepOlderThanHours = 24.0;

struct Steps {
    std::function<QList<RecoveredTake>()> repairUnfinishedTakes;
    std::function<void()> sweepTemporaryFiles;
};

// The real steps, over the application's folders at the time they run.
Steps standardSteps();

struct Started {
    // Finishes when the repair is done, with the repaired takes (none when the repair failed).
    QFuture<QList<RecoveredTake>> repaired;
    // Finishes when the sweep is done too.
    QFuture<void> done;
};

// Runs the repair, then the sweep; returns at once.
Started start(Steps steps = standardSteps());

} // namespace StartupMaintenance
