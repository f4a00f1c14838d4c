#include "model/EditedTimeline.h"

#include <gtest/gtest.h>
#include <type_traits>

namespace {

TranscriptBlock block(double start, double end, bool deleted = false) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    b.isDeleted = deleted;
    return b;
}

// The two bases never convert into each other or from a bare number, and never meet in arithmetic.
template <class A, class B>
concept Subtractable = requires(A a, B b) {
    a - b;
};
template <class A, class B>
concept Comparable = requires(A a, B b) {
    a < b;
};
static_assert(!std::is_convertible_v<SourceTime, ProgramTime>);
static_assert(!std::is_constructible_v<ProgramTime, SourceTime>);
static_assert(!std::is_constructible_v<SourceTime, ProgramTime>);
static_assert(!std::is_convertible_v<double, SourceTime>);
static_assert(!std::is_convertible_v<SourceTime, double>);
static_assert(!Subtractable<SourceTime, ProgramTime>);
static_assert(!Comparable<SourceTime, ProgramTime>);
static_assert(std::is_same_v<decltype(SourceTime(2) - SourceTime(1)), double>);

} // namespace

TEST(EditedTimeline, placesPlayedBlocksBackToBack) {
    // 0–2 kept, 2–5 deleted, 5–9 kept, 9–9.005 too short, 10–13 kept.
    const QList<TranscriptBlock> blocks = {block(0, 2), block(2, 5, true), block(5, 9), block(9, 9.005),
                                           block(10, 13)};
    const EditedTimeline timeline(blocks);
    ASSERT_EQ(timeline.spans().size(), 3);
    EXPECT_DOUBLE_EQ(timeline.duration(), 9);
    EXPECT_EQ(timeline.spans()[1].blockIndex, 2);
    EXPECT_DOUBLE_EQ(timeline.spans()[2].programStart.seconds(), 6);
    EXPECT_FALSE(timeline.span(blocks[1].id));
    EXPECT_FALSE(timeline.span(blocks[3].id));

    struct Case {
        double source;
        std::optional<double> program;
    } cases[] = {
        {0, 0},  {1.5, 1.5}, {3, std::nullopt},  {5, 2}, {8, 5}, {9.002, std::nullopt}, {9.5, std::nullopt},
        {12, 8}, {13, 9},    {14, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<ProgramTime> p = timeline.toProgram(SourceTime(c.source), blocks);
        ASSERT_EQ(p.has_value(), c.program.has_value()) << c.source;
        if (p) {
            EXPECT_DOUBLE_EQ(p->seconds(), *c.program) << c.source;
        }
    }
}

TEST(EditedTimeline, programTimesGoBackToTheirBlock) {
    const QList<TranscriptBlock> blocks = {block(4, 6), block(6, 8, true), block(1, 2), block(20, 23)};
    const EditedTimeline timeline(blocks);
    struct Case {
        double program;
        qsizetype index;
        double source;
    } cases[] = {
        {-1, 0, 4}, {0, 0, 4}, {1.25, 0, 5.25}, {2, 2, 1}, {2.5, 2, 1.5}, {3, 3, 20}, {5, 3, 22}, {99, 3, 23},
    };
    for (const Case& c : cases) {
        const auto at = timeline.toSource(ProgramTime(c.program));
        ASSERT_TRUE(at) << c.program;
        EXPECT_EQ(at->blockIndex, c.index) << c.program;
        EXPECT_EQ(at->blockID, blocks[c.index].id) << c.program;
        EXPECT_DOUBLE_EQ(at->source.seconds(), c.source) << c.program;
        // And back: the same programme time, inside the programme.
        const auto back = timeline.toProgram(at->blockID, at->source);
        ASSERT_TRUE(back);
        EXPECT_DOUBLE_EQ(back->seconds(), std::clamp(c.program, 0.0, timeline.duration()));
    }
    EXPECT_FALSE(EditedTimeline({block(0, 1, true)}).toSource(ProgramTime(0)));
}

TEST(EditedTimeline, soundBlocksCountButAreNotFoundBySourceTime) {
    TranscriptBlock sound = block(0, 3);
    sound.kind = BlockKind::sound;
    sound.sourceFileName = QStringLiteral("jingle.m4a");
    const QList<TranscriptBlock> blocks = {block(10, 12), sound, block(0, 5)};
    const EditedTimeline timeline(blocks);
    EXPECT_DOUBLE_EQ(timeline.duration(), 10);
    // Source 1 s is inside the sound block's own file and the main recording's third block: only the
    // latter is on the main recording.
    EXPECT_DOUBLE_EQ(timeline.toProgram(SourceTime(1), blocks)->seconds(), 6);
    EXPECT_DOUBLE_EQ(timeline.toProgram(sound.id, SourceTime(1))->seconds(), 3);
}

// The listed timeline counts every block that is not deleted, short and zero-length ones too, and a negative
// length as nothing; the played one skips what is 0.01 s or shorter. Both place a block at the same start
// when nothing skipped lies before it.
TEST(EditedTimeline, theListedTimelineCountsShortBlocksThatThePlayedOneSkips) {
    const QList<TranscriptBlock> blocks = {block(0, 2),       block(2, 2),    block(2, 2.005), block(3, 2.5),
                                           block(5, 6, true), block(6, 6.01), block(7, 9)};
    const EditedTimeline played(blocks);
    const EditedTimeline listed = EditedTimeline::listing(blocks);
    struct Case {
        qsizetype index;
        std::optional<double> playedStart;
        std::optional<double> listedStart;
        double listedLength;
    } cases[] = {
        {0, 0, 0, 2},
        {1, std::nullopt, 2, 0},
        {2, std::nullopt, 2, 0.005},
        {3, std::nullopt, 2.005, 0},
        {4, std::nullopt, std::nullopt, 0},
        {5, std::nullopt, 2.005, 0.01},
        {6, 2, 2.015, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const auto p = played.span(blocks[c.index].id);
        const auto l = listed.span(blocks[c.index].id);
        ASSERT_EQ(p.has_value(), c.playedStart.has_value());
        ASSERT_EQ(l.has_value(), c.listedStart.has_value());
        if (p) {
            EXPECT_NEAR(p->programStart.seconds(), *c.playedStart, 1e-12);
        }
        if (l) {
            EXPECT_NEAR(l->programStart.seconds(), *c.listedStart, 1e-12);
            EXPECT_NEAR(l->length(), c.listedLength, 1e-12);
            EXPECT_GE(l->sourceEnd, l->sourceStart);
        }
    }
    EXPECT_DOUBLE_EQ(played.duration(), 4);
    EXPECT_NEAR(listed.duration(), 4.015, 1e-12);
    // A played block's span ends exactly at its end, not at start + length.
    const QList<TranscriptBlock> inexact = {block(0.1, 0.7)};
    EXPECT_EQ(EditedTimeline(inexact).spans().front().sourceEnd, SourceTime(0.7));
}

// The block under a source moment: the first span that holds it, whichever file it is on; a block's end
// belongs to the next one. And the offset into the block at a programme time is exact, not source − start.
TEST(EditedTimeline, theSpanHoldingASourceMomentIsTheFirstInListOrder) {
    TranscriptBlock sound = block(0, 3);
    sound.kind = BlockKind::sound;
    sound.sourceFileName = QStringLiteral("jingle.m4a");
    const QList<TranscriptBlock> blocks = {block(0, 2), block(2, 4.5),   block(4, 6),
                                           sound,       block(6, 6.005), block(7, 8, true)};
    const EditedTimeline listed = EditedTimeline::listing(blocks);
    struct Case {
        double source;
        std::optional<qsizetype> index;
    } cases[] = {{0, 0},
                 {1.99, 0},
                 {2, 1},
                 {4.2, 1},
                 {4.5, 2},
                 {6, 4},
                 {6.005, std::nullopt},
                 {7.5, std::nullopt},
                 {-1, std::nullopt}};
    for (const Case& c : cases) {
        const auto span = listed.spanHolding(SourceTime(c.source));
        ASSERT_EQ(span.has_value(), c.index.has_value()) << c.source;
        if (span) {
            EXPECT_EQ(span->blockIndex, *c.index) << c.source;
        }
    }
    const EditedTimeline played(blocks);
    const auto at = played.toSource(ProgramTime(0.1 + 2));
    ASSERT_TRUE(at);
    EXPECT_EQ(at->blockIndex, 1);
    EXPECT_DOUBLE_EQ(at->offset, (0.1 + 2) - 2);
}
