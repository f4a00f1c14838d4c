#pragma once

// Helpers of the editor controller's long jobs: a failure's text, and the end of a future handed back on
// the main thread.

#include "platform/BackgroundWork.h"
#include "platform/DomainError.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <exception>
#include <type_traits>

namespace EditorJobs {

inline QString describe(std::exception_ptr error) {
    return errorText(error, QStringLiteral("不明なエラー"));
}

// Calls `done` on `context`'s thread when `future` ends, with its value or its failure.
template <class T, class Done> void whenFinished(QFuture<T> future, QObject* context, Done done) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         BackgroundOutcome<T> outcome;
                         try {
                             QFuture<T> f = watcher->future();
                             f.waitForFinished(); // rethrows a failure
                             if constexpr (std::is_void_v<T>) {
                                 outcome.value.emplace();
                             } else {
                                 outcome.value.emplace(f.result());
                             }
                         } catch (...) {
                             outcome.error = std::current_exception();
                         }
                         watcher->deleteLater();
                         done(std::move(outcome));
                     });
    watcher->setFuture(future);
}

} // namespace EditorJobs
