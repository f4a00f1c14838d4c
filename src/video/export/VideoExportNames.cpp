#include "video/export/VideoExportNames.h"

#include "platform/FileSafety.h"

#include <QLocale>

namespace VideoExportNames {

namespace {
// Room for the suffixes inside the file-name limit.
QString base(const QString& projectName) {
    return FileSafety::safeFileName(projectName.left(120), QStringLiteral("untitled"));
}
} // namespace

QString dateStamp(const QDateTime& localTime) {
    // QLocale::c() formats Gregorian dates with ASCII digits; the system locale might not.
    return QLocale::c().toString(localTime, QStringLiteral("yyyyMMdd-HHmmss"));
}

QString videoFileName(const QString& projectName) {
    return base(projectName) + QStringLiteral(".mp4");
}

QString shortFileName(const QString& projectName, const QDateTime& localTime) {
    return base(projectName) + QStringLiteral("-short-") + dateStamp(localTime) + QStringLiteral(".mp4");
}

} // namespace VideoExportNames
