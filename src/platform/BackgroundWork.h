#pragma once

// A long job on a worker thread, its result handed back on the main thread.
//
// `work` runs on `pool`; whatever it returns, or the exception it throws, reaches `done` through a queued
// call on `context`'s thread. The owner of `context` must wait for `pool` (QThreadPool::waitForDone) before
// `context` goes away, so a worker never posts to a destroyed object.

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

template <class T> struct BackgroundOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// A job without a result.
struct BackgroundUnit {};
template <> struct BackgroundOutcome<void> {
    std::optional<BackgroundUnit> value;
    std::exception_ptr error;
};

template <class Work, class Done>
void runInBackground(QThreadPool& pool, QObject* context, Work work, Done done) {
    using T = std::invoke_result_t<Work>;
    pool.start([context, work = std::move(work), done = std::move(done)]() mutable {
        BackgroundOutcome<T> outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); },
            Qt::QueuedConnection);
    });
}
