// The asynchronous work of the editor window around a recording: the hand-off from the recording screen,
// the input-device hooks, the phone-clip intake, the automatic and manual transcription pipelines and the
// adoption of the live captions. Members of EditorController.

#include "audio/AudioFileReader.h"
#include "audio/ClapDetector.h"
#include "audio/RecordingEngine.h"
#include "audio/SpeakerAttributor.h"
#include "document/CorvaleDocument.h"
#include "editor/EditorController.h"
#include "editor/EditorJobs.h"
#include "editor/InputDeviceWatcher.h"
#include "platform/Preferences.h"
#include "transcription/CloudTranscriber.h"
#include "transcription/LiveTranscriber.h"
#include "transcription/TranscriptionService.h"

#include <QFile>
#include <QFileInfo>
#include <mutex>

using EditorJobs::whenFinished;

namespace {

// The job name every end of the transcription pipeline reports through jobFinished, whether it was
// a refusal, a failure or a completion, so that tests can wait on this one name.
const QString pipelineJob = QStringLiteral("pipeline");

// The mix values the capture engine reads on its own thread, handed over on the main thread.
struct MixHandOver {
    // Guards both fields. The main thread writes them in windowAppeared's hand-over, and the
    // recorder's providers read them from the capture thread. Neither side touches the document
    // under the lock.
    std::mutex lock;
    std::optional<QList<ChannelStrip>> strips;
    // Stays 1.0 only until the first hand-over, which windowAppeared runs before it installs the
    // providers.
    double masterGain = 1.0;
};

// False when there is no default recognizer or when it lacks the language. It decides whether a
// refused upload can fall back to this computer, and whether a failed cloud run offers "この端末で実行".
bool onDeviceAvailable(const QString& language) {
    const auto recognizer = TranscriptionService::defaultRecognizer();
    return recognizer && recognizer->isAvailable(language);
}

// True only when the hosting client has a token loader and that loader yields a token. Automatic
// transcription takes the cloud path on this alone.
bool hasSessionToken() {
    const auto client = CloudTranscriber::hostingClient();
    return client.loadToken && client.loadToken().has_value();
}

} // namespace

// --- Recording hand-off and window hooks -------------------------------------------------------------------

bool EditorController::isRecordingMode() const {
    // The recording screen shows while the project has no track at all, or while the recorder is
    // writing a take, even into a project that already has tracks.
    return m_document->project().tracks.isEmpty() || m_recorder->isRecording();
}

void EditorController::windowAppeared() {
    // The guard makes every later call a no-op, so the projectChanged connection, the providers
    // and the device watcher are each set up once per controller.
    if (m_appeared) {
        return;
    }
    m_appeared = true;
    // Shared by the hand-over lambda and both providers, so the copies outlive this call. The
    // capture thread reads only these copies, never the document.
    auto mix = std::make_shared<MixHandOver>();
    auto handOver = [this, mix] {
        const std::lock_guard guard(mix->lock);
        mix->strips = m_document->project().mixerStrips;
        mix->masterGain = m_document->project().masterGain;
    };
    // Run once now so that the first provider call already sees the project's strips and gain
    // instead of the defaults.
    handOver();
    connect(m_document, &CorvaleDocument::projectChanged, this, handOver);
    m_recorder->setStripsProvider([mix] {
        const std::lock_guard guard(mix->lock);
        return mix->strips;
    });
    m_recorder->setMasterProvider([mix] {
        const std::lock_guard guard(mix->lock);
        return mix->masterGain;
    });
    // Devices and input info are read before monitoring starts. refreshAudioInput repeats the same
    // order.
    m_recorder->refreshDevices();
    m_recorder->refreshInputInfo();
    if (isRecordingMode()) {
        m_recorder->startMonitoring();
    }
    m_liveTranscriber->setService(m_transcription);
    // The watcher's inputsChanged signal drives refreshAudioInput from here on.
    if (!m_deviceWatcher) {
        m_deviceWatcher = new InputDeviceWatcher(this);
        connect(m_deviceWatcher, &InputDeviceWatcher::inputsChanged, this,
                &EditorController::refreshAudioInput);
        m_deviceWatcher->start();
    }
    maybeAutoTranscribe();
}

void EditorController::refreshAudioInput() {
    // During a take the devices, monitoring and strips are left alone; the watcher's signal is
    // simply dropped.
    if (m_recorder->isRecording()) {
        return;
    }
    m_recorder->refreshDevices();
    m_recorder->refreshInputInfo();
    if (isRecordingMode()) {
        m_recorder->startMonitoring();
    }
    // Floor of two channels. For example, a mono input (1) yields 2 strips and a 4-channel
    // interface yields 4. ensureStrips is only asked for at least this many, so it does not remove
    // strips.
    const int count = std::max(m_recorder->inputChannelCount(), 2);
    // A trial on a copy: the project is mutated, and so marked changed, only when ensureStrips
    // actually added strips. The nullptr undo stack keeps this out of undo.
    CorvaleProject raised = m_document->project();
    CorvaleDocument::ensureStrips(raised, count);
    if (raised.mixerStrips != m_document->project().mixerStrips) {
        // No undo step, but a change of the project all the same: marked, and saved with the next save.
        m_document->mutate(nullptr, [count](CorvaleProject& p) { CorvaleDocument::ensureStrips(p, count); });
    }
}

void EditorController::importTake(const QString& filePath, const QString& name,
                                  const std::optional<QStringList>& micNames) {
    try {
        // An empty name falls back to the file's base name, e.g. "take-3.wav" becomes "take-3".
        // The import itself is one undo step on m_undoStack.
        m_document->importAudio(filePath, TrackKind::mic,
                                name.isEmpty() ? QFileInfo(filePath).completeBaseName() : name, m_undoStack,
                                micNames);
    } catch (...) {
        // A refused import ends here without trying automatic transcription, and the alert's next
        // step quotes the path where the take still lies.
        AppError error = AppError::from(std::current_exception(), QStringLiteral("取り込みに失敗しました"));
        error.category = AppError::Category::validation;
        error.nextStep = QStringLiteral("録音ファイルは「") + filePath + QStringLiteral("」に残っています。");
        emit appErrorRaised(error);
        return;
    }
    maybeAutoTranscribe();
}

double EditorController::clipOffset(const std::optional<QDateTime>& audioStartedAt,
                                    const QDateTime& clipStartedAt) {
    if (!audioStartedAt || !audioStartedAt->isValid() || !clipStartedAt.isValid()) {
        return 0;
    }
    // The difference is audio start minus clip start. Example: the clip started at 10:00:02 and
    // the audio at 10:00:05, giving 3000 ms, so 3.0 s. A clip started after the audio gives a
    // negative value, clamped to 0.
    return std::max(0.0, double(clipStartedAt.msecsTo(*audioStartedAt)) / 1000.0);
}

void EditorController::importPhoneClip(const QString& filePath, double offset, const QString& displayName) {
    // The first phone clip creates the video track; later clips are appended as further angles.
    const bool append = !m_document->project().videoTracks.isEmpty();
    QFuture<VideoTrack> future;
    try {
        // importVideo can fail at once (caught here) or later through the future. Both end in the
        // same alert and in jobFinished("clip", false).
        future = m_document->importVideo(filePath, offset, displayName, append, m_undoStack);
    } catch (...) {
        AppError error = AppError::from(std::current_exception(),
                                        QStringLiteral("iPhone カメラ映像の取り込みに失敗しました"));
        emit appErrorRaised(error);
        emit jobFinished(QStringLiteral("clip"), false);
        return;
    }
    whenFinished(future, this, [this, filePath, displayName](BackgroundOutcome<VideoTrack> outcome) {
        if (outcome.error) {
            emit appErrorRaised(
                AppError::from(outcome.error, QStringLiteral("iPhone カメラ映像の取り込みに失敗しました")));
            emit jobFinished(QStringLiteral("clip"), false);
            return;
        }
        // The received file is removed only after a successful import; on failure it stays on
        // disk.
        QFile::remove(filePath);
        if (m_postNotice) {
            m_postNotice(QStringLiteral("iPhone の映像を受信しました"),
                         QStringLiteral("「") + displayName +
                             QStringLiteral("」のアングルをプロジェクトに追加しました"));
        }
        emit jobFinished(QStringLiteral("clip"), true);
    });
}

// --- Automatic transcription -------------------------------------------------------------------------------

bool EditorController::uploadAllowed(bool askAgain) {
    // Cases: stored true returns true at once; stored false returns false unless askAgain. No
    // stored answer, or askAgain with a refusal, asks the question and keeps the answer. Example:
    // a kept refusal plus askAgain plus a "yes" stores true, so later automatic runs pass without
    // asking.
    const std::optional<bool> stored = CloudUploadConsent::storedConsent();
    if (stored == std::optional<bool>(true)) {
        return true;
    }
    if (stored && !askAgain) {
        return false;
    }
    if (!m_askUploadConsent) {
        return false; // nobody to ask: nothing leaves this computer
    }
    const bool allowed = m_askUploadConsent();
    CloudUploadConsent::storeConsent(allowed);
    return allowed;
}

void EditorController::maybeAutoTranscribe() {
    // Any one of these conditions stops the run: a recording screen, existing blocks, a running
    // transcription or pipeline, or an earlier automatic run.
    if (!m_document || isRecordingMode() || !m_document->project().blocks.isEmpty() || isTranscribing() ||
        m_pipelineRunning || m_hasAutoTranscribed) {
        return;
    }
    const auto path = primaryAudioPath();
    if (!path || !QFileInfo(*path).isFile()) {
        return;
    }
    // Set before any asynchronous step, so a second call during the noise cut below returns at
    // once. A refusal or failure still counts as the one automatic try.
    m_hasAutoTranscribed = true;
    auto transcribe = [this] {
        const QString language = m_document->project().transcriptionLanguage;
        // With a token, automatic runs go to the cloud. uploadAllowed(false) asks only when no
        // answer is stored and never re-asks after a refusal.
        bool cloud = hasSessionToken();
        if (cloud && !uploadAllowed(false)) {
            // Without the user's consent the take stays here: this computer transcribes it, or nothing does.
            if (!onDeviceAvailable(language)) {
                AppError error;
                error.category = AppError::Category::validation;
                error.title = QStringLiteral("文字起こしを開始できませんでした");
                error.cause =
                    QStringLiteral("録音をクラウドへ送信することが許可されておらず、この端末にはこの言語の"
                                   "音声認識エンジンがありません。");
                error.nextStep =
                    QStringLiteral("ツールメニューの「文字起こし」からクラウドでの文字起こしを選ぶか、"
                                   "設定で音声認識サーバーを指定してください。");
                emit appErrorRaised(error);
                emit jobFinished(pipelineJob, false);
                return;
            }
            showToast(QStringLiteral("録音は外部に送信せず、この端末で文字起こしします"),
                      ToastMessage::Style::info);
            cloud = false;
        }
        // The path is read again when the lambda runs, which after a noise cut is only once the
        // worker has finished.
        startPipeline(cloud, *primaryAudioPath());
    };
    // When the aiNoiseCut preference is on and no noise cut is applied yet, the medium amount runs
    // first and transcription follows in its callback.
    if (Preferences::shared().boolValue(QStringLiteral("aiNoiseCut")).value_or(false) &&
        !m_document->isDenoiseApplied()) {
        QFuture<void> future;
        try {
            // The busy flag is raised before applyDenoise and cleared on both the synchronous
            // failure and the completion, so the menu entry never stays disabled.
            setBusy(m_denoising, true);
            future = m_document->applyDenoise(denoiseMedium, std::nullopt, protectedVoice(), m_undoStack);
        } catch (...) {
            setBusy(m_denoising, false);
            transcribe(); // a failed noise cut leaves the recording as it is
            return;
        }
        // The outcome is ignored, so a failed asynchronous noise cut still transcribes, but only
        // if the main recording is still on disk.
        whenFinished(future, this, [this, transcribe](BackgroundOutcome<void>) {
            setBusy(m_denoising, false);
            if (primaryAudioExists()) {
                transcribe();
            }
        });
        return;
    }
    transcribe();
}

void EditorController::runTranscriptionPipeline(bool cloud) {
    const auto path = primaryAudioPath();
    // A missing file or a run already in progress returns silently, with no alert and no
    // jobFinished.
    if (!path || !QFileInfo(*path).isFile() || isTranscribing() || m_pipelineRunning) {
        return;
    }
    // askAgain is true here: choosing the cloud by hand asks again even after a kept refusal.
    if (cloud && !uploadAllowed(true)) {
        AppError error;
        error.category = AppError::Category::validation;
        error.title = QStringLiteral("クラウド文字起こしを中止しました");
        error.cause = QStringLiteral("録音を Zephil Studio のサーバーへ送信することが許可されていません。");
        error.nextStep =
            QStringLiteral("この端末で文字起こしするか、送信を許可してからもう一度お試しください。");
        emit appErrorRaised(error);
        emit jobFinished(pipelineJob, false);
        return;
    }
    startPipeline(cloud, *path);
}

void EditorController::setCloudStatus(bool working, const QString& text) {
    m_cloudTranscribing = working;
    m_cloudStatus = text;
    emit busyChanged();
}

void EditorController::startPipeline(bool cloud, const QString& path) {
    const QString language = m_document->project().transcriptionLanguage;
    const EditorRules::MicLayout layout = EditorRules::micLayout(m_document->project());
    // Set before any asynchronous work, so runTranscriptionPipeline and maybeAutoTranscribe refuse
    // to start a second run. Language and mic layout are captured above for the same reason: later
    // steps use the values from the start.
    m_pipelineRunning = true;
    m_transcribeStartedAt = QDateTime::currentDateTime();
    emit pipelineChanged();
    // Lines still being recognised from the take belong to it; the file is transcribed whole.
    m_liveTranscriber->finish();

    QFuture<QList<TranscriptBlock>> speech;
    if (cloud) {
        setCloudStatus(true, QStringLiteral("クラウド文字起こしを開始…"));
        // The progress callback can run after the controller is gone, hence the QPointer. The
        // m_cloudTranscribing check drops progress texts that arrive after the result has cleared
        // the status.
        QPointer<EditorController> self = this;
        speech = CloudTranscriber::transcribe(path, language, [self](const QString& text) {
            if (self && self->m_cloudTranscribing) {
                self->setCloudStatus(true, text);
            }
        });
    } else {
        // The local path publishes busyChanged once the service has begun, and again when it ends,
        // so the status picks up isTranscribing.
        speech = m_transcription->transcribe(path, language);
        emit busyChanged();
    }
    whenFinished(
        speech, this, [this, cloud, path, layout](BackgroundOutcome<QList<TranscriptBlock>> outcome) {
            if (cloud) {
                setCloudStatus(false, QString());
            } else {
                emit busyChanged();
            }
            if (outcome.error) {
                pipelineFailed(cloud, outcome.error);
                return;
            }
            struct Found {
                QList<TranscriptBlock> blocks;
                QList<double> claps;
            };
            const QList<TranscriptBlock> recognised = *outcome.value;
            // Speaker attribution and clap detection read the file on m_jobs, away from the main
            // thread. Their result comes back on the main thread.
            runInBackground(
                m_jobs, this,
                [recognised, path, layout] {
                    Found found{recognised, {}};
                    // Speakers are attributed only when the layout has two or more channels.
                    // Otherwise, or on failure, the recognised blocks are kept as they are.
                    if (layout.channels.size() >= 2) {
                        try {
                            found.blocks =
                                SpeakerAttributor::attribute(recognised, path, layout.channels, layout.names);
                        } catch (const std::exception&) {
                            // stored without speakers
                        }
                    }
                    try {
                        for (double t : ClapDetector::detectClaps(path, ClapDetector::Config{})) {
                            found.claps.append(t);
                        }
                    } catch (const std::exception&) {
                        // no clap markers; earlier ones are still replaced
                    }
                    return found;
                },
                [this](BackgroundOutcome<Found> found) {
                    // Only a failure outside std::exception reaches here; it is reported through
                    // pipelineFailed like a recognition failure.
                    if (found.error) {
                        pipelineFailed(false, found.error);
                        return;
                    }
                    storePipelineBlocks(found.value->blocks, found.value->claps);
                });
        });
}

void EditorController::pipelineFailed(bool cloud, std::exception_ptr error) {
    // The running state is cleared before the alert, so its retry action can start a new run at
    // once.
    m_pipelineRunning = false;
    m_transcribeStartedAt.reset();
    emit pipelineChanged();
    AppError alert = AppError::from(error, QStringLiteral("文字起こしに失敗しました"),
                                    [this, cloud] { runTranscriptionPipeline(cloud); });
    // By default the recovery repeats the same path. A failed cloud run whose language this
    // computer can recognise gets "この端末で実行" instead.
    if (cloud && onDeviceAvailable(m_document->project().transcriptionLanguage)) {
        alert.recoveryLabel = QStringLiteral("この端末で実行");
        alert.recovery = [this] { runTranscriptionPipeline(false); };
    }
    emit appErrorRaised(alert);
    emit jobFinished(pipelineJob, false);
}

void EditorController::storePipelineBlocks(const QList<TranscriptBlock>& blocks, const QList<double>& claps) {
    QList<SourceTime> times;
    for (double t : claps) {
        times.append(SourceTime(t));
    }
    // One undo step replaces the blocks, clears the groups and replaces the clap markers together.
    change([&](CorvaleProject& p) {
        p.blocks = blocks;
        p.groups.clear();
        EditorRules::replaceClapMarkers(p, times);
    });
    const QString count = QString::number(blocks.size());
    if (m_postNotice) {
        m_postNotice(QStringLiteral("文字起こしが完了しました"),
                     QStringLiteral("ブロック編集を始められます(") + count + QStringLiteral(" ブロック)"));
    }
    // Example: 42 blocks shows "文字起こしが完了しました(42 ブロック)", with the same count in the system notice.
    showToast(QStringLiteral("文字起こしが完了しました(") + count + QStringLiteral(" ブロック)"));
    // Topic groups are drafted only on this computer, never through the cloud path, and not for an
    // empty transcript.
    if (!m_drafter || !m_drafter->isAvailable() || blocks.isEmpty()) {
        finishPipeline(true);
        return;
    }
    whenFinished(m_drafter->extractGroups(blocks), this,
                 [this](BackgroundOutcome<QList<BlockGroup>> outcome) {
                     // An empty or failed draft leaves the project as stored. Groups found are a
                     // separate undo step that regenerates the topic markers, and the pipeline
                     // ends as changed either way.
                     if (outcome.value && !outcome.value->isEmpty()) {
                         const QList<BlockGroup> groups = *outcome.value;
                         change([&](CorvaleProject& p) {
                             p.groups = groups;
                             EditorRules::regenerateTopicMarkers(p);
                         });
                     }
                     finishPipeline(true);
                 });
}

// The one successful end: running state, clock, status and jobFinished are all reset or reported
// together.
void EditorController::finishPipeline(bool changed) {
    m_pipelineRunning = false;
    m_transcribeStartedAt.reset();
    emit pipelineChanged();
    emit busyChanged();
    emit jobFinished(pipelineJob, changed);
}

// --- Live captions -----------------------------------------------------------------------------------------

bool EditorController::hasLiveTranscript() const {
    return !m_liveTranscriber->lines().isEmpty();
}

void EditorController::useLiveTranscript() {
    const QList<LiveTranscriber::Line> lines = m_liveTranscriber->lines();
    const auto path = primaryAudioPath();
    // With no lines or no main recording, nothing changes and no undo step is made.
    if (lines.isEmpty() || !path) {
        return;
    }
    std::optional<double> duration;
    try {
        duration = AudioFileReader(*path).duration();
    } catch (const std::exception&) {
        // the last line's end stands in for the recording's length
    }
    QList<EditorRules::LiveLine> live;
    for (const LiveTranscriber::Line& line : lines) {
        live.append(EditorRules::LiveLine{line.time, line.channelName, line.text});
    }
    // duration stays empty when the file could not be read; adoptLiveLines then relies on the
    // lines alone.
    const QList<TranscriptBlock> blocks = EditorRules::adoptLiveLines(live, duration);
    // One undo step: the live lines replace every block, and the groups are cleared with them.
    change([&](CorvaleProject& p) {
        p.blocks = blocks;
        p.groups.clear();
    });
}
