#pragma once

// The library: the project packages in Documents/"Library", listed newest first.
//
// The folder is the only truth; the list is rebuilt whole on every refresh(). New packages are built
// under a hidden temporary name inside the library and renamed into place when whole, with a rename that
// fails when the name exists (then the next numbered name is tried): a failure or a second creation at
// the same moment never leaves a half-written package in the list nor overwrites another one.
//
// Threads: a LibraryStore lives on the main thread. The creations from media files copy, probe and
// extract on a worker thread and refresh the list on the main thread.

#include "model/CorvaleProject.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

struct LibraryItem {
    QString id;         // the package folder's path; the identity of the item
    QString name;       // the folder's name without ".corvale"
    QDateTime modified; // the folder's modification date; invalid (sorted last) when unreadable
    int blockCount = 0; // all blocks of the project, deleted ones included; 0 when unreadable
    bool hasAudio = false;
};

class LibraryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(int uneditedCount READ uneditedCount NOTIFY itemsChanged)

public:
    explicit LibraryStore(QObject* parent = nullptr);

    // The last scan, newest first; empty until the first refresh().
    const QList<LibraryItem>& items() const { return m_items; }
    // Documents/"Library", created (with its parents) when missing.
    QString libraryURL() const;
    // Items with audio and no blocks, from the last scan.
    int uneditedCount() const;

    void refresh();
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
    // Writes `project` and whatever `fill` puts into the new package (called with the hidden package's
    // path), then renames it to the first free name for `baseName`; returns the final path.
    static QString writeNewPackage(const QString& libraryFolder, const QString& baseName,
                                   const CorvaleProject& project,
                                   const std::function<void(const QString& packagePath)>& fill = {});

signals:
    void itemsChanged();

private:
    QList<LibraryItem> m_items;
};
