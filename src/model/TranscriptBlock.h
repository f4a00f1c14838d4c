#pragma once

// One editable stretch of the programme: a span of a source recording with its transcript text and word
// timings. The edit list is a QList<TranscriptBlock> in programme order; playback, export and captions
// walk it, skipping deleted blocks.
//
// Times are seconds on the block's source file (the main recording unless sourceFileName names another).
// Block times are the one value sanitised on reading: 0 ≤ start ≤ end ≤ 86400 always holds after a read.

#include "model/JsonRecord.h"
#include "model/WordTimestamp.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <utility>

enum class BlockKind {
    speech,  // recognised speech
    silence, // a gap without speech
    sound,   // an inserted sound, played from sourceFileName
};
template <> struct JsonEnumCases<BlockKind> {
    static constexpr std::array names{"speech", "silence", "sound"};
};

struct TranscriptBlock {
    QUuid id = newRecordID();
    double start = 0;
    double end = 0;
    QString text;
    QList<WordTimestamp> words;
    bool isDeleted = false; // cut from the programme but kept so that it can be restored
    std::optional<QString> speaker;
    BlockKind kind = BlockKind::speech;
    std::optional<QString> sourceFileName;     // in the package's "Audio" folder; absent: main recording
    std::optional<QList<double>> channelGains; // per input channel, for this block only
    std::optional<QUuid> focusRegionID;        // a FocusRegion of the video design

    // The margins and threshold every transcription path applies to freshly recognised blocks.
    static constexpr double leadingMargin = 0.3;
    static constexpr double trailingMargin = 0.6;
    static constexpr double silenceThreshold = 0.35;
    // The latest time a block may have after reading (one day).
    static constexpr double maximumTime = 86400;

    // The times a block takes on reading: start 0 when not finite or ≤ 0, else at most a day; end at
    // least the new start, at most a day.
    static std::pair<double, double> clampedTimes(double start, double end);

    static TranscriptBlock fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const TranscriptBlock&, const TranscriptBlock&) = default;
};

// Widens every block by up to `leading` seconds before and `trailing` after, without crossing its
// neighbours, 0 or `duration`; half of each gap (at most `leading`) stays free for the next block's
// leading margin. Only start and end change.
QList<TranscriptBlock> padded(const QList<TranscriptBlock>& blocks, double leading, double trailing,
                              double duration);

// Turns every gap of at least `threshold` seconds (from 0, between blocks, and up to a finite `duration`)
// into a silence block, and closes shorter gaps by moving the next block's start back (or the last
// block's end forward). Blocks are not reordered or merged.
QList<TranscriptBlock> fillingSilences(const QList<TranscriptBlock>& blocks, double threshold,
                                       double duration);
