#include "platform/FileSafety.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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

QString safeFileName(const QString& text, const QString& fallback) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '/' || u == '\\' || u == 0 || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format || u == 0x2028 || u == 0x2029) {
            out.append(u == '/' || u == '\\' ? QChar('-') : QChar(' '));
            continue;
        }
        out.append(c);
    }
    out = out.simplified();
    while (out.startsWith('.')) {
        out.remove(0, 1);
    }
    while (out.endsWith('.') || out.endsWith(' ')) {
        out.chop(1);
    }
    // Keep within the usual 255-byte limit of file systems, with room for a suffix and an extension.
    while (out.toUtf8().size() > 200) {
        out.chop(1);
        // Never leave half of a surrogate pair.
        if (!out.isEmpty() && out.back().isHighSurrogate()) {
            out.chop(1);
        }
    }
    out = out.trimmed();
    return out.isEmpty() ? fallback : out;
}

std::optional<QString> pathInside(const QString& folder, const QString& name) {
    if (name.isEmpty() || safeFileName(name, QString()) != name) {
        return std::nullopt;
    }
    return QDir(folder).filePath(name);
}

QString uniqueName(const QString& folder, const QString& base, const QString& extension) {
    const QDir dir(folder);
    QString candidate = base + extension;
    for (int n = 2; QFileInfo::exists(dir.filePath(candidate)); ++n) {
        candidate = base + " " + QString::number(n) + extension;
    }
    return candidate;
}

} // namespace FileSafety
