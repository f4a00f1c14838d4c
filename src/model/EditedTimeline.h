#pragma once

// The edited timeline of a block list: which blocks are played, in which order, and where each lies on
// the programme. The one place where a source time becomes a programme time and back.
//
// A block is played when it is not deleted and longer than 0.01 s; it occupies its own length right after
// the previous played block. Sound blocks count like any other (their source time is on their own file).
// Playback, the audio export, the video export (its picture, captions, topics and focus), subtitles, the
// hand-over's chapters and shorts all take their spans from here.
//
// The listed timeline (listing()) is the one other count: every block that is not deleted takes its length,
// a negative one counting as 0, so blocks of 0.01 s or less count too. The transport's programme length
// and the caption cues of an audiogram short are measured on it.

#include "model/MediaTime.h"
#include "model/TranscriptBlock.h"

#include <QList>
#include <QUuid>
#include <optional>

class EditedTimeline {
public:
    // Blocks not longer than this are skipped by playback, export and subtitles.
    static constexpr double minimumLength = 0.01;

    struct Span {
        qsizetype blockIndex = 0; // in the block list the timeline was made from
        QUuid blockID;
        SourceTime sourceStart;
        SourceTime sourceEnd;
        ProgramTime programStart;
        double length() const { return sourceEnd - sourceStart; }
        ProgramTime programEnd() const { return programStart + length(); }
    };

    // A point of the programme: the block under it and the time in that block's source.
    struct Position {
        qsizetype blockIndex = 0;
        QUuid blockID;
        SourceTime source;
        double offset = 0; // seconds into the block: source − the block's start
    };

    EditedTimeline() = default;
    explicit EditedTimeline(const QList<TranscriptBlock>& blocks);
    // Every block that is not deleted, with its length (negative lengths as 0), zero-length ones included.
    static EditedTimeline listing(const QList<TranscriptBlock>& blocks);

    static bool isPlayed(const TranscriptBlock& block);
    static bool isListed(const TranscriptBlock& block) { return !block.isDeleted; }

    const QList<Span>& spans() const { return m_spans; }
    double duration() const { return m_duration; }

    // The span of a block, absent when the block is not played.
    std::optional<Span> span(const QUuid& blockID) const;

    // The programme time of a source time inside a played block (clamped to the block's edges).
    std::optional<ProgramTime> toProgram(const QUuid& blockID, SourceTime time) const;
    // The programme time of a source time of the main recording: the first played block from the main
    // recording that holds it, or absent when it lies in deleted material or outside every block.
    std::optional<ProgramTime> toProgram(SourceTime time, const QList<TranscriptBlock>& blocks) const;
    // The first span whose source holds `time` (start ≤ time < end), whichever file its block is read from;
    // absent when none does. The video pane's block under the playhead when playback names none.
    std::optional<Span> spanHolding(SourceTime time) const;
    // The block and source time at a programme time; times past the end give the end of the last block,
    // negative times its start. Absent when nothing is played.
    std::optional<Position> toSource(ProgramTime time) const;

private:
    template <class Counts> EditedTimeline(const QList<TranscriptBlock>& blocks, Counts counts);

    QList<Span> m_spans;
    double m_duration = 0;
};
