#include "document/LibrarySummaries.h"

#include "document/CorvaleDocument.h"
#include "document/LibraryStore.h"
#include "document/PackageFiles.h"
#include "model/JsonCodec.h"
#include "platform/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sys/stat.h>

namespace {

// A list of objects at `key` of the top-level object, or nothing when the key is missing or null.
std::size_t countObjects(const JsonNode& top, QStringView key) {
    const std::optional<JsonNode> list = top.find(key);
    if (!list || list->isNull()) {
        return 0;
    }
    const JsonPath path(JsonPath::root(), key);
    if (list->type() != JsonNode::Type::array) {
        JsonDetail::throwType(path, "配列");
    }
    const std::size_t n = list->size();
    JsonNode item = list->firstChild();
    for (std::size_t i = 0; i < n; ++i, item = item.next()) {
        if (item.type() != JsonNode::Type::object) {
            JsonDetail::throwType(JsonPath(path, qsizetype(i)), "オブジェクト");
        }
    }
    return n;
}

LibrarySummaryCache::Stamp stampOf(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return {};
    }
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

QString unreadableText() {
    return QStringLiteral("プロジェクトを開けませんでした。ファイルが壊れているか、形式が正しくありません。");
}

bool holdsRecording(const QString& audioFolder) {
    const QStringList names = PackageFiles::listNamesInside(audioFolder);
    return std::any_of(names.begin(), names.end(), [](const QString& n) {
        return LibraryStore::audioExtensions().contains(QFileInfo(n).suffix().toLower());
    });
}

} // namespace

namespace ProjectSummaries {

ProjectSummary read(QByteArrayView json) {
    const JsonTapeLease lease(json);
    const JsonNode top(lease.tape());
    if (top.type() != JsonNode::Type::object) {
        JsonDetail::throwType(JsonPath::root(), "オブジェクト");
    }
    ProjectSummary summary;
    summary.blockCount = int(countObjects(top, u"blocks"));
    summary.trackCount = int(countObjects(top, u"tracks"));
    return summary;
}

} // namespace ProjectSummaries

LibrarySummaryCache& LibrarySummaryCache::shared() {
    static LibrarySummaryCache cache;
    return cache;
}

PackageSummary LibrarySummaryCache::summary(const QString& packagePath) {
    // Entries of the package that lead out of it are neither read nor listed.
    const bool isPackage = QFileInfo(packagePath).isDir();
    const std::optional<QString> projectPath =
        isPackage ? FileSafety::pathInside(packagePath, CorvaleDocument::projectFileName) : std::nullopt;
    const std::optional<QString> audioPath =
        isPackage ? FileSafety::pathInside(packagePath, CorvaleDocument::audioFolderName) : std::nullopt;
    const Stamp projectStamp = stampOf(projectPath.value_or(QString()));
    const Stamp audioStamp = stampOf(audioPath.value_or(QString()));

    Entry entry;
    bool projectKnown = false;
    bool audioKnown = false;
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_entries.constFind(packagePath);
        if (it != m_entries.constEnd()) {
            entry = *it;
            projectKnown = entry.project == projectStamp;
            audioKnown = entry.audioChecked && entry.audio == audioStamp;
        }
    }
    if (!projectKnown) {
        entry.project = projectStamp;
        entry.counts = {};
        entry.projectRead = false;
        entry.problem.clear();
        QFile file(projectPath.value_or(QString()));
        if (!projectPath || projectStamp.size < 0 || !file.open(QIODevice::ReadOnly)) {
            entry.problem = unreadableText();
        } else {
            ++m_projectReads;
            const QByteArray bytes = file.readAll();
            if (file.error() != QFile::NoError) {
                entry.problem = unreadableText();
            } else {
                try {
                    entry.counts = ProjectSummaries::read(bytes);
                    entry.projectRead = true;
                } catch (const DomainError& e) {
                    entry.problem = e.localizedDescription();
                }
            }
        }
    }
    const bool needsAudio = !entry.projectRead || entry.counts.trackCount == 0;
    if (needsAudio && !audioKnown) {
        entry.audio = audioStamp;
        entry.audioChecked = true;
        entry.audioFiles = audioPath && audioStamp.size >= 0 && holdsRecording(*audioPath);
    }
    {
        const std::lock_guard lock(m_mutex);
        m_entries.insert(packagePath, entry);
    }
    PackageSummary out;
    out.blockCount = entry.projectRead ? entry.counts.blockCount : 0;
    out.hasAudio = entry.projectRead && entry.counts.trackCount > 0 ? true : entry.audioFiles;
    out.problem = entry.problem;
    return out;
}

void LibrarySummaryCache::forgetOthersIn(const QString& folder, const QStringList& kept) {
    const QString prefix = QDir::cleanPath(folder) + QLatin1Char('/');
    const QSet<QString> keep(kept.begin(), kept.end());
    const std::lock_guard lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const QString& path = it.key();
        const bool inFolder = path.startsWith(prefix) && !QStringView(path).mid(prefix.size()).contains('/');
        if (inFolder && !keep.contains(path)) {
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

void LibrarySummaryCache::clear() {
    const std::lock_guard lock(m_mutex);
    m_entries.clear();
}
