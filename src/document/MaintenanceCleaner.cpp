#include "document/MaintenanceCleaner.h"

#include "document/PackageFiles.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <sys/stat.h>

namespace {

constexpr auto recordingsName = "CorvaleRecordings";

// The entry's own modification time (a link's own, not its target's); nothing when it cannot be read.
std::optional<QDateTime> modificationTime(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000,
                                          Qt::UTC);
}

// Whether a take file (or its safety copy) reached a package of the library.
bool isImportedTake(const QString& name, const QSet<QString>& imported) {
    if (imported.contains(name)) {
        return true;
    }
    QString stem = name;
    if (stem.endsWith(QLatin1String(".safety.wav"))) {
        stem.chop(int(qstrlen(".safety.wav")));
    } else {
        const qsizetype dot = stem.lastIndexOf('.');
        if (dot > 0) {
            stem.truncate(dot);
        }
    }
    return imported.contains(stem + ".m4a") || imported.contains(stem + ".wav");
}

void sweep(const QString& folder, const QDateTime& cutoff, bool isRecordings, const QSet<QString>* imported) {
    const QDir dir(folder);
    if (!QFileInfo(folder).isDir()) {
        return;
    }
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!isRecordings && name == QLatin1String(recordingsName)) {
            continue; // swept on its own below, never removed whole
        }
        const QString path = dir.filePath(name);
        const auto modified = modificationTime(path);
        if (modified && !(*modified < cutoff)) {
            continue;
        }
        if (name.startsWith(QLatin1String("rec-")) && !(imported && isImportedTake(name, *imported))) {
            continue;
        }
        PackageFiles::removeTree(path);
    }
}

} // namespace

namespace MaintenanceCleaner {

QSet<QString> importedAudioNames() {
    QSet<QString> names;
    const QDir library(AppPaths::libraryFolder());
    for (const QString& package :
         library.entryList({QStringLiteral("*.corvale")}, QDir::Dirs | QDir::NoSymLinks)) {
        const QDir audio(library.filePath(package + "/Audio"));
        for (const QString& name : audio.entryList(QDir::Files)) {
            names.insert(name);
        }
    }
    return names;
}

void cleanTemporaryFiles(double olderThanHours, const QDateTime& now) {
    const QDateTime cutoff = now.addMSecs(qint64(-olderThanHours * 3600.0 * 1000.0));
    const QString temporary = AppPaths::temporaryFolder();
    sweep(temporary, cutoff, false, nullptr);
    const QString recordings = QDir(temporary).filePath(QLatin1String(recordingsName));
    if (QFileInfo(recordings).isDir() && !QFileInfo(recordings).isSymLink()) {
        const QSet<QString> imported = importedAudioNames();
        sweep(recordings, cutoff, true, &imported);
    }
}

void startCleaningInBackground(double olderThanHours) {
    QThreadPool::globalInstance()->start(
        [olderThanHours] {
            QThread::currentThread()->setPriority(QThread::LowestPriority);
            cleanTemporaryFiles(olderThanHours);
        },
        -1);
}

} // namespace MaintenanceCleaner
