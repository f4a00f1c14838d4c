/*
 * Persists the last fetched show list as one JSON file and reads it back, swallowing failures so
 * the cache never disturbs its caller.
 */
#include "hosting/HostingCache.h"

#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace HostingCache {

QString filePath() {
    return QDir(AppPaths::applicationSupportFolder()).filePath(QStringLiteral("hosting-shows.json"));
}

void saveShows(const QList<RemoteShowSummary>& shows) {
    QByteArray bytes;
    try {
        // An encoding failure returns before anything is written, so the old file stays.
        bytes = QJsonDocument(RemoteShowSummary::listToJson(shows)).toJson(QJsonDocument::Compact);
    } catch (...) {
        return;
    }
    if (!AppPaths::ensureFolder(AppPaths::applicationSupportFolder())) {
        return;
    }
    FileSafety::writeAtomically(filePath(), bytes);
}

QList<RemoteShowSummary> loadShows() {
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        return {};
    }
    // Only std::exception from decoding is caught, and such a failure discards the whole list
    // rather than keeping the records read so far.
    try {
        return RemoteShowSummary::listFromJson(doc.array());
    } catch (const std::exception&) {
        return {};
    }
}

void clear() {
    QFile::remove(filePath());
}

} // namespace HostingCache
