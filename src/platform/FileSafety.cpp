#include "platform/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Names stay within the usual 255-byte limit of file systems, with room for a suffix and an extension.
constexpr qsizetype maximumNameBytes = 200;

// Removes leading and trailing full stops and blanks (after simplified(), the only blank is ' '), in one
// pass each: no hidden name, no "." or "..", nothing the file system would trim.
void stripEnds(QString& name) {
    qsizetype begin = 0;
    while (begin < name.size() && (name[begin] == '.' || name[begin] == ' ')) {
        ++begin;
    }
    qsizetype end = name.size();
    while (end > begin && (name[end - 1] == '.' || name[end - 1] == ' ')) {
        --end;
    }
    name = name.sliced(begin, end - begin);
}

// Where to cut `name` (no unpaired surrogates) so that at most maximumNameBytes of UTF-8 remain: the end of
// the last whole character (grapheme cluster) within the limit, or of the last whole code point when the
// first character alone exceeds it. The string is walked once, and only the few characters around the cut
// are looked at for the character boundary.
qsizetype cutPosition(const QString& name) {
    qsizetype bytes = 0;
    qsizetype at = 0;
    while (at < name.size()) {
        const char16_t u = name[at].unicode();
        const bool pair = QChar::isHighSurrogate(u);
        const qsizetype size = pair ? 4 : u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (bytes + size > maximumNameBytes) {
            break;
        }
        bytes += size;
        at += pair ? 2 : 1;
    }
    if (at == name.size()) {
        return at;
    }
    // Whether `at` ends a character depends on what precedes it and on the code point that follows.
    const QString around = name.first(std::min(name.size(), at + 8));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around);
    finder.setPosition(at);
    if (finder.isAtBoundary()) {
        return at;
    }
    const qsizetype previous = finder.toPreviousBoundary();
    return previous > 0 ? previous : at;
}

} // namespace

namespace FileSafety {

bool writeAtomically(const QString& path, const QByteArray& data, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    if (file.write(data) != data.size()) {
        if (error) {
            *error = file.errorString();
        }
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

bool copyAtomically(const QString& from, const QString& to, QString* error) {
    const auto fail = [error](const QString& reason) {
        if (error) {
            *error = reason;
        }
        return false;
    };
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        return fail(in.errorString());
    }
    QSaveFile out(to); // commit() flushes the copy to disk before renaming it over `to`
    if (!out.open(QIODevice::WriteOnly)) {
        return fail(out.errorString());
    }
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), chunk.size());
        if (n < 0) {
            out.cancelWriting();
            return fail(in.errorString());
        }
        if (n == 0) {
            break;
        }
        if (out.write(chunk.constData(), n) != n) {
            const QString reason = out.errorString();
            out.cancelWriting();
            return fail(reason);
        }
    }
    if (!out.commit()) {
        return fail(out.errorString());
    }
    // The new name itself reaches the disk, so that a caller may remove the original afterwards.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

QString safeFileName(const QString& text, const QString& fallback) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(text[++i]);
            continue;
        }
        if (u == '/' || u == '\\') {
            out.append(QChar('-'));
        } else if (u == 0 || c.isSurrogate() || c.category() == QChar::Other_Control ||
                   c.category() == QChar::Other_Format || u == 0x2028 || u == 0x2029) {
            // A half of a surrogate pair has no UTF-8 form: it goes like a control character.
            out.append(QChar(' '));
        } else {
            out.append(c);
        }
    }
    out = out.simplified();
    stripEnds(out);
    const qsizetype cut = cutPosition(out);
    if (cut < out.size()) {
        out.truncate(cut);
        stripEnds(out);
    }
    return out.isEmpty() ? fallback : out;
}

std::optional<QString> pathInside(const QString& folder, const QString& name) {
    if (name.isEmpty() || safeFileName(name, QString()) != name || leadsOut(folder, name)) {
        return std::nullopt;
    }
    return QDir(folder).filePath(name);
}

bool leadsOut(const QString& folder, const QString& name) {
    const QFileInfo entry(QDir(folder).filePath(name));
    // Only a link can lead elsewhere: any other entry of the folder (or none yet) is inside it.
    if (!entry.isSymLink()) {
        return false;
    }
    const QString target = entry.canonicalFilePath();
    QString inside = QFileInfo(folder).canonicalFilePath();
    if (target.isEmpty() || inside.isEmpty()) {
        return true; // a link that leads nowhere
    }
    if (!inside.endsWith('/')) {
        inside += '/';
    }
    return !target.startsWith(inside);
}

QString uniqueName(const QString& folder, const QString& base, const QString& extension) {
    const QDir dir(folder);
    QString candidate = base + extension;
    for (int n = 2; QFileInfo::exists(dir.filePath(candidate)); ++n) {
        candidate = base + " " + QString::number(n) + extension;
    }
    return candidate;
}

std::optional<QString> writeUnderNewName(const QString& folder, const QString& base, const QString& extension,
                                         const QByteArray& data) {
    QByteArray temporary = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".new-XXXXXX")));
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return std::nullopt;
    }
    bool written = true;
    for (qsizetype at = 0; written && at < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + at, size_t(data.size() - at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        at += n > 0 ? n : 0;
    }
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    std::optional<QString> name;
    for (int n = 1; written && !name; ++n) {
        const QString candidate = n == 1 ? base + extension : base + " " + QString::number(n) + extension;
        const QByteArray target = QFile::encodeName(QDir(folder).filePath(candidate));
        if (::link(temporary.constData(), target.constData()) == 0) {
            name = candidate;
        } else if (errno != EEXIST) {
            written = false;
        }
    }
    ::unlink(temporary.constData());
    return name;
}

} // namespace FileSafety
