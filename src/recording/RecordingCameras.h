#pragma once

// What the recording screens need of the local cameras and of the phones that act as cameras.
//
// The cameras live above the recording screens in the building order, so the screens speak to them only
// through these two interfaces; the cameras' own engine implements them. A take starts the cameras after
// the audio and stops them after the audio was imported (TakeSession).
//
// Times of clips are wall-clock times: seconds since 1970-01-01 UTC, as the system clock reads them, taken
// when the first frame of the clip was really captured (not when the start command returned).
//
// Threads: main thread only; signals are emitted on the main thread.

#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

// The global orientation of the local cameras, in this order.
enum class CameraRotation { automatic, deg0, deg90, deg180, deg270 };

namespace CameraRotations {
QList<CameraRotation> allCases();
// The text of the choice in the setup sheet ("自動(持ち方に追従)", "横(0°)", …).
QString title(CameraRotation rotation);
// The clockwise angle a setting turns a camera's picture by; "automatic" follows how the camera is held,
// and no camera here reports that, so it is 0.
int degrees(CameraRotation rotation);
} // namespace CameraRotations

// One attached video capture device.
struct CameraDevice {
    QString id;   // unique and stable while it stays attached
    QString name; // shown to the user
    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};

// The per-camera settings the screens read.
struct CameraTuning {
    std::optional<CameraRotation> rotation;
    bool mirror = false;
    std::optional<int> micChannel; // the input channel of the paired microphone
};

// One finished movie file of a take.
struct CameraClip {
    QString name;                    // the track name to give it
    QString path;                    // the movie file, in a temporary place
    std::optional<double> startedAt; // wall-clock time of its first frame, when known
    std::optional<int> micChannel;   // the paired microphone channel
};

class LocalCameras : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The attached cameras, in the order the system lists them.
    virtual QList<CameraDevice> availableCameras() const = 0;
    // The ids of the cameras in use, in the order they were added; the first is the main camera.
    virtual QStringList selectedCameraIDs() const = 0;
    virtual std::optional<CameraTuning> tuning(const QString& cameraID) const = 0;
    virtual CameraRotation rotation() const = 0;
    virtual void setRotation(CameraRotation rotation) = 0;
    // The latest preview picture of a selected camera (null before the first one).
    virtual QImage previewFrame(const QString& cameraID) const = 0;

    // Asks the system for the attached cameras now.
    virtual void refreshCameras() = 0;
    // Selects / deselects a camera; an unknown id does nothing. A camera that cannot be added stays
    // unselected (the engine keeps the reason itself).
    virtual void add(const QString& cameraID) = 0;
    virtual void remove(const QString& cameraID) = 0;
    // Preview capture while the recording screen is shown.
    virtual void resumeCapture() = 0;
    virtual void stopCapture() = 0;

    virtual bool isRecording() const = 0;
    // Starts one movie file per selected camera.
    virtual void startRecording() = 0;
    // Stops every movie file; the future gives one clip per file once each is whole.
    virtual QFuture<QList<CameraClip>> stopRecordingAll() = 0;

signals:
    void camerasChanged();   // availableCameras
    void selectionChanged(); // selectedCameraIDs or tuning
    void rotationChanged();
    void isRecordingChanged();
    void previewFrameChanged(const QString& cameraID);
};

// A phone running the application's camera mode. Phones are told apart by `id`, never by their name.
struct PhonePeer {
    QString id;
    QString displayName;
    friend bool operator==(const PhonePeer& a, const PhonePeer& b) { return a.id == b.id; }
};

class PhoneCameras : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QList<PhonePeer> discoveredPeers() const = 0;
    virtual QList<PhonePeer> connectingPeers() const = 0;
    virtual QList<PhonePeer> connectedPeers() const = 0;
    // The last failure of the phone link, meant to be shown unchanged; empty when none.
    virtual QString lastError() const = 0;
    // The latest preview picture of a connected phone, by display name (null before the first).
    virtual QImage previewFrame(const QString& displayName) const = 0;

    // The search for phones (only while the add-camera sheet is shown).
    virtual void startBrowsing() = 0;
    virtual void stopBrowsing() = 0;
    virtual void invite(const PhonePeer& peer) = 0;

    // Start and stop of the phones' own recordings. Clips arrive later through clipReceived.
    virtual void startRemoteRecording() = 0;
    virtual void stopRemoteRecording() = 0;
    // The wall-clock time of the first captured audio sample of the current take, for placing clips.
    virtual std::optional<double> audioStartedAt() const = 0;
    virtual void setAudioStartedAt(std::optional<double> seconds) = 0;

signals:
    void peersChanged();
    void lastErrorChanged();
    void previewFrameChanged(const QString& displayName);
    // A clip a phone delivered after a take, in a temporary place.
    void clipReceived(const CameraClip& clip);
};
