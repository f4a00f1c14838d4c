#pragma once

// The sweep of old temporary files, run once at launch in the background.
//
// Only our private temporary folder is swept (never the system's shared one), then its
// "CorvaleRecordings" subfolder. An entry is removed whole when its own modification date is strictly
// older than the cutoff or cannot be read; a folder is judged by its own date, not by its contents.
// Symbolic links are removed as links and never followed. "CorvaleRecordings" itself is never removed
// whole.
//
// Recording takes are the exception: a take that was never imported is the only copy of a recording. The
// files of one take ("rec-<time>.m4a" or ".wav", its safety copy "rec-<time>.safety.wav", its marker and
// left-overs) are removed together, and only once all are old and a package of the library holds that
// very take: a file of an "Audio" folder with the same size and the same content mark (a hash of the
// size, the first and last 64 KiB and sixteen slices between them), whatever its name. A file of the
// same name and other content proves nothing. The library is listed only when an old take is in question,
// and only files of a take's size are read; links that lead out of the library, a package or its "Audio"
// folder are not followed (a link to the take is no copy of it).
//
// Threads: any thread; touches nothing but the file system.

#include <QDateTime>
#include <QString>

namespace MaintenanceCleaner {

// Sweeps with the cutoff `now` − `olderThanHours` hours. Never throws; failures are ignored.
void cleanTemporaryFiles(double olderThanHours, const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace MaintenanceCleaner
