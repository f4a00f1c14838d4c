#pragma once

// The video file of an edited project: the project as it was when the export started, its package, the
// programme sound already mixed (and normalised), the options and the target. The engine's job takes the
// project's design (the design path when the design asks for it) with the design's pictures and cameras
// resolved inside the package.
//
// Threads: any thread; keeps no state.

#include "model/CorvaleProject.h"
#include "video/export/VideoExportEngine.h"

#include <QString>
#include <atomic>
#include <functional>

struct ProjectVideoExport {
    CorvaleProject project; // its first video track is the main camera
    QString packagePath;
    QString mixedAudioPath;
    VideoExportOptions options;
    QString outputPath;

    // The engine's job (the main camera is the project's first video track, used only when its file name is
    // one safe name in the package's "Video" folder). Throws VideoExportError (noVideoTrack) without a usable
    // main camera.
    VideoExportJob job() const;

    // Writes `outputPath` whole or not at all. `progress` gets fractions from 0 to 1 (any thread); `cancel`
    // is read before every frame. False when cancelled. Throws VideoExportError with the failure's text.
    bool run(const std::function<void(double)>& progress, const std::atomic<bool>* cancel) const;
};
