// An editor window opened by the application: the screens it holds in their places (none a placeholder),
// the sheets its tools menu opens, the per-channel noise-cut sheet, the mixer's sound presets and the way
// to the shows tab.

#include "../../editor/EditorFixture.h"
#include "app/views/NotBuiltPanel.h"
#include "assistants/views/ShowNotesSheet.h"
#include "assistants/views/TopicPlannerPanel.h"
#include "document/CorvaleDocument.h"
#include "editor/EditorController.h"
#include "editor/blocks/views/BlockListView.h"
#include "editor/blocks/views/BlockRowView.h"
#include "editor/blocks/views/EditShortcutsSheet.h"
#include "hosting/screens/PendingEpisode.h"
#include "hosting/screens/views/HostingPanel.h"
#include "mixer/SoundPresetStore.h"
#include "mixer/views/BGMLaneView.h"
#include "mixer/views/ChannelDenoiseSheet.h"
#include "mixer/views/MixerView.h"
#include "platform/AudioDevices.h"
#include "recording/views/RecordingModeView.h"
#include "shell/views/AppHomeView.h"
#include "shell/views/CorvaleApp.h"
#include "support/TestSupport.h"
#include "video/captions/views/EditVideoPreview.h"
#include "video/design/views/VideoDesignView.h"
#include "video/export/views/ShortsSheet.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/FloatingControls.h"
#include "workspace/views/PhoneClipBanner.h"
#include "workspace/views/ProjectView.h"
#include "workspace/views/TransportBar.h"
#include "workspace/views/VideoExportOptionsSheet.h"
#include "workspace/views/WaveformPane.h"

#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace editor_screens_test {

namespace {

class EditorScreens : public ::testing::Test {
protected:
    // Virtual audio devices for every test, reset in TearDown.
    void SetUp() override { AudioDevices::setBackend(AudioBackend::virtualDevices); }
    void TearDown() override { AudioDevices::resetBackend(); }

    // A saved stereo project, closed again, as the application finds it in the library.
    QString storedProject() {
        // 48 kHz stereo; the empty second argument leaves the fixture's default.
        auto document = EditorFixture::makeProject(TestSupport::makeTemporaryFolder("screens"), {}, 48000, 2);
        const QString path = document->packagePath();
        // Closed again, so the application opens the package itself, as it would from the library.
        document->close();
        return path;
    }

    TestSupport::ScopedTestRoot root;
};

// A screen that says it is not built yet: the "not built" panel, or a widget named as a placeholder.
bool showsPlaceholder(QWidget* widget) {
    // A widget counts as a placeholder if it or any descendant is a NotBuiltPanel or has the
    // object name "placeholder".
    return qobject_cast<NotBuiltPanel*>(widget) || widget->objectName() == "placeholder" ||
           !widget->findChildren<NotBuiltPanel*>().isEmpty() ||
           !widget->findChildren<QWidget*>("placeholder").isEmpty();
}

// Every entry of a menu and of its submenus.
QList<QAction*> allEntries(QMenu* menu) {
    // Depth first: each entry comes before the entries of its own submenu.
    QList<QAction*> entries;
    for (QAction* action : menu->actions()) {
        entries.append(action);
        if (action->menu()) {
            entries.append(allEntries(action->menu()));
        }
    }
    return entries;
}

TEST_F(EditorScreens, aWindowOpenedByTheApplicationHasEveryLandedScreenInItsSlots) {
    CorvaleApp app({false, 0});
    EditorWindow* window = app.openDocument(storedProject());
    ProjectView* view = window->projectView();

    // Each slot must hold its concrete view class, not just some widget.
    EXPECT_NE(qobject_cast<BlockListView*>(view->slotWidget(ProjectView::Slot::blockList)), nullptr);
    EXPECT_NE(qobject_cast<WaveformPane*>(view->slotWidget(ProjectView::Slot::waveform)), nullptr);
    auto* mixer = qobject_cast<MixerView*>(view->slotWidget(ProjectView::Slot::mixerConsole));
    ASSERT_NE(mixer, nullptr);
    EXPECT_TRUE(mixer->isVisible()) << "the console sits under the editing screen";
    auto* lane = qobject_cast<BGMLaneView*>(view->slotWidget(ProjectView::Slot::musicLane));
    ASSERT_NE(lane, nullptr);
    EXPECT_TRUE(lane->isVisible());
    auto* planner = qobject_cast<TopicPlannerPanel*>(view->slotWidget(ProjectView::Slot::plannerPanel));
    ASSERT_NE(planner, nullptr);
    for (auto slot : {ProjectView::Slot::blockList, ProjectView::Slot::waveform, ProjectView::Slot::musicLane,
                      ProjectView::Slot::plannerPanel, ProjectView::Slot::mixerConsole,
                      ProjectView::Slot::recordingScreen, ProjectView::Slot::videoPane}) {
        // Every listed slot must be filled; the slot number is printed on failure.
        EXPECT_NE(view->slotWidget(slot), nullptr) << int(slot);
    }

    // Clips recorded by paired phones come into this window's project; their banner rests centred over the
    // top of the window's content and shows nothing while no clip is on its way.
    EXPECT_NE(window->phoneClipSource(), nullptr);
    // Direct children only, so the check finds the one banner laid over the view itself, not
    // banners inside its screens.
    const QList<PhoneClipBanner*> banners = view->findChildren<PhoneClipBanner*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(banners.size(), 1) << "one banner, over the window's content";
    PhoneClipBanner* banner = banners[0];
    EXPECT_FALSE(banner->isVisible());
    // The resize and short wait let the window lay out again before the banner's position is read.
    window->resize(1200, 800);
    QTest::qWait(20);
    // The banner sits 8 px below the top and is centred within 1 px, which allows for rounding
    // when the width is odd.
    EXPECT_EQ(banner->y(), 8);
    EXPECT_LE(std::abs(banner->geometry().center().x() - view->width() / 2), 1);

    // The planner follows the window between recording and editing: the chapter index here.
    EXPECT_FALSE(planner->controller()->isRecordingMode());
    window->close();
}

TEST_F(EditorScreens, everyPlaceEntrySheetAndTheDesignScreenOfTheWindowIsARealScreen) {
    // A stereo project with camera video: every entry of the tools and video menus is offered.
    auto document = EditorFixture::makeProject(TestSupport::makeTemporaryFolder("guard"), {}, 48000, 2);
    // An empty camera file plus a video track that names it are enough for the video entries to be
    // offered.
    QDir().mkpath(document->packagePath() + "/Video");
    QFile(document->packagePath() + "/Video/camera.mp4").open(QIODevice::WriteOnly);
    document->mutate(nullptr, [](CorvaleProject& p) {
        VideoTrack camera;
        camera.name = "camera";
        camera.fileName = "camera.mp4";
        p.videoTracks = {camera};
    });
    const QString path = document->packagePath();
    document->close();

    CorvaleApp app({false, 0});
    EditorWindow* window = app.openDocument(path);
    window->resize(1280, 800);
    ProjectView* view = window->projectView();
    EXPECT_FALSE(showsPlaceholder(window));

    using Slot = ProjectView::Slot;
    // Each place pairs a slot with a name for the trace and a class test. The lambdas capture
    // nothing, so they convert to plain function pointers.
    const struct {
        Slot slot;
        const char* screen;
        bool (*isScreen)(QWidget*);
    } places[] = {
        {Slot::recordingScreen, "RecordingModeView",
         [](QWidget* w) { return bool(qobject_cast<RecordingModeView*>(w)); }},
        {Slot::blockList, "BlockListView", [](QWidget* w) { return bool(qobject_cast<BlockListView*>(w)); }},
        {Slot::waveform, "WaveformPane", [](QWidget* w) { return bool(qobject_cast<WaveformPane*>(w)); }},
        {Slot::musicLane, "BGMLaneView", [](QWidget* w) { return bool(qobject_cast<BGMLaneView*>(w)); }},
        {Slot::videoPane, "EditVideoPreview",
         [](QWidget* w) { return bool(qobject_cast<EditVideoPreview*>(w)); }},
        {Slot::designEditor, "VideoDesignView",
         [](QWidget* w) { return bool(qobject_cast<VideoDesignView*>(w)); }},
        {Slot::plannerPanel, "TopicPlannerPanel",
         [](QWidget* w) { return bool(qobject_cast<TopicPlannerPanel*>(w)); }},
        {Slot::mixerConsole, "MixerView", [](QWidget* w) { return bool(qobject_cast<MixerView*>(w)); }},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.screen);
        QWidget* screen = view->slotWidget(place.slot);
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(place.isScreen(screen));
        // A real screen can still hold a placeholder inside it, so both checks are needed.
        EXPECT_FALSE(showsPlaceholder(screen));
    }

    // The design screen, as its tab shows it.
    view->setEditorMode(ProjectView::EditorMode::design);
    // Switching to design mode shows the design editor; the view is switched back to blocks so the
    // rest of the test runs in the editing mode.
    EXPECT_TRUE(view->slotWidget(Slot::designEditor)->isVisible());
    EXPECT_FALSE(showsPlaceholder(window));
    view->setEditorMode(ProjectView::EditorMode::blocks);

    // No entry of the tools menu (its submenus and the video menu included) says it is not there yet.
    TransportBar* bar = view->transportBar();
    // Rebuilt so the menu reflects the project with video before its entries are read.
    bar->rebuildToolsMenu();
    for (QAction* entry : allEntries(bar->toolsMenu())) {
        // The two phrases are the ones that mark an entry as not yet available.
        EXPECT_FALSE(entry->text().contains("準備中")) << entry->text().toStdString();
        EXPECT_FALSE(entry->text().contains("まだありません")) << entry->text().toStdString();
    }

    // Each entry that opens a sheet opens the real one, over the window.
    const struct {
        const char* entry;
        bool (*isSheet)(QDialog*);
    } sheets[] = {
        {"showNotesItem", [](QDialog* d) { return bool(qobject_cast<ShowNotesSheet*>(d)); }},
        {"shortsItem", [](QDialog* d) { return bool(qobject_cast<ShortsSheet*>(d)); }},
        {"editShortcutsItem", [](QDialog* d) { return bool(qobject_cast<EditShortcutsSheet*>(d)); }},
        {"denoisePerChannel", [](QDialog* d) { return bool(qobject_cast<ChannelDenoiseSheet*>(d)); }},
        {"videoExport", [](QDialog* d) { return bool(qobject_cast<VideoExportOptionsSheet*>(d)); }},
    };
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(sheet.entry);
        // The menu is rebuilt before each lookup, so each entry is taken from a fresh menu.
        bar->rebuildToolsMenu();
        QAction* entry = bar->menuAction(QString::fromLatin1(sheet.entry));
        // menuAction does not find every entry, so this falls back to a search by object name
        // through all entries, submenus included; the last match wins.
        if (!entry) {
            for (QAction* candidate : allEntries(bar->toolsMenu())) {
                if (candidate->objectName() == QLatin1String(sheet.entry)) {
                    entry = candidate;
                }
            }
        }
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->isEnabled());
        // The dialogs present before the trigger are noted, so the sheet is the new visible dialog
        // among the window's children afterwards.
        const QList<QDialog*> before = window->findChildren<QDialog*>();
        entry->trigger();
        QDialog* opened = nullptr;
        for (QDialog* dialog : window->findChildren<QDialog*>()) {
            if (!before.contains(dialog) && dialog->isVisible()) {
                opened = dialog;
            }
        }
        ASSERT_NE(opened, nullptr);
        EXPECT_TRUE(sheet.isSheet(opened)) << opened->metaObject()->className();
        EXPECT_FALSE(showsPlaceholder(opened));
        opened->reject();
        // Rejecting closes the sheet, and flushing deferred deletions removes it before the next
        // iteration takes its snapshot.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The hosting button opens the hosting panel in a sheet over the editor, with no episode to publish:
    // the home window stays where it was.
    const int homeTab = app.homeWindow() ? app.homeWindow()->selectedTab() : -1;
    const QList<QDialog*> before = window->findChildren<QDialog*>();
    // The button is found by object name under the transport bar.
    bar->findChild<QToolButton*>("hostingButton")->click();
    QDialog* hosting = nullptr;
    for (QDialog* dialog : window->findChildren<QDialog*>()) {
        if (!before.contains(dialog) && dialog->isVisible()) {
            hosting = dialog;
        }
    }
    ASSERT_NE(hosting, nullptr);
    // Window-modal: the sheet blocks only this editor window, not the rest of the application.
    EXPECT_EQ(hosting->windowModality(), Qt::WindowModal);
    auto* panel = hosting->findChild<HostingPanel*>();
    ASSERT_NE(panel, nullptr);
    // Opened from the button, the panel has no pending episode and runs as a sheet rather than
    // embedded.
    EXPECT_FALSE(panel->pending().has_value());
    EXPECT_FALSE(panel->isEmbedded());
    // The home window's selected tab is the same as before the click.
    EXPECT_EQ(app.homeWindow() ? app.homeWindow()->selectedTab() : -1, homeTab);
    hosting->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->close();
}

TEST_F(EditorScreens, thePerChannelNoiseCutSheetTakesTheStripsAndRunsTheCut) {
    CorvaleApp app({false, 0});
    EditorWindow* window = app.openDocument(storedProject());
    EditorController* controller = window->controller();
    // Two strips for a stereo recording that has none stored.
    ASSERT_EQ(controller->denoiseChannelStrips().size(), 2) << "a stereo recording without strips";

    auto* sheet = qobject_cast<ChannelDenoiseSheet*>(window->openSheet(TransportBar::Sheet::channelDenoise));
    ASSERT_NE(sheet, nullptr) << "the real sheet, not the placeholder";
    // Each channel starts at the default amount of 0.55.
    EXPECT_EQ(sheet->amounts(), (QList<double>{0.55, 0.55}));
    // Channel 0 is set to no noise cut and channel 1 to 0.8.
    sheet->pick(0, 0.0);
    sheet->pick(1, 0.8);
    // The spy is attached before the click, so a quick jobFinished is not missed.
    QSignalSpy finished(controller, &EditorController::jobFinished);
    sheet->applyButton()->click();
    ASSERT_TRUE(finished.wait(30000));
    // The job reports its name "denoise" and that it changed the project.
    EXPECT_EQ(finished.last().at(0).toString(), "denoise");
    EXPECT_TRUE(finished.last().at(1).toBool());
    // mixerStrips is dereferenced: after the cut the project must hold strips with the amounts
    // picked.
    const auto strips = *window->document()->project().mixerStrips;
    EXPECT_EQ(strips[0].denoiseAmount, 0.0);
    EXPECT_EQ(strips[1].denoiseAmount, 0.8);
    EXPECT_TRUE(window->document()->isDenoiseApplied());
    window->close();
}

TEST_F(EditorScreens, soundPresetsComeFromTheMixersLibraryAndNoModelMeansNoOnDeviceTopics) {
    const QString folder = TestSupport::makeTemporaryFolder("sounds");
    // Half a second of mono audio at 48 kHz.
    EditorFixture::writeRecording(folder + "/jingle.wav", 0.5, 48000, 1);
    const SoundPreset stored =
        SoundPresetStore::add(folder + "/jingle.wav", "ジングル", SoundPresetKind::bgm);

    CorvaleApp app({false, 0});
    EditorWindow* window = app.openDocument(storedProject());
    EditorController* controller = window->controller();
    // Reloaded so the controller sees the preset added to the store after the window opened.
    controller->reloadSoundPresets();
    const auto presets = controller->soundPresets();
    const auto it = std::find_if(presets.begin(), presets.end(),
                                 [&](const EditorSoundPreset& p) { return p.id == stored.id; });
    ASSERT_NE(it, presets.end());
    EXPECT_EQ(it->name, "ジングル");
    EXPECT_EQ(it->kind, EditorSoundPreset::Kind::bgm);
    // The store's path is an optional that must hold a value and match the controller's.
    EXPECT_EQ(it->filePath, *SoundPresetStore::filePath(stored));
    EXPECT_TRUE(QFileInfo(it->filePath).isFile());

    // presets is a copy held by this test, so `it` stays readable after the removal below.
    controller->removePreset(stored.id);
    EXPECT_FALSE(QFileInfo::exists(it->filePath)) << "removed through the store, file and entry";

    // No language model configured: the on-device path is not offered, the cloud one is.
    EXPECT_EQ(controller->topicPath(), EditorController::TopicPath::cloud);
    window->close();
}

TEST_F(EditorScreens, publishingAnExportOpensThePublishSheetWithTheEpisode) {
    CorvaleApp app({false, 0});
    EditorWindow* window = app.openDocument(storedProject());
    // A single chapter group titled "本題" that holds the second block.
    window->document()->mutate(nullptr, [](CorvaleProject& p) {
        BlockGroup group;
        group.title = QStringLiteral("本題");
        group.blockIDs = {p.blocks[1].id};
        p.groups = {group};
    });
    const EpisodeHandOver handOver = window->controller()->makeHandOver(QStringLiteral("/tmp/export.wav"));
    // The signal is emitted directly, as the export flow would, with the hand-over built for the
    // file.
    emit window->projectView()->transportBar()->hostingRequested(handOver);
    auto* panel = window->findChild<HostingPanel*>();
    ASSERT_NE(panel, nullptr);
    // The panel opened by a hand-over carries a pending episode whose fields, chapters included,
    // are copied from the hand-over.
    ASSERT_TRUE(panel->pending());
    EXPECT_FALSE(panel->isEmbedded());
    const PendingEpisode& pending = *panel->pending();
    EXPECT_EQ(pending.audioFilePath, "/tmp/export.wav");
    EXPECT_EQ(pending.suggestedTitle, handOver.suggestedTitle);
    EXPECT_EQ(pending.notes, handOver.notes);
    EXPECT_DOUBLE_EQ(pending.durationSec, handOver.durationSec);
    ASSERT_EQ(pending.chapters.size(), 1);
    EXPECT_EQ(pending.chapters[0].title, "本題");
    EXPECT_DOUBLE_EQ(pending.chapters[0].start, handOver.chapters[0].start);
    // Passes if there is no home window or its last tab is not selected, so publishing does not
    // move the home window to its last tab.
    EXPECT_TRUE(app.homeWindow() == nullptr ||
                app.homeWindow()->selectedTab() != int(AppHomeView::tabs().size()) - 1);
    window->close();
}

TEST_F(EditorScreens, theLastRowScrollsClearOfTheFloatingControls) {
    auto document = EditorFixture::makeProject(TestSupport::makeTemporaryFolder("rows"), {}, 48000, 1);
    // 40 numbered rows, enough for the list to scroll.
    document->mutate(nullptr, [](CorvaleProject& p) { p.blocks = EditorFixture::numberedRows(40); });
    const QString path = document->packagePath();
    document->close();

    CorvaleApp app({false, 0});
    EditorWindow* window = app.openDocument(path);
    window->resize(1000, 700);
    // Waited for so the resized window lays out before the controls are checked.
    QTest::qWait(200);
    BlockListView* list = window->blockList();
    FloatingControls* fab = window->projectView()->floatingControls();
    ASSERT_TRUE(fab->isVisible());
    // Scrolled to the end, then laid out at once so the row widgets for the new range exist before
    // the lookup.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    list->layoutNow();
    const QUuid last = window->document()->project().blocks.last().id;
    BlockRowView* row = list->rowWidget(last);
    ASSERT_NE(row, nullptr) << "scrolled to the end, the last row is on screen";
    // Both frames are mapped into window coordinates, so they can be compared even though the two
    // widgets have different parents.
    const QRect rowFrame(row->mapTo(window, QPoint(0, 0)), row->size());
    const QRect fabFrame(fab->mapTo(window, QPoint(0, 0)), fab->size());
    EXPECT_FALSE(rowFrame.intersects(fabFrame)) << "the controls no longer cover the last row";
    window->close();
}

} // namespace

} // namespace editor_screens_test
