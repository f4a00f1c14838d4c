#include "document/SessionUndoController.h"

#include <QSignalSpy>
#include <QUndoCommand>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace session_undo_controller_test {

namespace {

struct Step : QUndoCommand {
    explicit Step(int* value, int to) : m_value(value), m_from(*value), m_to(to) {}
    void redo() override { *m_value = m_to; }
    void undo() override { *m_value = m_from; }
    int* m_value;
    int m_from;
    int m_to;
};

} // namespace

TEST(SessionUndoController, publishesAvailabilityWhoeverChangesTheStack) {
    QUndoStack stack;
    SessionUndoController controller(&stack);
    QSignalSpy undoSpy(&controller, &SessionUndoController::canUndoChanged);
    EXPECT_FALSE(controller.canUndo());
    EXPECT_FALSE(controller.canRedo());

    int value = 0;
    stack.push(new Step(&value, 1)); // pushed by someone else
    EXPECT_TRUE(controller.canUndo());
    EXPECT_EQ(undoSpy.count(), 1);

    controller.undo();
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(controller.canUndo());
    EXPECT_TRUE(controller.canRedo());

    controller.redo();
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(controller.canUndo());
    EXPECT_FALSE(controller.canRedo());
}

} // namespace session_undo_controller_test
