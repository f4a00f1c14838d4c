/*
 * Carries out the editor's commands on one document. Playback goes through a PlaybackEngine, and
 * edits go through change, which writes via the document onto the undo stack. Long jobs cover clap
 * detection, export, denoising, topic extraction, range transcription and sound insertion. Each
 * job sets a busy flag through setBusy and runs on m_jobs or behind a returned future. Its
 * completion callback clears the flag, reports through errorOccurred, a toast or appErrorRaised,
 * and emits jobFinished with the job name and success. status folds the busy flags into one
 * transport status.
 */
#include "editor/EditorController.h"

#include "audio/AudioFileConverter.h"
#include "audio/AudioFileReader.h"
#include "audio/ClapDetector.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "audio/RecordingEngine.h"
#include "audio/SpeakerAttributor.h"
#include "audio/VoiceProfileStore.h"
#include "document/CorvaleDocument.h"
#include "document/DocumentErrors.h"
#include "editor/EditorJobs.h"
#include "editor/blocks/BudouX.h"
#include "model/EditedTimeline.h"
#include "platform/AppPaths.h"
#include "platform/BackgroundWork.h"
#include "platform/FileSafety.h"
#include "platform/Preferences.h"
#include "transcription/CloudTranscriber.h"
#include "transcription/LiveTranscriber.h"
#include "transcription/SubtitleExporter.h"
#include "transcription/TranscriptionService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <algorithm>

using EditorJobs::describe;
using EditorJobs::whenFinished;

EditorController::EditorController(CorvaleDocument* document, QUndoStack* undoStack, ToastCenter* toasts,
                                   QObject* parent)
    : QObject(parent), m_document(document), m_undoStack(undoStack), m_toasts(toasts),
      m_player(new PlaybackEngine(this)), m_transcription(new TranscriptionService()),
      m_liveTranscriber(new LiveTranscriber(this)), m_recorder(new RecordingEngine(this)) {
    // The service is made without a parent and adopted here, so the controller owns it from now
    // on, like its other children.
    m_transcription->setParent(this);
    // Both service signals reuse busyChanged, because status reads the service's working state and
    // its text.
    connect(m_transcription, &TranscriptionService::isWorkingChanged, this, &EditorController::busyChanged);
    connect(m_transcription, &TranscriptionService::statusTextChanged, this, &EditorController::busyChanged);
    // Every project change gives the player a fresh snapshot, so playback follows edits made while
    // it runs.
    connect(m_document, &CorvaleDocument::projectChanged, this,
            [this] { m_player->setSnapshot(PlaybackSnapshot::fromProject(m_document->project())); });
    // A new track (a finished take, an import) is the moment for automatic transcription.
    m_trackCount = m_document->project().tracks.size();
    // Only a change in the number of tracks counts, in either direction. For example, 1 track
    // becoming 2 after an import calls maybeAutoTranscribe once; later edits that keep 2 tracks do
    // not.
    connect(m_document, &CorvaleDocument::projectChanged, this, [this] {
        if (m_document->project().tracks.size() != m_trackCount) {
            m_trackCount = m_document->project().tracks.size();
            maybeAutoTranscribe();
        }
    });
    // A recording starting or stopping is also a chance to start automatic transcription.
    connect(m_recorder, &RecordingEngine::isRecordingChanged, this, [this] { maybeAutoTranscribe(); });
}

EditorController::~EditorController() {
    // Blocks until the work started on m_jobs has ended, and only then stops the player.
    m_jobs.waitForDone();
    m_player->stop();
}

// --- Helpers -------------------------------------------------------------------------------------------

void EditorController::change(const std::function<void(CorvaleProject&)>& edit) {
    if (m_document) {
        // Without a document the edit is dropped. With one, the edit becomes one undo step on
        // m_undoStack.
        m_document->mutate(m_undoStack, edit);
    }
}

void EditorController::showToast(const QString& text, ToastMessage::Style style) {
    if (m_toasts) {
        ToastMessage message;
        message.text = text;
        message.style = style;
        // Every toast sent from here uses the plain duration.
        message.duration = ToastMessage::plainDuration;
        m_toasts->show(message);
    }
}

void EditorController::fail(const QString& prefix, std::exception_ptr error) {
    // The message is the prefix followed by EditorJobs' description of the exception.
    emit errorOccurred(prefix + describe(error));
}

void EditorController::setBusy(bool& flag, bool value) {
    // busyChanged is emitted only on a real change, so clearing a flag that is already clear stays
    // silent.
    if (flag != value) {
        flag = value;
        emit busyChanged();
    }
}

std::optional<QString> EditorController::primaryAudioPath() const {
    // There is no path without a saved package or without tracks. The first track's file is the
    // primary audio.
    if (!m_document || m_document->packagePath().isEmpty() || m_document->project().tracks.isEmpty()) {
        return std::nullopt;
    }
    const QString audio = QDir(m_document->packagePath()).filePath(CorvaleDocument::audioFolderName);
    // The first track's file name is resolved inside the package's audio folder by
    // FileSafety::pathInside, whose result is returned as it is.
    return FileSafety::pathInside(audio, m_document->project().tracks.first().fileName);
}

bool EditorController::primaryAudioExists() const {
    const auto path = primaryAudioPath();
    // A path alone is not enough; the file must also exist as a regular file.
    return path && QFileInfo(*path).isFile();
}

double EditorController::sourceDuration() const {
    double end = 0;
    // The duration is the latest block end, deleted blocks included. For example, blocks ending at
    // 3.0, 12.5 and 7.0 give 12.5.
    for (const TranscriptBlock& b : m_document->project().blocks) {
        end = std::max(end, b.end);
    }
    if (!m_document->project().blocks.isEmpty()) {
        return end;
    }
    // Only when there are no blocks is the length of the primary audio file used.
    const std::optional<QString> audio = primaryAudioPath();
    if (!audio || !QFileInfo(*audio).isFile()) {
        return 0;
    }
    // The measured length is cached per path, so the file is opened only when the path changes. A
    // read that throws is cached as 0 for that path too.
    if (*audio != m_measuredAudio) {
        m_measuredAudio = *audio;
        try {
            m_measuredLength = AudioFileReader(*audio).duration();
        } catch (const std::exception&) {
            m_measuredLength = 0;
        }
    }
    return m_measuredLength;
}

bool EditorController::isTranscribing() const {
    // Cloud transcription counts as transcribing, alongside the local service.
    return m_transcription->isWorking() || m_cloudTranscribing;
}

EditorRules::Status EditorController::status() const {
    EditorRules::StatusInputs in;
    in.isTranscribing = isTranscribing();
    // While the cloud path runs, its own status text replaces the service's.
    in.transcriptionText = m_cloudTranscribing ? m_cloudStatus : m_transcription->statusText();
    in.isExtractingTopics = m_extractingTopics;
    // Video export is reported from outside through setVideoExportStatus, and it also counts as
    // exporting.
    in.isExporting = m_exporting || m_videoExporting;
    in.isExportingVideo = m_videoExporting;
    in.videoExportProgress = m_videoProgress;
    in.isDenoising = m_denoising;
    // Clap detection takes precedence over every other state.
    if (m_detectingClaps) {
        return EditorRules::Status{EditorRules::Status::Kind::spinner, QStringLiteral("クラップを検出中…"),
                                   0};
    }
    // The sound-conversion spinner shows only when no transcription, topic extraction or export is
    // running; otherwise those states fall through to transportStatus.
    if (m_insertingSound && !in.isTranscribing && !in.isExtractingTopics && !in.isExporting) {
        return EditorRules::Status{EditorRules::Status::Kind::spinner, QStringLiteral("サウンドを変換中…"),
                                   0};
    }
    return EditorRules::transportStatus(in, m_document->project().blocks);
}

// --- Playback ------------------------------------------------------------------------------------------

bool EditorController::playWith(std::optional<QUuid> startingAt, double offset, std::exception_ptr* failure) {
    // Having nothing to play is not a failure: the method returns true, so the caller raises
    // nothing.
    const auto path = primaryAudioPath();
    if (!path || !m_document) {
        return true;
    }
    const CorvaleProject& project = m_document->project();
    try {
        // The player gets the block list, the start block, the offset and a playback snapshot of
        // the project; the audio file's folder goes last.
        m_player->play(*path, project.blocks, startingAt, offset, PlaybackSnapshot::fromProject(project),
                       QFileInfo(*path).absolutePath());
        return true;
    } catch (...) {
        // The player is stopped so no half-started playback remains. The exception goes back
        // through failure, which must not be null.
        m_player->stop();
        *failure = std::current_exception();
        return false;
    }
}

void EditorController::playAt(std::optional<QUuid> startingAt, double offset) {
    std::exception_ptr failure;
    if (playWith(startingAt, offset, &failure)) {
        return;
    }
    // Playing from a block or a time: the alert names the failure on its own.
    AppError error;
    // A failure raises a structured error with a fixed title, and the described exception as its
    // cause.
    error.category = AppError::Category::generic;
    error.title = QStringLiteral("再生に失敗しました");
    error.cause = describe(failure);
    emit appErrorRaised(error);
}

void EditorController::play() {
    std::exception_ptr failure;
    // play always starts from the beginning, and it reports failure through errorOccurred rather
    // than an AppError.
    if (!playWith(std::nullopt, 0, &failure)) {
        fail(QStringLiteral("再生に失敗: "), failure);
    }
}

void EditorController::togglePlay() {
    if (m_player->isPlaying()) {
        m_player->stop();
    } else {
        play();
    }
}

void EditorController::togglePlayAtPlayhead() {
    if (m_player->isPlaying()) {
        m_player->stop();
    } else {
        // Resuming goes through seek, so playback starts from the block at the clock's source
        // time, with the matching offset.
        seek(m_player->clock()->sourceTime());
    }
}

void EditorController::seek(SourceTime time) {
    if (!primaryAudioPath()) {
        return;
    }
    // seekStart maps the time to a block and an offset within it; when it gives no result, nothing
    // is played.
    const auto start = EditorRules::seekStart(m_document->project().blocks, time);
    if (!start) {
        return;
    }
    playAt(start->blockID, start->offset);
}

void EditorController::playFrom(const QUuid& blockID) {
    playAt(blockID, 0);
}

void EditorController::jog(double seconds) {
    // Jogging always leaves playback stopped before the clock is moved.
    if (m_player->isPlaying()) {
        m_player->stop();
    }
    const auto result = EditorRules::jog(m_document->project(), m_player->clock()->sourceTime(), seconds);
    // The clock takes the target directly. The current block is set only when jog names one.
    m_player->clock()->setSourceTime(result.target);
    if (result.currentBlock) {
        m_player->setCurrentBlockID(*result.currentBlock);
    }
}

void EditorController::splitAtPlayhead() {
    const SourceTime at = m_player->clock()->sourceTime();
    // The result is either an alert, which is shown with nothing changed, or the two halves, which
    // replace the block in one undo step.
    auto result = EditorRules::splitAtPlayhead(m_document->project().blocks, at);
    if (const auto* alert = std::get_if<EditorRules::EditorAlert>(&result)) {
        emit alertRaised(*alert);
        return;
    }
    const auto halves = std::get<BlockEdits::SplitHalves>(result);
    change([&](CorvaleProject& p) { BlockEdits::replaceWithHalves(p.blocks, halves); });
}

void EditorController::addMarkerAtPlayhead() {
    const SourceTime at = m_player->clock()->sourceTime();
    change([&](CorvaleProject& p) { EditorRules::addPlayheadMarker(p, at); });
}

// --- Claps and markers ---------------------------------------------------------------------------------

void EditorController::detectClaps() {
    const auto path = primaryAudioPath();
    // A second request while detection is running is ignored.
    if (!path || m_detectingClaps) {
        return;
    }
    // A path whose file is not on disk gets the save-first message instead of a detection attempt.
    if (!QFileInfo(*path).isFile()) {
        emit errorOccurred(DocumentErrors::saveFirstWithKeysText());
        return;
    }
    setBusy(m_detectingClaps, true);
    // Only this copied path string goes into the background job.
    const QString file = *path;
    runInBackground(
        m_jobs, this, [file] { return ClapDetector::detectClaps(file, ClapDetector::Config{}); },
        [this](BackgroundOutcome<std::vector<double>> outcome) {
            setBusy(m_detectingClaps, false);
            if (outcome.error) {
                fail(QStringLiteral("クラップ検知に失敗: "), outcome.error);
                emit jobFinished(QStringLiteral("claps"), false);
                return;
            }
            QList<SourceTime> times;
            // The detected times, in seconds, become SourceTime values in the order they were
            // detected.
            for (double t : *outcome.value) {
                times.append(SourceTime(t));
            }
            // The clap markers are replaced in one undo step, even when none were found.
            change([&](CorvaleProject& p) { EditorRules::replaceClapMarkers(p, times); });
            if (times.isEmpty()) {
                showToast(QStringLiteral("クラップは検出されませんでした"), ToastMessage::Style::info);
            } else {
                showToast(QString::number(times.size()) + QStringLiteral(" 箇所のクラップを検出しました"));
            }
            emit jobFinished(QStringLiteral("claps"), true);
        });
}

void EditorController::addNumberedMarker() {
    // Without a primary audio path, no marker is placed.
    if (!primaryAudioPath()) {
        return;
    }
    const SourceTime at = m_player->clock()->sourceTime();
    change([&](CorvaleProject& p) { EditorRules::addNumberedMarker(p, at); });
}

// --- Topics ----------------------------------------------------------------------------------------------

EditorController::TopicPath EditorController::topicPath() const {
    // The on-device drafter is preferred whenever it reports itself available.
    if (m_drafter && m_drafter->isAvailable()) {
        return TopicPath::onDevice;
    }
    // Cloud is offered unless consent was stored as a refusal. With no stored answer the path
    // still counts, so the user can be asked once.
    if (m_cloudTopics && CloudTopics::storedConsent() != std::optional<bool>(false)) {
        return TopicPath::cloud;
    }
    return TopicPath::unavailable;
}

bool EditorController::canExtractTopics() const {
    // Topic extraction needs an available path, some blocks, no extraction already running and no
    // local transcription at work.
    return topicPath() != TopicPath::unavailable && !m_document->project().blocks.isEmpty() &&
           !m_extractingTopics && !m_transcription->isWorking();
}

void EditorController::extractTopics() {
    if (!canExtractTopics()) {
        return;
    }
    // The blocks are copied at the start, so later edits do not change what is sent.
    const QList<TranscriptBlock> blocks = m_document->project().blocks;
    if (topicPath() == TopicPath::onDevice) {
        setBusy(m_extractingTopics, true);
        whenFinished(m_drafter->extractGroups(blocks), this,
                     [this](BackgroundOutcome<QList<BlockGroup>> outcome) {
                         setBusy(m_extractingTopics, false);
                         if (outcome.error) {
                             fail(QStringLiteral("トピック抽出に失敗: "), outcome.error);
                             emit jobFinished(QStringLiteral("topics"), false);
                             return;
                         }
                         finishTopics(*outcome.value);
                     });
        return;
    }
    // The cloud path: nothing leaves this computer before the user agreed once.
    if (!CloudTopics::storedConsent()) {
        // Without a consent callback the answer counts as a refusal. Either answer is stored, so
        // the question is asked only once.
        const bool allowed = m_askConsent && m_askConsent();
        CloudTopics::storeConsent(allowed);
        if (!allowed) {
            showToast(
                QStringLiteral("文字起こしを外部に送信しない設定にしました。クラウドでのトピック抽出は使い"
                               "ません。"),
                ToastMessage::Style::info);
            emit busyChanged(); // the menu hides the cloud path
            emit jobFinished(QStringLiteral("topics"), false);
            return;
        }
    }
    sendTopics(blocks);
}

void EditorController::sendTopics(const QList<TranscriptBlock>& blocks) {
    // Not being signed in fails at once, before the busy flag is set.
    if (!m_cloudTopics->isSignedIn()) {
        fail(QStringLiteral("トピック抽出に失敗: "),
             std::make_exception_ptr(CloudTopics::notSignedInError()));
        emit jobFinished(QStringLiteral("topics"), false);
        return;
    }
    setBusy(m_extractingTopics, true);
    whenFinished(m_cloudTopics->topics(CloudTopics::request(blocks)), this,
                 [this, blocks](BackgroundOutcome<QList<IndexedTopicGroup>> outcome) {
                     setBusy(m_extractingTopics, false);
                     if (outcome.error) {
                         fail(QStringLiteral("トピック抽出に失敗: "), outcome.error);
                         emit jobFinished(QStringLiteral("topics"), false);
                         return;
                     }
                     finishTopics(CloudTopics::groupsFromReply(blocks, *outcome.value));
                 });
}

void EditorController::finishTopics(const QList<BlockGroup>& groups) {
    EditorRules::TopicOutcome result;
    // The groups are first applied to a copy, to learn whether anything changes and to get the
    // message. Only then is the edit made on the document, so a result with no change creates no
    // undo step.
    CorvaleProject project = m_document->project();
    result = EditorRules::applyTopicGroups(project, groups);
    if (!result.changed) {
        emit errorOccurred(result.message);
        emit jobFinished(QStringLiteral("topics"), false);
        return;
    }
    change([&](CorvaleProject& p) { EditorRules::applyTopicGroups(p, groups); });
    showToast(result.message);
    emit jobFinished(QStringLiteral("topics"), true);
}

// --- Subtitles and loudness ------------------------------------------------------------------------------

void EditorController::exportSRT() {
    const CorvaleProject& project = m_document->project();
    // A rendering without any "-->" timing line has no cue, so nothing is written.
    if (!SubtitleExporter::srt(project.blocks).contains(QStringLiteral("-->"))) {
        emit errorOccurred(
            QStringLiteral("字幕にできる文字起こしがありません。先に文字起こしをしてください。"));
        return;
    }
    try {
        // Japanese captions break between phrases, as the block list wraps them.
        emit subtitleWritten(SubtitleExporter::writeSRT(
            project.blocks, project.name, [](const QString& text) { return BudouX::segment(text); }));
    } catch (...) {
        fail(QStringLiteral("字幕の書き出しに失敗: "), std::current_exception());
    }
}

void EditorController::setNormalizeLoudness(bool on) {
    if (m_document->project().normalizeLoudness != on) {
        // Setting the same value again is skipped, so no empty undo step is made.
        change([on](CorvaleProject& p) { p.normalizeLoudness = on; });
    }
}

// --- Audio export --------------------------------------------------------------------------------------

QString EditorController::exportBaseName(const QString& projectName, const QDateTime& at) {
    // The default project name is replaced by a fixed name. The file name is that name, a hyphen
    // and the local time as yyyyMMdd-HHmmss, passed through FileSafety::safeFileName.
    const QString name = projectName == CorvaleProject{}.name ? QStringLiteral("ZephilStudio") : projectName;
    return FileSafety::safeFileName(name + "-" + at.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

void EditorController::exportAudio(ExportFormat format) {
    const auto path = primaryAudioPath();
    // An export needs a primary path and at least one block, and only one export runs at a time.
    if (!path || m_exporting || m_document->project().blocks.isEmpty()) {
        return;
    }
    if (!QFileInfo(*path).isFile()) {
        emit errorOccurred(DocumentErrors::saveFirstWithKeysText());
        return;
    }
    const CorvaleProject project = m_document->project();
    AppPaths::ensureFolder(AppPaths::temporaryFolder(), true);
    // The target sits in the temporary folder, named from the project and the current time, with
    // the format's extension.
    const QString target = QDir(AppPaths::temporaryFolder())
                               .filePath(exportBaseName(project.name, QDateTime::currentDateTime()) + "." +
                                         ExportFormats::rawValue(format));
    // Each export gets a new flag. The job holds its own copy of the pointer, and cancelExport
    // sets the flag of the latest export.
    m_cancelExport = std::make_shared<std::atomic<bool>>(false);
    auto cancel = m_cancelExport;
    setBusy(m_exporting, true);
    const AudioExport::Request request =
        AudioExport::Request::fromProject(project, *path, QFileInfo(*path).absolutePath(), format, target);
    runInBackground(
        m_jobs, this,
        [request, cancel, loudness = m_loudness] {
            ExportControl control;
            control.cancel = cancel.get();
            return AudioExport::run(request, control, loudness);
        },
        [this, target](BackgroundOutcome<AudioExport::Result> outcome) {
            setBusy(m_exporting, false);
            if (outcome.error) {
                fail(QStringLiteral("書き出しに失敗: "), outcome.error);
                emit jobFinished(QStringLiteral("export"), false);
                return;
            }
            // A cancelled run is not an error: it gives a toast and a jobFinished without success.
            if (outcome.value->outcome == ExportOutcome::cancelled) {
                showToast(QStringLiteral("書き出しを中止しました"), ToastMessage::Style::info);
                emit jobFinished(QStringLiteral("export"), false);
                return;
            }
            // The file is offered either way; a failed loudness step only says that it was not adjusted.
            if (outcome.value->loudnessFailure) {
                showToast(loudnessFailedText + *outcome.value->loudnessFailure, ToastMessage::Style::warning);
            }
            emit audioExported(target);
            emit jobFinished(QStringLiteral("export"), true);
        });
}

void EditorController::setVideoExportStatus(bool exporting, double progress) {
    // busyChanged fires only when either value differs from the stored one.
    if (m_videoExporting != exporting || m_videoProgress != progress) {
        m_videoExporting = exporting;
        m_videoProgress = progress;
        emit busyChanged();
    }
}

void EditorController::cancelExport() {
    if (m_cancelExport) {
        m_cancelExport->store(true);
    }
}

EpisodeHandOver EditorController::makeHandOver(const QString& exportedFile) const {
    const CorvaleProject& project = m_document->project();
    EpisodeHandOver handOver;
    handOver.audioFilePath = exportedFile;
    // Chapter starts are program times on the edited timeline, not source times.
    const EditedTimeline timeline(project.blocks);
    handOver.durationSec = timeline.duration();
    // For each group, the first non-deleted member in block order gives the chapter start. The
    // search stops at that block even when it has no span, so a group yields at most one chapter.
    for (const BlockGroup& group : project.groups) {
        const QSet<QUuid> members(group.blockIDs.begin(), group.blockIDs.end());
        for (const TranscriptBlock& b : project.blocks) {
            if (members.contains(b.id) && !b.isDeleted) {
                if (const std::optional<EditedTimeline::Span> span = timeline.span(b.id)) {
                    handOver.chapters.append({span->programStart.seconds(), group.title});
                }
                break;
            }
        }
    }
    // The notes are the trimmed theme, a blank line, then one line per chapter with the formatted
    // start time and the title. For example, chapters at 0 and 95 s give two lines after the
    // theme.
    handOver.notes = project.showTheme.trimmed();
    if (!handOver.chapters.isEmpty()) {
        QStringList lines;
        for (const auto& chapter : handOver.chapters) {
            lines.append(EditorRules::formatTime(chapter.start) + " " + chapter.title);
        }
        if (!handOver.notes.isEmpty()) {
            handOver.notes += QStringLiteral("\n\n");
        }
        handOver.notes += lines.join(u'\n');
    }
    // The default project name gives no suggested title.
    handOver.suggestedTitle = project.name == CorvaleProject{}.name ? QString() : project.name;
    return handOver;
}

// --- Noise cut -----------------------------------------------------------------------------------------

QList<ChannelStrip> EditorController::denoiseChannelStrips() const {
    const CorvaleProject& project = m_document->project();
    // Stored mixer strips take precedence. Otherwise, a first track with two or more channels gets
    // default strips for its channel count; a mono track, or one with an unknown channel count,
    // gives none.
    if (project.mixerStrips && !project.mixerStrips->isEmpty()) {
        return *project.mixerStrips;
    }
    if (!project.tracks.isEmpty() && project.tracks.first().channelCount.value_or(0) >= 2) {
        return ChannelStrip::defaultStrips(*project.tracks.first().channelCount);
    }
    return {};
}

std::optional<QList<float>> EditorController::protectedVoice() const {
    // The protected voice is the weights of the stored profile named in the preferences. An empty
    // name or an unknown profile gives none.
    const QString name =
        Preferences::shared().stringValue(QStringLiteral("protectVoiceName")).value_or(QString());
    if (name.isEmpty()) {
        return std::nullopt;
    }
    if (const auto profile = VoiceProfileStore::profile(name)) {
        return profile->weights;
    }
    return std::nullopt;
}

void EditorController::startDenoise(double amount, const std::optional<QList<double>>& amounts) {
    setBusy(m_denoising, true);
    QFuture<void> future;
    try {
        // applyDenoise can throw before any work starts; then the flag is cleared and the job is
        // reported as failed.
        future = m_document->applyDenoise(amount, amounts, protectedVoice(), m_undoStack);
    } catch (...) {
        setBusy(m_denoising, false);
        fail(QStringLiteral("ノイズ除去に失敗: "), std::current_exception());
        emit jobFinished(QStringLiteral("denoise"), false);
        return;
    }
    // channels counts the amounts above zero; for example, {0.5, 0, 0.3} gives 2. -1 marks the
    // single-amount path and selects the other toast.
    const int channels =
        amounts ? int(std::count_if(amounts->begin(), amounts->end(), [](double a) { return a > 0; })) : -1;
    whenFinished(future, this, [this, channels](BackgroundOutcome<void> outcome) {
        setBusy(m_denoising, false);
        if (outcome.error) {
            fail(QStringLiteral("ノイズ除去に失敗: "), outcome.error);
            emit jobFinished(QStringLiteral("denoise"), false);
            return;
        }
        showToast(channels < 0 ? QStringLiteral("ノイズ除去を適用しました(元に戻せます)")
                               : QString::number(channels) + QStringLiteral(" chにノイズ除去を適用しました"));
        emit jobFinished(QStringLiteral("denoise"), true);
    });
}

void EditorController::runDenoise(double amount) {
    if (m_denoising) {
        return;
    }
    // A primary audio file that is not on disk gets the save-first message.
    if (!primaryAudioExists()) {
        emit errorOccurred(DocumentErrors::saveFirstWithKeysText());
        return;
    }
    startDenoise(amount, std::nullopt);
}

void EditorController::runDenoisePerChannel(const QList<double>& amounts) {
    if (m_denoising) {
        return;
    }
    if (!primaryAudioExists()) {
        emit errorOccurred(DocumentErrors::saveFirstWithKeysText());
        return;
    }
    // The chosen amounts are kept in the strips without an undo step of their own.
    m_document->mutate(nullptr, [&](CorvaleProject& p) {
        // ensureStrips makes room for the amounts, and the loop stops at the shorter of the two
        // lists.
        CorvaleDocument::ensureStrips(p, int(amounts.size()));
        for (qsizetype i = 0; i < amounts.size() && i < p.mixerStrips->size(); ++i) {
            (*p.mixerStrips)[i].denoiseAmount = amounts[i];
        }
    });
    // The per-channel amounts travel with the request, while the single amount argument is
    // denoiseMedium.
    startDenoise(denoiseMedium, amounts);
}

void EditorController::revertDenoise() {
    // The revert goes through the undo stack, and the toast is shown without checking any result.
    m_document->revertDenoise(m_undoStack);
    showToast(QStringLiteral("ノイズ除去を解除しました"));
}

// --- Transcription -------------------------------------------------------------------------------------

void EditorController::transcribeSilence(const TranscriptBlock& block) {
    const auto path = primaryAudioPath();
    // One range at a time: a running transcription, local or cloud, turns the request away.
    if (!path || !QFileInfo(*path).isFile() || isTranscribing()) {
        return;
    }
    const QString language = m_document->project().transcriptionLanguage;
    // The mic layout gives the channels to transcribe and the speaker names used for attribution.
    const EditorRules::MicLayout layout = EditorRules::micLayout(m_document->project());
    const SourceTime start(block.start);
    const SourceTime end(block.end);
    const QUuid id = block.id;
    const QString file = *path;
    // The block stays marked as transcribing until done runs, which every exit path below calls.
    m_transcribingBlocks.insert(id);
    emit transcribingBlockIDsChanged();
    // Lines still being recognised from a take belong to it, not to this range.
    m_liveTranscriber->finish();
    auto done = [this, id] {
        m_transcribingBlocks.remove(id);
        emit transcribingBlockIDsChanged();
    };
    // A copy of the block is kept for the retry action and for the final replacement.
    const TranscriptBlock silence = block;
    whenFinished(
        m_transcription->transcribeRange(file, start.seconds(), end.seconds(), layout.channels, language),
        this,
        [this, done, silence, file, layout, start, end](BackgroundOutcome<QList<TranscriptBlock>> outcome) {
            // busyChanged is emitted as soon as the service's part ends, so status can update.
            emit busyChanged();
            if (outcome.error) {
                done();
                emit appErrorRaised(AppError::from(outcome.error, QStringLiteral("文字起こしに失敗しました"),
                                                   [this, silence] { transcribeSilence(silence); }));
                emit jobFinished(QStringLiteral("range"), false);
                return;
            }
            // An empty result is a validation error, not a change to the project.
            if (outcome.value->isEmpty()) {
                done();
                AppError error;
                error.category = AppError::Category::validation;
                error.title = QStringLiteral("発話が見つかりませんでした");
                error.cause = QStringLiteral("この区間からは音声を認識できませんでした。");
                error.nextStep =
                    QStringLiteral("無音や環境音だけの区間かもしれません。別の区間でお試しください。");
                emit appErrorRaised(error);
                emit jobFinished(QStringLiteral("range"), false);
                return;
            }
            const QList<TranscriptBlock> recognised = *outcome.value;
            runInBackground(
                m_jobs, this,
                [recognised, file, layout] {
                    // Speakers are attributed only with two or more channels. A failing
                    // attribution keeps the recognised lines without speakers.
                    if (layout.channels.size() < 2) {
                        return recognised;
                    }
                    try {
                        return SpeakerAttributor::attribute(recognised, file, layout.channels, layout.names);
                    } catch (const std::exception&) {
                        return recognised; // stored without speakers
                    }
                },
                [this, done, silence, start, end](BackgroundOutcome<QList<TranscriptBlock>> attributed) {
                    done();
                    const QList<TranscriptBlock> placed = EditorRules::placeRangeBlocks(
                        attributed.value.value_or(QList<TranscriptBlock>()), start, end);
                    bool replaced = false;
                    // Replacement is first tried on a copy, so a block that can no longer be
                    // replaced produces no undo step. replaced reports whether the real edit
                    // succeeded.
                    CorvaleProject probe = m_document->project();
                    if (EditorRules::replaceBlock(probe, silence.id, placed)) {
                        change([&](CorvaleProject& p) {
                            replaced = EditorRules::replaceBlock(p, silence.id, placed);
                        });
                    }
                    emit jobFinished(QStringLiteral("range"), replaced);
                });
        });
}

// --- Sound presets -------------------------------------------------------------------------------------

void EditorController::setSoundPresetLibrary(std::shared_ptr<SoundPresetLibrary> library) {
    // Setting the library reloads the list at once; without a library the list is empty.
    m_presets = std::move(library);
    reloadSoundPresets();
}

void EditorController::reloadSoundPresets() {
    m_soundPresets = m_presets ? m_presets->load() : QList<EditorSoundPreset>();
    emit soundPresetsChanged();
}

void EditorController::insertSoundAtEnd(const EditorSoundPreset& preset) {
    const auto path = primaryAudioPath();
    // Only one sound insertion at a time, and only with a primary audio path.
    if (!path || m_insertingSound) {
        return;
    }
    setBusy(m_insertingSound, true);
    const QString mainAudio = *path;
    // The QPointer guards the completion callback, while the raw pointer is the one the background
    // job uses.
    QPointer<CorvaleDocument> document = m_document;
    CorvaleDocument* doc = m_document;
    runInBackground(
        m_jobs, this,
        [mainAudio, preset, doc] {
            // Opening, converting and filing: all away from the main thread. The document's filing is safe on
            // any thread; the project is changed only on the main thread below.
            const double rate = AudioFileReader(mainAudio).sampleRate();
            // The sound is converted at the main audio's sample rate into a uniquely named WAV in
            // the temporary folder.
            AppPaths::ensureFolder(AppPaths::temporaryFolder(), true);
            const QString temporary =
                QDir(AppPaths::temporaryFolder())
                    .filePath("sound-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".wav");
            // Remove deletes the temporary file when the job returns or throws, after
            // registerAudio has filed its copy.
            struct Remove {
                QString path;
                ~Remove() { QFile::remove(path); }
            } remove{temporary};
            const double duration = AudioFileConverter::convertToWav(preset.filePath, temporary, rate);
            // registerAudio files the converted sound with the document under a name built from
            // the preset and returns the stored name, which the block points to.
            const QString stored = doc->registerAudio(temporary, "sound-" + preset.name + ".wav");
            TranscriptBlock block;
            // The block spans the whole converted sound, from 0 to its duration within its own
            // file.
            block.start = 0;
            block.end = duration;
            block.text = preset.name;
            block.kind = BlockKind::sound;
            block.sourceFileName = stored;
            return block;
        },
        [this, document](BackgroundOutcome<TranscriptBlock> outcome) {
            setBusy(m_insertingSound, false);
            if (outcome.error) {
                fail(QStringLiteral("サウンド挿入に失敗: "), outcome.error);
                emit jobFinished(QStringLiteral("sound"), false);
                return;
            }
            // When the document is gone by the time the job ends, nothing is appended and no
            // jobFinished is sent.
            if (!document) {
                return;
            }
            const TranscriptBlock block = *outcome.value;
            // The block is appended after all existing blocks, as one undo step.
            change([&](CorvaleProject& p) { p.blocks.append(block); });
            emit jobFinished(QStringLiteral("sound"), true);
        });
}

void EditorController::registerPreset(const QString& filePath, EditorSoundPreset::Kind kind) {
    if (!m_presets || filePath.isEmpty()) {
        return;
    }
    // The preset name is the file name without its last suffix; for example, intro.final.wav gives
    // intro.final.
    const QString name = QFileInfo(filePath).completeBaseName();
    try {
        m_presets->add(filePath, name, kind);
    } catch (...) {
        // A failing add leaves the list unreloaded and reports an error instead of the toast.
        fail(QStringLiteral("プリセット登録に失敗: "), std::current_exception());
        return;
    }
    reloadSoundPresets();
    showToast(QStringLiteral("プリセット「") + name + QStringLiteral("」を登録しました"));
}

void EditorController::removePreset(const QUuid& presetID) {
    if (!m_presets) {
        return;
    }
    m_presets->remove(presetID);
    reloadSoundPresets();
}
