#include "shell/StartupMaintenance.h"

#include "audio/RecordingRecovery.h"
#include "document/MaintenanceCleaner.h"
#include "platform/AppPaths.h"

#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtGlobal>
#include <exception>
#include <memory>

namespace {

template <class Result> Result run(const std::function<Result()>& step, const char* what) {
    if (!step) {
        return Result();
    }
    try {
        return step();
    } catch (const std::exception& e) {
        qWarning("Start-up maintenance: %s failed: %s", what, e.what());
    } catch (...) {
        qWarning("Start-up maintenance: %s failed", what);
    }
    return Result();
}

} // namespace

namespace StartupMaintenance {

Steps standardSteps() {
    Steps steps;
    steps.repairUnfinishedTakes = [] {
        return RecordingRecovery::recoverUnfinishedTakes(AppPaths::recordingsFolder());
    };
    steps.sweepTemporaryFiles = [] { MaintenanceCleaner::cleanTemporaryFiles(sweepOlderThanHours); };
    return steps;
}

Started start(Steps steps) {
    auto repairedPromise = std::make_shared<QPromise<QList<RecoveredTake>>>();
    auto donePromise = std::make_shared<QPromise<void>>();
    Started started{repairedPromise->future(), donePromise->future()};
    repairedPromise->start();
    donePromise->start();
    QThreadPool::globalInstance()->start([repairedPromise, donePromise, steps = std::move(steps)] {
        // A failure of the repair does not keep the sweep from running; the log is the only trace.
        const QList<RecoveredTake> repaired =
            run(steps.repairUnfinishedTakes, "the repair of unfinished takes");
        // The repaired takes are handed on at once: a slow sweep on a busy machine never holds them back
        // (they are dated now, so the sweep leaves them alone meanwhile).
        repairedPromise->addResult(repaired);
        repairedPromise->finish();
        QThread* thread = QThread::currentThread();
        const QThread::Priority previous = thread->priority();
        thread->setPriority(QThread::LowestPriority);
        run(steps.sweepTemporaryFiles, "the sweep of temporary files");
        thread->setPriority(previous == QThread::InheritPriority ? QThread::NormalPriority : previous);
        donePromise->finish();
    });
    return started;
}

} // namespace StartupMaintenance
