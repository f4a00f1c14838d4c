/*
 * Keeps the list of the library's project packages and creates new packages in it. Every creation
 * goes through writeNewPackage, which builds the package under a hidden name and renames it to the
 * first free numbered name. The media helpers at the top fill that package with a copied sound
 * file, or with extracted sound plus the movie. refresh() and createInBackground() run scan() on
 * the thread pool and number each scan from the shared m_order counter. They hand the result back
 * to the main thread, where publish() keeps only a newer number and scanEnded() releases the
 * waiters of scanned() once m_running drops to zero. packageWritten() reaches every live store
 * through a process-wide set and queues at most one refresh per store until that refresh has
 * started.
 */
#include "document/LibraryStore.h"

#include "document/CorvaleDocument.h"
#include "document/DocumentErrors.h"
#include "document/DocumentServices.h"
#include "document/LibrarySummaries.h"
#include "document/MediaProbe.h"
#include "document/PackageFiles.h"
#include "model/JsonCodec.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"
#include "platform/MemoryRelease.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <algorithm>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// The error thrown for a file with no usable stream, shared by the movie path and by importMedia
// when the probe finds neither video nor sound.
DomainError unsupported() {
    return DocumentErrors::corvale(
        30, QStringLiteral("この形式には対応していません。音声・映像トラックが見つかりませんでした。"));
}

// Strips only the last extension of the sanitized name, so "talk.final.wav" gives "talk.final"; a
// name whose only dot is its first character, such as ".wav", keeps the whole name because dot
// must be above 0, and the cut name passes safeFileName once more.
QString baseNameOf(const QString& path) {
    const QString name = FileSafety::safeFileName(QFileInfo(path).fileName());
    const qsizetype dot = name.lastIndexOf('.');
    return FileSafety::safeFileName(dot > 0 ? name.left(dot) : name);
}

// A project of one recording: the sound file copied into "Audio".
QString writeAudioProject(const QString& sourcePath, const QString& library) {
    // Fails with a read error that carries the path before any probe runs or any package folder is
    // made.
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
    // The channel count is set only when the probe saw a stream with channels; otherwise the Track
    // keeps its default.
    if (probe.audioStreams > 0 && probe.audioChannels > 0) {
        track.channelCount = probe.audioChannels;
    }
    CorvaleProject project;
    project.name = baseName;
    project.tracks = {track};
    // The copy runs inside fill, so the sound file lands in the hidden package before it is
    // renamed into the list, and a copy that throws makes writeNewPackage remove the whole hidden
    // package.
    return LibraryStore::writeNewPackage(library, baseName, project, [&](const QString& package) {
        PackageFiles::copyReplacing(sourcePath, QDir(package).filePath("Audio/" + fileName));
    });
}

// A movie project: the movie kept in "Video" and its sound extracted into "Audio".
QString writeVideoProject(const QString& sourcePath, const QString& library) {
    const QString baseName = baseNameOf(sourcePath);
    const MediaProbeResult probe = MediaProbe::probe(sourcePath);
    // A file the probe cannot open at all is reported as unsupported, the same as a file with no
    // tracks.
    if (!probe.opened) {
        throw unsupported();
    }
    if (probe.audioStreams == 0) {
        throw DocumentErrors::corvale(30, QStringLiteral("この映像には音声が含まれていません。"));
    }
    // Extraction is an optional service; without it the movie cannot get a sound track, so the
    // import stops before anything is written.
    const auto services = DocumentServices::audio();
    if (!services.extractSoundToM4A) {
        throw DocumentErrors::corvale(31, QStringLiteral("音声の抽出に失敗しました。"));
    }
    // The extracted sound goes to a temporary file and is copied into the package inside fill,
    // which writeNewPackage calls before this function returns, while temporaryFile is still in
    // scope.
    const PackageFiles::TemporaryFile temporaryFile(QStringLiteral("videoaudio-"), QStringLiteral(".m4a"));
    const QString& temporary = temporaryFile.path();
    services.extractSoundToM4A(sourcePath, temporary);
    // The service returns nothing, so whether the output file exists is what decides success.
    if (!QFileInfo(temporary).isFile()) {
        throw DocumentErrors::corvale(32, QStringLiteral("音声の抽出に失敗しました。"));
    }
    // The channel count comes from the extracted file rather than from the movie probe, because
    // the track plays the extracted file.
    const MediaProbeResult sound = MediaProbe::probe(temporary);

    Track track;
    track.name = baseName;
    // The sound is always named after the movie's base name plus ".m4a", whatever the movie's own
    // extension is.
    track.fileName = baseName + ".m4a";
    track.kind = TrackKind::stereoMix;
    if (sound.audioStreams > 0 && sound.audioChannels > 0) {
        track.channelCount = sound.audioChannels;
    }
    VideoTrack video;
    video.name = baseName;
    video.fileName = FileSafety::safeFileName(QFileInfo(sourcePath).fileName());
    video.offset = 0;
    // Width and height come from the probe only when it saw a video stream; a sound-only file
    // imported through this path gets 0 by 0.
    video.width = probe.videoStreams > 0 ? probe.width : 0;
    video.height = probe.videoStreams > 0 ? probe.height : 0;
    CorvaleProject project;
    project.name = baseName;
    project.tracks = {track};
    project.videoTracks = {video};
    return LibraryStore::writeNewPackage(library, baseName, project, [&](const QString& package) {
        PackageFiles::copyReplacing(temporary, QDir(package).filePath("Audio/" + track.fileName));
        // Created here because writeNewPackage prepares only the project file and the Audio
        // folder.
        PackageFiles::ensureFolder(QDir(package).filePath(CorvaleDocument::videoFolderName));
        PackageFiles::copyReplacing(sourcePath, QDir(package).filePath("Video/" + video.fileName));
    });
}

} // namespace

namespace {

// The stores of this process (main thread only).
QSet<LibraryStore*>& liveStores() {
    // A function-local static, so the set exists before the first store is built; the constructor
    // and destructor keep it exact, and packageWritten only reaches stores that still exist.
    static QSet<LibraryStore*> stores;
    return stores;
}

} // namespace

LibraryStore::LibraryStore(QObject* parent) : QObject(parent) {
    liveStores().insert(this);
}

LibraryStore::~LibraryStore() {
    liveStores().remove(this);
}

void LibraryStore::packageWritten(const QString& packagePath) {
    // Made absolute first, so that a relative package path compares with the library path;
    // "/lib/Talk.corvale" gives "/lib".
    const QString folder = QFileInfo(QFileInfo(packagePath).absoluteFilePath()).absolutePath();
    for (LibraryStore* store : std::as_const(liveStores())) {
        // A store with a refresh already queued is skipped, which folds several writes in one
        // event-loop turn into one scan; stores of another library folder are skipped as well.
        if (store->m_followUpQueued || QDir::cleanPath(store->libraryURL()) != QDir::cleanPath(folder)) {
            continue;
        }
        store->m_followUpQueued = true;
        QMetaObject::invokeMethod(
            store,
            [store] {
                // Cleared before refresh(), so a write that comes during the scan queues a new
                // scan rather than being lost.
                store->m_followUpQueued = false;
                store->refresh();
            },
            Qt::QueuedConnection);
    }
}

// holdsRecording compares these with lower-cased suffixes, so every entry must stay lower case.
const QStringList& LibraryStore::audioExtensions() {
    static const QStringList extensions{"wav", "m4a", "caf", "aif", "aiff", "mp3"};
    return extensions;
}

QString LibraryStore::libraryURL() const {
    const QString path = AppPaths::libraryFolder();
    // Creates the folder on every call, so callers always get a path that exists; a failing mkpath
    // is not reported.
    QDir().mkpath(path);
    return path;
}

int LibraryStore::uneditedCount() const {
    // Counts only from the published list, so the value changes only together with itemsChanged.
    return int(std::count_if(m_items.begin(), m_items.end(),
                             [](const LibraryItem& item) { return item.hasAudio && item.blockCount == 0; }));
}

LibraryItem LibraryStore::itemFor(const QString& packagePath) {
    LibraryItem item;
    item.id = packagePath;
    const QFileInfo info(packagePath);
    item.name = info.fileName();
    // chop removes the last eight characters without checking them; scan passes only names with
    // the "corvale" suffix, so exactly ".corvale" goes.
    item.name.chop(int(QStringLiteral(".corvale").size()));
    item.modified = info.lastModified();
    // Several scan threads call this at once; the cache does its own locking and decides whether
    // project.json is read again.
    PackageSummary summary = LibrarySummaryCache::shared().summary(packagePath);
    item.blockCount = summary.blockCount;
    item.hasAudio = summary.hasAudio;
    item.problem = std::move(summary.problem);
    return item;
}

QList<LibraryItem> LibraryStore::scan(const QString& libraryFolder) {
    const QDir dir(libraryFolder);
    QStringList paths;
    // Hidden and system entries are listed too, so a package whose name starts with a dot is still
    // found; the builder's ".~new-" folders fail the suffix test and drop out.
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        // A link to a package elsewhere is not an entry of the library.
        if (QFileInfo(name).suffix() != QLatin1String("corvale") || FileSafety::leadsOut(dir.path(), name)) {
            continue;
        }
        paths.append(dir.filePath(name));
    }
    // The packages are read side by side; the calling thread takes its share.
    QList<LibraryItem> items(paths.size());
    LibraryItem* const out = items.data(); // detached once, before the threads share it
    // Each thread takes the next unclaimed index from this counter, so every path is read exactly
    // once, whichever thread gets it.
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype i = next++; i < paths.size(); i = next++) {
            out[i] = itemFor(paths[i]);
        }
    };
    LibrarySummaryCache& cache = LibrarySummaryCache::shared();
    const QString stored = LibrarySummaryCache::storedFile();
    // The stored summaries are loaded at most once per process, before any read, so unchanged
    // packages are answered from them.
    cache.loadOnce(stored);
    // Comparing the read counter before and after tells whether any project.json was actually
    // read; that decides both the memory release and the rewrite of the stored file.
    const quint64 readsBefore = cache.projectReads();
    // One helper per eight packages, capped at one below the ideal thread count because the
    // calling thread works too: 20 packages give 2 helpers, 5 give none.
    const int helpers = int(std::min<qsizetype>(paths.size() / 8, QThread::idealThreadCount() - 1));
    std::vector<std::thread> threads;
    // max keeps reserve from getting a negative count when the ideal thread count leaves no room
    // for helpers.
    threads.reserve(std::max(0, helpers));
    for (int i = 0; i < helpers; ++i) {
        threads.emplace_back([&work] {
            // Below the window's thread: on a busy computer the list waits, the window does not.
            ::setpriority(PRIO_PROCESS, pid_t(::gettid()), 10);
            work();
        });
    }
    // The calling thread joins in before it waits, so a small library with no helpers is read
    // entirely here.
    work();
    // Every helper is joined before `items` is released, because the helpers write into it through
    // `out`.
    for (std::thread& t : threads) {
        t.join();
    }
    if (cache.projectReads() != readsBefore) {
        // The projects' text and tapes are gone again (the helpers' with their threads, this thread's
        // now): hand their pages back rather than keep them idle.
        LibrarySummaryCache::releaseThreadBuffers();
        MemoryRelease::now();
    }
    // Drops the entries of packages that are no longer in the folder, so the stored file does not
    // keep deleted packages.
    const bool dropped = cache.forgetOthersIn(dir.path(), paths);
    // The stored file is rewritten only when something changed, so a scan of an unchanged library
    // writes nothing.
    if (dropped || cache.projectReads() != readsBefore) {
        cache.store(stored);
    }
    // Newest modification first; invalid dates sort last, and stable_sort keeps the name order of
    // the listing among equal dates.
    std::stable_sort(items.begin(), items.end(), [](const LibraryItem& a, const LibraryItem& b) {
        if (!a.modified.isValid() || !b.modified.isValid()) {
            return a.modified.isValid() && !b.modified.isValid();
        }
        return a.modified > b.modified;
    });
    return items;
}

void LibraryStore::refresh() {
    const QString folder = libraryURL();
    // Counted before the worker starts, so scanned() waits for this scan even before it has listed
    // the folder.
    ++m_running;
    QPointer<LibraryStore> guard(this);
    // The application object is taken here: a worker must not read it while the application ends (its
    // destructor clears it before it waits for the workers).
    QObject* const app = QCoreApplication::instance();
    // m_order is captured as a shared pointer, so the worker can number its scan even if the store
    // is gone; the number is taken just before listing, so it follows the order of listing rather
    // than the order of requests.
    QThreadPool::globalInstance()->start([guard, app, folder, order = m_order] {
        const quint64 number = ++*order;
        QList<LibraryItem> items = scan(folder);
        // Posted to the application object, which lives on the main thread; the guard drops the
        // result if the store was destroyed meanwhile, and scanEnded() runs even when publish()
        // discards an older result.
        QMetaObject::invokeMethod(
            app,
            [guard, number, items = std::move(items)]() mutable {
                if (guard) {
                    guard->publish(number, std::move(items));
                    guard->scanEnded();
                }
            },
            Qt::QueuedConnection);
    });
}

void LibraryStore::publish(quint64 order, QList<LibraryItem> items) {
    // Example: scans 4 and 5 finish in the order 5, then 4; 5 is published, 4 is then dropped, and
    // the list never goes back to the older listing.
    if (order <= m_published) {
        return; // a scan that listed the folder later has been published already
    }
    m_published = order;
    m_items = std::move(items);
    emit itemsChanged();
}

void LibraryStore::scanEnded() {
    // Only the end of the last running scan releases the waiters, so a waiter sees the result of
    // every scan that was running when it asked.
    if (--m_running > 0) {
        return;
    }
    // Swapped out before the waiters finish, so a waiter added while they finish goes into a fresh
    // list.
    const auto waiters = std::exchange(m_waiters, {});
    for (const auto& waiter : waiters) {
        waiter->finish();
    }
    // Listing the library (and the window's first paint of it at start) leaves freed memory in malloc's
    // heaps; once the list has settled it goes back to the system.
    MemoryRelease::soon();
}

QFuture<void> LibraryStore::scanned() {
    // A shared pointer because the promise outlives this call inside m_waiters; when no scan runs,
    // the future comes back already finished.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    if (m_running == 0) {
        promise->finish();
    } else {
        m_waiters.append(promise);
    }
    return promise->future();
}

QFuture<QString> LibraryStore::createInBackground(std::function<QString()> work) {
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    const QString folder = libraryURL();
    // Counted from the start, so scanned() also waits through the work that comes before the scan.
    ++m_running;
    QPointer<LibraryStore> guard(this);
    QObject* const app = QCoreApplication::instance(); // taken here, as in refresh()
    QThreadPool::globalInstance()->start(
        [guard, app, promise, folder, order = m_order, work = std::move(work)] {
            QString path;
            std::exception_ptr failure;
            try {
                path = work();
            } catch (...) {
                failure = std::current_exception();
            }
            // A failed creation lists nothing new: the list stays as it is.
            std::optional<QList<LibraryItem>> items;
            quint64 number = 0;
            if (!failure) {
                // Numbered only after the work, so this scan counts as listing the folder after
                // any scan that began while the package was being written.
                number = ++*order;
                items = scan(folder);
            }
            QMetaObject::invokeMethod(
                app,
                [guard, promise, path, failure, number, items = std::move(items)]() mutable {
                    if (guard) {
                        if (items) {
                            guard->publish(number, std::move(*items));
                        }
                        guard->scanEnded();
                    }
                    // Settled outside the guard, so the caller's future still finishes when the
                    // store has been destroyed.
                    if (failure) {
                        promise->setException(failure);
                    } else {
                        promise->addResult(path);
                    }
                    promise->finish();
                },
                Qt::QueuedConnection);
        });
    return future;
}

QString LibraryStore::writeNewPackage(const QString& libraryFolder, const QString& baseName,
                                      const CorvaleProject& project,
                                      const std::function<void(const QString& packagePath)>& fill) {
    const QByteArray json = project.toJsonData(JsonFormatting::pretty);
    PackageFiles::ensureFolder(libraryFolder);
    const QDir library(libraryFolder);
    // Built under a hidden name that no scan lists, and renamed into place when whole.
    const QString building = library.filePath(".~new-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // mkdir fails if the name exists, and the UUID makes a clash between concurrent creations
    // unlikely; nothing needs cleaning up yet, so the error is thrown directly.
    if (!QDir().mkdir(building)) {
        throw DocumentErrors::file(DocumentErrors::FileCode::folderFailed,
                                   QStringLiteral("プロジェクトを作成できませんでした。"), building);
    }
    // From here on, every failure, including one thrown by fill, removes the hidden folder before
    // the error goes on.
    try {
        PackageFiles::writeReplacing(json, QDir(building).filePath(CorvaleDocument::projectFileName));
        PackageFiles::ensureFolder(QDir(building).filePath(CorvaleDocument::audioFolderName));
        if (fill) {
            fill(building);
        }
        // Tries "Talk.corvale", then "Talk (2).corvale", "Talk (3).corvale" and so on, until a
        // rename succeeds.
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
    // The name has minute precision, so two projects made in the same minute become the base name
    // and the base name plus " (2)".
    const QString baseName = QStringLiteral("収録 ") + now.toString(QStringLiteral("yyyy-MM-dd HH.mm"));
    CorvaleProject project;
    project.name = baseName;
    // Written on the calling thread, unlike the imports; only the refresh that follows runs on a
    // worker.
    const QString path = writeNewPackage(libraryURL(), baseName, project);
    refresh();
    return path;
}

void LibraryStore::remove(const LibraryItem& item) {
    // Normalized so that the open-package check and the folder test compare the same spelling of
    // the path.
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
    // Runs whether or not the removal happened: a path that canonicalizes outside the library, or
    // lacks the suffix, is left in place.
    refresh();
}

QString LibraryStore::createProjectImportingAudio(const QString& sourcePath) {
    // Probing and copying run on the calling thread here, unlike importMedia; only the refresh
    // moves to a worker.
    const QString path = writeAudioProject(sourcePath, libraryURL());
    refresh();
    return path;
}

QFuture<QString> LibraryStore::createProjectImportingVideo(const QString& sourcePath) {
    // libraryURL() is read on the main thread at call time and captured by value, so the worker
    // never calls it.
    return createInBackground(
        [sourcePath, library = libraryURL()] { return writeVideoProject(sourcePath, library); });
}

QFuture<QString> LibraryStore::importMedia(const QString& sourcePath) {
    // The probe, the copy and the extraction all run on the worker: a long file never holds the window.
    return createInBackground([sourcePath, library = libraryURL()] {
        // A file with any video stream becomes a movie project even when it also has sound; a file
        // with sound only becomes a recording.
        const MediaProbeResult probe = MediaProbe::probe(sourcePath);
        if (probe.videoStreams > 0) {
            return writeVideoProject(sourcePath, library);
        }
        if (probe.audioStreams == 0) {
            throw unsupported();
        }
        return writeAudioProject(sourcePath, library);
    });
}
