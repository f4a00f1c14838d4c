// Pictures of an editor window as the application opens it, with every screen it holds: the block list, the
// waveform, the music lane, the mixer console (collapsed and open) and the topic planner, in each look at
// 1280×800, a narrow window with the seek bar, and the show notes sheet its tools menu opens.
// Written to <build>/screenshots.

#include "../../../editor/EditorFixture.h"
#include "../RecordedTimers.h"
#include "app/Consent.h"
#include "app/ThemeManager.h"
#include "app/views/ZephilThemeRoot.h"
#include "assistants/views/ShowNotesSheet.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "editor/EditorController.h"
#include "editor/blocks/views/BlockListView.h"
#include "guidance/EditingTour.h"
#include "guidance/OrientationManager.h"
#include "guidance/views/CoachMarkOverlay.h"
#include "hosting/screens/views/HostingPanel.h"
#include "mixer/views/MixerView.h"
#include "platform/AudioDevices.h"
#include "platform/Icons.h"
#include "platform/Preferences.h"
#include "recording/views/RecordingModeView.h"
#include "recording/views/RecordingStartWizard.h"
#include "shell/views/AppHomeView.h"
#include "shell/views/CorvaleApp.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"
#include "workspace/views/EditorTours.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/ProjectView.h"
#include "workspace/views/TransportBar.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using Screenshots::save;

// Every test gets a fresh app state: SetUp moves audio onto the virtual backend, marks onboarding
// as done and silences the guides, and TearDown puts back the selvane look, the default audio
// backend and reminders without timers. The loops over looks leave the last look set, which is why
// TearDown resets it.
class EditorShellScreenshots : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        // Without this key the first-run sheet comes up over the home window, as HomeScreenshots'
        // onboarding test shows by removing it.
        Preferences::shared().setBool(QStringLiteral("didOnboard"), true);
        Consent::agree(false);
        // The guides have been seen: a picture shows a tour only when it asks for one.
        OrientationManager::suppressForever(Preferences::shared());
        RecordedReminders::install(nullptr);
    }
    void TearDown() override {
        ThemeManager::shared().setThemeID(ThemeID::selvane);
        AudioDevices::resetBackend();
        RecordedReminders::installWithoutTimers();
    }
    // As a fixture member it is built before SetUp and destroyed after TearDown, so it spans the
    // whole test.
    TestSupport::ScopedTestRoot root;
};

// Builds a project with a clap and a topic, one deleted block and a named speaker on the first
// block, then closes it and returns only its package path, so each window opens it from disk like
// a stored project.
QString storedProject() {
    auto document =
        EditorFixture::makeProject(TestSupport::makeTemporaryFolder("shots"), {2.0, 7.5}, 48000, 2);
    document->mutate(nullptr, [](CorvaleProject& p) {
        EditorFixture::addClapAndTopic(p);
        // This needs at least three blocks after addClapAndTopic; indexing past the end is
        // undefined.
        p.blocks[2].isDeleted = true;
        p.blocks[0].speaker = QStringLiteral("ホスト");
    });
    const QString path = document->packagePath();
    // The document is closed before the app opens the same package path.
    document->close();
    return path;
}

// Opens the stored project at 1280×800 and returns the shown window; the caller must close it
// before its app goes out of scope.
EditorWindow* openFilled(CorvaleApp& app) {
    EditorWindow* window = app.openDocument(storedProject());
    window->resize(1280, 800);
    window->show();
    // qWait runs the event loop, so layout and first paints happen before the caller grabs.
    QTest::qWait(400);
    return window;
}

} // namespace

TEST_F(EditorShellScreenshots, aFilledWindowInEachLook) {
    // The look is set before the app and window are built, so each window is created in that look;
    // a picture for every ThemeID in allCases.
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        CorvaleApp app({false, 0});
        EditorWindow* window = openFilled(app);
        save(window->grab(), "editor-filled-" + ThemeIDs::rawValue(id) + ".png");
        // Closed here, inside the loop body, before this pass's app is destroyed.
        window->close();
    }
}

// The floating controls beside the rows they float over, the list scrolled into its middle: a 1366×768 and
// a 1920×1080 screen's room (the window manager's title bar and a panel left out), in each look.
TEST_F(EditorShellScreenshots, theFloatingControlsBesideTheRowsAtBothScreenSizes) {
    // The blocks are replaced outright with 30 numbered rows, enough to scroll.
    auto document = EditorFixture::makeProject(TestSupport::makeTemporaryFolder("rows"), {}, 48000, 1);
    document->mutate(nullptr, [](CorvaleProject& p) { p.blocks = EditorFixture::numberedRows(30, true); });
    const QString path = document->packagePath();
    document->close();
    // Each size is the screen's minus 4 px of width and 64 px of height: 1366−4 = 1362 and 768−64
    // = 704, 1920−4 = 1916 and 1080−64 = 1016.
    const std::pair<const char*, QSize> sizes[] = {{"1366x768", QSize(1362, 704)},
                                                   {"1920x1080", QSize(1916, 1016)}};
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        // Two sizes per look, each in a new app and window.
        for (const auto& [name, size] : sizes) {
            CorvaleApp app({false, 0});
            EditorWindow* window = app.openDocument(path);
            window->resize(size);
            window->show();
            QTest::qWait(400);
            QScrollBar* bar = window->blockList()->verticalScrollBar();
            // The middle of the scroll range, e.g. a maximum of 1200 gives 600.
            bar->setValue(bar->maximum() / 2);
            // Gives the scrolled list time to repaint before the grab.
            QTest::qWait(100);
            save(window->grab(),
                 "editor-controls-" + QString::fromLatin1(name) + "-" + ThemeIDs::rawValue(id) + ".png");
            window->close();
        }
    }
}

// Taken in a single look, whichever is current when the test runs.
TEST_F(EditorShellScreenshots, theMixerOpenAndThePlannerBeside) {
    CorvaleApp app({false, 0});
    EditorWindow* window = openFilled(app);
    auto* mixer =
        qobject_cast<MixerView*>(window->projectView()->slotWidget(ProjectView::Slot::mixerConsole));
    // qobject_cast gives null if the slot holds something other than a MixerView; the assert stops
    // the test there.
    ASSERT_NE(mixer, nullptr);
    mixer->setExpanded(true);
    window->projectView()->setTopicPanelVisible(true);
    // Moves the playback position to 4.2 s of source time so the picture shows a place inside the
    // project.
    window->controller()->player()->clock()->setSourceTime(SourceTime(4.2));
    QTest::qWait(400);
    save(window->grab(), "editor-filled-mixer-planner.png");
    window->close();
}

TEST_F(EditorShellScreenshots, theShowNotesSheetFromTheToolsMenuInEachLook) {
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        CorvaleApp app({false, 0});
        EditorWindow* window = openFilled(app);
        TransportBar* bar = window->projectView()->transportBar();
        // The menu is rebuilt first so menuAction can find the show notes item by its name.
        bar->rebuildToolsMenu();
        bar->menuAction(QStringLiteral("showNotesItem"))->trigger();
        // findChild searches the window's descendants, so this finds the sheet only if it is
        // parented under the editor window.
        auto* sheet = window->findChild<ShowNotesSheet*>();
        ASSERT_NE(sheet, nullptr);
        QTest::qWait(300);
        save(sheet->grab(), "editor-show-notes-" + ThemeIDs::rawValue(id) + ".png");
        // The sheet is dismissed before its window closes, so the next look starts without it.
        sheet->reject();
        window->close();
    }
}

TEST_F(EditorShellScreenshots, theHostingSheetFromTheHostingButtonInEachLook) {
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        CorvaleApp app({false, 0});
        EditorWindow* window = openFilled(app);
        // The button is looked up by its object name; a missing button would be a null dereference
        // here.
        window->projectView()->transportBar()->findChild<QToolButton*>("hostingButton")->click();
        auto* panel = window->findChild<HostingPanel*>();
        ASSERT_NE(panel, nullptr);
        QTest::qWait(300);
        // panel->window() is the top-level widget holding the panel, so the whole sheet is
        // grabbed.
        save(panel->window()->grab(), "editor-hosting-" + ThemeIDs::rawValue(id) + ".png");
        // On a real display, the whole screen: the sheet over its editor window.
        if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
            save(QGuiApplication::primaryScreen()->grabWindow(0),
                 "editor-hosting-over-window-" + ThemeIDs::rawValue(id) + ".png");
        }
        // The sheet's window is closed before the editor window.
        panel->window()->close();
        window->close();
    }
}

TEST_F(EditorShellScreenshots, aNarrowWindowWithTheSeekBar) {
    CorvaleApp app({false, 0});
    EditorWindow* window = openFilled(app);
    // Narrowed after opening at 1280×800, so this shows the layout after a resize.
    window->resize(600, 800);
    window->controller()->player()->clock()->setSourceTime(SourceTime(6.0));
    QTest::qWait(400);
    save(window->grab(), "editor-filled-narrow.png");
    window->close();
}

// A new project: the recording screen in the window's recording slot (the start wizard closed).
TEST_F(EditorShellScreenshots, theRecordingScreenInItsSlotInEachLook) {
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        CorvaleApp app({false, 0});
        // A new, unsaved document instead of the stored project.
        EditorWindow* window = app.newDocument();
        window->resize(1280, 800);
        auto* screen = qobject_cast<RecordingModeView*>(
            window->projectView()->slotWidget(ProjectView::Slot::recordingScreen));
        ASSERT_NE(screen, nullptr);
        QTest::qWait(300);
        // The wizard may or may not be open after the first wait; it is dismissed only when
        // present.
        if (screen->wizard()) {
            screen->wizard()->reject();
        }
        // A second wait lets the dismissal finish before the grab.
        QTest::qWait(300);
        save(window->grab(), "editor-recording-" + ThemeIDs::rawValue(id) + ".png");
        window->close();
    }
}

// The tours over the real screens: the wizard's, the recording screen's and the editing screen's first steps.
TEST_F(EditorShellScreenshots, theToursOverTheirScreens) {
    // SetUp suppressed the guides; replay lets them show again for this test.
    OrientationManager::replay(Preferences::shared());
    {
        CorvaleApp app({false, 0});
        EditorWindow* window = app.newDocument();
        window->resize(1280, 800);
        auto* screen = qobject_cast<RecordingModeView*>(
            window->projectView()->slotWidget(ProjectView::Slot::recordingScreen));
        ASSERT_NE(screen, nullptr);
        QTest::qWait(400);
        // Here the wizard has to be open, unlike in theRecordingScreenInItsSlotInEachLook.
        ASSERT_NE(screen->wizard(), nullptr);
        save(screen->wizard()->grab(), "editor-tour-wizard.png");
        screen->wizard()->reject();
        QTest::qWait(400);
        save(window->grab(), "editor-tour-recording.png");
        window->close();
    }
    // Replayed again before the filled editor window is opened.
    OrientationManager::replay(Preferences::shared());
    CorvaleApp app({false, 0});
    EditorWindow* window = openFilled(app);
    EditorTours* tours = EditorTours::of(window);
    tours->editingTour().controller().advance(); // on to the delete step: the ring on the first row
    QTest::qWait(400);
    save(window->grab(), "editor-tour-editing.png");
    window->close();
}

int main(int argc, char** argv) {
    // A platform chosen by the caller is kept; otherwise offscreen when there is no DISPLAY and
    // xcb when there is one. This has to be set before QApplication is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // Icons and the app theme are installed once, before any test runs.
    Icons::installTheme();
    zephilTheme();
    return RUN_ALL_TESTS();
}
