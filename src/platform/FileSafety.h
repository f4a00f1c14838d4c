#pragma once

// Writing files whole, and turning outside text into file names.
//
// Every file written for the user goes to a temporary name beside its target and is renamed into place
// when whole: a failure leaves the previous file untouched. Names that come from a file, a peer, a server
// or the user are reduced to one safe file name before they become part of a path.

#include <QByteArray>
#include <QString>
#include <optional>

namespace FileSafety {

// Writes `data` to `path` whole or not at all. On failure returns false and, when given, sets `error`
// to the system's reason.
bool writeAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Copies the file `from` to `to` whole or not at all: the copy is written beside `to`, flushed to disk and
// renamed over it (replacing a file there), and the folder's new entry is flushed too. On failure returns
// false, leaves `to` as it was and nothing beside it, and, when given, sets `error` to the system's reason.
bool copyAtomically(const QString& from, const QString& to, QString* error = nullptr);

// Reduces `text` to one file name: no separators, no control characters, no leading dots (so neither
// "." nor ".." nor a hidden name), no trailing blanks or dots, at most 200 bytes of UTF-8 (a longer name
// is cut after its last whole character within the limit). An empty result becomes `fallback`. The
// result is its own safe name. Takes time in proportion to the length of `text`.
QString safeFileName(const QString& text, const QString& fallback = QStringLiteral("untitled"));

// `folder` + "/" + `name` when `name` is already one safe file name (as safeFileName would leave it) and
// the entry does not lead out of `folder` (leadsOut); nothing otherwise. Used to open files whose names
// were read from a stored file, and every entry of a project package.
std::optional<QString> pathInside(const QString& folder, const QString& name);

// Whether the entry `name` (one name, no separator) of `folder` is a symbolic link whose target, followed
// to the end, is not inside `folder` (compared by canonical paths) or does not exist. An entry that is no
// link, or that does not exist yet, stays inside. Used for names listed from the disk, which are not held
// to safeFileName.
bool leadsOut(const QString& folder, const QString& name);

// A name in `folder` that does not exist yet: `base` + `extension`, else `base` + " 2" + `extension`, …
// `extension` includes its dot or is empty.
QString uniqueName(const QString& folder, const QString& base, const QString& extension);

// Writes `data` whole into `folder` as a new file named as uniqueName would name it, and returns that name;
// nothing on failure, leaving nothing behind. It never replaces or writes through an entry that is there,
// even one that appears while it writes (another writer of the same name, a link): the file is written and
// flushed under a temporary name and then given the first free name by a link, which fails on a taken name
// instead of replacing it. `folder` must exist.
std::optional<QString> writeUnderNewName(const QString& folder, const QString& base, const QString& extension,
                                         const QByteArray& data);

} // namespace FileSafety
