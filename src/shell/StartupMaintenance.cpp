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

QFuture<QList<RecoveredTake>> start(Steps steps) {
    auto promise = std::make_shared<QPromise<QList<RecoveredTake>>>();
    QFuture<QList<RecoveredTake>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, steps = std::move(steps)] {
        // A failure of the repair does not keep the sweep from running; the log is the only trace.
        const QList<RecoveredTake> repaired =
            run(steps.repairUnfinishedTakes, "the repair of unfinished takes");
        QThread* thread = QThread::currentThread();
        const QThread::Priority previous = thread->priority();
        thread->setPriority(QThread::LowestPriority);
        run(steps.sweepTemporaryFiles, "the sweep of temporary files");
        thread->setPriority(previous == QThread::InheritPriority ? QThread::NormalPriority : previous);
        promise->addResult(repaired);
        promise->finish();
    });
    return future;
}

} // namespace StartupMaintenance
