// The editor window on small and large screens: it opens inside the screen's available area, fits a
// 1366×768 screen with the video pane, the topic planner and the opened mixer console all showing (the panes
// shrink or scroll), and its floating controls keep off the video pane, the waveform and the transport bar
// and leave every row of the list within reach (floating over a tall list, docked below a low one).

#include "EditorFixture.h"
#include "editor/blocks/views/BlockListView.h"
#include "editor/blocks/views/BlockRowView.h"
#include "mixer/views/MixerView.h"
#include "platform/AudioDevices.h"
#include "platform/VirtualAudio.h"
#include "support/TestSupport.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/FloatingControls.h"
#include "workspace/views/ProjectView.h"
#include "workspace/views/TransportBar.h"
#include "workspace/views/WaveformPane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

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
        window->document()->mutate(window->undoStack(), [](CorvaleProject& p) { addCamera(p); });
        ProjectView* view = window->projectView();
        view->setTopicPanelVisible(true);
        auto* mixer = qobject_cast<MixerView*>(view->slotWidget(ProjectView::Slot::mixerConsole));
        ASSERT_NE(mixer, nullptr);
        mixer->setExpanded(true);
    }
    static QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
    // Shows the window and runs the event loop until the floating controls have found their place for its
    // size (floating where the list has room, docked otherwise) and the layouts have taken it in.
    void showSettled() {
        window->show();
        FloatingControls* fab = window->projectView()->floatingControls();
        const bool settled = waitFor([&] {
            if (!fab->isVisible()) {
                return true;
            }
            QWidget* host = window->blockList()->parentWidget();
            const int need =
                fab->floatingSize().height() + FloatingControls::bottomInset + FloatingControls::rowsRoom;
            const bool floating = fab->placement() == FloatingControls::Placement::floating;
            if (floating) {
                return host->height() >= need && fab->size() == fab->floatingSize();
            }
            QWidget* dock = fab->parentWidget();
            const bool listShown = window->projectView()->editorMode() == ProjectView::EditorMode::blocks ||
                                   window->document()->project().videoTracks.isEmpty();
            return (!listShown || host->height() < need) && dock->height() == dock->sizeHint().height() &&
                   fab->height() == fab->sizeHint().height();
        });
        QWidget* host = window->blockList()->parentWidget();
        EXPECT_TRUE(settled) << "the controls did not settle: "
                             << (fab->placement() == FloatingControls::Placement::floating ? "floating"
                                                                                           : "docked")
                             << ", list's place " << host->height() << " px, controls " << fab->width() << "x"
                             << fab->height() << " (" << fab->sizeHint().width() << "x"
                             << fab->sizeHint().height() << "), strip " << fab->parentWidget()->height();
        QTest::qWait(20);
    }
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
    showSettled();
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

namespace {

// A screen's room for the window, as fitInto() leaves it once the window is made as large as the area.
struct Screen {
    const char* name;
    QSize window;
};
constexpr Screen smallScreen{"1366×768", QSize(1366, 740) - EditorWindow::frameAllowance};
constexpr Screen largeScreen{"1920×1080", QSize(1920, 1052) - EditorWindow::frameAllowance};

// Forty blocks, every fourth a silence (trim handles at both ends), speech with long and short text, and a
// focus region so that every speech row carries its camera menu.
void fillWithRows(CorvaleDocument* document) {
    document->mutate(nullptr, [](CorvaleProject& p) {
        p.blocks = numberedRows(40, true);
        for (int i = 3; i < 40; i += 4) {
            p.blocks[i].kind = BlockKind::silence;
            p.blocks[i].text.clear();
        }
        FocusRegion region;
        region.name = QStringLiteral("ゲスト");
        p.videoDesign.focusRegions = {region};
    });
}

} // namespace

// Whatever the screen and whichever panes are open, the controls cover none of the fixed panes, and every
// button and trim handle of every row can be brought into view clear of them by scrolling the list.
TEST_F(EditorWindowFitTest, theFloatingControlsKeepOffTheVideoPaneWaveformAndTransportBar) {
    const struct {
        Screen screen;
        bool everything; // the video pane, the planner and the opened mixer console; else the list alone
        bool video;
        std::optional<FloatingControls::Placement> placement; // where the controls must be, when it matters
    } cases[] = {
        {smallScreen, true, true, FloatingControls::Placement::docked},
        {largeScreen, true, true, std::nullopt},
        {smallScreen, false, false, FloatingControls::Placement::floating},
        {smallScreen, false, true, std::nullopt},
        {largeScreen, false, false, FloatingControls::Placement::floating},
        {largeScreen, false, true, FloatingControls::Placement::floating},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.screen.name) + (c.everything ? ", everything open" : ", few panes") +
                     (c.video ? ", video" : ""));
        window = std::make_unique<EditorWindow>(makeProject(TestSupport::makeTemporaryFolder("reach")));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        fillWithRows(window->document());
        if (c.everything) {
            openEverything();
        } else if (c.video) {
            window->document()->mutate(nullptr, [](CorvaleProject& p) {
                VideoTrack camera;
                camera.fileName = QStringLiteral("camera.mp4");
                p.videoTracks.append(camera);
            });
        }
        window->resize(c.screen.window);
        showSettled();
        ProjectView* view = window->projectView();
        FloatingControls* fab = view->floatingControls();
        BlockListView* list = window->blockList();
        ASSERT_TRUE(fab->isVisible());
        if (c.placement) {
            EXPECT_EQ(fab->placement(), *c.placement) << "list " << list->height() << " px";
        }
        const QRect controls = globalRect(fab);

        // The fixed panes.
        QList<QWidget*> fixed{view->transportBar(), window->waveformPane(),
                              view->slotWidget(ProjectView::Slot::mixerConsole)->parentWidget()};
        if (c.video || c.everything) {
            fixed.append(view->slotWidget(ProjectView::Slot::videoPane));
        }
        if (c.everything) {
            fixed.append(view->slotWidget(ProjectView::Slot::plannerPanel));
        }
        for (QWidget* pane : fixed) {
            SCOPED_TRACE(pane->metaObject()->className());
            ASSERT_TRUE(pane->isVisible());
            const QRect r = globalRect(pane).intersected(globalRect(view));
            EXPECT_FALSE(controls.intersects(r))
                << "controls " << controls.x() << "," << controls.y() << " " << controls.width() << "x"
                << controls.height() << "; pane " << r.x() << "," << r.y() << " " << r.width() << "x"
                << r.height();
        }
        const QRect viewport = globalRect(list->viewport());
        if (fab->placement() == FloatingControls::Placement::floating) {
            EXPECT_TRUE(globalRect(list).contains(controls)) << "floating over the list alone";
            EXPECT_EQ(fab->size(), fab->floatingSize());
            EXPECT_GT(list->leadingInset(), 0) << "a gutter where the controls rest";
        } else {
            EXPECT_FALSE(controls.intersects(viewport)) << "docked below the list, it covers no row";
            EXPECT_EQ(list->leadingInset() + list->trailingInset(), 0) << "no gutter for docked controls";
        }

        // Every row's buttons and trim handles, walked from the top of the list to its end.
        QScrollBar* bar = list->verticalScrollBar();
        std::set<std::string> seen;
        std::set<std::string> clear;
        auto look = [&](const std::string& key, const QRect& r) {
            seen.insert(key);
            if (viewport.contains(r) && !r.intersects(controls)) {
                clear.insert(key);
            }
        };
        for (int value = 0;; value += std::max(1, viewport.height() / 4)) {
            bar->setValue(std::min(value, bar->maximum()));
            list->layoutNow();
            for (const TranscriptBlock& block : window->document()->project().blocks) {
                BlockRowView* row = list->rowWidget(block.id);
                if (!row || !row->isVisible()) {
                    continue;
                }
                const std::string id = block.id.toString().toStdString();
                // Its time, text and buttons: nothing of a row on screen lies under the controls.
                const QRect shown = globalRect(row).intersected(viewport);
                EXPECT_FALSE(shown.intersects(controls))
                    << id << " at scroll " << bar->value() << ": row " << shown.x() << "," << shown.y() << " "
                    << shown.width() << "x" << shown.height() << " under the controls at " << controls.x()
                    << "," << controls.y();
                for (QAbstractButton* button : row->findChildren<QAbstractButton*>()) {
                    if (button->isVisible()) {
                        look(id + " " + button->objectName().toStdString(), globalRect(button));
                    }
                }
                if (block.kind != BlockKind::speech) {
                    for (auto edge : {BlockRowView::Edge::leading, BlockRowView::Edge::trailing}) {
                        const QRectF handle = row->handleRect(edge);
                        look(id + (edge == BlockRowView::Edge::leading ? " leading" : " trailing"),
                             QRect(row->mapToGlobal(handle.topLeft().toPoint()), handle.size().toSize()));
                    }
                }
            }
            if (bar->value() >= bar->maximum()) {
                break;
            }
        }
        EXPECT_GE(seen.size(), window->document()->project().blocks.size() * 2) << "every row came on screen";
        for (const std::string& key : seen) {
            EXPECT_TRUE(clear.count(key)) << key << " stays under the controls";
        }
        window.reset();
    }
}

// The cluster floats on a tall list, docks when the window becomes too low for it and floats again when
// it grows; on the design tab it sits docked below the design screen with play and the wheel alone.
TEST_F(EditorWindowFitTest, theControlsDockWhenTheListIsLowAndOnTheDesignTab) {
    window->resize(largeScreen.window);
    showSettled();
    ProjectView* view = window->projectView();
    FloatingControls* fab = view->floatingControls();
    BlockListView* list = window->blockList();
    ASSERT_EQ(fab->placement(), FloatingControls::Placement::floating);
    fillWithRows(window->document());
    // Dropped further in, and then near the right edge: the gutter follows to the side the controls rest
    // nearer, and the rows keep clear of them.
    const auto rowsBeside = [&](bool leading) {
        QTest::qWait(20);
        const QRect controls = globalRect(fab);
        int rows = 0;
        for (const TranscriptBlock& block : window->document()->project().blocks) {
            BlockRowView* row = list->rowWidget(block.id);
            if (row && row->isVisible()) {
                ++rows;
                const QRect r = globalRect(row);
                EXPECT_TRUE(leading ? r.left() > controls.right() : r.right() < controls.left())
                    << "row " << r.left() << "…" << r.right() << ", controls " << controls.left() << "…"
                    << controls.right();
            }
        }
        EXPECT_GT(rows, 3);
    };
    fab->dragHandleBy(QPointF(list->width() / 3, -30));
    QTest::qWait(20);
    EXPECT_NE(list->leadingInset() > 0, list->trailingInset() > 0) << "one gutter, on one side";
    rowsBeside(list->leadingInset() > 0);
    fab->dragHandleBy(QPointF(list->width(), 0));
    QTest::qWait(20);
    EXPECT_EQ(list->leadingInset(), 0) << "near the right edge, the gutter is on the right";
    EXPECT_GT(list->trailingInset(), 0);
    rowsBeside(false);
    fab->returnHome();
    QTest::qWait(20);
    EXPECT_EQ(list->trailingInset(), 0);
    rowsBeside(true);
    fab->dragHandleBy(QPointF(40, -30));
    const QPointF offset = fab->offset();

    const int need =
        fab->floatingSize().height() + FloatingControls::bottomInset + FloatingControls::rowsRoom;
    window->resize(largeScreen.window.width(), window->height() - (list->height() - need) - 40);
    showSettled();
    ASSERT_LT(list->height(), need);
    EXPECT_EQ(fab->placement(), FloatingControls::Placement::docked);
    EXPECT_TRUE(fab->isVisible());
    EXPECT_FALSE(fab->handle()->isVisible()) << "nothing to drag while docked";
    QTest::qWait(20);
    EXPECT_EQ(list->leadingInset() + list->trailingInset(), 0) << "docked, the rows take the whole width";
    EXPECT_EQ(fab->offset(), offset) << "docking keeps the place the user chose";
    QTest::mouseClick(fab->markerButton(), Qt::LeftButton);
    EXPECT_EQ(window->document()->project().markers.size(), 1) << "docked, the buttons still work";

    window->resize(largeScreen.window);
    showSettled();
    EXPECT_EQ(fab->placement(), FloatingControls::Placement::floating);
    EXPECT_TRUE(fab->handle()->isVisible());
    EXPECT_EQ(fab->offset(), offset);

    window->document()->mutate(nullptr, [](CorvaleProject& p) {
        VideoTrack camera;
        camera.fileName = QStringLiteral("camera.mp4");
        p.videoTracks.append(camera);
    });
    view->setEditorMode(ProjectView::EditorMode::design);
    showSettled();
    QWidget* design = view->slotWidget(ProjectView::Slot::designEditor);
    ASSERT_TRUE(design->isVisible());
    EXPECT_EQ(fab->placement(), FloatingControls::Placement::docked);
    EXPECT_TRUE(fab->isVisible());
    EXPECT_TRUE(fab->playButton()->isVisible());
    EXPECT_TRUE(fab->jogWheel()->isVisible());
    EXPECT_FALSE(fab->splitButton()->isVisible());
    EXPECT_FALSE(fab->markerButton()->isVisible());
    EXPECT_FALSE(globalRect(fab).intersects(globalRect(design))) << "below the design screen, not over it";

    view->setEditorMode(ProjectView::EditorMode::blocks);
    showSettled();
    EXPECT_EQ(fab->placement(), FloatingControls::Placement::floating);
    EXPECT_TRUE(fab->splitButton()->isVisible());
}

} // namespace editor_window_fit_test
