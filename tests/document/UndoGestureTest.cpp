// A gesture made one undo step on a real document and stack: the kept project, gestures that change
// nothing, an undo pressed in the middle of a drag, and a gesture without a stack.

#include "document/UndoGesture.h"

#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace undo_gesture_test {

namespace {

class UndoGestureTest : public ::testing::Test {
protected:
    CorvaleDocument document;
    QUndoStack undo;

    void setGain(double gain) {
        document.mutate(&undo, [gain](CorvaleProject& p) { p.masterGain = gain; });
    }
    static std::function<void(CorvaleProject&)> gain(double value) {
        return [value](CorvaleProject& p) { p.masterGain = value; };
    }
    double masterGain() const { return document.project().masterGain; }
};

} // namespace

TEST_F(UndoGestureTest, manyLiveValuesAreOneStepBackToBeforeTheDrag) {
    setGain(0.5);
    UndoGesture gesture(&document, &undo);
    for (double g : {0.6, 0.7, 0.8, 0.9, 1.0, 1.1}) {
        gesture.live(gain(g));
        EXPECT_DOUBLE_EQ(masterGain(), g) << "every live value is written at once";
    }
    EXPECT_EQ(undo.count(), 1) << "no entry while the drag runs";
    EXPECT_TRUE(gesture.isActive());
    gesture.commit(gain(1.2));
    EXPECT_FALSE(gesture.isActive());
    EXPECT_EQ(undo.count(), 2);
    undo.undo();
    EXPECT_DOUBLE_EQ(masterGain(), 0.5);
    undo.redo();
    EXPECT_DOUBLE_EQ(masterGain(), 1.2);
    undo.undo();
    undo.undo();
    EXPECT_DOUBLE_EQ(masterGain(), CorvaleProject().masterGain) << "the step before it is untouched";
}

TEST_F(UndoGestureTest, endsWithoutADrag) {
    setGain(0.5);
    UndoGesture gesture(&document, &undo);
    // A commit without a drag (a toggle, a keyboard step) is one ordinary step.
    gesture.commit(gain(0.6));
    EXPECT_EQ(undo.count(), 2);
    // Finishing with no drag open does nothing; a cancelled drag keeps its writes without a step.
    gesture.finish();
    gesture.live(gain(0.8));
    gesture.cancel();
    EXPECT_DOUBLE_EQ(masterGain(), 0.8);
    EXPECT_FALSE(gesture.isActive());
    EXPECT_EQ(undo.count(), 2);
}

TEST_F(UndoGestureTest, aStepMadeDuringTheDragIsNeverRevertedByItsEnd) {
    setGain(0.5);
    UndoGesture gesture(&document, &undo);
    gesture.live(gain(0.7));
    // Undo pressed mid-drag: the project goes back before 0.5; the drag carries on from there.
    undo.undo();
    EXPECT_DOUBLE_EQ(masterGain(), CorvaleProject().masterGain);
    gesture.live(gain(0.9));
    gesture.finish();
    undo.undo();
    EXPECT_DOUBLE_EQ(masterGain(), CorvaleProject().masterGain) << "the drag's step undoes to after the undo";

    // A drag left open (released where it began, so nothing committed), then another edit's step, then a
    // new drag: undoing that drag keeps the other edit.
    gesture.live(gain(0.3));
    gesture.live(gain(CorvaleProject().masterGain));
    document.mutate(&undo, [](CorvaleProject& p) { p.name = QStringLiteral("別の編集"); });
    gesture.live(gain(0.4));
    gesture.commit(gain(0.45));
    undo.undo();
    EXPECT_EQ(document.project().name, QStringLiteral("別の編集"));
    EXPECT_DOUBLE_EQ(masterGain(), CorvaleProject().masterGain);
}

TEST_F(UndoGestureTest, withoutAStackWritesAreMadeAndAMovedGestureKeepsItsDrag) {
    UndoGesture noStack(&document, nullptr);
    noStack.live(gain(0.4));
    noStack.commit(gain(0.45));
    EXPECT_DOUBLE_EQ(masterGain(), 0.45);
    EXPECT_EQ(undo.count(), 0);

    UndoGesture first(&document, &undo);
    first.live(gain(0.6));
    UndoGesture moved = std::move(first);
    document.mutate(&undo, [](CorvaleProject& p) { p.name = QStringLiteral("途中"); });
    moved.commit(gain(0.7));
    EXPECT_EQ(undo.count(), 2);
    undo.undo();
    EXPECT_DOUBLE_EQ(masterGain(), 0.6) << "the moved gesture still follows the stack";
    EXPECT_EQ(document.project().name, QStringLiteral("途中"));
}

} // namespace undo_gesture_test
