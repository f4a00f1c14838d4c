/*
 * Keeps two cached flags in step with a QUndoStack's canUndo and canRedo. The constructor connects
 * the stack's change signals to refresh and calls it once to seed the flags. undo and redo forward
 * to the stack when there is one, then refresh in either case. refresh hands each freshly read
 * value, with its notify signal, to publishChange.
 */
#include "document/SessionUndoController.h"

#include "platform/PublishedValue.h"

SessionUndoController::SessionUndoController(QUndoStack* manager, QObject* parent)
    : QObject(parent), m_manager(manager) {
    if (m_manager) {
        connect(m_manager, &QUndoStack::canUndoChanged, this, &SessionUndoController::refresh);
        connect(m_manager, &QUndoStack::canRedoChanged, this, &SessionUndoController::refresh);
        connect(m_manager, &QUndoStack::indexChanged, this, &SessionUndoController::refresh);
    }
    refresh();
}

void SessionUndoController::undo() {
    if (m_manager) {
        m_manager->undo();
    }
    refresh();
}

void SessionUndoController::redo() {
    if (m_manager) {
        m_manager->redo();
    }
    refresh();
}

void SessionUndoController::refresh() {
    // m_manager is a QPointer, so once the stack is destroyed both flags read false at the next
    // refresh.
    publishChange(this, m_canUndo, m_manager && m_manager->canUndo(), &SessionUndoController::canUndoChanged);
    publishChange(this, m_canRedo, m_manager && m_manager->canRedo(), &SessionUndoController::canRedoChanged);
}
