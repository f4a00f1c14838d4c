// Pictures of the editor window for a person to look at: a generated project with blocks, markers and a
// topic at 1280×800 in each look, with a camera, the planner and the open mixer on a 1366×768 and a
// 1920×1080 screen in each look (on the block and on the design tab), the same window playing with a toast
// and the topic planner open, and a project without a recording (the recording screen's place). Written to
// <build>/screenshots.

#include "EditorFixture.h"
#include "app/ThemeManager.h"
#include "app/views/ZephilThemeRoot.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "editor/EditorController.h"
#include "mixer/views/MixerView.h"
#include "platform/AudioDevices.h"
#include "platform/Icons.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/ProjectView.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Screenshots::save;

class EditorScreenshots : public ::testing::Test {
protected:
    void SetUp() override { AudioDevices::setBackend(AudioBackend::virtualDevices); }
    void TearDown() override {
        ThemeManager::shared().setThemeID(ThemeID::selvane);
        AudioDevices::resetBackend();
    }
    TestSupport::ScopedTestRoot root;
};

std::unique_ptr<CorvaleDocument> project() {
    auto document = EditorFixture::makeProject(TestSupport::makeTemporaryFolder("shots"), {2.0});
    document->mutate(nullptr, [](CorvaleProject& p) { EditorFixture::addClapAndTopic(p); });
    return document;
}

} // namespace

TEST_F(EditorScreenshots, theWindowInEachLook) {
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        EditorWindow window(project());
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.resize(1280, 800);
        window.show();
        QTest::qWait(300);
        save(window.grab(), "editor-" + ThemeIDs::rawValue(id) + ".png");
        window.document()->setAutosaveDelay(0);
    }
}

TEST_F(EditorScreenshots, everythingOpenOnASmallAndALargeScreenInEachLook) {
    // A camera, the topic planner and the opened mixer console at once, fitted into the available area of a
    // 1366×768 screen (a 28 px panel) and of a 1920×1080 one.
    const struct {
        const char* name;
        QRect available;
    } screens[] = {{"1366x768", QRect(0, 28, 1366, 740)}, {"1920x1080", QRect(0, 28, 1920, 1052)}};
    for (const auto& screen : screens) {
        for (ThemeID id : ThemeIDs::allCases()) {
            ThemeManager::shared().setThemeID(id);
            EditorWindow window(project());
            window.setAttribute(Qt::WA_DeleteOnClose, false);
            window.document()->mutate(nullptr, [](CorvaleProject& p) { EditorFixture::addCamera(p); });
            window.projectView()->setTopicPanelVisible(true);
            if (auto* mixer = qobject_cast<MixerView*>(
                    window.projectView()->slotWidget(ProjectView::Slot::mixerConsole))) {
                mixer->setExpanded(true);
            }
            // Opened inside the area, then made as large as it (as a user maximising it would).
            window.fitInto(screen.available);
            window.resize(screen.available.size() - EditorWindow::frameAllowance);
            window.show();
            QTest::qWait(300);
            save(window.grab(), QStringLiteral("editor-everything-%1-%2.png")
                                    .arg(QString::fromLatin1(screen.name), ThemeIDs::rawValue(id)));
            // The design tab: the controls docked below the design screen, play and the wheel alone.
            window.projectView()->setEditorMode(ProjectView::EditorMode::design);
            QTest::qWait(300);
            save(window.grab(), QStringLiteral("editor-design-%1-%2.png")
                                    .arg(QString::fromLatin1(screen.name), ThemeIDs::rawValue(id)));
            window.document()->setAutosaveDelay(0);
        }
    }
}

TEST_F(EditorScreenshots, playingWithTheToolsBusyAndThePlannerOpen) {
    EditorWindow window(project());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(1280, 800);
    window.show();
    window.controller()->player()->clock()->setSourceTime(SourceTime(83.47));
    window.projectView()->setTopicPanelVisible(true);
    window.controller()->exportAudio(ExportFormat::wav);
    ToastMessage toast;
    toast.text = QStringLiteral("2 箇所のクラップを検出しました");
    toast.style = ToastMessage::Style::success;
    window.toastCenter()->show(toast);
    QTest::qWait(500);
    save(window.grab(), "editor-busy-planner.png");
    QTest::qWait(500);
}

TEST_F(EditorScreenshots, aProjectWithoutARecording) {
    auto document = std::make_unique<CorvaleDocument>();
    EditorWindow window(std::move(document));
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.setCloseQuestion([](const QString&) { return EditorWindow::CloseAnswer::discard; });
    window.resize(1280, 800);
    window.show();
    QTest::qWait(300);
    save(window.grab(), "editor-recording-slot.png");
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    Icons::installTheme();
    zephilTheme();
    return RUN_ALL_TESTS();
}
