#include "model/StoredList.h"

#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <QDateTime>
#include <QJsonDocument>

namespace StoredList {

namespace {

// The stored value as bytes a person can read: data as it is, any other type as JSON.
QByteArray storedBytes(const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray) {
        return value.toByteArray();
    }
    return QJsonDocument::fromVariant(QVariantMap{{QStringLiteral("value"), value}}).toJson();
}

} // namespace

QString unreadableCopiesFolder() {
    return AppPaths::applicationSupportFolder() + QStringLiteral("/Unreadable Settings");
}

bool writeCopy(const QString& key) {
    Preferences& prefs = Preferences::shared();
    if (!prefs.contains(key)) {
        return true;
    }
    const QString folder = unreadableCopiesFolder();
    if (!AppPaths::ensureFolder(folder, true)) {
        return false;
    }
    const QString base = FileSafety::safeFileName(
        key + " " + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // Copies made in the same second (or an entry of that name put there otherwise) are numbered, never
    // replaced nor written through.
    return FileSafety::writeUnderNewName(folder, base, QStringLiteral(".json"), storedBytes(prefs.value(key)))
        .has_value();
}

} // namespace StoredList
