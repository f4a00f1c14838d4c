// The editor window on the offscreen platform over a generated, saved project: its buttons, menu entries
// and dialogs pressed as a user would, playing through the virtual output, with the results read back
// from the document.

#include "workspace/views/EditorWindow.h"

#include "EditorFixture.h"
#include "app/views/AppErrorAlert.h"
#include "assistants/views/TopicPlannerPanel.h"
#include "audio/AudioExport.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "editor/EditorController.h"
#include "editor/SoundPreviewPlayer.h"
#include "editor/blocks/views/BlockListView.h"
#include "editor/blocks/views/EditShortcutsSheet.h"
#include "editor/blocks/views/SeekBarView.h"
#include "editor/blocks/views/WaveformView.h"
#include "mixer/views/BGMLaneView.h"
#include "platform/AppPaths.h"
#include "platform/AudioDevices.h"
#include "platform/Preferences.h"
#include "platform/VirtualAudio.h"
#include "recording/views/RecordingModeView.h"
#include "support/TestSupport.h"
#include "transcription/TranscriptionService.h"
#include "transcription/views/ServerSettingsSheet.h"
#include "workspace/views/FloatingControls.h"
#include "workspace/views/ProjectView.h"
#include "workspace/views/SoundPresetPickerSheet.h"
#include "workspace/views/TransportBar.h"
#include "workspace/views/WaveformPane.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace editor_window_test {

using namespace EditorFixture;

namespace {

// Each test gets a fresh window over a generated project, with audio routed to the virtual
// devices. The helpers below reach the transport bar, the document and the window's alert the same
// way a test would by hand.
class EditorWindowTest : public ::testing::Test {
protected:
    // The backend is chosen before any window exists, so the player that open() builds gets a
    // virtual output stream. Real-time pace makes the playback clock advance with wall time, which
    // the tests that wait for the time label depend on.
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudio::setPace(VirtualPace::realTime);
    }
    void TearDown() override {
        // The window goes first, so its player and streams are released before the virtual audio
        // is reset and the backend restored.
        window.reset();
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }
    // Builds the project in a new temporary folder with the given clap times; the tools-menu test
    // passes {3.0}. The window is then sized and shown, and the event loop runs briefly so layout
    // and first paint happen before any query.
    void open(const std::vector<double>& claps = {}) {
        window =
            std::make_unique<EditorWindow>(makeProject(TestSupport::makeTemporaryFolder("window"), claps));
        // The unique_ptr owns the window. With Qt's delete-on-close left on, a close() in a test
        // would delete the window behind the pointer.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // At 1280 points the waveform pane is wide enough for its full layout. The block-list test
        // shrinks it to 600 to reach the compact one.
        window->resize(1280, 800);
        window->show();
        QTest::qWait(50);
    }
    // Fetched through the project view on every call rather than cached, so each use sees the
    // view's current bar.
    TransportBar* bar() const { return window->projectView()->transportBar(); }
    // A reference into the document's project. Assertions read it again after each action, so they
    // see the state that action left.
    const CorvaleProject& project() const { return window->document()->project(); }
    QAction* menuItem(const QString& name) {
        // The menu is rebuilt first so its enabled and checked states reflect the document now.
        // The claps test relies on this to see the entry disabled right after triggering it.
        bar()->rebuildToolsMenu();
        QAction* action = bar()->menuAction(name);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void. The item's name is printed on failure.
        EXPECT_NE(action, nullptr) << name.toStdString();
        return action;
    }
    // Polls with waitFor until a child of the window carries the object name, because dialogs open
    // from queued work. The result is null if the wait gives up, and callers check it with
    // ASSERT_NE. The type defaults to QMessageBox; sheets pass their own class.
    template <class T = QMessageBox> T* dialog(const QString& name) {
        T* found = nullptr;
        waitFor([&] {
            found = window->findChild<T*>(name);
            return found != nullptr;
        });
        return found;
    }
    QString alertCause() const {
        const auto& error = window->errorAlert()->error();
        // An empty string when no error is set, so a comparison fails as a readable mismatch
        // instead of reading an empty optional.
        return error ? error->cause : QString();
    }

    // Declared before the window, so at destruction the window goes first and the test root is
    // undone after it.
    TestSupport::ScopedTestRoot root;
    std::unique_ptr<EditorWindow> window;
};

// The generated recording is 12 s long, as the duration label shows. One click starts the player
// and swaps the button's accessible name; a second click stops it and restores the name. No alert
// may be raised along the way.
TEST_F(EditorWindowTest, thePlayButtonPlaysThroughTheVirtualOutputAndStops) {
    open();
    auto* play = bar()->playButton();
    ASSERT_TRUE(play->isEnabled());
    EXPECT_EQ(play->accessibleName(), "再生");
    EXPECT_EQ(bar()->durationLabel()->text(), "/ 00:00:12");
    EXPECT_EQ(bar()->timeLabel()->text(), "00:00.0");
    QTest::mouseClick(play, Qt::LeftButton);
    ASSERT_TRUE(window->controller()->player()->isPlaying());
    EXPECT_EQ(play->accessibleName(), "停止");
    // The label changes only once the clock has moved. At real-time pace that takes wall time,
    // hence the wait.
    ASSERT_TRUE(waitFor([&] { return bar()->timeLabel()->text() != "00:00.0"; }));
    QTest::mouseClick(play, Qt::LeftButton);
    EXPECT_FALSE(window->controller()->player()->isPlaying());
    EXPECT_EQ(play->accessibleName(), "再生");
    EXPECT_FALSE(window->errorAlert()->error());
}

TEST_F(EditorWindowTest, theFloatingButtonsSplitAndMarkAtThePlayheadAndTheUndoButtonsStepBack) {
    open();
    FloatingControls* fab = window->projectView()->floatingControls();
    ASSERT_TRUE(fab->isVisible());
    // Places the playhead at 4.5 s. A split there turns the project's four blocks into five, and
    // the marker added next records the same time.
    window->controller()->player()->clock()->setSourceTime(SourceTime(4.5));
    QTest::mouseClick(fab->splitButton(), Qt::LeftButton);
    ASSERT_EQ(project().blocks.size(), 5);
    QTest::mouseClick(fab->markerButton(), Qt::LeftButton);
    ASSERT_EQ(project().markers.size(), 1);
    EXPECT_EQ(project().markers[0].label, "マーカー");
    EXPECT_DOUBLE_EQ(project().markers[0].time, 4.5);

    // The stack now holds two steps, the split and the marker. The first undo removes the marker,
    // and the second removes the split and empties the undo side. Redo then reapplies the split,
    // giving five blocks again.
    UndoRedoButtons* undo = bar()->undoRedo();
    EXPECT_TRUE(undo->undoButton()->isEnabled());
    EXPECT_FALSE(undo->redoButton()->isEnabled());
    QTest::mouseClick(undo->undoButton(), Qt::LeftButton);
    EXPECT_TRUE(project().markers.isEmpty());
    EXPECT_TRUE(undo->redoButton()->isEnabled()) << "enabled at once after an undo";
    QTest::mouseClick(undo->undoButton(), Qt::LeftButton);
    EXPECT_EQ(project().blocks.size(), 4);
    EXPECT_FALSE(undo->undoButton()->isEnabled());
    QTest::mouseClick(undo->redoButton(), Qt::LeftButton);
    EXPECT_EQ(project().blocks.size(), 5);

    // A split the playhead does not allow is explained in the window's alert.
    window->controller()->player()->clock()->setSourceTime(SourceTime(0.05));
    // The refused split still leaves the document as it was: five blocks, with the refusal
    // reported only in the alert.
    QTest::mouseClick(fab->splitButton(), Qt::LeftButton);
    ASSERT_TRUE(window->errorAlert()->error());
    EXPECT_EQ(window->errorAlert()->error()->title, "分割できませんでした");
    EXPECT_EQ(project().blocks.size(), 5);
}

TEST_F(EditorWindowTest, theJogWheelMovesThePlayheadAndTheClusterRemembersItsPlace) {
    open();
    FloatingControls* fab = window->projectView()->floatingControls();
    JogWheel* wheel = fab->jogWheel();
    // Press at x=20, drag to x=120 and release: a horizontal drag of 100 points.
    QTest::mousePress(wheel, Qt::LeftButton, {}, QPoint(20, 28));
    // A hand-built move event, so its buttons argument can carry the held left button that the
    // wheel reads during a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(120, 28), wheel->mapToGlobal(QPointF(120, 28)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(wheel, &move);
    QTest::mouseRelease(wheel, Qt::LeftButton, {}, QPoint(120, 28));
    EXPECT_NEAR(window->controller()->player()->clock()->sourceTime().seconds(), 3.0, 1e-9)
        << "100 points × 0.03 s";

    // A drop far past every edge. Each offset is clamped to the content area: for example, content
    // 1000 points wide stops x at 904. The y offset is negative going up and stops at minus the
    // height less 220.
    fab->dragHandleBy(QPointF(5000, -5000));
    const QSize content = fab->parentWidget()->size();
    EXPECT_DOUBLE_EQ(fab->offset().x(), content.width() - 96.0)
        << "dropped beyond the edge: the clamped value";
    EXPECT_DOUBLE_EQ(fab->offset().y(), -(content.height() - 220.0));
    // The clamped x is what the preferences store, not the requested 5000.
    EXPECT_EQ(Preferences::shared().doubleValue(FloatingControls::fabXKey), fab->offset().x());
    // Going home resets both offsets to zero and writes zero back to the stored y.
    fab->returnHome();
    EXPECT_EQ(fab->offset(), QPointF(0, 0));
    EXPECT_EQ(Preferences::shared().doubleValue(FloatingControls::fabYKey), 0.0);
}

TEST_F(EditorWindowTest, toolsMenuMarkersClapsAndLoudnessLandInTheDocument) {
    // The generated audio carries one clap at 3 s, which the detector later reports as the second
    // marker.
    open({3.0});
    window->controller()->player()->clock()->setSourceTime(SourceTime(7.0));
    // A menu marker at 7 s gets a numbered label, unlike the fixed label of the floating button's
    // marker.
    menuItem("markerItem")->trigger();
    ASSERT_EQ(project().markers.size(), 1);
    EXPECT_EQ(project().markers[0].label, "M1");

    menuItem("clapsItem")->trigger();
    // Checked straight after the trigger, while detection still runs on its worker.
    EXPECT_FALSE(menuItem("clapsItem")->isEnabled()) << "busy while the worker runs";
    EXPECT_EQ(bar()->statusLabel()->text(), "クラップを検出中…");
    ASSERT_TRUE(waitFor([&] { return project().markers.size() == 2; }));
    EXPECT_EQ(project().markers[1].label, "Clap 1");
    // When the worker is done, the status label falls back to the 12 s duration.
    ASSERT_TRUE(waitFor([&] { return bar()->statusLabel()->text() == "00:00:12"; }));

    QAction* loudness = menuItem("loudnessItem");
    EXPECT_FALSE(loudness->isChecked());
    // The loudness entry toggles a project flag as an undoable step on the window's own stack, so
    // one undo clears it again.
    loudness->trigger();
    EXPECT_TRUE(project().normalizeLoudness);
    window->undoStack()->undo();
    EXPECT_FALSE(project().normalizeLoudness);
}

TEST_F(EditorWindowTest, theExportDialogExportsOnAWorkerAndTheFinishedDialogSavesTheFile) {
    open();
    const QString destination = TestSupport::makeTemporaryFolder("saved");
    QString moved;
    // Replaces the bar's file mover so the save is scripted. The mover moves the rendered file
    // into the destination folder and returns its new path. A failed rename throws, which is how a
    // mover reports failure.
    bar()->setFileMover([&](const QString& file) {
        moved = destination + "/" + QFileInfo(file).fileName();
        if (!QFile::rename(file, moved)) {
            throw std::runtime_error("move failed");
        }
        return moved;
    });
    menuItem("exportItem")->trigger();
    QMessageBox* format = dialog("exportFormatDialog");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->windowTitle(), "書き出し形式");
    // The format dialog states the length after deleted blocks are skipped, here the full 12 s.
    EXPECT_EQ(format->text(), "削除ブロックをスキップして 1 本に書き出します(編集後 00:00:12)");
    format->findChild<QPushButton*>("format-wav")->click();
    // Disabled while the render runs on its worker, and checked before the finished dialog
    // appears.
    EXPECT_FALSE(menuItem("exportItem")->isEnabled());
    QMessageBox* finished = dialog("exportFinished");
    ASSERT_NE(finished, nullptr);
    // Saving hands the rendered file to the mover. The file must then exist at the moved path, and
    // the toast must name it.
    finished->findChild<QPushButton*>("saveButton")->click();
    ASSERT_TRUE(QFileInfo(moved).isFile());
    ASSERT_TRUE(window->toastCenter()->current());
    EXPECT_EQ(window->toastCenter()->current()->text, "書き出しました: " + QFileInfo(moved).fileName());
}

// A save that fails or is cancelled leaves the export in the temporary folder and says where it is.
TEST_F(EditorWindowTest, anExportThatIsNotMovedSaysWhereTheFileIs) {
    open();
    // One case where the mover throws and one where it returns an empty path, which the bar takes
    // as a cancelled save.
    const struct {
        const char* name;
        bool fails;
    } cases[] = {{"failed", true}, {"cancelled", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared at the start of each case so an error left by the previous case can't satisfy
        // this one.
        window->errorAlert()->setError(std::nullopt);
        bar()->setFileMover([&](const QString&) -> QString {
            if (c.fails) {
                throw std::runtime_error("no room");
            }
            return {};
        });
        menuItem("exportItem")->trigger();
        QMessageBox* format = dialog("exportFormatDialog");
        ASSERT_NE(format, nullptr);
        format->findChild<QPushButton*>("format-wav")->click();
        // Deleted so that the next lookup by this object name cannot find this dialog again
        // instead of the new one.
        delete format;
        QMessageBox* finished = dialog("exportFinished");
        ASSERT_NE(finished, nullptr);
        // The finished dialog's text is the rendered file's name inside the app's temporary
        // folder.
        const QString file = AppPaths::temporaryFolder() + "/" + finished->text();
        finished->findChild<QPushButton*>("saveButton")->click();
        EXPECT_TRUE(QFileInfo(file).isFile());
        const QString where = "書き出したファイルは次の場所に残っています: " + file;
        if (c.fails) {
            // A failure puts the mover's message and the file's location into the alert's cause. A
            // cancel only reports the location in a toast.
            EXPECT_EQ(alertCause(), "保存に失敗: no room\n" + where);
        } else {
            ASSERT_TRUE(window->toastCenter()->current());
            EXPECT_EQ(window->toastCenter()->current()->text, where);
        }
        delete finished;
    }
}

TEST_F(EditorWindowTest, aSaveRefusedByAReadOnlyFolderKeepsTheExportAndOffersAnotherPlace) {
    open();
    const QString readOnly = TestSupport::makeTemporaryFolder("readonly");
    // Every write bit is removed from the folder, so creating a file in it should be refused.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // Root writes into any folder: then a folder of the kernel's refuses the file instead.
    const bool writable = QFile(readOnly + "/probe").open(QIODevice::WriteOnly);
    QFile::remove(readOnly + "/probe");
    // Chooses a folder that the current user really cannot write to, probed by actually creating a
    // file.
    const QString refusing = writable ? QStringLiteral("/sys") : readOnly;
    const QString elsewhere = TestSupport::makeTemporaryFolder("elsewhere");
    QStringList chosen = {refusing + "/番組.wav", elsewhere + "/番組.wav"};
    int asked = 0;
    // Each call takes the next chosen path: first the refusing folder, then the writable one. A
    // third call would get an empty string from value().
    bar()->setFileMover([&](const QString& file) -> QString {
        const QString target = chosen.value(asked++);
        AudioExport::moveFile(file, target);
        return target;
    });
    menuItem("exportItem")->trigger();
    QMessageBox* format = dialog("exportFormatDialog");
    ASSERT_NE(format, nullptr);
    format->findChild<QPushButton*>("format-wav")->click();
    delete format;
    QMessageBox* finished = dialog("exportFinished");
    ASSERT_NE(finished, nullptr);
    const QString file = AppPaths::temporaryFolder() + "/" + finished->text();
    // Reads the render before saving so the retry can be compared byte for byte. An unreadable
    // file yields empty bytes and the assertion below fails.
    const QByteArray rendered = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(rendered.isEmpty());
    finished->findChild<QPushButton*>("saveButton")->click();
    delete finished;

    // Why, where the file still is, and another place to choose.
    ASSERT_TRUE(window->errorAlert()->error());
    EXPECT_EQ(window->errorAlert()->error()->title, "保存できませんでした");
    EXPECT_TRUE(alertCause().startsWith("保存に失敗: ")) << alertCause().toStdString();
    EXPECT_TRUE(alertCause().endsWith("書き出したファイルは次の場所に残っています: " + file));
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_FALSE(QFileInfo::exists(chosen[0]));
    // The alert's message box is built asynchronously, so the test waits for it before looking for
    // the retry button.
    ASSERT_TRUE(waitFor([&] { return window->errorAlert()->box() != nullptr; }));
    QPushButton* another = nullptr;
    for (QAbstractButton* b : window->errorAlert()->box()->buttons()) {
        if (b->text() == "別の場所に保存…") {
            another = qobject_cast<QPushButton*>(b);
        }
    }
    ASSERT_NE(another, nullptr);
    // Counted before the retry, so the check below can confirm that exactly one file left the
    // temporary folder rather than a new one being rendered.
    const int exportsBefore = QDir(AppPaths::temporaryFolder()).entryList(QDir::Files).size();
    another->click();

    // The same rendered file lands in the second place; nothing was rendered again.
    EXPECT_EQ(asked, 2);
    QFile saved(chosen[1]);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), rendered);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(QDir(AppPaths::temporaryFolder()).entryList(QDir::Files).size(), exportsBefore - 1);
    ASSERT_TRUE(window->toastCenter()->current());
    EXPECT_EQ(window->toastCenter()->current()->text, "書き出しました: 番組.wav");
    // Gives the owner write access back, so later removal of the folder isn't refused.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(EditorWindowTest, subtitlesGoThroughTheFileMoverAndAFailedMoveIsQuiet) {
    open();
    int asked = 0;
    // A mover that always throws. For subtitles, the failure is dropped without raising the alert.
    bar()->setFileMover([&](const QString&) -> QString {
        ++asked;
        throw std::runtime_error("no room");
    });
    menuItem("srtItem")->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(window->errorAlert()->error());
    // An identity mover leaves the file where it was written. The toast names it after the show's
    // title, with the subtitle extension.
    bar()->setFileMover([&](const QString& file) { return file; });
    menuItem("srtItem")->trigger();
    EXPECT_EQ(window->toastCenter()->current()->text, "字幕を書き出しました: 第1回 週末の雑談ラジオ.srt");
}

TEST_F(EditorWindowTest, soundMenuInsertsAPresetAndThePickerPreviewsIt) {
    open();
    const QString presetFolder = TestSupport::makeTemporaryFolder("presets");
    // A 0.8 s stereo file at 44.1 kHz, registered below as the library's only preset, a sound
    // effect.
    writeRecording(presetFolder + "/chime.wav", 0.8, 44100, 2);
    auto library = std::make_shared<MemoryPresetLibrary>(presetFolder);
    library->add(presetFolder + "/chime.wav", "チャイム", EditorSoundPreset::Kind::soundEffect);
    window->controller()->setSoundPresetLibrary(library);
    bar()->rebuildToolsMenu();
    QAction* insert = nullptr;
    // findChildren searches every QObject descendant of the menu. The walk below also covers
    // insert actions that sit in a submenu without being its children.
    for (QAction* a : bar()->toolsMenu()->findChildren<QAction*>()) {
        if (a->objectName() == "insertPreset") {
            insert = a;
        }
    }
    if (!insert) {
        for (QAction* top : bar()->toolsMenu()->actions()) {
            if (top->menu()) {
                for (QAction* a : top->menu()->actions()) {
                    if (a->objectName() == "insertPreset") {
                        insert = a;
                    }
                }
            }
        }
    }
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(insert->text(), "チャイム");
    insert->trigger();
    // The insertion lands asynchronously and appends a fifth block of the sound kind.
    ASSERT_TRUE(waitFor([&] { return project().blocks.size() == 5; }));
    EXPECT_EQ(project().blocks.last().kind, BlockKind::sound);

    bar()->showSoundPicker();
    auto* sheet = dialog<SoundPresetPickerSheet>("soundPresetPicker");
    ASSERT_NE(sheet, nullptr);
    QSignalSpy started(sheet->preview(), &SoundPreviewPlayer::started);
    sheet->previewButton(0)->click();
    // The preview starts asynchronously. It must play the chosen preset on a virtual output
    // stream.
    ASSERT_TRUE(started.wait(5000));
    EXPECT_EQ(sheet->preview()->playingID(), library->presets[0].id);
    ASSERT_NE(sheet->preview()->outputStream(), nullptr);
    EXPECT_TRUE(sheet->preview()->outputStream()->isVirtual());
    EXPECT_EQ(sheet->previewButton(0)->accessibleName(), "チャイム の試聴を停止");
    // A second press stops the preview and clears the playing ID. The sheet's insert button then
    // adds a sixth block.
    sheet->previewButton(0)->click();
    EXPECT_TRUE(sheet->preview()->playingID().isNull());
    sheet->insertButton(0)->click();
    ASSERT_TRUE(waitFor([&] { return project().blocks.size() == 6; }));
}

TEST_F(EditorWindowTest, registeringAPresetAsksItsKindFirst) {
    open();
    const QString presetFolder = TestSupport::makeTemporaryFolder("presets");
    const QString file = TestSupport::makeTemporaryFolder("chosen") + "/Intro Theme.wav";
    writeRecording(file, 0.3, 48000, 1);
    auto library = std::make_shared<MemoryPresetLibrary>(presetFolder);
    window->controller()->setSoundPresetLibrary(library);
    // The chooser returns the prepared file without showing a dialog.
    bar()->setPresetFileChooser([&] { return file; });
    bar()->choosePresetFile();
    QMessageBox* kind = dialog("presetKindDialog");
    ASSERT_NE(kind, nullptr);
    // The dialog names the file by its base name, without the folder or the extension.
    EXPECT_EQ(kind->text(), "「Intro Theme」を番組プリセットとして登録します。");
    // Choosing the kind first is what registers the preset. Afterwards the library holds exactly
    // one entry, of that kind.
    kind->findChild<QPushButton*>("kindBGM")->click();
    ASSERT_EQ(library->presets.size(), 1);
    EXPECT_EQ(library->presets[0].kind, EditorSoundPreset::Kind::bgm);
}

TEST_F(EditorWindowTest, errorsOfTheActionsShowInTheWindowsAlert) {
    open();
    // With the recording's file gone, clap detection fails. The failure is shown in the window's
    // alert with the generic category.
    QFile::remove(*window->controller()->primaryAudioPath());
    menuItem("clapsItem")->trigger();
    ASSERT_TRUE(window->errorAlert()->error());
    EXPECT_EQ(window->errorAlert()->error()->title, "うまくいきませんでした");
    EXPECT_EQ(alertCause(), "先にプロジェクトを保存してください(Ctrl+S)。");
    EXPECT_EQ(window->errorAlert()->error()->category, AppError::Category::generic);
}

// The transcription choice of a Japanese show on a computer with only the English recogniser: it says what
// will be heard, asks for the sign-in before the cloud, and leads to the server settings.
TEST_F(EditorWindowTest, theTranscriptionChoiceNamesTheLanguageHeardAndLeadsToTheServerSettings) {
    open();
    QMessageBox* choice = bar()->showTranscribeChoice();
    ASSERT_TRUE(choice);
    EXPECT_TRUE(
        choice->text().endsWith("この端末には日本語の音声認識エンジンがないため、英語として聞き取ります。"))
        << choice->text().toStdString();
    // Found by object name, so the label check does not depend on button order.
    auto* local = choice->findChild<QPushButton*>("transcribeOnDevice");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->text(), "この端末で文字起こし(外部送信なし・英語として認識)");
    // Without a sign-in the cloud choice only raises the alert and starts no pipeline.
    choice->findChild<QPushButton*>("transcribeCloud")->click();
    ASSERT_TRUE(window->errorAlert()->error());
    EXPECT_EQ(alertCause(), "文字起こしには、ホーム画面の「出す」タブでのサインインが必要です。");
    EXPECT_FALSE(window->controller()->isPipelineRunning());
    window->errorAlert()->setError(std::nullopt);

    // A new choice dialog for the second path, since the first one was answered.
    choice = bar()->showTranscribeChoice();
    choice->findChild<QPushButton*>("transcribeServerSettings")->click();
    auto* sheet = dialog<ServerSettingsSheet>("serverSettingsSheet");
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // Closed by hand so it doesn't outlive the test.
    sheet->reject();
}

TEST_F(EditorWindowTest, theWindowHoldsItsOwnScreensAndTheTopicEntryFollowsItsPath) {
    open();
    ProjectView* view = window->projectView();
    // Each slot is filled with its own view type. The recording-screen slot holds the same widget
    // the window exposes.
    EXPECT_NE(qobject_cast<BGMLaneView*>(view->slotWidget(ProjectView::Slot::musicLane)), nullptr);
    EXPECT_NE(qobject_cast<TopicPlannerPanel*>(view->slotWidget(ProjectView::Slot::plannerPanel)), nullptr);
    EXPECT_EQ(view->slotWidget(ProjectView::Slot::recordingScreen), window->recordingScreen());
    EXPECT_NE(window->recordingScreen(), nullptr);
    auto* list = new QLabel("ブロック");
    // A widget placed into a slot is returned by that slot and shown.
    view->setSlotWidget(ProjectView::Slot::blockList, list);
    EXPECT_EQ(view->slotWidget(ProjectView::Slot::blockList), list);
    EXPECT_TRUE(list->isVisible());

    // With neither a drafter nor a cloud path, the rebuilt menu has no topics entry. The planner
    // toggle still shows and hides the topic panel, once per click.
    window->controller()->setTopicDrafter(nullptr);
    window->controller()->setCloudTopics(nullptr);
    bar()->rebuildToolsMenu();
    EXPECT_EQ(bar()->menuAction("topicsItem"), nullptr) << "no drafter and no cloud path: no entry";
    QSignalSpy toggled(bar(), &TransportBar::topicPanelToggled);
    bar()->findChild<QToolButton*>("plannerToggle")->click();
    EXPECT_TRUE(view->isTopicPanelVisible());
    bar()->findChild<QToolButton*>("plannerToggle")->click();
    EXPECT_FALSE(view->isTopicPanelVisible());
}

TEST_F(EditorWindowTest, theBlockListAndTheWaveformFillTheirSlotsAndFollowTheSavedRecording) {
    open();
    ProjectView* view = window->projectView();
    ASSERT_EQ(view->slotWidget(ProjectView::Slot::blockList), window->blockList());
    ASSERT_EQ(view->slotWidget(ProjectView::Slot::waveform), window->waveformPane());
    BlockListView* list = window->blockList();
    EXPECT_TRUE(list->isVisible());
    // Lays the rows out immediately, so the first block's row exists without waiting for a
    // deferred layout.
    list->layoutNow();
    EXPECT_NE(list->rowWidget(project().blocks[0].id), nullptr) << "the rows of the project are on screen";
    WaveformPane* pane = window->waveformPane();
    EXPECT_EQ(pane->waveform()->fileURL(), *window->controller()->primaryAudioPath());
    // Peaks are computed after the file is set, so the test waits for them before checking the 12
    // s duration.
    EXPECT_TRUE(waitFor([&] { return !pane->waveform()->peaks().isEmpty(); }));
    EXPECT_NEAR(pane->waveform()->duration(), 12.0, 0.01);

    // A seek on the waveform plays from that place.
    emit pane->waveform()->seekRequested(4.5);
    EXPECT_TRUE(window->controller()->player()->isPlaying());
    window->controller()->player()->stop();

    // Saved elsewhere, the recording is the new package's file.
    const QString moved = TestSupport::makeTemporaryFolder("moved") + "/別の場所.corvale";
    // Saving under a new package moves the recording, and the waveform is repointed into the new
    // package's folder.
    window->document()->saveAs(moved);
    EXPECT_TRUE(pane->waveform()->fileURL().startsWith(moved)) << pane->waveform()->fileURL().toStdString();

    // A narrow window shows the seek bar instead of the waveform.
    window->resize(600, 700); // as narrow as the window goes
    QTest::qWait(50);
    // The width is printed on failure, since the compact switch depends on it.
    EXPECT_TRUE(pane->isCompact()) << pane->width();
    EXPECT_TRUE(pane->seekBar()->isVisible());
    EXPECT_FALSE(pane->waveform()->isVisible());
    EXPECT_NEAR(pane->seekBar()->duration(), 12.0, 0.01);

    // The edit shortcuts entry opens the real sheet.
    auto* sheet = qobject_cast<EditShortcutsSheet*>(window->openSheet(TransportBar::Sheet::editShortcuts));
    ASSERT_NE(sheet, nullptr);
    sheet->reject();
}

TEST_F(EditorWindowTest, aProjectWithoutATrackShowsTheRecordingScreenAndNoFloatingControls) {
    // A bare document with no tracks, built without open(), so none of the generated project's
    // audio is present.
    window = std::make_unique<EditorWindow>(std::make_unique<CorvaleDocument>());
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    EXPECT_TRUE(window->projectView()->isRecordingMode());
    EXPECT_TRUE(window->projectView()->slotWidget(ProjectView::Slot::recordingScreen)->isVisible());
    EXPECT_FALSE(window->projectView()->floatingControls()->isVisible());
    EXPECT_FALSE(bar()->playButton()->isEnabled());

    // Its place lets a recording in: the imported file becomes the first track and editing begins.
    const QString file = TestSupport::makeTemporaryFolder("import") + "/take.wav";
    // A 2 s mono file at 48 kHz, returned by the import chooser instead of a file dialog.
    writeRecording(file, 2.0, 48000, 1);
    window->setImportFileChooser([&] { return file; });
    QPushButton* fromFile = nullptr;
    // Found by its label, because the recording screen's buttons carry no object names here.
    for (QPushButton* button : window->recordingScreen()->findChildren<QPushButton*>()) {
        if (button->text() == "ファイルから始める…") {
            fromFile = button;
        }
    }
    ASSERT_NE(fromFile, nullptr);
    // The live caption engine the recording screen loaded goes when editing begins, and again when the
    // window closes.
    TranscriptionService* transcription = window->controller()->transcription();
    ASSERT_TRUE(transcription->sharedLiveKit());
    fromFile->click();
    // The import makes exactly one track, and the view leaves recording mode.
    ASSERT_EQ(project().tracks.size(), 1);
    EXPECT_FALSE(window->projectView()->isRecordingMode());
    EXPECT_FALSE(transcription->liveKit());
    // Answers the close question with discard, so close() completes without a dialog.
    window->setCloseQuestion([](const QString&) { return EditorWindow::CloseAnswer::discard; });
    // Asking for the shared kit again yields one, although the live kit was empty a moment ago.
    // The close below therefore has a loaded kit to drop.
    ASSERT_TRUE(transcription->sharedLiveKit());
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(transcription->liveKit());
}

TEST_F(EditorWindowTest, groupsWithoutTopicMarkersGetThemWhenTheWindowOpensAsOneStep) {
    auto document = makeProject(TestSupport::makeTemporaryFolder("window"));
    // Mutated with no undo stack, before the window exists. One group over the second block, with
    // no topic marker.
    document->mutate(nullptr, [](CorvaleProject& p) {
        BlockGroup g;
        g.title = "本題";
        g.blockIDs = {p.blocks[1].id};
        p.groups = {g};
    });
    window = std::make_unique<EditorWindow>(std::move(document));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    // Opening adds one topic marker for the group.
    ASSERT_EQ(project().markers.size(), 1);
    EXPECT_EQ(project().markers[0].kind, MarkerKind::topic);
    // The window's stack holds exactly that one step, so a single undo removes it.
    EXPECT_EQ(window->undoStack()->count(), 1);
}

} // namespace

} // namespace editor_window_test
