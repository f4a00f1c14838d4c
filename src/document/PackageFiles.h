#pragma once

// File work of the package folders: names reserved atomically, copies that appear whole.
//
// A media file enters a folder in two steps. reserveName() creates an empty file under the first free
// candidate with an exclusive create, so two operations (or two programs) can never pick the same name;
// the content is then copied to a hidden temporary name beside it and renamed over the reservation when
// whole. A reader therefore sees either the empty reservation or the whole file, never a torn one, and
// no existing file is ever overwritten by a second import.
//
// Threads: every function may run on any thread; none keeps state.

#include <QString>
#include <QStringList>
#include <functional>

namespace PackageFiles {

// The candidate for round `n` of the hyphen rule: `preferred` for n = 1, else base + "-" + n + "." +
// extension (base and extension split at the last full stop; a name without extension gets no full stop).
QString hyphenCandidate(const QString& preferred, int n);

// Creates an empty file in `folder` under the first candidate of the hyphen rule that exists neither on
// disk nor in `alsoTaken` and returns its name. `preferred` must already be one safe file name. Throws a
// DomainError when the folder cannot be written.
QString reserveName(const QString& folder, const QString& preferred,
                    const std::function<bool(const QString&)>& alsoTaken = {});

// Copies `source` to `destination` through a hidden temporary file beside it and a rename; an existing
// `destination` (a reservation) is replaced only by the whole copy. Throws a DomainError on failure and
// leaves no temporary file.
void copyReplacing(const QString& source, const QString& destination);

// Writes `data` to `destination` the same way.
void writeReplacing(const QByteArray& data, const QString& destination);

// Moves `source` to `destination` (a rename, or a copy and removal across file systems).
void moveReplacing(const QString& source, const QString& destination);

// For tests: called with the destination after a replacing write is whole and before its rename, and
// before a move. A test
// throws from it to stand for a crash at that moment (the hidden temporary file then stays behind).
void setBeforeRenameHookForTesting(std::function<void(const QString& destination)> hook);

// Renames `from` to `to` unless `to` exists (in which case nothing happens and false is returned); the
// test and the rename are one step of the file system. Throws a DomainError for any other failure.
bool renameNoReplace(const QString& from, const QString& to);

// Removes a file or a folder with everything in it; links are removed, never followed.
void removeTree(const QString& path);

// Creates `path` with its parents; throws a DomainError when that fails.
void ensureFolder(const QString& path);

// The names of the entries in `folder`, sorted, without our hidden temporary files; empty when the folder
// cannot be listed.
QStringList listNames(const QString& folder);

// listNames() without the entries that lead out of `folder` through a symbolic link (FileSafety::leadsOut):
// what a package or the library holds.
QStringList listNamesInside(const QString& folder);

// Removes the hidden temporary files that interrupted replacing writes left directly in `folder`.
void removePartialFiles(const QString& folder);

// Removes a file; returns false when it could not be removed (callers decide whether that matters).
bool removeFile(const QString& path);

// A fresh name in the private temporary folder (`prefix`, a new UUID, `extension`); whatever was written
// there is removed when it goes, on every way out.
class TemporaryFile {
public:
    TemporaryFile(const QString& prefix, const QString& extension);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace PackageFiles
