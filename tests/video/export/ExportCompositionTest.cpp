// The cut of a camera file to the kept blocks: slots on the 1/600 s grid, gaps where the file has no
// picture, sound blocks without picture, and the source time shown at a programme time.

#include "video/export/ExportComposition.h"

#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace export_composition_test {

namespace {

using namespace ExportComposition;

TranscriptBlock block(double start, double end, bool deleted = false, BlockKind kind = BlockKind::speech) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    b.isDeleted = deleted;
    b.kind = kind;
    return b;
}

struct CutCase {
    const char* name;
    QList<TranscriptBlock> blocks;
    double offset;
    double duration;
    QList<Segment> expected;
};

TEST(ExportCompositionTest, cutsEachBlockIntoItsOwnSlot) {
    const std::optional<double> none;
    const QList<CutCase> cases{
        {"kept blocks end to end, deleted and too short ones take no time",
         {block(0, 1), block(1, 2, true), block(2, 2.01), block(2, 2.011), block(3, 4)},
         0,
         10,
         {{0, 600, 0.0}, {600, 7, 2.0}, {607, 600, 3.0}}},
        {"a sound block has no picture",
         {block(0, 1), block(5, 6, false, BlockKind::sound)},
         0,
         10,
         {{0, 600, 0.0}, {600, 600, none}}},
        {"a block starting 0.5 s before the camera: gap, then the camera's start",
         {block(0, 2)},
         -0.5,
         10,
         {{0, 300, none}, {300, 900, 0.0}}},
        {"a block running 0.5 s past the camera's end ends in a gap",
         {block(0, 2)},
         0,
         1.5,
         {{0, 900, 0.0}, {900, 300, none}}},
        {"a block wholly before or after the camera is empty",
         {block(0, 1), block(20, 21)},
         -5,
         10,
         {{0, 600, none}, {600, 600, none}}},
        {"the offset moves the source time", {block(1, 2)}, 0.25, 10, {{0, 600, 1.25}}},
        {"each length is rounded on its own; positions are sums of rounded lengths",
         {block(0, 0.3333), block(1, 1.3333), block(2, 2.3333)},
         0,
         10,
         {{0, 200, 0.0}, {200, 200, 1.0}, {400, 200, 2.0}}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Track t = cut(c.blocks, c.offset, c.duration);
        EXPECT_EQ(t.segments, c.expected);
        EXPECT_EQ(t.end(), programEnd(c.blocks));
    }
}

TEST(ExportCompositionTest, theSourceTimeFollowsTheSegments) {
    Track t = cut({block(0, 1), block(3, 4), block(6, 7, false, BlockKind::sound)}, 0.5, 10);
    t.extendTo(ticks(4));
    EXPECT_DOUBLE_EQ(*t.sourceTimeAt(ProgramTime(0)), 0.5);
    EXPECT_NEAR(*t.sourceTimeAt(ProgramTime(0.999)), 1.499, 1e-9);
    EXPECT_DOUBLE_EQ(*t.sourceTimeAt(ProgramTime(1)), 3.5);
    EXPECT_FALSE(t.sourceTimeAt(ProgramTime(2.5)).has_value()); // the sound block
    EXPECT_FALSE(t.sourceTimeAt(ProgramTime(3.5)).has_value()); // the extension
    EXPECT_FALSE(t.sourceTimeAt(ProgramTime(4)).has_value());   // past the end
    EXPECT_EQ(t.end(), 2400);
}

} // namespace

} // namespace export_composition_test
