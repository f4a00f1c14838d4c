/*
 * Turns a project snapshot into the video engine's job and runs it: job() resolves the main camera
 * and builds the design, and run() passes the caller's progress and cancel flag to the engine.
 */
#include "video/export/ProjectVideoExport.h"

#include "document/CorvaleDocument.h"
#include "platform/FileSafety.h"
#include "video/export/ExportDesign.h"
#include "video/export/VideoExportAssets.h"

#include <QDir>

VideoExportJob ProjectVideoExport::job() const {
    if (project.videoTracks.isEmpty() || packagePath.isEmpty()) {
        throw VideoExportError::noVideoTrack();
    }
    // The track's file name must resolve inside the package's video folder; when pathInside gives
    // nothing, the export fails exactly as if the project had no video track.
    const auto camera = FileSafety::pathInside(QDir(packagePath).filePath(CorvaleDocument::videoFolderName),
                                               project.videoTracks.first().fileName);
    if (!camera) {
        throw VideoExportError::noVideoTrack();
    }
    VideoExportJob job;
    job.mainCamera = {*camera, project.videoTracks.first().offset};
    job.blocks = project.blocks;
    job.mixedAudioPath = mixedAudioPath;
    job.options = options;
    job.outputPath = outputPath;
    const VideoExportAssets assets = VideoExportAssets::of(project, packagePath);
    job.design = ExportDesign::build(project.videoDesign, options, project.blocks, project.groups, assets,
                                     job.extraCameras);
    return job;
}

bool ProjectVideoExport::run(const std::function<void(double)>& progress,
                             const std::atomic<bool>* cancel) const {
    VideoExportControl control;
    control.progress = progress;
    control.cancel = cancel;
    // job() is built first, so its noVideoTrack throws before the engine starts; any outcome other
    // than completed, such as cancelled, returns false.
    return VideoExportEngine::exportVideo(job(), control) == ExportOutcome::completed;
}
