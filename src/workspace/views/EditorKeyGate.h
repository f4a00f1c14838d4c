#pragma once

// Keeps the editor's one-key shortcuts (Space, S, M, the arrows, Delete, Backspace, with or without Shift)
// from firing while the user types or answers a dialog.
//
// A key is the editor's only when its window is the active one, no modal dialog is open (Qt's own file
// dialogs and message boxes included, native ones too: they are visible modal QDialogs to Qt even when the
// platform draws them) and the focus is not in something that takes text or choices (a line or text edit, a
// spin box, a combo box, a key sequence field, any widget that accepts input methods). Then the focus widget
// gets the key as an ordinary key press, and a shortcut that is reached anyway is swallowed.
//
// One gate per editor window, installed on the application; it only looks at shortcuts and actions that
// belong to its window. Keys with Ctrl, Alt or Meta (save, undo, ...) are never held back.
//
// Threads: main thread only.

#include <QObject>
#include <QPointer>

class QKeySequence;
class QWidget;

class EditorKeyGate : public QObject {
    Q_OBJECT

public:
    // Watches the application's events for `window`'s keys for as long as the window lives.
    explicit EditorKeyGate(QWidget* window);
    ~EditorKeyGate() override;

    // Whether the editor's one-key shortcuts of `window` are held back now.
    static bool isClosed(const QWidget* window);
    // Whether `focus` takes typed text or choices by key.
    static bool takesText(const QWidget* focus);
    // Whether `key` is a one-key shortcut (no Ctrl, Alt or Meta).
    static bool isOneKey(const QKeySequence& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool belongsToWindow(QObject* owner) const;
    // Whether `key` is a one-key shortcut of a QShortcut or QAction in the window.
    bool isWindowKey(const QKeySequence& key) const;

    QPointer<QWidget> m_window;
};
