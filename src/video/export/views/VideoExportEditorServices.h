#pragma once

// The editor window's video services over this subsystem's engines: clap sync by ClapSync, and the video
// file by VideoExportEngine with the project's design (the design path when the design asks for it) and
// the design's pictures and cameras resolved inside the package.
//
// Threads: any thread; keeps no state.

#include "editor/VideoExportServices.h"
#include "video/export/VideoExportEngine.h"

#include <memory>

namespace VideoExportEditorServices {

std::shared_ptr<VideoExportServices> make();

// The engine's job for one export of the editor (the main camera is the project's first video track,
// used only when its file name is one safe name in the package's "Video" folder). Throws VideoExportError
// (noVideoTrack) without a usable main camera.
VideoExportJob job(const EditorVideoExport& request);

} // namespace VideoExportEditorServices
