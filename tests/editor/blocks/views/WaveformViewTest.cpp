/*
 * Tests for WaveformView and SeekBarView that use real WAV tones written by ffmpeg, covering peak
 * computation, click and hold seeking, where the playhead sits, and a stale scan. The fixture
 * gives the view a PlaybackClock and a time source that returns `now`, so a test makes a hold by
 * adding to `now` instead of sleeping. load() blocks until peaksLoaded fires, so any test that
 * needs the duration or the peaks loads first. The last test runs SeekBarView alone through a
 * drag, clamping and its format and bubble helpers.
 */
#include "editor/blocks/views/WaveformView.h"

#include "BlockViewsFixture.h"
#include "audio/PlaybackClock.h"
#include "editor/blocks/views/SeekBarView.h"

#include <QSignalSpy>
#include <QTest>

using namespace BlockViewsFixture;

namespace {

// Writes a 48 kHz 16-bit PCM sine at 440 Hz and amplitude 0.5, lasting `duration` seconds. A
// nonzero exit or a run over 60 s is only a non-fatal expectation, and the path is returned either
// way.
QString tone(const QString& folder, const QString& name, const QString& duration) {
    const QString path = folder + "/" + name;
    QProcess p;
    // "-y" lets a name be overwritten, which the peak test relies on when it reuses "t.wav" for
    // each case.
    p.start(QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i",
             QStringLiteral("aevalsrc=0.5*sin(2*PI*440*t):s=48000:d=%1").arg(duration), "-c:a", "pcm_s16le",
             path});
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0);
    return path;
}

} // namespace

class WaveformViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = TestSupport::makeTemporaryFolder(QStringLiteral("waveform"));
        view.resize(600, 88);
        view.setClock(&clock);
        // The lambda reads the member at each call, so a later `now += ...` in a test changes the
        // time the view sees. The unit is milliseconds, as the 0.3 s hold check shows.
        view.setTimeSource([this] { return now; });
        view.show();
    }
    void load(const QString& path) {
        // The spy is created before setFileURL so that a peaksLoaded emitted early is still
        // caught.
        QSignalSpy loaded(&view, &WaveformView::peaksLoaded);
        view.setFileURL(path);
        // An ASSERT in a helper returns only from load(), so the calling test keeps running after
        // a timeout.
        ASSERT_TRUE(loaded.wait(20000));
    }
    QString folder;
    PlaybackClock clock;
    WaveformView view;
    qint64 now = 1000;
};

TEST_F(WaveformViewTest, peakCountFollowsTheBinRuleIncludingThePartialLastBin) {
    struct Case {
        QString duration; // seconds at 48 kHz
        int peaks;
    };
    // 1,000,000 frames: 416 per bin, 2403 full bins and one of 352; 1000 frames: one peak per frame.
    const Case cases[] = {{QStringLiteral("20.8333333333"), 2404}, {QStringLiteral("0.0208333333"), 1000}};
    for (const Case& c : cases) {
        // computePeaks is called statically with the view's own bin count, so no widget or signal
        // is involved.
        const auto [peaks, duration] =
            WaveformView::computePeaks(tone(folder, QStringLiteral("t.wav"), c.duration), WaveformView::bins);
        EXPECT_EQ(peaks.size(), c.peaks) << c.duration.toStdString();
        EXPECT_GT(duration, 0);
        // The loudest bin should match the 0.5 amplitude of the tone.
        EXPECT_NEAR(*std::max_element(peaks.begin(), peaks.end()), 0.5, 0.01);
    }
    // 3725.68 s is 1 h 2 min 5.68 s, and it is shown as 05.6, so the tenths are cut off rather
    // than rounded.
    EXPECT_EQ(WaveformView::preciseFormat(3725.68), QStringLiteral("01:02:05.6"));
}

TEST_F(WaveformViewTest, clickSeeksToTheReleasePointAndNothingIsReportedWithoutALoadedFile) {
    QSignalSpy seeks(&view, &WaveformView::seekRequested);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 40));
    // With no file loaded there is no duration, so a click emits nothing.
    EXPECT_EQ(seeks.count(), 0);
    load(tone(folder, QStringLiteral("a.wav"), QStringLiteral("60")));
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(150, 40));
    QTest::mouseMove(&view, QPoint(300, 40));
    EXPECT_EQ(seeks.count(), 0) << "never while the pointer is down";
    // The seek uses the release point, not the press at x 150. At x 900 on a 600-px view it is
    // clamped to the 60 s end.
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(900, 40));
    ASSERT_EQ(seeks.count(), 1);
    EXPECT_DOUBLE_EQ(seeks[0][0].toDouble(), 60.0) << "released beyond the right edge: the end";
}

TEST_F(WaveformViewTest, holdingTurnsThePressIntoAScrubWithTheMagnifier) {
    load(tone(folder, QStringLiteral("b.wav"), QStringLiteral("60")));
    QSignalSpy seeks(&view, &WaveformView::seekRequested);
    // At x 300 of 600 px on a 60 s file the press lands on 30 s.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(300, 40)); // 30 s under the press
    now += 300;
    QTest::mouseMove(&view, QPoint(310, 40));
    EXPECT_FALSE(view.isScrubbing()) << "0.3 s is not yet a hold";
    now += 100;
    // 400 ms have now passed since the press, so this move starts the scrub. While scrubbing, 300
    // px (half the width) moves the time 10 s, where a plain click would move it 30 s.
    QTest::mouseMove(&view, QPoint(600, 40)); // half the width: 10 s later
    EXPECT_TRUE(view.isScrubbing());
    ASSERT_TRUE(view.scrubTime().has_value());
    EXPECT_DOUBLE_EQ(*view.scrubTime(), 40.0);
    ASSERT_NE(view.magnifier(), nullptr);
    EXPECT_TRUE(view.magnifier()->isVisible());
    // Near the end the window is cut off at the 60 s length of the file.
    const auto window = view.scrubWindow(58);
    EXPECT_DOUBLE_EQ(window.first, 48);
    EXPECT_DOUBLE_EQ(window.second, 60);
    // The seek goes to the scrub time (40 s), not to the 60 s that x 600 would give a plain click.
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(600, 40));
    ASSERT_EQ(seeks.count(), 1);
    EXPECT_DOUBLE_EQ(seeks[0][0].toDouble(), 40.0);
    EXPECT_FALSE(view.isScrubbing());
    EXPECT_FALSE(view.magnifier()->isVisible());
}

TEST_F(WaveformViewTest, playheadFollowsTheClockAndIsHiddenAtZero) {
    load(tone(folder, QStringLiteral("c.wav"), QStringLiteral("60")));
    EXPECT_FALSE(view.playhead()->isVisible());
    // At source time 0 the playhead stays hidden. 30 s of 60 s on 600 px puts its centre at about
    // x 300.
    clock.setSourceTime(SourceTime(30));
    EXPECT_TRUE(view.playhead()->isVisible());
    EXPECT_NEAR(view.playhead()->geometry().center().x(), 300, 2);
    // 90 s is past the 60 s file, so the playhead is clamped to the right edge.
    clock.setSourceTime(SourceTime(90));
    EXPECT_NEAR(view.playhead()->geometry().center().x(), 600, 2) << "held at the right edge";
}

TEST_F(WaveformViewTest, aStaleScanOfAReplacedFileDoesNotOverwriteTheNewOne) {
    const QString longFile = tone(folder, QStringLiteral("long.wav"), QStringLiteral("600"));
    const QString shortFile = tone(folder, QStringLiteral("short.wav"), QStringLiteral("10"));
    // This starts a scan of a 600 s file that load() replaces right away.
    view.setFileURL(longFile);
    load(shortFile);
    // The wait gives the long scan time to finish. Its result must not replace the short file's
    // URL or its 10 s duration.
    QTest::qWait(1500);
    EXPECT_EQ(view.fileURL(), shortFile);
    EXPECT_NEAR(view.duration(), 10.0, 0.01);
}

TEST(SeekBarViewTest, dragShowsTheTimeAndSeeksOnceOnReleaseClamped) {
    const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("seekbar"));
    const QString path = tone(folder, QStringLiteral("s.wav"), QStringLiteral("100"));
    PlaybackClock clock;
    SeekBarView bar;
    // Only the width is set. The height comes from the bar's own size hint.
    bar.resize(500, bar.sizeHint().height());
    bar.setClock(&clock);
    bar.setFileURL(path);
    bar.show();
    // The duration can be read right after setFileURL with no signal wait, unlike WaveformView.
    ASSERT_NEAR(bar.duration(), 100, 0.01);
    QSignalSpy seeks(&bar, &SeekBarView::seekRequested);
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(250, 40));
    // The press at x 250 of 500 px on a 100 s file shows 50 s. A move to x -40 is clamped to 0.
    EXPECT_NEAR(*bar.dragTime(), 50, 0.01);
    QTest::mouseMove(&bar, QPoint(-40, 40));
    EXPECT_DOUBLE_EQ(*bar.dragTime(), 0.0);
    EXPECT_EQ(seeks.count(), 0);
    // While the drag is held, progress follows the dragged 0 s and ignores the clock's 75 s.
    clock.setSourceTime(SourceTime(75));
    EXPECT_DOUBLE_EQ(bar.progress(), 0.0) << "the drag, not playback, is shown";
    // On release, one seek is emitted, clamped to 100 s. Progress then goes back to the clock:
    // 75/100 = 0.75.
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(700, 40));
    ASSERT_EQ(seeks.count(), 1);
    EXPECT_DOUBLE_EQ(seeks[0][0].toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(bar.progress(), 0.75);
    // Unlike preciseFormat, this drops the fraction entirely.
    EXPECT_EQ(SeekBarView::format(3725.68), QStringLiteral("01:02:05"));
    // The bubble is held inside the bar: 0.01 × 500 = 5 gives 0, and 1.0 × 500 = 500 gives 440.
    EXPECT_DOUBLE_EQ(SeekBarView::bubbleOffset(0.01, 500), 0);
    EXPECT_DOUBLE_EQ(SeekBarView::bubbleOffset(1.0, 500), 440);
}
