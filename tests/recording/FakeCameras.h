#pragma once

// Test doubles of the cameras and phones the recording screens drive, and of the topic planner: they
// record every call and finish their futures when the test says so (or at once).

#include "recording/RecordingCameras.h"
#include "recording/RecordingServices.h"

#include <QFile>
#include <QPromise>
#include <QStringList>
#include <functional>
#include <memory>

class FakeLocalCameras : public LocalCameras {
public:
    QList<CameraDevice> devices;
    // Ids are kept in the order add() accepted them. add() takes only ids found in `devices` and
    // not yet selected, so an unknown or repeated id changes nothing and emits no signal.
    QStringList selected;
    QHash<QString, CameraTuning> tunings;
    QHash<QString, QImage> frames;
    CameraRotation rot = CameraRotation::automatic;
    bool recording = false;
    QStringList calls;
    // The clips stopRecordingAll gives; made when it is called (so they may use the take's times).
    std::function<QList<CameraClip>()> makeClips;

    QList<CameraDevice> availableCameras() const override { return devices; }
    QStringList selectedCameraIDs() const override { return selected; }
    std::optional<CameraTuning> tuning(const QString& id) const override {
        // The hash is indexed only after contains() succeeds, so a missing id gives nullopt rather
        // than a default tuning.
        return tunings.contains(id) ? std::optional(tunings[id]) : std::nullopt;
    }
    CameraRotation rotation() const override { return rot; }
    void setRotation(CameraRotation r) override {
        rot = r;
        emit rotationChanged();
    }
    QImage previewFrame(const QString& id) const override { return frames.value(id); }
    void refreshCameras() override { calls << QStringLiteral("refresh"); }
    void add(const QString& id) override {
        calls << QStringLiteral("add ") + id;
        for (const CameraDevice& d : devices) {
            if (d.id == id && !selected.contains(id)) {
                selected << id;
                emit selectionChanged();
            }
        }
    }
    // Emits selectionChanged even when the id was never selected.
    void remove(const QString& id) override {
        calls << QStringLiteral("remove ") + id;
        selected.removeAll(id);
        emit selectionChanged();
    }
    void resumeCapture() override { calls << QStringLiteral("resume"); }
    void stopCapture() override { calls << QStringLiteral("stopCapture"); }
    bool isRecording() const override { return recording; }
    // Recording turns on only while at least one camera is selected, but isRecordingChanged is
    // emitted either way.
    void startRecording() override {
        calls << QStringLiteral("startRecording");
        recording = !selected.isEmpty();
        emit isRecordingChanged();
    }
    // makeClips runs inside this call, so clips can use times known only once the take has begun,
    // such as the audio start. Without makeClips the take yields an empty list.
    QFuture<QList<CameraClip>> stopRecordingAll() override {
        calls << QStringLiteral("stopRecordingAll");
        recording = false;
        emit isRecordingChanged();
        // The promise is started, given its single result and finished before the future is
        // returned, so callers always receive an already finished future.
        QPromise<QList<CameraClip>> promise;
        promise.start();
        promise.addResult(makeClips ? makeClips() : QList<CameraClip>{});
        promise.finish();
        return promise.future();
    }
};

class FakePhoneCameras : public PhoneCameras {
public:
    // Tests fill these three lists directly. Only stopBrowsing (which empties `discovered`) and
    // invite (which grows `connecting`) change them here.
    QList<PhonePeer> discovered, connecting, connected;
    QString error;
    QHash<QString, QImage> frames;
    std::optional<double> audioStart;
    QStringList calls;

    QList<PhonePeer> discoveredPeers() const override { return discovered; }
    QList<PhonePeer> connectingPeers() const override { return connecting; }
    QList<PhonePeer> connectedPeers() const override { return connected; }
    QString lastError() const override { return error; }
    QImage previewFrame(const QString& name) const override { return frames.value(name); }
    void startBrowsing() override { calls << QStringLiteral("startBrowsing"); }
    void stopBrowsing() override {
        calls << QStringLiteral("stopBrowsing");
        discovered.clear();
        emit peersChanged();
    }
    // Adds the peer to `connecting` at most once, judged by PhonePeer equality, but logs and
    // signals on every call.
    void invite(const PhonePeer& peer) override {
        calls << QStringLiteral("invite ") + peer.id;
        if (!connecting.contains(peer)) {
            connecting << peer;
        }
        emit peersChanged();
    }
    void startRemoteRecording() override { calls << QStringLiteral("startRemote"); }
    void stopRemoteRecording() override { calls << QStringLiteral("stopRemote"); }
    std::optional<double> audioStartedAt() const override { return audioStart; }
    // Holds the time the take reports as its audio start, which tests read back through
    // `audioStart` to compare with the session's own value.
    void setAudioStartedAt(std::optional<double> s) override { audioStart = s; }
};

class FakeTopicPlanning : public TopicPlanning {
public:
    bool available = true;
    // Each generatePlan call replaces `pending` with a new started promise and records its theme
    // in `themes`. The returned future completes only when the test finishes `pending`. The
    // shared_ptr keeps that promise alive after the call returns.
    std::shared_ptr<QPromise<QList<PlannedTopic>>> pending;
    QStringList themes;
    bool isAvailable() const override { return available; }
    QFuture<QList<PlannedTopic>> generatePlan(const QString& theme) override {
        themes << theme;
        pending = std::make_shared<QPromise<QList<PlannedTopic>>>();
        pending->start();
        return pending->future();
    }
};

// A small file standing in for a movie clip.
inline QString writeClip(const QString& path) {
    // 1024 bytes of 'v' give the clip a nonzero size. Returning the path lets a call sit inline
    // inside a CameraClip initializer.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(1024, 'v'));
    return path;
}
