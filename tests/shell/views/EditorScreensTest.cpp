// An editor window opened by the application: the screens of the subsystems above the editor in its slots,
// the per-channel noise-cut sheet, the mixer's sound presets and the way to the shows tab.

#include "../../editor/EditorFixture.h"
#include "assistants/views/TopicPlannerPanel.h"
#include "document/CorvaleDocument.h"
#include "editor/EditorController.h"
#include "editor/blocks/views/BlockListView.h"
#include "editor/blocks/views/BlockRowView.h"
#include "editor/views/EditorWindow.h"
#include "editor/views/FloatingControls.h"
#include "editor/views/ProjectView.h"
#include "editor/views/TransportBar.h"
#include "editor/views/WaveformPane.h"
#include "hosting/screens/PendingEpisode.h"
#include "hosting/screens/views/HostingPanel.h"
#include "mixer/SoundPresetStore.h"
#include "mixer/views/BGMLaneView.h"
#include "mixer/views/ChannelDenoiseSheet.h"
#include "mixer/views/MixerView.h"
#include "platform/AudioDevices.h"
#include "shell/views/AppHomeView.h"
#include "shell/views/CorvaleApp.h"
#include "support/TestSupport.h"

#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class EditorScreens : public ::testing::Test {
protected:
    void SetUp() override { AudioDevices::setBackend(AudioBackend::virtualDevices); }
    void TearDown() override { AudioDevices::resetBackend(); }

    // A saved stereo project, closed again, as the application finds it in the library.
    QString storedProject() {
        auto document = EditorFixture::makeProject(TestSupport::makeTemporaryFolder("screens"), {}, 48000, 2);
        const QString path = document->packagePath();
        document->close();
        return path;
    }

    TestSupport::ScopedTestRoot root;
};

TEST_F(EditorScreens, aWindowOpenedByTheApplicationHasEveryLandedScreenInItsSlots) {
    CorvaleApp app({false, 0});
    EditorWindow* window = app.openDocument(storedProject());
    ProjectView* view = window->projectView();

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
        EXPECT_FALSE(view->slotIsPlaceholder(slot)) << int(slot);
    }

    // Clips recorded by paired phones come into this window's project.
    EXPECT_NE(window->controller()->phoneClipSource(), nullptr);

    // The planner follows the window between recording and editing: the chapter index here.
    EXPECT_FALSE(planner->controller()->isRecordingMode());
    window->close();
}

TEST_F(EditorScreens, thePerChannelNoiseCutSheetTakesTheStripsAndRunsTheCut) {
    CorvaleApp app({false, 0});
    EditorWindow* window = app.openDocument(storedProject());
    EditorController* controller = window->controller();
    ASSERT_EQ(controller->denoiseChannelStrips().size(), 2) << "a stereo recording without strips";

    auto* sheet = qobject_cast<ChannelDenoiseSheet*>(window->openSheet(TransportBar::Sheet::channelDenoise));
    ASSERT_NE(sheet, nullptr) << "the real sheet, not the placeholder";
    EXPECT_EQ(sheet->amounts(), (QList<double>{0.55, 0.55}));
    sheet->pick(0, 0.0);
    sheet->pick(1, 0.8);
    QSignalSpy finished(controller, &EditorController::jobFinished);
    sheet->applyButton()->click();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.last().at(0).toString(), "denoise");
    EXPECT_TRUE(finished.last().at(1).toBool());
    const auto strips = *window->document()->project().mixerStrips;
    EXPECT_EQ(strips[0].denoiseAmount, 0.0);
    EXPECT_EQ(strips[1].denoiseAmount, 0.8);
    EXPECT_TRUE(window->document()->isDenoiseApplied());
    window->close();
}

TEST_F(EditorScreens, soundPresetsComeFromTheMixersLibraryAndNoModelMeansNoOnDeviceTopics) {
    const QString folder = TestSupport::makeTemporaryFolder("sounds");
    EditorFixture::writeRecording(folder + "/jingle.wav", 0.5, 48000, 1);
    const SoundPreset stored =
        SoundPresetStore::add(folder + "/jingle.wav", "ジングル", SoundPresetKind::bgm);

    CorvaleApp app({false, 0});
    EditorWindow* window = app.openDocument(storedProject());
    EditorController* controller = window->controller();
    controller->reloadSoundPresets();
    const auto presets = controller->soundPresets();
    const auto it = std::find_if(presets.begin(), presets.end(),
                                 [&](const EditorSoundPreset& p) { return p.id == stored.id; });
    ASSERT_NE(it, presets.end());
    EXPECT_EQ(it->name, "ジングル");
    EXPECT_EQ(it->kind, EditorSoundPreset::Kind::bgm);
    EXPECT_EQ(it->filePath, *SoundPresetStore::filePath(stored));
    EXPECT_TRUE(QFileInfo(it->filePath).isFile());

    controller->removePreset(stored.id);
    EXPECT_FALSE(QFileInfo::exists(it->filePath)) << "removed through the store, file and entry";

    // No language model configured: the on-device path is not offered, the cloud one is.
    EXPECT_EQ(controller->topicPath(), EditorController::TopicPath::cloud);
    window->close();
}

TEST_F(EditorScreens, publishingAnExportOpensThePublishSheetWithTheEpisode) {
    CorvaleApp app({false, 0});
    EditorWindow* window = app.openDocument(storedProject());
    window->document()->mutate(nullptr, [](CorvaleProject& p) {
        BlockGroup group;
        group.title = QStringLiteral("本題");
        group.blockIDs = {p.blocks[1].id};
        p.groups = {group};
    });
    const EpisodeHandOver handOver = window->controller()->makeHandOver(QStringLiteral("/tmp/export.wav"));
    emit window->projectView()->transportBar()->hostingRequested(handOver);
    auto* panel = window->findChild<HostingPanel*>();
    ASSERT_NE(panel, nullptr);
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
    EXPECT_TRUE(app.homeWindow() == nullptr ||
                app.homeWindow()->selectedTab() != int(AppHomeView::tabs().size()) - 1);
    // The hosting button, without an episode, still opens the shows tab of the home window.
    emit window->projectView()->transportBar()->hostingRequested(std::nullopt);
    ASSERT_NE(app.homeWindow(), nullptr);
    EXPECT_EQ(app.homeWindow()->selectedTab(), int(AppHomeView::tabs().size()) - 1);
    window->close();
}

TEST_F(EditorScreens, theLastRowScrollsClearOfTheFloatingControls) {
    auto document = EditorFixture::makeProject(TestSupport::makeTemporaryFolder("rows"), {}, 48000, 1);
    document->mutate(nullptr, [](CorvaleProject& p) {
        p.blocks.clear();
        for (int i = 0; i < 40; ++i) {
            TranscriptBlock b;
            b.start = i * 0.3;
            b.end = i * 0.3 + 0.25;
            b.text = QStringLiteral("%1 番目のブロックです。").arg(i + 1);
            p.blocks.append(b);
        }
    });
    const QString path = document->packagePath();
    document->close();

    CorvaleApp app({false, 0});
    EditorWindow* window = app.openDocument(path);
    window->resize(1000, 700);
    QTest::qWait(200);
    BlockListView* list = window->blockList();
    FloatingControls* fab = window->projectView()->floatingControls();
    ASSERT_TRUE(fab->isVisible());
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    list->layoutNow();
    const QUuid last = window->document()->project().blocks.last().id;
    BlockRowView* row = list->rowWidget(last);
    ASSERT_NE(row, nullptr) << "scrolled to the end, the last row is on screen";
    const QRect rowFrame(row->mapTo(window, QPoint(0, 0)), row->size());
    const QRect fabFrame(fab->mapTo(window, QPoint(0, 0)), fab->size());
    EXPECT_LE(rowFrame.bottom(), fabFrame.top()) << "the controls no longer cover the last row";
    window->close();
}

} // namespace
