/*
 * Imports files waiting in a shared inbox into the library, one at a time. start() puts back
 * claims older than an hour, lists the pending files and makes a per-run claim folder. next()
 * renames each file into that folder and starts the store's asynchronous import; finishOne() runs
 * when the watcher's future finishes, records the outcome and calls next() again. Failures are
 * counted per name in a JSON file in the inbox: a file goes back until its count reaches
 * attemptsBeforeMovingAside, and is then moved into a failed folder. finished carries the report
 * when the queue runs out or when there is no inbox.
 */
#include "document/InboxImporter.h"

#include "document/PackageFiles.h"
#include "document/SharedInbox.h"
#include "platform/DomainError.h"
#include "platform/FileSafety.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QUuid>
#include <cstdio>

namespace {

constexpr auto failuresFile = ".failures.json";
constexpr auto failedFolder = ".failed";
constexpr auto claimPrefix = ".claimed-";

QString reasonOf(const std::exception_ptr& error) {
    return errorText(error, QStringLiteral("読み込めませんでした。"));
}

// The failed attempts per file name kept in the inbox; empty when there is no readable record.
QJsonObject failureCounts(const QString& path) {
    // A missing or unreadable file, or one that is not a JSON object, gives empty counts, so every
    // name starts again at zero.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

InboxImporter::InboxImporter(LibraryStore* store, QObject* parent) : QObject(parent), m_store(store) {
    connect(&m_watcher, &QFutureWatcher<QString>::finished, this, &InboxImporter::finishOne);
}

void InboxImporter::start() {
    // A second start() while a run is going does nothing.
    if (m_running) {
        return;
    }
    m_report = {};
    const auto inbox = SharedInbox::inboxURL();
    // With no inbox or no store, the empty report goes out at once.
    if (!inbox || !m_store) {
        emit finished(m_report);
        return;
    }
    m_inbox = *inbox;
    restoreStaleClaims();
    m_queue = SharedInbox::pending();
    // A fresh claim folder per run keeps this run's files apart from other runs;
    // restoreStaleClaims() recognises these folders by their prefix.
    m_claimFolder = QDir(m_inbox).filePath(claimPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces));
    m_running = true;
    next();
}

void InboxImporter::next() {
    // Files that cannot be claimed are skipped in this loop. It returns after starting one import,
    // and finishOne() calls next() again to resume it.
    while (!m_queue.isEmpty() && m_store) {
        const QString path = m_queue.takeFirst();
        const QString name = QFileInfo(path).fileName();
        // If the claim folder cannot be made, the run ends and the remaining files stay in the
        // inbox.
        if (!QDir().mkpath(m_claimFolder)) {
            break;
        }
        const QString claimed = QDir(m_claimFolder).filePath(name);
        // Only one run can move the file; another run that listed it too finds it gone.
        if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(claimed).constData()) != 0) {
            continue;
        }
        m_current = name;
        m_claimedPath = claimed;
        try {
            m_watcher.setFuture(m_store->importMedia(claimed));
        } catch (...) {
            QPromise<QString> failed;
            failed.start();
            failed.setException(std::current_exception());
            failed.finish();
            m_watcher.setFuture(failed.future());
        }
        return;
    }
    QDir(m_claimFolder).removeRecursively();
    m_running = false;
    emit finished(m_report);
}

void InboxImporter::finishOne() {
    QFuture<QString> future = m_watcher.future();
    std::exception_ptr error;
    QString package;
    try {
        // result() rethrows an exception stored in the future, and a future that finished with no
        // result counts as a failure too.
        future.waitForFinished();
        if (future.resultCount() > 0) {
            package = future.result();
        } else {
            throw DomainError(QStringLiteral("CorvaleFile"), 0, QStringLiteral("読み込みが中断されました。"));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        // On success the claimed copy is deleted and the name's failure count is dropped.
        QFile::remove(m_claimedPath);
        forgetFailures(m_current);
        m_report.importedPackages << package;
    } else {
        const QString reason = reasonOf(error);
        const int attempts = recordFailure(m_current);
        const QString back = QDir(m_inbox).filePath(m_current);
        bool returned = false;
        // For example, with a limit of 3, the first and second failures send the file back to the
        // inbox and the third moves it aside.
        if (attempts < attemptsBeforeMovingAside) {
            returned = PackageFiles::renameNoReplace(m_claimedPath, back);
        }
        // A file that renameNoReplace() could not put back is moved aside even below the limit.
        if (returned) {
            m_report.failures.append({m_current, reason});
        } else {
            const QString aside = QDir(m_inbox).filePath(failedFolder);
            QDir().mkpath(aside);
            // The file is moved aside under a safe, unused name, so an earlier failed file of the
            // same name is kept; its count is then cleared.
            const QString name = PackageFiles::reserveName(aside, FileSafety::safeFileName(m_current));
            PackageFiles::moveReplacing(m_claimedPath, QDir(aside).filePath(name));
            forgetFailures(m_current);
            m_report.movedAside.append({m_current, reason});
        }
    }
    next();
}

void InboxImporter::restoreStaleClaims() {
    const QDir inbox(m_inbox);
    // Claim folders untouched for over an hour count as left behind by an ended run; newer ones
    // may belong to a run still going and are left alone.
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const QString& folder : inbox.entryList({QString(claimPrefix) + "*"}, QDir::Dirs | QDir::Hidden)) {
        const QString path = inbox.filePath(folder);
        if (QFileInfo(path).lastModified().toUTC() >= stale) {
            continue;
        }
        for (const QString& name : QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
            // A file goes back only if the inbox has nothing of that name. rmdir then removes the
            // folder only when it is empty, so a blocked file stays claimed.
            PackageFiles::renameNoReplace(QDir(path).filePath(name), inbox.filePath(name));
        }
        QDir(path).rmdir(".");
    }
}

int InboxImporter::recordFailure(const QString& name) {
    const QString path = QDir(m_inbox).filePath(failuresFile);
    QJsonObject counts = failureCounts(path);
    // For example, a name recorded at 1 is written back as 2, and 2 is returned; an unrecorded
    // name gives 1.
    const int attempts = counts.value(name).toInt() + 1;
    counts.insert(name, attempts);
    FileSafety::writeAtomically(path, QJsonDocument(counts).toJson(QJsonDocument::Compact));
    return attempts;
}

void InboxImporter::forgetFailures(const QString& name) {
    const QString path = QDir(m_inbox).filePath(failuresFile);
    QJsonObject counts = failureCounts(path);
    // The file is rewritten only when the name was recorded.
    if (counts.contains(name)) {
        counts.remove(name);
        FileSafety::writeAtomically(path, QJsonDocument(counts).toJson(QJsonDocument::Compact));
    }
}
