#include "video/captions/views/SyncedVideoView.h"

#include "CaptionsFixture.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "platform/AudioDevices.h"
#include "platform/VirtualAudio.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using namespace CaptionsFixture;

namespace {

// A package folder with the counting clip as "Video/count.mp4" (and a second copy "Video/other.mp4").
class SyncedVideo : public ::testing::Test {
protected:
    void SetUp() override {
        m_package = TestSupport::makeTemporaryFolder(QStringLiteral("synced")) + "/Show.corvale";
        ASSERT_TRUE(QDir().mkpath(m_package + "/Video"));
        ASSERT_TRUE(countingClip(m_package + "/Video/count.mp4"));
        ASSERT_TRUE(QFile::copy(m_package + "/Video/count.mp4", m_package + "/Video/other.mp4"));
        m_engine = std::make_unique<PlaybackEngine>();
    }

    std::unique_ptr<SyncedVideoView> makeView(double offset, std::optional<QString> package = std::nullopt,
                                              bool useDefault = true) {
        VideoTrack track;
        track.name = QStringLiteral("カメラA");
        track.fileName = QStringLiteral("count.mp4");
        track.offset = offset;
        auto view = std::make_unique<SyncedVideoView>(
            nullptr, m_engine.get(), clock(), useDefault ? std::optional(m_package) : package, track, false);
        view->resize(64, 48);
        return view;
    }

    PlaybackClock* clock() { return m_engine->clock(); }
    void moveClock(double seconds) { clock()->setSourceTime(SourceTime(seconds)); }

    // Whether `view` comes to show frame `expected`, give or take the one frame of a seek's tolerance.
    static bool showsFrame(SyncedVideoView& view, double expected) {
        return waitUntil([&] {
            const QImage frame = view.videoPlayer()->currentFrame();
            if (frame.isNull()) {
                return false;
            }
            const double n = frameOfGrey(qRed(frame.pixel(frame.width() / 2, frame.height() / 2)));
            return std::abs(n - expected) <= 1.3;
        });
    }
    static double shownFrame(SyncedVideoView& view) {
        const QImage frame = view.videoPlayer()->currentFrame();
        return frame.isNull() ? -1 : frameOfGrey(qRed(frame.pixel(frame.width() / 2, frame.height() / 2)));
    }

    QString m_package;
    std::unique_ptr<PlaybackEngine> m_engine;
};

} // namespace

TEST_F(SyncedVideo, stoppedPlayheadShowsTheFrameAtClockPlusOffset) {
    struct Case {
        double offset;
        double playhead;
        double frame; // expected frame, or −1 for "no seek, the picture stays"
    };
    const QList<Case> cases{{-1.5, 2.0, 15}, {-2.0, 2.0, 0}, {0.0, 3.2, 96}, {0.5, 1.0, 45}, {-2.5, 2.0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        moveClock(0.5);
        auto view = makeView(c.offset);
        view->show();
        // Shown: loaded and seeked at once to the clock (0.5 + offset, when not before the file).
        EXPECT_EQ(view->loadedFileName(), QStringLiteral("count.mp4"));
        const int seeksBefore = view->videoPlayer()->seekCount();
        moveClock(c.playhead);
        if (c.frame < 0) {
            EXPECT_EQ(view->videoPlayer()->seekCount(), seeksBefore);
            continue;
        }
        EXPECT_EQ(view->videoPlayer()->seekCount(), seeksBefore + 1);
        EXPECT_TRUE(showsFrame(*view, c.frame)) << shownFrame(*view);
    }
}

TEST_F(SyncedVideo, stoppedEveryMoveSeeksAndThePictureFollows) {
    auto view = makeView(0);
    view->show();
    moveClock(1.0);
    ASSERT_TRUE(showsFrame(*view, 30))
        << shownFrame(*view) << " frames " << view->videoPlayer()->framesShown() << " size "
        << view->videoPlayer()->currentFrame().width();
    const int seeks = view->videoPlayer()->seekCount();
    moveClock(1.01);
    EXPECT_EQ(view->videoPlayer()->seekCount(), seeks + 1);
    moveClock(3.4);
    EXPECT_TRUE(showsFrame(*view, 102));
    moveClock(0.1);
    EXPECT_TRUE(showsFrame(*view, 3)); // backwards across a key frame
}

TEST_F(SyncedVideo, theDriftRuleAtItsLimit) {
    // A paused player's time stands still, so the gap to the clock is exact.
    auto view = makeView(0);
    view->show();
    struct Case {
        double playhead;
        bool seeks;
    };
    const QList<Case> cases{{1.3, false},   {0.7, false},   {1.0, false},
                            {1.3001, true}, {0.6999, true}, {5.0, true}};
    for (const Case& c : cases) {
        view->videoPlayer()->seek(1.0, 0, 0);
        ASSERT_DOUBLE_EQ(view->videoPlayer()->currentTime(), 1.0);
        const int seeks = view->videoPlayer()->seekCount();
        clock()->blockSignals(true);
        moveClock(c.playhead);
        clock()->blockSignals(false);
        view->sync(false); // what a clock tick runs while the programme plays
        EXPECT_EQ(view->videoPlayer()->seekCount(), seeks + (c.seeks ? 1 : 0)) << c.playhead;
        view->sync(true); // while stopped every move seeks
        EXPECT_EQ(view->videoPlayer()->seekCount(), seeks + (c.seeks ? 2 : 1)) << c.playhead;
    }
}

TEST_F(SyncedVideo, playingRunsOnAndIsPulledBackAfterAJump) {
    auto view = makeView(0);
    view->show();
    moveClock(1.0);
    ASSERT_TRUE(showsFrame(*view, 30));

    // Playback starts: the player plays, then seeks to the clock with force.
    const int seeks = view->videoPlayer()->seekCount();
    view->playingChanged(true);
    EXPECT_TRUE(view->videoPlayer()->isPlaying());
    EXPECT_EQ(view->videoPlayer()->seekCount(), seeks + 1);

    // The picture runs on by itself, never ahead of the player's time.
    EXPECT_TRUE(waitUntil([&] { return shownFrame(*view) >= 36; }));
    EXPECT_LE(view->videoPlayer()->currentFrameTime(),
              view->videoPlayer()->currentTime() + 1.0 / countingRate);

    // A jump of the edited programme over removed material: seconds away, so the picture is pulled back.
    const int before = view->videoPlayer()->seekCount();
    clock()->blockSignals(true);
    moveClock(view->videoPlayer()->currentTime() + 2.0);
    clock()->blockSignals(false);
    const double target = clock()->sourceTime().seconds();
    view->sync(false);
    EXPECT_EQ(view->videoPlayer()->seekCount(), before + 1);
    EXPECT_TRUE(waitUntil([&] { return shownFrame(*view) >= target * countingRate - 1; }));

    // Playback stops: the player pauses, then shows the playhead's own moment.
    clock()->blockSignals(true);
    moveClock(2.0);
    clock()->blockSignals(false);
    view->playingChanged(false);
    EXPECT_FALSE(view->videoPlayer()->isPlaying());
    EXPECT_TRUE(showsFrame(*view, 60)) << shownFrame(*view);
}

TEST_F(SyncedVideo, loadsOnlyWithAPackageAndOnlyOncePerFile) {
    // An unsaved project: nothing is loaded and nothing seeks.
    auto unsaved = makeView(0, std::nullopt, false);
    unsaved->show();
    moveClock(1.0);
    EXPECT_FALSE(unsaved->loadedFileName().has_value());
    EXPECT_EQ(unsaved->videoPlayer()->seekCount(), 0);

    auto view = makeView(0);
    view->show();
    moveClock(1.0);
    ASSERT_TRUE(showsFrame(*view, 30));
    const int seeks = view->videoPlayer()->seekCount();
    // The same file again: no reload, no seek.
    VideoTrack same = *view->video();
    same.offset = 0.5;
    view->setVideo(same);
    EXPECT_EQ(view->videoPlayer()->seekCount(), seeks);
    EXPECT_EQ(view->videoPlayer()->path(), m_package + "/Video/count.mp4");
    // Another file: reloaded and seeked at once (with the new offset).
    VideoTrack other = same;
    other.fileName = QStringLiteral("other.mp4");
    view->setVideo(other);
    EXPECT_EQ(view->videoPlayer()->seekCount(), seeks + 1);
    EXPECT_EQ(view->videoPlayer()->path(), m_package + "/Video/other.mp4");
    EXPECT_TRUE(showsFrame(*view, 45));
    // No track: the last picture stays and the clock moves nothing.
    view->setVideo(std::nullopt);
    moveClock(3.0);
    EXPECT_EQ(view->videoPlayer()->seekCount(), seeks + 1);
    EXPECT_NEAR(shownFrame(*view), 45, 1.3);
    // A name that leads out of the package loads nothing that could be shown.
    VideoTrack outside = other;
    outside.fileName = QStringLiteral("../count.mp4");
    view->setVideo(outside);
    EXPECT_TRUE(view->videoPlayer()->path().isEmpty());
    EXPECT_TRUE(view->videoPlayer()->currentFrame().isNull());
}

TEST_F(SyncedVideo, hidingPausesAndThePictureIsFittedOrFilled) {
    auto view = makeView(0);
    view->show();
    view->playingChanged(true);
    EXPECT_TRUE(view->videoPlayer()->isPlaying());
    view->hide();
    EXPECT_FALSE(view->videoPlayer()->isPlaying());
    EXPECT_EQ(view->loadedFileName(), QStringLiteral("count.mp4"));

    view->resize(200, 100);
    const QRectF fit = view->pictureRect(QSizeF(64, 48));
    EXPECT_NEAR(fit.height(), 100, 1e-9);
    EXPECT_NEAR(fit.width(), 133.333, 1e-3);
    EXPECT_NEAR(fit.center().x(), 100, 1e-9);
    view->setFill(true);
    const QRectF fill = view->pictureRect(QSizeF(64, 48));
    EXPECT_NEAR(fill.width(), 200, 1e-9);
    EXPECT_NEAR(fill.height(), 150, 1e-9);
    EXPECT_NEAR(fill.top(), -25, 1e-9);
}

// Past the file's end the exported video has no camera picture; the view shows none either (the last frame
// is not held), stopped or playing, and shows the picture again once the playhead is back inside the file.
TEST_F(SyncedVideo, aPlayheadPastTheFilesEndShowsNoPicture) {
    const auto painted = [](SyncedVideoView& view) {
        QImage canvas(view.size(), QImage::Format_RGB32);
        canvas.fill(Qt::magenta);
        view.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        return canvas.pixel(canvas.width() / 2, canvas.height() / 2);
    };
    struct Case {
        double offset;
        double playhead;
        bool picture;
    };
    // The clip runs 3.6 s (frames 0 … 107).
    const QList<Case> cases{{0, 3.5, true},   {0, 3.6, false},   {0, 5.0, false},
                            {1.0, 2.0, true}, {1.0, 2.7, false}, {-1.0, 4.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("offset %1 playhead %2").arg(c.offset).arg(c.playhead).toStdString());
        moveClock(1.0);
        auto view = makeView(c.offset);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return view->videoPlayer()->duration() > 0; }));
        ASSERT_TRUE(showsFrame(*view, (1.0 + c.offset) * countingRate));
        moveClock(c.playhead);
        EXPECT_EQ(view->pastFileEnd(), !c.picture);
        if (c.picture) {
            EXPECT_TRUE(waitUntil([&] { return painted(*view) != QColor(Qt::magenta).rgb(); }));
        } else {
            EXPECT_EQ(painted(*view), QColor(Qt::magenta).rgb());
        }
        // Back inside the file: the picture of the playhead again.
        moveClock(1.0);
        EXPECT_FALSE(view->pastFileEnd());
        EXPECT_TRUE(showsFrame(*view, (1.0 + c.offset) * countingRate));
        EXPECT_NE(painted(*view), QColor(Qt::magenta).rgb());
    }

    // Playing on past the end: the running clock clears the picture.
    moveClock(3.3);
    auto view = makeView(0);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return view->videoPlayer()->duration() > 0; }));
    view->playingChanged(true);
    clock()->blockSignals(true);
    moveClock(3.7);
    clock()->blockSignals(false);
    view->sourceTimeChanged(3.7);
    EXPECT_TRUE(view->pastFileEnd());
    EXPECT_EQ(painted(*view), QColor(Qt::magenta).rgb());
}

// The view on the real playback engine, playing the edit on the virtual output stepped by hand: the camera
// plays and stops with the programme, and the jump over removed material pulls the picture onto the clock.
TEST_F(SyncedVideo, followsTheProgrammeOfTheRealPlaybackEngine) {
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    VirtualAudio::setPace(VirtualPace::manual);
    const QString wav = m_package + "/main.wav";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3.5", "-c:a",
                        "pcm_s16le", wav}));
    TranscriptBlock first;
    first.start = 0.5;
    first.end = 1.0;
    TranscriptBlock second;
    second.start = 2.5;
    second.end = 3.4;
    auto view = makeView(0);
    view->show();
    const int seeksBefore = view->videoPlayer()->seekCount();

    m_engine->play(wav, {first, second}, std::nullopt, 0, nullptr, std::nullopt);
    ASSERT_TRUE(m_engine->isPlaying());
    EXPECT_TRUE(view->videoPlayer()->isPlaying());
    EXPECT_GT(view->videoPlayer()->seekCount(), seeksBefore); // started, then seeked with force
    auto step = [&](int buffers) {
        for (int i = 0; i < buffers && m_engine->outputStream(); ++i) {
            ASSERT_TRUE(m_engine->waitUntilFed());
            static_cast<VirtualAudioStream*>(m_engine->outputStream())->step(1);
        }
        m_engine->tick();
    };
    // Into the second block: the playhead jumps from 1.0 to 2.5 s of the recording.
    step(60); // 30720 frames: 0.64 s of programme
    ASSERT_EQ(m_engine->currentBlockID(), second.id);
    const double clock = m_engine->clock()->sourceTime().seconds();
    EXPECT_GT(clock, 2.5);
    EXPECT_LE(std::abs(view->videoPlayer()->currentTime() - clock), SyncedVideoView::driftLimit + 1e-9);
    EXPECT_TRUE(waitUntil([&] { return shownFrame(*view) >= 2.5 * countingRate - 1; }));

    // The programme stops: the picture stops on the playhead's moment.
    m_engine->stop();
    EXPECT_FALSE(view->videoPlayer()->isPlaying());
    EXPECT_DOUBLE_EQ(view->videoPlayer()->currentTime(), m_engine->clock()->sourceTime().seconds());
    EXPECT_TRUE(showsFrame(*view, m_engine->clock()->sourceTime().seconds() * countingRate));
    VirtualAudio::reset();
    AudioDevices::resetBackend();
}
