#pragma once

// The open editor windows, one per project package, keyed by the package's canonical path, so that a
// second request to open a package finds the window that already shows it. A window leaves the registry
// when it is destroyed; an untitled window joins it when it is first saved (rekey).
//
// The registry holds the windows as plain objects: the widgets live with the views.
//
// Threads: main thread only.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class EditorWindowRegistry : public QObject {
    Q_OBJECT

public:
    explicit EditorWindowRegistry(QObject* parent = nullptr);

    // The key of a package path: its canonical absolute form (links resolved, no trailing separator).
    static QString keyFor(const QString& packagePath);

    // The window showing `packagePath`, or nullptr.
    QObject* find(const QString& packagePath) const;
    // Registers `window` for `packagePath`; an empty path keeps it as untitled. A window already
    // registered under another path moves to the new one. Returns false when another window holds the path.
    bool add(QObject* window, const QString& packagePath = {});
    // The window's package was saved at `packagePath` (its first save or a save elsewhere).
    bool rekey(QObject* window, const QString& packagePath);
    void remove(QObject* window);

    // Every registered window, untitled ones included.
    QList<QObject*> windows() const;
    int count() const;

signals:
    void windowsChanged();

private:
    QHash<QString, QPointer<QObject>> m_byPath;
    QList<QPointer<QObject>> m_untitled;
};
