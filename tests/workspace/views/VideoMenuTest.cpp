// The editor's video menu on the offscreen platform over a generated project: importing a camera file,
// clap sync through the real clap search of the camera's sound, taking the video out with the toast's undo,
// and the options sheet that its export entry opens.

#include "VideoFixture.h"
#include "app/ToastCenter.h"
#include "app/views/AppErrorAlert.h"
#include "editor/AudioExport.h"
#include "editor/EditorController.h"
#include "platform/AudioDevices.h"
#include "workspace/EditorVideoActions.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/ProjectView.h"
#include "workspace/views/TransportBar.h"
#include "workspace/views/VideoExportOptionsSheet.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace VideoFixture;

namespace {

// Each test builds its own window through open(), or directly; the window lives in a unique_ptr
// and is released in TearDown.
class VideoMenuTest : public ::testing::Test {
protected:
    // The virtual audio backend is selected before any window is built, so no real device is
    // opened.
    void SetUp() override { AudioDevices::setBackend(AudioBackend::virtualDevices); }
    void TearDown() override {
        // The window is released before the backend is reset, so it is destroyed while the virtual
        // devices are still selected.
        window.reset();
        AudioDevices::resetBackend();
    }
    // The project with claps on the recording at `claps` (as clap markers) and its window.
    void open(const QList<double>& claps = {}) {
        // Each call makes a new temporary folder, so the loop in the no-clap test gets a fresh
        // project every round.
        folder = TestSupport::makeTemporaryFolder("menu");
        auto document = EditorFixture::makeProject(folder);
        // Each clap time becomes one clap-kind marker before the window exists, so {2.0, 9.0}
        // gives two markers; no undo stack is passed here, unlike the later edits that pass
        // window->undoStack().
        document->mutate(nullptr, [&](CorvaleProject& p) {
            for (double t : claps) {
                Marker m;
                m.kind = MarkerKind::clap;
                m.time = t;
                p.markers.append(m);
            }
        });
        window = std::make_unique<EditorWindow>(std::move(document));
        // The unique_ptr owns the window, so Qt must not delete it on close as well.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(1280, 800);
        window->show();
        // The short wait lets the shown window handle its pending events before a test queries it.
        QTest::qWait(50);
    }
    EditorVideoActions* actions() const { return window->videoActions(); }
    TransportBar* bar() const { return window->projectView()->transportBar(); }
    const CorvaleProject& project() const { return window->document()->project(); }
    // The tools menu is rebuilt on every lookup, so the returned action reflects the project as it
    // is now, after an import, a removal or a block change.
    QAction* item(const QString& name) {
        bar()->rebuildToolsMenu();
        return bar()->menuAction(name);
    }
    // Entries are listed by objectName, with separators as "-", e.g. {"videoImport", "videoLine",
    // "videoSync", "videoExport", "-", "videoRemove"}.
    QStringList videoItems() {
        bar()->rebuildToolsMenu();
        QStringList names;
        QAction* menu = bar()->menuAction(QStringLiteral("videoMenu"));
        for (QAction* a : menu->menu()->actions()) {
            names.append(a->isSeparator() ? QStringLiteral("-") : a->objectName());
        }
        return names;
    }
    // Gives an empty string when no toast is current.
    QString toastText() const {
        const auto& t = window->toastCenter()->current();
        return t ? t->text : QString();
    }
    // Gives an empty string when no error alert is set.
    QString alertCause() const {
        const auto& error = window->errorAlert()->error();
        return error ? error->cause : QString();
    }
    // Imports a camera through the menu's entry, its file panel answered with `path`.
    void importThroughMenu(const QString& path) {
        // The chooser is replaced by a lambda that returns `path`, so no file panel opens.
        bar()->setVideoFileChooser([path] { return path; });
        // The spy exists before the trigger, so the import job's finish signal is caught by
        // wait().
        QSignalSpy done(actions(), &EditorVideoActions::jobFinished);
        item(QStringLiteral("videoImport"))->trigger();
        ASSERT_TRUE(done.wait(30000));
    }

    TestSupport::ScopedTestRoot root;
    QString folder;
    std::unique_ptr<EditorWindow> window;
};

// A 2-second camera is imported through the menu; the track takes the file's base name,
// "camera.mp4" giving "camera".
TEST_F(VideoMenuTest, theMenuOffersOnlyTheImportUntilAVideoIsAttachedThenItsLineAndActions) {
    open();
    EXPECT_EQ(videoItems(), QStringList{"videoImport"});
    EXPECT_EQ(item("videoImport")->text(), "動画を取り込み…");

    importThroughMenu(makeCamera(folder + "/camera.mp4", 2));
    ASSERT_EQ(project().videoTracks.size(), 1);
    EXPECT_EQ(project().videoTracks[0].name, "camera");
    EXPECT_EQ(toastText(), "動画「camera」を取り込みました。「クラップで同期」で位置合わせできます。");
    EXPECT_EQ(videoItems(),
              (QStringList{"videoImport", "videoLine", "videoSync", "videoExport", "-", "videoRemove"}));
    EXPECT_EQ(item("videoLine")->text(), "camera(オフセット 0.00 秒)");
    // The video line only shows the track name and its offset, formatted to two decimals; it
    // cannot be triggered.
    EXPECT_FALSE(item("videoLine")->isEnabled());
    EXPECT_EQ(item("videoExport")->text(), "動画を書き出し(ブロック編集を適用)");
    EXPECT_TRUE(item("videoExport")->isEnabled());

    // A second import replaces the first; the export entry needs blocks.
    importThroughMenu(makeCamera(folder + "/second take.mp4", 1));
    // Still one track after the second import, and the line now shows "second take".
    ASSERT_EQ(project().videoTracks.size(), 1);
    EXPECT_EQ(item("videoLine")->text(), "second take(オフセット 0.00 秒)");
    // Once the blocks are cleared, the export entry is disabled.
    window->document()->mutate(window->undoStack(), [](CorvaleProject& p) { p.blocks.clear(); });
    EXPECT_FALSE(item("videoExport")->isEnabled());
}

// A new CorvaleDocument has never been saved, so there is no package folder for the camera file.
TEST_F(VideoMenuTest, importingIntoAPackageNeverSavedSaysToSaveFirst) {
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    // Built without open(), so the window is never shown.
    window = std::make_unique<EditorWindow>(std::make_unique<CorvaleDocument>());
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    folder = TestSupport::makeTemporaryFolder("unsaved");
    const QString camera = makeCamera(folder + "/camera.mp4", 1);
    // The alert is read right after the call, so the failure is expected to be reported before
    // importVideo returns.
    actions()->importVideo(camera);
    EXPECT_EQ(alertCause(), "動画の取り込みに失敗: 先にプロジェクトを保存してください");
    EXPECT_TRUE(project().videoTracks.isEmpty());
}

// The offset is the camera's clap time minus the recording's: 3.75 − 2.0 = 1.75, and 10.75 − 9.0 =
// 1.75.
TEST_F(VideoMenuTest, clapSyncSetsTheOffsetFromTheCamerasOwnSoundAsOneUndoStep) {
    // The recording's claps at 2.0 s and 9.0 s, the camera's at 3.75 s and 10.75 s: 1.75 s.
    open({2.0, 9.0});
    // The camera file goes into its own folder, apart from the project folder created by open().
    folder = TestSupport::makeTemporaryFolder("claps");
    importThroughMenu(makeCamera(folder + "/camera.mp4", 12, 3.75));
    ASSERT_EQ(project().videoTracks.size(), 1);
    // The count is taken after the import, so only the sync's step is measured.
    const int steps = window->undoStack()->count();

    QSignalSpy done(actions(), &EditorVideoActions::jobFinished);
    item("videoSync")->trigger();
    ASSERT_TRUE(done.wait(60000));
    // The second argument of jobFinished is read as success; on failure, the alert's cause is
    // printed.
    EXPECT_TRUE(done[0][1].toBool()) << alertCause().toStdString();
    EXPECT_NEAR(project().videoTracks[0].offset, 1.75, 0.03);
    // The toast shows the offset with two decimals, e.g. 1.75 gives "1.75".
    EXPECT_EQ(toastText(), QStringLiteral("同期しました(オフセット %1 秒)")
                               .arg(QString::asprintf("%.2f", project().videoTracks[0].offset)));
    EXPECT_EQ(window->undoStack()->count(), steps + 1);
    // A single undo takes the offset back to 0.0.
    window->undoStack()->undo();
    EXPECT_EQ(project().videoTracks[0].offset, 0.0);
}

TEST_F(VideoMenuTest, clapSyncWithoutClapsSaysSoAndChangesNothing) {
    // Each case leaves one side without a clap: either the recording has no clap marker, or the
    // camera's sound has none (nullopt).
    struct Case {
        const char* name;
        QList<MarkerKind> markers;
        std::optional<double> cameraClap;
    };
    const QList<Case> cases{
        {"only manual and topic markers", {MarkerKind::manual, MarkerKind::topic}, 1.0},
        {"a clap marker but no clap in the camera's sound", {MarkerKind::clap}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        window->document()->mutate(nullptr, [&](CorvaleProject& p) {
            for (MarkerKind kind : c.markers) {
                Marker m;
                m.kind = kind;
                // Every marker is placed at 2.0 s, whatever its kind.
                m.time = 2.0;
                p.markers.append(m);
            }
        });
        importThroughMenu(makeCamera(folder + "/camera.mp4", 3, c.cameraClap));
        const int steps = window->undoStack()->count();
        QSignalSpy done(actions(), &EditorVideoActions::jobFinished);
        item("videoSync")->trigger();
        // The count check covers a job that finishes during trigger(), since wait() only waits for
        // a new emission.
        ASSERT_TRUE(done.count() > 0 || done.wait(60000));
        EXPECT_EQ(alertCause(), EditorVideoActions::noClapText);
        EXPECT_EQ(project().videoTracks[0].offset, 0.0);
        EXPECT_EQ(window->undoStack()->count(), steps);
        // Each round drops its window, so the next open() builds a fresh one.
        window.reset();
    }
}

TEST_F(VideoMenuTest, removingTheVideoOffersAnUndoThatRestoresItOnlyWhileNoneWasAdded) {
    open();
    importThroughMenu(makeCamera(folder + "/camera.mp4", 1));
    // An offset of 1.25 and a second track with a new id, so the undo must restore both tracks
    // with their fields.
    window->document()->mutate(window->undoStack(), [](CorvaleProject& p) {
        p.videoTracks[0].offset = 1.25;
        VideoTrack second = p.videoTracks[0];
        second.id = QUuid::createUuid();
        second.name = "angle 2";
        p.videoTracks.append(second);
    });
    const QList<VideoTrack> before = project().videoTracks;

    // After one removal, the track list is empty even with two tracks attached.
    item("videoRemove")->trigger();
    EXPECT_TRUE(project().videoTracks.isEmpty());
    EXPECT_TRUE(QFile::exists(window->document()->packagePath() + "/Video/camera.mp4")); // the file stays
    ASSERT_TRUE(window->toastCenter()->current().has_value());
    EXPECT_EQ(window->toastCenter()->current()->text, "動画を外しました");
    EXPECT_EQ(window->toastCenter()->current()->actionLabel, QString("取り消す"));
    EXPECT_EQ(window->toastCenter()->current()->duration, 4.5);
    EXPECT_EQ(videoItems(), QStringList{"videoImport"});
    // The toast's action puts back the exact list captured before the removal.
    window->toastCenter()->triggerAction();
    EXPECT_EQ(project().videoTracks, before);

    // Taken out again, and a new video imported before the toast's action: the action changes nothing.
    item("videoRemove")->trigger();
    // The toast is copied, so its action can still be called after the new import replaces the
    // current toast.
    const ToastMessage removedToast = *window->toastCenter()->current();
    importThroughMenu(makeCamera(folder + "/new.mp4", 1));
    // A video was imported after the removal, so this action leaves the new track in place.
    removedToast.action();
    ASSERT_EQ(project().videoTracks.size(), 1);
    EXPECT_EQ(project().videoTracks[0].name, "new");
}

TEST_F(VideoMenuTest, theOptionsSheetWritesEachChangeAsOneUndoStepAndCancelKeepsThem) {
    open();
    importThroughMenu(makeCamera(folder + "/camera.mp4", 1));
    item("videoExport")->trigger();
    auto* sheet = window->findChild<VideoExportOptionsSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // The count is taken after the sheet opens, so only the option clicks are measured.
    const int steps = window->undoStack()->count();
    // 12 seconds of kept blocks at 1080p, standard, H.264, standard audio: 7,692,000 bytes.
    EXPECT_EQ(sheet->estimateLabel()->text(), "約 8 MB");

    // Each click writes straight into project().videoExport; no confirmation is needed.
    sheet->segment("aspect", 1)->click();
    EXPECT_EQ(project().videoExport.aspect, VideoExportOptions::Aspect::portrait);
    EXPECT_TRUE(sheet->segment("aspect", 1)->isChecked());
    sheet->segment("resolution", 2)->click(); // 4K
    // Same 12 seconds at 4K; the label is rounded to whole megabytes.
    EXPECT_EQ(sheet->estimateLabel()->text(), "約 30 MB");
    sheet->segment("codec", 1)->click(); // HEVC: 0.6 of the video rate
    EXPECT_EQ(sheet->estimateLabel()->text(), "約 18 MB");
    // Toggled twice, which gives two undo steps and leaves captions as they were.
    sheet->captionsToggle()->click();
    sheet->captionsToggle()->click();
    sheet->segment("layout", 1)->click(); // layout and captions leave the estimate
    EXPECT_EQ(sheet->estimateLabel()->text(), "約 18 MB");
    // Six steps: aspect, resolution, codec, the two caption toggles and layout.
    EXPECT_EQ(window->undoStack()->count(), steps + 6);

    sheet->cancelButton()->click();
    QTest::qWait(20);
    EXPECT_EQ(project().videoExport.aspect, VideoExportOptions::Aspect::portrait);
    // Five undos remove layout, both caption toggles, codec and resolution; the aspect stays
    // portrait and the resolution returns to p1080, and a sixth undo brings back the default
    // options.
    for (int i = 0; i < 5; ++i) {
        window->undoStack()->undo();
    }
    EXPECT_EQ(project().videoExport.aspect, VideoExportOptions::Aspect::portrait);
    EXPECT_EQ(project().videoExport.resolution, VideoExportOptions::Resolution::p1080);
    window->undoStack()->undo();
    EXPECT_EQ(project().videoExport, VideoExportOptions{});
}

TEST_F(VideoMenuTest, theSheetsExportButtonClosesItAndTheRunEndsInTheMovePanelAndAToast) {
    open();
    importThroughMenu(makeCamera(folder + "/camera.mp4", 12));
    QStringList notices;
    // Each notice is recorded as "title|body".
    actions()->setNoticePoster(
        [&](const QString& title, const QString& body) { notices.append(title + "|" + body); });
    QString offered;
    const QString target = folder + "/saved.mp4";
    // The mover records the offered file, moves it to `target` and returns `target`, which the
    // toast then names.
    bar()->setFileMover([&](const QString& file) {
        offered = file;
        AudioExport::moveFile(file, target);
        return target;
    });
    item("videoExport")->trigger();
    QPointer<VideoExportOptionsSheet> sheet = window->findChild<VideoExportOptionsSheet*>();
    ASSERT_TRUE(sheet);
    // At 720p the probe below expects width=1280.
    sheet->segment("resolution", 0)->click(); // 720p
    sheet->captionsToggle()->click();         // off: the plain path
    QSignalSpy done(actions(), &EditorVideoActions::jobFinished);
    sheet->exportButton()->click();
    // Right after the click, the export is running and the menu entry is disabled.
    EXPECT_TRUE(actions()->isExportingVideo());
    EXPECT_FALSE(item("videoExport")->isEnabled());
    // The sheet counts as gone when it is either deleted (the QPointer becomes null) or hidden.
    ASSERT_TRUE(waitFor([&] { return !sheet || !sheet->isVisible(); }, 5000));
    ASSERT_TRUE(done.wait(120000));
    ASSERT_TRUE(done[0][1].toBool()) << alertCause().toStdString();
    EXPECT_EQ(notices, QStringList{"動画を書き出しました|第1回 週末の雑談ラジオ"});
    EXPECT_TRUE(offered.endsWith(".mp4"));
    // The offered file was moved, so it no longer exists at its old path.
    EXPECT_FALSE(QFile::exists(offered));
    EXPECT_TRUE(probe(target).contains("width=1280")) << probe(target).toStdString();
    EXPECT_EQ(toastText(), "動画を書き出しました: saved.mp4");
    // Once the run ends, the entry is enabled again.
    EXPECT_TRUE(item("videoExport")->isEnabled());
}

} // namespace
