/*
 * Plays the phone side of the remote-camera link. A PeerTransport carries JSON commands and JPEG
 * preview frames, and a separate TLS server answers clip downloads. The constructor fills in
 * default clip content and sets the pairing rule that pins a computer's key. start() must then
 * open both listeners before the services are advertised, because their ports come from those
 * listeners. Commands arriving through handle() are logged, and start/stop pairs become clips in
 * m_clips, with their bytes in m_clipContent; these two stores feed clip listings, the download
 * server and pushClip. The pin store is shared: downloads are answered only for keys pinned during
 * pairing, and the public reply field chooses the shape of each answer.
 */
#include "PhoneSimulator.h"

#include "platform/AppPaths.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QtEndian>

using namespace RemoteCameraProtocol;

namespace {

// Hands each accepted descriptor to onConnection instead of queueing a plain QTcpSocket, so the
// connection can be wrapped in a QSslSocket before any byte is read; onConnection must be set
// before listen().
class TlsServer : public QTcpServer {
public:
    std::function<void(qintptr)> onConnection;

protected:
    void incomingConnection(qintptr descriptor) override { onConnection(descriptor); }
};

// Eight-byte big-endian length prefix of a clip reply; 716800, the default clip size, becomes 00
// 00 00 00 00 0A F0 00.
QByteArray lengthBytes(quint64 n) {
    QByteArray b(8, Qt::Uninitialized);
    qToBigEndian(n, b.data());
    return b;
}

} // namespace

PhoneSimulator::PhoneSimulator(Options options, PeerDiscovery* discovery, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_discovery(discovery) {
    // With no content given, each clip gets 700 KiB of a fixed pattern: byte i is (i × 131 + i /
    // 1024) mod 256, so each 1024-byte block is shifted by one from the block before.
    if (m_options.clipBytes.isEmpty()) {
        QByteArray bytes;
        for (int i = 0; i < 700 * 1024; ++i) {
            bytes.append(char((i * 131 + (i >> 10)) & 0xff));
        }
        m_options.clipBytes = bytes;
    }
    // The transport and the pairing rule share m_pins, so a key pinned during an invitation is the
    // one answer() later accepts for downloads.
    m_transport = std::make_unique<PeerTransport>(PeerIdentities::generate(m_options.displayName),
                                                  m_options.displayName, &m_pins);
    // An already pinned key is let in without a code. Otherwise the code is kept and signalled,
    // and the key is pinned under the peer's name only when confirmPairing is set. A refused peer
    // stays unpinned and is shown a code again on its next invitation.
    m_transport->acceptInvitation = [this](const QString& fingerprint, const QString& name,
                                           const QString& code) {
        if (m_pins.isPinned(fingerprint)) {
            return true;
        }
        m_shownCode = code;
        emit pairingShown(code);
        if (!m_options.confirmPairing) {
            return false;
        }
        m_pins.add(fingerprint, name);
        return true;
    };
    connect(m_transport.get(), &PeerTransport::dataReceived, this, &PhoneSimulator::handle);
}

// Withdraws both announcements by type and name; without a discovery object nothing was
// advertised.
PhoneSimulator::~PhoneSimulator() {
    if (m_discovery) {
        m_discovery->withdraw(controlService().type, controlService().name);
        m_discovery->withdraw(transferService().type, transferService().name);
    }
}

// Port 0 lets the system pick both ports. m_clipServer is set only after its listen succeeds, so
// transferPort() reads 0 until then. The services are advertised last, once both ports exist.
bool PhoneSimulator::start() {
    if (!m_transport->listen(m_options.address, 0)) {
        return false;
    }
    auto* server = new TlsServer;
    server->setParent(this);
    server->onConnection = [this](qintptr descriptor) {
        auto* socket = new QSslSocket(this);
        // A descriptor that cannot be adopted is dropped together with its new socket.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        serve(socket);
    };
    if (!server->listen(m_options.address, 0)) {
        return false;
    }
    m_clipServer = server;
    if (m_discovery && m_options.announceOnStart) {
        m_discovery->advertise(controlService());
        m_discovery->advertise(transferService());
    }
    return true;
}

// The TXT entries carry the transport's fingerprint as id, and the display name.
PeerService PhoneSimulator::controlService() const {
    return {QStringLiteral("_zs-camera._tcp"),
            m_options.displayName,
            m_options.address,
            m_transport->serverPort(),
            {{QStringLiteral("id"), id()}, {QStringLiteral("name"), m_options.displayName}}};
}

PeerService PhoneSimulator::transferService() const {
    return {QStringLiteral("_zscam-xfer._tcp"), transferServiceName(), m_options.address, transferPort(), {}};
}

// The phone's clock in seconds since 1970, at millisecond resolution, shifted by clockAhead; with
// clockAhead 5 it reads five seconds later than the computer's.
double PhoneSimulator::now() const {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 + m_options.clockAhead;
}

QList<PhoneClip> PhoneSimulator::clips() const {
    return m_clips;
}

// createdAt is stored counted from the reference date, so subtracting referenceDateOffset here and
// adding it back in createdAtSince1970() returns the given time. Every clip gets a .mov file name,
// a duration of 2 s and the same content bytes.
PhoneClip PhoneSimulator::addClip(const QString& displayName, double createdAtSince1970) {
    PhoneClip clip{QUuid::createUuid(),
                   displayName + QStringLiteral(".mov"),
                   displayName,
                   createdAtSince1970 - referenceDateOffset,
                   2.0,
                   false};
    m_clips.append(clip);
    m_clipContent.insert(clip.id, m_options.clipBytes);
    return clip;
}

// Units that do not decode are dropped silently. Each decoded command is logged and signalled
// before it is acted on, so tests also see kinds that change nothing.
void PhoneSimulator::handle(const QString& peer, const QByteArray& unit) {
    const auto command = decode(unit);
    if (!command) {
        return;
    }
    m_received.append(*command);
    emit commandReceived(*command);
    switch (command->kind) {
    case Kind::ping:
        if (!answerPings) {
            break;
        }
        // The pong echoes the computer's hostTime, adds this phone's now() as peerTime, and goes
        // only to the sender.
        if (const auto bytes = encode({Kind::pong, command->hostTime, now(), {}, {}, {}})) {
            m_transport->send(*bytes, {peer});
        }
        break;
    case Kind::start:
        // A repeated start restarts the take's timing; a stop without a start adds nothing.
        m_recording = true;
        m_recordingSince = now();
        break;
    case Kind::stop:
        if (m_recording) {
            m_recording = false;
            // Names count up from the current list, so with two clips the new one is Clip 3, timed
            // from the moment start arrived.
            addClip(QStringLiteral("Clip %1").arg(m_clips.size() + 1), m_recordingSince);
        }
        break;
    case Kind::listClips:
        // The reply carries every clip and the clip service's name.
        if (const auto bytes = encode({Kind::clipList, now(), {}, m_clips, transferServiceName(), {}})) {
            m_transport->send(*bytes, {peer});
        }
        break;
    case Kind::clipTransferred:
        // A command without clipID marks nothing; every clip with a matching id is marked.
        for (PhoneClip& c : m_clips) {
            if (command->clipID && c.id == *command->clipID) {
                c.transferred = true;
            }
        }
        break;
    default:
        break;
    }
}

// The download side uses TLS 1.3 or later with the chosen identity. It asks the client for a
// certificate without verifying it, because answer() judges the client by its pinned fingerprint.
void PhoneSimulator::serve(QSslSocket* socket) {
    // When transferIdentity is set, downloads present a key other than the one the control link
    // shows.
    const PeerIdentity& identity = transferIdentity.isNull() ? m_transport->identity() : transferIdentity;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(identity.certificate);
    config.setPrivateKey(identity.privateKey);
    config.setProtocol(QSsl::TlsV1_3OrLater);
    config.setPeerVerifyMode(QSslSocket::QueryPeer);
    socket->setSslConfiguration(config);
    // The request buffer lives on the heap and is deleted with the socket, because both lambdas
    // outlive this call.
    auto* request = new QByteArray;
    connect(socket, &QObject::destroyed, [request] { delete request; });
    connect(socket, &QSslSocket::readyRead, this, [this, socket, request] {
        *request += socket->readAll();
        // 37 bytes are the 36-character UUID text and a newline; any bytes past them are ignored.
        // Dropping this object's connections first keeps later reads from answering a second time.
        if (request->size() >= 37) {
            socket->disconnect(this);
            answer(socket, request->left(37));
        }
    });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}

void PhoneSimulator::answer(QSslSocket* socket, const QByteArray& request) {
    // Counts every request that reached 37 bytes, refused or not.
    ++m_transferRequests;
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // The phone serves only the computer it paired with.
    const QString client = PeerIdentities::fingerprint(socket->peerCertificate());
    // Text that is not a UUID parses as a null QUuid, which no clip has, so it gets the refusal.
    const QUuid id = QUuid::fromString(QString::fromLatin1(request.left(36)));
    // A refusal is a zero length and then the close. It goes to an unpinned client, a request
    // without the newline, or an unknown clip.
    if (!m_pins.isPinned(client) || request.at(36) != '\n' || !m_clipContent.contains(id)) {
        socket->write(lengthBytes(0));
        socket->disconnectFromHost();
        return;
    }
    const QByteArray body = m_clipContent.value(id);
    // For a request that passes, reply picks the answer's shape. Every shape closes the connection
    // except stall, which sends half the file and keeps the connection open.
    switch (reply) {
    case Reply::whole:
        socket->write(lengthBytes(quint64(body.size())) + body);
        socket->disconnectFromHost();
        break;
    case Reply::zeroLength:
        socket->write(lengthBytes(0));
        socket->disconnectFromHost();
        break;
    case Reply::shortHeader:
        socket->write(lengthBytes(quint64(body.size())).left(3));
        socket->disconnectFromHost();
        break;
    case Reply::shortBody:
        socket->write(lengthBytes(quint64(body.size())) + body.left(body.size() / 2));
        socket->disconnectFromHost();
        break;
    case Reply::stall:
        socket->write(lengthBytes(quint64(body.size())) + body.left(body.size() / 2));
        break;
    case Reply::extraBytes:
        socket->write(lengthBytes(quint64(body.size())) + body + QByteArray(100000, 'X'));
        socket->disconnectFromHost();
        break;
    case Reply::hugeLength:
        // 2^60 bytes is announced before the real body.
        socket->write(lengthBytes(quint64(1) << 60) + body);
        socket->disconnectFromHost();
        break;
    }
}

// Frames go out as JPEG at quality 70 to every connected peer; their leading 0xFF byte is what
// classify uses to take them as previews.
void PhoneSimulator::sendPreview(const QImage& image) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(70);
    writer.write(image);
    m_transport->send(jpeg, m_transport->connectedPeers());
}

// The bytes go out as given, without encoding, to every connected peer.
void PhoneSimulator::sendRaw(const QByteArray& unit) {
    m_transport->send(unit, m_transport->connectedPeers());
}

bool PhoneSimulator::pushClip(const PhoneClip& clip) {
    const QString folder = QDir(AppPaths::temporaryFolder()).filePath(QStringLiteral("phone-simulator"));
    AppPaths::ensureFolder(folder, true);
    const QString path =
        QDir(folder).filePath(clip.id.toString(QUuid::WithoutBraces) + QStringLiteral(".mov"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(m_clipContent.value(clip.id)) < 0) {
        return false;
    }
    file.close();
    const QString name = QStringLiteral("zscam|%1|%2.mov")
                             .arg(QString::number(clip.createdAtSince1970(), 'f', 3), clip.displayName);
    return pushFile(path, name);
}

bool PhoneSimulator::pushFile(const QString& path, const QString& resourceName) {
    bool any = false;
    for (const QString& peer : m_transport->connectedPeers()) {
        // sendResource sits before the ||, so every peer gets the file even after one send
        // succeeded; the result is true if any send returned true.
        any = m_transport->sendResource(path, resourceName, peer) || any;
    }
    return any;
}

void PhoneSimulator::dropAll() {
    for (const QString& peer : m_transport->connectedPeers()) {
        m_transport->disconnectPeer(peer);
    }
}
