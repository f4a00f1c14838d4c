#pragma once

// The transport bar's menu "ビデオ": import a camera file, the attached video with its offset, clap sync,
// the video export (through its options sheet), and taking the video out; and the hand-over of a finished
// video to the user.
//
// Threads: main thread only.

#include <QString>
#include <functional>

class EditorController;
class EditorVideoActions;
class QMenu;
class QWidget;
class VideoExportOptionsSheet;

namespace VideoMenu {

// Asks for one video file; empty when cancelled.
using FileChooser = std::function<QString()>;
// Moves a file where the user chooses; the new path, empty when cancelled. Throws on failure.
using FileMover = std::function<QString(const QString& file)>;

// The file panel for movie files.
QString chooseVideoFile(QWidget* parent);

// Adds the items to `menu` from the state of the video actions now; `sheetParent` carries the options sheet.
void fill(QMenu* menu, EditorVideoActions* video, QWidget* sheetParent, FileChooser chooseFile);

// Opens the options sheet (window-modal, deleted when closed); "書き出す" closes it and starts the export
// with the project's options of that moment.
VideoExportOptionsSheet* openOptionsSheet(QWidget* parent, EditorVideoActions* video);

// Offers a finished video: moved, a toast names the new file; cancelled, nothing is said (the file stays in
// the temporary folder); a failed move says why and where the file still is.
void offerVideo(EditorController* controller, const QString& file, const FileMover& move);

} // namespace VideoMenu
