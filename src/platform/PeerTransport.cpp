/*
 * Runs the encrypted peer link over TLS, one Session per socket, for both the inviting side
 * (invite) and the invited side (listen). After the handshake, encrypted checks the peer's key
 * against the claimed id and the pins, then an invite/accept exchange moves a session to
 * connected. readFrames splits the byte stream into frames and hands them to handleFrame, which
 * routes data units out as signals and resource frames to handleResource. sendResource queues
 * files that pump sends in chunks. Every ending goes through fail, which tears the session down
 * once and removes it later from the event loop.
 */
#include "platform/PeerTransport.h"

#include "platform/AppPaths.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QStorageInfo>
#include <QUuid>
#include <QtEndian>

namespace {

// Frame layout and flow control: a 4-byte length prefix, 256 KiB file pieces, at most about 1 MiB
// queued in the socket before pump waits, and 64 KiB per frame until the session is connected.
const int headerBytes = 4;
const qint64 chunkBytes = 256 * 1024;
const qint64 sendWindowBytes = 1024 * 1024;
const qint64 controlFrameLimit = 64 * 1024;
const qsizetype maxIncomingResources = 16; // files arriving from one peer at once

QString connectFailedText(const QString& name) {
    return QStringLiteral("「%1」に接続できませんでした").arg(name);
}
const QString strangerText =
    QStringLiteral("相手の端末の鍵が以前とちがいます。もう一度ペアリングしてください");
const QString droppedText = QStringLiteral("相手の端末との接続が切れました");
const QString badDataText = QStringLiteral("相手の端末から正しくないデータが届きました");
const QString diskFullText = QStringLiteral("ディスクの空き容量が足りないため受信できませんでした");
const QString writeFailedText = QStringLiteral("受信したファイルを書き込めませんでした");

// Hands each accepted descriptor to onConnection instead of queueing a plain QTcpSocket, so the
// caller can wrap it in a QSslSocket; without a handler nothing is done with it.
class SslServer : public QTcpServer {
public:
    std::function<void(qintptr)> onConnection;

protected:
    void incomingConnection(qintptr descriptor) override {
        if (onConnection) {
            onConnection(descriptor);
        }
    }
};

QByteArray json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Null when the bytes fail to parse or parse to something other than an object, such as an array.
std::optional<QJsonObject> jsonObject(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

// Four big-endian bytes, the id form used by resource chunk, end, cancel and refuse frames; id 1
// gives 00 00 00 01.
QByteArray idBytes(quint32 id) {
    QByteArray b(4, Qt::Uninitialized);
    qToBigEndian(id, b.data());
    return b;
}

} // namespace

PeerTransport::PeerTransport(PeerIdentity identity, QString displayName, PeerPinStore* pins, QObject* parent)
    : QObject(parent), m_identity(std::move(identity)), m_displayName(std::move(displayName)), m_pins(pins) {
    // Registered so PeerState can travel through queued signal connections.
    qRegisterMetaType<PeerState>();
}

PeerTransport::~PeerTransport() {
    for (auto& session : m_sessions) {
        if (session->socket) {
            // Signals are cut first so abort's disconnected and error signals cannot reach fail on
            // sessions that are being destroyed; unfinished received files are deleted.
            session->socket->disconnect(this);
            session->socket->abort();
        }
        for (Incoming& in : session->incoming) {
            if (in.file) {
                in.file->close();
                in.file->remove();
            }
        }
    }
}

QString PeerTransport::keyMismatchText() {
    return strangerText;
}

QByteArray PeerTransport::frame(FrameType type, const QByteArray& payload) {
    QByteArray out(headerBytes + 1, Qt::Uninitialized);
    // The length counts the type byte, so a decline with an empty payload becomes 00 00 00 01 03.
    qToBigEndian(quint32(payload.size() + 1), out.data());
    out[headerBytes] = char(type);
    return out + payload;
}

QSslConfiguration PeerTransport::configuration() const {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(m_identity.certificate);
    config.setPrivateKey(m_identity.privateKey);
    config.setProtocol(QSsl::TlsV1_3OrLater);
    // The peer's certificate is self-signed: it is asked for and then checked against its pin, not a CA.
    config.setPeerVerifyMode(QSslSocket::QueryPeer);
    // An empty CA list leaves no authority able to vouch for a peer; the only identity check is
    // the fingerprint comparison in encrypted.
    config.setCaCertificates({});
    return config;
}

PeerTransport::Session* PeerTransport::sessionFor(const QString& peerID) const {
    for (const auto& s : m_sessions) {
        // Sessions whose socket is gone are waiting for their queued removal in fail and are
        // skipped, so a reconnect to the same id can start a new one.
        if (s->socket && s->id == peerID) {
            return s.get();
        }
    }
    return nullptr;
}

QString PeerTransport::invite(const PeerService& service, bool pinnedOnly) {
    // A SHA-256 fingerprint is 64 hex digits; it is upper-cased to match what
    // PeerIdentities::fingerprint returns.
    const QString id = service.txt.value(QStringLiteral("id")).toUpper();
    if (id.size() != 64 || service.address.isNull() || service.port == 0) {
        return {};
    }
    if (sessionFor(id)) {
        return id;
    }
    auto owned = std::make_unique<Session>();
    Session* session = owned.get();
    // The session is listed before adopt wires the socket, so every signal handler finds it in
    // m_sessions.
    m_sessions.push_back(std::move(owned));
    session->inviter = true;
    session->pinnedOnly = pinnedOnly;
    session->id = id;
    session->displayName = service.txt.value(QStringLiteral("name"), service.name);
    auto* socket = new QSslSocket(this);
    socket->setSslConfiguration(configuration());
    adopt(socket, session);
    // Covers connecting and the handshake; encrypted stops it while the user compares codes, and
    // confirmPairing restarts it for the wait on accept.
    session->timer.setSingleShot(true);
    connect(&session->timer, &QTimer::timeout, this,
            [this, session] { fail(session, connectFailedText(session->displayName)); });
    session->timer.start(limits.invitationTimeoutMs);
    emit peerStateChanged(id, PeerState::connecting);
    socket->connectToHostEncrypted(service.address.toString(), service.port);
    return id;
}

bool PeerTransport::listen(const QHostAddress& address, quint16 port) {
    if (!m_server) {
        auto* server = new SslServer;
        server->setParent(this);
        // A Session is kept only once the descriptor is taken; otherwise the socket is deleted and
        // the unused session is freed with `owned`.
        server->onConnection = [this](qintptr descriptor) {
            auto owned = std::make_unique<Session>();
            Session* session = owned.get();
            auto* socket = new QSslSocket(this);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
            m_sessions.push_back(std::move(owned));
            socket->setSslConfiguration(configuration());
            adopt(socket, session);
            session->timer.setSingleShot(true);
            // An empty message, and because this side is not the inviter and not yet connected,
            // fail emits nothing for it.
            connect(&session->timer, &QTimer::timeout, this, [this, session] { fail(session, {}); });
            session->timer.start(limits.awaitInvitationMs);
            socket->startServerEncryption();
        };
        m_server = server;
    }
    // A second call reuses the existing server and reports success if it is already listening,
    // ignoring the new address and port.
    return m_server->isListening() || m_server->listen(address, port);
}

quint16 PeerTransport::serverPort() const {
    return m_server ? m_server->serverPort() : 0;
}

void PeerTransport::adopt(QSslSocket* socket, Session* session) {
    session->socket = socket;
    // The raw Session pointer captured here stays valid because fail disconnects the socket from
    // this before the session is freed in a later event.
    connect(socket, &QSslSocket::encrypted, this, [this, session] { encrypted(session); });
    connect(socket, &QSslSocket::readyRead, this, [this, session] { readFrames(session); });
    connect(socket, &QSslSocket::encryptedBytesWritten, this, [this, session] { pump(session); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, session] {
        fail(session,
             session->state == PeerState::connected ? droppedText : connectFailedText(session->displayName));
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, session](QAbstractSocket::SocketError) {
        fail(session,
             session->state == PeerState::connected ? droppedText : connectFailedText(session->displayName));
    });
    connect(socket, &QSslSocket::sslErrors, this, [socket](const QList<QSslError>& errors) {
        // Only the certificate's standing with CAs and names is waived: the key is checked against its pin.
        QList<QSslError> waived;
        for (const QSslError& e : errors) {
            switch (e.error()) {
            case QSslError::SelfSignedCertificate:
            case QSslError::SelfSignedCertificateInChain:
            case QSslError::CertificateUntrusted:
            case QSslError::UnableToGetLocalIssuerCertificate:
            case QSslError::UnableToVerifyFirstCertificate:
            case QSslError::HostNameMismatch:
                waived.append(e);
                break;
            default:
                break;
            }
        }
        // Any error outside the waived list remains, so an expired or malformed certificate still
        // ends the handshake.
        socket->ignoreSslErrors(waived);
    });
}

void PeerTransport::encrypted(Session* session) {
    const QString seen = PeerIdentities::fingerprint(session->socket->peerCertificate());
    // Empty when the peer sent no certificate.
    if (seen.isEmpty()) {
        fail(session, connectFailedText(session->displayName));
        return;
    }
    if (!session->inviter) {
        // The invited side learns the peer's id only from its key; handleFrame rejects an invite
        // until this is set.
        session->id = seen; // the invitation frame follows
        return;
    }
    if (seen != session->id) {
        fail(session, strangerText);
        return;
    }
    if (m_pins && m_pins->isPinned(seen)) {
        sendInvitation(session);
        return;
    }
    // Reconnect invitations and a transport without a pin store never ask the user, so an unpinned
    // key is refused like a changed one.
    if (session->pinnedOnly || !m_pins) {
        fail(session, strangerText);
        return;
    }
    session->awaitingUser = true;
    // The user has no deadline here; the invited side gives up after awaitInvitationMs.
    session->timer.stop();
    emit pairingRequested(session->id, session->displayName,
                          PeerIdentities::pairingCode(m_identity.fingerprint(), seen));
}

void PeerTransport::confirmPairing(const QString& peerID, bool accepted) {
    Session* session = sessionFor(peerID);
    // Only a session that encrypted put into the waiting state is answered; late or repeated
    // answers are ignored.
    if (!session || !session->awaitingUser) {
        return;
    }
    session->awaitingUser = false;
    if (!accepted) {
        fail(session, connectFailedText(session->displayName));
        return;
    }
    // m_pins is non-null here because awaitingUser is set only after encrypted checked it.
    if (!m_pins->add(peerID, session->displayName)) {
        fail(session, QStringLiteral("ペアリングした端末を保存できませんでした"));
        return;
    }
    session->timer.start(limits.invitationTimeoutMs);
    sendInvitation(session);
}

void PeerTransport::sendInvitation(Session* session) {
    session->socket->write(frame(FrameType::invite, json({{QStringLiteral("displayName"), m_displayName}})));
}

void PeerTransport::readFrames(Session* session) {
    if (!session->socket) {
        return;
    }
    session->buffer += session->socket->readAll();
    // The socket test is repeated on each pass because handleFrame may end the session and null
    // the socket.
    while (session->socket && session->buffer.size() >= headerBytes) {
        const quint32 length = qFromBigEndian<quint32>(session->buffer.constData());
        // With the default limits a connected frame may be max(16 MiB, 262160) + 1 = 16777217
        // bytes; a full chunk frame is 1 + 4 + 262144 = 262149.
        const qint64 limit = session->state == PeerState::connected
                                 ? std::max(limits.maxDataUnit, chunkBytes + 16) + 1
                                 : controlFrameLimit;
        // The length is checked before the body arrives, so an oversized header ends the session
        // without buffering the body.
        if (length == 0 || qint64(length) > limit) {
            fail(session, badDataText);
            return;
        }
        if (session->buffer.size() < headerBytes + qint64(length)) {
            return;
        }
        const auto type = FrameType(quint8(session->buffer[headerBytes]));
        const QByteArray payload = session->buffer.mid(headerBytes + 1, length - 1);
        // The frame is removed before it is handled, so the loop never sees it again if handling
        // fails the session.
        session->buffer.remove(0, headerBytes + length);
        if (!handleFrame(session, type, payload)) {
            fail(session, badDataText);
            return;
        }
    }
}

bool PeerTransport::handleFrame(Session* session, FrameType type, const QByteArray& payload) {
    // Frames that arrive before the handshake completes are rejected.
    if (session->socket && !session->socket->isEncrypted()) {
        return false;
    }
    if (session->state != PeerState::connected) {
        if (session->inviter) {
            if (session->awaitingUser || session->socket->peerCertificate().isNull()) {
                return false;
            }
            if (type == FrameType::decline) {
                fail(session, connectFailedText(session->displayName));
                // True only to stop a second failure report; fail has nulled the socket, so
                // readFrames's loop stops.
                return true;
            }
            if (type != FrameType::accept) {
                return false;
            }
            // The accept must be a JSON object, but its content is unused; the announced display
            // name is kept.
            const auto o = jsonObject(payload);
            if (!o) {
                return false;
            }
            becomeConnected(session, session->displayName);
            return true;
        }
        if (type != FrameType::invite || session->id.isEmpty()) {
            return false;
        }
        const auto o = jsonObject(payload);
        if (!o) {
            return false;
        }
        // The name is cut to 100 characters before it reaches acceptInvitation and the UI.
        const QString name = o->value(QStringLiteral("displayName")).toString().left(100);
        const QString code = PeerIdentities::pairingCode(m_identity.fingerprint(), session->id);
        if (!acceptInvitation || !acceptInvitation(session->id, name, code)) {
            session->socket->write(frame(FrameType::decline, {}));
            // Flushed so the decline is handed to the socket before fail aborts the connection.
            session->socket->flush();
            fail(session, {});
            return true;
        }
        // A peer that comes back replaces its older session.
        for (auto& other : m_sessions) {
            if (other.get() != session && other->socket && other->id == session->id) {
                fail(other.get(), droppedText);
            }
        }
        session->socket->write(
            frame(FrameType::accept, json({{QStringLiteral("displayName"), m_displayName}})));
        becomeConnected(session, name);
        return true;
    }
    // Once connected, a repeated invite or accept falls to the default case and ends the session
    // as bad data.
    switch (type) {
    case FrameType::data:
        emit dataReceived(session->id, payload);
        return true;
    case FrameType::resourceBegin:
    case FrameType::resourceChunk:
    case FrameType::resourceEnd:
    case FrameType::resourceCancel:
    case FrameType::resourceRefuse:
        return handleResource(session, type, payload);
    default:
        return false;
    }
}

void PeerTransport::becomeConnected(Session* session, const QString& displayName) {
    session->timer.stop();
    session->state = PeerState::connected;
    session->displayName = displayName;
    emit peerStateChanged(session->id, PeerState::connected);
}

bool PeerTransport::handleResource(Session* session, FrameType type, const QByteArray& payload) {
    const QString peer = session->id;
    if (type == FrameType::resourceBegin) {
        const auto o = jsonObject(payload);
        if (!o) {
            return false;
        }
        // The numbers are read as doubles; -1 marks a missing or non-numeric field, which the
        // range checks then refuse.
        const double id = o->value(QStringLiteral("id")).toDouble(-1);
        const double size = o->value(QStringLiteral("size")).toDouble(-1);
        const QString name = o->value(QStringLiteral("name")).toString();
        // The id must be a whole number from 1 to 2^32−1 and not in use; the size must be whole
        // and at most 9e15, below 2^53, so the double holds it exactly.
        if (id < 1 || id > 0xffffffffu || id != std::floor(id) || session->incoming.contains(quint32(id)) ||
            size < 0 || size != std::floor(size) || size > 9.0e15 || name.isEmpty()) {
            return false;
        }
        const QString folder = resourceFolder.isEmpty() ? AppPaths::temporaryFolder() : resourceFolder;
        AppPaths::ensureFolder(folder, true);
        // Refused and failed resources keep their entries until their end or cancel arrives, so
        // they count against the 16 as well.
        if (session->incoming.size() >= maxIncomingResources) {
            return false;
        }
        const qint64 bytes = qint64(size);
        // The space that files still arriving will take counts as taken already.
        qint64 promised = 0;
        for (const auto& link : m_sessions) {
            for (const Incoming& in : link->incoming) {
                if (in.file) {
                    promised += in.size - in.written;
                }
            }
        }
        const QStorageInfo disk(folder);
        emit resourceStarted(peer, name, bytes);
        // With 1 GiB free, the 256 MiB reserve and 500 MiB still owed to other transfers, at most
        // 268 MiB is taken; a refusal for either limit reports diskFullText.
        if (bytes > limits.maxResourceBytes ||
            bytes > disk.bytesAvailable() - limits.diskReserveBytes - promised) {
            session->socket->write(frame(FrameType::resourceRefuse, idBytes(quint32(id))));
            emit resourceFinished(peer, name, {}, diskFullText);
            // Later pieces of this resource are skipped.
            session->incoming.insert(quint32(id), Incoming{name, bytes, 0, nullptr});
            return true;
        }
        auto file = std::make_shared<QFile>(QDir(folder).filePath(
            QStringLiteral("peer-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
            QStringLiteral(".part")));
        // NewOnly never overwrites an existing file; a failure here sends no refuse, and the
        // chunks are counted and dropped.
        if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            emit resourceFinished(peer, name, {}, writeFailedText);
            session->incoming.insert(quint32(id), Incoming{name, bytes, 0, nullptr});
            return true;
        }
        session->incoming.insert(quint32(id), Incoming{name, bytes, 0, std::move(file)});
        return true;
    }
    if (payload.size() < 4) {
        return false;
    }
    const quint32 id = qFromBigEndian<quint32>(payload.constData());
    if (type == FrameType::resourceRefuse) {
        // The peer will not take one of ours: stop sending it (an id no longer sent is no fault).
        for (auto out = session->outgoing.begin(); out != session->outgoing.end(); ++out) {
            if (out->id == id) {
                session->socket->write(frame(FrameType::resourceCancel, idBytes(id)));
                const QString name = out->name;
                session->outgoing.erase(out);
                emit resourceSent(peer, name, false);
                break;
            }
        }
        // A refuse for a resource that already finished is fine, but an id never issued is bad
        // data.
        return id > 0 && id < session->nextResourceID;
    }
    auto it = session->incoming.find(id);
    if (it == session->incoming.end()) {
        return false;
    }
    Incoming& in = it.value();
    const auto dropFile = [&in] {
        if (in.file) {
            in.file->close();
            in.file->remove();
            in.file.reset();
        }
    };
    if (type == FrameType::resourceChunk) {
        const qint64 n = payload.size() - 4;
        // More bytes than announced end the whole session, and the partial file is deleted.
        if (in.written + n > in.size) {
            dropFile();
            const QString name = in.name;
            session->incoming.erase(it);
            emit resourceFinished(peer, name, {}, badDataText);
            return false;
        }
        // Counted even without a file, so the end frame can still tell whether all bytes came.
        in.written += n;
        if (in.file) {
            if (in.file->write(payload.constData() + 4, n) != n) {
                dropFile();
                emit resourceFinished(peer, in.name, {}, writeFailedText);
                // After a write failure the entry stays without a file, so the remaining chunks
                // are counted and dropped, and the sender is told to stop.
                session->socket->write(frame(FrameType::resourceRefuse, idBytes(id)));
            } else {
                emit resourceProgress(peer, in.name,
                                      in.size > 0 ? double(in.written) / double(in.size) : 1.0);
            }
        }
        return true;
    }
    // Whole only for an end frame after exactly the announced number of bytes; a short end or a
    // cancel deletes the file.
    const bool whole = type == FrameType::resourceEnd && in.written == in.size;
    const QString name = in.name;
    const bool hadFile = bool(in.file);
    QString path;
    if (in.file) {
        path = in.file->fileName();
        if (!whole || !in.file->flush()) {
            dropFile();
            path.clear();
        } else {
            in.file->close();
        }
    }
    session->incoming.erase(it);
    // Refused or failed resources were reported when they stopped, so no second resourceFinished
    // is emitted for them.
    if (hadFile) {
        emit resourceFinished(peer, name, path, path.isEmpty() ? droppedText : QString());
    }
    // A cancel is always accepted; an end frame that arrives short ends the session as bad data.
    return type == FrameType::resourceCancel || whole;
}

bool PeerTransport::send(const QByteArray& unit, const QStringList& peerIDs) {
    // A unit of maxDataUnit bytes makes a frame length of maxDataUnit + 1, the most readFrames
    // accepts.
    if (unit.size() > limits.maxDataUnit) {
        return false;
    }
    bool any = false;
    // Framed once, and the same bytes are written to each peer.
    const QByteArray bytes = frame(FrameType::data, unit);
    for (const QString& id : peerIDs) {
        Session* s = sessionFor(id);
        if (s && s->state == PeerState::connected) {
            s->socket->write(bytes);
            any = true;
        }
    }
    return any;
}

bool PeerTransport::sendResource(const QString& filePath, const QString& name, const QString& peerID) {
    Session* s = sessionFor(peerID);
    if (!s || s->state != PeerState::connected) {
        return false;
    }
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        return false;
    }
    Outgoing out;
    // Ids start at 1 and grow per session; the receiver refuses 0, and handleResource uses
    // nextResourceID to tell whether a refused id was ever issued.
    out.id = s->nextResourceID++;
    out.name = name;
    out.size = file->size();
    out.file = std::move(file);
    s->socket->write(frame(FrameType::resourceBegin, json({{QStringLiteral("id"), double(out.id)},
                                                           {QStringLiteral("name"), name},
                                                           {QStringLiteral("size"), double(out.size)}})));
    s->outgoing.push_back(std::move(out));
    // The begin frame is written first, so the receiver knows the id before the first chunk.
    pump(s);
    return true;
}

void PeerTransport::pump(Session* session) {
    while (session->socket && session->state == PeerState::connected && !session->outgoing.empty() &&
           session->socket->bytesToWrite() + session->socket->encryptedBytesToWrite() < sendWindowBytes) {
        // Only the front resource is sent; queued files go one after another.
        Outgoing& out = session->outgoing.front();
        const QByteArray piece = out.file->read(chunkBytes);
        if (piece.isEmpty()) {
            // An empty read at end of file finishes the resource; an empty read before it is a
            // read error and cancels it.
            const bool ok = out.file->atEnd();
            session->socket->write(
                frame(ok ? FrameType::resourceEnd : FrameType::resourceCancel, idBytes(out.id)));
            const QString name = out.name;
            session->outgoing.pop_front();
            emit resourceSent(session->id, name, ok);
            continue;
        }
        session->socket->write(frame(FrameType::resourceChunk, idBytes(out.id) + piece));
    }
}

void PeerTransport::disconnectPeer(const QString& peerID) {
    if (Session* s = sessionFor(peerID)) {
        fail(s, {});
    }
}

void PeerTransport::fail(Session* session, const QString& message) {
    // Repeated calls return here, including ones raised by abort's own signals while the session
    // is torn down.
    if (!session->socket) {
        return;
    }
    QSslSocket* socket = session->socket;
    session->socket = nullptr;
    session->timer.stop();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    const QString id = session->id;
    const PeerState before = session->state;
    session->state = PeerState::notConnected;
    for (Incoming& in : session->incoming) {
        if (in.file) {
            in.file->close();
            in.file->remove();
            emit resourceFinished(id, in.name, {}, droppedText);
        }
    }
    session->incoming.clear();
    for (const Outgoing& out : session->outgoing) {
        emit resourceSent(id, out.name, false);
    }
    session->outgoing.clear();
    // Freed in a later event because callers such as readFrames and handleFrame still use the
    // session pointer after fail returns.
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            m_sessions.remove_if([session](const std::unique_ptr<Session>& s) { return s.get() == session; });
        },
        Qt::QueuedConnection);
    // An invited session that never connected, such as a declined or timed-out one, ends without
    // any signal.
    if (!id.isEmpty() && (session->inviter || before == PeerState::connected)) {
        if (!message.isEmpty()) {
            emit peerFailed(id, message);
        }
        emit peerStateChanged(id, PeerState::notConnected);
    }
}

PeerState PeerTransport::state(const QString& peerID) const {
    Session* s = sessionFor(peerID);
    // A session with no socket counts as not connected; sessionFor skips it.
    return s ? s->state : PeerState::notConnected;
}

QStringList PeerTransport::connectedPeers() const {
    QStringList out;
    for (const auto& s : m_sessions) {
        if (s->socket && s->state == PeerState::connected) {
            out.append(s->id);
        }
    }
    return out;
}

QString PeerTransport::peerDisplayName(const QString& peerID) const {
    Session* s = sessionFor(peerID);
    return s ? s->displayName : QString();
}

QHostAddress PeerTransport::peerAddress(const QString& peerID) const {
    Session* s = sessionFor(peerID);
    return s && s->socket ? s->socket->peerAddress() : QHostAddress();
}
