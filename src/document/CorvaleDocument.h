#pragma once

// The open project: one ".corvale" package folder and the project value it holds.
//
// Package layout: "project.json" (the project, compact JSON with sorted keys), "Audio" (always), "Video"
// and "Design" (once something was filed there). Media are referenced by bare file name inside their
// folder and never held in memory: the document keeps the listing of its media folders, the files stay on
// disk. Audio added before the first save waits in a staging folder inside the private temporary folder
// and moves into the package at the first save.
//
// Saving writes "project.json" to a hidden name beside it and renames it into place: a crash at any
// moment leaves the old file or the new one, never a torn one. Entries at the top of the package other
// than the four above are not part of a package and are removed by a save. The document autosaves a few
// seconds after a change and when it is closed, once it has a location.
//
// Undo: every undoable change is a whole-project snapshot on a QUndoStack handed in by the caller
// (mutate, registerUndoSnapshot). Undo and redo swap the document's project with the snapshot, so they
// alternate without limit; files filed in the package are never touched by undo or redo.
//
// Media work: names are reserved on disk with an exclusive create, so two operations never pick the same
// name or overwrite each other's file; the asynchronous operations run one at a time on the document's own
// queue, away from the main thread, and change the project on the main thread. Names read from the
// project file are used only when they are one safe file name inside their folder. No entry of the package
// is followed out of it: a "project.json", media folder or media file that is a symbolic link to a place
// outside (FileSafety::leadsOut) is neither read nor listed nor written through.
//
// The code is split along these concerns (see CorvaleDocumentInternal.h): the project and its undo snapshots,
// the package's reading and writing, media filed into the package, and design images.
//
// Threads: the document lives on the main thread; project(), mutate() and every synchronous operation
// are main-thread only. The media listings are guarded by a mutex so the queue may file into them.

#include "document/DocumentServices.h"
#include "model/CorvaleProject.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>
#include <QUuid>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class CorvaleDocument : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString packagePath READ packagePath NOTIFY packagePathChanged)
    Q_PROPERTY(bool modified READ isModified NOTIFY modifiedChanged)

public:
    // The extension of a package folder, without its dot.
    static inline const QString packageExtension = QStringLiteral("corvale");
    static inline const QString projectFileName = QStringLiteral("project.json");
    static inline const QString audioFolderName = QStringLiteral("Audio");
    static inline const QString videoFolderName = QStringLiteral("Video");
    static inline const QString designFolderName = QStringLiteral("Design");

    // A new, untitled document with the default project.
    explicit CorvaleDocument(QObject* parent = nullptr);
    // Reads the package at `packagePath`. Throws DomainError: the corrupt-package error (domain
    // "CorvaleFile") when the folder is empty or has no readable "project.json", the decoder's error when
    // "project.json" does not decode.
    static std::unique_ptr<CorvaleDocument> open(const QString& packagePath, QObject* parent = nullptr);
    // Waits for queued media work; saves nothing (close() does).
    ~CorvaleDocument() override;

    // --- The project -------------------------------------------------------------------------------
    const CorvaleProject& project() const { return m_project; }
    // Applies `change` and, when `undoManager` is given, registers the previous project as one undo step.
    void mutate(QUndoStack* undoManager, const std::function<void(CorvaleProject&)>& change);
    // Registers `snapshot` as one undo step for a change already written piece by piece.
    void registerUndoSnapshot(const CorvaleProject& snapshot, QUndoStack* undoManager);

    // --- Location, saving, autosave ---------------------------------------------------------------
    // The package folder; empty until the document was saved once.
    QString packagePath() const { return m_packagePath; }
    bool isModified() const { return m_modified; }
    // Writes the package at its location. Throws DomainError (no location yet, encoding, file system).
    void save();
    // The first save of an untitled document (or a copy to a new place): `packagePath` must not exist.
    void saveAs(const QString& packagePath);
    // The window closes: saves a changed document that has a location. Throws what save() throws.
    void close();
    // Delay between a change and its autosave (default 3 s); 0 or less turns autosave off.
    void setAutosaveDelay(int milliseconds);
    int autosaveDelay() const { return m_autosaveDelay; }

    // Whether a document of this process has the package at `packagePath` open.
    static bool isPackageOpen(const QString& packagePath);

    // The compact, key-sorted "project.json" text of `project`. Throws JsonEncodingError.
    static QByteArray encodeProject(const CorvaleProject& project);

    // --- Media listings ----------------------------------------------------------------------------
    // The names in each media folder (staged audio included); sorted.
    QStringList audioFiles() const;
    QStringList videoFiles() const;
    QStringList designFiles() const;
    bool hasVideoFolder() const;
    bool hasDesignFolder() const;
    // Where a file of the "Audio" folder is now (the package, or the staging folder before the first
    // save), or nothing when `name` is no safe name or no such file is listed.
    std::optional<QString> audioFilePath(const QString& name) const;

    // --- Audio into the package (also before the first save: then the file is staged) -------------
    // Files `sourcePath` in "Audio" under `preferredName` (reduced to one safe name, numbered "-2", "-3", …
    // when taken) and returns the name. Any thread; touches no project. Throws DomainError.
    QString registerAudio(const QString& sourcePath, const QString& preferredName);
    // Files a recording or an imported file and appends it as a new track, in one undo step.
    void importAudio(const QString& sourcePath, TrackKind kind, const QString& name, QUndoStack* undoManager,
                     const std::optional<QStringList>& micNames = std::nullopt);
    // Converts a music file to the main recording's sample rate and lays it on the music lane at `at`.
    void addBGM(const QString& musicPath, const QString& mainAudioPath, double at, QUndoStack* undoManager);
    // Converts a preset sound and inserts it as a sound block after `afterBlockID` (at the end when absent
    // or not found). `presetFilePath` is the preset's file in the sound library.
    void insertSound(const QString& presetName, const QString& presetFilePath,
                     const std::optional<QUuid>& afterBlockID, const QString& mainAudioPath,
                     QUndoStack* undoManager);

    // --- Treatments of the main recording (need a saved package) --------------------------------------
    // Writes a denoised copy of the first track's untreated file and points the track at it.
    QFuture<void> applyDenoise(double amount, const std::optional<QList<double>>& amounts,
                               const std::optional<QList<float>>& protectVoice, QUndoStack* undoManager,
                               std::function<void(double)> progress = {});
    void revertDenoise(QUndoStack* undoManager);
    bool isDenoiseApplied() const;
    // Sets each active channel's trim towards the loudest one; the result is the number of strips changed.
    QFuture<int> flattenChannels(QUndoStack* undoManager);
    // Adds strips until there are `count` (defaults when there are none); never removes or changes one.
    static void ensureStrips(CorvaleProject& project, int count);

    // --- Video into the package (needs a saved package) ---------------------------------------------
    QFuture<VideoTrack> importVideo(const QString& sourcePath, double offset,
                                    const std::optional<QString>& name, bool append, QUndoStack* undoManager);

    // --- Design images (need a saved package) --------------------------------------------------------
    enum class DesignImageRole { background, foreground };
    enum class BandStyle { captions, topicTitle };
    // The look of a show as a template holds it (the template's own id, name and date are its owner's).
    struct ShowLook {
        VideoExportOptions videoExport;
        VideoDesign videoDesign;
        std::optional<QByteArray> backgroundImage;
        std::optional<QByteArray> frameImage;
    };

    // Package/"Design"/name, or nothing without a location, a name, or with a name that is not safe.
    std::optional<QString> designImagePath(const std::optional<QString>& name) const;
    QString importDesignImage(const QString& sourcePath, DesignImageRole role, QUndoStack* undoManager);
    QString writeDesignImageData(const QByteArray& png, DesignImageRole role, QUndoStack* undoManager);
    void removeDesignImage(DesignImageRole role, QUndoStack* undoManager);
    OverlayItem addForegroundItem(const QString& sourcePath, QUndoStack* undoManager);
    void removeForegroundItem(const QUuid& id, QUndoStack* undoManager);
    QString importTelopBandImage(const QString& sourcePath, BandStyle style, QUndoStack* undoManager);
    void removeTelopBandImage(BandStyle style, QUndoStack* undoManager);
    ShowLook captureShowTemplate() const;
    void applyShowTemplate(const ShowLook& look, QUndoStack* undoManager);

signals:
    void projectChanged();
    void packagePathChanged(const QString& packagePath);
    void modifiedChanged(bool modified);
    // An autosave failed; the document stays modified. `message` is the Japanese text for the user.
    void autosaveFailed(const QString& message);

private:
    friend class ProjectSnapshotCommand;
    void setProjectFromUndo(const CorvaleProject& project);
    void projectWasChanged();
    // Modified, with an autosave scheduled when the document has a location.
    void markChanged();
    void setModified(bool modified);
    void autosave();
    void rememberUndoStack(QUndoStack* stack);
    void writePackage(const QString& packagePath);
    void setPackagePath(const QString& packagePath);
    void moveStagedAudioInto(const QString& audioFolder);
    QString stagingAudioFolder();
    // A media folder of the package; nothing without a location or when the entry leads out of the package.
    std::optional<QString> packageFolder(const QString& folderName) const;
    // The same for writing into; throws a DomainError when the folder leads out of the package.
    QString writableFolder(const QString& folderName) const;
    // A file of a media folder, when both stay inside the package (FileSafety::pathInside).
    std::optional<QString> mediaFile(const QString& folderName, const QString& name) const;
    QString fileDesignImage(const QString& preferredName, const std::function<void(const QString&)>& write);
    void refreshDesignListing();
    QSet<QString> referencedDesignNames() const;
    void removeUnreferencedDesignFiles(const std::function<bool(const QString&)>& candidate);
    template <typename T, typename Work, typename Finish> QFuture<T> runQueued(Work work, Finish finish);

    // The listing of one media folder of the package.
    struct MediaFolder {
        bool present = false; // the folder is part of the package
        QSet<QString> names;  // every file filed there
        QSet<QString> staged; // audio only: files still in the staging folder
    };

    CorvaleProject m_project;
    QString m_packagePath;
    bool m_modified = false;
    int m_autosaveDelay = 3000;
    QTimer m_autosaveTimer;

    // Guards the listings below; held only for short bookkeeping, never across a copy.
    mutable std::mutex m_mediaMutex;
    MediaFolder m_audio;
    MediaFolder m_video;
    MediaFolder m_design;
    QString m_stagingFolder; // created with the first staged file of an untitled document

    // The undo stacks that hold snapshots of this document: a design file stays while one refers to it.
    QList<QPointer<QUndoStack>> m_undoStacks;
    // Asynchronous media operations, one at a time.
    QThreadPool m_mediaQueue;
};
