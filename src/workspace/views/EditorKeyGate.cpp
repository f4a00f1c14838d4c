/*
 * Filters every event of the application so that an editor window's one-key shortcuts are held
 * back while the user types or a dialog is up. Two event types are handled: on ShortcutOverride
 * the event is accepted so Qt delivers the key to the focus widget as a key press instead of
 * firing a shortcut, and on Shortcut a one-key shortcut of the window that still arrives is
 * swallowed. The static checks hold no state and work for any window; the member checks look only
 * at QShortcuts and QActions under the gate's window.
 */
#include "workspace/views/EditorKeyGate.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QShortcutEvent>
#include <QTextEdit>
#include <algorithm>

EditorKeyGate::EditorKeyGate(QWidget* window) : QObject(window), m_window(window) {
    // Installed on the application rather than on the window, so it sees the events of every
    // widget, dialogs included; the destructor takes it off again.
    qApp->installEventFilter(this);
}

EditorKeyGate::~EditorKeyGate() {
    qApp->removeEventFilter(this);
}

bool EditorKeyGate::takesText(const QWidget* focus) {
    if (!focus) {
        return false;
    }
    if (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
        qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus) ||
        qobject_cast<const QComboBox*>(focus) || qobject_cast<const QKeySequenceEdit*>(focus)) {
        return true;
    }
    // A text edit's viewport, a combo box's line edit's parent and the like.
    for (const QWidget* w = focus->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
            qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w)) {
            return true;
        }
    }
    return focus->testAttribute(Qt::WA_InputMethodEnabled);
}

bool EditorKeyGate::isOneKey(const QKeySequence& key) {
    // A multi-step sequence such as "Ctrl+K, S" has a count of two and is never a one-key
    // shortcut.
    if (key.count() != 1) {
        return false;
    }
    const Qt::KeyboardModifiers modifiers = key[0].keyboardModifiers();
    // Shift and the keypad modifier are not in the mask, so Shift+S still counts as one key.
    return !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool EditorKeyGate::isClosed(const QWidget* window) {
    if (!window) {
        return true;
    }
    // Any modal widget other than the editor window itself closes the gate.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) {
        return true;
    }
    // A native file dialog has no Qt window of its own, but its QDialog is visible and modal.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible() && qobject_cast<QDialog*>(top) &&
            (top->isModal() || top->windowModality() != Qt::NonModal)) {
            return true;
        }
    }
    // When no window of the application is active, activeWindow() is null and this step does not
    // close the gate.
    QWidget* active = QApplication::activeWindow();
    if (active && active != window) {
        return true;
    }
    return takesText(QApplication::focusWidget());
}

// A QShortcut belongs only when its parent is a widget in the window; a QAction when any
// associated widget is in it; any other owner does not belong.
bool EditorKeyGate::belongsToWindow(QObject* owner) const {
    if (!m_window) {
        return false;
    }
    if (auto* shortcut = qobject_cast<QShortcut*>(owner)) {
        auto* parent = qobject_cast<QWidget*>(shortcut->parent());
        return parent && parent->window() == m_window;
    }
    if (auto* action = qobject_cast<QAction*>(owner)) {
        for (QObject* object : action->associatedObjects()) {
            if (auto* widget = qobject_cast<QWidget*>(object); widget && widget->window() == m_window) {
                return true;
            }
        }
    }
    return false;
}

bool EditorKeyGate::isWindowKey(const QKeySequence& key) const {
    if (!m_window || !isOneKey(key)) {
        return false;
    }
    // findChildren searches all descendants, and a key matches only as the whole sequence,
    // modifiers included, so Shift+S and S are different keys.
    const auto shortcuts = m_window->findChildren<QShortcut*>();
    if (std::any_of(shortcuts.begin(), shortcuts.end(),
                    [&](QShortcut* s) { return s->keys().contains(key); })) {
        return true;
    }
    const auto actions = m_window->findChildren<QAction*>();
    return std::any_of(actions.begin(), actions.end(),
                       [&](QAction* a) { return a->shortcuts().contains(key); });
}

bool EditorKeyGate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // While the gate is closed, the focus widget of the editor window takes one of the window's one-key
        // shortcuts as an ordinary key press (a combo box its Space, a text field its S).
        auto* widget = qobject_cast<QWidget*>(watched);
        // Overrides in other windows, and for non-widget objects, pass untouched.
        if (widget && m_window && widget->window() == m_window) {
            auto* key = static_cast<QKeyEvent*>(event);
            // The keypad modifier is dropped so a keypad Delete or arrow matches the same shortcut
            // as the main keyboard's; the cheap key match comes first, so isClosed's scan of
            // top-level widgets runs only for a key that matters.
            if (isWindowKey(QKeySequence(
                    QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())))) &&
                isClosed(m_window)) {
                // Accepting a ShortcutOverride makes Qt send the key to the focus widget as an
                // ordinary KeyPress instead of triggering the shortcut; returning true stops other
                // filters from seeing it.
                event->accept();
                return true;
            }
        }
        return false;
    }
    if (event->type() == QEvent::Shortcut) {
        // A shortcut reached anyway (the focus outside any window of ours) does nothing.
        auto* shortcut = static_cast<QShortcutEvent*>(event);
        if (isOneKey(shortcut->key()) && belongsToWindow(watched) && isClosed(m_window)) {
            // Returning true consumes the shortcut event before it reaches the QShortcut or
            // QAction, so nothing is triggered.
            return true;
        }
    }
    return false;
}
