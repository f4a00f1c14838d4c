#pragma once

// What the parts of CorvaleDocument share: the undo step that holds a whole-project snapshot, and the small
// file helpers of its media folders. Only the document's own source files include this header.
//
// The document's code is split along its concerns: CorvaleDocument.cpp (the project and its undo
// snapshots), CorvaleDocumentPackage.cpp (reading and writing the package, autosave, the media listings),
// CorvaleDocumentMedia.cpp (audio, treatments of the main recording and video filed into the package) and
// CorvaleDocumentDesign.cpp (design images, kept while an undo step still refers to them).

#include "document/CorvaleDocument.h"
#include "document/DocumentErrors.h"
#include "document/PackageFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <QUndoCommand>
#include <functional>

// One undo step: the project to put back. Undo and redo swap it with the document's current project, so
// the step registered while undoing is the redo step and the other way round, without limit.
class ProjectSnapshotCommand : public QUndoCommand {
public:
    ProjectSnapshotCommand(CorvaleDocument* document, CorvaleProject snapshot)
        : m_document(document), m_snapshot(std::move(snapshot)) {}
    ~ProjectSnapshotCommand() override {
        // The stack drops a step while an edit is under way (the redo steps a new edit replaces): a long
        // project's blocks are freed on a worker, not in the middle of the edit. The project holds only
        // values (implicitly shared, atomically counted), so it may be let go on any thread; the worker's
        // job holds the only reference to it.
        if (m_snapshot.blocks.size() >= releasedOnAWorkerFrom) {
            QThreadPool::globalInstance()->start(new Release(std::move(m_snapshot)));
        }
    }
    // Below this many blocks, freeing a snapshot costs less than handing it over.
    static constexpr qsizetype releasedOnAWorkerFrom = 2000;

    void undo() override { swap(); }
    void redo() override {
        // The change is already in the project when the step is pushed.
        if (m_pushed) {
            swap();
        }
        m_pushed = true;
    }

    const CorvaleProject& snapshot() const { return m_snapshot; }
    const CorvaleDocument* document() const { return m_document; }

private:
    class Release : public QRunnable {
    public:
        explicit Release(CorvaleProject project) : m_project(std::move(project)) {}
        void run() override { m_project = CorvaleProject(); }

    private:
        CorvaleProject m_project;
    };

    void swap() {
        if (!m_document) {
            return;
        }
        CorvaleProject current = m_document->project();
        m_document->setProjectFromUndo(m_snapshot);
        m_snapshot = std::move(current);
    }

    QPointer<CorvaleDocument> m_document;
    CorvaleProject m_snapshot;
    bool m_pushed = false;
};

namespace CorvaleDocumentInternal {

// The files of a media folder; an entry that leads out of the folder through a link is no part of it.
inline QSet<QString> namesIn(const QString& folder) {
    const QStringList list = PackageFiles::listNamesInside(folder);
    return QSet<QString>(list.begin(), list.end());
}

// A media folder of the package that leads out of it through a link is never written into.
inline DomainError folderLeadsOut(const QString& path) {
    return DocumentErrors::file(DocumentErrors::FileCode::unsafeName,
                                QStringLiteral("ファイルを保存できませんでした。"), path);
}

inline QStringList sorted(const QSet<QString>& names) {
    QStringList list(names.begin(), names.end());
    list.sort();
    return list;
}

inline QString baseNameOf(const QString& path) {
    return QFileInfo(path).completeBaseName();
}

inline QString lowerExtensionOr(const QString& path, const QString& fallback) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix.isEmpty() ? fallback : suffix;
}

// Reserves a free name for `preferred` in `folder` and has `write` fill that file; the reservation goes
// again when the writing fails.
inline QString fileUnderFreeName(const QString& folder, const QString& preferred,
                                 const std::function<bool(const QString&)>& alsoTaken,
                                 const std::function<void(const QString& target)>& write) {
    const QString name = PackageFiles::reserveName(folder, preferred, alsoTaken);
    const QString target = QDir(folder).filePath(name);
    try {
        write(target);
    } catch (...) {
        QFile::remove(target);
        throw;
    }
    return name;
}

} // namespace CorvaleDocumentInternal
