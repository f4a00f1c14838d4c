/*
 * Builds the span list of an edited timeline from a block list and maps times between source and
 * programme. The private constructor walks the blocks in list order, keeps those its predicate
 * counts and lays each one directly after the previous one. Spans therefore stay in list order
 * with ascending, touching programme starts. The public constructor and listing() differ only in
 * that predicate. span and both toProgram overloads scan the spans linearly, while toSource
 * binary-searches the programme starts and so depends on that ordering.
 */
#include "model/EditedTimeline.h"

#include <algorithm>

// Spans record the block's index in this exact list, so any later call that takes a block list
// must be given the same list.
template <class Counts> EditedTimeline::EditedTimeline(const QList<TranscriptBlock>& blocks, Counts counts) {
    double at = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const TranscriptBlock& block = blocks[i];
        // Skipped blocks take no programme time, so the blocks after them move up to close the
        // gap.
        if (!counts(block)) {
            continue;
        }
        // A listed block of negative length (or of no number) ends where it starts.
        const bool negative = !(block.end >= block.start);
        const double end = negative ? block.start : block.end;
        m_spans.append(Span{i, block.id, SourceTime(block.start), SourceTime(end), ProgramTime(at)});
        // For example, counted blocks [0, 2] and [5, 6] give spans starting at programme 0 and 2,
        // and a duration of 3.
        at += end - block.start;
    }
    m_duration = at;
}

EditedTimeline::EditedTimeline(const QList<TranscriptBlock>& blocks) : EditedTimeline(blocks, &isPlayed) {}

EditedTimeline EditedTimeline::listing(const QList<TranscriptBlock>& blocks) {
    return EditedTimeline(blocks, &isListed);
}

bool EditedTimeline::isPlayed(const TranscriptBlock& block) {
    // The test is strict: a block exactly minimumLength long is not played, while listing() still
    // counts it.
    return !block.isDeleted && block.end - block.start > minimumLength;
}

std::optional<EditedTimeline::Span> EditedTimeline::span(const QUuid& blockID) const {
    for (const Span& s : m_spans) {
        if (s.blockID == blockID) {
            return s;
        }
    }
    return std::nullopt;
}

std::optional<ProgramTime> EditedTimeline::toProgram(const QUuid& blockID, SourceTime time) const {
    const std::optional<Span> s = span(blockID);
    if (!s) {
        return std::nullopt;
    }
    // Example: for a span with source [5, 6] at programme 2, source 7 clamps to 6 and gives
    // programme 3.
    const SourceTime clamped = std::clamp(time, s->sourceStart, s->sourceEnd);
    return s->programStart + (clamped - s->sourceStart);
}

std::optional<ProgramTime> EditedTimeline::toProgram(SourceTime time,
                                                     const QList<TranscriptBlock>& blocks) const {
    for (const Span& s : m_spans) {
        // Spans are matched to blocks by index, so an index past the given list is skipped. Blocks
        // with a sourceFileName are skipped too, so only blocks without one can answer.
        if (s.blockIndex >= blocks.size() || blocks[s.blockIndex].sourceFileName) {
            continue;
        }
        if (s.sourceStart <= time && time <= s.sourceEnd) {
            return s.programStart + (time - s.sourceStart);
        }
    }
    return std::nullopt;
}

std::optional<EditedTimeline::Span> EditedTimeline::spanHolding(SourceTime time) const {
    for (const Span& s : m_spans) {
        // The end is excluded, unlike the closed test in toProgram, so a zero-length span never
        // matches.
        if (s.sourceStart <= time && time < s.sourceEnd) {
            return s;
        }
    }
    return std::nullopt;
}

std::optional<EditedTimeline::Position> EditedTimeline::toSource(ProgramTime time) const {
    if (m_spans.isEmpty()) {
        return std::nullopt;
    }
    // The last span that starts at or before the time; a time between two spans cannot occur, they touch.
    auto after = std::upper_bound(m_spans.begin(), m_spans.end(), time,
                                  [](ProgramTime t, const Span& s) { return t < s.programStart; });
    // With spans at programme 0 (source [0, 2]) and 2 (source [5, 6]), time 2.5 selects the second
    // span and gives offset 0.5 and source 5.5. A negative time lands on the front span with an
    // offset clamped to 0.
    const Span& s = after == m_spans.begin() ? m_spans.front() : *(after - 1);
    const double into = std::clamp(time - s.programStart, 0.0, s.length());
    return Position{s.blockIndex, s.blockID, s.sourceStart + into, into};
}
