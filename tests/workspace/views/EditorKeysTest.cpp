// The editor's one-key shortcuts on the offscreen platform: they work on the editing screen, and stay out of
// every dialog (Qt's file dialog, a message box, a sheet) and of text fields and combo boxes, whether the
// keys are typed into the dialog or reach the editor window itself. Also the playing badge of the block list,
// which shows only while something plays.

#include "EditorFixture.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "editor/EditorController.h"
#include "editor/blocks/views/BlockListView.h"
#include "platform/AudioDevices.h"
#include "platform/VirtualAudio.h"
#include "support/TestSupport.h"
#include "workspace/views/EditorKeyGate.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/ProjectView.h"
#include "workspace/views/TransportBar.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace editor_keys_test {

using namespace EditorFixture;

namespace {

class EditorKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudio::setPace(VirtualPace::realTime);
        window = std::make_unique<EditorWindow>(makeProject(TestSupport::makeTemporaryFolder("keys")));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(1280, 800);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->blockList()->setFocus();
        window->controller()->player()->clock()->setSourceTime(SourceTime(4.5));
        window->blockList()->clickBlock(project().blocks[2].id);
        window->controller()->player()->stop();
        window->controller()->player()->clock()->setSourceTime(SourceTime(4.5));
        ASSERT_EQ(window->blockList()->selectedID(), project().blocks[2].id);
    }
    void TearDown() override {
        window.reset();
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }
    const CorvaleProject& project() const { return window->document()->project(); }
    double playhead() const { return window->controller()->player()->clock()->sourceTime().seconds(); }
    // What the one-key shortcuts change: blocks, deleted blocks, markers, the playhead and playing.
    struct Effects {
        qsizetype blocks = 0;
        qsizetype deleted = 0;
        qsizetype markers = 0;
        double playhead = 0;
        bool playing = false;
        bool operator==(const Effects&) const = default;
    };
    Effects effects() const {
        Effects e;
        e.blocks = project().blocks.size();
        e.deleted = std::count_if(project().blocks.begin(), project().blocks.end(),
                                  [](const TranscriptBlock& b) { return b.isDeleted; });
        e.markers = project().markers.size();
        e.playhead = playhead();
        e.playing = window->controller()->player()->isPlaying();
        return e;
    }

    TestSupport::ScopedTestRoot root;
    std::unique_ptr<EditorWindow> window;
};

const Qt::Key oneKeys[] = {Qt::Key_S, Qt::Key_M, Qt::Key_Space, Qt::Key_Right, Qt::Key_Left, Qt::Key_Delete};

} // namespace

TEST_F(EditorKeysTest, theOneKeyShortcutsActOnTheEditingScreen) {
    QTest::keyClick(window.get(), Qt::Key_S);
    EXPECT_EQ(project().blocks.size(), 5);
    QTest::keyClick(window.get(), Qt::Key_M);
    EXPECT_EQ(project().markers.size(), 1);
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_GT(playhead(), 4.5);
    QTest::keyClick(window.get(), Qt::Key_Delete);
    EXPECT_TRUE(std::any_of(project().blocks.begin(), project().blocks.end(),
                            [](const TranscriptBlock& b) { return b.isDeleted; }));
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_TRUE(window->controller()->player()->isPlaying());
    window->controller()->player()->stop();
    EXPECT_FALSE(EditorKeyGate::isClosed(window.get()));
}

TEST_F(EditorKeysTest, noOneKeyShortcutFiresWhileADialogIsOpenOrATextInputHasTheFocus) {
    // Each case opens something and returns the widget the user types into; the editor must not change,
    // whether the keys go to that widget or to the editor window behind it.
    const struct {
        const char* name;
        bool typesText; // the focus lands in a text input (or a combo box)
        std::function<QWidget*()> open;
    } cases[] = {
        {"Qt's file dialog", true,
         [&]() -> QWidget* {
             auto* dialog = new QFileDialog(window.get(), QStringLiteral("保存"), QDir::tempPath());
             dialog->setOption(QFileDialog::DontUseNativeDialog);
             dialog->setAcceptMode(QFileDialog::AcceptSave);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->open();
             return dialog;
         }},
        {"a message box", false,
         [&]() -> QWidget* {
             auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Zephil Studio"),
                                         QStringLiteral("保存しますか?"), QMessageBox::Yes | QMessageBox::No,
                                         window.get());
             box->setAttribute(Qt::WA_DeleteOnClose);
             box->open();
             return box;
         }},
        {"a sheet", false,
         [&]() -> QWidget* { return window->openSheet(TransportBar::Sheet::editShortcuts); }},
        {"a line edit in the window", true,
         [&]() -> QWidget* {
             auto* field = new QLineEdit(window->projectView()->transportBar());
             field->show();
             field->setFocus();
             return field;
         }},
        {"a combo box in the window", true,
         [&]() -> QWidget* {
             auto* combo = new QComboBox(window->projectView()->transportBar());
             combo->addItems({QStringLiteral("A"), QStringLiteral("B")});
             combo->show();
             combo->setFocus();
             return combo;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Effects before = effects();
        QPointer<QWidget> opened = c.open();
        ASSERT_TRUE(opened);
        QTest::qWait(20);
        if (opened->isWindow()) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(opened));
        }
        EXPECT_TRUE(EditorKeyGate::isClosed(window.get()));
        // A file path typed where the dialog or the window has its text input, with the one-key shortcuts
        // among its letters; then the keys themselves, there and at the editor window.
        QWidget* focus = QApplication::focusWidget();
        const bool typing = EditorKeyGate::takesText(focus);
        EXPECT_EQ(typing, c.typesText);
        if (typing) {
            QTest::keyClicks(focus, QStringLiteral("/tmp/Song mix.m4a"));
        }
        for (Qt::Key key : oneKeys) {
            if (typing) {
                QTest::keyClick(QApplication::focusWidget(), key);
            }
            QTest::keyClick(window.get(), key);
        }
        EXPECT_EQ(effects(), before);
        if (auto* dialog = qobject_cast<QDialog*>(opened.data())) {
            dialog->reject();
            dialog->deleteLater();
        } else {
            delete opened.data();
        }
        QTest::qWait(20);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->blockList()->setFocus();
        // Everything closed: the keys are the editor's again.
        EXPECT_FALSE(EditorKeyGate::isClosed(window.get()));
        QTest::keyClick(window.get(), Qt::Key_M);
        EXPECT_EQ(project().markers.size(), before.markers + 1);
    }
}

TEST_F(EditorKeysTest, theGateKnowsTextInputsAndOneKeys) {
    QLineEdit field;
    QComboBox combo;
    QWidget plain;
    EXPECT_TRUE(EditorKeyGate::takesText(&field));
    EXPECT_TRUE(EditorKeyGate::takesText(&combo));
    EXPECT_FALSE(EditorKeyGate::takesText(&plain));
    EXPECT_FALSE(EditorKeyGate::takesText(nullptr));
    EXPECT_TRUE(EditorKeyGate::isOneKey(QKeySequence(Qt::Key_S)));
    EXPECT_TRUE(EditorKeyGate::isOneKey(QKeySequence(Qt::SHIFT | Qt::Key_Right)));
    EXPECT_FALSE(EditorKeyGate::isOneKey(QKeySequence(Qt::CTRL | Qt::Key_S)));
    EXPECT_FALSE(EditorKeyGate::isOneKey(QKeySequence(Qt::ALT | Qt::Key_M)));
}

TEST_F(EditorKeysTest, thePlayingBadgeShowsOnlyWhilePlaying) {
    auto isCurrent = [&](int index) { return window->blockList()->model().row(index).isCurrent; };
    window->controller()->seek(SourceTime(0.5));
    window->controller()->play();
    ASSERT_TRUE(window->controller()->player()->isPlaying());
    ASSERT_TRUE(waitFor([&] { return isCurrent(0); }));
    window->controller()->player()->pause();
    EXPECT_FALSE(isCurrent(0)) << "paused: nothing is playing";
    window->controller()->player()->resume();
    EXPECT_TRUE(isCurrent(0));
    window->controller()->player()->stop();
    EXPECT_FALSE(isCurrent(0));
}

} // namespace editor_keys_test
