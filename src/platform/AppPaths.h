#pragma once

// The folders the application keeps its files in.
//
// Everything lives in per-user folders: the library of packages in Documents, settings and presets in the
// application data folder, and every intermediate file in a private temporary folder (mode 0700 under the
// cache folder). The system's shared /tmp is never used for our files and never swept.
//
// Tests and throw-away runs move all of them below one folder, with setRoot() or the environment variable
// ZEPHIL_STUDIO_ROOT.

#include <QString>

namespace AppPaths {

// Moves every folder below `root` (an empty string goes back to the user's folders).
void setRoot(const QString& root);
QString root();

// Documents + "Library": one package per project.
QString libraryFolder();
// The user's Documents folder.
QString documentsFolder();
// Application Support: presets, templates, caches of the hosting client, speech models.
QString applicationSupportFolder();
// The private per-user temporary folder (created 0700).
QString temporaryFolder();
// "CorvaleRecordings" inside the temporary folder: takes while they are written.
QString recordingsFolder();
// The app-group folder "group.com.halvorin.Corvale" and its hand-off "Inbox" (both 0700).
QString appGroupFolder();
QString inboxFolder();
// The preferences file.
QString preferencesFile();

// Creates `path` and its parents when missing; a folder we create is made private to the user when
// `privateToUser` is set. Returns false when it cannot be created.
bool ensureFolder(const QString& path, bool privateToUser = false);

} // namespace AppPaths
