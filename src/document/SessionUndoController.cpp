#include "document/SessionUndoController.h"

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
    const bool undo = m_manager && m_manager->canUndo();
    const bool redo = m_manager && m_manager->canRedo();
    if (undo != m_canUndo) {
        m_canUndo = undo;
        emit canUndoChanged(undo);
    }
    if (redo != m_canRedo) {
        m_canRedo = redo;
        emit canRedoChanged(redo);
    }
}
