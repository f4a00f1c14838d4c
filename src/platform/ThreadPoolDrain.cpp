#include "platform/ThreadPoolDrain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>

namespace ThreadPoolDrain {

bool finish(QThreadPool& pool, std::chrono::milliseconds bound) {
    const QDeadlineTimer deadline(bound);
    // Short waits, so that a job waiting on this thread is served within a few milliseconds.
    while (!pool.waitForDone(10)) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace ThreadPoolDrain
