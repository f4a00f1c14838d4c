// A change of look in an open editor window: every screen of the window takes the new look at once. The
// window then draws as one opened in that look, and the texts and icons that kept the old look's colours
// before (the rows' trash and silence icons, the deleted-rows toggle, the video pane's title and camera
// name, the music clip's name) stand out from what lies behind them.

#include "EditorFixture.h"
#include "app/ThemeManager.h"
#include "app/views/ZephilThemeRoot.h"
#include "editor/blocks/views/BlockListView.h"
#include "editor/blocks/views/BlockRowView.h"
#include "guidance/OrientationManager.h"
#include "mixer/views/BGMClipBar.h"
#include "mixer/views/MixerView.h"
#include "platform/AudioDevices.h"
#include "platform/Icons.h"
#include "platform/Preferences.h"
#include "platform/VirtualAudio.h"
#include "support/Legibility.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"
#include "video/design/views/DesignCanvas.h"
#include "video/render/views/AnimatedCaptionView.h"
#include "video/render/views/DesignCompositeView.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/ProjectView.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace editor_look_change_test {

using namespace EditorFixture;

namespace {

class EditorLookChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        Icons::installTheme();
        zephilTheme();
        // The guides have been seen: no coach mark dims the window.
        OrientationManager::suppressForever(Preferences::shared());
    }
    void TearDown() override {
        ThemeManager::shared().setThemeID(ThemeID::selvane);
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }

    // A window over a project with a camera, a music clip, a silence and a deleted block, at `size`.
    std::unique_ptr<EditorWindow> open(const QString& name, QSize size) {
        auto window = std::make_unique<EditorWindow>(makeProject(TestSupport::makeTemporaryFolder(name)));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->document()->mutate(nullptr, [](CorvaleProject& p) {
            VideoTrack camera;
            camera.name = QStringLiteral("カメラ 1");
            camera.fileName = QStringLiteral("camera.mp4");
            camera.width = 1920;
            camera.height = 1080;
            p.videoTracks.append(camera);
            BGMClip music;
            music.name = QStringLiteral("朝のテーマ");
            music.fileName = QStringLiteral("theme.m4a");
            music.startTime = 0;
            music.duration = 10;
            music.sourceDuration = 10;
            p.bgm.append(music);
            TranscriptBlock pause;
            pause.kind = BlockKind::silence;
            pause.start = 12.0;
            pause.end = 12.0;
            p.blocks.insert(1, pause);
            p.blocks[3].isDeleted = true;
        });
        window->resize(size);
        window->show();
        QTest::qWait(300);
        return window;
    }

    TestSupport::ScopedTestRoot root;
};

QLabel* labelWithText(QWidget* window, const QString& text) {
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

// How well the items that kept the old look before stand out, in a grab of the window.
struct Measured {
    QList<double> trashIcons;
    double eyeIcon = 0;
    double videoTitle = 0;
    double cameraName = 0;
    double clipName = 0;
};

Measured measure(EditorWindow* window, const QImage& shot) {
    Measured m;
    BlockListView* list = window->blockList();
    for (QToolButton* button : list->findChildren<QToolButton*>()) {
        if (button->isVisible() && (button->objectName() == QStringLiteral("trashButton") ||
                                    button->objectName() == QStringLiteral("blockTrash"))) {
            m.trashIcons.append(Legibility::strongest(shot, window, button, 2));
        }
    }
    if (auto* toggle = list->findChild<QToolButton*>(QStringLiteral("deletedToggle"));
        toggle && toggle->isVisible()) {
        const QRect box(toggle->mapTo(window, QPoint(0, 0)), toggle->size());
        m.eyeIcon = Legibility::strongest(
            shot, QRect(box.left() + 2, box.top() + 2, toggle->iconSize().width() + 4, box.height() - 4));
    }
    if (QLabel* title = labelWithText(window, QStringLiteral("ビデオプレビュー"))) {
        m.videoTitle = Legibility::strongest(shot, window, title);
    }
    if (QLabel* camera = labelWithText(window, QStringLiteral("カメラ 1"))) {
        m.cameraName = Legibility::strongest(shot, window, camera);
    }
    if (auto* clip = window->findChild<BGMClipBar*>(); clip && clip->isVisible()) {
        // The name after the clip's note symbol.
        const QRect bar(clip->mapTo(window, QPoint(0, 0)), clip->size());
        m.clipName = Legibility::strongest(
            shot, QRect(bar.left() + int(clip->nameStart()) + 14, bar.top() + 6, 40, bar.height() - 12));
    }
    return m;
}

// Where two grabs of a window differ, the picture and its moving caption (which play on their own clock)
// aside.
QRect differingArea(EditorWindow* window, const QImage& a, const QImage& b) {
    QRect playing;
    for (QWidget* picture : window->findChildren<QWidget*>()) {
        if (picture->isVisible() &&
            (qobject_cast<DesignCompositeView*>(picture) || qobject_cast<AnimatedCaptionView*>(picture) ||
             qobject_cast<DesignCanvas*>(picture))) {
            playing |= QRect(picture->mapTo(window, QPoint(0, 0)), picture->size());
        }
    }
    QRect differs;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y) && !playing.contains(x, y)) {
                differs |= QRect(x, y, 1, 1);
            }
        }
    }
    return differs;
}

// A grab of the window once its layouts have settled: two grabs a little apart agree.
QImage settledGrab(EditorWindow* window) {
    QImage last = window->grab().toImage();
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(50);
        QImage next = window->grab().toImage();
        if (differingArea(window, last, next).isEmpty()) {
            return next;
        }
        last = std::move(next);
    }
    return last;
}

} // namespace

TEST_F(EditorLookChangeTest, anOpenWindowTakesTheNewLookAtOnce) {
    const std::pair<ThemeID, ThemeID> changes[] = {{ThemeID::selvane, ThemeID::nimora},
                                                   {ThemeID::selvane, ThemeID::velmar},
                                                   {ThemeID::velmar, ThemeID::selvane}};
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        for (const auto& [from, to] : changes) {
            const std::string trace = ThemeIDs::rawValue(from).toStdString() + " to " +
                                      ThemeIDs::rawValue(to).toStdString() + " at " +
                                      std::to_string(size.width());
            SCOPED_TRACE(trace);
            ThemeManager::shared().setThemeID(from);
            auto window = open(QStringLiteral("changed"), size);
            ThemeManager::shared().setThemeID(to);
            QTest::qWait(100);
            const QImage shot = window->grab().toImage();
            if (size.width() == 1366) {
                Screenshots::save(window->grab(), QStringLiteral("editor-look-%1-to-%2.png")
                                                      .arg(ThemeIDs::rawValue(from), ThemeIDs::rawValue(to)));
            }

            auto fresh = open(QStringLiteral("fresh"), size);
            const QImage opened = fresh->grab().toImage();
            const Measured changed = measure(window.get(), shot);
            const Measured inOpened = measure(fresh.get(), opened);
            ASSERT_GE(changed.trashIcons.size(), 3);
            for (double trash : changed.trashIcons) {
                EXPECT_GE(trash, Legibility::markMinimum) << "a row's trash icon";
            }
            EXPECT_GE(changed.eyeIcon, Legibility::markMinimum) << "the deleted rows' eye icon";
            EXPECT_GE(changed.videoTitle, Legibility::textMinimum) << "ビデオプレビュー";
            EXPECT_GE(changed.clipName, Legibility::textMinimum) << "the music clip's name";
            // Drawn in faded ink: as legible as in a window opened in the look.
            EXPECT_GE(changed.cameraName, inOpened.cameraName - 0.01) << "the camera's name";

            // Everything else: the window draws as one opened in the new look (the picture, which plays on
            // its own clock, aside).
            ASSERT_EQ(opened.size(), shot.size());
            const QRect differs = differingArea(window.get(), shot, opened);
            EXPECT_TRUE(differs.isEmpty())
                << "drawn otherwise than when opened in the look: x " << differs.x() << " y " << differs.y()
                << " " << differs.width() << "×" << differs.height();
            if (!differs.isEmpty()) {
                Screenshots::save(QPixmap::fromImage(shot), QStringLiteral("editor-look-changed.png"));
                Screenshots::save(QPixmap::fromImage(opened), QStringLiteral("editor-look-opened.png"));
            }
        }
    }
}

// The other screens of the window: the opened mixer console beside the topic planner, and the design screen.
TEST_F(EditorLookChangeTest, theMixerThePlannerAndTheDesignScreenTakeTheNewLookAtOnce) {
    const auto arrange = [](EditorWindow* window, ProjectView::EditorMode mode) {
        ProjectView* view = window->projectView();
        view->setTopicPanelVisible(mode == ProjectView::EditorMode::blocks);
        if (auto* mixer = qobject_cast<MixerView*>(view->slotWidget(ProjectView::Slot::mixerConsole))) {
            mixer->setExpanded(mode == ProjectView::EditorMode::blocks);
        }
        view->setEditorMode(mode);
        QTest::qWait(200);
    };
    for (ProjectView::EditorMode mode : {ProjectView::EditorMode::blocks, ProjectView::EditorMode::design}) {
        for (ThemeID to : {ThemeID::nimora, ThemeID::velmar}) {
            SCOPED_TRACE(ThemeIDs::rawValue(to).toStdString() +
                         (mode == ProjectView::EditorMode::design ? " design" : " mixer and planner"));
            ThemeManager::shared().setThemeID(ThemeID::selvane);
            auto window = open(QStringLiteral("changed"), QSize(1366, 768));
            arrange(window.get(), mode);
            ThemeManager::shared().setThemeID(to);
            const QImage shot = settledGrab(window.get());
            auto fresh = open(QStringLiteral("fresh"), QSize(1366, 768));
            arrange(fresh.get(), mode);
            const QImage opened = settledGrab(fresh.get());
            const QRect differs = differingArea(window.get(), shot, opened);
            EXPECT_TRUE(differs.isEmpty())
                << "drawn otherwise than when opened in the look: x " << differs.x() << " y " << differs.y()
                << " " << differs.width() << "×" << differs.height();
            if (!differs.isEmpty()) {
                Screenshots::save(QPixmap::fromImage(shot), QStringLiteral("editor-look-changed.png"));
                Screenshots::save(QPixmap::fromImage(opened), QStringLiteral("editor-look-opened.png"));
            }
        }
    }
}

} // namespace editor_look_change_test
