#pragma once

// The hand-over of phone clips to a project window: the progress of a clip on its way, the clips the phones
// still hold, and every clip received, which becomes a camera angle of the window's project.
//
// Threads: main thread.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

class EditorController;

// A clip a phone camera has sent: the received file (the window's to move into the package), when the
// camera started on this computer's clock, and the phone's name.
struct ReceivedClip {
    QString filePath;
    QDateTime startedAt;
    QString displayName;
};

class PhoneClipSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~PhoneClipSource() override;
    // 0…1 while a clip arrives.
    virtual std::optional<double> transferProgress() const = 0;
    // Clips listed by the connected phones and not yet sent.
    virtual int pendingClipCount() const = 0;
    // Asks every connected phone for its pending clips.
    virtual void fetchPendingClips() = 0;
    // When the main recording of the current take started (absent when no take ran in this window).
    virtual std::optional<QDateTime> audioStartedAt() const = 0;

    // Every clip received from now on is imported into `controller`'s project as a camera angle, offset by
    // how long the camera ran before the audio.
    void deliverTo(EditorController* controller);

signals:
    void clipReceived(const ReceivedClip& clip);
    void transferChanged();
};
