#include "platform/MemoryRelease.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <malloc.h>

namespace MemoryRelease {

void now() {
    ::malloc_trim(0);
}

void soon(std::chrono::milliseconds delay) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    Q_ASSERT(QThread::currentThread() == app->thread());
    // One timer for the application, restarted by each call.
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(app);
        timer->setSingleShot(true);
        // The release walks every arena: on a worker, so that the window never waits for it.
        QObject::connect(timer, &QTimer::timeout, timer, [] { QThreadPool::globalInstance()->start(now); });
    }
    timer->start(delay);
}

} // namespace MemoryRelease
