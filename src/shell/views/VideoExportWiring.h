#pragma once

// What the shell hands an editor window of the video export subsystem: the services behind the video
// menu's clap sync and video export, and the shorts sheet with the short clip export it runs.
//
// Threads: main thread.

#include "video/export/views/ShortsSheet.h"

class EditorWindow;

namespace VideoExportWiring {

// Fills the video services and the shorts sheet of a newly opened editor window.
void fill(EditorWindow* window);

} // namespace VideoExportWiring
