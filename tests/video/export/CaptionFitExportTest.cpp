// Burned-in captions stay whole inside the picture: frames decoded by FFmpeg from a 9:16 design export
// and from audiograms, with captions in pure magenta found row by row and counted line by line.

#include "MediaTools.h"
#include "support/TestSupport.h"
#include "video/export/AudiogramEngine.h"
#include "video/export/VideoExportEngine.h"

#include <QImage>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace caption_fit_export_test {

namespace {

using MediaTools::run;

// Frame `n` of a written file as RGB, decoded by FFmpeg.
QImage decodedFrame(const QString& path, int n, QSize size) {
    const QByteArray rgb =
        run("ffmpeg", {"-v", "error", "-i", path, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(n),
                       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    if (rgb.size() != qsizetype(size.width()) * size.height() * 3) {
        ADD_FAILURE() << "decoded " << rgb.size() << " bytes";
        return {};
    }
    return QImage(reinterpret_cast<const uchar*>(rgb.constData()), size.width(), size.height(),
                  size.width() * 3, QImage::Format_RGB888)
        .copy();
}

bool isMagenta(QRgb c) {
    return qRed(c) > 150 && qBlue(c) > 150 && qGreen(c) < 100;
}

bool isWhite(QRgb c) {
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
}

// The runs of rows [first, last] that hold a pixel of `kind`, top to bottom: one per line of text.
QList<std::pair<int, int>> rowRuns(const QImage& frame, bool (*kind)(QRgb)) {
    QList<std::pair<int, int>> runs;
    for (int y = 0; y < frame.height(); ++y) {
        bool hit = false;
        for (int x = 0; x < frame.width() && !hit; ++x) {
            hit = kind(frame.pixel(x, y));
        }
        if (!hit) {
            continue;
        }
        if (!runs.isEmpty() && runs.last().second == y - 1) {
            runs.last().second = y;
        } else {
            runs.append({y, y});
        }
    }
    return runs;
}

// The first and last column that hold a pixel of `kind`.
std::pair<int, int> columnSpan(const QImage& frame, bool (*kind)(QRgb)) {
    int first = frame.width();
    int last = -1;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            if (kind(frame.pixel(x, y))) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

// Capital words: every line of text a separate run of rows, nothing reaching below the baseline.
QString lines(int n) {
    static const QStringList words{"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE"};
    return QStringList(words.mid(0, n)).join(u'\n');
}

// Plain magenta text at the largest size the design offers.
TelopStyle magentaStyle(TelopStyle::Position position) {
    TelopStyle s;
    s.textColorHex = QStringLiteral("#FF00FF");
    s.stroke = false;
    s.band = TelopStyle::Band::none;
    s.position = position;
    s.fontScale = 0.09;
    return s;
}

struct FrameCase {
    const char* name;
    TelopStyle::Position position;
    int lineCount;
    std::optional<QPointF> customPos;
};

std::string caseName(const ::testing::TestParamInfo<FrameCase>& info) {
    return info.param.name;
}

TelopStyle styleOf(const FrameCase& c) {
    TelopStyle s = magentaStyle(c.position);
    if (c.customPos) {
        s.customPos = true;
        s.posX = c.customPos->x();
        s.posY = c.customPos->y();
    }
    return s;
}

// Every line drawn, none touching an edge of the frame.
void expectWholeInside(const QImage& frame, const QList<std::pair<int, int>>& runs, int lineCount) {
    ASSERT_EQ(runs.size(), lineCount) << "lines seen";
    EXPECT_GT(runs.first().first, 0);
    EXPECT_LT(runs.last().second, frame.height() - 1);
    const auto [left, right] = columnSpan(frame, isMagenta);
    EXPECT_GT(left, 0);
    EXPECT_LT(right, frame.width() - 1);
}

class DesignExportCaptionFit : public ::testing::TestWithParam<FrameCase> {
protected:
    QString folder = TestSupport::makeTemporaryFolder();
};

TEST_P(DesignExportCaptionFit, everyLineOfTheCaptionLiesInsideThePortraitFrame) {
    const FrameCase c = GetParam();
    const QString camera = folder + "/camera.mp4";
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=160x120:r=30:d=0.5", "-c:v",
                   "libx264", camera});
    VideoExportJob job;
    job.mainCamera = {camera, 0};
    TranscriptBlock block;
    block.start = 0;
    block.end = 0.5;
    job.blocks = {block};
    job.options.aspect = VideoExportOptions::Aspect::portrait;
    job.options.resolution = VideoExportOptions::Resolution::p720;
    job.options.quality = VideoExportOptions::Quality::light;
    DesignCompositionInstruction::Settings design;
    DesignCompositionInstruction::CaptionSource caption;
    caption.start = ProgramTime(0);
    caption.end = ProgramTime(0.5);
    caption.text = lines(c.lineCount);
    caption.telop = styleOf(c);
    design.captions = {caption};
    job.design = design;
    job.outputPath = folder + "/out.mp4";
    ASSERT_EQ(VideoExportEngine::exportVideo(job), ExportOutcome::completed);

    const QImage frame = decodedFrame(job.outputPath, 7, QSize(720, 1280));
    ASSERT_FALSE(frame.isNull());
    expectWholeInside(frame, rowRuns(frame, isMagenta), c.lineCount);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DesignExportCaptionFit,
    ::testing::Values(FrameCase{"topFiveLinesMoveDown", TelopStyle::Position::top, 5, std::nullopt},
                      FrameCase{"topNineLinesShrink", TelopStyle::Position::top, 9, std::nullopt},
                      FrameCase{"bottomFiveLinesMoveUp", TelopStyle::Position::bottom, 5, std::nullopt},
                      FrameCase{"customCornerMovesIn", TelopStyle::Position::bottom, 3, QPointF(-0.3, 1.4)}),
    caseName);

class AudiogramCaptionFit : public ::testing::TestWithParam<FrameCase> {
protected:
    QString folder = TestSupport::makeTemporaryFolder();
};

TEST_P(AudiogramCaptionFit, everyLineLiesBetweenTheTitleAndTheProgressBar) {
    const FrameCase c = GetParam();
    AudiogramRequest request;
    request.audioPath = folder + "/tone.wav";
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                   "sine=frequency=300:sample_rate=48000:duration=0.4", request.audioPath});
    request.title = QStringLiteral("TITLE OF THE SHOW");
    request.telop = styleOf(c);
    request.captions = {{lines(c.lineCount), 0, 1}};
    request.outputPath = folder + "/out.mp4";
    ASSERT_EQ(AudiogramEngine::render(request), ExportOutcome::completed);

    const QImage frame = decodedFrame(request.outputPath, 3, QSize(1080, 1920));
    ASSERT_FALSE(frame.isNull());
    const QList<std::pair<int, int>> caption = rowRuns(frame, isMagenta);
    expectWholeInside(frame, caption, c.lineCount);
    // The title is the only white: all of it above the caption, and the caption above the progress bar
    // (its top edge at 0.93 of the height).
    const QList<std::pair<int, int>> title = rowRuns(frame, isWhite);
    ASSERT_FALSE(title.isEmpty());
    EXPECT_LT(title.last().second, caption.first().first);
    EXPECT_LT(caption.last().second, int(0.93 * 1920));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudiogramCaptionFit,
    ::testing::Values(FrameCase{"bottomFourLines", TelopStyle::Position::bottom, 4, std::nullopt},
                      FrameCase{"topFourLinesBelowTheTitle", TelopStyle::Position::top, 4, std::nullopt},
                      FrameCase{"centreNineLinesShrink", TelopStyle::Position::center, 9, std::nullopt},
                      FrameCase{"customTopCorner", TelopStyle::Position::bottom, 2, QPointF(0.0, 0.0)}),
    caseName);

} // namespace

} // namespace caption_fit_export_test
