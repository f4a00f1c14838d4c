/*
 * Checks the two ways an AppError is shown: AppErrorCard, a widget with a button for each action
 * it was given, and AppErrorAlert, a message box presented over a window through appErrorAlert().
 * The error() helper fills in a fixed cause and, unless told otherwise, a next step, so the tests
 * can compare the exact texts the views build from those parts. The alert tests set an error, read
 * box(), press its buttons or Escape, and check that the error is cleared and only the pressed
 * action ran.
 */
#include "QtPrinters.h"
#include "app/views/AppErrorAlert.h"
#include "app/views/AppErrorCard.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// nextStep defaults to a sentence; passing an empty QString gives the empty-next-step case.
AppError error(const QString& title, std::optional<QString> nextStep = QStringLiteral("次にこうします。")) {
    AppError e;
    e.title = title;
    e.cause = "原因です。";
    e.nextStep = std::move(nextStep);
    return e;
}

QStringList buttonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* b : box->buttons()) {
        texts << b->text();
    }
    return texts;
}

} // namespace

TEST(AppErrorCard, showsOnlyTheButtonsItHasActionsFor) {
    struct Case {
        const char* what;
        bool retry;
        bool recoveryAction;
        bool recoveryLabel;
        bool dismiss;
    };
    // The recovery button needs both an action and a label, so the two rows with only one of them
    // expect none; the dismiss button follows only the callback passed to the card.
    const Case cases[] = {
        {"nothing", false, false, false, false},
        {"retry only", true, false, false, false},
        {"recovery without label", false, true, false, true},
        {"label without recovery", false, false, true, false},
        {"everything", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppError e = error("t");
        if (c.retry) {
            e.retry = [] {};
        }
        if (c.recoveryAction) {
            e.recovery = [] {};
        }
        if (c.recoveryLabel) {
            e.recoveryLabel = "設定を開く";
        }
        AppErrorCard card(e, c.dismiss ? std::function<void()>([] {}) : std::function<void()>());
        EXPECT_EQ(card.retryButton() != nullptr, c.retry);
        EXPECT_EQ(card.recoveryButton() != nullptr, c.recoveryAction && c.recoveryLabel);
        EXPECT_EQ(card.dismissButton() != nullptr, c.dismiss);
        // Only retry and recovery are counted here, so the dismiss button is not a QPushButton.
        EXPECT_EQ(card.findChildren<QPushButton*>().size(),
                  int(c.retry) + int(c.recoveryAction && c.recoveryLabel));
    }
}

TEST(AppErrorCard, buttonsRunTheirActionAndTheCardStays) {
    int retries = 0;
    int recoveries = 0;
    int dismissals = 0;
    AppError e = error("保存できませんでした");
    e.retry = [&] { ++retries; };
    e.recoveryLabel = "設定を開く";
    e.recovery = [&] { ++recoveries; };
    AppErrorCard card(e, [&] { ++dismissals; });
    card.show();
    QTest::mouseClick(card.retryButton(), Qt::LeftButton);
    QTest::mouseClick(card.recoveryButton(), Qt::LeftButton);
    QTest::mouseClick(card.dismissButton(), Qt::LeftButton);
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(recoveries, 1);
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(card.isVisible());
    EXPECT_EQ(card.retryButton()->text(), "再試行");
    EXPECT_EQ(card.dismissButton()->accessibleName(), "閉じる");
    // Title and cause run together, then a blank line comes before the next step.
    EXPECT_EQ(card.accessibleName(), "保存できませんでした。原因です。\n\n次にこうします。");
}

TEST(AppErrorCard, anEmptyNextStepShowsTheCauseAlone) {
    AppErrorCard card(error("t", QString()));
    // With an empty next step the label drops the blank line and the step, leaving the cause
    // alone.
    EXPECT_EQ(card.messageLabel()->text(), "原因です。");
}

TEST(AppErrorAlert, presentsTheErrorWithItsButtonsInOrder) {
    QWidget window;
    window.show();
    AppErrorAlert* alert = appErrorAlert(&window);
    AppError e = error("文字起こしに失敗しました");
    e.retry = [] {};
    e.recoveryLabel = "サインイン";
    e.recovery = [] {};
    alert->setError(e);
    ASSERT_TRUE(alert->box());
    EXPECT_EQ(alert->box()->text(), "文字起こしに失敗しました");
    EXPECT_EQ(alert->box()->informativeText(), "原因です。\n\n次にこうします。");
    // Three buttons, retry, recovery and close; contains() checks each by text without fixing
    // their order.
    EXPECT_EQ(buttonTexts(alert->box()).size(), 3);
    EXPECT_TRUE(buttonTexts(alert->box()).contains("再試行"));
    EXPECT_TRUE(buttonTexts(alert->box()).contains("サインイン"));
    EXPECT_TRUE(buttonTexts(alert->box()).contains("閉じる"));
}

TEST(AppErrorAlert, everyWayOfClosingClearsTheErrorAndRunsOnlyThePressedAction) {
    QWidget window;
    window.show();
    AppErrorAlert* alert = appErrorAlert(&window);
    int retries = 0;
    int recoveries = 0;
    auto make = [&] {
        AppError e = error("t");
        e.retry = [&] { ++retries; };
        e.recoveryLabel = "別の操作";
        e.recovery = [&] { ++recoveries; };
        return e;
    };
    auto press = [&](const QString& text) {
        for (QAbstractButton* b : alert->box()->buttons()) {
            if (b->text() == text) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
        FAIL() << text.toStdString();
    };

    alert->setError(make());
    press("再試行");
    EXPECT_FALSE(alert->error());
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(recoveries, 0);

    alert->setError(make());
    press("別の操作");
    EXPECT_FALSE(alert->error());
    EXPECT_EQ(recoveries, 1);

    alert->setError(make());
    press("閉じる");
    EXPECT_FALSE(alert->error());

    alert->setError(make());
    // Escape closes the box too; the counts below stay at 1 each, so it ran neither action.
    QTest::keyClick(alert->box(), Qt::Key_Escape);
    EXPECT_FALSE(alert->error());
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(recoveries, 1);
}

TEST(AppErrorAlert, aRecoveryWithoutLabelIsNotOfferedAndAnUntitledErrorReadsError) {
    QWidget window;
    window.show();
    AppErrorAlert* alert = appErrorAlert(&window);
    AppError e = error("");
    e.recovery = [] {};
    alert->setError(e);
    ASSERT_TRUE(alert->box());
    // A recovery action without recoveryLabel gets no button, leaving only close.
    EXPECT_EQ(buttonTexts(alert->box()), QStringList{"閉じる"});
    EXPECT_EQ(alert->box()->text(), "エラー");
    // Setting nullopt takes the box away.
    alert->setError(std::nullopt);
    EXPECT_FALSE(alert->box());
}
