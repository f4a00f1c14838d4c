/*
 * Opens, saves and copies a document package: a folder holding the project file and the audio,
 * video and design media folders. open() checks the folder and reads the project. saveAs() copies
 * media into a new folder, or for an untitled document moves the staged audio in. Both save paths
 * end in writePackage(), which writes the project, moves staged audio in and deletes every other
 * entry. setPackagePath() keeps a process-wide set of open package paths, guarded by its own
 * mutex, in step with the document, while media listings and staged audio are read and changed
 * under m_mediaMutex.
 */
#include "document/CorvaleDocumentInternal.h"
#include "document/LibraryStore.h"
#include "model/JsonCodec.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <mutex>

using namespace CorvaleDocumentInternal;

namespace {

// Every structural failure of open() raises this one error, so a missing folder, a missing project
// file and a read error all look alike to the caller.
DomainError corruptPackage() {
    return DocumentErrors::file(
        DocumentErrors::FileCode::corruptPackage,
        QStringLiteral("プロジェクトを開けませんでした。ファイルが壊れているか、形式が正しくありません。"));
}

// Holds the cleaned absolute paths of the packages that documents in this process hold; it is only
// touched with this mutex held.
std::mutex openPackagesMutex;
QSet<QString> openPackages;

} // namespace

std::unique_ptr<CorvaleDocument> CorvaleDocument::open(const QString& packagePath, QObject* parent) {
    // Cleaning the absolute path lets other spellings of the same package, such as a relative path
    // or one with "..", compare equal in openPackages, isPackageOpen() and saveAs().
    const QString path = QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath());
    const QFileInfo info(path);
    // A path that is not a folder, or a folder with no entries, is rejected before any file is
    // read.
    if (!info.isDir() || PackageFiles::listNames(path).isEmpty()) {
        throw corruptPackage();
    }
    // Every entry of the package is taken only where it stays inside the package.
    const std::optional<QString> projectPath = FileSafety::pathInside(path, projectFileName);
    // The project file is refused if it leads out of the package, is missing, or is not a regular
    // file.
    if (!projectPath || !QFileInfo(*projectPath).isFile()) {
        throw corruptPackage();
    }
    QFile file(*projectPath);
    if (!file.open(QIODevice::ReadOnly)) {
        throw corruptPackage();
    }
    const QByteArray bytes = file.readAll();
    // readAll() reports no failure itself, so error() is checked afterwards to catch a read that
    // stopped part way.
    if (file.error() != QFile::NoError) {
        throw corruptPackage();
    }
    // A decoding failure reaches the caller as the decoder reports it.
    CorvaleProject project = CorvaleProject::fromJsonData(bytes);

    // The project is decoded before the document exists, so a decoding failure leaves nothing
    // registered in openPackages.
    auto document = std::make_unique<CorvaleDocument>(parent);
    document->m_project = std::move(project);
    document->setPackagePath(path);
    // A media folder that leads out of the package is skipped, and that media keeps its defaults.
    // present is ORed, so a folder already marked present stays so.
    const auto listing = [&path](const QString& folderName, MediaFolder& media) {
        if (const auto folder = FileSafety::pathInside(path, folderName)) {
            media.present = media.present || QFileInfo(*folder).isDir();
            media.names = namesIn(*folder);
        }
    };
    listing(audioFolderName, document->m_audio);
    listing(videoFolderName, document->m_video);
    listing(designFolderName, document->m_design);
    return document;
}

// --- Saving ----------------------------------------------------------------------------------------------

QByteArray CorvaleDocument::encodeProject(const CorvaleProject& project) {
    return project.toJsonData(JsonFormatting::compact);
}

void CorvaleDocument::save() {
    // Only a document that already has a package can save in place; an untitled one has to go
    // through saveAs().
    if (m_packagePath.isEmpty()) {
        throw DocumentErrors::file(DocumentErrors::FileCode::writeFailed,
                                   QStringLiteral("保存先がまだありません。名前を付けて保存してください。"));
    }
    writePackage(m_packagePath);
    // These steps run only after writePackage() returned, so a failed write leaves the document
    // modified and any pending autosave still scheduled.
    m_autosaveTimer.stop();
    setModified(false);
}

void CorvaleDocument::saveAs(const QString& packagePath) {
    const QString path = QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath());
    // Saving as the current package is a plain save, so a folder is never copied onto itself.
    if (path == m_packagePath) {
        save();
        return;
    }
    // exists() is false for a link whose target is missing, so isSymLink() is checked too; in both
    // cases the name is refused, never overwritten.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        throw DocumentErrors::file(
            DocumentErrors::FileCode::packageExists,
            QStringLiteral("同じ名前のファイルがすでにあります。別の名前で保存してください。"));
    }
    // Waits for queued media work so the media folders do not change while they are being copied.
    m_mediaQueue.waitForDone();
    // A copy to a new place takes the media along; the staged audio of an untitled document moves in.
    const QString previous = m_packagePath;
    PackageFiles::ensureFolder(path);
    try {
        // Only a titled document has package folders to copy; for an untitled one, writePackage()
        // moves the staged audio in.
        if (!previous.isEmpty()) {
            for (const QString& folder : {audioFolderName, videoFolderName, designFolderName}) {
                const std::optional<QString> from = packageFolder(folder);
                // A folder that leads out of the old package, or that does not exist, is skipped.
                if (!from || !QFileInfo(*from).isDir()) {
                    continue;
                }
                PackageFiles::ensureFolder(QDir(path).filePath(folder));
                for (const QString& name : PackageFiles::listNamesInside(*from)) {
                    PackageFiles::copyReplacing(QDir(*from).filePath(name),
                                                QDir(path).filePath(folder + "/" + name));
                }
            }
        }
        // Writes the project into the new folder; the old package on disk is left as it was.
        writePackage(path);
    } catch (...) {
        // Only an untitled document's attempt is rolled back; after a failed copy from a titled
        // document, the new folder stays as far as it got.
        if (previous.isEmpty()) {
            // Audio that already moved in goes back to the staging folder before the unfinished package
            // is removed: the document still refers to it.
            std::lock_guard lock(m_mediaMutex);
            const QString audio = QDir(path).filePath(audioFolderName);
            bool allBack = true;
            for (const QString& name : PackageFiles::listNames(audio)) {
                // Only names that the document lists and that are no longer staged were moved in
                // by writePackage(); anything else in the folder is left alone.
                if (!m_audio.names.contains(name) || m_audio.staged.contains(name)) {
                    continue;
                }
                try {
                    PackageFiles::moveReplacing(QDir(audio).filePath(name),
                                                QDir(stagingAudioFolder()).filePath(name));
                    // Marked staged again, so audioFilePath() resolves it in the staging folder.
                    m_audio.staged.insert(name);
                } catch (const DomainError&) {
                    allBack = false;
                }
            }
            // The unfinished package is deleted only when every moved file got back; otherwise
            // deleting it would destroy audio the document still lists.
            if (allBack) {
                PackageFiles::removeTree(path);
            }
        }
        // The original error reaches the caller, whether or not the rollback finished.
        throw;
    }
    // The document switches paths only after the write succeeded, which also moves its
    // openPackages entry from the old path to the new one.
    setPackagePath(path);
    m_autosaveTimer.stop();
    setModified(false);
    emit packagePathChanged(m_packagePath);
}

void CorvaleDocument::setPackagePath(const QString& packagePath) {
    // The old path is dropped and the new one added under one lock, and an empty path is never
    // stored.
    std::lock_guard lock(openPackagesMutex);
    if (!m_packagePath.isEmpty()) {
        openPackages.remove(m_packagePath);
    }
    m_packagePath = packagePath;
    if (!m_packagePath.isEmpty()) {
        openPackages.insert(m_packagePath);
    }
}

bool CorvaleDocument::isPackageOpen(const QString& packagePath) {
    // The path is normalised as in open(), so "x/../p" matches an open package at "p".
    const QString path = QDir::cleanPath(QFileInfo(packagePath).absoluteFilePath());
    std::lock_guard lock(openPackagesMutex);
    return openPackages.contains(path);
}

void CorvaleDocument::close() {
    // Stopping the timer first keeps an autosave from starting during close. Only a modified,
    // titled document is saved here.
    m_autosaveTimer.stop();
    m_mediaQueue.waitForDone();
    if (m_modified && !m_packagePath.isEmpty()) {
        save();
    }
}

void CorvaleDocument::setAutosaveDelay(int milliseconds) {
    // A zero or negative delay also stops a pending timer; a positive delay is only stored.
    m_autosaveDelay = milliseconds;
    if (milliseconds <= 0) {
        m_autosaveTimer.stop();
    }
}

void CorvaleDocument::autosave() {
    // Untitled or unchanged documents are skipped. A DomainError from save() becomes the
    // autosaveFailed signal instead of propagating, while other exceptions are not caught.
    if (m_packagePath.isEmpty() || !m_modified) {
        return;
    }
    try {
        save();
    } catch (const DomainError& error) {
        emit autosaveFailed(error.localizedDescription());
    }
}

void CorvaleDocument::writePackage(const QString& packagePath) {
    // Encoding comes first, so an encoding failure throws before anything on disk changes.
    const QByteArray json = encodeProject(m_project);
    const QDir dir(packagePath);
    PackageFiles::ensureFolder(packagePath);
    // An "Audio" that leads out of the package is left as it is and nothing is written through it.
    const std::optional<QString> audio = FileSafety::pathInside(packagePath, audioFolderName);
    // When Audio leads out, the save is refused only if staged audio would have to go there; with
    // nothing staged, the project is still written.
    if (!audio) {
        std::lock_guard lock(m_mediaMutex);
        if (!m_audio.staged.isEmpty()) {
            throw folderLeadsOut(dir.filePath(audioFolderName));
        }
    }
    // Renaming over a "project.json" that is a link replaces the link, never what it points to.
    PackageFiles::writeReplacing(json, dir.filePath(projectFileName));
    if (audio) {
        PackageFiles::ensureFolder(*audio);
        // Staged audio moves in only after the project file has been written.
        moveStagedAudioInto(*audio);
    }

    // What is not part of a package does not survive a save (left-over temporary files included).
    static const QStringList kept{projectFileName, audioFolderName, videoFolderName, designFolderName};
    // For example, a stray "notes.txt" or a leftover temporary entry at the top level is deleted,
    // while the four kept names stay.
    for (const QString& name : PackageFiles::listNames(packagePath)) {
        if (!kept.contains(name)) {
            PackageFiles::removeTree(dir.filePath(name));
        }
    }
    // A partly written project file of an interrupted save is hidden; it goes too.
    PackageFiles::removePartialFiles(packagePath);
    // Reached only when every step above succeeded; any throw skips the notice.
    LibraryStore::packageWritten(packagePath);
}

void CorvaleDocument::moveStagedAudioInto(const QString& audioFolder) {
    // Files move in name order, and each is dropped from staged as soon as it has moved, so after
    // a failure part way staged names exactly the files still waiting. An existing target stops
    // the move with packageExists instead of being overwritten.
    std::lock_guard lock(m_mediaMutex);
    if (m_audio.staged.isEmpty()) {
        return;
    }
    for (const QString& name : sorted(m_audio.staged)) {
        const QString target = QDir(audioFolder).filePath(name);
        if (QFileInfo::exists(target)) {
            throw DocumentErrors::file(
                DocumentErrors::FileCode::packageExists,
                QStringLiteral("音声ファイル「%1」を移せませんでした。同じ名前のファイルがあります。")
                    .arg(name));
        }
        PackageFiles::moveReplacing(QDir(m_stagingFolder).filePath(name), target);
        m_audio.staged.remove(name);
    }
    // The staging folder is deleted and forgotten only after all files moved, so the next staging
    // call makes a fresh one.
    QDir(m_stagingFolder).removeRecursively();
    m_stagingFolder.clear();
}

QString CorvaleDocument::stagingAudioFolder() {
    // Called with m_mediaMutex held.
    if (m_stagingFolder.isEmpty()) {
        // The folder is created lazily under a unique "staging-" name in the temporary folder and
        // reused until moveStagedAudioInto() clears it.
        m_stagingFolder =
            QDir(AppPaths::temporaryFolder())
                .filePath(QStringLiteral("staging-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        PackageFiles::ensureFolder(m_stagingFolder);
    }
    return m_stagingFolder;
}

// --- Media listings -----------------------------------------------------------------------------------

QStringList CorvaleDocument::audioFiles() const {
    // Each listing is a sorted copy taken under m_mediaMutex, so it can be read while media-queue
    // work changes the sets.
    std::lock_guard lock(m_mediaMutex);
    return sorted(m_audio.names);
}

QStringList CorvaleDocument::videoFiles() const {
    std::lock_guard lock(m_mediaMutex);
    return sorted(m_video.names);
}

QStringList CorvaleDocument::designFiles() const {
    std::lock_guard lock(m_mediaMutex);
    return sorted(m_design.names);
}

bool CorvaleDocument::hasVideoFolder() const {
    std::lock_guard lock(m_mediaMutex);
    return m_video.present;
}

bool CorvaleDocument::hasDesignFolder() const {
    std::lock_guard lock(m_mediaMutex);
    return m_design.present;
}

std::optional<QString> CorvaleDocument::audioFilePath(const QString& name) const {
    std::lock_guard lock(m_mediaMutex);
    // A name the document does not list gives nothing. A staged name resolves inside the staging
    // folder; any other resolves inside the package's audio folder, and either way only if it
    // stays inside.
    if (!m_audio.names.contains(name)) {
        return std::nullopt;
    }
    if (m_audio.staged.contains(name)) {
        return FileSafety::pathInside(m_stagingFolder, name);
    }
    return mediaFile(audioFolderName, name);
}

std::optional<QString> CorvaleDocument::packageFolder(const QString& folderName) const {
    // An untitled document has no package folders.
    if (m_packagePath.isEmpty()) {
        return std::nullopt;
    }
    return FileSafety::pathInside(m_packagePath, folderName);
}

QString CorvaleDocument::writableFolder(const QString& folderName) const {
    const std::optional<QString> folder = packageFolder(folderName);
    // Unlike packageFolder(), an unusable folder becomes a thrown error, either because it leads
    // out or because the document is untitled.
    if (!folder) {
        throw folderLeadsOut(QDir(m_packagePath).filePath(folderName));
    }
    return *folder;
}

std::optional<QString> CorvaleDocument::mediaFile(const QString& folderName, const QString& name) const {
    const std::optional<QString> folder = packageFolder(folderName);
    if (!folder) {
        return std::nullopt;
    }
    // The folder and the file both have to stay inside, so a link at either level that leads out
    // gives nothing.
    return FileSafety::pathInside(*folder, name);
}
