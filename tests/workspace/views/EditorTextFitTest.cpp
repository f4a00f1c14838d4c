// Nothing that carries words is cut or covered in an editor window at 1366×768 and 1920×1080, in any look:
// the design screen's category tabs lie whole inside the panel, the heading of the sound menu shows whole,
// and the music lane's badge leaves the clip's name free.

#include "EditorFixture.h"
#include "app/ThemeManager.h"
#include "app/views/ZephilThemeRoot.h"
#include "editor/EditorController.h"
#include "guidance/OrientationManager.h"
#include "mixer/views/BGMClipBar.h"
#include "mixer/views/BGMLaneView.h"
#include "platform/AudioDevices.h"
#include "platform/Icons.h"
#include "platform/Preferences.h"
#include "platform/VirtualAudio.h"
#include "support/Legibility.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/ProjectView.h"
#include "workspace/views/TransportBar.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace editor_text_fit_test {

using namespace EditorFixture;

namespace {

// Fixture for the text-fit checks: each test starts on virtual audio devices with the icons and
// theme installed and the orientation guides switched off, and TearDown puts the shared look back
// to selvane.
class EditorTextFitTest : public ::testing::Test {
protected:
    // Audio goes to the virtual backend before any window is built, so opening editors does not
    // depend on the machine's devices; marking the guides as seen keeps coach marks from lying
    // over the widgets being measured.
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        Icons::installTheme();
        zephilTheme();
        OrientationManager::suppressForever(Preferences::shared());
    }
    // ThemeManager::shared() is process-wide and the tests leave it on the last look of their
    // loop, so it is reset here or the next test would open in that look.
    void TearDown() override {
        ThemeManager::shared().setThemeID(ThemeID::selvane);
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }
    // A window over a project with a camera and a music clip from the programme's start, at `size`.
    std::unique_ptr<EditorWindow> open(QSize size) {
        // Each call makes its own temporary project folder, so the windows opened in a loop never
        // share files.
        auto window = std::make_unique<EditorWindow>(makeProject(TestSupport::makeTemporaryFolder("fit")));
        // With delete-on-close off, closing the window never deletes it out from under the
        // unique_ptr, which stays its only owner.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // One edit adds a 1920×1080 camera and a 10-second music clip, so the music lane has a
        // clip bar whose name can collide with the lane's badge.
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
            music.duration = 10;
            music.sourceDuration = 10;
            p.bgm.append(music);
        });
        window->resize(size);
        window->show();
        // The wait lets layout and the first paint finish before any geometry or pixels are read.
        QTest::qWait(300);
        return window;
    }
    TestSupport::ScopedTestRoot root;
};

// Screen coordinates, so rectangles of widgets with different parents can be compared directly.
QRect globalRect(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// The part of `w` that shows: its rectangle cut by every ancestor's.
QRect shownRect(const QWidget* w) {
    // Intersecting with each ancestor leaves only what shows: a tab at x 100–199 inside a panel
    // ending at x 180 gives 100–179, which no longer equals its globalRect.
    QRect shown = globalRect(w);
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        shown &= globalRect(p);
    }
    return shown;
}

} // namespace

// Every size is tried with every look, and each pairing opens a fresh window so no state carries
// over between cases.
TEST_F(EditorTextFitTest, theDesignTabsTheSoundMenusHeadingAndTheMusicClipsNameShowWhole) {
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        for (ThemeID look : ThemeIDs::allCases()) {
            const std::string trace =
                ThemeIDs::rawValue(look).toStdString() + " at " + std::to_string(size.width());
            SCOPED_TRACE(trace);
            // The look is set before the window exists, so the window is built in it rather than
            // switched to it.
            ThemeManager::shared().setThemeID(look);
            auto window = open(size);

            // The music lane's badge and the clip's name beneath it.
            auto* lane = window->findChild<BGMLaneView*>();
            ASSERT_NE(lane, nullptr);
            auto* clip = window->findChild<BGMClipBar*>();
            ASSERT_NE(clip, nullptr);
            const QRectF badge = lane->badgeRect();
            // Example: a clip bar at x 30 whose name starts 18 px in puts the name at 48, which
            // must not lie left of the badge's right edge.
            const double nameLeft = clip->geometry().left() + clip->nameStart();
            EXPECT_GE(nameLeft, badge.right()) << "the badge covers the clip's name";

            // The heading of the tools menu's sound submenu.
            {
                // A library holding one 0.5 s mono 44.1 kHz sound effect gives the sound submenu
                // an entry to list.
                const QString presets = TestSupport::makeTemporaryFolder("presets");
                writeRecording(presets + "/chime.wav", 0.5, 44100, 1);
                auto library = std::make_shared<MemoryPresetLibrary>(presets);
                library->add(presets + "/chime.wav", QStringLiteral("チャイム"),
                             EditorSoundPreset::Kind::soundEffect);
                window->controller()->setSoundPresetLibrary(library);
                TransportBar* bar = window->projectView()->transportBar();
                // The tools menu is rebuilt so it reflects the library set just before.
                bar->rebuildToolsMenu();
                QMenu* sound = nullptr;
                // If more than one action is named soundMenu, the last one's submenu is used.
                for (QAction* item : bar->toolsMenu()->actions()) {
                    if (item->objectName() == QStringLiteral("soundMenu")) {
                        sound = item->menu();
                    }
                }
                ASSERT_NE(sound, nullptr);
                QAction* heading = nullptr;
                // The heading is taken to be a separator that carries text; if there are several,
                // the last wins.
                for (QAction* item : sound->actions()) {
                    if (item->isSeparator() && !item->text().isEmpty()) {
                        heading = item;
                    }
                }
                ASSERT_NE(heading, nullptr);
                // The menu must be popped up and given time to lay out and paint before grab()
                // shows what a user sees.
                sound->popup(window->mapToGlobal(QPoint(40, 40)));
                QTest::qWait(50);
                const QImage shot = sound->grab().toImage();
                const QRect row = sound->actionGeometry(heading);
                // textColumns gives the first and last columns with ink inside the heading's row,
                // inset 2 px on each side.
                const auto [left, right] = Legibility::textColumns(shot, row.adjusted(2, 0, -2, 0));
                // Example: a heading whose font advance is 120 px needs at least 114 columns of
                // ink, or part of it was cut.
                EXPECT_GE(right - left + 1,
                          0.95 * QFontMetrics(sound->font()).horizontalAdvance(heading->text()))
                    << "the sound menu's heading is cut";
                // The ink must also stop 4 px short of the row's right edge.
                EXPECT_LE(right, row.right() - 4) << "the sound menu's heading runs to the edge";
                // Hidden so the popup does not stay open over the design screen checked next.
                sound->hide();
            }

            // The design screen's category tabs.
            window->projectView()->setEditorMode(ProjectView::EditorMode::design);
            // The design screen needs time to lay out its tabs before sizes are read.
            QTest::qWait(200);
            int tabs = 0;
            for (QPushButton* tab : window->findChildren<QPushButton*>()) {
                // Only visible push buttons named with the tab- prefix count as category tabs.
                if (!tab->isVisible() || !tab->objectName().startsWith(QStringLiteral("tab-"))) {
                    continue;
                }
                ++tabs;
                // A tab any ancestor clips shows a smaller rectangle than its own.
                EXPECT_EQ(shownRect(tab), globalRect(tab)) << tab->text().toStdString() << " is cut";
                // Laid out narrower than its size hint, the button has less room than its text
                // asks for.
                EXPECT_GE(tab->width(), tab->sizeHint().width())
                    << tab->text().toStdString() << " is squeezed";
            }
            // Each tab found may fit and still fail here if one went missing or lost its tab-
            // name.
            EXPECT_EQ(tabs, 5);
            // One screenshot per look and width, named by both.
            Screenshots::save(window->grab(), QStringLiteral("editor-design-tabs-%1-%2.png")
                                                  .arg(ThemeIDs::rawValue(look))
                                                  .arg(size.width()));
        }
    }
}

} // namespace editor_text_fit_test
