// Pictures of the video options sheet and the shorts sheet in the three looks, for a person to look at:
// written to <build>/screenshots.

#include "VideoFixture.h"
#include "app/ThemeManager.h"
#include "app/views/ZephilThemeRoot.h"
#include "editor/EditorController.h"
#include "platform/AudioDevices.h"
#include "support/Screenshots.h"
#include "video/export/views/ShortsSheet.h"
#include "workspace/EditorVideoActions.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/ProjectView.h"
#include "workspace/views/TransportBar.h"
#include "workspace/views/VideoExportOptionsSheet.h"

#include <QAbstractButton>
#include <QMenu>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QUndoStack>
#include <gtest/gtest.h>

using VideoFixture::waitFor;

namespace {

// Saves an empty document into the folder first, so it has a package path. One mutation then adds
// 24 speech blocks, a titled group over the first two, one camera track and a portrait aspect.
std::unique_ptr<CorvaleDocument> showDocument(const QString& folder) {
    auto document = std::make_unique<CorvaleDocument>();
    document->saveAs(folder + "/番組.corvale");
    document->mutate(nullptr, [](CorvaleProject& p) {
        const QStringList lines{"今日は新しいマイクを試してみました。",
                                "正直、音がまるで違うんですよ。",
                                "低い声の響きがすごく自然で、",
                                "長時間しゃべっても疲れにくい。",
                                "では次のコーナーです。",
                                "リスナーさんからのお便りを紹介します。",
                                "最近キャンプを始めたという方から。",
                                "焚き火の音を録ってみたいそうです。"};
        for (int i = 0; i < 24; ++i) {
            p.blocks.append(EditorFixture::speech(i * 6.0, i * 6.0 + 6.0, lines[i % lines.size()]));
        }
        BlockGroup g;
        g.title = "新しいマイクの話";
        g.blockIDs = {p.blocks[0].id, p.blocks[1].id};
        p.groups = {g};
        VideoTrack t;
        t.name = "camera";
        t.fileName = "camera.mp4";
        p.videoTracks = {t};
        p.videoExport.aspect = VideoExportOptions::Aspect::portrait;
    });
    return document;
}

class VideoExportScreenshots : public ::testing::Test {
protected:
    // The theme loop leaves the last look set. This puts the shared theme back to selvane for
    // whatever test runs next.
    void TearDown() override { ThemeManager::shared().setThemeID(ThemeID::selvane); }
    TestSupport::ScopedTestRoot root;
};

TEST_F(VideoExportScreenshots, theOptionsSheetAndTheShortsSheetInEachLook) {
    zephilTheme();
    auto document = showDocument(TestSupport::makeTemporaryFolder("shots"));
    QUndoStack undo;
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        const QString look = ThemeIDs::rawValue(id);
        {
            // A 45-minute length (2700 s) for the size estimate, and no export action. The block
            // scope destroys the sheet before the shorts sheet is built.
            VideoExportOptionsSheet sheet(document.get(), &undo, 45 * 60, {});
            sheet.show();
            QTest::qWait(50);
            Screenshots::save(sheet.grab(), "video-options-" + look + ".png");
        }
        {
            ShortsSheet sheet(document.get(), QStringLiteral("/a.wav"), {});
            sheet.show();
            QTest::qWait(50);
            Screenshots::save(sheet.grab(), "shorts-" + look + ".png");
            if (id == ThemeID::selvane) {
                // The overlay of an export under way.
                std::atomic<bool> stop{false};
                // The exporter reports 42 % and then spins until released, so the progress overlay
                // stays on screen long enough to be grabbed.
                sheet.setExporter([&](const ShortsSheet::ExportRequest&,
                                      const std::function<void(double)>& progress, const std::atomic<bool>*) {
                    progress(0.42);
                    while (!stop.load()) {
                        QThread::msleep(5);
                    }
                    return QString();
                });
                sheet.rowButtons()[0]->click();
                waitFor([&] { return sheet.progress() > 0.4; }, 5000);
                QTest::qWait(50);
                Screenshots::save(sheet.grab(), "shorts-exporting-" + look + ".png");
                // Releasing the exporter and waiting for exportFinished keeps this scope alive
                // until the worker returns. The exporter reads stop by reference, so stop must
                // outlive it.
                stop = true;
                QSignalSpy done(&sheet, &ShortsSheet::exportFinished);
                done.wait(5000);
            }
        }
    }
}

// Holds the video step at 42 % until released.
class HeldVideoServices {
public:
    // Reports 42 % and then blocks on the semaphore until the test releases it, after which it
    // returns false.
    bool exportVideo(const std::function<void(double)>& progress) {
        progress(0.42);
        release.acquire();
        return false;
    }
    QSemaphore release;
};

TEST_F(VideoExportScreenshots, theVideoMenuAndTheToolbarDuringAnExportInEachLook) {
    zephilTheme();
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        const QString look = ThemeIDs::rawValue(id);
        auto document = EditorFixture::makeProject(TestSupport::makeTemporaryFolder("menu-shots"));
        // An empty camera file at the path the track names, so the package has a video file to
        // export.
        QDir().mkpath(document->packagePath() + "/Video");
        QFile(document->packagePath() + "/Video/camera.mp4").open(QIODevice::WriteOnly);
        document->mutate(nullptr, [](CorvaleProject& p) {
            VideoTrack t;
            t.name = "camera";
            t.fileName = "camera.mp4";
            t.offset = 1.75;
            p.videoTracks = {t};
        });
        EditorWindow window(std::move(document));
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.resize(1280, 800);
        auto services = std::make_shared<HeldVideoServices>();
        EditorVideoActions* actions = window.videoActions();
        EditorVideoActions::Engines engines = EditorVideoActions::defaultEngines();
        // The services are captured by shared_ptr, so the held export keeps them alive however
        // long its worker runs.
        engines.exportVideo =
            [services](const ProjectVideoExport&, const std::function<void(double)>& progress,
                       const std::atomic<bool>*) { return services->exportVideo(progress); };
        actions->setEngines(engines);
        window.show();
        QTest::qWait(50);
        actions->exportVideo({});
        // Waits up to 20 s for the held export to report its 42 %, then lets the toolbar repaint
        // before the grab.
        waitFor([&] { return actions->videoExportProgress() > 0.4; }, 20000);
        QTest::qWait(50);
        TransportBar* bar = window.projectView()->transportBar();
        Screenshots::save(bar->grab(), "transport-video-export-" + look + ".png");
        bar->rebuildToolsMenu();
        QMenu* video = bar->menuAction(QStringLiteral("videoMenu"))->menu();
        video->adjustSize();
        Screenshots::save(video->grab(), "video-menu-" + look + ".png");
        actions->cancelVideoExport();
        // The spy is created before the release, so jobFinished cannot fire unseen. The wait lets
        // the job end before the window is destroyed at the end of the iteration.
        QSignalSpy done(actions, &EditorVideoActions::jobFinished);
        services->release.release();
        done.wait(20000);
    }
    AudioDevices::resetBackend();
}

} // namespace
