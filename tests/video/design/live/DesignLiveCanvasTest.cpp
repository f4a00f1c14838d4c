// The design canvas while the programme plays: the cameras come from the players the application's wiring
// hands the screen, kept on the real playback engine's clock (a virtual output stepped by hand).

#include "../../captions/CaptionsFixture.h"
#include "../DesignFixture.h"
#include "app/Brand.h"
#include "app/ThemeID.h"
#include "app/ThemeManager.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "platform/AudioDevices.h"
#include "platform/VirtualAudio.h"
#include "support/Screenshots.h"
#include "video/captions/SyncedVideoPlayer.h"
#include "video/design/views/VideoDesignView.h"
#include "workspace/views/SyncedLiveCamera.h"

#include <QElapsedTimer>
#include <QTest>
#include <cmath>

using CaptionsFixture::countingRate;
using DesignFixture::waitFor;

namespace {

// A saved project whose camera is the counting clip (frame n is grey 16 + 2n), two kept blocks with removed
// material between them (0.5–1.0 s and 2.5–3.4 s of the recording), and the engine on a manual-pace output.
class LiveCanvas : public DesignFixture::Project {
protected:
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudio::setPace(VirtualPace::manual);
        m_wav = folder + "/main.wav";
        ASSERT_TRUE(
            DesignFixture::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3.5",
                                   "-c:a", "pcm_s16le", m_wav}));
    }
    void TearDown() override {
        m_engine.stop();
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }

    void makeCountingProject(bool windowOfTheSameCamera = false) {
        document->setAutosaveDelay(0);
        document->mutate(nullptr, [](CorvaleProject& p) {
            p.name = QStringLiteral("テスト番組");
            p.blocks = {DesignFixture::block(0.5, 1.0, QStringLiteral("こんにちは")),
                        DesignFixture::block(2.5, 3.4, QStringLiteral("それでは始めます"))};
        });
        document->saveAs(folder + "/Show.corvale");
        const QString clip = folder + "/count.mp4";
        ASSERT_TRUE(CaptionsFixture::countingClip(clip));
        TestSupport::await(document->importVideo(clip, 0, std::nullopt, true, nullptr));
        ASSERT_EQ(document->project().videoTracks.size(), 1);
        document->mutate(nullptr, [](CorvaleProject& p) {
            p.videoDesign.video.dest = NormRect{0.1, 0.1, 0.6, 0.6};
        });
        if (windowOfTheSameCamera) {
            document->mutate(nullptr, [](CorvaleProject& p) {
                VideoOverlay window;
                window.videoTrackID = p.videoTracks[0].id;
                window.placement.dest = NormRect{0.7, 0.05, 0.25, 0.25};
                p.videoDesign.videoOverlays = {window};
            });
        }
        undo.clear();
    }

    std::unique_ptr<VideoDesignView> makeView(bool withCameras) {
        auto view = std::make_unique<VideoDesignView>(document.get(), &m_engine, &undo);
        if (withCameras) {
            view->setLiveCameraMaker(SyncedLiveCamera::maker(document.get(), &m_engine));
        }
        view->resize(1100, 700);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    void play() {
        m_engine.play(m_wav, document->project().blocks, std::nullopt, 0, nullptr, std::nullopt);
        ASSERT_TRUE(m_engine.isPlaying());
    }
    // Plays `buffers` of the output and lets the engine move its clock.
    void step(int buffers) {
        for (int i = 0; i < buffers && m_engine.outputStream(); ++i) {
            ASSERT_TRUE(m_engine.waitUntilFed());
            static_cast<VirtualAudioStream*>(m_engine.outputStream())->step(1);
        }
        m_engine.tick();
    }
    double clockTime() { return m_engine.clock()->sourceTime().seconds(); }

    // The frame number of the counting clip shown at a point of the canvas's picture (−1: none).
    static double frameAt(const QImage& picture, QPointF unit) {
        if (picture.isNull()) {
            return -1;
        }
        const QPoint at(int(unit.x() * (picture.width() - 1)), int(unit.y() * (picture.height() - 1)));
        return CaptionsFixture::frameOfGrey(qRed(picture.pixel(at)));
    }
    // The middle of the video layer ({0.1, 0.1, 0.6, 0.6} of the box).
    static double shownFrame(const VideoDesignView& view) {
        return frameAt(view.canvas()->picture(), QPointF(0.4, 0.4));
    }
    // Whether `frame` is a decoded still for playhead time `t`: the camera's first frame from 0.2 s before
    // it on (the precision of the stills), give or take the one frame of grey rounding.
    static bool isStillFor(double frame, double t) {
        return frame >= (t - 0.2) * countingRate - 1.3 && frame <= t * countingRate + 1.3;
    }
    const VideoTrack& camera() const { return document->project().videoTracks[0]; }

    PlaybackEngine m_engine;
    QString m_wav;
};

} // namespace

TEST_F(LiveCanvas, whilePlayingTheCanvasComposesTheCameraPlayingOnTheClock) {
    makeCountingProject();
    m_engine.clock()->setSourceTime(SourceTime(1.0));
    auto view = makeView(true);

    // Paused: the decoded picture at the playhead, and no camera plays.
    ASSERT_TRUE(waitFor([&] { return isStillFor(shownFrame(*view), 1.0); })) << shownFrame(*view);
    EXPECT_EQ(view->liveCamera(camera().id), nullptr);

    // Playing from the first block (0.5 s): the camera plays and the canvas composes its pictures.
    play();
    step(4);
    ASSERT_TRUE(waitFor([&] { return view->liveCamera(camera().id) != nullptr; }));
    LiveCamera* live = view->liveCamera(camera().id);
    ASSERT_TRUE(waitFor([&] { return !live->frame().isNull(); }));
    // The picture runs on by itself between the clock's ticks (the clock stands still here).
    const double first = shownFrame(*view);
    EXPECT_GE(first, 0.5 * countingRate - 1.3);
    EXPECT_TRUE(waitFor([&] { return shownFrame(*view) >= first + 3; })) << first << " " << shownFrame(*view);
    // What the canvas shows is the playing camera's picture.
    EXPECT_TRUE(waitFor(
        [&] { return std::abs(shownFrame(*view) - frameAt(live->frame(), QPointF(0.5, 0.5))) <= 1.3; }));

    // The jump over removed material moves the clock to 2.5 s: the picture is pulled onto the clock and
    // never runs ahead of the time passed since.
    QElapsedTimer sinceJump;
    sinceJump.start();
    step(60);
    const double jumped = clockTime();
    ASSERT_GT(jumped, 2.5);
    double seen = -1;
    ASSERT_TRUE(waitFor([&] {
        seen = shownFrame(*view);
        return seen >= jumped * countingRate - 1.3;
    })) << seen;
    EXPECT_LE(seen, (jumped + sinceJump.elapsed() / 1000.0) * countingRate + 1.3) << seen;

    // Handles work over the playing picture: dragging the video layer moves it while the camera plays on.
    const NormRect before = document->project().videoDesign.video.dest;
    const QPointF from = view->canvas()->toWidget(QPointF(0.4, 0.4));
    const QPointF to = from + QPointF(-40, -20);
    // The events go to the handle's view, which lies over the canvas.
    QWidget* handle = view->canvas()->handleView();
    ASSERT_TRUE(handle);
    const QPoint press = handle->mapFrom(view->canvas(), from.toPoint());
    const QPoint release = handle->mapFrom(view->canvas(), to.toPoint());
    QTest::mousePress(handle, Qt::LeftButton, {}, press);
    QTest::mouseMove(handle, release);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, release);
    const NormRect moved = document->project().videoDesign.video.dest;
    EXPECT_LT(moved.x, before.x - 0.01);
    EXPECT_LT(moved.y, before.y - 0.01);
    EXPECT_DOUBLE_EQ(moved.w, before.w);
    EXPECT_EQ(view->liveCamera(camera().id), live); // the same camera plays on
    EXPECT_TRUE(waitFor([&] { return view->canvas()->handle().rect.x == moved.x; }));

    // Stopped: the camera is let go and the canvas shows the playhead's own moment again, in the moved layer.
    m_engine.stop();
    EXPECT_EQ(view->liveCamera(camera().id), nullptr);
    const double stopped = clockTime();
    const QPointF inside(moved.x + moved.w / 2, moved.y + moved.h / 2);
    EXPECT_TRUE(waitFor([&] { return isStillFor(frameAt(view->canvas()->picture(), inside), stopped); }))
        << frameAt(view->canvas()->picture(), inside) << " at " << stopped;
}

TEST_F(LiveCanvas, withoutAMakerOrHiddenNothingPlays) {
    makeCountingProject(true);
    m_engine.clock()->setSourceTime(SourceTime(1.0));
    auto still = makeView(false);
    auto playing = makeView(true);

    play();
    step(60); // into the second block: the clock stands at about 2.6 s
    const double at = clockTime();
    ASSERT_GT(at, 2.5);
    // Without a maker the canvas composes the decoded picture at the playhead while the programme plays.
    EXPECT_TRUE(waitFor([&] { return isStillFor(shownFrame(*still), at); }))
        << shownFrame(*still) << " at " << at;
    EXPECT_EQ(still->liveCamera(camera().id), nullptr);

    // With one, a camera shown twice (the main picture and a window) plays once.
    ASSERT_TRUE(waitFor([&] { return playing->liveCamera(camera().id) != nullptr; }));
    ASSERT_TRUE(waitFor([&] {
        const double main = shownFrame(*playing);
        const double window = frameAt(playing->canvas()->picture(), QPointF(0.825, 0.175));
        return main >= at * countingRate - 1.3 && std::abs(window - main) <= 1.3;
    })) << shownFrame(*playing);

    // A hidden screen lets its cameras go and takes none while hidden.
    playing->hide();
    EXPECT_EQ(playing->liveCamera(camera().id), nullptr);
    step(4);
    QTest::qWait(50);
    EXPECT_EQ(playing->liveCamera(camera().id), nullptr);
    playing->show();
    EXPECT_TRUE(waitFor([&] { return playing->liveCamera(camera().id) != nullptr; }));

    // Framing a person region shows the whole camera in its own ratio, playing as well.
    playing->addFocusRegion();
    ASSERT_TRUE(playing->editingFocusID().has_value());
    EXPECT_TRUE(waitFor([&] { return std::abs(playing->canvas()->boxRatio() - 4.0 / 3.0) < 1e-6; }));
    EXPECT_TRUE(waitFor([&] {
        const LiveCamera* live = playing->liveCamera(camera().id);
        const double shown = frameAt(playing->canvas()->picture(), QPointF(0.5, 0.5));
        return live && shown >= at * countingRate - 1.3 &&
               std::abs(shown - frameAt(live->frame(), QPointF(0.5, 0.5))) <= 1.3;
    })) << frameAt(playing->canvas()->picture(), QPointF(0.5, 0.5));
}

TEST_F(LiveCanvas, picturesWhilePlayingInEveryLook) {
    document->setAutosaveDelay(0);
    document->mutate(nullptr, [](CorvaleProject& p) {
        p.name = QStringLiteral("テスト番組");
        p.blocks = {DesignFixture::block(0, 3.0, QStringLiteral("今日の話題はこちらです"))};
    });
    document->saveAs(folder + "/Show.corvale");
    const QString main = folder + "/bars.mp4";
    const QString other = folder + "/guest.mp4";
    ASSERT_TRUE(CaptionsFixture::barsClip(main, 640, 360, 3.4));
    ASSERT_TRUE(DesignFixture::movie(other, 320, 240, 3.4));
    TestSupport::await(document->importVideo(main, 0, std::nullopt, true, nullptr));
    TestSupport::await(document->importVideo(other, 0, std::nullopt, true, nullptr));
    ASSERT_NO_THROW(document->writeDesignImageData(DesignFixture::png(QColor(30, 60, 90), 32, 18),
                                                   CorvaleDocument::DesignImageRole::background, nullptr));
    document->mutate(nullptr, [](CorvaleProject& p) {
        p.videoDesign.video.dest = NormRect{0.05, 0.07, 0.66, 0.66};
        p.videoDesign.video.cornerRadius = 0.05;
        p.videoDesign.telop.enabled = true;
        VideoOverlay window;
        window.videoTrackID = p.videoTracks[1].id;
        window.placement.dest = NormRect{0.72, 0.1, 0.24, 0.32};
        p.videoDesign.videoOverlays = {window};
    });
    undo.clear();
    auto view = makeView(true);
    view->resize(1180, 720);
    play();
    step(20);
    ASSERT_TRUE(waitFor([&] {
        for (const VideoTrack& t : document->project().videoTracks) {
            if (!view->liveCamera(t.id) || view->liveCamera(t.id)->frame().isNull()) {
                return false;
            }
        }
        return true;
    }));
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        QPalette pal = view->palette();
        pal.setColor(QPalette::Window, Brand::canvasBottom());
        view->setPalette(pal);
        view->setAutoFillBackground(true);
        QTest::qWait(150);
        ASSERT_TRUE(m_engine.isPlaying());
        Screenshots::save(view->grab(), QStringLiteral("design-playing-%1.png").arg(ThemeIDs::rawValue(id)));
    }
}
