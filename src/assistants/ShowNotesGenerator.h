#pragma once

// Show notes of an edited episode: title ideas and a summary written by the language model, and the
// chapters taken from the topic groups, rendered as Markdown.
//
// It always gives a result: when the model cannot be used, the transcript is empty or the request fails,
// the summary is the first 280 characters of the transcript and the titles are those of the first three
// chapters (the show name when there are none). Chapter times are on the edited timeline: deleted blocks
// take no time. Nothing is written anywhere.

#include "model/BlockGroup.h"
#include "model/MediaTime.h"
#include "model/TranscriptBlock.h"
#include "platform/LanguageModel.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QStringList>

namespace ShowNotesGenerator {

struct Chapter {
    ProgramTime time;
    QString title;
    bool operator==(const Chapter&) const = default;
};

struct Result {
    QStringList titles;
    QString summary;
    QList<Chapter> chapters;

    QString markdown(const QString& showName) const;
    bool operator==(const Result&) const = default;
};

// Where each kept block starts on the edited timeline: the blocks before it that are not deleted, each
// counted with its length (a negative or non-finite length counts 0). A repeated id keeps the later value.
// With `withDeleted`, a deleted block is given the time at which it would have begun (the cut's place),
// without taking any time itself.
QHash<QUuid, ProgramTime> programStarts(const QList<TranscriptBlock>& blocks, bool withDeleted = false);

// One chapter per group whose first block is kept, sorted by time (stable).
QList<Chapter> chapters(const QList<TranscriptBlock>& blocks, const QList<BlockGroup>& groups);
// The kept speech text, joined by line feeds and trimmed.
QString transcriptText(const QList<TranscriptBlock>& blocks);
// "%02d:%02d:%02d" of whole seconds (truncated toward zero).
QString formatTimestamp(double seconds);

// ShowNotesAI { titles, summary } and the instructions naming the show.
GenerationSchema schema();
QString instructions(const QString& showName);

// Blocking; never fails.
Result generateBlocking(const QList<TranscriptBlock>& blocks, const QList<BlockGroup>& groups,
                        const QString& showName, LanguageModel& model);
// On the thread pool; never fails.
QFuture<Result> generate(const QList<TranscriptBlock>& blocks, const QList<BlockGroup>& groups,
                         const QString& showName,
                         std::shared_ptr<LanguageModel> model = LanguageModels::current());

} // namespace ShowNotesGenerator
