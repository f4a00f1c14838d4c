// The editor's video pane playing a 1080p camera file with an animated caption: new camera pictures shown per
// second, paints of the camera view per second (the caption's animation repaints what lies under it too) and
// the share of one core the UI thread spends (decoding runs on the player's own thread).
//
// The goal is 30 pictures a second with the UI thread under 50 % of one core. The pane is shown at the
// editor column's size and at a large design-canvas size; the caption is the karaoke demonstration sweep
// with the idle wiggle (redrawn every display frame) and the pane derives its state again ten times a
// second, as at every tick of the playback clock. Making the file with ffmpeg is not timed.

#include "BenchFiles.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "document/CorvaleDocument.h"
#include "video/captions/views/EditVideoPreview.h"
#include "video/captions/views/SyncedVideoView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Fixture {
    std::unique_ptr<CorvaleDocument> document;
    std::unique_ptr<PlaybackEngine> engine;

    Fixture() {
        const QString package = BenchFiles::folder() + "/Pane.corvale";
        document = std::make_unique<CorvaleDocument>();
        document->setAutosaveDelay(0);
        document->saveAs(package);
        QDir().mkpath(package + "/Video");
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=20",
                      "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                      package + "/Video/cam.mp4"});
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0) {
            qFatal("ffmpeg could not make the camera file: %s", ffmpeg.readAllStandardError().constData());
        }
        document->mutate(nullptr, [](CorvaleProject& p) {
            VideoTrack t;
            t.name = QStringLiteral("カメラA");
            t.fileName = QStringLiteral("cam.mp4");
            t.width = 1920;
            t.height = 1080;
            p.videoTracks.append(t);
            p.videoDesign.telop.karaoke = true;
            p.videoDesign.telop.idleWiggle = true;
            p.videoDesign.telop.band = TelopStyle::Band::solid;
        });
        engine = std::make_unique<PlaybackEngine>();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

void BM_VideoPanePlaying(benchmark::State& state) {
    Fixture& f = fixture();
    const QSize size(int(state.range(0)), int(state.range(1)));
    constexpr int seconds = 4;
    double fps = 0;
    double paints = 0;
    double share = 0;
    for (auto _ : state) {
        EditVideoPreview pane(f.document.get(), f.engine.get(), f.engine->clock(), nullptr, {}, false);
        pane.resize(size);
        pane.show();
        QElapsedTimer wait;
        wait.start();
        while ((!pane.cameraView() || pane.cameraView()->videoPlayer()->currentFrame().isNull()) &&
               wait.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        SyncedVideoView* camera = pane.cameraView();
        if (!camera) {
            state.SkipWithError("the camera view did not load");
            return;
        }
        PaintCounter counter;
        camera->installEventFilter(&counter);
        int pictures = 0;
        QObject::connect(camera->videoPlayer(), &SyncedVideoPlayer::frameChanged, &pane,
                         [&pictures] { ++pictures; });
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &pane, [&pane] { pane.refresh(); });
        tick.start(100);
        camera->playingChanged(true);
        const double cpu0 = threadSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        share = (threadSeconds() - cpu0) / elapsed;
        fps = pictures / elapsed;
        paints = counter.paints / elapsed;
        camera->playingChanged(false);
        camera->removeEventFilter(&counter);
    }
    state.counters["pictures_per_s"] = fps;
    state.counters["paints_per_s"] = paints;
    state.counters["ui_thread_share"] = share;
}

} // namespace

BENCHMARK(BM_VideoPanePlaying)
    ->Args({340, 420})
    ->Args({1280, 760})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
