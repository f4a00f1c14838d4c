/*
 * Links this computer to phones in camera mode. PeerDiscovery reports phones, which fill the
 * discovered list. invite and automatic reconnection hand a phone to PeerTransport. Its state
 * changes move the phone through the connecting and connected lists, and a connected, pinned phone
 * is pinged and asked for its clips. Incoming units from connected phones are either preview
 * frames, decoded on the thread pool, or protocol commands. Clips arrive either pushed as
 * transport resources or pulled one at a time through ClipTransferClient, and each is shifted by
 * that phone's clock offset before it is delivered. Callbacks that may outlive the browser hold a
 * weak_ptr to m_alive and check it before touching members.
 */
#include "cameras/RemoteCameraBrowser.h"

#include "platform/AppPaths.h"
#include "platform/BoundedImageRead.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QImageReader>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

using namespace RemoteCameraProtocol;

namespace {

// Used both when an invite cannot even start and when a phone that was still connecting drops
// without a key mismatch.
QString connectFailedText(const QString& name) {
    return QStringLiteral("「") + name +
           QStringLiteral(
               "」に接続できませんでした。iPhone・iPad 両方で「設定 > Zephil Studio > "
               "ローカルネットワーク」がオンか、同じ Wi-Fi に繋がっているか確認してください。iPhone "
               "側はカメラ画面を開いたままにしてください。");
}

// Milliseconds since the epoch turned into seconds, so 2500 ms gives 2.5; this is the default for
// `now`.
double systemNow() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The template lets callers pass any type that compares with PhonePeer::id, such as a QString.
template <class T> bool containsID(const QList<PhonePeer>& list, const T& id) {
    return std::any_of(list.begin(), list.end(), [&](const PhonePeer& p) { return p.id == id; });
}

} // namespace

RemoteCameraBrowser::RemoteCameraBrowser(PeerTransport* transport, PeerDiscovery* discovery, QObject* parent)
    : PhoneCameras(parent), m_transport(transport), m_discovery(discovery),
      m_transferClient(std::make_unique<ClipTransferClient>(transport->identity())),
      m_alive(std::make_shared<bool>(true)) {
    // Set before any signal is connected, so no slot can run with an empty `now`; tests may
    // replace it afterwards.
    now = systemNow;
    connect(m_discovery, &PeerDiscovery::found, this, &RemoteCameraBrowser::peerFound);
    connect(m_discovery, &PeerDiscovery::lost, this, &RemoteCameraBrowser::peerLost);
    // Discovery failures only become the visible error while browsing, so a failure after
    // stopBrowsing does not overwrite it.
    connect(m_discovery, &PeerDiscovery::failed, this, [this](const QString& message) {
        if (m_browsing) {
            setLastError(message);
        }
    });
    connect(m_transport, &PeerTransport::peerStateChanged, this, &RemoteCameraBrowser::peerStateChanged);
    // Kept until the peer's notConnected state, where it is taken out and decides which error text
    // is shown.
    connect(m_transport, &PeerTransport::peerFailed, this,
            [this](const QString& id, const QString& message) { m_failures.insert(id, message); });
    connect(m_transport, &PeerTransport::pairingRequested, this, &RemoteCameraBrowser::pairingRequested);
    connect(m_transport, &PeerTransport::dataReceived, this, &RemoteCameraBrowser::received);
    // Progress of pushed resources is shown only for phones in the connected list.
    connect(m_transport, &PeerTransport::resourceStarted, this, [this](const QString& id) {
        if (connectedPeer(id)) {
            setTransferProgress(0.0);
        }
    });
    connect(m_transport, &PeerTransport::resourceProgress, this,
            [this](const QString& id, const QString&, double fraction) {
                if (connectedPeer(id)) {
                    setTransferProgress(fraction);
                }
            });
    connect(m_transport, &PeerTransport::resourceFinished, this, &RemoteCameraBrowser::resourceFinished);
}

RemoteCameraBrowser::~RemoteCameraBrowser() {
    *m_alive = false;
    // Cutting both sources of signals first keeps the slots from running while the members below
    // are torn down.
    m_transport->disconnect(this);
    m_discovery->disconnect(this);
    if (m_browsing) {
        m_discovery->stopBrowsing(RemoteCameraService::controlType);
    }
    // These explicit resets fix the order: transfer client, then the owned transport, then the
    // owned discovery. The pin store goes later with the implicit member destruction, after the
    // transport that was handed a pointer to it.
    m_transferClient.reset();
    m_ownTransport.reset();
    m_ownDiscovery.reset();
}

std::unique_ptr<RemoteCameraBrowser> RemoteCameraBrowser::create(QString* error) {
    // The host name is cut to 63 characters, the longest DNS label.
    QString host = QHostInfo::localHostName().left(63);
    if (host.isEmpty()) {
        host = QStringLiteral("Zephil Studio");
    }
    const QString folder = PeerIdentities::defaultFolder();
    // loadOrCreate fills `error` when it fails; the browser is then not built at all.
    auto identity = PeerIdentities::loadOrCreate(folder, host, error);
    if (!identity) {
        return nullptr;
    }
    auto pins = std::make_unique<PeerPinStore>(QDir(folder).filePath(QStringLiteral("pinned-peers.json")));
    auto discovery = PeerDiscovery::create();
    auto transport = std::make_unique<PeerTransport>(*identity, host, pins.get());
    // The browser gets raw pointers first and takes ownership afterwards, so its m_transport and
    // m_discovery point into its own m_own* members.
    auto browser = std::make_unique<RemoteCameraBrowser>(transport.get(), discovery.get());
    browser->m_ownPins = std::move(pins);
    browser->m_ownDiscovery = std::move(discovery);
    browser->m_ownTransport = std::move(transport);
    return browser;
}

// --- finding and inviting ------------------------------------------------------------------------------

void RemoteCameraBrowser::startBrowsing() {
    // Set before browse() so that a found signal raised during the call already passes the check
    // in peerFound.
    m_browsing = true;
    m_discovery->browse(RemoteCameraService::controlType);
}

// Only the discovered list is cleared. m_services, m_instances and the connecting and connected
// phones stay as they are, and peersChanged fires only if the list had entries.
void RemoteCameraBrowser::stopBrowsing() {
    if (m_browsing) {
        m_discovery->stopBrowsing(RemoteCameraService::controlType);
    }
    m_browsing = false;
    if (!m_discovered.isEmpty()) {
        m_discovered.clear();
        emit peersChanged();
    }
}

void RemoteCameraBrowser::peerFound(const PeerService& service) {
    // Other service types and results that arrive after stopBrowsing are ignored.
    if (!m_browsing || service.type != RemoteCameraService::controlType) {
        return;
    }
    // Only a phone that names its key can be invited: the session checks that it answers with that key.
    const QString id = service.txt.value(QStringLiteral("id")).toUpper();
    // The id is compared upper-cased and must be exactly 64 characters; any other length is not
    // listed at all.
    if (id.size() != 64) {
        return;
    }
    // The announced name is capped at 100 characters. An empty one falls back to the service
    // instance name.
    QString name = service.txt.value(QStringLiteral("name")).left(100);
    if (name.isEmpty()) {
        name = service.name;
    }
    // The stored service is replaced on every announcement, even for a phone already listed, so
    // the newest announcement is used for invites.
    m_services.insert(id, service);
    m_instances.insert(service.name, id);
    const PhonePeer peer{id, name};
    if (!containsID(m_discovered, id)) {
        m_discovered.append(peer);
        emit peersChanged();
    }
    const bool nameConnected = std::any_of(m_connected.begin(), m_connected.end(),
                                           [&](const PhonePeer& p) { return p.displayName == name; });
    // Reconnects without the user only when the remembered name maps to this same key, no
    // connected phone already uses that name, and no attempt is running for this key.
    if (m_autoReconnect.value(name) == id && !nameConnected && !containsID(m_connecting, id)) {
        inviteAs(peer, true);
    }
}

void RemoteCameraBrowser::peerLost(const QString& type, const QString& name) {
    if (type != RemoteCameraService::controlType) {
        return;
    }
    // The lost event carries only the instance name, so the id recorded in peerFound is looked up
    // and dropped.
    const QString id = m_instances.take(name);
    if (m_discovered.removeIf([&](const PhonePeer& p) { return p.id == id; }) > 0) {
        emit peersChanged();
    }
}

void RemoteCameraBrowser::invite(const PhonePeer& peer) {
    inviteAs(peer, false);
}

void RemoteCameraBrowser::inviteAs(const PhonePeer& peer, bool pinnedOnly) {
    // The phone enters the connecting list before the checks below.
    if (!containsID(m_connecting, peer.id)) {
        m_connecting.append(peer);
        emit peersChanged();
    }
    if (!m_browsing || !m_services.contains(peer.id)) {
        return;
    }
    PeerService service = m_services.value(peer.id);
    // The copy's name entry is overwritten with the display name chosen here; the stored service
    // keeps its own.
    service.txt.insert(QStringLiteral("name"), peer.displayName);
    // An empty result from the transport counts as an invite that could not start. The phone
    // leaves the connecting list and the generic connection error is shown.
    if (m_transport->invite(service, pinnedOnly).isEmpty()) {
        m_connecting.removeIf([&](const PhonePeer& p) { return p.id == peer.id; });
        setLastError(connectFailedText(peer.displayName));
        emit peersChanged();
    }
}

void RemoteCameraBrowser::confirmPairing(const QString& peerID, bool sameCode) {
    m_transport->confirmPairing(peerID, sameCode);
}

void RemoteCameraBrowser::peerStateChanged(const QString& peerID, PeerState state) {
    // The name is taken before any list changes, because nameOf searches those lists.
    const QString name = nameOf(peerID);
    const PhonePeer peer{peerID, name};
    switch (state) {
    case PeerState::connecting:
        if (!containsID(m_connecting, peerID)) {
            m_connecting.append(peer);
            emit peersChanged();
        }
        return;
    case PeerState::connected: {
        // Only a phone whose key the user paired gets this far; a session that is not is dropped.
        if (!m_transport->pins() || !m_transport->pins()->isPinned(peerID)) {
            m_transport->disconnectPeer(peerID);
            return;
        }
        m_connecting.removeIf([&](const PhonePeer& p) { return p.id == peerID; });
        // Only the first connected report for a phone appends it and clears the error; repeats
        // still refresh the reconnect entry and ask again below.
        if (!containsID(m_connected, peerID)) {
            m_connected.append(peer);
            setLastError({});
        }
        m_autoReconnect.insert(name, peerID);
        emit peersChanged();
        // All connected phones are pinged again, not only the new one, and then this phone is
        // asked for its clip list.
        syncClocks();
        requestClips(peer);
        return;
    }
    case PeerState::notConnected: {
        const bool wasConnected = containsID(m_connected, peerID);
        // Taken on every disconnect, so an old reason cannot decide the message of a later
        // attempt.
        const QString failure = m_failures.take(peerID);
        // An error is shown only if the phone was still connecting. The key-mismatch text is kept
        // as it is; any other reason becomes the generic message.
        if (containsID(m_connecting, peerID)) {
            setLastError(failure == PeerTransport::keyMismatchText() ? failure : connectFailedText(name));
        }
        m_connecting.removeIf([&](const PhonePeer& p) { return p.id == peerID; });
        m_connected.removeIf([&](const PhonePeer& p) { return p.id == peerID; });
        if (m_previewFrames.remove(name) > 0) {
            emit previewFrameChanged(name);
        }
        emit peersChanged();
        // Reconnection is scheduled only for a phone that had been connected, not for a failed
        // first attempt.
        if (wasConnected && m_autoReconnect.contains(name)) {
            reconnectLater(name);
        }
        return;
    }
    }
}

void RemoteCameraBrowser::reconnectLater(const QString& displayName) {
    // The lambda is bound to `this`, so the timer does not fire after the browser is destroyed.
    QTimer::singleShot(reconnectDelayMs, this, [this, displayName] {
        if (!m_autoReconnect.contains(displayName) ||
            std::any_of(m_connected.begin(), m_connected.end(),
                        [&](const PhonePeer& p) { return p.displayName == displayName; })) {
            return;
        }
        const QString pinned = m_autoReconnect.value(displayName);
        // Only the first discovered phone with this display name is considered; the loop returns
        // after it whether or not it invites.
        for (const PhonePeer& p : std::as_const(m_discovered)) {
            if (p.displayName != displayName) {
                continue;
            }
            // Another key under a remembered name is a stranger: it is never invited without the user.
            if (p.id == pinned && !containsID(m_connecting, p.id)) {
                inviteAs(p, true);
            }
            return;
        }
    });
}

// --- commands ------------------------------------------------------------------------------------------

void RemoteCameraBrowser::send(const Command& command, const QStringList& peerIDs) {
    // An empty recipient list sends nothing. A command that encode refuses, for example one with a
    // non-finite time, is dropped without an error.
    if (peerIDs.isEmpty()) {
        return;
    }
    if (const auto bytes = encode(command)) {
        m_transport->send(*bytes, peerIDs);
    }
}

void RemoteCameraBrowser::syncClocks() {
    for (const PhonePeer& p : std::as_const(m_connected)) {
        // The same value goes out as hostTime and is recorded per peer, so handle can match the
        // pong against it.
        const double t = now();
        m_pingSentAt.insert(p.id, t);
        send({Kind::ping, t, {}, {}, {}, {}}, {p.id});
    }
}

void RemoteCameraBrowser::requestClips(const PhonePeer& peer) {
    send({Kind::listClips, now(), {}, {}, {}, {}}, {peer.id});
}

void RemoteCameraBrowser::startRemoteRecording() {
    if (m_connected.isEmpty()) {
        return;
    }
    // Set only when at least one phone is connected; stopRemoteRecording sends nothing unless this
    // flag is set.
    m_isRecordingRemotely = true;
    QStringList ids;
    for (const PhonePeer& p : std::as_const(m_connected)) {
        ids.append(p.id);
    }
    send({Kind::start, now(), {}, {}, {}, {}}, ids);
}

void RemoteCameraBrowser::stopRemoteRecording() {
    if (!m_isRecordingRemotely) {
        return;
    }
    m_isRecordingRemotely = false;
    QStringList ids;
    for (const PhonePeer& p : std::as_const(m_connected)) {
        ids.append(p.id);
    }
    send({Kind::stop, now(), {}, {}, {}, {}}, ids);
    // After stopping, every connected phone is asked for its list again so the new take shows up
    // as pending.
    for (const PhonePeer& p : std::as_const(m_connected)) {
        requestClips(p);
    }
}

void RemoteCameraBrowser::received(const QString& peerID, const QByteArray& unit) {
    // Units from phones that are not in the connected list are dropped, whether frames or
    // commands.
    const auto peer = connectedPeer(peerID);
    if (!peer) {
        return;
    }
    if (classify(unit) == UnitKind::previewFrame) {
        // Each frame gets the next number for its phone. Only a result that still carries the
        // newest number is shown: if frame 5 finishes decoding after frame 6 was numbered, frame 5
        // is dropped.
        const quint64 sequence = ++m_frameSequence[peerID];
        std::weak_ptr<bool> alive = m_alive;
        // The limits are copied on the main thread so the worker never reads members.
        const int maxSide = previewMaxSide;
        const int limitMB = previewAllocationLimitMB;
        QPointer<RemoteCameraBrowser> self(this);
        // Taken before the job starts: a worker must not read it while the application ends.
        QObject* const app = QCoreApplication::instance();
        QThreadPool::globalInstance()->start([unit, alive, maxSide, limitMB, self, app, peerID, sequence] {
            QBuffer buffer;
            buffer.setData(unit);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "jpeg");
            const QSize size = reader.size();
            // The size comes from the header before any pixels are decoded. A side above
            // previewMaxSide, such as 4097 by 10, is refused without decoding.
            if (!size.isValid() || size.width() > maxSide || size.height() > maxSide) {
                return;
            }
            QImage image = BoundedImageRead::read(reader, limitMB);
            if (image.isNull() || alive.expired()) {
                return;
            }
            // Queued on the application object, which lives on the main thread, so the lambda runs
            // there. `self` and the sequence are checked again at that point.
            QMetaObject::invokeMethod(
                app,
                [alive, self, peerID, sequence, image] {
                    if (alive.expired() || !self || self->m_frameSequence.value(peerID) != sequence) {
                        return; // gone, or a newer frame is on its way
                    }
                    // The phone may have disconnected while its frame was being decoded.
                    const auto peer = self->connectedPeer(peerID);
                    if (!peer) {
                        return;
                    }
                    // Frames are kept by display name, so two connected phones with the same name
                    // share one slot.
                    self->m_previewFrames.insert(peer->displayName, image);
                    emit self->previewFrameChanged(peer->displayName);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    if (const auto command = decode(unit)) {
        handle(peerID, *command);
    }
}

void RemoteCameraBrowser::handle(const QString& peerID, const Command& command) {
    const QString name = nameOf(peerID);
    switch (command.kind) {
    case Kind::clipList:
        // A clip list replaces the whole list for that name; a list without clips leaves it empty.
        // The service name is updated only when one is sent, otherwise the earlier one stays.
        m_availableClips.insert(name, command.clips.value_or(QList<PhoneClip>{}));
        if (command.serviceName) {
            m_transferServiceNames.insert(name, *command.serviceName);
        }
        emit availableClipsChanged();
        return;
    case Kind::pong: {
        if (!command.peerTime) {
            return;
        }
        const double receivedAt = now();
        // If no ping was recorded, the hostTime echoed back in the pong stands in for the send
        // time.
        const double sentAt = m_pingSentAt.value(peerID, command.hostTime);
        // The phone's time minus the midpoint of the round trip. Sent at 100.0, received at 100.4,
        // phone time 250.3: midpoint 100.2, offset 150.1.
        m_clockOffsets.insert(peerID, *command.peerTime - (sentAt + (receivedAt - sentAt) * 0.5));
        return;
    }
    default:
        return;
    }
}

std::optional<double> RemoteCameraBrowser::clockOffset(const QString& peerID) const {
    // Stays empty until the first pong from that phone has been handled.
    if (!m_clockOffsets.contains(peerID)) {
        return std::nullopt;
    }
    return m_clockOffsets.value(peerID);
}

// --- clips ---------------------------------------------------------------------------------------------

void RemoteCameraBrowser::resourceFinished(const QString& peerID, const QString& name,
                                           const QString& localPath, const QString& error) {
    // Cleared first, so a failed or refused resource still ends the progress display.
    setTransferProgress(std::nullopt);
    if (!error.isEmpty()) {
        setLastError(QStringLiteral("カメラ映像の受信に失敗: ") + error);
        return;
    }
    if (localPath.isEmpty()) {
        return;
    }
    const auto parsed = parseResourceName(name);
    // A file from a phone that is no longer connected, or whose name does not parse, is deleted
    // rather than kept.
    if (!connectedPeer(peerID) || !parsed) {
        QFile::remove(localPath);
        return;
    }
    const QString folder = AppPaths::temporaryFolder();
    AppPaths::ensureFolder(folder, true);
    // Moved into the temporary folder under a fresh upper-case UUID name with a .mov ending, so
    // two clips never collide.
    const QString path = QDir(folder).filePath(QStringLiteral("remote-") +
                                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                               QStringLiteral(".mov"));
    if (!QFile::rename(localPath, path)) {
        QFile::remove(localPath);
        return;
    }
    // Turned into this computer's time by subtracting the phone's offset. With offset 150.1, a
    // start of 250.3 becomes 100.2; without a pong the offset is 0.
    deliver(path, parsed->startedAtHostClock - m_clockOffsets.value(peerID, 0.0), parsed->name);
}

void RemoteCameraBrowser::deliver(const QString& path, double startedAt, const QString& name) {
    // The optional callback runs before clipReceived is emitted.
    if (onFileReceived) {
        onFileReceived(path, startedAt, name);
    }
    emit clipReceived(CameraClip{name, path, startedAt, std::nullopt});
}

int RemoteCameraBrowser::pendingClipCount() const {
    int count = 0;
    for (const PhonePeer& p : m_connected) {
        // Lists are stored by display name; only names of phones that are connected now are
        // counted.
        count += int(m_availableClips.value(p.displayName).size());
    }
    return count;
}

void RemoteCameraBrowser::fetchPendingClipsFromAll() {
    // The loop walks a copy, so changes to m_connected during the calls do not disturb it.
    const QList<PhonePeer> peers = m_connected;
    for (const PhonePeer& p : peers) {
        fetchPendingClips(p);
    }
}

void RemoteCameraBrowser::fetchPendingClips(const PhonePeer& peer) {
    // The pull works from this snapshot; clips listed after it starts wait for a later call.
    const QList<PhoneClip> clips = m_availableClips.value(peer.displayName);
    if (clips.isEmpty() || m_isFetchingClips) {
        return;
    }
    // Without a service name from the phone, its display name is resolved instead.
    const QString serviceName = m_transferServiceNames.value(peer.displayName, peer.displayName);
    m_isFetchingClips = true;
    emit transferChanged();
    fetchNext(clips, 0, peer, serviceName);
}

void RemoteCameraBrowser::fetchNext(const QList<PhoneClip>& clips, int index, const PhonePeer& peer,
                                    const QString& serviceName) {
    // Past the last clip, fetching ends and progress is cleared. A single transferChanged covers
    // both changes.
    if (index >= clips.size()) {
        m_isFetchingClips = false;
        m_transferProgress.reset();
        emit transferChanged();
        return;
    }
    setTransferProgress(0.0);
    const PhoneClip clip = clips[index];
    fetchOne(clip, peer, serviceName,
             [this, clips, index, peer, serviceName, clip](std::optional<QString> path) {
                 if (path) {
                     // The phone's creation time is shifted by the same clock offset as pushed
                     // clips.
                     deliver(*path, clip.createdAtSince1970() - m_clockOffsets.value(peer.id, 0.0),
                             clip.displayName);
                     // The phone is told which clip arrived, and the clip leaves the local list by
                     // its id.
                     send({Kind::clipTransferred, now(), {}, {}, {}, clip.id}, {peer.id});
                     auto it = m_availableClips.find(peer.displayName);
                     if (it != m_availableClips.end()) {
                         it->removeIf([&](const PhoneClip& c) { return c.id == clip.id; });
                         emit availableClipsChanged();
                     }
                 } else {
                     setLastError(QStringLiteral("「%1」のクリップ受信に失敗しました").arg(clip.displayName));
                 }
                 // A failed clip shows an error but does not stop the rest; the next index is
                 // pulled either way.
                 fetchNext(clips, index + 1, peer, serviceName);
             });
}

void RemoteCameraBrowser::fetchOne(const PhoneClip& clip, const PhonePeer& peer, const QString& serviceName,
                                   std::function<void(std::optional<QString>)> done) {
    std::weak_ptr<bool> alive = m_alive;
    // The failure is reported on a later turn of the event loop, so `done` never runs inside
    // fetchOne and fetchNext never recurses before fetchOne returns.
    const auto failLater = [this, done] { QTimer::singleShot(0, this, [done] { done(std::nullopt); }); };
    if (!connectedPeer(peer.id)) {
        failLater();
        return;
    }
    m_discovery->resolve(RemoteCameraService::transferType, serviceName,
                         [this, alive, clip, peer, done](std::optional<PeerService> service) {
                             // After the browser is gone the resolve result is ignored, and `done`
                             // is not called.
                             if (alive.expired()) {
                                 return;
                             }
                             // The clip comes from the address of the phone's own session, from its pinned
                             // key, whatever address the announcement gave.
                             const QHostAddress address = m_transport->peerAddress(peer.id);
                             // Fails when the service is not found, has port 0, the session has no
                             // address, or the phone disconnected while resolving.
                             if (!service || service->port == 0 || address.isNull() ||
                                 !connectedPeer(peer.id)) {
                                 done(std::nullopt);
                                 return;
                             }
                             // Only the port comes from the resolved service. The address and the
                             // peer id come from the live session.
                             m_transferClient->fetch(
                                 clip.id, ClipEndpoint{address, service->port, peer.id},
                                 [this](double fraction) {
                                     // Progress reports after fetching has ended no longer change
                                     // the display.
                                     if (m_isFetchingClips) {
                                         setTransferProgress(fraction);
                                     }
                                 },
                                 done);
                         });
}

// --- small helpers -------------------------------------------------------------------------------------

std::optional<PhonePeer> RemoteCameraBrowser::connectedPeer(const QString& peerID) const {
    // A linear search that returns a copy, so the result stays valid even if the list changes
    // later.
    for (const PhonePeer& p : m_connected) {
        if (p.id == peerID) {
            return p;
        }
    }
    return std::nullopt;
}

QString RemoteCameraBrowser::nameOf(const QString& peerID) const {
    // Searched in the order connected, connecting, discovered. Then comes the transport's name for
    // the peer, and last the first 8 characters of the id.
    for (const auto* list : {&m_connected, &m_connecting, &m_discovered}) {
        for (const PhonePeer& p : *list) {
            if (p.id == peerID) {
                return p.displayName;
            }
        }
    }
    const QString fromTransport = m_transport->peerDisplayName(peerID);
    return fromTransport.isEmpty() ? peerID.left(8) : fromTransport;
}

void RemoteCameraBrowser::setLastError(const QString& text) {
    // The signal fires only on a real change, so setting the same text again is silent.
    if (m_lastError != text) {
        m_lastError = text;
        emit lastErrorChanged();
    }
}

void RemoteCameraBrowser::setTransferProgress(std::optional<double> value) {
    // Compares optionals: clearing an already empty progress, or setting the same fraction, emits
    // nothing.
    if (m_transferProgress != value) {
        m_transferProgress = value;
        emit transferChanged();
    }
}
