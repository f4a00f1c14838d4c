#pragma once

// The edited programme as media: where each stretch of a camera file lands on the output timeline.
//
// All positions and lengths are counted in ticks of 1/600 s. Every span of the edited timeline (a played
// block: not deleted, longer than 0.01 s) takes its own length rounded to whole ticks, and its output start
// is the sum of the rounded lengths before it (not the rounding of the summed seconds), so that every track
// cut from the same blocks, and the captions, topics and focus laid over them, line up exactly.
//
// A camera track is a list of segments laid end to end; a segment either shows the camera file from a
// source time on, or is empty (no picture). Within a block, a part of the block that the camera file does
// not cover (before its start or after its end) becomes empty time when longer than 0.01 s; the picture
// never spills over its block's slot. A block of kind `sound` has no picture.

#include "model/EditedTimeline.h"
#include "model/MediaTime.h"
#include "model/TranscriptBlock.h"

#include <QList>
#include <cstdint>
#include <optional>

namespace ExportComposition {

constexpr int64_t timescale = 600;
constexpr int framesPerSecond = 30;

// Seconds as ticks, rounded to the nearest.
int64_t ticks(double seconds);
double seconds(int64_t ticks);

struct Segment {
    int64_t outputStart = 0; // ticks
    int64_t length = 0;      // ticks
    // Seconds of the camera file shown at outputStart; absent for empty time.
    std::optional<double> sourceStart;

    int64_t outputEnd() const { return outputStart + length; }
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct Track {
    QList<Segment> segments; // ascending, end to end from 0
    int64_t end() const { return segments.isEmpty() ? 0 : segments.last().outputEnd(); }

    // The camera file's time (seconds) shown at output time `t`; absent in empty time or past the end.
    std::optional<double> sourceTimeAt(ProgramTime t) const;
    // Appends empty time up to `end` ticks when the track is shorter.
    void extendTo(int64_t end);
};

// A span of the edited timeline on the tick grid.
struct Slot {
    EditedTimeline::Span span;
    int64_t outputStart = 0; // ticks
    int64_t length = 0;      // ticks
};

// The spans of the edited timeline of `blocks` on the tick grid, end to end from 0.
QList<Slot> tickSlots(const QList<TranscriptBlock>& blocks);

// The programme end: the sum of the played blocks' rounded lengths.
int64_t programEnd(const QList<TranscriptBlock>& blocks);

// Cuts a camera file of `sourceDuration` seconds whose time t + `offset` shows time t of the recording.
Track cut(const QList<TranscriptBlock>& blocks, double offset, double sourceDuration);

} // namespace ExportComposition
