#pragma once

// The block list's edits as plain functions of a project (or a block) and their arguments. They change the
// value they are given and nothing else; BlockListEditor applies them to a document as undo steps.
//
// Blocks, markers and groups are always found by id in the project given, never by position or by the
// caller's copy; an id that names nothing makes the edit change nothing.
//
// Times of blocks, words and markers are source times (seconds of the block's source recording).

#include "model/CorvaleProject.h"
#include "model/MediaTime.h"

#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

namespace BlockEdits {

// A split time must lie more than this inside the block (the block list's split).
inline constexpr double rangeMargin = 0.1;
// The cut must lie more than this inside the block; also the least length a trim leaves.
inline constexpr double cutMargin = 0.05;

inline const QString splitOutOfRangeText = QStringLiteral("分割位置がブロックの範囲外です。");
inline const QString splitTooCloseText = QStringLiteral("この位置では分割できません(単語境界が近すぎます)。");

struct SplitHalves {
    TranscriptBlock first;  // the block itself (same id), up to the cut
    TranscriptBlock second; // a new block from the cut
};

// Which rules divide a block without usable word times.
enum class SplitRules {
    blockList, // the list's menu and action bar: k in 1 … n − 1, a range rule of 0.1 s first
    playhead,  // the editor window's split at the playhead: k in 1 … max(n, 2) − 1, no range rule
};

// The halves of `block` cut at `at`, or the Japanese refusal. At a word boundary when a word starts at or
// after `at` and it is not the first word (the words and their texts follow the cut); otherwise at `at`
// itself, dividing the text by user-perceived characters in proportion and dropping the words.
// Both halves keep the block's kind, source file, channel gains and focus region; the second has a new id.
// A block with neither text nor words splits into two empty-texted halves.
std::variant<SplitHalves, QString> splitHalves(const TranscriptBlock& block, SourceTime at,
                                               SplitRules rules = SplitRules::blockList);

// Puts `halves.first` in place of the block with its id and `halves.second` right after it. False (and no
// change) when no block has that id.
bool replaceWithHalves(QList<TranscriptBlock>& blocks, const SplitHalves& halves);

// Inverts the deleted flag of the block with `id`.
void toggleDeleted(CorvaleProject& project, const QUuid& id);
// Sets the deleted flag of every block whose id is in `ids`.
void setDeleted(CorvaleProject& project, const QSet<QUuid>& ids, bool deleted);

// Moves the start and/or end of the block with `id`, start first, the end against the new start. Sound
// blocks: start in 0 … end − 0.05, end at least start + 0.05. Speech and silence blocks: the start no earlier
// than the previous block's start + 0.05 (0 for the first), the end no later than the next block's end − 0.05
// (no bound for the last), and at least 0.05 s always kept. A block may thus be widened over part of its
// neighbour, never past 0.05 s short of that neighbour's far edge.
void trim(CorvaleProject& project, const QUuid& id, std::optional<SourceTime> start,
          std::optional<SourceTime> end);

// Removes every marker with `id`.
void removeMarker(CorvaleProject& project, const QUuid& id);
// Appends `marker` at the end of the list when no marker has its id (the list is not sorted again).
void restoreMarker(CorvaleProject& project, const Marker& marker);

void setChannelGains(CorvaleProject& project, const QUuid& id, const std::optional<QList<double>>& gains);
void setText(CorvaleProject& project, const QUuid& id, const QString& text);
// Sets the block's focus region; choosing a region while the design's focus mode is off turns it to
// automatic. Choosing none leaves the mode alone.
void setFocus(CorvaleProject& project, const QUuid& id, const std::optional<QUuid>& regionID);
// Removes every group with `groupID`; blocks and markers stay.
void ungroup(CorvaleProject& project, const QUuid& groupID);

// The ids of the silence blocks that are not deleted.
QSet<QUuid> keptSilenceIDs(const QList<TranscriptBlock>& blocks);

// The time the block context menu's middle split asks for: the middle of the block's range.
SourceTime middleOf(const TranscriptBlock& block);

} // namespace BlockEdits
