/*
 * Reads and writes transcript blocks and reshapes the timing of a block list. fromJson passes both
 * times through clampedTimes, so a block read from a file always keeps its times in range, and
 * toJson writes optional fields only when they are set. padded and fillingSilences each build and
 * return a new list in the input's order and leave their input unchanged.
 */
#include "model/TranscriptBlock.h"

#include "model/JsonCodec.h"

#include <algorithm>
#include <cmath>
#include <tuple>

// Examples: (-5, 3) gives (0, 3); (10, 4) gives (10, 10); (100000, 90000) gives (86400, 86400),
// because 90000 is above the clamped start and is then capped.
std::pair<double, double> TranscriptBlock::clampedTimes(double start, double end) {
    const double s = (!std::isfinite(start) || start <= 0) ? 0.0 : std::min(start, maximumTime);
    // The negated comparison also sends an end equal to the start, or below it, to the start, so
    // the block becomes empty rather than reversed.
    const double e = (!std::isfinite(end) || !(end > s)) ? s : std::min(end, maximumTime);
    return {s, e};
}

TranscriptBlock TranscriptBlock::fromJson(const JsonObjectReader& r) {
    TranscriptBlock b;
    b.id = r.idOrNew(u"id");
    // Both times are read before clamping because the end is checked against the already clamped
    // start.
    std::tie(b.start, b.end) = clampedTimes(r.required<double>(u"start"), r.required<double>(u"end"));
    r.update(u"text", b.text);
    r.update(u"words", b.words);
    r.update(u"isDeleted", b.isDeleted);
    b.speaker = r.optional<QString>(u"speaker");
    r.update(u"kind", b.kind);
    b.sourceFileName = r.optional<QString>(u"sourceFileName");
    b.channelGains = r.optional<QList<double>>(u"channelGains");
    b.focusRegionID = r.optional<QUuid>(u"focusRegionID");
    return b;
}

void TranscriptBlock::toJson(JsonObjectWriter& w) const {
    w.set(u"id", id);
    w.set(u"start", start);
    w.set(u"end", end);
    w.set(u"text", text);
    w.set(u"words", words);
    w.set(u"isDeleted", isDeleted);
    w.setIfPresent(u"speaker", speaker);
    w.set(u"kind", kind);
    w.setIfPresent(u"sourceFileName", sourceFileName);
    w.setIfPresent(u"channelGains", channelGains);
    w.setIfPresent(u"focusRegionID", focusRegionID);
}

// Worked case with leading 0.3, trailing 0.6, duration 5 and blocks [1,2] and [2.4,3]: the first
// becomes [0.7,2.2] (gap 0.4, half of it kept free, 0.2 used), and the second becomes [2.2,3.6]
// (start held at the previous end rather than 2.1).
QList<TranscriptBlock> padded(const QList<TranscriptBlock>& blocks, double leading, double trailing,
                              double duration) {
    QList<TranscriptBlock> out = blocks;
    const qsizetype n = blocks.size();
    double previousEnd = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double s = blocks[i].start;
        const double e = blocks[i].end;
        double ext;
        if (i == n - 1) {
            const double gap = std::max(0.0, duration - e);
            ext = std::min(gap, trailing);
        } else {
            // Gaps are measured on the input times, not on the already widened ends.
            const double gap = std::max(0.0, blocks[i + 1].start - e);
            const double room = std::max(0.0, gap - std::min(gap * 0.5, leading));
            ext = std::min(room, trailing);
        }
        const double newEnd = std::min(duration, e + ext);
        // Taking previousEnd as a floor stops a block's leading margin from overlapping the
        // widened end of the block before it.
        const double newStart =
            i == 0 ? std::max(0.0, s - leading) : std::max(0.0, std::max(previousEnd, s - leading));
        out[i].start = newStart;
        out[i].end = newEnd;
        previousEnd = newEnd;
    }
    return out;
}

namespace {

TranscriptBlock silenceBlock(double start, double end) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    b.kind = BlockKind::silence;
    return b;
}

} // namespace

// Worked case with threshold 0.35, duration 2.1 and blocks [0.2,1] and [1.5,2]: the result is
// [0,1], a silence [1,1.5] and [1.5,2.1].
QList<TranscriptBlock> fillingSilences(const QList<TranscriptBlock>& blocks, double threshold,
                                       double duration) {
    QList<TranscriptBlock> out;
    if (blocks.isEmpty()) {
        // With no blocks, only a finite duration strictly longer than the threshold yields one
        // whole-length silence; otherwise the list is empty.
        if (std::isfinite(duration) && threshold < duration) {
            out.append(silenceBlock(0, duration));
        }
        return out;
    }
    // Room for each block, one silence before each and a tail silence.
    out.reserve(blocks.size() * 2 + 1);
    double cursor = 0;
    for (const TranscriptBlock& block : blocks) {
        TranscriptBlock b = block;
        const double gap = b.start - cursor;
        if (threshold <= gap) {
            out.append(silenceBlock(cursor, b.start));
        } else if (gap > 0) {
            b.start = cursor;
        }
        // Taking the maximum means a block that ends earlier than one before it does not pull the
        // cursor back; an overlapping block gives a negative gap and is kept unchanged.
        cursor = std::max(cursor, b.end);
        out.append(std::move(b));
    }
    if (std::isfinite(duration)) {
        const double tail = duration - cursor;
        if (threshold <= tail) {
            out.append(silenceBlock(cursor, duration));
        } else if (tail > 0) {
            // out.last() is always the last input block here, because silences are only appended
            // before blocks or in the other branch.
            out.last().end = duration;
        }
    }
    return out;
}
