#include "document/MaintenanceCleaner.h"

#include "document/CorvaleDocument.h"
#include "document/PackageFiles.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr auto recordingsName = "CorvaleRecordings";
constexpr auto safetySuffix = ".safety.wav";

// The entry's own modification time (a link's own, not its target's); nothing when it cannot be read.
std::optional<QDateTime> modificationTime(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000,
                                          Qt::UTC);
}

bool isOld(const QString& path, const QDateTime& cutoff) {
    const auto modified = modificationTime(path);
    return !modified || *modified < cutoff;
}

// A mark of a file's content that is cheap to take: its size, its first and last 64 KiB and sixteen
// slices of 4 KiB spread evenly between them, hashed. An hour-long take is never read whole. Nothing
// when the file cannot be read.
std::optional<QByteArray> contentMark(const QString& path) {
    constexpr qint64 edge = 64 * 1024;
    constexpr qint64 slice = 4 * 1024;
    constexpr int slices = 16;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const qint64 size = file.size();
    QCryptographicHash hash(QCryptographicHash::Sha1); // the quickest here; no adversary to resist
    hash.addData(QByteArray::number(size));
    const auto add = [&](qint64 offset, qint64 length) {
        if (!file.seek(offset)) {
            return false;
        }
        const QByteArray bytes = file.read(length);
        hash.addData(bytes);
        return bytes.size() == length;
    };
    if (size <= 2 * edge + slices * slice) {
        if (!add(0, size)) {
            return std::nullopt;
        }
        return hash.result();
    }
    if (!add(0, edge)) {
        return std::nullopt;
    }
    const qint64 middle = size - 2 * edge - slice;
    for (int i = 1; i <= slices; ++i) {
        if (!add(edge + middle * i / (slices + 1), slice)) {
            return std::nullopt;
        }
    }
    if (!add(size - edge, edge)) {
        return std::nullopt;
    }
    return hash.result();
}

// The audio files of the library's packages, found by size. The library is listed on the first question
// only (a sweep without an old take never lists it) and a file is read only when its size equals that of
// a take in question. No link that leads out of the library, a package or its "Audio" folder is followed:
// a link to the take itself is no copy of it.
class LibraryAudio {
public:
    // Whether a package holds a file with the content of `path`: the same size and content mark.
    bool holds(const QString& path) {
        const QFileInfo take(path);
        if (take.isSymLink() || !take.isFile()) {
            return false;
        }
        scan();
        const auto candidates = m_bySize.constFind(take.size());
        if (candidates == m_bySize.constEnd()) {
            return false;
        }
        const std::optional<QByteArray> mark = contentMark(path);
        if (!mark) {
            return false;
        }
        for (const QString& candidate : *candidates) {
            if (markOf(candidate) == mark) {
                return true;
            }
        }
        return false;
    }

private:
    void scan() {
        if (m_scanned) {
            return;
        }
        m_scanned = true;
        const QString library = AppPaths::libraryFolder();
        for (const QString& package : PackageFiles::listNamesInside(library)) {
            if (!package.endsWith(QLatin1String(".corvale"))) {
                continue;
            }
            const auto audio =
                FileSafety::pathInside(QDir(library).filePath(package), CorvaleDocument::audioFolderName);
            if (!audio) {
                continue;
            }
            for (const QString& name : PackageFiles::listNamesInside(*audio)) {
                const QFileInfo file(QDir(*audio).filePath(name));
                if (file.isFile()) {
                    m_bySize[file.size()].append(file.filePath());
                }
            }
        }
    }

    std::optional<QByteArray> markOf(const QString& path) {
        auto it = m_marks.find(path);
        if (it == m_marks.end()) {
            it = m_marks.insert(path, contentMark(path));
        }
        return *it;
    }

    bool m_scanned = false;
    QHash<qint64, QStringList> m_bySize;
    QHash<QString, std::optional<QByteArray>> m_marks;
};

// The files of one take: "rec-<time>.m4a" or ".wav" (the take), its safety copy "rec-<time>.safety.wav",
// and what goes with them (the marker of an unfinished take "….recording", a rewrite left behind "….part").
struct TakeFiles {
    QStringList takes;
    QStringList safetyCopies;
    QStringList others;
    bool allOld = true;
};

enum class TakeRole { take, safetyCopy, other };

struct TakeEntry {
    QString takeName; // the entry's name without its extensions: the same for every file of one take
    TakeRole role;
};

TakeEntry takeEntryOf(const QString& name) {
    QString rest = name;
    bool other = false;
    for (const char* suffix : {".recording", ".part"}) {
        if (rest.endsWith(QLatin1String(suffix))) {
            rest.chop(qsizetype(std::strlen(suffix)));
            other = true;
            break;
        }
    }
    bool safety = false;
    if (rest.endsWith(QLatin1String(safetySuffix))) {
        rest.chop(qsizetype(std::strlen(safetySuffix)));
        safety = true;
    } else if (const qsizetype dot = rest.lastIndexOf('.'); dot > 0) {
        rest.truncate(dot);
    }
    return {rest, other ? TakeRole::other : safety ? TakeRole::safetyCopy : TakeRole::take};
}

// Whether a package holds the take: each of its take files, or, when no take file is left (a take that was
// killed and taken in from its safety copy), its safety copy. A name alone proves nothing.
bool isHeld(const QString& folder, const TakeFiles& files, LibraryAudio& library) {
    const QStringList& evidence = files.takes.isEmpty() ? files.safetyCopies : files.takes;
    return !evidence.isEmpty() && std::all_of(evidence.begin(), evidence.end(), [&](const QString& name) {
        return library.holds(QDir(folder).filePath(name));
    });
}

// Old entries go; "CorvaleRecordings" is never removed whole. The files of a take ("rec-…") go together,
// once all of them are old and a package of the library holds the take: until then they may be the only
// copy of a recording.
void sweep(const QString& folder, const QDateTime& cutoff) {
    if (!QFileInfo(folder).isDir() || QFileInfo(folder).isSymLink()) {
        return;
    }
    QMap<QString, TakeFiles> takes;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name == QLatin1String(recordingsName)) {
            continue; // swept on its own
        }
        const QString path = QDir(folder).filePath(name);
        const bool old = isOld(path, cutoff);
        if (!name.startsWith(QLatin1String("rec-"))) {
            if (old) {
                PackageFiles::removeTree(path);
            }
            continue;
        }
        const TakeEntry entry = takeEntryOf(name);
        TakeFiles& files = takes[entry.takeName];
        (entry.role == TakeRole::take         ? files.takes
         : entry.role == TakeRole::safetyCopy ? files.safetyCopies
                                              : files.others)
            .append(name);
        files.allOld = files.allOld && old;
    }
    LibraryAudio library;
    for (const TakeFiles& files : std::as_const(takes)) {
        if (!files.allOld || !isHeld(folder, files, library)) {
            continue;
        }
        for (const QStringList* names : {&files.takes, &files.safetyCopies, &files.others}) {
            for (const QString& name : *names) {
                PackageFiles::removeTree(QDir(folder).filePath(name));
            }
        }
    }
}

} // namespace

namespace MaintenanceCleaner {

void cleanTemporaryFiles(double olderThanHours, const QDateTime& now) {
    const QDateTime cutoff = now.addMSecs(qint64(-olderThanHours * 3600.0 * 1000.0));
    const QString temporary = AppPaths::temporaryFolder();
    sweep(temporary, cutoff);
    sweep(QDir(temporary).filePath(QLatin1String(recordingsName)), cutoff);
}

} // namespace MaintenanceCleaner
