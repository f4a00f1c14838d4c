/*
 * Checks ConfirmationBox, a question dialog whose default and focused button is cancel, so that
 * only a deliberate press of the destructive button confirms. answer() shows a fresh box over its
 * own window, runs one gesture, and reports confirmed() once the box has finished.
 */
#include "app/views/ConfirmationBox.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

bool answer(const std::function<void(ConfirmationBox&)>& act) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    ConfirmationBox box(QStringLiteral("「第1回」を削除しますか?"),
                        QStringLiteral("音声と文字起こしを含むプロジェクト全体が削除されます。"),
                        QStringLiteral("削除"), &window);
    QSignalSpy finished(&box, &QDialog::finished);
    box.show();
    QApplication::setActiveWindow(&box);
    // Gives the box time to become active and take focus before keys are sent.
    QTest::qWait(10);
    act(box);
    // A key can finish the box before wait() starts listening, and wait() only sees later signals,
    // so the count is checked first.
    EXPECT_TRUE(finished.count() == 1 || finished.wait(1000)) << "the box closes";
    return box.confirmed();
}

} // namespace

TEST(ConfirmationBox, theKeyboardsDefaultAnswerIsTheSafeOne) {
    struct Case {
        const char* what;
        std::function<void(ConfirmationBox&)> act;
        bool confirms;
    };
    // Every keyboard path through Return, Enter or Escape cancels, even with the destructive
    // button focused; only a click or Space on that button confirms.
    const QList<Case> cases = {
        {"Return", [](ConfirmationBox& b) { QTest::keyClick(&b, Qt::Key_Return); }, false},
        {"Enter", [](ConfirmationBox& b) { QTest::keyClick(&b, Qt::Key_Enter); }, false},
        {"Escape", [](ConfirmationBox& b) { QTest::keyClick(&b, Qt::Key_Escape); }, false},
        {"Return with the destructive button focused",
         [](ConfirmationBox& b) {
             b.destructiveButton()->setFocus();
             QTest::keyClick(b.destructiveButton(), Qt::Key_Return);
         },
         false},
        {"a click on the destructive button",
         [](ConfirmationBox& b) { QTest::mouseClick(b.destructiveButton(), Qt::LeftButton); }, true},
        {"Space on the focused destructive button",
         [](ConfirmationBox& b) {
             b.destructiveButton()->setFocus();
             QTest::keyClick(b.destructiveButton(), Qt::Key_Space);
         },
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answer(c.act), c.confirms) << c.what;
    }
}

TEST(ConfirmationBox, opensOnTheCancelButtonWithTheQuestionAndWhatWillBeLost) {
    ConfirmationBox box(QStringLiteral("「a」を削除しますか?"), QStringLiteral("消えます。"),
                        QStringLiteral("削除"), nullptr);
    box.show();
    QApplication::setActiveWindow(&box);
    QTest::qWait(10);
    EXPECT_TRUE(box.cancelButton()->isDefault());
    EXPECT_FALSE(box.destructiveButton()->isDefault());
    // Focus, not only the default role, sits on cancel when the box opens.
    EXPECT_EQ(QApplication::focusWidget(), box.cancelButton());
    EXPECT_EQ(box.cancelButton()->text(), "キャンセル");
    EXPECT_EQ(box.destructiveButton()->text(), "削除");
    EXPECT_EQ(box.text(), "「a」を削除しますか?");
    EXPECT_EQ(box.informativeText(), "消えます。");
}
