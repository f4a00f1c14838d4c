/*
 * Tracks editor windows by a normalised package path, with a separate list for windows that have
 * no path yet. add both registers and moves: it strips every existing entry for the window, then
 * files it under the new key or as untitled. Entries are QPointers. A destroyed handler, connected
 * once per window, purges dead entries and emits windowsChanged. windows() also skips null
 * pointers.
 */
#include "shell/EditorWindowRegistry.h"

#include <QDir>
#include <QFileInfo>

EditorWindowRegistry::EditorWindowRegistry(QObject* parent) : QObject(parent) {}

QString EditorWindowRegistry::keyFor(const QString& packagePath) {
    if (packagePath.isEmpty()) {
        return {};
    }
    const QFileInfo info(packagePath);
    // canonicalFilePath is empty for a path that does not exist yet, so an unwritten package keys
    // by its absolute path. cleanPath then drops "." and ".." parts and any trailing separator.
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

QObject* EditorWindowRegistry::find(const QString& packagePath) const {
    const QString key = keyFor(packagePath);
    if (key.isEmpty()) {
        return nullptr;
    }
    return m_byPath.value(key).data();
}

bool EditorWindowRegistry::add(QObject* window, const QString& packagePath) {
    if (!window) {
        return false;
    }
    const QString key = keyFor(packagePath);
    if (!key.isEmpty()) {
        QObject* holder = m_byPath.value(key).data();
        // A path held by a different window is refused. Re-adding a window under its own path
        // succeeds and re-emits windowsChanged.
        if (holder && holder != window) {
            return false;
        }
    }
    // This is checked before the old entries are erased, so a moved window does not get a second
    // destroyed connection.
    const bool known = windows().contains(window);
    // Off its old place first.
    for (auto it = m_byPath.begin(); it != m_byPath.end();) {
        it = it.value() == window ? m_byPath.erase(it) : std::next(it);
    }
    m_untitled.removeAll(window);
    if (key.isEmpty()) {
        m_untitled.append(window);
    } else {
        m_byPath.insert(key, window);
    }
    if (!known) {
        connect(window, &QObject::destroyed, this, [this](QObject* gone) {
            for (auto it = m_byPath.begin(); it != m_byPath.end();) {
                // The sweep matches null pointers as well as the destroyed object, so the entry
                // goes whether or not its QPointer has already cleared.
                it = (it.value().isNull() || it.value() == gone) ? m_byPath.erase(it) : std::next(it);
            }
            m_untitled.removeIf([gone](const QPointer<QObject>& w) { return w.isNull() || w == gone; });
            emit windowsChanged();
        });
    }
    emit windowsChanged();
    return true;
}

bool EditorWindowRegistry::rekey(QObject* window, const QString& packagePath) {
    return add(window, packagePath);
}

void EditorWindowRegistry::remove(QObject* window) {
    // Dropping the destroyed handler keeps a later destruction from emitting windowsChanged for a
    // window no longer listed.
    disconnect(window, &QObject::destroyed, this, nullptr);
    for (auto it = m_byPath.begin(); it != m_byPath.end();) {
        it = it.value() == window ? m_byPath.erase(it) : std::next(it);
    }
    m_untitled.removeAll(window);
    emit windowsChanged();
}

QList<QObject*> EditorWindowRegistry::windows() const {
    QList<QObject*> out;
    for (const auto& w : m_byPath) {
        if (w) {
            out.append(w.data());
        }
    }
    for (const auto& w : m_untitled) {
        if (w) {
            out.append(w.data());
        }
    }
    return out;
}

int EditorWindowRegistry::count() const {
    // Builds the whole list, so only live windows are counted.
    return int(windows().size());
}
