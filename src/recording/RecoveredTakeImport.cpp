/*
 * Turns takes cut short by a crash into new library packages. importRecoveredTakes resolves the
 * library folder, runs importInto on the global thread pool, and continues on the main thread,
 * through the library or the application object, to refresh the store and pass the notices on. For
 * each take, importInto picks the file that holds its audio, reads its channel count, names the
 * project from the take's file name, writes a one-track package that copies the audio in, and
 * removes the take's files only after that write returned. A failure leaves the files where they
 * are and adds an error notice naming their folder.
 */
#include "recording/RecoveredTakeImport.h"

#include "audio/AudioFileReader.h"
#include "document/CorvaleDocument.h"
#include "document/LibraryStore.h"
#include "document/PackageFiles.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"
#include "recording/RecordingRules.h"
#include "recording/TakeSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>
#include <exception>
#include <memory>

namespace RecoveredTakeImport {

QString projectName(const QString& takePath, const QDateTime& fallback) {
    static const QRegularExpression stamp(
        QStringLiteral("^rec-(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2})-(\\d{2})-(\\d{2})(?:\\.\\d+)?Z"));
    // Matched against the file name only, so the folders above it cannot affect the match;
    // fractional seconds and anything after the Z are ignored.
    const QRegularExpressionMatch m = stamp.match(QFileInfo(takePath).fileName());
    QDateTime when = fallback;
    if (m.hasMatch()) {
        const QDateTime utc(QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()),
                            QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()),
                            Qt::UTC);
        // Digits that match but form no real time, such as month 13 or hour 25, give an invalid
        // QDateTime, and the fallback is used instead.
        if (utc.isValid()) {
            when = utc.toLocalTime();
        }
    }
    // The fallback is converted too, so both paths print local time; seconds are dropped and the
    // hour and minute are joined by a dot.
    return QStringLiteral("収録 ") + when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm"));
}

namespace {

bool exists(const QString& path) {
    // An empty path is rejected before the file system is asked.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString folderOf(const RecoveredTake& take) {
    // The main file is preferred; the safety copy's folder is used only when the take has no main
    // path.
    return QFileInfo(take.mainPath.isEmpty() ? take.safetyPath : take.mainPath).absolutePath();
}

} // namespace

QList<RecoveryNotice> importInto(const QString& libraryFolder, const QList<RecoveredTake>& takes) {
    QList<RecoveryNotice> notices;
    for (const RecoveredTake& take : takes) {
        const QString source = take.usablePath();
        // With no usable audio an error notice is added only if some file of the take is still on
        // disk, so a take with nothing left passes silently.
        if (take.usable == TakeAudio::none || !exists(source)) {
            if (exists(take.mainPath) || exists(take.safetyPath)) {
                notices.append(
                    {RecoveryNotice::Kind::error,
                     QStringLiteral("中断された収録を復旧できませんでした(音声を読み取れません)。\n") +
                         TakeSession::keptInFolderText(folderOf(take)),
                     {}});
            }
            continue;
        }
        const bool fromSafety = take.usable == TakeAudio::safetyCopy;
        try {
            std::optional<int> channels;
            {
                // The block ends the reader's lifetime before the package is written and the files
                // removed; a reader that throws lands in the catch below and keeps the files.
                const AudioFileReader reader(source);
                channels = reader.channelCount();
            }
            // The start time is read from the main file's name when there is one, else from the
            // used file's name; the file's modification time is the fallback.
            const QString name = projectName(take.mainPath.isEmpty() ? source : take.mainPath,
                                             QFileInfo(source).lastModified());
            Track track;
            track.name = RecordingRules::takeTrackName(0, fromSafety);
            track.fileName =
                FileSafety::safeFileName(QFileInfo(source).fileName(), QStringLiteral("take.wav"));
            track.channelCount = channels;
            // A safety copy is always a stereo mix; otherwise 1 channel gives mic, more than 2
            // gives multichannel, and 2 gives a stereo mix. For example, a 6-channel main file
            // becomes a multichannel track.
            track.kind = fromSafety       ? TrackKind::stereoMix
                         : *channels == 1 ? TrackKind::mic
                         : *channels > 2  ? TrackKind::multichannel
                                          : TrackKind::stereoMix;
            CorvaleProject project;
            project.name = name;
            project.tracks = {track};
            // The callback copies the audio into the audio folder of the package being built,
            // under the track's own file name, so the track and its file match.
            const QString package =
                LibraryStore::writeNewPackage(libraryFolder, name, project, [&](const QString& building) {
                    PackageFiles::copyReplacing(
                        source,
                        QDir(building).filePath(CorvaleDocument::audioFolderName + "/" + track.fileName));
                });
            // The take is in the library now: its files go.
            if (!take.mainPath.isEmpty()) {
                // Results of the removals are not checked; the take counts as imported either way.
                QFile::remove(take.mainPath);
            }
            if (!take.safetyPath.isEmpty()) {
                QFile::remove(take.safetyPath);
            }
            const QString added = QStringLiteral("中断された収録を復旧し、「") +
                                  QFileInfo(package).completeBaseName() +
                                  QStringLiteral("」としてライブラリに追加しました。");
            if (fromSafety) {
                notices.append({RecoveryNotice::Kind::warning,
                                added + QLatin1Char('\n') + RecordingRecovery::safetyCopyNotice(), package});
            } else {
                notices.append({RecoveryNotice::Kind::info, added, package});
            }
        } catch (const std::exception& error) {
            notices.append({RecoveryNotice::Kind::error,
                            QStringLiteral("中断された収録の取り込みに失敗: ") +
                                QString::fromUtf8(error.what()) + QLatin1Char('\n') +
                                TakeSession::keptInFolderText(folderOf(take)),
                            {}});
        }
    }
    return notices;
}

QFuture<QList<RecoveryNotice>> importRecoveredTakes(const QList<RecoveredTake>& takes,
                                                    LibraryStore* library) {
    // Without a store, the program's default library folder is used.
    const QString folder = library ? library->libraryURL() : AppPaths::libraryFolder();
    // The refresh is skipped if the store is destroyed while the copying runs.
    QPointer<LibraryStore> store(library);
    // The continuation runs in this object's thread, and Qt cancels it if this context object is
    // destroyed first.
    QObject* context = library ? static_cast<QObject*>(library) : QCoreApplication::instance();
    // Shared because QPromise cannot be copied and the pool's task must be.
    auto promise = std::make_shared<QPromise<QList<RecoveryNotice>>>();
    QFuture<QList<RecoveryNotice>> copied = promise->future();
    // Started before the task is handed off, so the future already reports running when this
    // returns.
    promise->start();
    QThreadPool::globalInstance()->start([promise, folder, takes] {
        promise->addResult(importInto(folder, takes));
        promise->finish();
    });
    // The notices pass through unchanged; the continuation only adds the refresh.
    return copied.then(context, [store](const QList<RecoveryNotice>& notices) {
        if (store) {
            store->refresh();
        }
        return notices;
    });
}

} // namespace RecoveredTakeImport
