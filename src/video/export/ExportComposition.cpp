/*
 * Puts the edited timeline onto a 1/600 s tick grid and cuts a camera file into segments on it.
 * tickSlots rounds each span and chains the rounded lengths; programEnd and cut both build on
 * those slots. Track::sourceTimeAt then finds the segment under an output time by binary search
 * over the segments' output starts.
 */
#include "video/export/ExportComposition.h"

#include "model/EditedTimeline.h"

#include <cmath>

namespace ExportComposition {

int64_t ticks(double s) {
    // std::llround rounds halves away from zero; 1.25 s gives 750 ticks.
    return std::llround(s * double(timescale));
}

double seconds(int64_t t) {
    return double(t) / double(timescale);
}

namespace {

void append(Track& track, int64_t at, int64_t length, std::optional<double> source) {
    // Zero or negative lengths are dropped, so a lead or trail that rounds to nothing leaves no
    // empty segment behind.
    if (length <= 0)
        return;
    track.segments.append(Segment{at, length, source});
}

} // namespace

std::optional<double> Track::sourceTimeAt(ProgramTime t) const {
    const double s = t.seconds();
    // Binary search for the last segment starting at or before t.
    qsizetype lo = 0, hi = segments.size();
    // When the loop ends, lo is the count of segments starting at or before t; zero means t lies
    // before the first segment or the track is empty.
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (ExportComposition::seconds(segments[mid].outputStart) <= s)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return std::nullopt;
    const Segment& seg = segments[lo - 1];
    // Segments lie end to end, so being past the found segment's end means being past the whole
    // track.
    if (s >= ExportComposition::seconds(seg.outputEnd()) || !seg.sourceStart)
        return std::nullopt;
    return *seg.sourceStart + (s - ExportComposition::seconds(seg.outputStart));
}

void Track::extendTo(int64_t endTicks) {
    const int64_t e = end();
    // At or below the current end nothing is added, so a second call with the same end changes
    // nothing.
    if (endTicks > e)
        segments.append(Segment{e, endTicks - e, std::nullopt});
}

QList<Slot> tickSlots(const QList<TranscriptBlock>& blocks) {
    QList<Slot> out;
    int64_t cursor = 0;
    const EditedTimeline timeline(blocks);
    for (const EditedTimeline::Span& span : timeline.spans()) {
        // Each span is rounded on its own and the cursor sums the rounded ticks, so three spans of
        // 0.3 s start at exactly 0, 180 and 360.
        const int64_t length = ticks(span.length());
        out.append(Slot{span, cursor, length});
        cursor += length;
    }
    return out;
}

int64_t programEnd(const QList<TranscriptBlock>& blocks) {
    const QList<Slot> all = tickSlots(blocks);
    return all.isEmpty() ? 0 : all.last().outputStart + all.last().length;
}

Track cut(const QList<TranscriptBlock>& blocks, double offset, double sourceDuration) {
    Track track;
    const double minimum = EditedTimeline::minimumLength;
    for (const Slot& slot : tickSlots(blocks)) {
        const TranscriptBlock& b = blocks[slot.span.blockIndex];
        const int64_t cursor = slot.outputStart;
        const int64_t L = slot.length;
        const double s = b.start + offset;
        const double e = b.end + offset;
        // Sound blocks, and blocks whose shifted range [s, e) misses the file's [0,
        // sourceDuration), become one empty segment over the whole slot.
        if (b.kind == BlockKind::sound || !(e > 0 && sourceDuration > s)) {
            append(track, cursor, L, std::nullopt);
            continue;
        }
        const double cs = s > 0 ? s : 0;
        const double ce = sourceDuration < e ? sourceDuration : e;
        // lead is how long the block runs before the file starts, and trail how long it runs after
        // the file ends; s = -0.5 gives cs = 0 and a lead of 0.5 s, which is 300 ticks of empty
        // time before the picture.
        const double lead = cs - s;
        const double trail = e - ce;
        // The slot of this block: [cursor, cursor + L). A trailing gap counts only when longer than
        // 0.01 s (a shorter one holds the camera's last frame); a leading one always shifts the picture.
        const int64_t leadTicks = lead > 0 ? ticks(lead) : 0;
        const int64_t trailTicks = trail > minimum ? ticks(trail) : 0;
        int64_t pictureStart = cursor + leadTicks;
        int64_t pictureEnd = std::min(cursor + L - trailTicks, cursor + L);
        // The picture's start is clamped to the slot's end, so a rounded lead cannot carry it into
        // the next block's slot.
        pictureStart = std::min(pictureStart, cursor + L);
        // A block yields up to three segments: an empty lead, the picture showing the file from
        // cs, and an empty trail.
        append(track, cursor, pictureStart - cursor, std::nullopt);
        append(track, pictureStart, pictureEnd - pictureStart, cs);
        append(track, pictureEnd, cursor + L - pictureEnd, std::nullopt);
    }
    return track;
}

} // namespace ExportComposition
