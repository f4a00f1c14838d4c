#pragma once

// What the library lists of a package, read cheaply and kept while the package is unchanged.
//
// A row of the library needs the number of transcript blocks and whether the project holds tracks, not
// the project itself: ProjectSummaries::read() takes those (and the number of video tracks) from
// "project.json" by parsing it into the codec's flat tape and counting, without building a single block, word
// or track. It refuses what decoding the whole project refuses for the file's shape (text that is no JSON, a
// top level that is no object, "blocks" or "tracks" that are no lists of objects); the fields inside the
// blocks and tracks are not read, so a file broken only there still counts its blocks here.
//
// LibrarySummaryCache keeps one summary per package path, process-wide, and trusts it only while the
// files it was read from are unchanged: "project.json" and the "Audio" folder with the same device, inode,
// size, modification and change time. A saved project (written beside and renamed into place) is a new
// file, a take added to or removed from "Audio" changes the folder, a renamed package is a new path: each
// is read again. Entries of packages that a scan no longer finds are dropped. The table is stored in the
// application data folder after a scan that changed it and read back at the first scan of the next run,
// so that a start does not read every project again.
//
// Threads: reentrant; the cache is shared by every thread (one lock around its table, none held while a
// file is read).

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <optional>

struct ProjectSummary {
    int blockCount = 0;
    int trackCount = 0;
    int videoTrackCount = 0;
};

namespace ProjectSummaries {

// The counts of "project.json" text. Throws JsonDecodingError.
ProjectSummary read(QByteArrayView json);

} // namespace ProjectSummaries

// What a row shows of one package, besides its name and path.
struct PackageSummary {
    int blockCount = 0;
    bool hasAudio = false;
    // Why the project could not be read ("" when it was): the text the user sees.
    QString problem;
    // The project's counts, when it was read.
    std::optional<ProjectSummary> project;
};

class LibrarySummaryCache {
public:
    static LibrarySummaryCache& shared();

    // The summary of the package at `packagePath` (an absolute path), from the table while its files are
    // unchanged, else read now.
    PackageSummary summary(const QString& packagePath);

    // Drops the entries of packages directly inside `folder` that are not in `kept` (absolute paths);
    // returns whether any went.
    bool forgetOthersIn(const QString& folder, const QStringList& kept);
    // Forgets everything, the files read by loadOnce() included (as a new process would start).
    void clear();

    // The table is kept between runs in one file: loadOnce() adds what `file` holds the first time it is
    // asked for that file (a missing, unreadable or foreign file adds nothing); store() writes the whole
    // table to it, whole or not at all. What the file holds is trusted exactly as the table is: only while
    // the stamps match the files on disk.
    void loadOnce(const QString& file);
    void store(const QString& file);
    // The file the table is kept in: "LibrarySummaries.bin" in the application data folder.
    static QString storedFile();

    // Frees what this thread keeps for its next read of a project (a few megabytes after a long one): for
    // the end of a burst of reads, on a thread that lives on idle.
    static void releaseThreadBuffers();

    // How many times a "project.json" was read since the program started (for tests and measurements).
    quint64 projectReads() const { return m_projectReads.load(); }

    // The files' identity, as the table compares it: a missing file has none.
    struct Stamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };

private:
    struct Entry {
        Stamp project;
        Stamp audio;
        ProjectSummary counts;
        bool projectRead = false; // counts hold a decoded project
        QString problem;
        bool audioChecked = false; // "Audio" was listed when its stamp was `audio`
        bool audioFiles = false;   // it holds a recording
    };

    std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
    QSet<QString> m_loadedFiles;
    std::atomic<quint64> m_projectReads{0};
};
