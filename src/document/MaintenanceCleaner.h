#pragma once

// The sweep of old temporary files, run once at launch in the background.
//
// Only our private temporary folder is swept (never the system's shared one), then its
// "CorvaleRecordings" subfolder. An entry is removed whole when its own modification date is strictly
// older than the cutoff or cannot be read; a folder is judged by its own date, not by its contents.
// Symbolic links are removed as links and never followed. Recording takes ("rec-…" and their
// ".safety.wav" copies) are removed only once a package of the library holds the take: a take that was
// never imported is the only copy of a recording. "CorvaleRecordings" itself is never removed whole, for
// the same reason.
//
// Threads: any thread; touches nothing but the file system.

#include <QDateTime>
#include <QSet>
#include <QString>

namespace MaintenanceCleaner {

// Sweeps with the cutoff `now` − `olderThanHours` hours. Never throws; failures are ignored.
void cleanTemporaryFiles(double olderThanHours, const QDateTime& now = QDateTime::currentDateTimeUtc());

// Runs cleanTemporaryFiles on a background thread of low priority; returns at once.
void startCleaningInBackground(double olderThanHours = 24.0);

// The names of the audio files held by the packages of the library (what counts as imported).
QSet<QString> importedAudioNames();

} // namespace MaintenanceCleaner
