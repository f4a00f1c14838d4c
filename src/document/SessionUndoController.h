#pragma once

// The undo stack of one editing session, with whether undo and redo are possible published for the
// buttons that show them. The flags follow the stack through its own signals, so they stay current
// whichever object pushes, undoes or redoes on it.

#include <QObject>
#include <QPointer>
#include <QUndoStack>

class SessionUndoController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)

public:
    explicit SessionUndoController(QUndoStack* manager, QObject* parent = nullptr);

    QUndoStack* manager() const { return m_manager; }
    bool canUndo() const { return m_canUndo; }
    bool canRedo() const { return m_canRedo; }

    void undo();
    void redo();

signals:
    void canUndoChanged(bool canUndo);
    void canRedoChanged(bool canRedo);

private:
    void refresh();

    QPointer<QUndoStack> m_manager;
    bool m_canUndo = false;
    bool m_canRedo = false;
};
