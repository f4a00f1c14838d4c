/*
 * Builds transcript blocks and scripted-model replies for the assistants' tests, and waits for
 * asynchronous work to finish. speech and silence make blocks, while segments and plan wrap their
 * rows in a {"topics": [...]} object with the field names the extractor and the planner read.
 * waitUntil polls a condition while pumping the Qt event loop, and none of the helpers keeps any
 * state.
 */
#pragma once

// What the assistants' tests share: blocks and replies made briefly, and waiting for the event loop.

#include "model/TranscriptBlock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <gtest/gtest.h>

namespace AssistantsFixture {

inline TranscriptBlock speech(const QString& text, double start = 0, double end = 1, bool deleted = false) {
    // Every call gets a fresh random id, so two blocks with the same text stay distinct when a
    // group lists block ids.
    TranscriptBlock block;
    block.id = QUuid::createUuid();
    block.text = text;
    block.start = start;
    block.end = end;
    block.isDeleted = deleted;
    block.kind = BlockKind::speech;
    return block;
}

inline TranscriptBlock silence(double start = 0, double end = 1) {
    // Built through speech so it also gets its own id and is not deleted; only the kind and the
    // empty text differ.
    TranscriptBlock block = speech(QString(), start, end);
    block.kind = BlockKind::silence;
    return block;
}

inline QJsonObject segments(const QList<std::tuple<QString, int, int>>& list) {
    QJsonArray topics;
    for (const auto& [title, start, end] : list) {
        topics.append(QJsonObject{{"title", title}, {"startIndex", start}, {"endIndex", end}});
    }
    return QJsonObject{{"topics", topics}};
}

inline QJsonObject plan(const QList<std::pair<QString, QString>>& list) {
    QJsonArray topics;
    for (const auto& [title, note] : list) {
        topics.append(QJsonObject{{"title", title}, {"note", note}});
    }
    return QJsonObject{{"topics", topics}};
}

// Runs the event loop until `done` holds (or fails the test after a while).
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10'000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "timed out waiting";
            return false;
        }
        // Each pass handles pending events for at most 10 ms, so queued results reach the
        // controller; ADD_FAILURE is non-fatal, so the caller carries on after a timeout.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace AssistantsFixture
