#pragma once

// File names of exported videos, made from the project's name (outside text): always one safe file name,
// with the date stamp written in the Gregorian calendar with ASCII digits whatever the user's locale.

#include <QDateTime>
#include <QString>

namespace VideoExportNames {

// "<name>.mp4".
QString videoFileName(const QString& projectName);
// "<name>-short-yyyyMMdd-HHmmss.mp4" at the given local time.
QString shortFileName(const QString& projectName, const QDateTime& localTime);
// The stamp alone: "yyyyMMdd-HHmmss".
QString dateStamp(const QDateTime& localTime);

} // namespace VideoExportNames
