/*
 * Copies a chosen image into the app's temporary folder under a unique name. The copy's lifetime
 * is tied to a shared_ptr, and the last release runs the destructor that removes the file.
 */
#include "hosting/screens/TemporaryArtworkCopy.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

std::shared_ptr<TemporaryArtworkCopy> TemporaryArtworkCopy::make(const QString& source) {
    const QFileInfo info(source);
    if (!info.isFile() || !info.isReadable() || info.size() > maximumBytes) {
        return nullptr;
    }
    QString extension;
    for (const QChar c : info.suffix()) {
        // Keeps ASCII letters and digits only, capped at eight: "jpég" becomes "jpg", and a suffix
        // with nothing left becomes "img".
        if (c.isLetterOrNumber() && c.unicode() < 128) {
            extension += c;
        }
    }
    extension = extension.left(8);
    if (extension.isEmpty()) {
        extension = QStringLiteral("img");
    }
    const QString folder = AppPaths::temporaryFolder();
    const QString path = folder + QStringLiteral("/artwork-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') + extension;
    if (!QFile::copy(source, path)) {
        QFile::remove(path);
        return nullptr;
    }
    return std::shared_ptr<TemporaryArtworkCopy>(new TemporaryArtworkCopy(path));
}

TemporaryArtworkCopy::~TemporaryArtworkCopy() {
    QFile::remove(m_path);
}
