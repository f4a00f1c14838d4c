/*
 * Connects the editor's video services to this subsystem's engines. EngineServices passes clap
 * sync straight to ClapSync and runs VideoExportEngine on a job built by job(). job() checks that
 * the project has a first video track and a saved package, then resolves that track's file inside
 * the package's video folder. It copies blocks, audio, options and output path from the request,
 * and builds the design from the project and the package's assets.
 */
#include "video/export/views/VideoExportEditorServices.h"

#include "document/CorvaleDocument.h"
#include "platform/FileSafety.h"
#include "video/export/ClapSync.h"
#include "video/export/ExportDesign.h"
#include "video/export/VideoExportAssets.h"

#include <QDir>

namespace {

// Holds no state of its own, so one instance from make() can be shared freely.
class EngineServices : public VideoExportServices {
public:
    std::optional<double> estimateOffset(const QString& videoPath, const QList<double>& clapTimes) override {
        return ClapSync::estimateOffset(videoPath, clapTimes);
    }

    // Reports true only for ExportOutcome::completed; any other outcome, a cancel included, comes
    // back as false. A VideoExportError thrown while building the job passes on to the caller.
    bool exportVideo(const EditorVideoExport& request, const std::function<void(double)>& progress,
                     const std::atomic<bool>* cancel) override {
        VideoExportControl control;
        control.progress = progress;
        control.cancel = cancel;
        return VideoExportEngine::exportVideo(VideoExportEditorServices::job(request), control) ==
               ExportOutcome::completed;
    }
};

} // namespace

namespace VideoExportEditorServices {

std::shared_ptr<VideoExportServices> make() {
    return std::make_shared<EngineServices>();
}

VideoExportJob job(const EditorVideoExport& request) {
    const CorvaleProject& project = request.project;
    // An unsaved package has no folder to look in, so it is treated the same as a project without
    // video.
    if (project.videoTracks.isEmpty() || request.packagePath.isEmpty()) {
        throw VideoExportError::noVideoTrack();
    }
    // Yields nothing unless the track's file name resolves to a path inside the package's video
    // folder.
    const auto camera =
        FileSafety::pathInside(QDir(request.packagePath).filePath(CorvaleDocument::videoFolderName),
                               project.videoTracks.first().fileName);
    if (!camera) {
        throw VideoExportError::noVideoTrack();
    }
    VideoExportJob job;
    job.mainCamera = {*camera, project.videoTracks.first().offset};
    job.blocks = project.blocks;
    job.mixedAudioPath = request.mixedAudioPath;
    job.options = request.options;
    job.outputPath = request.outputPath;
    const VideoExportAssets assets = VideoExportAssets::of(project, request.packagePath);
    // The design is built from the project's blocks and groups and the package's assets, and is
    // handed job.extraCameras as well.
    job.design = ExportDesign::build(project.videoDesign, request.options, project.blocks, project.groups,
                                     assets, job.extraCameras);
    return job;
}

} // namespace VideoExportEditorServices
