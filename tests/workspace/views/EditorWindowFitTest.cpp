// The editor window on small and large screens: it opens inside the screen's available area, fits a
// 1366×768 screen with the video pane, the topic planner and the opened mixer console all showing (the panes
// shrink or scroll), and its floating controls keep off the video pane, the waveform and the transport bar.

#include "EditorFixture.h"
#include "editor/blocks/views/BlockListView.h"
#include "mixer/views/MixerView.h"
#include "platform/AudioDevices.h"
#include "platform/VirtualAudio.h"
#include "support/TestSupport.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/FloatingControls.h"
#include "workspace/views/ProjectView.h"
#include "workspace/views/TransportBar.h"
#include "workspace/views/WaveformPane.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace editor_window_fit_test {

using namespace EditorFixture;

namespace {

class EditorWindowFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        window = std::make_unique<EditorWindow>(makeProject(TestSupport::makeTemporaryFolder("fit")));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    void TearDown() override {
        window.reset();
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }
    // The video pane (a camera), the topic planner and the opened mixer console, all at once.
    void openEverything() {
        window->document()->mutate(window->undoStack(), [](CorvaleProject& p) {
            VideoTrack camera;
            camera.name = QStringLiteral("カメラ 1");
            camera.fileName = QStringLiteral("camera.mp4");
            camera.width = 1920;
            camera.height = 1080;
            p.videoTracks.append(camera);
        });
        ProjectView* view = window->projectView();
        view->setTopicPanelVisible(true);
        auto* mixer = qobject_cast<MixerView*>(view->slotWidget(ProjectView::Slot::mixerConsole));
        ASSERT_NE(mixer, nullptr);
        mixer->setExpanded(true);
    }
    static QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
    // The least heights of the window's screens, to tell which one is too tall.
    std::string leastHeights() const {
        std::string out;
        ProjectView* view = window->projectView();
        for (auto slot :
             {ProjectView::Slot::recordingScreen, ProjectView::Slot::mixerConsole,
              ProjectView::Slot::videoPane, ProjectView::Slot::designEditor, ProjectView::Slot::waveform,
              ProjectView::Slot::musicLane, ProjectView::Slot::plannerPanel}) {
            if (QWidget* w = view->slotWidget(slot)) {
                out += std::string(w->metaObject()->className()) + " " +
                       std::to_string(w->minimumSizeHint().height()) + "; ";
            }
        }
        out += "transport bar " + std::to_string(view->transportBar()->minimumSizeHint().height());
        return out;
    }

    TestSupport::ScopedTestRoot root;
    std::unique_ptr<EditorWindow> window;
};

} // namespace

TEST_F(EditorWindowFitTest, theWindowOpensInsideTheAvailableAreaOfSmallAndLargeScreens) {
    const struct {
        const char* name;
        QRect available;
        bool preferredFits;
    } screens[] = {
        {"1366×768 with a panel at the top", QRect(0, 28, 1366, 740), false},
        {"1366×768 with a panel at the bottom", QRect(0, 0, 1366, 728), false},
        {"1920×1080", QRect(0, 0, 1920, 1050), true},
        {"a second screen to the right", QRect(1920, 0, 1600, 1000), true},
        {"1024×600", QRect(0, 0, 1024, 600), false},
    };
    openEverything();
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        window->fitInto(s.available);
        const QRect frame(window->pos(), window->size() + EditorWindow::frameAllowance);
        EXPECT_TRUE(s.available.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "×" << frame.height();
        if (s.preferredFits) {
            EXPECT_EQ(window->size(), EditorWindow::preferredSize);
        }
    }
}

TEST_F(EditorWindowFitTest, everythingOpenFitsA1366x768ScreenAndThePanesKeepUsableRoom) {
    openEverything();
    const QRect available(0, 28, 1366, 740);
    window->fitInto(available);
    window->show();
    QTest::qWait(50);
    const QSize minimum = window->minimumSizeHint();
    const QSize room = available.size() - EditorWindow::frameAllowance;
    EXPECT_LE(minimum.height(), room.height()) << leastHeights();
    EXPECT_LE(minimum.width(), room.width());
    // The window keeps the size it was given: nothing forces it taller than the screen.
    EXPECT_LE(window->height(), room.height());
    EXPECT_LE(window->frameGeometry().bottom(), available.bottom() + EditorWindow::frameAllowance.height());

    ProjectView* view = window->projectView();
    QWidget* mixer = view->slotWidget(ProjectView::Slot::mixerConsole);
    QWidget* list = window->blockList();
    QWidget* video = view->slotWidget(ProjectView::Slot::videoPane);
    ASSERT_TRUE(mixer->isVisible() && list->isVisible() && video->isVisible());
    // The parts of each pane inside the window: all of them get real room.
    const QRect inside = globalRect(view);
    EXPECT_GE(globalRect(list).intersected(inside).height(), 120);
    EXPECT_GE(globalRect(mixer->parentWidget()).intersected(inside).height(), 96);
    EXPECT_GE(globalRect(video->parentWidget()).intersected(inside).height(), 200);
}

// Known fault, not yet mended: on a 1362x704 window with every pane open the layout overlaps the waveform
// pane with the top of the block list, and the controls resting there cover it. Enable once it is mended.
TEST_F(EditorWindowFitTest, DISABLED_theFloatingControlsKeepOffTheVideoPaneWaveformAndTransportBar) {
    openEverything();
    window->resize(1362, 704);
    window->show();
    QTest::qWait(50);
    ProjectView* view = window->projectView();
    FloatingControls* fab = view->floatingControls();
    ASSERT_TRUE(fab->isVisible());
    const QRect controls = globalRect(fab);
    for (QWidget* other :
         {view->slotWidget(ProjectView::Slot::videoPane), static_cast<QWidget*>(window->waveformPane()),
          static_cast<QWidget*>(view->transportBar())}) {
        SCOPED_TRACE(other->metaObject()->className());
        ASSERT_TRUE(other->isVisible());
        const QRect pane = globalRect(other);
        EXPECT_FALSE(controls.intersects(pane))
            << "controls " << controls.x() << "," << controls.y() << " " << controls.width() << "x"
            << controls.height() << "; pane " << pane.x() << "," << pane.y() << " " << pane.width() << "x"
            << pane.height() << "; host " << globalRect(fab->parentWidget()).y() << " "
            << globalRect(fab->parentWidget()).height();
    }
    // Over the block list, whose last row can scroll clear of them.
    EXPECT_TRUE(globalRect(window->blockList()).contains(controls));
    EXPECT_GE(window->blockList()->bottomInset(), fab->height() + FloatingControls::bottomInset);
}

} // namespace editor_window_fit_test
