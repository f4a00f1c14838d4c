#pragma once

// This computer's end of the link to phones in camera mode, one per editor window.
//
// It finds phones (DNS-SD type "_zs-camera._tcp" through PeerDiscovery), invites the ones the user picks into
// an encrypted session (PeerTransport), keeps the lists of found, connecting and connected phones, measures
// each phone's clock against this one, starts and stops the phones' recordings with a take, keeps the newest
// preview frame of each phone, its clip list and clip-service name, receives the clips phones push, pulls
// the clips they list (ClipTransferClient) and hands every clip on with its start on this computer's clock.
//
// Trust: a phone is paired once. Its key is pinned when the user confirms the code both devices show
// (pairingRequested, confirmPairing); automatic reconnection invites only the key that was connected under
// that name before and never asks. Messages, frames and files are taken only from connected, pinned phones;
// a clip is pulled only from the address of the phone's session and only from its pinned key.
//
// Preview frames are decoded on a worker thread with an allocation limit; a frame that does not decode
// within it is dropped. Clip lists arrive as the phones' commands; clips keep the phone's order.
//
// Threads: main thread only; results of the worker threads are handed back to it, and none of them arrive
// once the browser is gone.

#include "cameras/ClipTransferClient.h"
#include "cameras/RemoteCameraProtocol.h"
#include "platform/PeerDiscovery.h"
#include "platform/PeerTransport.h"
#include "recording/RecordingCameras.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <functional>
#include <memory>

namespace RemoteCameraService {
inline const QString controlType = QStringLiteral("_zs-camera._tcp");
inline const QString transferType = QStringLiteral("_zscam-xfer._tcp");
} // namespace RemoteCameraService

class RemoteCameraBrowser : public PhoneCameras {
    Q_OBJECT

public:
    // Uses `transport` and `discovery` (neither is owned; both must outlive the browser).
    RemoteCameraBrowser(PeerTransport* transport, PeerDiscovery* discovery, QObject* parent = nullptr);
    ~RemoteCameraBrowser() override;

    // A browser with its own identity (kept in the data folder), pins, discovery (PeerDiscovery::create) and
    // this computer's host name; nothing when no identity can be made (the reason in `error`).
    static std::unique_ptr<RemoteCameraBrowser> create(QString* error = nullptr);

    // --- PhoneCameras ---
    QList<PhonePeer> discoveredPeers() const override { return m_discovered; }
    QList<PhonePeer> connectingPeers() const override { return m_connecting; }
    QList<PhonePeer> connectedPeers() const override { return m_connected; }
    QString lastError() const override { return m_lastError; }
    QImage previewFrame(const QString& displayName) const override {
        return m_previewFrames.value(displayName);
    }
    void startBrowsing() override;
    void stopBrowsing() override;
    void invite(const PhonePeer& peer) override;
    void startRemoteRecording() override;
    void stopRemoteRecording() override;
    std::optional<double> audioStartedAt() const override { return m_audioStartedAt; }
    void setAudioStartedAt(std::optional<double> seconds) override { m_audioStartedAt = seconds; }

    // The user's answer to pairingRequested: whether both devices show the same code.
    void confirmPairing(const QString& peerID, bool sameCode);

    // Pings every connected phone.
    void syncClocks();
    void requestClips(const PhonePeer& peer);
    // Pulls every clip the phone lists, one after another (nothing when a pull runs already).
    void fetchPendingClips(const PhonePeer& peer);
    // The same for every connected phone, in the connected list's order.
    void fetchPendingClipsFromAll();

    std::optional<double> transferProgress() const { return m_transferProgress; }
    bool isFetchingClips() const { return m_isFetchingClips; }
    bool isRecordingRemotely() const { return m_isRecordingRemotely; }
    QHash<QString, QList<PhoneClip>> availableClips() const { return m_availableClips; }
    // Clips the connected phones still list.
    int pendingClipCount() const;
    QHash<QString, QString> transferServiceNames() const { return m_transferServiceNames; }
    std::optional<double> clockOffset(const QString& peerID) const;

    // Receiver of every clip, besides clipReceived: (file, start on this computer's clock, name).
    std::function<void(const QString&, double, const QString&)> onFileReceived;

    // Seconds since 1970 now (tests set their own clock).
    std::function<double()> now;
    int reconnectDelayMs = 1500;
    // The largest preview frame accepted, in pixels per side and megabytes once decoded.
    int previewMaxSide = 4096;
    int previewAllocationLimitMB = 64;

    ClipTransferClient* transferClient() const { return m_transferClient.get(); }
    PeerTransport* transport() const { return m_transport; }

signals:
    // A phone whose key is not pinned answered: the user compares `code` with the one on the phone.
    void pairingRequested(const QString& peerID, const QString& displayName, const QString& code);
    void transferChanged(); // transferProgress, isFetchingClips
    void availableClipsChanged();

private:
    void peerFound(const PeerService& service);
    void peerLost(const QString& type, const QString& name);
    void peerStateChanged(const QString& peerID, PeerState state);
    void received(const QString& peerID, const QByteArray& unit);
    void handle(const QString& peerID, const RemoteCameraProtocol::Command& command);
    void resourceFinished(const QString& peerID, const QString& name, const QString& localPath,
                          const QString& error);
    void send(const RemoteCameraProtocol::Command& command, const QStringList& peerIDs);
    void fetchNext(const QList<PhoneClip>& clips, int index, const PhonePeer& peer,
                   const QString& serviceName);
    void fetchOne(const PhoneClip& clip, const PhonePeer& peer, const QString& serviceName,
                  std::function<void(std::optional<QString>)> done);
    void deliver(const QString& path, double startedAt, const QString& name);
    void setLastError(const QString& text);
    void setTransferProgress(std::optional<double> value);
    void reconnectLater(const QString& displayName);
    void inviteAs(const PhonePeer& peer, bool pinnedOnly);
    std::optional<PhonePeer> connectedPeer(const QString& peerID) const;
    QString nameOf(const QString& peerID) const;

    PeerTransport* m_transport;
    PeerDiscovery* m_discovery;
    std::unique_ptr<ClipTransferClient> m_transferClient;
    bool m_browsing = false;
    QList<PhonePeer> m_discovered;
    QList<PhonePeer> m_connecting;
    QList<PhonePeer> m_connected;
    QHash<QString, PeerService> m_services;  // by peer id, as announced
    QHash<QString, QString> m_instances;     // service instance name → peer id
    QHash<QString, QString> m_failures;      // peer id → why its connection failed
    QHash<QString, quint64> m_frameSequence; // peer id → newest preview frame handed to a worker
    QString m_lastError;
    std::optional<double> m_transferProgress;
    QHash<QString, double> m_clockOffsets;  // by peer id
    QHash<QString, double> m_pingSentAt;    // by peer id
    QHash<QString, QImage> m_previewFrames; // by display name
    std::optional<double> m_audioStartedAt;
    QHash<QString, QList<PhoneClip>> m_availableClips; // by display name
    QHash<QString, QString> m_transferServiceNames;    // by display name
    bool m_isFetchingClips = false;
    bool m_isRecordingRemotely = false;
    QHash<QString, QString> m_autoReconnect; // display name → the key connected under it
    std::shared_ptr<bool> m_alive;
    // Owned parts of a browser made by create().
    std::unique_ptr<PeerPinStore> m_ownPins;
    std::unique_ptr<PeerDiscovery> m_ownDiscovery;
    std::unique_ptr<PeerTransport> m_ownTransport;
};
