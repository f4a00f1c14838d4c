#pragma once

// The local cameras of a take: the list of attached cameras, the selection, one capture pipeline per
// selected camera with its preview, and one "camera-<UUID>.mov" per camera and take.
//
// The recording screen owns one engine and drives it through LocalCameras. Each selected camera runs its
// own pipeline (platform/CameraBackend.h) while the recording screen is shown; its latest picture is kept
// for previewFrame. A camera's preview is shown by one view at a time: a view claims it (claimPreview) and
// only the claimant draws it (previewOwner).
//
// A take: startRecording() asks every selected camera for a file; each file's start is the wall-clock time
// of its first captured frame. stopRecordingAll() ends every file at once and waits for them, at most
// `stopTimeoutMs` for all; a camera that has not finished by then is left out of the result. A camera that
// drops during a take keeps what it recorded. When no camera could start its file, lastError says so at once.
//
// The list of cameras follows /dev: a device that appears or goes away refreshes the list; a selected
// camera that goes away is removed and lastError becomes "カメラが切断されました".
//
// Threads: main thread only; the pipelines' callbacks are posted to it.

#include "platform/CameraBackend.h"
#include "recording/RecordingCameras.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <memory>

class CameraCaptureEngine : public LocalCameras {
    Q_OBJECT

public:
    explicit CameraCaptureEngine(QObject* parent = nullptr);
    ~CameraCaptureEngine() override;

    QList<CameraDevice> availableCameras() const override;
    QStringList selectedCameraIDs() const override { return m_selected; }
    std::optional<CameraTuning> tuning(const QString& cameraID) const override;
    CameraRotation rotation() const override { return m_rotation; }
    void setRotation(CameraRotation rotation) override;
    QImage previewFrame(const QString& cameraID) const override { return m_frames.value(cameraID); }

    void refreshCameras() override;
    void add(const QString& cameraID) override;
    void remove(const QString& cameraID) override;
    void toggle(const QString& cameraID);
    void resumeCapture() override;
    void stopCapture() override;

    bool isRecording() const override { return m_recording; }
    void startRecording() override;
    QFuture<QList<CameraClip>> stopRecordingAll() override;

    // Stores a camera's settings; the rotation reaches the next take's file.
    void applyTuning(const CameraTuning& tuning, const QString& cameraID);
    // The clockwise angle a camera's file is written with now ("auto" is 0 here: no sensor reports one).
    int rotationDegrees(const QString& cameraID) const;

    // The one view that draws a camera's preview: the last to claim it. The engine holds it guarded: once
    // that view is destroyed the preview has no owner (a later object at the same address is none).
    void claimPreview(const QString& cameraID, const QObject* view);
    const QObject* previewOwner(const QString& cameraID) const {
        return m_previewOwners.value(cameraID).data();
    }

    // The latest failure text, never cleared by the engine.
    QString lastError() const { return m_lastError; }
    // Frames that files of the last take could not keep (the pipelines' own count).
    qint64 droppedFrames() const { return m_dropped; }

    int stopTimeoutMs = 5000;

signals:
    void lastErrorChanged();

private:
    struct Camera {
        std::unique_ptr<CameraPipeline> pipeline;
        bool fileRunning = false;
        std::optional<double> startedAt;
        QString finishedPath;
        bool finished = false;
    };

    void setLastError(const QString& text);
    void openPipeline(const QString& cameraID);
    void closePipeline(const QString& cameraID);
    void onFileStarted(const QString& cameraID, double wallClock);
    void onFileFinished(const QString& cameraID, const CameraFileResult& result);
    void onFailed(const QString& cameraID, const QString& reason);
    void finishStopIfDone();
    void completeStop();

    QList<CameraSource> m_sources;
    QStringList m_selected;
    QHash<QString, CameraTuning> m_tuning;
    QHash<QString, QImage> m_frames;
    QHash<QString, QPointer<const QObject>> m_previewOwners;
    std::map<QString, Camera> m_cameras;
    CameraRotation m_rotation = CameraRotation::automatic;
    bool m_recording = false;
    bool m_captureWanted = true;
    QString m_lastError;
    qint64 m_dropped = 0;
    std::shared_ptr<QPromise<QList<CameraClip>>> m_stopPromise;
    QTimer m_stopTimer;
    QFileSystemWatcher m_devWatcher;
};
