#include "video/export/ExportComposition.h"

#include "model/EditedTimeline.h"

#include <cmath>

namespace ExportComposition {

int64_t ticks(double s) {
    return std::llround(s * double(timescale));
}

double seconds(int64_t t) {
    return double(t) / double(timescale);
}

namespace {

bool played(const TranscriptBlock& b) {
    return !b.isDeleted && b.end - b.start > EditedTimeline::minimumLength;
}

void append(Track& track, int64_t at, int64_t length, std::optional<double> source) {
    if (length <= 0)
        return;
    track.segments.append(Segment{at, length, source});
}

} // namespace

std::optional<double> Track::sourceTimeAt(ProgramTime t) const {
    const double s = t.seconds();
    // Binary search for the last segment starting at or before t.
    qsizetype lo = 0, hi = segments.size();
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
    if (s >= ExportComposition::seconds(seg.outputEnd()) || !seg.sourceStart)
        return std::nullopt;
    return *seg.sourceStart + (s - ExportComposition::seconds(seg.outputStart));
}

void Track::extendTo(int64_t endTicks) {
    const int64_t e = end();
    if (endTicks > e)
        segments.append(Segment{e, endTicks - e, std::nullopt});
}

int64_t programEnd(const QList<TranscriptBlock>& blocks) {
    int64_t cursor = 0;
    for (const TranscriptBlock& b : blocks)
        if (played(b))
            cursor += ticks(b.end - b.start);
    return cursor;
}

Track cut(const QList<TranscriptBlock>& blocks, double offset, double sourceDuration) {
    Track track;
    int64_t cursor = 0;
    const double minimum = EditedTimeline::minimumLength;
    for (const TranscriptBlock& b : blocks) {
        if (!played(b))
            continue;
        const int64_t L = ticks(b.end - b.start);
        const double s = b.start + offset;
        const double e = b.end + offset;
        if (b.kind == BlockKind::sound || !(e > 0 && sourceDuration > s)) {
            append(track, cursor, L, std::nullopt);
            cursor += L;
            continue;
        }
        const double cs = s > 0 ? s : 0;
        const double ce = sourceDuration < e ? sourceDuration : e;
        const double lead = cs - s;
        const double trail = e - ce;
        // The slot of this block: [cursor, cursor + L). A trailing gap counts only when longer than
        // 0.01 s (a shorter one holds the camera's last frame); a leading one always shifts the picture.
        const int64_t leadTicks = lead > 0 ? ticks(lead) : 0;
        const int64_t trailTicks = trail > minimum ? ticks(trail) : 0;
        int64_t pictureStart = cursor + leadTicks;
        int64_t pictureEnd = std::min(cursor + L - trailTicks, cursor + L);
        pictureStart = std::min(pictureStart, cursor + L);
        append(track, cursor, pictureStart - cursor, std::nullopt);
        append(track, pictureStart, pictureEnd - pictureStart, cs);
        append(track, pictureEnd, cursor + L - pictureEnd, std::nullopt);
        cursor += L;
    }
    return track;
}

} // namespace ExportComposition
