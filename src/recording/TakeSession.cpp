/*
 * Runs one recording take and brings its results into the document. start opens the take file,
 * reads the wall clock together with the capture's frame counter, starts local and phone cameras,
 * and feeds the live transcriber through the recorder's buffer callback. stopAndImport reverses
 * this: it stops the buffers, transcriber and recorder, refines the audio start time, imports the
 * audio chosen by lastTakeAudio, then stops the cameras and imports their clips one after another
 * through TakeImport. Errors and warnings go out through the context's callbacks, and a take's
 * files are removed only after its import returned. m_cameraImport is the pending or finished clip
 * import.
 */
#include "recording/TakeSession.h"

#include "audio/AudioFileReader.h"
#include "audio/RecordingRecovery.h"
#include "audio/RecordingSettings.h"
#include "platform/AppPaths.h"
#include "platform/DomainError.h"
#include "recording/RecordingRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>

namespace {

double wallClockNow() {
    using namespace std::chrono;
    // Seconds since the epoch as a double, the scale used for m_anchorWall and m_audioStartedAt.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

QString describe(const std::exception& error) {
    return errorText(error);
}

// A file is kept when it may hold a recording: it has bytes, and it either holds audio frames or cannot be
// read as audio at all (then nothing here can judge it).
bool holdsAnything(const QString& path) {
    const QFileInfo info(path);
    // A missing, empty or zero-byte file holds nothing, so its caller removes it.
    if (path.isEmpty() || !info.isFile() || info.size() <= 0) {
        return false;
    }
    try {
        // A file that opens as audio but has no frames, such as a bare header, is not kept.
        return AudioFileReader(path).frameCount() > 0;
    } catch (...) {
        // A file that cannot be read as audio is kept, since nothing here can rule out that it
        // holds a recording.
        return true;
    }
}

bool readableAudio(const QString& path) {
    // True only when RecordingRecovery, given this path and no safety path, rates it as a usable
    // main file.
    return !path.isEmpty() && RecordingRecovery::usableAudio(path, QString(), true) == TakeAudio::mainFile;
}

void removeFile(const QString& path) {
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

} // namespace

TakeSession::TakeSession(Context context, QObject* parent)
    : QObject(parent), m_context(std::move(context)), m_document(m_context.document),
      m_recorder(m_context.recorder), m_live(m_context.liveTranscriber), m_camera(m_context.camera),
      m_phones(m_context.phones), m_undo(m_context.undoManager) {
    // A promise finished at once, so m_cameraImport is a valid, already finished future before any
    // take has stopped.
    QPromise<void> done;
    done.start();
    done.finish();
    m_cameraImport = done.future();
}

TakeSession::~TakeSession() {
    // Leaves the recorder without a buffer callback once the session is gone.
    forwardBuffers(false);
}

QString TakeSession::recordingsFolder() const {
    // An empty m_folder means the program's default recordings folder.
    return m_folder.isEmpty() ? AppPaths::recordingsFolder() : m_folder;
}

QString TakeSession::keptInFolderText(const QString& folder) {
    return QStringLiteral("録音ファイルは次のフォルダに残しています: ") + QDir::toNativeSeparators(folder);
}

void TakeSession::fail(const QString& text) const {
    if (m_context.onError) {
        m_context.onError(text);
    }
}

void TakeSession::warn(const QString& text) const {
    if (m_context.onWarning) {
        m_context.onWarning(text);
    }
}

bool TakeSession::start() {
    // Refuses without a recorder or document, or while a take is running, and then shows no
    // message.
    if (!m_recorder || !m_document || m_recorder->isRecording()) {
        return false;
    }
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
    // When the recorder reports no channels, the engine's input format supplies the count for the
    // file name.
    const int inputChannels = m_recorder->inputChannelCount() > 0
                                  ? m_recorder->inputChannelCount()
                                  : m_recorder->captureEngine().inputFormat().channels;
    const QString name = RecordingRules::takeFileName(now, inputChannels);
    try {
        m_recorder->start(recordingsFolder(), name);
    } catch (const std::exception& error) {
        // A failed start reports the error and returns before any anchor, camera or flag is
        // touched.
        fail(QStringLiteral("収録を開始できません: ") + describe(error));
        return false;
    }

    // The capture's frame counter and the wall clock, read together: the take's first frame is placed from
    // them once the engine reports it.
    m_anchorWall = wallClockNow();
    const AudioStream* stream = m_recorder->captureEngine().stream();
    m_anchorFrame = stream ? stream->framesProcessed() : 0;
    m_anchorRate = stream ? stream->format().sampleRate : 0;
    // Anchored only with a stream and a positive rate, which keeps firstSampleTime from dividing
    // by zero.
    m_anchored = stream && m_anchorRate > 0;
    // A first estimate of the audio start; stopAndImport replaces it with the anchored time.
    m_audioStartedAt = m_anchorWall;
    if (m_phones) {
        m_phones->setAudioStartedAt(m_audioStartedAt);
    }
    if (m_camera) {
        m_camera->startRecording();
    }
    if (m_phones) {
        m_phones->startRemoteRecording();
    }

    m_takeRunning = true;
    if (m_live) {
        const int n = m_recorder->inputChannelCount();
        const QList<int> mics = RecordingSettings::enabledMicChannels(n);
        // Names come from the project's strips for the current channel count, paired with the mic
        // channels enabled in the settings.
        const QStringList names =
            RecordingRules::channelNames(RecordingRules::namingStrips(m_document->project(), n), mics);
        m_live->begin(m_recorder->captureEngine().inputFormat().sampleRate, mics, names,
                      m_document->project().transcriptionLanguage);
    }
    forwardBuffers(true);
    emit takeStarted();
    return true;
}

void TakeSession::forwardBuffers(bool on) {
    if (!m_recorder) {
        return;
    }
    // Turning off, or having no transcriber, installs an empty callback, so the recorder calls
    // nothing.
    if (!on || !m_live) {
        m_recorder->setOnRecordingBuffer({});
        return;
    }
    // The transcriber belongs to the window and outlives the take; the callback is cleared before the
    // take ends and before this session goes.
    LiveTranscriber* live = m_live.data();
    m_recorder->setOnRecordingBuffer([live](const AudioBufferView& buffer, double seconds) {
        live->ingest(buffer.channels, buffer.channelCount, buffer.frameCount, seconds);
    });
}

std::optional<double> TakeSession::firstSampleTime() const {
    // Without an anchor or any written frame, the start-time estimate stands unchanged.
    if (!m_anchored || !m_recorder || m_recorder->writtenFrames() <= 0) {
        return m_audioStartedAt;
    }
    // For example, an anchor frame of 48000, a take start frame of 52800 and a rate of 48000 place
    // the first sample 0.1 s after the anchor's wall time.
    return m_anchorWall + double(m_recorder->takeStartFrame() - m_anchorFrame) / m_anchorRate;
}

void TakeSession::stopAndImport() {
    if (!m_takeRunning) {
        return;
    }
    // Cleared first, so a second call returns at once and the take is imported only once.
    m_takeRunning = false;
    // Forwarding stops before the transcriber finishes, so it receives no buffer after finish.
    forwardBuffers(false);
    if (m_live) {
        m_live->finish();
    }
    // Without a recorder, or when stop gives no file, no audio is imported, but the cameras still
    // stop below.
    const std::optional<QString> mainFile = m_recorder ? m_recorder->stop() : std::nullopt;
    // Refined before the phones and cameras use it, so their clip offsets follow the first written
    // sample.
    m_audioStartedAt = firstSampleTime();
    if (m_phones) {
        m_phones->setAudioStartedAt(m_audioStartedAt);
    }
    if (mainFile) {
        importAudio();
    }
    emit takeEnded();
    // The cameras always stop, and their clips are imported, whatever became of the audio.
    stopCameras();
}

void TakeSession::importAudio() {
    const QString mainPath = m_recorder->currentFilePath();
    const QString safetyPath = m_recorder->backupFilePath();
    const QString folder = QFileInfo(mainPath).absolutePath();
    // Tells which file holds the take: the main file, the safety copy or neither.
    const TakeAudio holder = m_recorder->lastTakeAudio();
    // Read before the cameras stop, since it only decides whether the message below mentions
    // video.
    const bool camerasRecording = m_camera && m_camera->isRecording();
    CorvaleDocument* document = m_document.data();
    // With the document gone, nothing is imported and the files stay; the message gives their
    // folder.
    if (!document) {
        fail(keptInFolderText(folder));
        return;
    }
    const CorvaleProject& project = document->project();

    // The track is derived from the project and the recorder's channel layout; a failed import
    // keeps both files and returns before the warning.
    const auto importMain = [&](const QString& warning) {
        const RecordingRules::TakeTrack track =
            RecordingRules::mainTakeTrack(project, m_recorder->inputChannelCount(),
                                          m_recorder->activeRecordChannels(), m_recorder->recordMode());
        try {
            document->importAudio(mainPath, track.kind, track.name, m_undo.data(), track.micNames);
        } catch (const std::exception& error) {
            fail(QStringLiteral("収録の取り込みに失敗: ") + describe(error) + QLatin1Char('\n') +
                 keptInFolderText(folder));
            return;
        }
        // Only now that the take is in the project do its files go.
        removeFile(mainPath);
        removeFile(safetyPath);
        if (!warning.isEmpty()) {
            warn(warning);
        }
    };

    switch (holder) {
    case TakeAudio::mainFile:
        importMain(QString());
        return;
    case TakeAudio::safetyCopy: {
        const RecordingRules::TakeTrack track = RecordingRules::safetyTakeTrack(project);
        try {
            // The safety copy is imported without mic names.
            document->importAudio(safetyPath, track.kind, track.name, m_undo.data(), std::nullopt);
        } catch (const std::exception& error) {
            fail(QStringLiteral("予備音声の取り込みに失敗: ") + describe(error) + QLatin1Char('\n') +
                 keptInFolderText(folder));
            return;
        }
        removeFile(safetyPath);
        QString notice = RecordingRecovery::safetyCopyNotice();
        // The partial main file is kept only when it still reads as audio; otherwise it is
        // removed.
        if (readableAudio(mainPath)) {
            // What the main file holds up to its failure has every channel: it is kept.
            notice += QLatin1Char('\n') + QStringLiteral("全チャンネルの録音(途中まで)は残しています。") +
                      keptInFolderText(folder);
        } else {
            removeFile(mainPath);
        }
        warn(notice);
        return;
    }
    case TakeAudio::none:
        break;
    }

    // Neither file was chosen, but a readable main file is still imported, with the partial-save
    // warning.
    if (readableAudio(mainPath)) {
        // Writes failed and no safety copy stands in, but the main file reads up to the failure.
        importMain(
            QStringLiteral("音声の一部が保存できませんでしたが、保存できたところまでを取り込みました。"));
        return;
    }
    QString text =
        QStringLiteral("音声が保存されていません(空の録音)。入力デバイスと録音形式を確認してください。");
    if (camerasRecording) {
        text += QStringLiteral("カメラ映像は取り込みます。");
    }
    bool kept = false;
    // Each file that may hold a recording is kept and every other one removed; the folder is named
    // only if something was kept.
    for (const QString& path : {mainPath, safetyPath}) {
        if (holdsAnything(path)) {
            kept = true;
        } else {
            removeFile(path);
        }
    }
    if (kept) {
        text += QLatin1Char('\n') + keptInFolderText(folder);
    }
    fail(text);
}

void TakeSession::stopCameras() {
    if (m_phones) {
        m_phones->stopRemoteRecording();
    }
    // The phones are always told to stop; the local camera is stopped only while it records.
    if (!m_camera || !m_camera->isRecording()) {
        return;
    }
    // Captured as QPointers for the asynchronous continuation, so a destroyed document or undo
    // stack reads as null there.
    QPointer<CorvaleDocument> document = m_document;
    QPointer<QUndoStack> undo = m_undo;
    const std::optional<double> audioStart = m_audioStartedAt;
    const auto onError = m_context.onError;
    QPromise<void> promise;
    promise.start();
    // The pending future replaces the finished one; the success branch or either failure branch
    // finishes it.
    m_cameraImport = promise.future();
    // QPromise cannot be copied, so the continuations share it through a pointer.
    auto shared = std::make_shared<QPromise<void>>(std::move(promise));
    // The continuation runs in the document's thread, or in this session's when there is no
    // document.
    m_camera->stopRecordingAll()
        .then(document ? static_cast<QObject*>(document.data()) : static_cast<QObject*>(this),
              [document, undo, audioStart, onError, shared](const QList<CameraClip>& clips) {
                  TakeImport::importCameraClips(document.data(), undo.data(), clips, audioStart, onError)
                      .then([shared] { shared->finish(); });
              })
        .onFailed([onError, shared](const std::exception& error) {
            if (onError) {
                onError(QStringLiteral("カメラ映像の取り込みに失敗: ") + describe(error));
            }
            shared->finish();
        })
        .onFailed([shared] { shared->finish(); });
}

void TakeSession::insertCue() {
    if (!m_document || !m_recorder) {
        return;
    }
    // The cue sits at the recorder's elapsed time and is added as one undoable change.
    const double t = m_recorder->elapsed();
    m_document->mutate(m_undo.data(), [t](CorvaleProject& p) { RecordingRules::addCue(p, t); });
    m_cueFlashTime = t;
    emit cueFlashTimeChanged();
    // The flash clears only if no newer cue replaced it: after cues at 12.0 and 13.5 within one
    // interval, the 12.0 timer finds 13.5 and leaves it.
    QTimer::singleShot(m_cueFlashMs, this, [this, t] {
        if (m_cueFlashTime == t) {
            m_cueFlashTime.reset();
            emit cueFlashTimeChanged();
        }
    });
}

namespace TakeImport {

namespace {

// State shared by one clip-import run; it lives as long as any pending continuation holds it.
struct ClipRun {
    QPointer<CorvaleDocument> document;
    QPointer<QUndoStack> undo;
    QList<CameraClip> clips;
    std::optional<double> audioStartedAt;
    std::function<void(const QString&)> onError;
    QPromise<void> done;
    // Index of the next clip to import; the clips are handled strictly in order.
    qsizetype next = 0;
};

void failClip(ClipRun& run, const CameraClip& clip, const QString& why) {
    if (run.onError) {
        run.onError(QStringLiteral("カメラ映像の取り込みに失敗: ") + why + QLatin1Char('\n') +
                    QStringLiteral("映像は次の場所に残しています: ") + QDir::toNativeSeparators(clip.path));
    }
}

void importNext(const std::shared_ptr<ClipRun>& run) {
    // The run ends when every clip was tried or the document is gone; clips not yet tried are left
    // untouched and the future finishes.
    if (run->next >= run->clips.size() || !run->document) {
        run->done.finish();
        return;
    }
    // The index is advanced first, so a failure of this clip moves on to the next.
    const CameraClip clip = run->clips[run->next++];
    CorvaleDocument* document = run->document.data();
    // The clip's offset on the timeline is derived from the audio start time and the clip's own
    // start.
    const double offset = RecordingRules::videoOffset(run->audioStartedAt, clip.startedAt);
    QFuture<VideoTrack> future;
    try {
        // A take appends its clips: the video tracks of earlier takes stay.
        future = document->importVideo(clip.path, offset, clip.name, true, run->undo.data());
    } catch (const std::exception& error) {
        // A synchronous throw is reported like an asynchronous failure and the run goes on.
        failClip(*run, clip, describe(error));
        importNext(run);
        return;
    }
    future
        .then(document,
              [run, clip](const VideoTrack& track) {
                  // Copies the clip's mic channel onto the video track that the import created.
                  if (CorvaleDocument* doc = run->document.data()) {
                      // Part of the import's own undo step: the step restores the project before the import.
                      doc->mutate(nullptr, [&](CorvaleProject& p) {
                          for (VideoTrack& v : p.videoTracks) {
                              if (v.id == track.id) {
                                  v.micChannel = clip.micChannel;
                              }
                          }
                      });
                  }
                  // The clip file goes only after a successful import; failed clips keep their
                  // files, and the notice names their path.
                  QFile::remove(clip.path);
                  importNext(run);
              })
        .onFailed(document,
                  [run, clip](const std::exception& error) {
                      failClip(*run, clip, describe(error));
                      importNext(run);
                  })
        .onFailed(document, [run, clip] {
            failClip(*run, clip, QStringLiteral("不明なエラー"));
            importNext(run);
        });
}

} // namespace

// Imports the clips one at a time; the returned future finishes after the last clip was tried,
// whatever its outcome.
QFuture<void> importCameraClips(CorvaleDocument* document, QUndoStack* undoManager, QList<CameraClip> clips,
                                std::optional<double> audioStartedAt,
                                std::function<void(const QString&)> onError) {
    auto run = std::make_shared<ClipRun>();
    run->document = document;
    run->undo = undoManager;
    run->clips = std::move(clips);
    run->audioStartedAt = audioStartedAt;
    run->onError = std::move(onError);
    run->done.start();
    QFuture<void> future = run->done.future();
    importNext(run);
    return future;
}

QMetaObject::Connection importPhoneClips(PhoneCameras* phones, CorvaleDocument* document,
                                         QUndoStack* undoManager, QObject* context,
                                         std::function<void(const QString&)> onError) {
    // Without phones or a document no connection is made, and an empty connection is returned.
    if (!phones || !document) {
        return {};
    }
    QPointer<PhoneCameras> source(phones);
    QPointer<CorvaleDocument> target(document);
    QPointer<QUndoStack> undo(undoManager);
    // Each received clip starts its own one-clip run, using the phones' audio start time; the
    // connection lives in context, or in the document when none is given.
    return QObject::connect(phones, &PhoneCameras::clipReceived, context ? context : document,
                            [source, target, undo, onError](const CameraClip& clip) {
                                if (!source || !target) {
                                    return;
                                }
                                importCameraClips(target.data(), undo.data(), {clip},
                                                  source->audioStartedAt(), onError);
                            });
}

} // namespace TakeImport
