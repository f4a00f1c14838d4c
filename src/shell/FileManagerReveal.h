#pragma once

// Shows a file or folder in the user's file manager, selected: through the freedesktop file-manager
// interface on the session bus (org.freedesktop.FileManager1, ShowItems), or, when no file manager
// answers there, by opening the folder that holds it.
//
// Threads: main thread; returns at once, the file manager is asked without waiting.

#include <QString>
#include <QUrl>
#include <functional>

namespace FileManagerReveal {

// Shows `path` selected. `openFolder` opens a folder when the bus has no file manager (the desktop's
// default handler unless a test gives its own).
void reveal(const QString& path, std::function<bool(const QUrl& folder)> openFolder = {});

} // namespace FileManagerReveal
