#pragma once

// SubRip (SRT) subtitles of a block list on the edited timeline, where deleted blocks are gone.
//
// Every block that is not deleted and longer than 0.01 s takes its own length on the timeline; a speech
// block with a non-empty caption gets a numbered cue. Captions longer than 22 characters (as the user
// sees them: grapheme clusters) are broken once into two lines: after a sentence mark, else at the place
// nearest the middle where a line may break: a space, or between phrases of Japanese text (the phrases come
// from the caller's segmenter; without one, between any two characters), never inside a word of a spaced
// script such as English. A single word too long for its line is broken in the middle. UTF-8 without a
// byte-order mark, "\n" line ends, one empty line between cues.
//
// The file is "<name>.srt" in the private temporary folder, the name reduced to one safe file name (a
// project name with "/" or ".." still gives one file in that folder), written whole or not at all.

#include "model/MediaTime.h"
#include "model/TranscriptBlock.h"
#include "platform/DomainError.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace ErrorDomains {
// Writing subtitles. code 1: the text could not be made; 2: the file could not be written.
inline const QString subtitle = QStringLiteral("Subtitle");
} // namespace ErrorDomains

namespace SubtitleExporter {

inline constexpr int maxPerLine = 22;

// The phrases of a text, whose concatenation is the text (the block editor's phrase segmentation).
using PhraseSegmenter = std::function<QStringList(const QString&)>;

// The SRT text of the blocks, in list order ("" when no block gives a cue).
QString srt(const QList<TranscriptBlock>& blocks, const PhraseSegmenter& phrases = {});

// Writes srt(blocks) to "<baseName>.srt" in the temporary folder ("ZephilStudio.srt" for an empty name or
// "New Project"), replacing an earlier file of that name, and returns its path. Throws a DomainError of the
// Subtitle domain.
QString writeSRT(const QList<TranscriptBlock>& blocks, const QString& baseName,
                 const PhraseSegmenter& phrases = {});

// A time of the edited timeline as "HH:MM:SS,mmm" (more digits of hours when needed); milliseconds rounded
// half away from zero, negative times (and NaN) as 0.
QString stamp(ProgramTime time);

// The caption with at most one line break: unchanged up to `maxPerLine` characters; else broken after the
// first of "、。!?！" from the seventh character on, or at the allowed place nearest the middle (see above;
// the earlier of two equally near), both parts trimmed of spaces; or in the middle.
QString wrap(const QString& text, int maxPerLine = SubtitleExporter::maxPerLine,
             const PhraseSegmenter& phrases = {});

} // namespace SubtitleExporter
