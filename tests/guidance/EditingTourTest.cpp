#include "guidance/EditingTour.h"

#include "guidance/OrientationManager.h"
#include "platform/Preferences.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
class EditingTourTest : public ::testing::Test {
protected:
    Preferences prefs{QDir(TestSupport::makeTemporaryFolder()).filePath(QStringLiteral("p.json"))};
    EditingTour tour{prefs};
    QString currentId() { return tour.controller().current() ? tour.controller().current()->id : QString(); }
};
} // namespace

TEST_F(EditingTourTest, EditorChangesMoveTheWaitingStepsOnlyAndTheEndIsStored) {
    EXPECT_FALSE(tour.startIfNeeded(true)); // on the recording screen
    ASSERT_TRUE(tour.startIfNeeded(false));
    EXPECT_FALSE(tour.startIfNeeded(false)); // already running
    EXPECT_EQ(EditingTour::steps().size(), 5);
    const QString deleteBody = QStringLiteral("この🗑ゴミ箱アイコンをタップすると、"
                                              "言い間違いや不要なくだりをカット。"
                                              "文章を消す感覚で音声が編集できます。"
                                              "しかも取り消せます。ひとつ消してみてください。");
    EXPECT_EQ(EditingTour::steps()[1].body, deleteBody);

    tour.deletedCountChanged(0, 1); // another step is current: ignored
    tour.boundariesChanged();
    EXPECT_EQ(currentId(), QStringLiteral("transcribe"));
    tour.blocksAppeared();
    EXPECT_EQ(currentId(), QStringLiteral("delete"));
    tour.deletedCountChanged(2, 1); // a restore never advances
    EXPECT_EQ(currentId(), QStringLiteral("delete"));
    tour.deletedCountChanged(1, 2);
    EXPECT_EQ(currentId(), QStringLiteral("trim"));
    tour.boundariesChanged();
    EXPECT_EQ(currentId(), QStringLiteral("topic"));
    tour.boundariesChanged(); // "topic" does not wait
    EXPECT_EQ(currentId(), QStringLiteral("topic"));
    tour.controller().advance();
    tour.controller().advance();
    EXPECT_FALSE(tour.controller().isActive());
    EXPECT_FALSE(OrientationManager::shouldPlayEditing(prefs));
    EXPECT_TRUE(OrientationManager::shouldPlayRecording(prefs));
    EXPECT_FALSE(tour.startIfNeeded(false));
}

TEST_F(EditingTourTest, SuppressingStopsBothTours) {
    ASSERT_TRUE(tour.startIfNeeded(false));
    tour.controller().finish(true);
    EXPECT_FALSE(OrientationManager::shouldPlayEditing(prefs));
    EXPECT_FALSE(OrientationManager::shouldPlayRecording(prefs));
    OrientationManager::replay(prefs);
    EXPECT_TRUE(tour.startIfNeeded(false));
}
