/*
 * Tests the editing tour's start gate, how editor events move it forward, and where its end is
 * stored. Each editor event (blocks appearing, a rise in the deleted count, a change of block
 * boundaries) moves the tour only when the current step is the one waiting for it. Events come
 * either as direct calls or through observe(), which compares each project snapshot with the one
 * before. Finishing or suppressing writes to preferences that OrientationManager reads. A last
 * test checks that RecordingTourLink stores the recording tour's end through the same gate.
 */
#include "guidance/EditingTour.h"

#include "guidance/OrientationManager.h"
#include "guidance/RecordingTourLink.h"
#include "model/CorvaleProject.h"
#include "platform/Preferences.h"
#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
class EditingTourTest : public ::testing::Test {
protected:
    // A new preferences file in a temporary folder for each test, so no test sees another's stored
    // tour end. It is declared before tour because tour is built from it.
    Preferences prefs{QDir(TestSupport::makeTemporaryFolder()).filePath(QStringLiteral("p.json"))};
    EditingTour tour{prefs};
    // Gives an empty string once no step is current, so assertions can compare ids without a null
    // check.
    QString currentId() { return tour.controller().current() ? tour.controller().current()->id : QString(); }
};
} // namespace

TEST_F(EditingTourTest, EditorChangesMoveTheWaitingStepsOnlyAndTheEndIsStored) {
    // The argument tells whether the recording screen is showing; while it is, the tour refuses to
    // start.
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
    // "transcribe" does not react to boundary changes; only blocksAppeared moves it on.
    tour.boundariesChanged();
    EXPECT_EQ(currentId(), QStringLiteral("transcribe"));
    tour.blocksAppeared();
    EXPECT_EQ(currentId(), QStringLiteral("delete"));
    tour.deletedCountChanged(2, 1); // a restore never advances
    EXPECT_EQ(currentId(), QStringLiteral("delete"));
    // A rise in the deleted count while "delete" is current moves the tour on to "trim".
    tour.deletedCountChanged(1, 2);
    EXPECT_EQ(currentId(), QStringLiteral("trim"));
    tour.boundariesChanged();
    EXPECT_EQ(currentId(), QStringLiteral("topic"));
    tour.boundariesChanged(); // "topic" does not wait
    EXPECT_EQ(currentId(), QStringLiteral("topic"));
    // The last two steps wait for no event, so two manual advances end the tour normally.
    tour.controller().advance();
    tour.controller().advance();
    EXPECT_FALSE(tour.controller().isActive());
    // A normal end closes only the editing gate; the recording tour stays due.
    EXPECT_FALSE(OrientationManager::shouldPlayEditing(prefs));
    EXPECT_TRUE(OrientationManager::shouldPlayRecording(prefs));
    EXPECT_FALSE(tour.startIfNeeded(false));
}

TEST_F(EditingTourTest, SuppressingStopsBothTours) {
    ASSERT_TRUE(tour.startIfNeeded(false));
    // Passing true is the suppress path, which closes the recording gate as well.
    tour.controller().finish(true);
    EXPECT_FALSE(OrientationManager::shouldPlayEditing(prefs));
    EXPECT_FALSE(OrientationManager::shouldPlayRecording(prefs));
    // replay reopens the gates, so the editing tour can start again.
    OrientationManager::replay(prefs);
    EXPECT_TRUE(tour.startIfNeeded(false));
}

// The project states the editor hands over: only changes count, never the first state seen.
TEST_F(EditingTourTest, ObservedProjectChangesMoveTheTourLikeTheEditorsCalls) {
    auto block = [](double start, double end, bool deleted = false) {
        TranscriptBlock b;
        b.start = start;
        b.end = end;
        b.isDeleted = deleted;
        return b;
    };
    CorvaleProject project;
    project.blocks = {block(0, 1), block(1, 2)};
    ASSERT_TRUE(tour.startIfNeeded(false));
    tour.observe(project); // blocks already there when first seen: not an arrival
    EXPECT_EQ(currentId(), QStringLiteral("transcribe"));
    // Observing an empty project records a state with no blocks, so the next non-empty snapshot
    // counts as an arrival.
    project.blocks.clear();
    tour.observe(project);
    // This snapshot changes both the block count and the boundary signature, yet it moves the tour
    // only one step.
    project.blocks = {block(0, 1), block(1, 2), block(2, 3)};
    tour.observe(project);
    EXPECT_EQ(currentId(), QStringLiteral("delete"))
        << "blocks appeared; the boundary change is not trim's yet";
    // The deleted count goes from 0 to 1 while "delete" is current.
    project.blocks[1].isDeleted = true;
    tour.observe(project);
    EXPECT_EQ(currentId(), QStringLiteral("trim"));
    project.blocks[1].isDeleted = false; // a restore
    tour.observe(project);
    EXPECT_EQ(currentId(), QStringLiteral("trim"));
    tour.observe(project); // nothing changed
    EXPECT_EQ(currentId(), QStringLiteral("trim"));
    // Moving a boundary changes the signature from 100 to 100.75, which moves "trim" on.
    project.blocks[2].start = 2.25;
    tour.observe(project);
    EXPECT_EQ(currentId(), QStringLiteral("topic"));

    const EditingTour::Watched w = EditingTour::watched(project);
    EXPECT_FALSE(w.noBlocks);
    EXPECT_EQ(w.deletedCount, 0);
    // Each block adds start*7 + end*13 to the signature: 13 + 33 + 54.75 = 100.75.
    EXPECT_DOUBLE_EQ(w.boundarySignature, (0 * 7 + 1 * 13) + (1 * 7 + 2 * 13) + (2.25 * 7 + 3 * 13));
}

// The recording screens' tour interface on the guidance's controller and gate.
TEST_F(EditingTourTest, TheRecordingTourLinkStoresItsEndsThroughTheGate) {
    RecordingTourLink link(prefs);
    EXPECT_TRUE(link.shouldPlayRecording());
    // The callback stores the recording end only when the tour ends without suppression.
    link.start(QList<TourStep>{TourStep{"mic", "①", "", false, std::nullopt, std::nullopt, std::nullopt}},
               [&link](bool suppressed) {
                   if (!suppressed) {
                       link.recordingTourCompleted();
                   }
               });
    EXPECT_TRUE(link.isActive());
    EXPECT_TRUE(link.controller().isActive());
    ASSERT_TRUE(link.current().has_value());
    EXPECT_EQ(link.current()->id, QStringLiteral("mic"));
    // Advancing past the single step ends the tour and runs the callback with suppressed false.
    link.advance();
    EXPECT_FALSE(link.isActive());
    EXPECT_FALSE(link.shouldPlayRecording());
    EXPECT_TRUE(OrientationManager::shouldPlayEditing(prefs)) << "the editing tour keeps its own end";
    OrientationManager::replay(prefs);
    // Unlike a completion, suppressing closes the editing gate too.
    link.suppressForever();
    EXPECT_FALSE(link.shouldPlayRecording());
    EXPECT_FALSE(OrientationManager::shouldPlayEditing(prefs));
}
