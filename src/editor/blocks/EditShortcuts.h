#pragma once

// The two one-step clean-ups of a transcript: dropping Japanese filler words from speech blocks (each block
// is rebuilt from its runs of other words) and shortening long pauses held in silence blocks. Pure
// functions over a block list; the caller writes the result into the project as one undo step.
//
// A word is a filler when its text, trimmed and without "ー", "〜", "、" and "。", is one of the normalised
// fillers. A silence block is long when it lasts more than maxSilence + 0.05 s.
//
// Threads: any; the functions share nothing but constant tables.

#include "model/TranscriptBlock.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace EditShortcuts {

// The filler words as the user knows them.
const QStringList& fillers();
// Whether one word's text is a filler.
bool isFiller(const QString& wordText);

int countFillers(const QList<TranscriptBlock>& blocks);
int countLongSilences(const QList<TranscriptBlock>& blocks, double maxSilence);
// The new block list: fillers dropped (when removeFillers) and long silences cut to maxSilence (when
// trimSilence). A speech block made only of fillers stays, deleted, with its id.
QList<TranscriptBlock> apply(const QList<TranscriptBlock>& blocks, bool removeFillers, bool trimSilence,
                             double maxSilence);
// The new speech blocks made of the runs of non-filler words of `block` (new ids, times of their words).
QList<TranscriptBlock> keptSegments(const TranscriptBlock& block);

} // namespace EditShortcuts
