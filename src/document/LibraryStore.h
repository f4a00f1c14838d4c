#pragma once

// The library: the project packages in Documents/"Library", listed newest first.
//
// The folder is the only truth; the list is rebuilt whole on every refresh(). A scan lists the folder and
// takes each package's row facts from LibrarySummaryCache, which reads a "project.json" only when it is new
// or changed, and then only its counts: showing a library of hundreds of long programmes again costs a
// few file stats per package. New packages are built under a hidden temporary name inside the library and
// renamed into place when whole, with a rename that fails when the name exists (then the next numbered
// name is tried): a failure or a second creation at the same moment never leaves a half-written package in
// the list nor overwrites another one.
//
// Threads: a LibraryStore lives on the main thread, and nothing of a scan or a creation from a media file
// runs there: refresh() scans on a worker thread (the packages read side by side) and publishes the list
// back on the main thread in one assignment; the imports copy, probe and extract on a worker thread, scan
// there too and publish the list before their future finishes. When scans overlap, the list of the scan
// that listed the folder last wins.
//
// Every store follows what this process writes: a document that saves a package of the library (a take
// filed in, a transcript stored) says so through packageWritten(), and every store then scans again, once
// for any number of saves in the same turn of the event loop. A list on screen never shows a package as it
// was before its last save.

#include "model/CorvaleProject.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

struct LibraryItem {
    QString id;         // the package folder's path; the identity of the item
    QString name;       // the folder's name without ".corvale"
    QDateTime modified; // the folder's modification date; invalid (sorted last) when unreadable
    int blockCount = 0; // all blocks of the project, deleted ones included; 0 when unreadable
    bool hasAudio = false;
    QString problem; // why "project.json" could not be read ("" when it was), as the user reads it
};

class LibraryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int uneditedCount READ uneditedCount NOTIFY itemsChanged)

public:
    explicit LibraryStore(QObject* parent = nullptr);
    ~LibraryStore() override;

    // The last scan, newest first; empty until the first scan is published.
    const QList<LibraryItem>& items() const { return m_items; }
    // Whether a scan has been published since the store was made.
    bool hasScanned() const { return m_published > 0; }
    // Whether a scan is on its way.
    bool isScanning() const { return m_running > 0; }
    // Documents/"Library", created (with its parents) when missing.
    QString libraryURL() const;
    // Items with audio and no blocks, from the last scan.
    int uneditedCount() const;

    // Starts a scan; the list changes (one itemsChanged) when it is published.
    void refresh();
    // A package was written at `packagePath`: every store whose library holds it scans again (soon, once
    // for several calls). Main thread.
    static void packageWritten(const QString& packagePath);
    // Finishes when no scan is on its way any more (at once when none is).
    QFuture<void> scanned();
    // A new empty package named "収録 " + "yyyy-MM-dd HH.mm" of `now` (numbered " (2)", " (3)", … when
    // taken); returns its path. Throws DomainError.
    QString createNewProject(const QDateTime& now = QDateTime::currentDateTime());
    // Deletes the item's package. Refused (DomainError) while the package is open in a window.
    void remove(const LibraryItem& item);

    // A new package from a media file: a movie when it has a picture, a recording when it has sound.
    QFuture<QString> importMedia(const QString& sourcePath);
    QString createProjectImportingAudio(const QString& sourcePath);
    QFuture<QString> createProjectImportingVideo(const QString& sourcePath);

    // The extension of the project packages and the audio extensions that count as a recording.
    static const QStringList& audioExtensions();
    // Reads one package into an item (used by scans).
    static LibraryItem itemFor(const QString& packagePath);
    // The items of `libraryFolder`, newest first, as a scan finds them. Any thread.
    static QList<LibraryItem> scan(const QString& libraryFolder);
    // Writes `project` and whatever `fill` puts into the new package (called with the hidden package's
    // path), then renames it to the first free name for `baseName`; returns the final path.
    static QString writeNewPackage(const QString& libraryFolder, const QString& baseName,
                                   const CorvaleProject& project,
                                   const std::function<void(const QString& packagePath)>& fill = {});

signals:
    void itemsChanged();

private:
    // Runs `work` and then a scan on a worker thread and publishes the scan before the future finishes.
    QFuture<QString> createInBackground(std::function<QString()> work);
    void publish(quint64 order, QList<LibraryItem> items);
    void scanEnded();

    QList<LibraryItem> m_items;
    // A scan asked for by packageWritten() and not started yet.
    bool m_followUpQueued = false;
    // Scans are numbered in the order in which they list the folder (any thread); the highest published
    // number wins.
    std::shared_ptr<std::atomic<quint64>> m_order = std::make_shared<std::atomic<quint64>>(0);
    quint64 m_published = 0;
    int m_running = 0;
    // Waiters of scanned(), released when no scan is on its way.
    QList<std::shared_ptr<QPromise<void>>> m_waiters;
};
