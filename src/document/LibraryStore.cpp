#include "document/LibraryStore.h"

#include "document/CorvaleDocument.h"
#include "document/DocumentErrors.h"
#include "document/DocumentServices.h"
#include "document/MediaProbe.h"
#include "document/PackageFiles.h"
#include "model/JsonCodec.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QUuid>
#include <algorithm>

namespace {

DomainError unsupported() {
    return DocumentErrors::corvale(
        30, QStringLiteral("この形式には対応していません。音声・映像トラックが見つかりませんでした。"));
}

QString baseNameOf(const QString& path) {
    const QString name = FileSafety::safeFileName(QFileInfo(path).fileName());
    const qsizetype dot = name.lastIndexOf('.');
    return FileSafety::safeFileName(dot > 0 ? name.left(dot) : name);
}

// Runs `work` on a worker thread and hands its result to `finish` on the main thread of `context`.
template <typename Work, typename Finish>
QFuture<QString> runInBackground(QObject* context, Work work, Finish finish) {
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, promise, work = std::move(work), finish]() mutable {
        QString path;
        try {
            path = work();
        } catch (...) {
            promise->setException(std::current_exception());
            promise->finish();
            return;
        }
        QMetaObject::invokeMethod(
            guard.data() ? guard.data() : QCoreApplication::instance(),
            [guard, promise, path, finish]() {
                if (guard) {
                    finish();
                }
                promise->addResult(path);
                promise->finish();
            },
            Qt::QueuedConnection);
    });
    return future;
}

} // namespace

LibraryStore::LibraryStore(QObject* parent) : QObject(parent) {}

const QStringList& LibraryStore::audioExtensions() {
    static const QStringList extensions{"wav", "m4a", "caf", "aif", "aiff", "mp3"};
    return extensions;
}

QString LibraryStore::libraryURL() const {
    const QString path = AppPaths::libraryFolder();
    QDir().mkpath(path);
    return path;
}

int LibraryStore::uneditedCount() const {
    return int(std::count_if(m_items.begin(), m_items.end(),
                             [](const LibraryItem& item) { return item.hasAudio && item.blockCount == 0; }));
}

LibraryItem LibraryStore::itemFor(const QString& packagePath) {
    LibraryItem item;
    item.id = packagePath;
    const QFileInfo info(packagePath);
    item.name = info.fileName();
    item.name.chop(int(QStringLiteral(".corvale").size()));
    item.modified = info.lastModified();

    // Entries of the package that lead out of it are neither read nor listed.
    std::optional<CorvaleProject> project;
    const auto projectPath = FileSafety::pathInside(packagePath, CorvaleDocument::projectFileName);
    QFile file(projectPath.value_or(QString()));
    if (info.isDir() && projectPath && file.open(QIODevice::ReadOnly)) {
        try {
            project = CorvaleProject::fromJsonData(file.readAll());
        } catch (const DomainError&) {
            // An unreadable project is still listed.
        }
    }
    item.blockCount = project ? int(project->blocks.size()) : 0;
    if (project && !project->tracks.isEmpty()) {
        item.hasAudio = true;
    } else if (const auto audio = FileSafety::pathInside(packagePath, CorvaleDocument::audioFolderName)) {
        const QStringList names = PackageFiles::listNamesInside(*audio);
        item.hasAudio = std::any_of(names.begin(), names.end(), [](const QString& n) {
            return audioExtensions().contains(QFileInfo(n).suffix().toLower());
        });
    }
    return item;
}

void LibraryStore::refresh() {
    const QDir dir(libraryURL());
    QList<LibraryItem> items;
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        // A link to a package elsewhere is not an entry of the library.
        if (QFileInfo(name).suffix() != QLatin1String("corvale") || FileSafety::leadsOut(dir.path(), name)) {
            continue;
        }
        items.append(itemFor(dir.filePath(name)));
    }
    std::stable_sort(items.begin(), items.end(), [](const LibraryItem& a, const LibraryItem& b) {
        if (!a.modified.isValid() || !b.modified.isValid()) {
            return a.modified.isValid() && !b.modified.isValid();
        }
        return a.modified > b.modified;
    });
    m_items = std::move(items);
    emit itemsChanged();
}

QString LibraryStore::writeNewPackage(const QString& libraryFolder, const QString& baseName,
                                      const CorvaleProject& project,
                                      const std::function<void(const QString& packagePath)>& fill) {
    const QByteArray json = project.toJsonData(JsonFormatting::pretty);
    PackageFiles::ensureFolder(libraryFolder);
    const QDir library(libraryFolder);
    // Built under a hidden name that no scan lists, and renamed into place when whole.
    const QString building = library.filePath(".~new-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkdir(building)) {
        throw DocumentErrors::file(DocumentErrors::FileCode::folderFailed,
                                   QStringLiteral("プロジェクトを作成できませんでした。"), building);
    }
    try {
        PackageFiles::writeReplacing(json, QDir(building).filePath(CorvaleDocument::projectFileName));
        PackageFiles::ensureFolder(QDir(building).filePath(CorvaleDocument::audioFolderName));
        if (fill) {
            fill(building);
        }
        for (int n = 1;; ++n) {
            const QString name =
                n == 1 ? baseName + ".corvale" : QStringLiteral("%1 (%2).corvale").arg(baseName).arg(n);
            const QString target = library.filePath(name);
            if (PackageFiles::renameNoReplace(building, target)) {
                return target;
            }
        }
    } catch (...) {
        PackageFiles::removeTree(building);
        throw;
    }
}

QString LibraryStore::createNewProject(const QDateTime& now) {
    const QString baseName = QStringLiteral("収録 ") + now.toString(QStringLiteral("yyyy-MM-dd HH.mm"));
    CorvaleProject project;
    project.name = baseName;
    const QString path = writeNewPackage(libraryURL(), baseName, project);
    refresh();
    return path;
}

void LibraryStore::remove(const LibraryItem& item) {
    const QString path = QDir::cleanPath(QFileInfo(item.id).absoluteFilePath());
    if (CorvaleDocument::isPackageOpen(path)) {
        throw DocumentErrors::file(
            DocumentErrors::FileCode::writeFailed,
            QStringLiteral(
                "このプロジェクトは開いているため削除できません。ウィンドウを閉じてから削除してください。"));
    }
    // Only an entry of the library itself is removed.
    if (QFileInfo(path).dir().canonicalPath() == QDir(libraryURL()).canonicalPath() &&
        path.endsWith(QLatin1String(".corvale"))) {
        PackageFiles::removeTree(path);
    }
    refresh();
}

QString LibraryStore::createProjectImportingAudio(const QString& sourcePath) {
    if (!QFileInfo(sourcePath).isFile()) {
        throw DocumentErrors::file(DocumentErrors::FileCode::readFailed,
                                   QStringLiteral("ファイルを読み込めませんでした。"), sourcePath);
    }
    const QString baseName = baseNameOf(sourcePath);
    const QString fileName = FileSafety::safeFileName(QFileInfo(sourcePath).fileName());
    const MediaProbeResult probe = MediaProbe::probe(sourcePath);
    Track track;
    track.name = baseName;
    track.fileName = fileName;
    track.kind = TrackKind::stereoMix;
    if (probe.audioStreams > 0 && probe.audioChannels > 0) {
        track.channelCount = probe.audioChannels;
    }
    CorvaleProject project;
    project.name = baseName;
    project.tracks = {track};
    const QString path = writeNewPackage(libraryURL(), baseName, project, [&](const QString& package) {
        PackageFiles::copyReplacing(sourcePath, QDir(package).filePath("Audio/" + fileName));
    });
    refresh();
    return path;
}

QFuture<QString> LibraryStore::createProjectImportingVideo(const QString& sourcePath) {
    const QString library = libraryURL();
    return runInBackground(
        this,
        [sourcePath, library]() {
            const QString baseName = baseNameOf(sourcePath);
            const MediaProbeResult probe = MediaProbe::probe(sourcePath);
            if (!probe.opened) {
                throw unsupported();
            }
            if (probe.audioStreams == 0) {
                throw DocumentErrors::corvale(30, QStringLiteral("この映像には音声が含まれていません。"));
            }
            const auto services = DocumentServices::audio();
            if (!services.extractSoundToM4A) {
                throw DocumentErrors::corvale(31, QStringLiteral("音声の抽出に失敗しました。"));
            }
            const PackageFiles::TemporaryFile temporaryFile(QStringLiteral("videoaudio-"),
                                                            QStringLiteral(".m4a"));
            const QString& temporary = temporaryFile.path();
            services.extractSoundToM4A(sourcePath, temporary);
            if (!QFileInfo(temporary).isFile()) {
                throw DocumentErrors::corvale(32, QStringLiteral("音声の抽出に失敗しました。"));
            }
            const MediaProbeResult sound = MediaProbe::probe(temporary);

            Track track;
            track.name = baseName;
            track.fileName = baseName + ".m4a";
            track.kind = TrackKind::stereoMix;
            if (sound.audioStreams > 0 && sound.audioChannels > 0) {
                track.channelCount = sound.audioChannels;
            }
            VideoTrack video;
            video.name = baseName;
            video.fileName = FileSafety::safeFileName(QFileInfo(sourcePath).fileName());
            video.offset = 0;
            video.width = probe.videoStreams > 0 ? probe.width : 0;
            video.height = probe.videoStreams > 0 ? probe.height : 0;
            CorvaleProject project;
            project.name = baseName;
            project.tracks = {track};
            project.videoTracks = {video};
            return writeNewPackage(library, baseName, project, [&](const QString& package) {
                PackageFiles::copyReplacing(temporary, QDir(package).filePath("Audio/" + track.fileName));
                PackageFiles::ensureFolder(QDir(package).filePath(CorvaleDocument::videoFolderName));
                PackageFiles::copyReplacing(sourcePath, QDir(package).filePath("Video/" + video.fileName));
            });
        },
        [this]() { refresh(); });
}

QFuture<QString> LibraryStore::importMedia(const QString& sourcePath) {
    const MediaProbeResult probe = MediaProbe::probe(sourcePath);
    if (probe.videoStreams > 0) {
        return createProjectImportingVideo(sourcePath);
    }
    QPromise<QString> promise;
    promise.start();
    try {
        if (probe.audioStreams == 0) {
            throw unsupported();
        }
        promise.addResult(createProjectImportingAudio(sourcePath));
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
    return promise.future();
}
