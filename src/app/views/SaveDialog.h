#pragma once

// Where the program asks the user to save a file: Qt's file dialog in save mode, started in the folder
// that the last save of the same kind went to and listing only files of that kind.
//
// A file's kind is its suffix ("m4a", "srt", "corvale"…). The folder of every save is kept in the
// preferences under "lastSaveFolder.<kind>"; a folder that has gone since is forgotten and the dialog
// starts in the folder the caller suggests (or the Documents folder, or the home folder without one). The
// filter names the kind in Japanese where the program writes files of that kind, and the chosen name gets the
// suffix when the user leaves it off.
//
// Threads: main thread.

#include <QString>

class QFileDialog;
class QWidget;

namespace SaveDialog {

inline const QString folderKeyPrefix = QStringLiteral("lastSaveFolder.");

// The dialog's one filter for files like `fileName` ("AAC 音声 (*.m4a)").
QString filterFor(const QString& fileName);
// Where the dialog starts for `suggested` (a file name, or a path whose folder is the fallback): the
// remembered folder of its kind joined with its name, while that folder exists.
QString startPath(const QString& suggested);
// Remembers the folder of a path that was just saved.
void remember(const QString& savedPath);

// The dialog itself, window-modal over `parent` and not yet shown (tests drive it).
QFileDialog* make(QWidget* parent, const QString& title, const QString& suggested);
// Asks where to save `suggested`; the chosen path (remembered), or empty when cancelled.
QString ask(QWidget* parent, const QString& title, const QString& suggested);
// Asks for the folder that files of `kind` are saved into (several at once, named by the program): it
// starts in the folder the last save of that kind went to; the chosen folder (remembered), or empty.
QString askFolder(QWidget* parent, const QString& title, const QString& kind);

} // namespace SaveDialog
