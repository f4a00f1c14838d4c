#pragma once

// One short clip (a proposal of the short clip finder) exported as its own video: the programme sound of
// its blocks rendered and normalised, then either a portrait video of the camera cut to the same blocks
// with the project's design, or a portrait audiogram of that sound with the clip's captions.
//
// Design note
// -----------
// plan() takes everything from the project on the calling (main) thread, once; run() works only on the
// plan, on a worker thread, and never touches the document. The same short block list (the project's
// blocks with every speech and silence block outside the clip deleted, and the sound blocks kept only
// between the clip's first and last block) drives the sound and the picture, so both cover the same
// blocks. Captions of an audiogram are the kept speech blocks with visible text, timed on the short's own
// time line, which starts at 0 with its first kept block.
//
// Files: the short's sound is rendered to "short-<UUID>.wav" in the private temporary folder and removed
// when the run ends, whatever its outcome. The clip itself is written to the plan's output path (the
// temporary folder, named from the project name and the local time); the video engine and the audiogram
// write it whole or not at all. The caller hands it to the move dialog (AudioExport::moveFile).
//
// Threads: plan() on any thread that may read the project; run() on a worker thread; ShortExportRun runs
// it on its own thread and reports on the thread that owns it.

#include "model/CorvaleProject.h"
#include "video/export/AudiogramEngine.h"
#include "video/export/ExportThread.h"
#include "video/export/ShortsFinder.h"
#include "video/export/VideoExportAssets.h"
#include "video/export/VideoExportEngine.h"

#include <QDateTime>
#include <QObject>
#include <optional>

enum class ShortKind { video, audiogram };

// Everything one short export reads, copied from the project when it starts.
struct ShortExportPlan {
    QList<TranscriptBlock> blocks; // the short block list
    QList<AudiogramCue> captions;  // used by an audiogram
    QString title;                 // used by an audiogram
    QString outputPath;
    // The camera when a video is made (kind video and a camera file in the package); absent: audiogram.
    std::optional<VideoExportJob::Camera> camera;
    VideoExportOptions options; // portrait and fill; the rest from the project
    VideoDesign design;
    VideoExportAssets assets;
    QList<BlockGroup> groups;
    std::optional<QList<ChannelStrip>> strips;
    double masterGain = 1;
    bool normalizeLoudness = false;
    QString primaryAudioPath;
};

namespace ShortExport {

// Shown instead of starting when the project has no main recording on disk yet.
QString saveFirstText();
// Put before a failure's description.
QString failurePrefix();
// The default project name, for which an audiogram takes the clip's title instead.
inline const QString defaultProjectName = QStringLiteral("New Project");

// The captions of an audiogram from a short block list (see the design note).
QList<AudiogramCue> captionCues(const QList<TranscriptBlock>& blocks);

// The plan of one export, or nothing when `primaryAudioPath` is absent (the caller shows saveFirstText()).
// `packagePath` gives the camera file and the design's files; `outputFolder` is where the clip is written
// (the private temporary folder when empty); `now` is the local time of the file name's stamp.
std::optional<ShortExportPlan> plan(const CorvaleProject& project, const std::optional<QString>& packagePath,
                                    const std::optional<QString>& primaryAudioPath,
                                    const ShortCandidate& candidate, ShortKind kind, const QDateTime& now,
                                    const QString& outputFolder = {});

// Renders, normalises and writes the clip. Progress is 0 while the sound is prepared, then the video
// engine's or the audiogram's. Throws what the audio export, the video engine or the audiogram throw;
// the short's sound file is gone afterwards in every case.
ExportOutcome run(const ShortExportPlan& plan, const VideoExportControl& control = {});

} // namespace ShortExport

// One short export on a worker thread, for the shorts sheet: progress and the outcome arrive as signals on
// the thread that owns the run. Its busy flag is its own, apart from the audio and the video export.
class ShortExportRun : public QObject {
    Q_OBJECT
public:
    explicit ShortExportRun(QObject* parent = nullptr);
    ~ShortExportRun() override; // cancels and waits for a running export

    // Starts the export; false (nothing started) while another export of this run is busy.
    bool start(ShortExportPlan plan);
    void cancel();
    bool isBusy() const { return m_thread.isBusy(); }

signals:
    void progressChanged(double fraction);
    // completed: the clip is at `outputPath`. Cancelled: both false and errorText empty. Failed: errorText
    // is "ショートの書き出しに失敗: " and the error's description.
    void finished(bool completed, const QString& outputPath, const QString& errorText);

private:
    ExportThread m_thread{this};
};
