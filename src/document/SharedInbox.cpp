/*
 * Resolves the inbox folder from AppPaths and lists what waits in it. inboxURL gives the path only
 * when it already exists as a directory. pending builds on it and returns full paths, sorted by
 * name.
 */
#include "document/SharedInbox.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>

namespace SharedInbox {

std::optional<QString> inboxURL() {
    const QString path = AppPaths::inboxFolder();
    if (!QFileInfo(path).isDir()) {
        return std::nullopt;
    }
    return path;
}

QStringList pending() {
    const auto inbox = inboxURL();
    if (!inbox) {
        return {};
    }
    const QDir dir(*inbox);
    QStringList paths;
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        // Hidden entries are included by the listing flags, but names starting with a dot are
        // dropped here.
        if (!name.startsWith('.')) {
            paths << dir.filePath(name);
        }
    }
    return paths;
}

} // namespace SharedInbox
