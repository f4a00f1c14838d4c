#pragma once

// Handing a finished video (an export, a short clip or an audiogram, written to the private temporary
// folder) to where the user saves it.
//
// The move is a rename, or across file systems a whole copy beside the target renamed over it and then
// the removal of the exported file (PackageFiles::moveReplacing). When it fails, the exported file stays
// where it was and the error says where that is, so the user can still fetch the video.
//
// Threads: any thread; the copy across file systems takes as long as the file is large.

#include "video/export/VideoExportError.h"

#include <QString>

namespace VideoExportFiles {

// Moves `exported` to `target` (replacing a file there). Throws VideoExportError::moveFailed whose text
// gives the reason and the exported file's place; `exported` is then where it was and `target` as it was.
void moveExported(const QString& exported, const QString& target);

// "書き出したファイルは次の場所に残っています: " and the path.
QString keptFileText(const QString& exported);

} // namespace VideoExportFiles
