#pragma once

// Waits for a QFuture while the calling thread's event loop keeps running (so that loopback servers and
// queued continuations on this thread make progress), then gives its result or rethrows its failure.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <stdexcept>

namespace TestSupport {

template <class T> T await(QFuture<T> future, int timeoutMs = 20'000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished()) {
        if (deadline.hasExpired()) {
            throw std::runtime_error("timed out waiting for a future");
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished(); // rethrows a failure
    } else {
        return future.result();
    }
}

// Keeps the event loop running for `ms` milliseconds.
inline void spin(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace TestSupport
