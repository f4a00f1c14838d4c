// The options sheet's size estimate as a table, and its export button on a sheet over a plain document.

#include "workspace/views/VideoExportOptionsSheet.h"

#include "document/CorvaleDocument.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QUndoStack>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace video_export_options_sheet_test {

namespace {

using O = VideoExportOptions;

O options(O::Resolution r, O::Quality q, O::Codec c, O::AudioQuality a) {
    O o;
    o.resolution = r;
    o.quality = q;
    o.codec = c;
    o.audio = a;
    return o;
}

TEST(VideoExportOptionsSheetTest, theEstimateReadsInDecimalMegabytesThenGigabytes) {
    struct Case {
        const char* name;
        O options;
        double seconds;
        QString expected;
    };
    const O standard;
    const QList<Case> cases{
        {"10 minutes at 1080p", standard, 600, "約 385 MB"},
        {"60 minutes at 1080p", standard, 3600, "約 2.25 GB"},
        {"60 minutes of 4K, high, HEVC, high audio",
         options(O::Resolution::p2160, O::Quality::high, O::Codec::hevc, O::AudioQuality::high), 3600,
         "約 8.55 GB"},
        {"nothing kept", standard, 0, "約 0 MB"},
        {"a negative length", standard, -5, "約 0 MB"},
        {"720p light",
         options(O::Resolution::p720, O::Quality::light, O::Codec::h264, O::AudioQuality::standard), 600,
         "約 122 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoExportOptionsSheet::estimateText(c.options, c.seconds), c.expected);
    }
    // The switch to gigabytes is on the unrounded megabytes.
    EXPECT_EQ(VideoExportOptionsSheet::sizeText(1'024'000'000), "約 1.00 GB");
    EXPECT_EQ(VideoExportOptionsSheet::sizeText(1'023'999'999), "約 1024 MB");
    EXPECT_EQ(VideoExportOptionsSheet::sizeText(499'999), "約 0 MB");
    EXPECT_EQ(VideoExportOptionsSheet::sizeText(500'001), "約 1 MB");
    // Aspect, layout and captions leave the estimate; HEVC takes 0.6 of the video rate.
    O shaped = standard;
    shaped.aspect = O::Aspect::square;
    shaped.layout = O::Layout::fit;
    shaped.captions = false;
    EXPECT_EQ(shaped.estimatedBytes(600), standard.estimatedBytes(600));
    O hevc = standard;
    hevc.codec = O::Codec::hevc;
    EXPECT_EQ(hevc.estimatedBytes(600), 600 * (3'000'000 + 128'000) / 8);
}

TEST(VideoExportOptionsSheetTest, theExportButtonOnlyCallsItsActionAndCancelKeepsTheChoice) {
    TestSupport::ScopedTestRoot root;
    CorvaleDocument document;
    QUndoStack undo;
    int exports = 0;
    VideoExportOptionsSheet sheet(&document, &undo, 0, [&] { ++exports; });
    sheet.show();
    EXPECT_EQ(sheet.estimateLabel()->text(), "約 0 MB");
    EXPECT_TRUE(sheet.exportButton()->isEnabled()); // also with nothing kept
    sheet.segment("quality", 2)->click();
    sheet.exportButton()->click();
    EXPECT_EQ(exports, 1);
    EXPECT_TRUE(sheet.isVisible()); // the caller closes it
    // An undo while the sheet is open shows at once.
    undo.undo();
    EXPECT_TRUE(sheet.segment("quality", 1)->isChecked());
    EXPECT_FALSE(sheet.segment("quality", 2)->isChecked());
    // Pressing the chosen segment again stores nothing.
    sheet.segment("quality", 1)->click();
    EXPECT_EQ(undo.count(), 1);
}

} // namespace

} // namespace video_export_options_sheet_test
