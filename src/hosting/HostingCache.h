#pragma once

// The last known list of the user's shows, "hosting-shows.json" in the Application Support folder, so that
// the list is on screen at start before the service answers. A cache only: written whole (temporary file,
// then rename) and read all or nothing; its failures are not reported.

#include "hosting/HostingRecords.h"

#include <QList>
#include <QString>

namespace HostingCache {

QString filePath();
// Writes the list as a compact JSON array; a failure leaves the previous file.
void saveShows(const QList<RemoteShowSummary>& shows);
// The stored list; empty when the file is absent, unreadable or does not decode as a whole.
QList<RemoteShowSummary> loadShows();
// Removes the file; no file is no failure.
void clear();

} // namespace HostingCache
