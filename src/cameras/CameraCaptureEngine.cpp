/*
 * Keeps the camera list, the selection and one pipeline per selected camera, and turns a take into
 * one clip per camera. Pipeline callbacks are posted back to the main thread through a guarded
 * pointer, so they are ignored once the engine is destroyed. A take is startRecording, then
 * stopRecordingAll, whose shared promise completeStop resolves once every selected camera's file
 * has reported its finish or the stop timer fires. m_cameras holds the per-camera state, made in
 * add and dropped in remove; its fileRunning flag decides which late reports are still taken.
 */
#include "cameras/CameraCaptureEngine.h"

#include "platform/DomainError.h"

#include <QDir>
#include <QFile>
#include <QUuid>

CameraCaptureEngine::CameraCaptureEngine(QObject* parent) : LocalCameras(parent) {
    // Single shot: the timer bounds one stop, and completeStop ends that stop whether or not every
    // file has reported.
    m_stopTimer.setSingleShot(true);
    connect(&m_stopTimer, &QTimer::timeout, this, &CameraCaptureEngine::completeStop);
    // Only the automatic backend watches /dev; with any other backend the list changes only when
    // refreshCameras is called.
    if (cameraBackend() == CameraBackendKind::automatic) {
        m_devWatcher.addPath(QStringLiteral("/dev"));
        connect(&m_devWatcher, &QFileSystemWatcher::directoryChanged, this,
                &CameraCaptureEngine::refreshCameras);
    }
}

CameraCaptureEngine::~CameraCaptureEngine() {
    // The pipelines join their threads here; their posted callbacks find the engine gone.
    m_cameras.clear();
}

QList<CameraDevice> CameraCaptureEngine::availableCameras() const {
    QList<CameraDevice> devices;
    for (const CameraSource& s : m_sources) {
        devices.append({s.id, s.name});
    }
    return devices;
}

std::optional<CameraTuning> CameraCaptureEngine::tuning(const QString& cameraID) const {
    const auto it = m_tuning.constFind(cameraID);
    // No entry means no settings were ever applied for that camera.
    return it == m_tuning.cend() ? std::nullopt : std::optional(*it);
}

void CameraCaptureEngine::setRotation(CameraRotation rotation) {
    // Notifies only on a real change.
    if (m_rotation == rotation) {
        return;
    }
    m_rotation = rotation;
    emit rotationChanged();
}

void CameraCaptureEngine::applyTuning(const CameraTuning& tuning, const QString& cameraID) {
    m_tuning.insert(cameraID, tuning);
    emit selectionChanged();
}

int CameraCaptureEngine::rotationDegrees(const QString& cameraID) const {
    // A rotation stored in the camera's own tuning wins over the engine-wide rotation.
    return CameraRotations::degrees(m_tuning.value(cameraID).rotation.value_or(m_rotation));
}

void CameraCaptureEngine::claimPreview(const QString& cameraID, const QObject* view) {
    m_previewOwners.insert(cameraID, view);
    emit previewFrameChanged(cameraID);
}

void CameraCaptureEngine::setLastError(const QString& text) {
    m_lastError = text;
    emit lastErrorChanged();
}

void CameraCaptureEngine::refreshCameras() {
    const QList<CameraSource> sources = listCameraSources();
    // The list counts as changed when its length, or the id or name at any position, differs, so a
    // mere reordering also emits camerasChanged.
    const bool changed = [&] {
        if (sources.size() != m_sources.size()) {
            return true;
        }
        for (qsizetype i = 0; i < sources.size(); ++i) {
            if (sources[i].id != m_sources[i].id || sources[i].name != m_sources[i].name) {
                return true;
            }
        }
        return false;
    }();
    m_sources = sources;
    if (changed) {
        emit camerasChanged();
    }
    // A copy is iterated because remove edits m_selected.
    const QStringList selected = m_selected;
    for (const QString& id : selected) {
        const bool present =
            std::any_of(sources.begin(), sources.end(), [&](const auto& s) { return s.id == id; });
        // Example: A and B selected, B unplugged: B is removed (pipeline closed, preview frame
        // dropped) and lastError is set once for each vanished camera.
        if (!present) {
            remove(id);
            setLastError(QStringLiteral("カメラが切断されました"));
        }
    }
}

void CameraCaptureEngine::toggle(const QString& cameraID) {
    if (m_selected.contains(cameraID)) {
        remove(cameraID);
    } else {
        add(cameraID);
    }
}

void CameraCaptureEngine::add(const QString& cameraID) {
    // Ignores a camera that is already selected or is not in the current list.
    if (m_selected.contains(cameraID) ||
        std::none_of(m_sources.begin(), m_sources.end(), [&](const auto& s) { return s.id == cameraID; })) {
        return;
    }
    // Creates the camera's entry; while capture is paused no pipeline opens yet, and resumeCapture
    // or startRecording opens it later.
    m_cameras[cameraID];
    if (m_captureWanted) {
        openPipeline(cameraID);
        // A pipeline that could not open leaves the camera unselected; when the backend threw,
        // openPipeline has already put the reason into lastError.
        if (!m_cameras[cameraID].pipeline) {
            m_cameras.erase(cameraID);
            return;
        }
    }
    m_selected.append(cameraID);
    emit selectionChanged();
}

void CameraCaptureEngine::remove(const QString& cameraID) {
    if (!m_selected.contains(cameraID)) {
        return;
    }
    m_selected.removeAll(cameraID);
    closePipeline(cameraID);
    m_cameras.erase(cameraID);
    m_frames.remove(cameraID);
    emit selectionChanged();
    // The removed camera may have been the last file a pending stop was waiting for.
    finishStopIfDone();
}

void CameraCaptureEngine::openPipeline(const QString& cameraID) {
    const auto source =
        std::find_if(m_sources.begin(), m_sources.end(), [&](const auto& s) { return s.id == cameraID; });
    if (source == m_sources.end()) {
        return;
    }
    // Each callback hops to the main thread, and the QPointer makes every posted call a no-op once
    // the engine is gone.
    QPointer<CameraCaptureEngine> self(this);
    CameraPipeline::Callbacks callbacks;
    callbacks.preview = [self, cameraID](const QImage& image) {
        QMetaObject::invokeMethod(
            self,
            [self, cameraID, image] {
                // Frames from a camera deselected in the meantime are dropped, so none reappear
                // after remove cleared m_frames.
                if (self && self->m_selected.contains(cameraID)) {
                    self->m_frames.insert(cameraID, image);
                    emit self->previewFrameChanged(cameraID);
                }
            },
            Qt::QueuedConnection);
    };
    callbacks.fileStarted = [self, cameraID](double wall) {
        QMetaObject::invokeMethod(
            self,
            [self, cameraID, wall] {
                if (self) {
                    self->onFileStarted(cameraID, wall);
                }
            },
            Qt::QueuedConnection);
    };
    callbacks.fileFinished = [self, cameraID](const CameraFileResult& result) {
        QMetaObject::invokeMethod(
            self,
            [self, cameraID, result] {
                if (self) {
                    self->onFileFinished(cameraID, result);
                } else if (!result.path.isEmpty()) {
                    QFile::remove(result.path);
                }
            },
            Qt::QueuedConnection);
    };
    callbacks.failed = [self, cameraID](const QString& reason) {
        QMetaObject::invokeMethod(
            self,
            [self, cameraID, reason] {
                if (self) {
                    self->onFailed(cameraID, reason);
                }
            },
            Qt::QueuedConnection);
    };
    // On failure the entry keeps an empty pipeline; callers test for that.
    try {
        m_cameras[cameraID].pipeline = CameraPipeline::open(*source, std::move(callbacks));
    } catch (const DomainError& e) {
        setLastError(QStringLiteral("カメラを追加できません: ") + e.localizedDescription());
    }
}

void CameraCaptureEngine::closePipeline(const QString& cameraID) {
    const auto it = m_cameras.find(cameraID);
    if (it != m_cameras.end()) {
        it->second.pipeline.reset();
    }
}

void CameraCaptureEngine::resumeCapture() {
    m_captureWanted = true;
    // Only missing pipelines are opened; running ones and their previews stay untouched.
    for (const QString& id : std::as_const(m_selected)) {
        if (!m_cameras[id].pipeline) {
            openPipeline(id);
        }
    }
}

void CameraCaptureEngine::stopCapture() {
    // Refused during a take, so a file being written keeps its pipeline.
    if (m_recording) {
        return;
    }
    m_captureWanted = false;
    for (const QString& id : std::as_const(m_selected)) {
        closePipeline(id);
    }
}

void CameraCaptureEngine::startRecording() {
    if (m_selected.isEmpty() || m_recording) {
        return;
    }
    // started counts the files begun; reason keeps the latest failure. Example: three cameras, two
    // fail: the take runs with one; only when all three fail does lastError read "カメラ録画に失敗: " plus
    // the last reason.
    int started = 0;
    QString reason;
    // Dropped frames are counted per take.
    m_dropped = 0;
    for (const QString& id : std::as_const(m_selected)) {
        Camera& camera = m_cameras[id];
        // Leftovers of the previous take are cleared so completeStop cannot deliver an old file.
        camera.startedAt.reset();
        camera.finished = false;
        camera.finishedPath.clear();
        if (!camera.pipeline) {
            openPipeline(id);
        }
        if (!camera.pipeline) {
            reason = m_lastError;
            continue;
        }
        // Each camera gets a fresh upper-case UUID name in the system temporary folder.
        const QString path =
            QDir(QDir::tempPath())
                .filePath(QStringLiteral("camera-%1.mov")
                              .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
        QString error;
        if (camera.pipeline->startFile(path, rotationDegrees(id), &error)) {
            camera.fileRunning = true;
            ++started;
        } else {
            reason = error;
        }
    }
    if (started == 0) {
        setLastError(QStringLiteral("カメラ録画に失敗: ") + reason);
        return;
    }
    m_recording = true;
    emit isRecordingChanged();
}

void CameraCaptureEngine::onFileStarted(const QString& cameraID, double wallClock) {
    const auto it = m_cameras.find(cameraID);
    // Reports for a file that is no longer awaited, such as one cut off by a timed-out stop, are
    // ignored.
    if (it != m_cameras.end() && it->second.fileRunning) {
        it->second.startedAt = wallClock;
    }
}

void CameraCaptureEngine::onFileFinished(const QString& cameraID, const CameraFileResult& result) {
    const auto it = m_cameras.find(cameraID);
    if (it == m_cameras.end() || !it->second.fileRunning) {
        if (!result.path.isEmpty() && !m_stopPromise) {
            // A file nobody waits for any more (its camera was removed): it stays in the temporary folder.
        }
        return;
    }
    Camera& camera = it->second;
    camera.fileRunning = false;
    camera.finished = true;
    camera.finishedPath = result.path;
    m_dropped += result.dropped;
    // A failed file still counts as finished, so the stop does not wait for it; completeStop skips
    // it because its path is empty.
    if (result.path.isEmpty()) {
        setLastError(QStringLiteral("カメラ録画に失敗: ") + result.error);
    }
    finishStopIfDone();
}

void CameraCaptureEngine::onFailed(const QString& cameraID, const QString& reason) {
    const auto it = m_cameras.find(cameraID);
    if (it == m_cameras.end()) {
        return;
    }
    setLastError(QStringLiteral("カメラが停止しました: ") + reason);
    // The pipeline is over; a new one opens at the next capture or take.
    if (!it->second.fileRunning) {
        it->second.pipeline.reset();
    }
}

QFuture<QList<CameraClip>> CameraCaptureEngine::stopRecordingAll() {
    // Without a take the future is already finished, with an empty list.
    if (!m_recording) {
        QPromise<QList<CameraClip>> empty;
        empty.start();
        empty.addResult(QList<CameraClip>{});
        empty.finish();
        return empty.future();
    }
    // Only the first call asks the files to stop and starts the timer; later calls share the same
    // promise.
    if (!m_stopPromise) {
        m_stopPromise = std::make_shared<QPromise<QList<CameraClip>>>();
        m_stopPromise->start();
        for (const QString& id : std::as_const(m_selected)) {
            Camera& camera = m_cameras[id];
            if (camera.fileRunning && camera.pipeline) {
                camera.pipeline->stopFile();
            }
        }
        m_stopTimer.start(stopTimeoutMs);
    }
    const QFuture<QList<CameraClip>> future = m_stopPromise->future();
    // Checked at once, because every file may already have finished or failed before the stop was
    // asked for.
    finishStopIfDone();
    return future;
}

void CameraCaptureEngine::finishStopIfDone() {
    if (!m_stopPromise) {
        return;
    }
    for (const QString& id : std::as_const(m_selected)) {
        if (m_cameras[id].fileRunning) {
            return;
        }
    }
    completeStop();
}

void CameraCaptureEngine::completeStop() {
    if (!m_stopPromise) {
        return;
    }
    m_stopTimer.stop();
    QList<CameraClip> clips;
    for (const QString& id : std::as_const(m_selected)) {
        Camera& camera = m_cameras[id];
        if (camera.fileRunning) {
            // Still not finished: its file is left out, and a late finish is not taken any more.
            camera.fileRunning = false;
            setLastError(QStringLiteral("カメラ録画に失敗: 停止が時間内に終わりませんでした"));
            continue;
        }
        // A camera whose file failed, never finished, or is no longer on disk gives no clip.
        if (!camera.finished || camera.finishedPath.isEmpty() || !QFile::exists(camera.finishedPath)) {
            continue;
        }
        const auto source =
            std::find_if(m_sources.begin(), m_sources.end(), [&](const auto& s) { return s.id == id; });
        CameraClip clip;
        // A camera that has left the list since the take started is named with the generic
        // fallback.
        clip.name = source == m_sources.end() ? QStringLiteral("カメラ") : source->name;
        clip.path = camera.finishedPath;
        clip.startedAt = camera.startedAt;
        clip.micChannel = m_tuning.value(id).micChannel;
        clips.append(clip);
        camera.finished = false;
        camera.finishedPath.clear();
    }
    // The promise is taken out and m_recording cleared before the result is published, so anything
    // reacting to it finds no stop pending and no take running.
    const auto promise = std::move(m_stopPromise);
    m_stopPromise.reset();
    m_recording = false;
    emit isRecordingChanged();
    promise->addResult(clips);
    promise->finish();
}
