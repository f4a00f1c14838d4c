// Nothing that carries words is cut or covered in an editor window at 1366×768 and 1920×1080, in any look:
// the design screen's category tabs lie whole inside the panel, and the music lane's badge leaves the clip's
// name free.

#include "EditorFixture.h"
#include "app/ThemeManager.h"
#include "app/views/ZephilThemeRoot.h"
#include "guidance/OrientationManager.h"
#include "mixer/views/BGMClipBar.h"
#include "mixer/views/BGMLaneView.h"
#include "platform/AudioDevices.h"
#include "platform/Icons.h"
#include "platform/Preferences.h"
#include "platform/VirtualAudio.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/ProjectView.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace editor_text_fit_test {

using namespace EditorFixture;

namespace {

class EditorTextFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        Icons::installTheme();
        zephilTheme();
        OrientationManager::suppressForever(Preferences::shared());
    }
    void TearDown() override {
        ThemeManager::shared().setThemeID(ThemeID::selvane);
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }
    // A window over a project with a camera and a music clip from the programme's start, at `size`.
    std::unique_ptr<EditorWindow> open(QSize size) {
        auto window = std::make_unique<EditorWindow>(makeProject(TestSupport::makeTemporaryFolder("fit")));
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
            music.duration = 10;
            music.sourceDuration = 10;
            p.bgm.append(music);
        });
        window->resize(size);
        window->show();
        QTest::qWait(300);
        return window;
    }
    TestSupport::ScopedTestRoot root;
};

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

TEST_F(EditorTextFitTest, theDesignTabsAndTheMusicClipsNameShowWhole) {
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        for (ThemeID look : ThemeIDs::allCases()) {
            const std::string trace =
                ThemeIDs::rawValue(look).toStdString() + " at " + std::to_string(size.width());
            SCOPED_TRACE(trace);
            ThemeManager::shared().setThemeID(look);
            auto window = open(size);

            // The music lane's badge and the clip's name beneath it.
            auto* lane = window->findChild<BGMLaneView*>();
            ASSERT_NE(lane, nullptr);
            auto* clip = window->findChild<BGMClipBar*>();
            ASSERT_NE(clip, nullptr);
            const QRectF badge = lane->badgeRect();
            const double nameLeft = clip->geometry().left() + clip->nameStart();
            EXPECT_GE(nameLeft, badge.right()) << "the badge covers the clip's name";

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

} // namespace editor_text_fit_test
