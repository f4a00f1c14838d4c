#pragma once

// The work of one editor window without its widgets: the engines the window owns, the playhead commands of
// the floating controls and the keys, and every action of the transport bar and its tools menu.
//
// Design note
// -----------
// Aims. The transport bar and the floating controls only call these operations and show the state they
// publish; everything they decide lives here, so it runs and is tested with no window.
//
// Engines. One per window, created with the controller and never shared: the PlaybackEngine (with its
// clock), the TranscriptionService, the LiveTranscriber and the RecordingEngine. The document, the undo
// stack and the toast centre are the window's and are handed in.
//
// Undo. Every project change is one whole-project snapshot step on the window's undo stack.
//
// Long jobs. Clap detection, the audio export with its loudness step, the conversion of an inserted sound,
// the noise cut and topic extraction run away from the main thread, each behind its busy flag (which the
// menu disables its entry by and the status shows). A job reads copies taken when it starts; its result is
// applied on the main thread in one step. A job that fails or is cancelled says so and changes nothing.
// The destructor waits for the jobs still running; their results are then dropped.
//
// Services from above. Topic extraction takes the on-device drafter when it is available, else the
// hosting service's endpoint; transcript text goes to the service only after the user agreed once (the
// answer is kept; a refusal hides the cloud path). Sound insertion reads the sound preset library.
// Without a service the action reports that it is not available.
//
// Threads: main thread only, except the workers above, which touch nothing of the controller.

#include "app/AppError.h"
#include "app/ToastCenter.h"
#include "audio/AudioExport.h"
#include "audio/ExportEngine.h"
#include "document/CorvaleDocument.h"
#include "editor/EditorRules.h"
#include "editor/EpisodeHandOver.h"
#include "editor/SoundPresetLibrary.h"
#include "editor/TopicSources.h"
#include "model/ChannelStrip.h"
#include "model/MediaTime.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QUndoStack>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class InputDeviceWatcher;
class LiveTranscriber;
class PlaybackEngine;
class RecordingEngine;
class TranscriptionService;

class EditorController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isExtractingTopics READ isExtractingTopics NOTIFY busyChanged)
    Q_PROPERTY(bool isDetectingClaps READ isDetectingClaps NOTIFY busyChanged)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY busyChanged)
    Q_PROPERTY(bool isDenoising READ isDenoising NOTIFY busyChanged)
    Q_PROPERTY(bool isInsertingSound READ isInsertingSound NOTIFY busyChanged)

public:
    // The amounts of the noise-cut menu.
    static constexpr double denoiseLight = 0.35;
    static constexpr double denoiseMedium = 0.55;
    static constexpr double denoiseStrong = 0.8;

    // Texts the window shows.
    static inline const QString saveFirstText =
        QStringLiteral("先にプロジェクトを保存してください(Ctrl+S)。");
    // The warning after an export whose loudness could not be adjusted, before the reason.
    static inline const QString loudnessFailedText =
        QStringLiteral("音量の調整に失敗したため、調整前の音量で書き出しました: ");

    // Which way topic extraction goes now.
    enum class TopicPath {
        onDevice,   // the language model of this computer
        cloud,      // the hosting service (consent given, or still to be asked)
        unavailable // no model and no cloud path (not provided, or the user refused sending)
    };

    EditorController(CorvaleDocument* document, QUndoStack* undoStack, ToastCenter* toasts,
                     QObject* parent = nullptr);
    ~EditorController() override;

    CorvaleDocument* document() const { return m_document; }
    QUndoStack* undoStack() const { return m_undoStack; }
    ToastCenter* toasts() const { return m_toasts; }
    PlaybackEngine* player() const { return m_player; }
    TranscriptionService* transcription() const { return m_transcription; }
    LiveTranscriber* liveTranscriber() const { return m_liveTranscriber; }
    RecordingEngine* recorder() const { return m_recorder; }

    // --- Services from above ------------------------------------------------------------------------
    void setTopicDrafter(std::shared_ptr<OnDeviceTopicDrafter> drafter) { m_drafter = std::move(drafter); }
    void setCloudTopics(std::shared_ptr<CloudTopicEndpoint> endpoint) { m_cloudTopics = std::move(endpoint); }
    void setSoundPresetLibrary(std::shared_ptr<SoundPresetLibrary> library);
    // Asks the user, once, whether transcript text may go to the hosting service; true when allowed.
    using ConsentQuestion = std::function<bool()>;
    void setConsentQuestion(ConsentQuestion question) { m_askConsent = std::move(question); }

    // --- The project as the window reads it ------------------------------------------------------------
    // The main recording in the saved package; none without a location or a track.
    std::optional<QString> primaryAudioPath() const;
    // The main recording is there on disk.
    bool primaryAudioExists() const;
    // The length shown beside the play button: the largest block end, deleted blocks included; before
    // there are blocks (a take not yet transcribed), the length of the main recording.
    double sourceDuration() const;
    // The status of the transport bar.
    EditorRules::Status status() const;

    // --- Playback and the playhead ------------------------------------------------------------------
    // The play button: stops while playing, else plays the edited programme from its beginning. A failure
    // of play() is the window's message "再生に失敗: …"; one of seek() and playFrom() is the alert
    // "再生に失敗しました" with the failure's description.
    void togglePlay();
    void play();
    // The floating controls and Space: stops while playing, else plays from the playhead.
    void togglePlayAtPlayhead();
    void seek(SourceTime time);
    void playFrom(const QUuid& blockID);
    void jog(double seconds);
    void splitAtPlayhead();
    // "マーカー" at the playhead (keys and floating controls).
    void addMarkerAtPlayhead();

    // --- Tools menu ---------------------------------------------------------------------------------
    bool isDetectingClaps() const { return m_detectingClaps; }
    bool isExtractingTopics() const { return m_extractingTopics; }
    bool isExporting() const { return m_exporting; }
    bool isDenoising() const { return m_denoising; }
    bool isInsertingSound() const { return m_insertingSound; }
    bool isTranscribing() const;

    // Clap markers from the main recording (worker thread).
    void detectClaps();
    // "M<n>" at the playhead (tools menu).
    void addNumberedMarker();
    TopicPath topicPath() const;
    bool canExtractTopics() const;
    void extractTopics();
    // Writes the SRT file into the temporary folder; `subtitleWritten` gives its path.
    void exportSRT();
    void setNormalizeLoudness(bool on);
    // Renders the kept blocks (worker thread), normalised when the project asks; `audioExported`. A failed
    // loudness step keeps the file as rendered, offers it and warns.
    void exportAudio(ExportFormat format);
    void cancelExport();
    // The loudness steps of the export (tests make them fail).
    void setLoudnessSteps(AudioExport::LoudnessSteps steps) { m_loudness = std::move(steps); }
    // The exported file's name: the project's name ("ZephilStudio" for "New Project"), "-", the local time.
    static QString exportBaseName(const QString& projectName, const QDateTime& at);

    // What the status shows of a video export (set by the window's video actions).
    void setVideoExportStatus(bool exporting, double progress);

    // The hand-over of an exported file to publishing: chapters from the groups on the edited timeline.
    EpisodeHandOver makeHandOver(const QString& exportedFile) const;

    // Noise cut.
    QList<ChannelStrip> denoiseChannelStrips() const;
    void runDenoise(double amount);
    void runDenoisePerChannel(const QList<double>& amounts);
    void revertDenoise();

    // Transcription of the main recording (cloud: the hosting service): the transport bar's choice. The
    // cloud path without a sign-in stops at once with the message CloudTranscriber::signInRequiredText.
    void transcribe(bool cloud) { runTranscriptionPipeline(cloud); }

    // The label of the action that opens the server settings.
    static inline const QString serverSettingsLabel = QStringLiteral("音声認識サーバーを設定");

    // The audio-file importer: the file becomes a stereo-mix track named after it (one undo step), then
    // automatic transcription gets its chance. A refused file is the alert "取り込みに失敗しました" with the
    // supported formats as the next step; the project is unchanged.
    void importAudioFile(const QString& path);

    // --- Recording hand-off and window hooks -----------------------------------------------------------
    // Recording screen while the project has no track or a take is being written.
    bool isRecordingMode() const;
    // The window appeared: the recorder's mix providers, its devices and monitoring, the live
    // transcriber's service, the input-device watcher, and the first chance for automatic transcription.
    void windowAppeared();
    // After an input was plugged in or taken away (not during a take): the devices again, monitoring, and
    // at least as many mixer strips as the input has channels (2 at least), without an undo step.
    void refreshAudioInput();
    InputDeviceWatcher* inputDeviceWatcher() const { return m_deviceWatcher; }
    // Imports a finished take (its file, the new track's name, for a multi-microphone take the microphones
    // by channel) as a new track (one undo step), then tries automatic transcription. A failure says where
    // the take's file still is.
    void importTake(const QString& filePath, const QString& name,
                    const std::optional<QStringList>& micNames = std::nullopt);
    // Imports a clip a phone camera sent as a camera angle at `offset` (clipOffset), then removes the
    // received file and posts a notice naming the phone.
    void importPhoneClip(const QString& filePath, double offset, const QString& displayName);
    // The camera's offset for a clip: seconds the camera started before the audio, 0 when after or unknown.
    static double clipOffset(const std::optional<QDateTime>& audioStartedAt, const QDateTime& clipStartedAt);

    // --- Transcription pipelines -----------------------------------------------------------------------
    // Transcribes by itself, once per window, when the project has a recording and no blocks yet.
    void maybeAutoTranscribe();
    bool hasAutoTranscribed() const { return m_hasAutoTranscribed; }
    // Speech to text (cloud or on this computer), speakers, claps, the blocks as one undo step, the notice
    // and toast, then topic groups when the on-device model is there. The cloud path uploads the recording
    // only after the user agreed to it once.
    void runTranscriptionPipeline(bool cloud);
    bool isPipelineRunning() const { return m_pipelineRunning; }
    // When the running transcription started (for the transcribing screen's clock).
    std::optional<QDateTime> transcribeStartedAt() const { return m_transcribeStartedAt; }
    // Makes the lines of the live captions the project's blocks (one undo step, groups cleared).
    void useLiveTranscript();
    bool hasLiveTranscript() const;
    // The system notice after a transcription (title, body); none when not set.
    using NoticePoster = std::function<void(const QString& title, const QString& body)>;
    void setNoticePoster(NoticePoster poster) { m_postNotice = std::move(poster); }
    // Asks the user, once, whether recordings may be uploaded for transcription; true when allowed.
    void setTranscriptionConsentQuestion(ConsentQuestion question) {
        m_askUploadConsent = std::move(question);
    }
    // Whether recordings may be uploaded now: the stored answer, else the question (the answer is kept).
    // `askAgain`: a refusal kept earlier is asked again (the user chose the cloud path by hand).
    bool uploadAllowed(bool askAgain);

    // Range transcription: the speech recognised between the silence block's start and end stands in its
    // place (one undo step). The block's id is in transcribingBlockIDs() while its range is worked on.
    void transcribeSilence(const TranscriptBlock& block);
    const QSet<QUuid>& transcribingBlockIDs() const { return m_transcribingBlocks; }

    // Sound presets.
    bool hasSoundPresetLibrary() const { return bool(m_presets); }
    QList<EditorSoundPreset> soundPresets() const { return m_soundPresets; }
    void reloadSoundPresets();
    // Converts the preset to the main recording's rate (worker thread) and appends it as a sound block.
    void insertSoundAtEnd(const EditorSoundPreset& preset);
    void registerPreset(const QString& filePath, EditorSoundPreset::Kind kind);
    void removePreset(const QUuid& presetID);

signals:
    // A failure for the window's alert ("うまくいきませんでした").
    void errorOccurred(const QString& message);
    // A failure with its own title, next step and actions, for the window's alert.
    void appErrorRaised(const AppError& error);
    // The user asked for the settings of the speech and language-model servers (an alert's action).
    void serverSettingsRequested();
    void transcribingBlockIDsChanged();
    // The pipeline started or ended (the empty state shows the transcribing screen meanwhile).
    void pipelineChanged();
    // A refused playhead command, with its own title.
    void alertRaised(const EditorRules::EditorAlert& alert);
    void busyChanged();
    void soundPresetsChanged();
    void subtitleWritten(const QString& path);
    void audioExported(const QString& path);
    // A long job ended (tests wait for it): its name and whether it changed the project.
    void jobFinished(const QString& job, bool changed);

private:
    // The main recording's length, read once per file.
    mutable QString m_measuredAudio;
    mutable double m_measuredLength = 0;

    void change(const std::function<void(CorvaleProject&)>& edit);
    void showToast(const QString& text, ToastMessage::Style style = ToastMessage::Style::success);
    void fail(const QString& prefix, std::exception_ptr error);
    void setBusy(bool& flag, bool value);
    // Starts playback; false with the failure when it could not start (the player then stays stopped).
    bool playWith(std::optional<QUuid> startingAt, double offset, std::exception_ptr* failure);
    // seek() and playFrom(): a failure is the alert "再生に失敗しました".
    void playAt(std::optional<QUuid> startingAt, double offset);
    std::optional<QList<float>> protectedVoice() const;
    void startDenoise(double amount, const std::optional<QList<double>>& amounts);
    void sendTopics(const QList<TranscriptBlock>& blocks);
    void finishTopics(const QList<BlockGroup>& groups);
    void startPipeline(bool cloud, const QString& path);
    void pipelineFailed(bool cloud, std::exception_ptr error);
    void finishPipeline(bool changed);
    void storePipelineBlocks(const QList<TranscriptBlock>& blocks, const QList<double>& claps);
    void setCloudStatus(bool working, const QString& text);

    QPointer<CorvaleDocument> m_document;
    QPointer<QUndoStack> m_undoStack;
    QPointer<ToastCenter> m_toasts;
    PlaybackEngine* m_player;
    TranscriptionService* m_transcription;
    LiveTranscriber* m_liveTranscriber;
    RecordingEngine* m_recorder;

    std::shared_ptr<OnDeviceTopicDrafter> m_drafter;
    std::shared_ptr<CloudTopicEndpoint> m_cloudTopics;
    std::shared_ptr<SoundPresetLibrary> m_presets;
    ConsentQuestion m_askConsent;
    QList<EditorSoundPreset> m_soundPresets;
    QSet<QUuid> m_transcribingBlocks;
    ConsentQuestion m_askUploadConsent;
    NoticePoster m_postNotice;
    InputDeviceWatcher* m_deviceWatcher = nullptr;
    bool m_videoExporting = false;
    double m_videoProgress = 0;
    bool m_hasAutoTranscribed = false;
    bool m_pipelineRunning = false;
    bool m_cloudTranscribing = false;
    QString m_cloudStatus;
    std::optional<QDateTime> m_transcribeStartedAt;
    qsizetype m_trackCount = 0;
    bool m_appeared = false;

    bool m_detectingClaps = false;
    bool m_extractingTopics = false;
    bool m_exporting = false;
    bool m_denoising = false;
    bool m_insertingSound = false;
    std::shared_ptr<std::atomic<bool>> m_cancelExport;
    AudioExport::LoudnessSteps m_loudness;

    // The workers of the long jobs; waited for before the controller goes.
    QThreadPool m_jobs;
};
