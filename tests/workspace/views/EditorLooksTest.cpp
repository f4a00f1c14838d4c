// Looks in an open editor window. A change of look reaches every screen of the window at once: the window
// then draws as one opened in the new look, and the texts and icons that kept the old look's colours before
// (the rows' trash icons, the deleted rows' toggle, the video pane's title and camera name, the music clip's
// name) stand out from what lies behind them. And in every look, at 1366×768 and 1920×1080, nothing that
// carries words is cut or covered: the design screen's category tabs, the heading of the sound menu, the
// music clip's name beside the lane's badge.

#include "EditorFixture.h"
#include "app/ThemeManager.h"
#include "app/views/ZephilThemeRoot.h"
#include "editor/EditorController.h"
#include "editor/blocks/views/BlockListView.h"
#include "guidance/OrientationManager.h"
#include "mixer/views/BGMClipBar.h"
#include "mixer/views/BGMLaneView.h"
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
#include "workspace/views/TransportBar.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace editor_looks_test {

using namespace EditorFixture;

namespace {

class EditorLooksTest : public ::testing::Test {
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

    // A window over a project with a camera, a music clip from the programme's start, a silence and a
    // deleted block, at `size`.
    std::unique_ptr<EditorWindow> open(const QString& name, QSize size) {
        auto window = std::make_unique<EditorWindow>(makeProject(TestSupport::makeTemporaryFolder(name)));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->document()->mutate(nullptr, [](CorvaleProject& p) {
            addCamera(p);
            BGMClip music;
            music.name = QStringLiteral("朝のテーマ");
            music.fileName = QStringLiteral("theme.m4a");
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

// The picture and its moving caption, which play on their own clock.
QRect playing(EditorWindow* window) {
    QRect area;
    for (QWidget* picture : window->findChildren<QWidget*>()) {
        if (picture->isVisible() &&
            (qobject_cast<DesignCompositeView*>(picture) || qobject_cast<AnimatedCaptionView*>(picture) ||
             qobject_cast<DesignCanvas*>(picture))) {
            area |= QRect(picture->mapTo(window, QPoint(0, 0)), picture->size());
        }
    }
    return area;
}

QRect globalRect(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// The part of `w` that shows: its rectangle cut by every ancestor's.
QRect shownRect(const QWidget* w) {
    QRect shown = globalRect(w);
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        shown &= globalRect(p);
    }
    return shown;
}

} // namespace

TEST_F(EditorLooksTest, anOpenWindowTakesTheNewLookAtOnce) {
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
            const QImage shot = Screenshots::settledGrab(window.get(), playing(window.get()));
            if (size.width() == 1366) {
                Screenshots::save(window->grab(), QStringLiteral("editor-look-%1-to-%2.png")
                                                      .arg(ThemeIDs::rawValue(from), ThemeIDs::rawValue(to)));
            }

            auto fresh = open(QStringLiteral("fresh"), size);
            const QImage opened = Screenshots::settledGrab(fresh.get(), playing(fresh.get()));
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

            // Everything else: the window draws as one opened in the new look.
            Screenshots::expectDrawnAlike(shot, opened, QStringLiteral("editor-look"), playing(window.get()));
        }
    }
}

// The other screens of the window: the opened mixer console beside the topic planner, and the design screen.
TEST_F(EditorLooksTest, theMixerThePlannerAndTheDesignScreenTakeTheNewLookAtOnce) {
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
            const QImage shot = Screenshots::settledGrab(window.get(), playing(window.get()));
            auto fresh = open(QStringLiteral("fresh"), QSize(1366, 768));
            arrange(fresh.get(), mode);
            const QImage opened = Screenshots::settledGrab(fresh.get(), playing(fresh.get()));
            Screenshots::expectDrawnAlike(shot, opened, QStringLiteral("editor-look"), playing(window.get()));
        }
    }
}

TEST_F(EditorLooksTest, theDesignTabsTheSoundMenusHeadingAndTheMusicClipsNameShowWhole) {
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        for (ThemeID look : ThemeIDs::allCases()) {
            const std::string trace =
                ThemeIDs::rawValue(look).toStdString() + " at " + std::to_string(size.width());
            SCOPED_TRACE(trace);
            ThemeManager::shared().setThemeID(look);
            auto window = open(QStringLiteral("fit"), size);

            // The music lane's badge and the clip's name beneath it.
            auto* lane = window->findChild<BGMLaneView*>();
            ASSERT_NE(lane, nullptr);
            auto* clip = window->findChild<BGMClipBar*>();
            ASSERT_NE(clip, nullptr);
            const QRectF badge = lane->badgeRect();
            const double nameLeft = clip->geometry().left() + clip->nameStart();
            EXPECT_GE(nameLeft, badge.right()) << "the badge covers the clip's name";

            // The heading of the tools menu's sound submenu.
            {
                const QString presets = TestSupport::makeTemporaryFolder("presets");
                writeRecording(presets + "/chime.wav", 0.5, 44100, 1);
                auto library = std::make_shared<MemoryPresetLibrary>(presets);
                library->add(presets + "/chime.wav", QStringLiteral("チャイム"),
                             EditorSoundPreset::Kind::soundEffect);
                window->controller()->setSoundPresetLibrary(library);
                TransportBar* bar = window->projectView()->transportBar();
                bar->rebuildToolsMenu();
                QMenu* sound = nullptr;
                for (QAction* item : bar->toolsMenu()->actions()) {
                    if (item->objectName() == QStringLiteral("soundMenu")) {
                        sound = item->menu();
                    }
                }
                ASSERT_NE(sound, nullptr);
                QAction* heading = nullptr;
                for (QAction* item : sound->actions()) {
                    if (item->isSeparator() && !item->text().isEmpty()) {
                        heading = item;
                    }
                }
                ASSERT_NE(heading, nullptr);
                sound->popup(window->mapToGlobal(QPoint(40, 40)));
                QTest::qWait(50);
                const QImage shot = sound->grab().toImage();
                const QRect row = sound->actionGeometry(heading);
                const auto [left, right] = Legibility::textColumns(shot, row.adjusted(2, 0, -2, 0));
                EXPECT_GE(right - left + 1,
                          0.95 * QFontMetrics(sound->font()).horizontalAdvance(heading->text()))
                    << "the sound menu's heading is cut";
                EXPECT_LE(right, row.right() - 4) << "the sound menu's heading runs to the edge";
                sound->hide();
            }

            // The design screen's category tabs.
            window->projectView()->setEditorMode(ProjectView::EditorMode::design);
            QTest::qWait(200);
            int tabs = 0;
            for (QPushButton* tab : window->findChildren<QPushButton*>()) {
                if (!tab->isVisible() || !tab->objectName().startsWith(QStringLiteral("tab-"))) {
                    continue;
                }
                ++tabs;
                EXPECT_EQ(shownRect(tab), globalRect(tab)) << tab->text().toStdString() << " is cut";
                EXPECT_GE(tab->width(), tab->sizeHint().width())
                    << tab->text().toStdString() << " is squeezed";
            }
            EXPECT_EQ(tabs, 5);
            Screenshots::save(window->grab(), QStringLiteral("editor-design-tabs-%1-%2.png")
                                                  .arg(ThemeIDs::rawValue(look))
                                                  .arg(size.width()));
        }
    }
}

} // namespace editor_looks_test
