/*
 * Plans and runs the export of one short clip. plan() copies all it needs from the project into a
 * ShortExportPlan. run() mixes the short's sound to a temporary WAV and passes it to the video
 * engine when the plan has a camera, or to the audiogram otherwise. ShortExportRun hands run() to
 * an ExportThread and turns its callbacks into signals.
 */
#include "video/export/ShortExport.h"

#include "audio/AudioExport.h"
#include "document/CorvaleDocument.h"
#include "model/EditedTimeline.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"
#include "video/export/ExportDesign.h"
#include "video/export/VideoExportNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>

namespace ShortExport {

QString saveFirstText() {
    return QStringLiteral("先にプロジェクトを保存してください");
}

QString failurePrefix() {
    return QStringLiteral("ショートの書き出しに失敗: ");
}

QList<AudiogramCue> captionCues(const QList<TranscriptBlock>& blocks) {
    // On the listed timeline: every block that is not deleted moves the cursor, short ones too.
    QList<AudiogramCue> cues;
    // The listing timeline gives each kept block a span and a programme start, so cues are timed
    // on the short's own timeline, not on the source recording.
    const EditedTimeline listed = EditedTimeline::listing(blocks);
    for (const EditedTimeline::Span& span : listed.spans()) {
        const TranscriptBlock& b = blocks[span.blockIndex];
        if (b.kind == BlockKind::speech) {
            const QString text = b.text.trimmed();
            // Blocks whose text is only whitespace give no cue, but their span still moves the
            // start of the cues after them.
            if (!text.isEmpty())
                cues.append({text, span.programStart.seconds(), span.length()});
        }
    }
    return cues;
}

std::optional<ShortExportPlan> plan(const CorvaleProject& project, const std::optional<QString>& packagePath,
                                    const std::optional<QString>& primaryAudioPath,
                                    const ShortCandidate& candidate, ShortKind kind, const QDateTime& now,
                                    const QString& outputFolder) {
    // An absent or empty path gives no plan; the caller shows saveFirstText() instead.
    if (!primaryAudioPath || primaryAudioPath->isEmpty())
        return std::nullopt;
    ShortExportPlan p;
    p.blocks = ShortsFinder::shortBlocks(project.blocks, candidate);
    p.captions = captionCues(p.blocks);
    // With the default project name the clip's own title is used, so an unnamed project does not
    // title every audiogram "New Project".
    p.title = project.name == defaultProjectName ? candidate.title : project.name;
    const QString folder = outputFolder.isEmpty() ? AppPaths::temporaryFolder() : outputFolder;
    p.outputPath = QDir(folder).filePath(VideoExportNames::shortFileName(project.name, now));
    // A camera is set only for kind video, a first video track, a package path and a file name
    // that pathInside accepts; if any of these fails, the plan stays without a camera and run()
    // makes an audiogram, even when a video was asked for.
    if (kind == ShortKind::video && !project.videoTracks.isEmpty() && packagePath) {
        const VideoTrack& track = project.videoTracks.first();
        const QString videoFolder = QDir(*packagePath).filePath(CorvaleDocument::videoFolderName);
        if (const auto path = FileSafety::pathInside(videoFolder, track.fileName))
            p.camera = VideoExportJob::Camera{*path, track.offset};
    }
    // Portrait and fill are fixed for every short; the remaining options follow the project's own
    // video export settings.
    p.options.aspect = VideoExportOptions::Aspect::portrait;
    p.options.layout = VideoExportOptions::Layout::fill;
    p.options.captions = project.videoExport.captions;
    p.options.resolution = project.videoExport.resolution;
    p.options.quality = project.videoExport.quality;
    p.options.audio = project.videoExport.audio;
    p.options.codec = project.videoExport.codec;
    p.design = project.videoDesign;
    p.assets = VideoExportAssets::of(project, packagePath);
    p.groups = project.groups;
    p.strips = project.mixerStrips;
    p.masterGain = project.masterGain;
    p.normalizeLoudness = project.normalizeLoudness;
    p.primaryAudioPath = *primaryAudioPath;
    return p;
}

ExportOutcome run(const ShortExportPlan& plan, const VideoExportControl& control) {
    // A fresh UUID, upper case and without braces, keeps two shorts from writing the same mix
    // file.
    const QString audio =
        QDir(AppPaths::temporaryFolder())
            .filePath(QStringLiteral("short-%1.wav")
                          .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    // The destructor removes the mix file on every return and also when an exception unwinds the
    // stack, so no outcome leaves the WAV behind.
    struct RemoveOnExit {
        QString path;
        ~RemoveOnExit() { QFile::remove(path); }
    } cleanup{audio};

    // Progress is 0 during the mix, since the audio export gets only the cancel flag and reports
    // no progress here.
    if (control.progress)
        control.progress(0);
    ExportControl audioControl;
    audioControl.cancel = control.cancel;
    AudioExport::Request mix;
    mix.source = plan.primaryAudioPath;
    mix.blocks = plan.blocks;
    mix.format = ExportFormat::wav;
    mix.target = audio;
    mix.strips = plan.strips;
    mix.masterGain = plan.masterGain;
    // The folder of the primary recording is given as the place where the mix looks for its audio
    // files.
    mix.audioDirectory = QFileInfo(plan.primaryAudioPath).absolutePath();
    mix.normalizeLoudness = plan.normalizeLoudness;
    // A failed loudness step leaves the short at the level it was rendered at.
    if (AudioExport::run(mix, audioControl).outcome == ExportOutcome::cancelled)
        return ExportOutcome::cancelled;

    // The picture reads the same short block list as the mix, so the cut video and the sound cover
    // the same blocks.
    if (plan.camera) {
        VideoExportJob job;
        job.mainCamera = *plan.camera;
        job.blocks = plan.blocks;
        job.mixedAudioPath = audio;
        job.options = plan.options;
        job.design = ExportDesign::build(plan.design, plan.options, plan.blocks, plan.groups, plan.assets,
                                         job.extraCameras);
        // Without a built design, whatever extraCameras holds is dropped, so the engine gets only
        // the main camera.
        if (!job.design)
            job.extraCameras.clear();
        job.outputPath = plan.outputPath;
        return VideoExportEngine::exportVideo(job, control);
    }

    // Without a camera, the audiogram draws the mixed sound with the plan's title, telop style and
    // captions.
    AudiogramRequest request;
    request.audioPath = audio;
    request.aspect = VideoExportOptions::Aspect::portrait;
    request.title = plan.title;
    request.telop = plan.design.telop;
    request.captions = plan.captions;
    request.audio = plan.options.audio;
    request.outputPath = plan.outputPath;
    return AudiogramEngine::render(request, control);
}

} // namespace ShortExport

ShortExportRun::ShortExportRun(QObject* parent) : QObject(parent) {}

ShortExportRun::~ShortExportRun() = default;

bool ShortExportRun::start(ShortExportPlan plan) {
    // The path is copied before the plan is moved into the work lambda, because after the move it
    // can no longer be read from plan.
    const QString path = plan.outputPath;
    return m_thread.start(
        [plan = std::move(plan)](const VideoExportControl& control) {
            return ShortExport::run(plan, control) == ExportOutcome::completed;
        },
        [](const std::exception& e) { return ShortExport::failurePrefix() + errorText(e); },
        [this](double fraction) { emit progressChanged(fraction); },
        [this, path](bool completed, const QString& error) {
            // A path is reported only when the export completed; cancelled and failed runs report
            // an empty path.
            emit finished(completed, completed ? path : QString(), error);
        });
}

void ShortExportRun::cancel() {
    m_thread.cancel();
}
