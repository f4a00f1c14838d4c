// The phone link end to end: this computer's browser and transport against the phone simulator over
// loopback (in this process, and as its own program), and the cases of a careless or hostile phone.

#include "PhoneSimulator.h"
#include "cameras/RemoteCameraBrowser.h"
#include "cameras/RemoteCameraClipSource.h"
#include "platform/AppPaths.h"
#include "support/HelperProcess.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace RemoteCameraProtocol;

namespace {

// Upper bound for every qWaitFor and wait in these tests. The waits return as soon as their
// condition holds, so this only limits how long a failing case hangs before it reports.
const int waitMs = 20000;

// Lists files in the app's temporary folder whose names start with "remote-" or "peer-". Pulled
// clips land there as "remote-<uuid>.mov", as the first test asserts. Tests compare this list to
// an empty one after a receive ends, so any partial or leftover download under these prefixes
// fails the case.
QStringList remoteFiles() {
    return QDir(AppPaths::temporaryFolder())
        .entryList({QStringLiteral("remote-*"), QStringLiteral("peer-*")}, QDir::Files);
}

// An unreadable or missing file yields an empty array. A lost clip then compares unequal to the
// expected non-empty bytes instead of stopping the test.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Encodes the image as JPEG into memory through a QBuffer. If the writer fails, the result is
// simply empty.
QByteArray jpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

// A JPEG whose frame header claims `width` × `height`; the data after it is that of a small picture.
QByteArray jpegClaiming(int width, int height) {
    // The image data is only 16 × 16 pixels. Only the dimensions in the header are changed below,
    // so the claimed size and the real data disagree.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes = jpeg(image);
    // Searches from byte 2, past the start-of-image marker, for the first 0xFF 0xC0 or 0xFF 0xC2
    // frame header. In that header, the two marker bytes are followed by a two-byte length and a
    // one-byte precision, so the height sits at offset 5 and the width at offset 7, each a
    // big-endian 16-bit value. The bound i + 9 < size keeps the last written byte, i + 8, inside
    // the array. If no header is found, the bytes are returned unchanged.
    for (int i = 2; i + 9 < bytes.size(); ++i) {
        if (quint8(bytes[i]) == 0xFF && (quint8(bytes[i + 1]) == 0xC0 || quint8(bytes[i + 1]) == 0xC2)) {
            qToBigEndian(quint16(height), bytes.data() + i + 5);
            qToBigEndian(quint16(width), bytes.data() + i + 7);
            break;
        }
    }
    return bytes;
}

// Each test gets a fresh computer side. It has an identity named "studio", a transport built from
// that identity and the fixture's pin store, and a browser on that transport that finds phones
// through `discovery`. Simulated phones announce through the separate `phoneDiscovery`. Pairing
// questions are answered automatically, and every received clip is collected, so tests assert on
// `codes` and `clips`.
class PhoneLink : public ::testing::Test {
protected:
    void SetUp() override {
        // clearAll is static, so it drops announcements left by an earlier test or an earlier loop
        // iteration before this one browses. TearDown clears them again.
        LoopbackPeerDiscovery::clearAll();
        identity = PeerIdentities::generate(QStringLiteral("studio"));
        transport = std::make_unique<PeerTransport>(identity, QStringLiteral("studio"), &pins);
        browser = std::make_unique<RemoteCameraBrowser>(transport.get(), &discovery);
        // A zero reconnect delay makes a reconnection after a drop happen on the next pass of the
        // event loop. ReconnectsOnlyTheKeyThatWasPaired relies on this with its 200 ms wait.
        browser->reconnectDelayMs = 0;
        // The code is recorded before the answer is given, so codes.size() counts how many times
        // the user was asked. The answer is whatever answerPairing holds at that moment, which
        // lets a test refuse one invitation and accept the next.
        QObject::connect(browser.get(), &RemoteCameraBrowser::pairingRequested,
                         [this](const QString& id, const QString&, const QString& code) {
                             codes.append(code);
                             browser->confirmPairing(id, answerPairing);
                         });
        QObject::connect(browser.get(), &PhoneCameras::clipReceived,
                         [this](const CameraClip& clip) { clips.append(clip); });
    }
    void TearDown() override {
        // The browser was handed a raw pointer to the transport, so it is destroyed before the
        // transport.
        browser.reset();
        transport.reset();
        LoopbackPeerDiscovery::clearAll();
    }

    // The phone is started with the given options and announces through phoneDiscovery. A failed
    // start is recorded as a non-fatal expectation, so the phone is still returned and the test
    // continues.
    std::unique_ptr<PhoneSimulator> makePhone(PhoneSimulator::Options options = {}) {
        auto phone = std::make_unique<PhoneSimulator>(options, &phoneDiscovery);
        EXPECT_TRUE(phone->start());
        return phone;
    }

    // Peers are matched by id, which is the key fingerprint, not by display name. Two devices with
    // the same name therefore stay distinct.
    bool connected(const QString& id) const {
        const auto peers = browser->connectedPeers();
        return std::any_of(peers.begin(), peers.end(), [&](const PhonePeer& p) { return p.id == id; });
    }

    // Finds the phone, invites it and confirms the code.
    bool pair(PhoneSimulator& phone) {
        // Returns false if the phone's id is not discovered, or if it does not connect, within
        // waitMs, so callers can ASSERT on the result. The pairing code is confirmed by the
        // fixture's pairingRequested handler, not here.
        browser->startBrowsing();
        if (!QTest::qWaitFor(
                [&] {
                    const auto found = browser->discoveredPeers();
                    return std::any_of(found.begin(), found.end(),
                                       [&](const PhonePeer& p) { return p.id == phone.id(); });
                },
                waitMs)) {
            return false;
        }
        browser->invite({phone.id(), phone.options().displayName});
        return QTest::qWaitFor([&] { return connected(phone.id()); }, waitMs);
    }

    // The pin store belongs to the fixture and outlives the transports. A second transport built
    // from the same store therefore sees a key pinned through the first one.
    PeerPinStore pins;
    PeerIdentity identity;
    LoopbackPeerDiscovery discovery;
    LoopbackPeerDiscovery phoneDiscovery;
    std::unique_ptr<PeerTransport> transport;
    std::unique_ptr<RemoteCameraBrowser> browser;
    // Default answer to pairing questions. Tests set it to false to make the browser decline the
    // code.
    bool answerPairing = true;
    QStringList codes;
    QList<CameraClip> clips;
};

TEST_F(PhoneLink, SimulatorIsPairedPreviewsRecordsAndTransfersAClip) {
    PhoneSimulator::Options options;
    // The phone's clock runs 30 s ahead of this computer's. The browser should measure an offset
    // of about 30 and shift clip start times back by that amount.
    options.clockAhead = 30;
    auto phone = makePhone(options);
    const QString name = options.displayName;
    ASSERT_TRUE(pair(*phone));

    // Paired once, on the code both devices showed; the key is pinned.
    ASSERT_EQ(codes.size(), 1);
    EXPECT_EQ(codes.first(), phone->shownCode());
    // The pairing code the browser was asked about matches the one the phone displayed, and it is
    // six characters long.
    EXPECT_EQ(codes.first().size(), 6);
    EXPECT_TRUE(pins.isPinned(phone->id()));
    EXPECT_TRUE(browser->lastError().isEmpty());
    EXPECT_TRUE(browser->connectingPeers().isEmpty());

    // The clock: measured once on connecting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->clockOffset(phone->id()).has_value(); }, waitMs));
    // The 2 s tolerance absorbs the delay of measuring over loopback.
    EXPECT_NEAR(*browser->clockOffset(phone->id()), 30.0, 2.0);

    // Preview.
    QImage picture(320, 180, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    phone->sendPreview(picture);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->previewFrame(name).isNull(); }, waitMs));
    EXPECT_EQ(browser->previewFrame(name).size(), QSize(320, 180));

    // A take.
    browser->setAudioStartedAt(1.0);
    browser->startRemoteRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->isRecording(); }, waitMs));
    browser->stopRemoteRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->availableClips().value(name).size() == 1; }, waitMs));
    QList<Kind> kinds;
    for (const Command& c : phone->received()) {
        kinds.append(c.kind);
    }
    // The phone saw these commands in order. A ping and a listClips arrive on connecting, then
    // start and stop. A second listClips after the stop picks up the new take.
    EXPECT_EQ(kinds, (QList<Kind>{Kind::ping, Kind::listClips, Kind::start, Kind::stop, Kind::listClips}));
    EXPECT_EQ(browser->transferServiceNames().value(name), phone->transferServiceName());

    // The pull, through the editor's view of the link.
    RemoteCameraClipSource source(browser.get());
    EXPECT_EQ(source.pendingClipCount(), 1);
    const PhoneClip listed = browser->availableClips().value(name).first();
    source.fetchPendingClips();
    EXPECT_TRUE(browser->isFetchingClips());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->isFetchingClips(); }, waitMs));
    ASSERT_EQ(clips.size(), 1) << browser->lastError().toStdString();
    EXPECT_EQ(clips[0].name, listed.displayName);
    // The start time is converted to this computer's clock: a clip created at T on the phone's
    // clock is expected at T − 30 here, within 2 s.
    EXPECT_NEAR(*clips[0].startedAt, listed.createdAtSince1970() - 30.0, 2.0);
    // The pulled file goes into the temporary folder under a name of "remote-", an uppercase UUID
    // and ".mov".
    EXPECT_EQ(QFileInfo(clips[0].path).absolutePath(), QDir(AppPaths::temporaryFolder()).absolutePath());
    EXPECT_TRUE(QFileInfo(clips[0].path)
                    .fileName()
                    .contains(QRegularExpression(QStringLiteral(
                        "^remote-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mov$"))));
    EXPECT_EQ(readAll(clips[0].path), phone->clipBytes(listed.id));
    EXPECT_EQ(source.pendingClipCount(), 0);
    EXPECT_FALSE(browser->transferProgress().has_value());
    // After a pull, the phone is expected to mark the clip as transferred. The last command it
    // received names that clip's id.
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->clips().first().transferred; }, waitMs));
    EXPECT_EQ(phone->received().last().clipID, listed.id);

    // A clip the phone pushes itself, started on its own clock.
    const PhoneClip pushed = phone->addClip(QStringLiteral("Pushed"), phone->now() - 10);
    ASSERT_TRUE(phone->pushClip(pushed));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clips.size() == 2; }, waitMs));
    EXPECT_EQ(clips[1].name, QStringLiteral("Pushed"));
    EXPECT_NEAR(*clips[1].startedAt, pushed.createdAtSince1970() - *browser->clockOffset(phone->id()), 0.01);
    EXPECT_EQ(readAll(clips[1].path), phone->clipBytes(pushed.id));
    EXPECT_FALSE(browser->transferProgress().has_value());
}

// Runs the simulator as a separate program, whose path comes from the ZS_PHONE_SIMULATOR macro. A
// non-ASCII name checks that text survives the link, and the clock is set 12 s behind. The program
// reports its announcements and pairing code on standard output, and the test relays them into
// loopback discovery in this process.
TEST_F(PhoneLink, SimulatorProgramSpeaksTheWholeLink) {
    QProcess program;
    program.setProgram(QStringLiteral(ZS_PHONE_SIMULATOR));
    program.setArguments({QStringLiteral("--name"), QStringLiteral("Pixel カメラ"),
                          QStringLiteral("--clock-ahead"), QStringLiteral("-12")});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Gives the program its own fresh folder through the environment.
    env.insert(QStringLiteral("ZEPHIL_STUDIO_ROOT"),
               TestSupport::makeTemporaryFolder(QStringLiteral("phone")));
    program.setProcessEnvironment(env);
    HelperProcess::endWithThisProgram(program);
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    QString code;
    int announced = 0;
    // Each output line starting with "ANNOUNCE " (9 characters) carries announcement text, which
    // is posted to loopback discovery. `announced` counts only posts that succeed. A line starting
    // with "CODE " (5 characters) carries the pairing code the program shows.
    QObject::connect(&program, &QProcess::readyReadStandardOutput, [&] {
        while (program.canReadLine()) {
            const QByteArray line = program.readLine().trimmed();
            if (line.startsWith("ANNOUNCE ")) {
                announced += LoopbackPeerDiscovery::postAnnouncement(line.mid(9)) ? 1 : 0;
            } else if (line.startsWith("CODE ")) {
                code = QString::fromLatin1(line.mid(5));
            }
        }
    });
    // The test waits for two accepted announcements before browsing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return announced == 2; }, waitMs));
    browser->startBrowsing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->discoveredPeers().size() == 1; }, waitMs));
    const PhonePeer peer = browser->discoveredPeers().first();
    EXPECT_EQ(peer.displayName, QStringLiteral("Pixel カメラ"));
    browser->invite(peer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected(peer.id); }, waitMs))
        << browser->lastError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !code.isEmpty(); }, waitMs));
    // Exactly one pairing question was asked, and its code equals the one the program printed.
    EXPECT_EQ(codes, QStringList{code});

    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->previewFrame(peer.displayName).isNull(); }, waitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->clockOffset(peer.id).has_value(); }, waitMs));
    // The program was started 12 s behind, so the offset should come out near −12.
    EXPECT_NEAR(*browser->clockOffset(peer.id), -12.0, 2.0);
    browser->startRemoteRecording();
    // Gives the take a short length before stopping.
    QTest::qWait(100);
    browser->stopRemoteRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->availableClips().value(peer.displayName).size() == 1; },
                                waitMs));
    browser->fetchPendingClips(peer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->isFetchingClips(); }, waitMs));
    ASSERT_EQ(clips.size(), 1) << browser->lastError().toStdString();
    // The program's recorded clip is expected to be exactly 700 KiB once pulled.
    EXPECT_EQ(QFileInfo(clips[0].path).size(), 700 * 1024);
    // A successful pull removes the clip from the browser's list.
    EXPECT_TRUE(browser->availableClips().value(peer.displayName).isEmpty());

    // The test expects the program to end within 10 s once its standard input is closed.
    program.closeWriteChannel();
    EXPECT_TRUE(program.waitForFinished(10000));
}

// Declining the code must leave the phone unconnected and unpinned. Accepting must pin it. A later
// browser with the same pins must connect without asking.
TEST_F(PhoneLink, APhoneIsPairedOnlyWithTheUsersConfirmationAndOnlyOnce) {
    auto phone = makePhone();
    answerPairing = false;
    browser->startBrowsing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->discoveredPeers().size() == 1; }, waitMs));
    browser->invite(browser->discoveredPeers().first());
    // A declined attempt still ends: the phone leaves connectingPeers without ever appearing among
    // the connected peers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->connectingPeers().isEmpty(); }, waitMs));
    EXPECT_EQ(codes.size(), 1);
    EXPECT_FALSE(connected(phone->id()));
    EXPECT_FALSE(pins.isPinned(phone->id()));
    // The error begins with the connection-failure text naming the simulator's default display
    // name.
    EXPECT_TRUE(
        browser->lastError().startsWith(QStringLiteral("「iPhone (テスト)」に接続できませんでした。")));

    // The second invitation asks again, which is why two codes are expected, and this time it is
    // accepted.
    answerPairing = true;
    browser->invite(browser->discoveredPeers().first());
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected(phone->id()); }, waitMs));
    EXPECT_EQ(codes.size(), 2);
    EXPECT_TRUE(pins.isPinned(phone->id()));
    EXPECT_TRUE(browser->lastError().isEmpty());

    // Another window of the same computer, with the same pins: no question this time.
    browser.reset();
    transport.reset();
    phone->dropAll();
    PeerTransport secondTransport(identity, QStringLiteral("studio"), &pins);
    RemoteCameraBrowser second(&secondTransport, &discovery);
    QSignalSpy asked(&second, &RemoteCameraBrowser::pairingRequested);
    second.startBrowsing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.discoveredPeers().size() == 1; }, waitMs));
    second.invite(second.discoveredPeers().first());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.connectedPeers().size() == 1; }, waitMs));
    EXPECT_EQ(asked.count(), 0);
}

TEST_F(PhoneLink, ReconnectsOnlyTheKeyThatWasPaired) {
    auto phone = makePhone();
    ASSERT_TRUE(pair(*phone));
    const QString pairedID = phone->id();

    // A drop: the same phone is invited again without a question.
    QList<PeerState> states;
    // Recording starts only after pairing, so only the states caused by the drop are collected.
    QObject::connect(transport.get(), &PeerTransport::peerStateChanged,
                     [&](const QString&, PeerState state) { states.append(state); });
    phone->dropAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.contains(PeerState::connected); }, waitMs));
    // A drop is followed by a reconnection to the pinned key: not connected, then connecting, then
    // connected. No new code is asked, so codes stays at one.
    EXPECT_EQ(states,
              (QList<PeerState>{PeerState::notConnected, PeerState::connecting, PeerState::connected}));
    EXPECT_TRUE(connected(pairedID));
    EXPECT_EQ(codes.size(), 1);

    // The phone goes; another device with the same name and a key of its own takes its place.
    phone.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connected(pairedID); }, waitMs));
    auto stranger = makePhone();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto found = browser->discoveredPeers();
            return std::any_of(found.begin(), found.end(),
                               [&](const PhonePeer& p) { return p.id == stranger->id(); });
        },
        waitMs));
    QTest::qWait(200); // the reconnect wait (0 ms here) has run
    EXPECT_TRUE(browser->connectingPeers().isEmpty());
    EXPECT_FALSE(connected(stranger->id()));
    // The browser discovers the stranger but never starts a connection to it. Its transport state
    // stays notConnected, no code is asked, and the stranger shows none.
    EXPECT_EQ(transport->state(stranger->id()), PeerState::notConnected);
    EXPECT_EQ(codes.size(), 1);
    EXPECT_TRUE(stranger->shownCode().isEmpty());
}

TEST_F(PhoneLink, RefusesAPhoneThatAnswersWithAnotherKeyThanItAnnounced) {
    auto honest = makePhone();
    PhoneSimulator::Options options;
    options.displayName = QStringLiteral("impostor");
    // The impostor does not announce itself. The only way to reach it is the forged announcement
    // below.
    options.announceOnStart = false;
    auto impostor = makePhone(options);
    // An announcement that names the honest phone's key but leads to the impostor.
    PeerService forged = impostor->controlService();
    forged.txt.insert(QStringLiteral("id"), honest->id());
    forged.name = QStringLiteral("forged");
    honest.reset();
    ASSERT_TRUE(LoopbackPeerDiscovery::postAnnouncement(LoopbackPeerDiscovery::announcementText(forged)));
    browser->startBrowsing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->discoveredPeers().size() == 1; }, waitMs));
    browser->invite(browser->discoveredPeers().first());
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->connectingPeers().isEmpty(); }, waitMs));
    EXPECT_TRUE(browser->connectedPeers().isEmpty());
    // The key check fails before any pairing step: the error is the key-mismatch text, no code is
    // asked, and no pin is stored.
    EXPECT_EQ(browser->lastError(), PeerTransport::keyMismatchText());
    EXPECT_TRUE(codes.isEmpty());
    EXPECT_TRUE(pins.pins().isEmpty());
}

// A phone that speaks raw frames: it answers the invitation with `beforeAccept`, then (unless told to stop
// there) accepts and sends `afterAccept`.
class RawPhone : public QTcpServer {
public:
    // Each RawPhone gets its own identity. Its fingerprint is what service() announces as the
    // "id".
    PeerIdentity identity = PeerIdentities::generate(QStringLiteral("raw"));
    QByteArray beforeAccept;
    QByteArray afterAccept;
    // When false, the phone never accepts. Only beforeAccept is sent, and the invitation is left
    // to time out.
    bool accept = true;

    // The service advertises the port the server listens on. listen() must therefore be called
    // before this, because serverPort() returns 0 until then.
    PeerService service() const {
        return {QStringLiteral("_zs-camera._tcp"),
                QStringLiteral("raw"),
                QHostAddress(QHostAddress::LocalHost),
                serverPort(),
                {{QStringLiteral("id"), identity.fingerprint()},
                 {QStringLiteral("name"), QStringLiteral("raw")}}};
    }

protected:
    // Each incoming connection becomes a server-side TLS socket that presents the raw identity's
    // certificate. QueryPeer asks for the computer's certificate without failing the handshake
    // over it. The phone replies once, on the first data it reads. The "answered" property makes
    // every later read discard its input, so the scripted bytes are sent exactly once per
    // connection.
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(identity.certificate);
        config.setPrivateKey(identity.privateKey);
        config.setPeerVerifyMode(QSslSocket::QueryPeer);
        socket->setSslConfiguration(config);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] {
            socket->readAll();
            if (socket->property("answered").toBool()) {
                return;
            }
            socket->setProperty("answered", true);
            QByteArray out = beforeAccept;
            if (accept) {
                // The accept frame sits between the two scripted parts. beforeAccept therefore
                // reaches the computer before the invitation is accepted, and afterAccept after
                // it.
                out += PeerTransport::frame(PeerTransport::FrameType::accept, R"({"displayName":"raw"})");
                out += afterAccept;
            }
            // Everything goes out in a single write, so the order within `out` is the order of
            // arrival.
            socket->write(out);
        });
        socket->startServerEncryption();
    }
};

// Builds a resourceBegin frame whose JSON carries the transfer id, the file name and the announced
// size. The size is formatted with 'f' and 0 decimals, so 9.0e15 is written as the digits
// "9000000000000000" rather than in exponent form.
QByteArray resourceBegin(quint32 id, const QString& name, double size) {
    return PeerTransport::frame(PeerTransport::FrameType::resourceBegin,
                                QStringLiteral(R"({"id":%1,"name":"%2","size":%3})")
                                    .arg(id)
                                    .arg(name)
                                    .arg(QString::number(size, 'f', 0))
                                    .toUtf8());
}

// A chunk or end frame carries the transfer id as four big-endian bytes followed by the data. For
// example, id 1 with "abc" gives the payload 00 00 00 01 61 62 63.
QByteArray resourceFrame(PeerTransport::FrameType type, quint32 id, const QByteArray& bytes = {}) {
    QByteArray payload(4, Qt::Uninitialized);
    qToBigEndian(id, payload.data());
    return PeerTransport::frame(type, payload + bytes);
}

TEST_F(PhoneLink, TakesMessagesAndFilesOnlyFromAConnectedPairedPhone) {
    using T = PeerTransport::FrameType;
    // A valid clipList command. It is used as a command sent before the invitation has been
    // accepted.
    const QByteArray clipList =
        encode({Kind::clipList, 1, {}, QList<PhoneClip>{}, QStringLiteral("x"), {}}).value();
    // Four big-endian bytes holding 104857600 (100 MiB), sent raw where a frame is expected. This
    // case expects the link to be refused.
    QByteArray tooLong(4, Qt::Uninitialized);
    qToBigEndian(quint32(100 * 1024 * 1024), tooLong.data());
    // Each row gives what the raw phone sends before and after accepting, whether the link should
    // come up, whether a clip should be delivered, and the expected start of lastError. Every row
    // that sends something before accepting, or never accepts, must fail to connect. Among the
    // rows that connect, only a complete file named "zscam|<time>|<name>" becomes a clip. A file
    // without that prefix is dropped with no error at all.
    const struct {
        const char* what;
        QByteArray beforeAccept;
        QByteArray afterAccept;
        bool connects;
        bool clipArrives;
        const char* error; // the start of lastError, or empty
        // Only the "no answer" row sets this to false.
        bool accepts = true;
    } cases[] = {
        {"no answer to the invitation", {}, {}, false, false, "「raw」に接続できませんでした", false},
        {"a command before the invitation is accepted",
         PeerTransport::frame(T::data, clipList),
         {},
         false,
         false,
         "「raw」に接続できませんでした"},
        {"a file before the invitation is accepted",
         resourceBegin(1, QStringLiteral("zscam|1|a.mov"), 3) + resourceFrame(T::resourceChunk, 1, "abc") +
             resourceFrame(T::resourceEnd, 1),
         {},
         false,
         false,
         "「raw」に接続できませんでした"},
        {"a frame longer than any message", tooLong, {}, false, false, "「raw」に接続できませんでした"},
        {"more bytes than the file announced",
         {},
         resourceBegin(1, QStringLiteral("zscam|1|a.mov"), 10) +
             resourceFrame(T::resourceChunk, 1, QByteArray(20, 'x')),
         true,
         false,
         "カメラ映像の受信に失敗: "},
        {"a file larger than the free disk space",
         {},
         resourceBegin(1, QStringLiteral("zscam|1|a.mov"), 9.0e15),
         true,
         false,
         "カメラ映像の受信に失敗: ディスクの空き容量"},
        {"a file that ends short",
         {},
         resourceBegin(1, QStringLiteral("zscam|1|a.mov"), 10) + resourceFrame(T::resourceChunk, 1, "abcde") +
             resourceFrame(T::resourceEnd, 1),
         true,
         false,
         "カメラ映像の受信に失敗: "},
        {"a file whose name has no clip prefix",
         {},
         resourceBegin(1, QStringLiteral("clip.mov"), 3) + resourceFrame(T::resourceChunk, 1, "abc") +
             resourceFrame(T::resourceEnd, 1),
         true,
         false,
         ""},
        {"a whole clip",
         {},
         resourceBegin(1, QStringLiteral("zscam|1700000000.5|a.mov"), 3) +
             resourceFrame(T::resourceChunk, 1, "abc") + resourceFrame(T::resourceEnd, 1),
         true,
         true,
         ""},
    };
    // Calling TearDown and SetUp by hand gives every row a fresh transport, browser and cleared
    // discovery inside one test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        RawPhone raw;
        raw.beforeAccept = c.beforeAccept;
        raw.afterAccept = c.afterAccept;
        raw.accept = c.accepts;
        if (!c.accepts) {
            // With no answer coming, a 500 ms invitation timeout ends the row quickly. The other
            // rows keep the default, so a slow but real answer is not mistaken for silence.
            transport->limits.invitationTimeoutMs = 500; // only where nothing else is awaited
        }
        ASSERT_TRUE(raw.listen(QHostAddress::LocalHost));
        ASSERT_TRUE(
            LoopbackPeerDiscovery::postAnnouncement(LoopbackPeerDiscovery::announcementText(raw.service())));
        // The spies are created before the invitation, so they record every state change and
        // finished transfer of this row.
        QSignalSpy states(transport.get(), &PeerTransport::peerStateChanged);
        QSignalSpy finished(transport.get(), &PeerTransport::resourceFinished);
        browser->startBrowsing();
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser->discoveredPeers().size() == 1; }, waitMs));
        browser->invite(browser->discoveredPeers().first());
        // Rows that connect wait for a finished resource or an error, then 50 ms more so that any
        // effects still queued settle. Rows that must not connect wait for the attempt to end,
        // then check that no recorded state change ever reported connected.
        if (c.connects) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return finished.count() > 0 || !browser->lastError().isEmpty(); }, waitMs));
            QTest::qWait(50);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return browser->connectingPeers().isEmpty(); }, waitMs));
            EXPECT_TRUE(browser->connectedPeers().isEmpty());
            for (const auto& args : states) {
                EXPECT_NE(args.at(1).value<PeerState>(), PeerState::connected);
            }
        }
        EXPECT_TRUE(browser->availableClips().isEmpty());
        EXPECT_EQ(clips.size(), c.clipArrives ? 1 : 0);
        if (c.clipArrives) {
            EXPECT_EQ(readAll(clips[0].path), QByteArray("abc"));
            // The raw phone never answers a ping, so normally no offset exists and value_or(0)
            // applies. The expected start is then the time written in the name, 1700000000.5,
            // minus 0.
            EXPECT_DOUBLE_EQ(*clips[0].startedAt,
                             1700000000.5 - browser->clockOffset(raw.service().txt["id"]).value_or(0));
            // The delivered clip is removed so that the following empty-folder check, and later
            // rows, see no files.
            QFile::remove(clips[0].path);
        }
        // An empty string in the row means lastError must be empty.
        if (*c.error) {
            EXPECT_TRUE(browser->lastError().startsWith(QString::fromUtf8(c.error)))
                << browser->lastError().toStdString();
        } else {
            EXPECT_TRUE(browser->lastError().isEmpty()) << browser->lastError().toStdString();
        }
        EXPECT_FALSE(browser->transferProgress().has_value());
        // Every row, refused or not, must leave no partial file behind.
        EXPECT_EQ(remoteFiles(), QStringList{});
        clips.clear();
        codes.clear();
    }
}

TEST_F(PhoneLink, ClipPullRefusesWhatAPhoneShouldNotSend) {
    // Each row sets how the simulator answers a clip request. otherKey gives the clip service an
    // identity different from the paired one. Only a whole reply, or a whole reply followed by
    // extra bytes, may deliver the clips.
    const struct {
        const char* what;
        PhoneSimulator::Reply reply;
        bool otherKey;
        bool arrives;
    } cases[] = {
        {"a whole reply", PhoneSimulator::Reply::whole, false, true},
        {"bytes after the announced length (only the clip is kept)", PhoneSimulator::Reply::extraBytes, false,
         true},
        {"a length of 0", PhoneSimulator::Reply::zeroLength, false, false},
        {"3 of 8 length bytes", PhoneSimulator::Reply::shortHeader, false, false},
        {"half the clip, then the end", PhoneSimulator::Reply::shortBody, false, false},
        {"half the clip, then silence", PhoneSimulator::Reply::stall, false, false},
        {"a length beyond the free disk space", PhoneSimulator::Reply::hugeLength, false, false},
        {"another key on the clip service", PhoneSimulator::Reply::whole, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.reply == PhoneSimulator::Reply::stall) {
            // The 300 ms idle timeout lets the stalled reply fail quickly. Other rows keep the
            // default, so slow but steady replies are not cut off.
            browser->transferClient()->idleTimeoutMs = 300; // only where the silence is the point
        }
        auto phone = makePhone();
        phone->reply = c.reply;
        if (c.otherKey) {
            phone->transferIdentity = PeerIdentities::generate(QStringLiteral("other"));
        }
        // Both clips are added before pairing, so the clip list sent on connecting already holds
        // two.
        const PhoneClip first = phone->addClip(QStringLiteral("First"), 1700000000);
        const PhoneClip second = phone->addClip(QStringLiteral("Second"), 1700000100);
        ASSERT_TRUE(pair(*phone));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return browser->availableClips().value(phone->options().displayName).size() == 2; },
            waitMs));
        // Requests both clips from the single connected phone. isFetchingClips turning false marks
        // the end of the whole pull, whatever its outcome.
        browser->fetchPendingClips(browser->connectedPeers().first());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->isFetchingClips(); }, waitMs));
        const auto left = browser->availableClips().value(phone->options().displayName);
        if (c.arrives) {
            ASSERT_EQ(clips.size(), 2);
            EXPECT_EQ(readAll(clips[0].path), phone->clipBytes(first.id));
            EXPECT_EQ(readAll(clips[1].path), phone->clipBytes(second.id));
            EXPECT_TRUE(left.isEmpty());
            EXPECT_TRUE(browser->lastError().isEmpty());
            for (const CameraClip& clip : std::as_const(clips)) {
                QFile::remove(clip.path);
            }
        } else {
            EXPECT_TRUE(clips.isEmpty());
            EXPECT_EQ(left.size(), 2); // still listed: the next request fetches them again
            // In a failing row, both clips fail. The error is expected to name "Second", the last
            // clip attempted.
            EXPECT_EQ(browser->lastError(), QStringLiteral("「Second」のクリップ受信に失敗しました"));
        }
        // With the other key, no request reaches the phone at all. Otherwise the phone is asked
        // once per clip.
        EXPECT_EQ(phone->transferRequests(), c.otherKey ? 0 : 2);
        EXPECT_EQ(remoteFiles(), QStringList{});
        EXPECT_FALSE(browser->transferProgress().has_value());
        clips.clear();
        codes.clear();
    }
}

TEST_F(PhoneLink, AClipRefusedForItsSizeLeavesTheLinkStanding) {
    PhoneSimulator::Options options;
    // A 6 MiB clip takes long enough to send that the refusal arrives mid-transfer.
    options.clipBytes = QByteArray(6 * 1024 * 1024, 'c'); // still being sent when the refusal arrives
    auto phone = makePhone(options);
    ASSERT_TRUE(pair(*phone));
    // Waiting for the ping and the listClips sent on connecting ensures the limit below changes
    // only after pairing has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->received().size() == 2; }, waitMs)); // ping, listClips
    // A 1000-byte limit makes the pushed clip too large. The expected error is the same disk-space
    // text as a real shortage of free space.
    transport->limits.maxResourceBytes = 1000;
    const PhoneClip clip = phone->addClip(QStringLiteral("Big"), 1700000000);
    ASSERT_TRUE(phone->pushClip(clip));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->lastError().isEmpty(); }, waitMs));
    EXPECT_EQ(browser->lastError(),
              QStringLiteral("カメラ映像の受信に失敗: ディスクの空き容量が足りないため受信できませんでした"));
    EXPECT_TRUE(clips.isEmpty());
    EXPECT_EQ(remoteFiles(), QStringList{});
    // Still connected: the next command gets through.
    const auto before = phone->received().size();
    // A new listClips request reaching the phone shows that the refusal dropped only the transfer,
    // not the connection.
    browser->requestClips(browser->connectedPeers().first());
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->received().size() == before + 1; }, waitMs));
    EXPECT_TRUE(connected(phone->id()));
}

TEST_F(PhoneLink, ClipPullGoesOnlyToThePhonesOwnAddress) {
    auto phone = makePhone();
    phone->addClip(QStringLiteral("Clip"), 1700000000);
    ASSERT_TRUE(pair(*phone));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->pendingClipCount() == 1; }, waitMs));
    // The clip service is announced again, at another address where someone else listens.
    QTcpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
    PeerService moved = phone->transferService();
    moved.address = QHostAddress(QStringLiteral("127.0.0.2"));
    moved.port = elsewhere.serverPort();
    // The phone's clip service is announced again, now pointing at 127.0.0.2. The pull is expected
    // to go nowhere: no connection reaches `elsewhere`, no request reaches the phone, nothing
    // arrives and no file is left.
    ASSERT_TRUE(LoopbackPeerDiscovery::postAnnouncement(LoopbackPeerDiscovery::announcementText(moved)));
    browser->fetchPendingClipsFromAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->isFetchingClips(); }, waitMs));
    EXPECT_FALSE(elsewhere.hasPendingConnections());
    EXPECT_TRUE(clips.isEmpty());
    EXPECT_EQ(phone->transferRequests(), 0);
    EXPECT_EQ(remoteFiles(), QStringList{});
}

TEST_F(PhoneLink, PreviewFramesDecodeWithinTheirLimits) {
    auto phone = makePhone();
    const QString name = phone->options().displayName;
    ASSERT_TRUE(pair(*phone));
    QSignalSpy changed(browser.get(), &PhoneCameras::previewFrameChanged);
    // Refused: no JPEG after the marker byte, a picture claiming 30000 × 30000, one of 5000 × 10.
    phone->sendRaw(QByteArray("\xFF{\"kind\":\"clipList\",\"hostTime\":1}"));
    phone->sendRaw(jpegClaiming(30000, 30000));
    QImage wide(5000, 10, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    phone->sendRaw(jpeg(wide));
    // Leaves 300 ms for the three refused frames to be handled before the valid one is sent.
    // previewFrameChanged firing only once then shows that none of them was accepted.
    QTest::qWait(300);
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(Qt::green);
    phone->sendPreview(small);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->previewFrame(name).isNull(); }, waitMs));
    EXPECT_EQ(browser->previewFrame(name).size(), QSize(64, 48));
    EXPECT_EQ(changed.count(), 1);
    // The JSON that followed the 0xFF byte was not taken as a command either: the clip list stays
    // empty.
    EXPECT_TRUE(browser->availableClips().value(name).isEmpty());

    // A dropped phone's frame goes with it.
    phone->dropAll();
    // The preview is cleared once the phone's connection drops.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->previewFrame(name).isNull(); }, waitMs));
}

TEST_F(PhoneLink, NothingCallsBackIntoABrowserThatIsGone) {
    auto phone = makePhone();
    // The stalled reply keeps the pull open, so the browser is destroyed in the middle of a
    // transfer.
    phone->reply = PhoneSimulator::Reply::stall;
    phone->addClip(QStringLiteral("Clip"), 1700000000);
    ASSERT_TRUE(pair(*phone));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->pendingClipCount() == 1; }, waitMs));
    browser->fetchPendingClipsFromAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return phone->transferRequests() == 1; }, waitMs));
    // A partial download file exists before the browser goes, so the empty-folder check below
    // proves it was removed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return remoteFiles().size() == 1; }, waitMs));
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::yellow);
    // Five previews are queued so that their delivery overlaps the browser's destruction.
    for (int i = 0; i < 5; ++i) {
        phone->sendPreview(picture);
    }
    QTest::qWait(20);
    browser.reset();
    QTest::qWait(300);
    EXPECT_TRUE(clips.isEmpty());
    // The interrupted pull left nothing behind.
    EXPECT_EQ(remoteFiles(), QStringList{});

    // Discovery through Avahi: browsing and destroying the browser is safe with or without a daemon.
    auto avahi = std::make_unique<AvahiPeerDiscovery>();
    QSignalSpy failed(avahi.get(), &PeerDiscovery::failed);
    int found = 0;
    QObject::connect(avahi.get(), &PeerDiscovery::found, [&] { ++found; });
    avahi->browse(QStringLiteral("_zs-camera._tcp"));
    QTest::qWait(50);
    avahi.reset();
    QTest::qWait(50);
}

TEST_F(PhoneLink, EveryWindowOfThisComputerShowsTheSameKeyAndPins) {
    // Makes RemoteCameraBrowser::create use loopback discovery, so the simulator is found without
    // a network.
    qputenv("ZS_PEER_DISCOVERY", "loopback");
    QString error;
    auto first = RemoteCameraBrowser::create(&error);
    ASSERT_TRUE(first) << error.toStdString();
    auto phone = makePhone();
    QObject::connect(
        first.get(), &RemoteCameraBrowser::pairingRequested,
        [&](const QString& id, const QString&, const QString&) { first->confirmPairing(id, true); });
    first->startBrowsing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->discoveredPeers().size() == 1; }, waitMs));
    first->invite(first->discoveredPeers().first());
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->connectedPeers().size() == 1; }, waitMs));
    // The first browser's key fingerprint, which the second browser, created afresh, must
    // reproduce along with the pin for the phone.
    const QString key = first->transport()->fingerprint();
    first.reset();
    phone->dropAll();

    auto second = RemoteCameraBrowser::create(&error);
    ASSERT_TRUE(second) << error.toStdString();
    EXPECT_EQ(second->transport()->fingerprint(), key);
    EXPECT_TRUE(second->transport()->pins()->isPinned(phone->id()));
    qunsetenv("ZS_PEER_DISCOVERY");
}

TEST_F(PhoneLink, CommandsFromThePhoneChangeWhatTheyShould) {
    auto phone = makePhone();
    // The phone sends no pongs of its own, so the one forged below alone sets the offset.
    phone->answerPings = false;
    const QString name = phone->options().displayName;
    ASSERT_TRUE(pair(*phone));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->availableClips().contains(name); }, waitMs));
    const auto command = [](Command c) { return encode(c).value(); };
    const PhoneClip clip{QUuid::createUuid(), QStringLiteral("a.mov"), QStringLiteral("A"), 0, 1, true};

    // A phone 2 s ahead answers a ping sent at 1000 after 0.4 s, its clock read at the halfway point.
    double clock = 1000;
    // Clock injection. A ping sent at 1000 and answered at 1000.4 has its midpoint at 1000.2. The
    // phone's reading of 1002.2 gives an offset of 1002.2 − 1000.2 = 2.0.
    browser->now = [&] { return clock; };
    browser->syncClocks();
    clock = 1000.4;
    // Two inputs that must change nothing: a pong with no phone time, and text that is not JSON.
    phone->sendRaw(command({Kind::pong, 1000, {}, {}, {}, {}})); // no peerTime: nothing changes
    phone->sendRaw("{not json");
    phone->sendRaw(command({Kind::clipList, 1, {}, QList<PhoneClip>{clip}, QStringLiteral("svc"), {}}));
    // The list with sequence 2 replaces the list with sequence 1. It has no service name, so "svc"
    // from the earlier list is kept.
    phone->sendRaw(command({Kind::clipList, 2, {}, QList<PhoneClip>{clip, clip}, {}, {}}));
    phone->sendRaw(command({Kind::pong, 1000, 1002.2, {}, {}, {}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->clockOffset(phone->id()).has_value(); }, waitMs));
    EXPECT_NEAR(*browser->clockOffset(phone->id()), 2.0, 1e-9);
    // The second list replaced the first and left its service name in place.
    EXPECT_EQ(browser->availableClips().value(name).size(), 2);
    EXPECT_EQ(browser->transferServiceNames().value(name), QStringLiteral("svc"));

    // A list without clips empties it; the clock offset and lists stay when the phone drops, the frame goes.
    phone->sendRaw(command({Kind::clipList, 3, {}, {}, {}, {}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->availableClips().value(name).isEmpty(); }, waitMs));
    // With browsing stopped, the drop is not followed by a reconnection. The measured offset and
    // the service name stay recorded for the phone.
    browser->stopBrowsing(); // the sheet is closed: no reconnection
    phone->dropAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->connectedPeers().isEmpty(); }, waitMs));
    EXPECT_TRUE(browser->clockOffset(phone->id()).has_value());
    EXPECT_EQ(browser->transferServiceNames().value(name), QStringLiteral("svc"));
}

TEST_F(PhoneLink, StartAndStopReachEveryConnectedPhoneOnce) {
    // No phone: nothing is sent, and a stop after it sends nothing either.
    browser->startRemoteRecording();
    EXPECT_FALSE(browser->isRecordingRemotely());
    PhoneSimulator::Options second;
    second.displayName = QStringLiteral("iPad");
    auto a = makePhone();
    auto b = makePhone(second);
    ASSERT_TRUE(pair(*a));
    ASSERT_TRUE(pair(*b));
    // This stop comes before any start. The phones' command lists below show it sent nothing.
    browser->stopRemoteRecording();
    browser->startRemoteRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->isRecording() && b->isRecording(); }, waitMs));
    browser->stopRemoteRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->pendingClipCount() == 2; }, waitMs));
    const auto kinds = [](const PhoneSimulator& phone) {
        QList<Kind> out;
        for (const Command& c : phone.received()) {
            out.append(c.kind);
        }
        return out;
    };
    // The second phone's connection pinged both phones again.
    EXPECT_EQ(kinds(*a), (QList<Kind>{Kind::ping, Kind::listClips, Kind::ping, Kind::start, Kind::stop,
                                      Kind::listClips}));
    EXPECT_EQ(kinds(*b),
              (QList<Kind>{Kind::ping, Kind::listClips, Kind::start, Kind::stop, Kind::listClips}));

    // Closing the add-camera sheet forgets the found phones and keeps the connections.
    browser->stopBrowsing();
    EXPECT_TRUE(browser->discoveredPeers().isEmpty());
    EXPECT_EQ(browser->connectedPeers().size(), 2);
}

} // namespace
