#pragma once

// The work behind the editor's video menu and its video export: bringing a camera file into the project,
// lining it up with the recording by hand claps, taking it out again (with an undo in the toast), and the
// export of the edited programme as a video file.
//
// Design note
// -----------
// The video. A project keeps its cameras in `videoTracks`; the menu works on the first one. Its file is
// the package's "Video" folder joined with the track's file name, which comes from project.json and is
// used only when it is one safe name inside that folder.
//
// The export run, in this order: the programme sound is mixed into "videomix-<UUID>.wav" in the private
// temporary folder (normalised towards −16 LUFS when the project asks, as the audio export does); then the
// file name is stamped; then the video export engine writes the MP4 file there, reporting progress; then, on
// the main thread, the busy flag drops, the file is published through `videoExported` and a desktop notice is
// posted. The mix is removed on every path. The run has its own busy flag: an audio export may run beside
// it and neither hides the other. A failed or cancelled run leaves no partial video (the services write
// whole or not at all) and says what happened; a failed loudness step keeps the unadjusted sound and warns.
//
// The actions belong to the window (they are made with it, as a child of its controller): the controller is
// built before the video export subsystem, the window links it.
//
// Every change of the project is one undo step on the window's stack.
//
// Threads: main thread; the clap search and the export run on the controller's pool of workers, and the
// controller waits for them before it goes.

#include "audio/AudioExport.h"
#include "editor/EditorController.h"
#include "model/VideoTrack.h"
#include "video/export/ProjectVideoExport.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class EditorVideoActions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isExportingVideo READ isExportingVideo NOTIFY stateChanged)
    Q_PROPERTY(double videoExportProgress READ videoExportProgress NOTIFY stateChanged)

public:
    // Texts the window shows.
    static inline const QString noClapText =
        QStringLiteral("クラップが見つかりません。収録時にクラップ(またはクラップボタン)を入れてください。");
    static inline const QString exportFailedPrefix = QStringLiteral("動画書き出しに失敗: ");
    // How the export engine's own failures begin (they are not prefixed again).
    static inline const QString engineFailurePrefix = QStringLiteral("動画の書き出しに失敗: ");
    static inline const QString noticeTitle = QStringLiteral("動画を書き出しました");

    // The engines the menu runs on: the camera file's offset against the recording's claps (none without a
    // clap or an agreeing second pair; throws DomainError when the file's sound cannot be read), and the
    // writing of the video file (as ProjectVideoExport::run). The video export subsystem's by default; tests
    // hold or fail them.
    struct Engines {
        std::function<std::optional<double>(const QString& videoPath, const QList<double>& clapTimes)>
            estimateOffset;
        std::function<bool(const ProjectVideoExport& request, const std::function<void(double)>& progress,
                           const std::atomic<bool>* cancel)>
            exportVideo;
    };
    static Engines defaultEngines();

    // Made as a child of `controller`, with the window's document, undo stack and toasts.
    explicit EditorVideoActions(EditorController* controller);
    ~EditorVideoActions() override;

    EditorController* controller() const { return m_controller; }
    void setEngines(Engines engines) { m_engines = std::move(engines); }
    // The desktop notice after a finished export (title, body); the desktop notification service unless set.
    using NoticePoster = std::function<void(const QString& title, const QString& body)>;
    void setNoticePoster(NoticePoster poster) { m_postNotice = std::move(poster); }
    // The loudness steps of the sound mix (tests make them fail).
    void setLoudnessSteps(AudioExport::LoudnessSteps steps) { m_loudness = std::move(steps); }

    // --- The menu ------------------------------------------------------------------------------------------
    // The first video track, if any.
    std::optional<VideoTrack> video() const;
    // Its file in the package; none without a package or with a name that is not one safe name.
    std::optional<QString> videoPath() const;
    // The menu's line for the video: its name and "(オフセット 1.75 秒)".
    static QString videoLine(const VideoTrack& track);
    // Copies the file into the package as the project's only video (one undo step), then says so.
    void importVideo(const QString& sourcePath);
    // Sets the video's offset from the claps of the recording and of the camera's sound (worker thread).
    void syncVideoByClap();
    // Takes every video out of the project; the toast's "取り消す" puts them back while none was added.
    void removeVideos();

    // --- The export ----------------------------------------------------------------------------------------
    bool isExportingVideo() const { return m_exporting; }
    double videoExportProgress() const { return m_progress; }
    // Whether the menu offers the export now: a video, blocks and no video export running.
    bool canExportVideo() const;
    // Starts the run with `options` (does nothing without a recording path, a video or a package).
    void exportVideo(const VideoExportOptions& options);
    void cancelVideoExport();
    // The video file's name: the project's name ("ZephilStudio" for "New Project"), "-", the local time.
    static QString videoFileName(const QString& projectName, const QDateTime& at);
    // The temporary sound mix of a run: "videomix-<UUID>.wav".
    static bool isMixFileName(const QString& fileName);

signals:
    void stateChanged();
    // A finished video in the temporary folder, to offer to the user.
    void videoExported(const QString& path);
    // A job ended (tests wait for it): "import", "sync", "export"; whether it did what it was asked.
    void jobFinished(const QString& job, bool succeeded);

private:
    void setExporting(bool exporting);
    void setProgress(double progress);
    void toast(const QString& text, bool success);

    QPointer<EditorController> m_controller;
    Engines m_engines;
    NoticePoster m_postNotice;
    AudioExport::LoudnessSteps m_loudness;
    bool m_exporting = false;
    double m_progress = 0;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QThreadPool m_jobs;
};
