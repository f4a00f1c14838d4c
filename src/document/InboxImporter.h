#pragma once

// Imports what waits in the app-group inbox into the library, one file after another.
//
// A file is claimed first: renamed into a hidden folder of the inbox (".claimed-<UUID>"), which only one
// run can do, so two overlapping runs never import the same file twice. A file whose import succeeded is
// deleted; one whose import failed goes back to the inbox and is offered again next time, until it has
// failed three times: then it is moved aside into ".failed" and reported once. Claims left by a run that
// ended abruptly go back to the inbox after an hour.
//
// Threads: main thread; the imports themselves run as LibraryStore runs them.

#include "document/LibraryStore.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

struct InboxImportReport {
    QStringList importedPackages; // paths of the new packages
    // Files whose import failed this time (name and the Japanese reason); they stay in the inbox.
    QList<QPair<QString, QString>> failures;
    // Files that failed too often and were moved aside this time (name and the last reason).
    QList<QPair<QString, QString>> movedAside;
};

class InboxImporter : public QObject {
    Q_OBJECT

public:
    static constexpr int attemptsBeforeMovingAside = 3;

    // Imports into `store` (kept for the run). Emits finished() with the report when done.
    explicit InboxImporter(LibraryStore* store, QObject* parent = nullptr);

    void start();
    bool isRunning() const { return m_running; }
    const InboxImportReport& report() const { return m_report; }

signals:
    void finished(const InboxImportReport& report);

private:
    void next();
    void finishOne();
    void restoreStaleClaims();
    int recordFailure(const QString& name);
    void forgetFailures(const QString& name);

    QPointer<LibraryStore> m_store;
    QStringList m_queue;
    QString m_inbox;
    QString m_claimFolder;
    QString m_current;     // the file's name
    QString m_claimedPath; // where it lies while it is imported
    QFutureWatcher<QString> m_watcher;
    InboxImportReport m_report;
    bool m_running = false;
};
