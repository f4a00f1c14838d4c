/*
 * Carries out the editor's video actions: importing a camera video into the document, setting its
 * offset from clap or cue markers, removing the video tracks with an undo toast, and exporting a
 * video. Slow work runs on a pool of at most two threads, and each result comes back to the main
 * thread through runInBackground or whenFinished. Results are reported through the controller's
 * error signal, toasts and jobFinished, tagged "import", "sync" or "export". The offset estimator
 * and the video writer sit in replaceable functions (m_engines). An export shares a cancel flag
 * with its worker; the worker posts progress back as queued calls.
 */
#include "workspace/EditorVideoActions.h"

#include "app/ToastCenter.h"
#include "document/CorvaleDocument.h"
#include "document/DocumentErrors.h"
#include "editor/EditorController.h"
#include "editor/EditorJobs.h"
#include "guidance/AppNotifier.h"
#include "platform/AppPaths.h"
#include "platform/BackgroundWork.h"
#include "platform/FileSafety.h"
#include "video/export/ClapSync.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUuid>
#include <algorithm>

using EditorJobs::describe;
using EditorJobs::whenFinished;

namespace {

// What one run hands back to the main thread.
struct RunResult {
    // Stays false both when the mix is cancelled and when the writer returns false; the main
    // thread treats either as a stopped export.
    bool completed = false;
    QString outputPath;
    QString projectName;
    // Copied from the mix result and shown as a warning only after a completed export.
    std::optional<QString> loudnessFailure;
};

} // namespace

// The default engines just forward to ClapSync and to the request's own run; replacing m_engines
// swaps the work done on the worker.
EditorVideoActions::Engines EditorVideoActions::defaultEngines() {
    Engines engines;
    engines.estimateOffset = [](const QString& videoPath, const QList<double>& clapTimes) {
        return ClapSync::estimateOffset(videoPath, clapTimes);
    };
    engines.exportVideo = [](const ProjectVideoExport& request, const std::function<void(double)>& progress,
                             const std::atomic<bool>* cancel) { return request.run(progress, cancel); };
    return engines;
}

EditorVideoActions::EditorVideoActions(EditorController* controller)
    : QObject(controller), m_controller(controller), m_engines(defaultEngines()),
      m_postNotice(
          [](const QString& title, const QString& body) { AppNotifier::shared().notify(title, body); }) {
    // At most two jobs run at once, so a sync can run beside an export; further jobs wait in the
    // pool.
    m_jobs.setMaxThreadCount(2);
}

EditorVideoActions::~EditorVideoActions() {
    // Raising the flag lets a running export stop early, so the wait below does not sit through a
    // whole export.
    if (m_cancel) {
        m_cancel->store(true);
    }
    // Blocks until every queued and running job has returned, so no worker outlives this object.
    m_jobs.waitForDone();
}

void EditorVideoActions::toast(const QString& text, bool success) {
    // Without a controller or a toast centre the message is dropped.
    if (m_controller && m_controller->toasts()) {
        ToastMessage message;
        message.text = text;
        message.style = success ? ToastMessage::Style::success : ToastMessage::Style::info;
        m_controller->toasts()->show(message);
    }
}

// --- The menu ----------------------------------------------------------------------------------------------

std::optional<VideoTrack> EditorVideoActions::video() const {
    if (!m_controller || m_controller->document()->project().videoTracks.isEmpty()) {
        return std::nullopt;
    }
    // Only the first video track is ever used by these actions.
    return m_controller->document()->project().videoTracks.first();
}

std::optional<QString> EditorVideoActions::videoPath() const {
    const auto track = video();
    const QString package = m_controller ? m_controller->document()->packagePath() : QString();
    if (!track || package.isEmpty()) {
        return std::nullopt;
    }
    // The track's file name is resolved inside the package's video folder; an empty result from
    // pathInside is passed on as no path.
    return FileSafety::pathInside(QDir(package).filePath(CorvaleDocument::videoFolderName), track->fileName);
}

QString EditorVideoActions::videoLine(const VideoTrack& track) {
    // The offset is printed with two decimals: 1.234 s shows as 1.23.
    return track.name + QStringLiteral("(オフセット ") + QString::asprintf("%.2f", track.offset) +
           QStringLiteral(" 秒)");
}

void EditorVideoActions::importVideo(const QString& sourcePath) {
    if (!m_controller || sourcePath.isEmpty()) {
        return;
    }
    const QString prefix = QStringLiteral("動画の取り込みに失敗: ");
    QFuture<VideoTrack> future;
    // The import can fail before any future exists; that failure is reported the same way as a
    // failure of the background run.
    try {
        future = m_controller->document()->importVideo(sourcePath, 0, std::nullopt, false,
                                                       m_controller->undoStack());
    } catch (...) {
        emit m_controller->errorOccurred(prefix + describe(std::current_exception()));
        emit jobFinished(QStringLiteral("import"), false);
        return;
    }
    whenFinished(future, this, [this, prefix](BackgroundOutcome<VideoTrack> outcome) {
        if (outcome.error) {
            if (m_controller) {
                emit m_controller->errorOccurred(prefix + describe(outcome.error));
            }
            emit jobFinished(QStringLiteral("import"), false);
            return;
        }
        toast(QStringLiteral("動画「") + outcome.value->name +
                  QStringLiteral("」を取り込みました。「クラップで同期」で位置合わせできます。"),
              true);
        emit jobFinished(QStringLiteral("import"), true);
    });
}

void EditorVideoActions::syncVideoByClap() {
    const auto path = videoPath();
    if (!m_controller || !video() || !path) {
        return;
    }
    QList<double> claps;
    // Both clap and cue markers count as claps, taken in the project's marker order.
    for (const Marker& marker : m_controller->document()->project().markers) {
        if (marker.kind == MarkerKind::clap || marker.kind == MarkerKind::cue) {
            claps.append(marker.time);
        }
    }
    if (claps.isEmpty()) {
        emit m_controller->errorOccurred(noClapText);
        emit jobFinished(QStringLiteral("sync"), false);
        return;
    }
    // The worker gets copies of the estimator, the path and the times, so it reads nothing of this
    // object.
    runInBackground(
        m_jobs, this,
        [estimate = m_engines.estimateOffset, video = *path, claps] { return estimate(video, claps); },
        [this](BackgroundOutcome<std::optional<double>> outcome) {
            if (!m_controller) {
                return;
            }
            if (outcome.error) {
                emit m_controller->errorOccurred(QStringLiteral("同期に失敗: ") + describe(outcome.error));
                emit jobFinished(QStringLiteral("sync"), false);
                return;
            }
            // The estimator found no clap in the video: the same message as when there are no
            // markers.
            if (!*outcome.value) {
                emit m_controller->errorOccurred(noClapText);
                emit jobFinished(QStringLiteral("sync"), false);
                return;
            }
            const double offset = **outcome.value;
            // The track may have been removed while the estimate ran, so the list is checked here
            // and again inside the mutation. Going through the undo stack makes the sync undoable.
            if (!m_controller->document()->project().videoTracks.isEmpty()) {
                m_controller->document()->mutate(m_controller->undoStack(), [offset](CorvaleProject& p) {
                    if (!p.videoTracks.isEmpty()) {
                        p.videoTracks[0].offset = offset;
                    }
                });
            }
            toast(QStringLiteral("同期しました(オフセット ") + QString::asprintf("%.2f", offset) +
                      QStringLiteral(" 秒)"),
                  true);
            emit jobFinished(QStringLiteral("sync"), true);
        });
}

void EditorVideoActions::removeVideos() {
    if (!m_controller || m_controller->document()->project().videoTracks.isEmpty()) {
        return;
    }
    CorvaleDocument* document = m_controller->document();
    // The whole list is copied now, because the toast's undo action runs after the mutation has
    // cleared it.
    const QList<VideoTrack> removed = document->project().videoTracks;
    document->mutate(m_controller->undoStack(), [](CorvaleProject& p) { p.videoTracks.clear(); });
    if (!m_controller->toasts()) {
        return;
    }
    ToastMessage message;
    message.text = QStringLiteral("動画を外しました");
    message.style = ToastMessage::Style::info;
    message.actionLabel = QStringLiteral("取り消す");
    message.duration = ToastMessage::actionDuration;
    QPointer<EditorController> controller = m_controller;
    // The restore is skipped when the controller is gone or a video has been added since, so a
    // newer import is never overwritten.
    message.action = [controller, removed] {
        if (!controller || !controller->document()->project().videoTracks.isEmpty()) {
            return;
        }
        controller->document()->mutate(controller->undoStack(),
                                       [removed](CorvaleProject& p) { p.videoTracks = removed; });
    };
    m_controller->toasts()->show(message);
}

// --- The export
// ----------------------------------------------------------------------------------------------

bool EditorVideoActions::canExportVideo() const {
    // exportVideo also needs the primary audio file and a saved package, which this check does not
    // test.
    return m_controller && video() && !m_exporting && !m_controller->document()->project().blocks.isEmpty();
}

QString EditorVideoActions::videoFileName(const QString& projectName, const QDateTime& at) {
    return EditorController::exportBaseName(projectName, at) + QStringLiteral(".mp4");
}

bool EditorVideoActions::isMixFileName(const QString& fileName) {
    // Matches the names exportVideo gives its temporary mixes: an upper-case UUID without braces
    // is 36 characters of hex digits and hyphens.
    static const QRegularExpression pattern(QStringLiteral("^videomix-[0-9A-F-]{36}\\.wav$"));
    return pattern.match(fileName).hasMatch();
}

void EditorVideoActions::setExporting(bool exporting) {
    // Only a real change updates the controller and emits, so repeated calls cost nothing.
    if (m_exporting != exporting) {
        m_exporting = exporting;
        if (m_controller) {
            m_controller->setVideoExportStatus(m_exporting, m_progress);
        }
        emit stateChanged();
    }
}

void EditorVideoActions::setProgress(double progress) {
    if (m_progress != progress) {
        m_progress = progress;
        if (m_controller) {
            m_controller->setVideoExportStatus(m_exporting, m_progress);
        }
        emit stateChanged();
    }
}

void EditorVideoActions::exportVideo(const VideoExportOptions& options) {
    if (!m_controller || m_exporting) {
        return;
    }
    const auto audio = m_controller->primaryAudioPath();
    const CorvaleProject& project = m_controller->document()->project();
    const QString package = m_controller->document()->packagePath();
    if (!audio || project.videoTracks.isEmpty() || package.isEmpty()) {
        return;
    }
    // The audio must exist on disk as a file; otherwise the user is asked to save first.
    if (!QFileInfo(*audio).isFile()) {
        emit m_controller->errorOccurred(DocumentErrors::saveFirstWithKeysText());
        return;
    }

    // The target is named on the worker, in the temporary folder.
    AudioExport::Request mix = AudioExport::Request::fromProject(
        project, *audio, QFileInfo(*audio).absolutePath(), ExportFormat::wav, QString());
    ProjectVideoExport request;
    request.project = project;
    request.packagePath = package;
    request.options = options;

    // Set directly rather than through setProgress; setExporting(true) then hands the 0 to the
    // controller with the new state.
    m_progress = 0;
    // Each run gets its own flag, so a cancel left over from an earlier run cannot stop this one.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    setExporting(true);

    QPointer<EditorVideoActions> self(this);
    // Called on the worker; each report is posted to the main thread as a queued call.
    auto progress = [self](double fraction) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, fraction] {
                // A late report after the end of the run changes nothing that is shown.
                if (self && self->m_exporting) {
                    self->setProgress(std::clamp(fraction, 0.0, 1.0));
                }
            },
            Qt::QueuedConnection);
    };
    runInBackground(
        m_jobs, this,
        [mix, request, progress, cancel = m_cancel, write = m_engines.exportVideo,
         loudness = m_loudness]() mutable {
            // Runs on the worker: the mix goes to a fresh uniquely named file in the temporary
            // folder.
            const QString folder = AppPaths::temporaryFolder();
            AppPaths::ensureFolder(folder, true);
            mix.target = QDir(folder).filePath(QStringLiteral("videomix-") +
                                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                               QStringLiteral(".wav"));
            // Its destructor deletes the mix file on every way out of this function, after the
            // writer has finished with it.
            struct RemoveMix {
                QString path;
                ~RemoveMix() { QFile::remove(path); }
            } removeMix{mix.target};
            RunResult result;
            result.projectName = request.project.name;
            ExportControl control;
            control.cancel = cancel.get();
            const AudioExport::Result mixed = AudioExport::run(mix, control, loudness);
            // A cancelled mix ends the run before any video is written; completed stays false.
            if (mixed.outcome == ExportOutcome::cancelled) {
                return result;
            }
            result.loudnessFailure = mixed.loudnessFailure;
            request.mixedAudioPath = mix.target;
            result.outputPath =
                QDir(folder).filePath(videoFileName(request.project.name, QDateTime::currentDateTime()));
            request.outputPath = result.outputPath;
            // The writer's return value decides whether the run counts as completed.
            result.completed = write(request, progress, cancel.get());
            return result;
        },
        [this](BackgroundOutcome<RunResult> outcome) {
            // The export state ends first, even when the controller is gone, so late progress
            // reports are ignored and canExportVideo works again.
            setExporting(false);
            if (!m_controller) {
                return;
            }
            if (outcome.error) {
                // The engine's own failures already lead with the export's failure text: it is said once.
                const QString text = describe(outcome.error);
                emit m_controller->errorOccurred(
                    text.startsWith(engineFailurePrefix) ? text : exportFailedPrefix + text);
                emit jobFinished(QStringLiteral("export"), false);
                return;
            }
            if (!outcome.value->completed) {
                toast(QStringLiteral("動画の書き出しを中止しました"), false);
                emit jobFinished(QStringLiteral("export"), false);
                return;
            }
            // A loudness failure does not stop the export; it only adds a warning toast when a
            // toast centre exists.
            if (outcome.value->loudnessFailure && m_controller->toasts()) {
                ToastMessage warning;
                warning.text = EditorController::loudnessFailedText + *outcome.value->loudnessFailure;
                warning.style = ToastMessage::Style::warning;
                m_controller->toasts()->show(warning);
            }
            // The constructor sets this to post through AppNotifier; it can be replaced, and an
            // empty function skips the notice.
            if (m_postNotice) {
                m_postNotice(noticeTitle, outcome.value->projectName);
            }
            emit videoExported(outcome.value->outputPath);
            emit jobFinished(QStringLiteral("export"), true);
        });
}

void EditorVideoActions::cancelVideoExport() {
    // Only raises the flag; the worker stops when it next checks it, and the result then arrives
    // through the export's callback.
    if (m_cancel) {
        m_cancel->store(true);
    }
}
