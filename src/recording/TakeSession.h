#pragma once

// One take of the recording screen, from the record button to the imported project.
//
// Design note
// -----------
// Start, in this order: the take file is named ("rec-<UTC time>.m4a" or ".wav", the format the engine
// really writes) in the recordings folder; the audio engine starts (a failure ends it there, nothing else
// starts); the wall-clock time of the take's first captured sample is anchored to the capture's frame
// counter; the local cameras, then the phones start; the live transcriber begins and receives every buffer
// of the take from the engine's processing thread.
//
// Stop, in the reverse order: the buffer callback is cleared and the live transcriber finishes; the engine
// stops and says which file holds the take (RecordingEngine::lastTakeAudio); the audio is imported; then the
// phones and the local cameras are stopped, whatever became of the audio, and each local clip is imported
// as a video track appended to the project's video tracks, with its signed offset to the first captured
// audio sample.
//
// Files are never lost:
// - a file of the take is deleted only after the file that holds the take was imported; when an import
//   fails, every file stays in the recordings folder and the message says where;
// - the main file of a take whose writes failed stays when it is still readable: it is imported when the
//   safety copy cannot stand in, and kept beside the imported safety copy otherwise;
// - files that hold anything stay when no audio could be imported (a small safety copy included);
// - a camera clip is deleted only after its import.
// The safety-copy notice is a warning given after the safety copy was imported.
//
// Threads: main thread only, except the buffer callback (the engine's processing thread), which only
// forwards to the live transcriber. The camera import continues after stop returns and after the session
// is gone: it holds the document and the undo stack weakly and its callbacks by value.

#include "audio/RecordingEngine.h"
#include "document/CorvaleDocument.h"
#include "recording/RecordingCameras.h"
#include "transcription/LiveTranscriber.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QUndoStack>
#include <functional>
#include <optional>

class TakeSession : public QObject {
    Q_OBJECT

public:
    struct Context {
        CorvaleDocument* document = nullptr;
        RecordingEngine* recorder = nullptr;
        LiveTranscriber* liveTranscriber = nullptr; // optional
        LocalCameras* camera = nullptr;             // optional
        PhoneCameras* phones = nullptr;             // optional
        QUndoStack* undoManager = nullptr;          // optional: changes without an undo step
        // Failures, each a Japanese text for an error alert.
        std::function<void(const QString&)> onError;
        // Warnings given after a successful import (the safety-copy notice).
        std::function<void(const QString&)> onWarning;
    };

    explicit TakeSession(Context context, QObject* parent = nullptr);
    ~TakeSession() override;

    // Starts a take; false when the engine could not start (the error went to onError).
    bool start();
    // Ends the take and imports it; the cameras and phones stop even when the engine had already stopped.
    // Does nothing when no take was started.
    void stopAndImport();
    // Adds a cue marker at the elapsed time of the take, as one undo step.
    void insertCue();

    // The time of the last cue while its confirmation shows (1.5 s per cue).
    std::optional<double> cueFlashTime() const { return m_cueFlashTime; }
    // The wall-clock time (seconds since 1970) of the first captured sample of the current or last take.
    std::optional<double> audioStartedAt() const { return m_audioStartedAt; }
    // The camera import of the last take (finished at once when there was none).
    QFuture<void> cameraImport() const { return m_cameraImport; }

    // Where takes are written (AppPaths::recordingsFolder() unless set) and the clock that names them.
    void setRecordingsFolder(const QString& folder) { m_folder = folder; }
    QString recordingsFolder() const;
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // How long a cue's confirmation shows (1.5 s; tests shorten it).
    void setCueFlashMilliseconds(int ms) { m_cueFlashMs = ms; }

    // The text that says where the files of a take were left.
    static QString keptInFolderText(const QString& folder);

signals:
    void cueFlashTimeChanged();
    void takeStarted();
    // The audio import of a take is done (successful or not).
    void takeEnded();

private:
    void forwardBuffers(bool on);
    void importAudio();
    void stopCameras();
    void fail(const QString& text) const;
    void warn(const QString& text) const;
    // The first captured sample's wall-clock time, from the anchor taken at start and the engine's frame.
    std::optional<double> firstSampleTime() const;

    Context m_context;
    QPointer<CorvaleDocument> m_document;
    QPointer<RecordingEngine> m_recorder;
    QPointer<LiveTranscriber> m_live;
    QPointer<LocalCameras> m_camera;
    QPointer<PhoneCameras> m_phones;
    QPointer<QUndoStack> m_undo;
    QString m_folder;
    std::function<QDateTime()> m_clock;
    int m_cueFlashMs = 1500;

    std::optional<double> m_cueFlashTime;
    std::optional<double> m_audioStartedAt;
    // The capture's frame counter and the wall clock read together right after the engine started.
    double m_anchorWall = 0;
    qint64 m_anchorFrame = 0;
    double m_anchorRate = 0;
    bool m_anchored = false;
    bool m_takeRunning = false; // from a successful start() to stopAndImport()
    QFuture<void> m_cameraImport;
};

namespace TakeImport {

// Imports the clips one after another as video tracks appended to the project (offset: the signed
// difference to `audioStartedAt`; the paired microphone in the same undo step), deleting each clip file
// after its import. A failure goes to `onError` with where the clip was left, and the next clip follows.
// The future finishes on the main thread when every clip was tried.
QFuture<void> importCameraClips(CorvaleDocument* document, QUndoStack* undoManager, QList<CameraClip> clips,
                                std::optional<double> audioStartedAt,
                                std::function<void(const QString&)> onError);

// Imports every clip a phone delivers as a video track of `document`, placed by the phones' audio start
// time; failures go to `onError`. The connection lasts while the phones, the document and `context` live.
QMetaObject::Connection importPhoneClips(PhoneCameras* phones, CorvaleDocument* document,
                                         QUndoStack* undoManager, QObject* context,
                                         std::function<void(const QString&)> onError);

} // namespace TakeImport
