/*
 * Answers each library row's counts and audio flag from one process-wide cache keyed by package
 * path, and reads project.json only when its stat stamp has changed. summary() compares the file's
 * device, inode, size and both nanosecond times with the stored stamp. On a change, it reads the
 * file through FileText, which uses per-thread mapped pages for long files, and counts the blocks,
 * tracks and video tracks with ProjectSummaries::read. The Audio folder is listed only when the
 * project gave no tracks or could not be read. Scan threads share the cache under one mutex;
 * forgetOthersIn() prunes it, and store() and loadOnce() carry it between runs.
 */
#include "document/LibrarySummaries.h"

#include "document/CorvaleDocument.h"
#include "document/LibraryStore.h"
#include "document/PackageFiles.h"
#include "model/JsonCodec.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {

// A list of objects at `key` of the top-level object, or nothing when the key is missing or null.
std::size_t countObjects(const JsonNode& top, QStringView key) {
    // A missing or null key counts as zero; any other non-array value, or a non-object element,
    // throws with its JSON path.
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
    // Elements are walked with next() rather than indexed, and each one is only type-checked,
    // never read further.
    for (std::size_t i = 0; i < n; ++i, item = item.next()) {
        if (item.type() != JsonNode::Type::object) {
            JsonDetail::throwType(JsonPath(path, qsizetype(i)), "オブジェクト");
        }
    }
    return n;
}

LibrarySummaryCache::Stamp stampOf(const QString& path) {
    struct stat st {};
    // An empty path or a failed stat gives a default-constructed Stamp.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return {};
    }
    // Nanosecond times catch a rewrite within the same second, and inode plus change time catch a
    // file replaced by rename with the same size and modification time.
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

QString unreadableText() {
    return QStringLiteral("プロジェクトを開けませんでした。ファイルが壊れているか、形式が正しくありません。");
}

// Used on a loaded file: a negative count can only come from a damaged or foreign file, so one
// such entry rejects the whole file.
template <typename Table> bool blocksOrTracksNegative(const Table& table) {
    return std::any_of(table.cbegin(), table.cend(), [](const auto& e) {
        return e.counts.blockCount < 0 || e.counts.trackCount < 0 || e.counts.videoTrackCount < 0;
    });
}

// Pages of this thread's own for the text of long project files, kept for the next read and handed back
// with the thread or by releaseThreadBuffers(). A scan reads every project on several threads one after
// another; read with malloc, each thread's heap would keep a project's worth of freed memory at its top
// for good (glibc keeps up to a threshold there that the megabyte blocks of such reads raise).
class ReadPages {
public:
    ReadPages() = default;
    ~ReadPages() { release(); }
    ReadPages(const ReadPages&) = delete;
    ReadPages& operator=(const ReadPages&) = delete;

    // At least `bytes`, or nullptr when the system has none.
    char* reserve(std::size_t bytes) {
        // The mapping only grows: a smaller request reuses it, while a larger one unmaps it and
        // maps anew.
        if (bytes > m_capacity) {
            release();
            constexpr std::size_t step = std::size_t(1) << 20;
            // Rounded up to whole mebibytes: a request of 1 500 000 bytes maps 2 MiB, so files of
            // similar size reuse one mapping.
            const std::size_t capacity = (bytes + step - 1) / step * step;
            void* pages =
                ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            // Returning nullptr makes FileText fall back to readAll rather than fail the read.
            if (pages == MAP_FAILED) {
                return nullptr;
            }
            m_pages = static_cast<char*>(pages);
            m_capacity = capacity;
        }
        return m_pages;
    }
    void release() {
        if (m_pages) {
            ::munmap(m_pages, m_capacity);
            m_pages = nullptr;
            m_capacity = 0;
        }
    }

private:
    char* m_pages = nullptr;
    std::size_t m_capacity = 0;
};

// One per thread; its destructor unmaps when the thread ends, and the helper threads of a scan end
// with that scan.
thread_local ReadPages readPages;

// The whole text of an open file: a long one in this thread's read pages (valid until the next read on
// this thread), a short one as usual.
class FileText {
public:
    // `expected`: the file's size when it was looked at; a file that has grown since is read whole too.
    FileText(QFile& file, qint64 expected) {
        // Files under 256 KiB, and files of unknown (negative) size, go through readAll; only
        // larger ones use the pages.
        constexpr qint64 shortFile = 256 * 1024;
        // One byte more than expected: a full buffer means the file grew.
        const std::size_t capacity = std::size_t(std::max<qint64>(expected, 0)) + 1;
        char* pages = expected < shortFile ? nullptr : readPages.reserve(capacity);
        if (!pages) {
            m_short = file.readAll();
            m_ok = file.error() == QFile::NoError;
            return;
        }
        std::size_t size = 0;
        // Example: an expected size of 300 000 gives a capacity of 300 001; end of file stops the
        // loop at 300 000, while filling all 300 001 bytes means the file grew.
        while (size < capacity) {
            const qint64 got = file.read(pages + size, qint64(capacity - size));
            if (got <= 0) {
                // A zero read is end of file and counts as success; a negative read is an error.
                m_ok = got == 0 && file.error() == QFile::NoError;
                m_text = QByteArrayView(pages, qsizetype(size));
                return;
            }
            size += std::size_t(got);
        }
        // It grew while being read: the rest as usual, the whole text in one piece.
        m_short = QByteArray(pages, qsizetype(size)) + file.readAll();
        m_ok = file.error() == QFile::NoError;
    }

    bool ok() const { return m_ok; }
    // m_text is set only on the pages path; that view stays valid only until this thread's next
    // long read, so callers must parse before they read another file.
    QByteArrayView text() const { return m_text.data() ? m_text : QByteArrayView(m_short); }

private:
    QByteArray m_short;
    QByteArrayView m_text;
    bool m_ok = false;
};

bool holdsRecording(const QString& audioFolder) {
    // Checks only the lower-cased extensions of the names in the Audio folder; no file is opened.
    const QStringList names = PackageFiles::listNamesInside(audioFolder);
    return std::any_of(names.begin(), names.end(), [](const QString& n) {
        return LibraryStore::audioExtensions().contains(QFileInfo(n).suffix().toLower());
    });
}

} // namespace

namespace ProjectSummaries {

ProjectSummary read(QByteArrayView json) {
    // Parses into a leased tape and walks only the three top-level lists; nothing else of the
    // project is turned into model objects.
    const JsonTapeLease lease(json);
    const JsonNode top(lease.tape());
    if (top.type() != JsonNode::Type::object) {
        JsonDetail::throwType(JsonPath::root(), "オブジェクト");
    }
    ProjectSummary summary;
    summary.blockCount = int(countObjects(top, u"blocks"));
    summary.trackCount = int(countObjects(top, u"tracks"));
    summary.videoTrackCount = int(countObjects(top, u"videoTracks"));
    return summary;
}

} // namespace ProjectSummaries

void LibrarySummaryCache::releaseThreadBuffers() {
    // Frees only the calling thread's pages and tape; each helper thread's pages go when that
    // thread ends.
    readPages.release();
    JsonTapeLease::releaseKept();
}

LibrarySummaryCache& LibrarySummaryCache::shared() {
    // One cache for the process, shared by every scan thread and guarded by m_mutex.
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
            // The audio result counts only if the folder was ever listed; an entry made by a
            // successful project read has never listed it.
            audioKnown = entry.audioChecked && entry.audio == audioStamp;
        }
    }
    // Any change resets counts and problem before reading, so a stale count never survives a
    // failed read.
    if (!projectKnown) {
        entry.project = projectStamp;
        entry.counts = {};
        entry.projectRead = false;
        entry.problem.clear();
        QFile file(projectPath.value_or(QString()));
        // A missing file, a failed stat and a failed open all get the same user text, and only an
        // opened file adds to m_projectReads.
        if (!projectPath || projectStamp.size < 0 || !file.open(QIODevice::ReadOnly)) {
            entry.problem = unreadableText();
        } else {
            ++m_projectReads;
            const FileText bytes(file, projectStamp.size);
            if (!bytes.ok()) {
                entry.problem = unreadableText();
            } else {
                try {
                    entry.counts = ProjectSummaries::read(bytes.text());
                    entry.projectRead = true;
                } catch (const DomainError& e) {
                    entry.problem = e.localizedDescription();
                }
            }
        }
    }
    // Example: a readable project with two tracks has audio without any folder listing; one with
    // zero tracks, or an unreadable one, has audio only if Audio holds a file with an audio
    // extension.
    const bool needsAudio = !entry.projectRead || entry.counts.trackCount == 0;
    if (needsAudio && !audioKnown) {
        entry.audio = audioStamp;
        entry.audioChecked = true;
        entry.audioFiles = audioPath && audioStamp.size >= 0 && holdsRecording(*audioPath);
    }
    {
        // Stored back on every call, so fresh stamps are kept even when only the audio part was
        // looked at again.
        const std::lock_guard lock(m_mutex);
        m_entries.insert(packagePath, entry);
    }
    PackageSummary out;
    out.blockCount = entry.projectRead ? entry.counts.blockCount : 0;
    out.hasAudio = entry.projectRead && entry.counts.trackCount > 0 ? true : entry.audioFiles;
    out.problem = entry.problem;
    if (entry.projectRead) {
        out.project = entry.counts;
    }
    return out;
}

bool LibrarySummaryCache::forgetOthersIn(const QString& folder, const QStringList& kept) {
    // The trailing slash and the test for no further slash limit pruning to direct children: with
    // "/lib", "/lib/A.corvale" is a candidate, but "/lib2/B.corvale" and "/lib/x/C.corvale" are
    // not.
    const QString prefix = QDir::cleanPath(folder) + QLatin1Char('/');
    const QSet<QString> keep(kept.begin(), kept.end());
    const std::lock_guard lock(m_mutex);
    bool dropped = false;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const QString& path = it.key();
        const bool inFolder = path.startsWith(prefix) && !QStringView(path).mid(prefix.size()).contains('/');
        if (inFolder && !keep.contains(path)) {
            it = m_entries.erase(it);
            dropped = true;
        } else {
            ++it;
        }
    }
    return dropped;
}

void LibrarySummaryCache::clear() {
    const std::lock_guard lock(m_mutex);
    m_entries.clear();
    // Clearing the set of loaded files lets loadOnce() read the stored file again.
    m_loadedFiles.clear();
}

namespace {

constexpr quint32 storedMagic = 0x5A534C53; // "ZSLS"
// loadOnce() ignores a file with any other version, so a change to the record layout below needs a
// new number here.
constexpr quint32 storedVersion = 2;

// The field order must match operator>> exactly, because the stream carries no field names.
QDataStream& operator<<(QDataStream& out, const LibrarySummaryCache::Stamp& s) {
    return out << s.device << s.inode << s.size << s.modifiedNs << s.changedNs;
}
QDataStream& operator>>(QDataStream& in, LibrarySummaryCache::Stamp& s) {
    return in >> s.device >> s.inode >> s.size >> s.modifiedNs >> s.changedNs;
}

} // namespace

QString LibrarySummaryCache::storedFile() {
    return QDir(AppPaths::applicationSupportFolder()).filePath(QStringLiteral("LibrarySummaries.bin"));
}

// The file is marked as loaded before it is read, so a failed or rejected load is not retried in
// this process.
void LibrarySummaryCache::loadOnce(const QString& file) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_loadedFiles.contains(file)) {
            return;
        }
        m_loadedFiles.insert(file);
    }
    QFile stored(file);
    if (!stored.open(QIODevice::ReadOnly)) {
        return;
    }
    QDataStream in(&stored);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 version = 0;
    quint32 count = 0;
    in >> magic >> version >> count;
    if (in.status() != QDataStream::Ok || magic != storedMagic || version != storedVersion) {
        return;
    }
    // Read into a separate table first, so that a torn file adds nothing to the cache.
    QHash<QString, Entry> read;
    // The loop also stops at the first stream error, so a damaged count in the header does not
    // keep it going to the end.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString path;
        Entry e;
        qint32 blocks = 0;
        qint32 tracks = 0;
        qint32 videoTracks = 0;
        in >> path >> e.project >> e.audio >> blocks >> tracks >> videoTracks >> e.projectRead >> e.problem >>
            e.audioChecked >> e.audioFiles;
        e.counts = {blocks, tracks, videoTracks};
        read.insert(path, e);
    }
    if (in.status() != QDataStream::Ok || blocksOrTracksNegative(read)) {
        return; // a torn or foreign file: nothing of it is trusted
    }
    // Entries already in memory come from this run, so only paths the cache lacks are taken from
    // the file.
    const std::lock_guard lock(m_mutex);
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        if (!m_entries.contains(it.key())) {
            m_entries.insert(it.key(), it.value());
        }
    }
}

void LibrarySummaryCache::store(const QString& file) {
    QByteArray bytes;
    {
        // The whole file is built in memory under the lock, and the lock is released before the
        // disk write.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        const std::lock_guard lock(m_mutex);
        out << storedMagic << storedVersion << quint32(m_entries.size());
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            const Entry& e = it.value();
            out << it.key() << e.project << e.audio << qint32(e.counts.blockCount)
                << qint32(e.counts.trackCount) << qint32(e.counts.videoTrackCount) << e.projectRead
                << e.problem << e.audioChecked << e.audioFiles;
        }
    }
    // Creates the support folder when it is missing, so that the write has a place to go.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // A failure only costs the next start a fresh read.
    FileSafety::writeAtomically(file, bytes);
}
