/*
 * Carries out the package file work with POSIX calls. Replacing writes fill a hidden ".~part-"
 * file beside the destination, flush and fsync it, and then renameInto() puts it in place.
 * moveReplacing() renames, and falls back to copyReplacing() when the two paths are on different
 * file systems. listNames() hides the ".~part-" files and removePartialFiles() deletes the ones
 * that interrupted writes left behind. A process-wide test hook runs before each rename.
 */
#include "document/PackageFiles.h"

#include "document/DocumentErrors.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdio.h>
#include <unistd.h>

namespace {

// The mark shared by partialPathBeside(), listNames() and removePartialFiles(); changing it in one
// place alone would show or keep stray temporary files.
constexpr auto partialPrefix = ".~part-";

// Reads errno, so it must be called before any other call that could change errno.
QString systemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A fresh UUID name in the destination's own folder, so the later rename never crosses a file
// system.
QString partialPathBeside(const QString& destination) {
    const QFileInfo info(destination);
    return info.dir().filePath(QString::fromLatin1(partialPrefix) +
                               QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// Empty unless setBeforeRenameHookForTesting() set it; an empty hook is not called.
std::function<void(const QString&)> beforeRenameHook;

// The reason is taken before the partial file is removed, because the removal may change errno. A
// failed rename leaves no temporary file behind.
void renameInto(const QString& from, const QString& to) {
    if (beforeRenameHook) {
        beforeRenameHook(to);
    }
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        const QString reason = systemReason();
        QFile::remove(from);
        throw DocumentErrors::file(DocumentErrors::FileCode::copyFailed,
                                   QStringLiteral("ファイルを保存できませんでした。"), reason);
    }
}

} // namespace

namespace PackageFiles {

// Examples: ("take.wav", 3) gives "take-3.wav", ("a.tar.gz", 2) gives "a.tar-2.gz", and
// (".hidden", 2) gives ".hidden-2", because a dot at index 0 does not count as an extension.
QString hyphenCandidate(const QString& preferred, int n) {
    if (n <= 1) {
        return preferred;
    }
    const qsizetype dot = preferred.lastIndexOf('.');
    if (dot <= 0) {
        return preferred + "-" + QString::number(n);
    }
    return preferred.left(dot) + "-" + QString::number(n) + preferred.mid(dot);
}

QString reserveName(const QString& folder, const QString& preferred,
                    const std::function<bool(const QString&)>& alsoTaken) {
    const QDir dir(folder);
    // Counts up from 1 until a create succeeds. Names that alsoTaken rejects never touch the disk.
    // O_EXCL makes the test and the creation one step, so EEXIST only moves on to the next
    // candidate, while any other error throws.
    for (int n = 1;; ++n) {
        const QString candidate = hyphenCandidate(preferred, n);
        if (alsoTaken && alsoTaken(candidate)) {
            continue;
        }
        const QByteArray path = QFile::encodeName(dir.filePath(candidate));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            throw DocumentErrors::file(DocumentErrors::FileCode::writeFailed,
                                       QStringLiteral("ファイルを作成できませんでした。"), systemReason());
        }
    }
}

void copyReplacing(const QString& source, const QString& destination) {
    // The source is opened before the partial file is created, so a source that cannot be read
    // leaves nothing behind. NewOnly refuses to reuse an existing file of that name.
    const QString partial = partialPathBeside(destination);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        throw DocumentErrors::file(DocumentErrors::FileCode::readFailed,
                                   QStringLiteral("ファイルを読み込めませんでした。"), in.errorString());
    }
    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        throw DocumentErrors::file(DocumentErrors::FileCode::copyFailed,
                                   QStringLiteral("ファイルをコピーできませんでした。"), out.errorString());
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    // Copies in 1 MiB steps. A negative count is a read error and zero is the end of the file;
    // each failure removes the partial file before it throws.
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) {
            const QString reason = in.errorString();
            out.close();
            QFile::remove(partial);
            throw DocumentErrors::file(DocumentErrors::FileCode::readFailed,
                                       QStringLiteral("ファイルを読み込めませんでした。"), reason);
        }
        if (got == 0) {
            break;
        }
        if (out.write(buffer.constData(), got) != got) {
            const QString reason = out.errorString();
            out.close();
            QFile::remove(partial);
            throw DocumentErrors::file(DocumentErrors::FileCode::copyFailed,
                                       QStringLiteral("ファイルをコピーできませんでした。"), reason);
        }
    }
    // flush() hands Qt's buffer to the descriptor, and fsync() makes the content durable before
    // the rename makes it visible.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        const QString reason = out.errorString();
        out.close();
        QFile::remove(partial);
        throw DocumentErrors::file(DocumentErrors::FileCode::copyFailed,
                                   QStringLiteral("ファイルをコピーできませんでした。"), reason);
    }
    out.close();
    renameInto(partial, destination);
}

void writeReplacing(const QByteArray& data, const QString& destination) {
    const QString partial = partialPathBeside(destination);
    QFile out(partial);
    // The checks short-circuit, so the first failing step stops the rest, and errorString()
    // reports that step.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(data) != data.size() ||
        !out.flush() || ::fsync(out.handle()) != 0) {
        const QString reason = out.errorString();
        out.close();
        QFile::remove(partial);
        throw DocumentErrors::file(DocumentErrors::FileCode::writeFailed,
                                   QStringLiteral("ファイルを書き込めませんでした。"), reason);
    }
    out.close();
    renameInto(partial, destination);
}

// The hook runs here too, before the move. Within one file system the rename replaces the
// destination in one step. EXDEV (different file systems) falls back to a whole copy followed by
// removing the source, and a failed removal is ignored. Any other error throws.
void moveReplacing(const QString& source, const QString& destination) {
    if (beforeRenameHook) {
        beforeRenameHook(destination);
    }
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0) {
        return;
    }
    if (errno != EXDEV) {
        throw DocumentErrors::file(DocumentErrors::FileCode::copyFailed,
                                   QStringLiteral("ファイルを移動できませんでした。"), systemReason());
    }
    copyReplacing(source, destination);
    QFile::remove(source);
}

bool renameNoReplace(const QString& from, const QString& to) {
    // renameat2 with RENAME_NOREPLACE is the Linux call that does the existence test and the
    // rename atomically; EEXIST is the expected refusal.
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    throw DocumentErrors::file(DocumentErrors::FileCode::writeFailed,
                               QStringLiteral("ファイルを保存できませんでした。"), systemReason());
}

// Errors go into `ignored`, so this never throws. remove_all removes a symbolic link itself rather
// than what it points to.
void removeTree(const QString& path) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ignored);
}

void ensureFolder(const QString& path) {
    // An existing folder returns at once; a plain file at `path` makes mkpath fail and throw.
    if (QFileInfo(path).isDir()) {
        return;
    }
    if (!QDir().mkpath(path)) {
        throw DocumentErrors::file(DocumentErrors::FileCode::folderFailed,
                                   QStringLiteral("フォルダを作成できませんでした。"), path);
    }
}

QStringList listNames(const QString& folder) {
    // Hidden and system entries are included and "." and ".." are left out, sorted by name.
    QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    names.removeIf([](const QString& n) { return n.startsWith(QLatin1String(partialPrefix)); });
    return names;
}

QStringList listNamesInside(const QString& folder) {
    QStringList names = listNames(folder);
    // Drops each name for which FileSafety::leadsOut(folder, name) holds.
    names.removeIf([&folder](const QString& n) { return FileSafety::leadsOut(folder, n); });
    return names;
}

void removePartialFiles(const QString& folder) {
    const QDir dir(folder);
    // Only entries directly in `folder` are touched, and only files; a failed removal is ignored.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(QLatin1String(partialPrefix))) {
            QFile::remove(dir.filePath(name));
        }
    }
}

void setBeforeRenameHookForTesting(std::function<void(const QString& destination)> hook) {
    beforeRenameHook = std::move(hook);
}

bool removeFile(const QString& path) {
    return QFile::remove(path);
}

// Only the path is composed here; no file is created until a caller writes one.
TemporaryFile::TemporaryFile(const QString& prefix, const QString& extension)
    : m_path(QDir(AppPaths::temporaryFolder())
                 .filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + extension)) {}

TemporaryFile::~TemporaryFile() {
    // Removes whatever is at the path by then; if nothing was written, the call just returns
    // false.
    QFile::remove(m_path);
}

} // namespace PackageFiles
