#pragma once

// Text helpers of the assistants: user-perceived characters (grapheme clusters) and the trimming rules
// the drafts use.

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>

namespace AssistantText {

// The number of grapheme clusters of `text`.
qsizetype characterCount(const QString& text);
// The first / last `count` grapheme clusters of `text` (all of it when it is shorter).
QString firstCharacters(const QString& text, qsizetype count);
QString lastCharacters(const QString& text, qsizetype count);
// `text` without white space and line breaks at both ends (Unicode white space, the ideographic space
// included).
QString trimmed(const QString& text);
// `text` without spaces and tabs at both ends; line breaks stay.
QString trimmedOfBlanks(const QString& text);

} // namespace AssistantText

namespace AssistantTasks {

// Runs `work` on the shared thread pool; the future finishes there with its result or its exception.
template <class T> QFuture<T> run(std::function<T()> work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                work();
            } else {
                promise->addResult(work());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace AssistantTasks
