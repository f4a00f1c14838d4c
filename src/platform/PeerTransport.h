#pragma once

// The encrypted link between this device and its peers (phones in camera mode): sessions over TLS in which
// each side shows its own key, data units, named files ("resources") with progress, and invitations.
//
// Peers are known by the fingerprint of their key (PeerIdentity.h): it is a peer's id. The inviting side
// connects to a service a peer announced (PeerDiscovery.h); the announcement's "id" entry names the key the
// peer claims, and a peer that answers with another key is refused. A peer whose key is not pinned yet is
// paired first: pairingRequested gives the code both devices show, and only the user's confirmation
// (confirmPairing) pins the key and lets the invitation go out. Invitations made for reconnecting require a
// pinned key and never ask. The invited side decides with `acceptInvitation`.
//
// Wire: every frame is a 4-byte big-endian length, one type byte and the payload (the length counts the
// type byte and the payload). Frames longer than the limits below end the session. Before the invitation
// is accepted only the invitation frames may pass; data units and resources are taken only from a
// connected peer.
//
// Received resources are written to a file of their own in the private temporary folder, no longer than
// the size the sender announced and never beyond the free disk space; a resource that does not arrive
// whole is deleted. The receiver of resourceFinished takes the file over.
//
// Threads: main thread only; sockets run on the main event loop and every signal is emitted there.

#include "platform/PeerDiscovery.h"
#include "platform/PeerIdentity.h"

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <functional>
#include <list>
#include <memory>

enum class PeerState { notConnected, connecting, connected };

class PeerTransport : public QObject {
    Q_OBJECT

public:
    enum class FrameType : quint8 {
        invite = 1,         // JSON {"displayName"}
        accept = 2,         // JSON {"displayName"}
        decline = 3,        // empty
        data = 4,           // one data unit
        resourceBegin = 5,  // JSON {"id", "name", "size"}
        resourceChunk = 6,  // 4-byte id, bytes
        resourceEnd = 7,    // 4-byte id
        resourceCancel = 8, // 4-byte id: the sender gives the resource up
        resourceRefuse = 9, // 4-byte id: the receiver will not take it
    };

    // Limits of what a peer may send.
    struct Limits {
        qint64 maxDataUnit = 16 * 1024 * 1024;
        qint64 maxResourceBytes = qint64(64) * 1024 * 1024 * 1024;
        qint64 diskReserveBytes = 256 * 1024 * 1024; // left free when a resource is accepted
        int invitationTimeoutMs = 20000;
        // How long an invited side waits for the invitation after the handshake: the inviting user may be
        // comparing pairing codes.
        int awaitInvitationMs = 180000;
    };

    PeerTransport(PeerIdentity identity, QString displayName, PeerPinStore* pins, QObject* parent = nullptr);
    ~PeerTransport() override;

    const QString& displayName() const { return m_displayName; }
    QString fingerprint() const { return m_identity.fingerprint(); }
    const PeerIdentity& identity() const { return m_identity; }
    PeerPinStore* pins() const { return m_pins; }
    Limits limits;
    // Where received resources are written (the private temporary folder unless set).
    QString resourceFolder;

    // --- the inviting side ---
    // Connects to an announced peer and invites it; the peer's id, or empty when the announcement names no
    // key or an address. A peer already connected or connecting is left as it is.
    QString invite(const PeerService& service, bool pinnedOnly = false);
    // The user's answer to pairingRequested.
    void confirmPairing(const QString& peerID, bool accepted);

    // --- the invited side ---
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 serverPort() const;
    // Decides an invitation of a connected, encrypted peer: (its key's fingerprint, its name, the pairing
    // code). Without it every invitation is declined.
    std::function<bool(const QString& fingerprint, const QString& displayName, const QString& code)>
        acceptInvitation;

    // --- both sides ---
    // Sends one data unit to each connected peer listed; false when none of them is connected.
    bool send(const QByteArray& unit, const QStringList& peerIDs);
    // Sends a file under `name` to a connected peer, in pieces; resourceSent tells the end.
    bool sendResource(const QString& filePath, const QString& name, const QString& peerID);
    void disconnectPeer(const QString& peerID);

    PeerState state(const QString& peerID) const;
    QStringList connectedPeers() const;
    QString peerDisplayName(const QString& peerID) const;
    QHostAddress peerAddress(const QString& peerID) const;

    // The failure text of a peer that answered with a key other than the one expected.
    static QString keyMismatchText();

    // The frame of one message (tests use it to speak as a misbehaving peer).
    static QByteArray frame(FrameType type, const QByteArray& payload);

signals:
    void peerStateChanged(const QString& peerID, PeerState state);
    // A peer failed to connect or dropped; the text is for the user.
    void peerFailed(const QString& peerID, const QString& message);
    void pairingRequested(const QString& peerID, const QString& displayName, const QString& code);
    void dataReceived(const QString& peerID, const QByteArray& unit);
    void resourceStarted(const QString& peerID, const QString& name, qint64 size);
    void resourceProgress(const QString& peerID, const QString& name, double fraction);
    // `localPath` is the whole file (the receiver's from now on), or empty with `error` set.
    void resourceFinished(const QString& peerID, const QString& name, const QString& localPath,
                          const QString& error);
    void resourceSent(const QString& peerID, const QString& name, bool ok);

private:
    struct Incoming {
        QString name;
        qint64 size = 0;
        qint64 written = 0;
        std::shared_ptr<QFile> file;
    };
    struct Outgoing {
        quint32 id = 0;
        QString name;
        std::unique_ptr<QFile> file;
        qint64 size = 0;
    };
    struct Session {
        QPointer<QSslSocket> socket;
        bool inviter = false;
        bool pinnedOnly = false;
        QString id; // claimed (inviter) or seen (invited) fingerprint
        QString displayName;
        PeerState state = PeerState::connecting;
        bool awaitingUser = false;
        QByteArray buffer;
        QTimer timer;
        QHash<quint32, Incoming> incoming;
        std::list<Outgoing> outgoing;
        quint32 nextResourceID = 1;
    };

    void adopt(QSslSocket* socket, Session* session);
    void encrypted(Session* session);
    void readFrames(Session* session);
    bool handleFrame(Session* session, FrameType type, const QByteArray& payload);
    bool handleResource(Session* session, FrameType type, const QByteArray& payload);
    void sendInvitation(Session* session);
    void pump(Session* session);
    void fail(Session* session, const QString& message);
    void becomeConnected(Session* session, const QString& displayName);
    QSslConfiguration configuration() const;
    Session* sessionFor(const QString& peerID) const;

    PeerIdentity m_identity;
    QString m_displayName;
    PeerPinStore* m_pins;
    QTcpServer* m_server = nullptr;
    std::list<std::unique_ptr<Session>> m_sessions;
};

Q_DECLARE_METATYPE(PeerState)
