// Quitting while a job runs: the application object goes while a job of the kind named by the argument is
// still at work, held until the application has begun to end (a routine the application object runs first
// thing in its destructor lets it go), and then reports to the main thread, as a job that finishes during
// a quit does. Jobs that talk to a peer (a phone's clip, an episode's upload) are held by that peer, a
// server of this program on a thread of its own that keeps the rest back until then; a preview frame's
// decoding waits on the shared pool behind a job of this program. The program must end normally (exit
// status 0), the job having been let go during the quit. Under ThreadSanitizer with a Qt built with it, a
// job that read the application object at that moment, instead of taking it before it started, is a
// reported race.

#include "PhoneSimulator.h"
#include "cameras/ClipTransferClient.h"
#include "cameras/RemoteCameraBrowser.h"
#include "document/CorvaleDocument.h"
#include "hosting/HostingKeychain.h"
#include "hosting/HostingStore.h"
#include "hosting/SecretStore.h"
#include "platform/AppPaths.h"
#include "platform/PeerIdentity.h"
#include "platform/Preferences.h"
#include "platform/ScriptedSpeech.h"
#include "support/TestSupport.h"
#include "transcription/LiveTranscriber.h"
#include "transcription/TranscriptionService.h"
#include "video/design/FocusJobs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QUndoStack>
#include <QtEndian>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

// An atomic, not a lock: the routine runs inside Qt, where ThreadSanitizer does not see a lock taken (the
// suppressions of Debian's Qt have it skip what Qt calls).
std::atomic<bool> gateOpen{false};
std::atomic<bool> releasedDuringQuit{false};

// Run by the application object's destructor, before it lets go of the instance and waits for the pool.
void openGate() {
    gateOpen.store(true, std::memory_order_release);
}

// The job's hold: until the application ends.
void holdUntilTheQuit() {
    while (!gateOpen.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    releasedDuringQuit = true;
}

// A loopback server on a thread of its own, its sockets used blocking: each connection in turn is handed
// to `serve` (as a descriptor) until the server goes.
class HeldServer {
public:
    explicit HeldServer(std::function<void(qintptr)> serve) {
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        m_thread = std::thread([this, serve = std::move(serve), &listening] {
            Listener listener;
            listening.set_value(listener.listen(QHostAddress::LocalHost) ? listener.serverPort() : 0);
            while (!m_stop) {
                if (listener.waitForNewConnection(50) && listener.descriptor >= 0) {
                    serve(std::exchange(listener.descriptor, -1));
                }
            }
        });
        m_port = port.get();
    }
    ~HeldServer() {
        m_stop = true;
        m_thread.join();
    }
    quint16 port() const { return m_port; }

private:
    // Keeps the descriptor of a new connection for a socket made on the serving thread.
    class Listener : public QTcpServer {
    public:
        qintptr descriptor = -1;

    protected:
        void incomingConnection(qintptr handle) override { descriptor = handle; }
    };
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    quint16 m_port = 0;
};

// The server of the job under way, if it has one; it goes once the application has.
std::unique_ptr<HeldServer> server;
// Set by the server once the job is part-way through its exchange.
std::atomic<bool> underWay{false};

// Writes everything, blocking; false when the connection went. (A TLS socket's own count leaves out what
// it has encrypted and not yet sent.)
bool writeAll(QTcpSocket& socket, const QByteArray& bytes) {
    auto* tls = qobject_cast<QSslSocket*>(&socket);
    socket.write(bytes);
    while (socket.bytesToWrite() > 0 || (tls && tls->encryptedBytesToWrite() > 0)) {
        if (!socket.waitForBytesWritten(30000)) {
            return false;
        }
    }
    return true;
}

// Reads until `bytes` holds at least `count` bytes, blocking; false when the connection went first.
bool readUntil(QTcpSocket& socket, QByteArray& bytes, qint64 count) {
    while (bytes.size() < count) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(30000)) {
            return false;
        }
        bytes += socket.read(count - bytes.size());
    }
    return true;
}

// A phone's clip service: the clip's length and its first half, the rest once the application ends.
void serveClip(const PeerIdentity& phone, qintptr descriptor, qint64 clipBytes) {
    QSslSocket socket;
    socket.setSocketDescriptor(descriptor);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(phone.certificate);
    config.setPrivateKey(phone.privateKey);
    config.setProtocol(QSsl::TlsV1_3OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.setSslConfiguration(config);
    socket.startServerEncryption();
    QByteArray request;
    if (!socket.waitForEncrypted(30000) || !readUntil(socket, request, 37)) {
        return;
    }
    QByteArray length(8, '\0');
    qToBigEndian<quint64>(quint64(clipBytes), length.data());
    if (!writeAll(socket, length + QByteArray(clipBytes / 2, 'a'))) {
        return;
    }
    underWay = true;
    holdUntilTheQuit();
    writeAll(socket, QByteArray(clipBytes - clipBytes / 2, 'b'));
}

// The hosting service's blob store, enough of it for one upload: the client token, then the file, of which
// it takes a part and the rest once the application ends.
void serveUpload(qintptr descriptor) {
    QTcpSocket socket;
    socket.setSocketDescriptor(descriptor);
    QByteArray head;
    while (!head.contains("\r\n\r\n")) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(30000)) {
            return;
        }
        head += socket.readAll();
    }
    const qsizetype end = head.indexOf("\r\n\r\n") + 4;
    QByteArray body = head.mid(end);
    head.truncate(end);
    qint64 length = 0;
    for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:")) {
            length = line.mid(15).trimmed().toLongLong();
        }
    }
    const auto reply = [&socket](const QByteArray& json) {
        writeAll(socket, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                         "Content-Length: " +
                             QByteArray::number(json.size()) + "\r\n\r\n" + json);
        socket.waitForDisconnected(10000);
    };
    if (head.startsWith("PUT ")) {
        if (!readUntil(socket, body, std::min<qint64>(length, 1 << 20))) {
            return;
        }
        underWay = true;
        holdUntilTheQuit();
        if (readUntil(socket, body, length)) {
            reply(R"({"url":"http://127.0.0.1/blobs/episode.m4a"})");
        }
        return;
    }
    readUntil(socket, body, length);
    reply(R"({"clientToken":"blob-token"})");
}

// A computer's link to a simulated phone, owned by the application object; its parts go in the order they
// need (the browser before the transport and discovery it uses).
class PhoneLink : public QObject {
public:
    explicit PhoneLink(QObject* parent) : QObject(parent) {}

    PeerPinStore pins;
    LoopbackPeerDiscovery discovery;
    LoopbackPeerDiscovery phoneDiscovery;
    PeerTransport transport{PeerIdentities::generate(QStringLiteral("Studio")), QStringLiteral("Studio"),
                            &pins};
    std::unique_ptr<PhoneSimulator> phone =
        std::make_unique<PhoneSimulator>(PhoneSimulator::Options{}, &phoneDiscovery);
    std::unique_ptr<RemoteCameraBrowser> browser =
        std::make_unique<RemoteCameraBrowser>(&transport, &discovery);
};

// Serves events on this thread until `done` holds, for at most a minute; false when it never did.
bool serveEventsUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

// One second of silence, mono at 16 kHz, made by FFmpeg.
QString silentWav(const QString& folder) {
    const QString path = folder + QStringLiteral("/silence.wav");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-nostdin", "-f",
                                            "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "1", path});
    const bool made = ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
                      ffmpeg.exitCode() == 0;
    return made ? path : QString();
}

// Starts the job named `which`, its objects owned by the application object; false when there is no
// such job or it did not start.
bool startJob(const QByteArray& which, QCoreApplication* app, const QString& folder) {
    if (which == "transcription") {
        // A file transcription whose recogniser is still at work.
        auto recognizer = std::make_shared<ScriptedFileRecognizer>();
        recognizer->setResults({RecognitionResult{QStringLiteral("hello"), 0.0, 1.0, {}}});
        recognizer->setBeforeReturn(holdUntilTheQuit);
        auto* service = new TranscriptionService(recognizer, LiveSpeechEngineFactory(), app);
        const QString wav = silentWav(folder);
        service->transcribe(wav, QStringLiteral("en"));
        return !wav.isEmpty() && service->isWorking();
    }
    if (which == "live") {
        // Live captions whose engine is still loading.
        auto engine = std::make_shared<ScriptedLiveSpeechEngine>();
        auto* service = new TranscriptionService(
            std::make_shared<ScriptedFileRecognizer>(),
            [engine](const LiveSpeechEngineConfiguration&) {
                holdUntilTheQuit();
                return engine;
            },
            app);
        auto* live = new LiveTranscriber(app);
        live->setService(service);
        live->setEnabled(true);
        live->begin(16000, {0}, {QStringLiteral("A")}, QStringLiteral("ja"));
        return live->isActive();
    }
    if (which == "focus") {
        // The face tracking of a focus region, reporting its progress.
        auto* document = new CorvaleDocument(app);
        auto* undo = new QUndoStack(app);
        VideoTrack camera;
        camera.fileName = QStringLiteral("cam.mp4");
        FocusRegion region;
        region.videoTrackID = camera.id;
        document->mutate(nullptr, [&](CorvaleProject& p) {
            p.videoTracks = {camera};
            p.videoDesign.focusRegions = {region};
        });
        document->saveAs(folder + QStringLiteral("/Show.corvale"));
        auto* jobs = new FocusJobs(document, undo, app);
        jobs->setTracker([](const QString&, QPointF seed, double, const FaceTracker::Callbacks& callbacks) {
            holdUntilTheQuit();
            callbacks.onProgress(0.5);
            return QList<FaceTracker::Point>{{SourceTime(0.0), seed.x(), seed.y()}};
        });
        return jobs->trackRegion(region.id);
    }
    if (which == "preview") {
        // A phone's preview frame still to be decoded: its decoding waits on the shared pool, narrowed to
        // one thread, behind a job of this program that holds it until the quit.
        auto* link = new PhoneLink(app);
        RemoteCameraBrowser* browser = link->browser.get();
        PhoneSimulator* phone = link->phone.get();
        QObject::connect(browser, &RemoteCameraBrowser::pairingRequested,
                         [browser](const QString& id, const QString&, const QString&) {
                             browser->confirmPairing(id, true);
                         });
        if (!phone->start()) {
            return false;
        }
        browser->startBrowsing();
        const auto found = [browser, phone](const QList<PhonePeer>& peers) {
            return std::any_of(peers.begin(), peers.end(),
                               [phone](const PhonePeer& p) { return p.id == phone->id(); });
        };
        if (!serveEventsUntil([&] { return found(browser->discoveredPeers()); })) {
            return false;
        }
        browser->invite({phone->id(), phone->options().displayName});
        if (!serveEventsUntil([&] { return found(browser->connectedPeers()); })) {
            return false;
        }
        // The clips the browser asks for on connecting have come.
        QThread::msleep(300);
        QCoreApplication::processEvents();
        const int clips = browser->pendingClipCount();
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start(holdUntilTheQuit);
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(Qt::green);
        phone->sendPreview(frame);
        // The list asked for after the frame comes after it: once it is in, the frame's decoding waits.
        phone->addClip(QStringLiteral("Clip"), 1700000000);
        browser->requestClips(browser->connectedPeers().constFirst());
        return serveEventsUntil([&] { return browser->pendingClipCount() > clips; });
    }
    if (which == "clip") {
        // The pull of a phone's clip, half of it through.
        const PeerIdentity phone = PeerIdentities::generate(QStringLiteral("Phone"));
        const qint64 clipBytes = 4 << 20;
        server = std::make_unique<HeldServer>(
            [phone, clipBytes](qintptr descriptor) { serveClip(phone, descriptor, clipBytes); });
        auto* client = new ClipTransferClient(PeerIdentities::generate(QStringLiteral("Computer")), app);
        client->folder = folder;
        client->diskReserveBytes = 0;
        auto progressed = std::make_shared<bool>(false);
        client->fetch(QUuid::createUuid(),
                      {QHostAddress(QHostAddress::LocalHost), server->port(), phone.fingerprint()},
                      [progressed](double fraction) { *progressed = fraction > 0; }, {});
        return server->port() != 0 && serveEventsUntil([progressed] { return underWay && *progressed; });
    }
    if (which == "upload") {
        // The upload of an episode, part of the file taken by the service.
        server = std::make_unique<HeldServer>(serveUpload);
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(server->port());
        Preferences::shared().setString(QStringLiteral("hostingBaseURL"), address);
        Preferences::shared().setString(QStringLiteral("hostingBlobURL"), address);
        HostingKeychain::setStore(std::make_shared<MemorySecretStore>());
        HostingKeychain::save(QStringLiteral("session-quit"));
        const QString episode = folder + QStringLiteral("/episode.m4a");
        QFile file(episode);
        // Larger than the loopback connection holds, so that the upload waits on the service.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(64) << 20)) {
            return false;
        }
        file.close();
        auto* store = new HostingStore(app);
        RemoteShowSummary show;
        show.slug = QStringLiteral("quit");
        show.feedURL = address + QStringLiteral("/feed/quit.xml");
        store->publish(episode, show, QStringLiteral("第1回"), QString(), 60.0, {});
        return server->port() != 0 &&
               serveEventsUntil([store] { return underWay && store->uploadFraction() > 0; });
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s transcription|live|focus|preview|clip|upload\n", argv[0]);
        return 2;
    }
    const QByteArray which(argv[1]);
    auto app = std::make_unique<QCoreApplication>(argc, argv);
    const QString folder =
        TestSupport::makeTemporaryFolder(QStringLiteral("quit-") + QString::fromLatin1(which));
    AppPaths::setRoot(folder);
    if (!startJob(which, app.get(), folder)) {
        std::fprintf(stderr, "the job %s did not start\n", which.constData());
        openGate();
        server.reset();
        return 2;
    }
    // Routines run last added first: the job is let go before those of the parts it uses (the hosting
    // client's network thread stops in one).
    qAddPostRoutine(openGate);
    // The quit, with the job held where it is.
    app.reset();
    server.reset();
    QDir(folder).removeRecursively();
    if (!releasedDuringQuit) {
        std::fprintf(stderr, "the job was not under way as the application ended\n");
        return 1;
    }
    std::printf("quit during the %s job: ended normally\n", which.constData());
    return 0;
}
