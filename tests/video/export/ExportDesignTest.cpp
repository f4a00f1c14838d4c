// The design path's settings: when it is taken, and captions, topic titles and focus crops placed on the
// programme timeline of the kept blocks.

#include "video/export/ExportDesign.h"

#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace export_design_test {

namespace {

// Builds a speech block of the given span and text; every other field keeps its default, and
// `deleted` marks a block cut from the programme.
TranscriptBlock block(double start, double end, const QString& text, bool deleted = false) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    b.text = text;
    b.isDeleted = deleted;
    return b;
}

// ExportDesign::build gives a value only on the design path; the plain path gives nothing, so
// has_value() alone tells which path was taken.
TEST(ExportDesignTest, thePlainPathIsTakenWhenNothingNeedsDrawing) {
    struct Case {
        const char* name;
        std::function<void(VideoDesign&, VideoExportOptions&)> change;
        bool designPath;
    };
    const QList<Case> cases{
        {"captions off in the options", [](VideoDesign&, VideoExportOptions& o) { o.captions = false; },
         false},
        {"captions off in the style", [](VideoDesign& d, VideoExportOptions&) { d.telop.enabled = false; },
         false},
        {"captions on", [](VideoDesign&, VideoExportOptions&) {}, true},
        {"a placed camera picture",
         [](VideoDesign& d, VideoExportOptions& o) {
             o.captions = false;
             // Placing the camera picture takes the design path even with captions off, since the
             // frame must still be drawn.
             d.video.dest = NormRect{0.1, 0.1, 0.8, 0.8};
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoDesign design;
        VideoExportOptions options;
        c.change(design, options);
        // Passed by reference for build to fill; this test does not check what it holds.
        QList<VideoExportJob::Camera> extra;
        const auto s = ExportDesign::build(design, options, {block(0, 1, QStringLiteral(" こんにちは "))}, {},
                                           {}, extra);
        EXPECT_EQ(s.has_value(), c.designPath);
    }
}

TEST(ExportDesignTest, captionsAndTitlesFollowTheProgrammeTimeline) {
    VideoDesign design;
    design.topicTitle.enabled = true;
    design.topicTitle.alwaysOn = true;
    // On the programme timeline the deleted block takes no time, and the blank block takes its 1.5
    // s but gives no caption.
    const QList<TranscriptBlock> blocks{block(10, 12, "一つ目"), block(12, 20, "消した", true),
                                        block(20, 21.5, "  "), block(30, 33, "三つ目")};
    const QList<BlockGroup> groups{BlockGroup{QUuid::createUuid(), "前半", {blocks[0].id}},
                                   BlockGroup{QUuid::createUuid(), "後半", {blocks[3].id}}};
    QList<VideoExportJob::Camera> extra;
    const auto s = ExportDesign::build(design, VideoExportOptions{}, blocks, groups, {}, extra);
    ASSERT_TRUE(s.has_value());
    // Two text captions and then the two topic titles; the blank block adds none.
    ASSERT_EQ(s->captions.size(), 4);
    EXPECT_EQ(s->captions[0].text, "一つ目");
    EXPECT_DOUBLE_EQ(s->captions[0].start.seconds(), 0);
    EXPECT_DOUBLE_EQ(s->captions[0].end.seconds(), 2);
    EXPECT_EQ(s->captions[1].text, "三つ目");
    // The first block's 2 s plus the blank block's 1.5 s put the third block at 3.5, and its 3 s
    // end it at 6.5.
    EXPECT_DOUBLE_EQ(s->captions[1].start.seconds(), 3.5);
    EXPECT_DOUBLE_EQ(s->captions[1].end.seconds(), 6.5);
    EXPECT_EQ(s->captions[2].text, "前半");
    // With alwaysOn, the first title holds until 3.5, where the block of 後半 begins; the last one
    // runs to the programme's end at 6.5.
    EXPECT_DOUBLE_EQ(s->captions[2].end.seconds(), 3.5);
    EXPECT_EQ(s->captions[3].text, "後半");
    EXPECT_DOUBLE_EQ(s->captions[3].end.seconds(), 6.5);
}

} // namespace

} // namespace export_design_test
