#pragma once

// The housekeeping of every launch, in one background task and in this order:
//   1. repair the takes that a crash or a power loss left unfinished in the recordings folder
//      (RecordingRecovery::recoverUnfinishedTakes);
//   2. sweep the temporary files older than 24 hours, the recordings folder included
//      (MaintenanceCleaner::cleanTemporaryFiles).
// The sweep looks at the recordings folder only once the repair is done, so it never meets a take whose
// files are being rewritten, nor judges a take by the date it had before its repair. Neither step deletes a
// take that no package holds; nothing waits for the task and its outcome is not reported.
//
// Threads: start() on any thread; the steps run one after the other on a thread of the shared pool, the
// sweep at the lowest priority (the thread's own priority is given back afterwards).

#include <QFuture>
#include <functional>

namespace StartupMaintenance {

inline constexpr double sweepOlderThanHours = 24.0;

struct Steps {
    std::function<void()> repairUnfinishedTakes;
    std::function<void()> sweepTemporaryFiles;
};

// The real steps, over the application's folders at the time they run.
Steps standardSteps();

// Runs the repair, then the sweep; returns at once. The future finishes when both are done.
QFuture<void> start(Steps steps = standardSteps());

} // namespace StartupMaintenance
