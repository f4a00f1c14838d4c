// Finding the phone simulator through a real Avahi daemon, on a private system bus of the test's own and
// the loopback interface only (or the machine's own daemon when one runs already). Without avahi-daemon and
// dbus-daemon installed the case is skipped and says so.

#include "PhoneSimulator.h"
#include "cameras/RemoteCameraBrowser.h"
#include "support/HelperProcess.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

bool write(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

class PrivateAvahi {
public:
    // Starts a bus and a daemon; the reason when they cannot run here.
    QString start() {
        const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        QString avahi = QStandardPaths::findExecutable(QStringLiteral("avahi-daemon"));
        if (avahi.isEmpty()) {
            avahi =
                QStandardPaths::findExecutable(QStringLiteral("avahi-daemon"), {QStringLiteral("/usr/sbin")});
        }
        if (dbus.isEmpty() || avahi.isEmpty()) {
            return QStringLiteral("dbus-daemon or avahi-daemon is not installed");
        }
        QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("avahi"));
        if (folder.toUtf8().size() > 90) { // a Unix socket path has room for about 100 bytes
            m_shortFolder = std::make_unique<QTemporaryDir>();
            folder = m_shortFolder->path();
        }
        const QString socket = folder + QStringLiteral("/bus");
        write(
            folder + QStringLiteral("/bus.conf"),
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>system</type>"
            "<listen>unix:path=" +
                socket.toUtf8() +
                "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow "
                "own=\"*\"/>"
                "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n");
        write(folder + QStringLiteral("/avahi.conf"),
              "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nratelimit-burst=1000\n"
              "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n"
              "[reflector]\n[rlimits]\n");
        // Both end with this program, even one stopped where it stands (a sanitizer's report): a daemon
        // left behind holds avahi's machine-wide pid file, and every later run would take it for the
        // machine's own.
        for (QProcess* p : {&m_bus, &m_daemon}) {
            HelperProcess::endWithThisProgram(*p);
        }
        m_bus.start(dbus,
                    {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + folder + "/bus.conf"});
        if (!m_bus.waitForStarted() || !QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000)) {
            return QStringLiteral("the private bus did not start");
        }
        m_address = QStringLiteral("unix:path=") + socket;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start(avahi, {QStringLiteral("-f"), folder + QStringLiteral("/avahi.conf"),
                               QStringLiteral("--no-drop-root"), QStringLiteral("--no-chroot"),
                               QStringLiteral("--no-rlimits")});
        QByteArray log;
        const bool up = QTest::qWaitFor(
            [&] {
                log += m_daemon.readAll();
                return log.contains("Server startup complete") || m_daemon.state() == QProcess::NotRunning;
            },
            20000);
        if (log.contains("already running")) {
            // The pid file is the machine's: the daemon holding it answers on the system bus (the machine's
            // own, which the case then uses) or on a private bus of another program.
            if (!QDBusConnection::systemBus().interface() ||
                !QDBusConnection::systemBus().interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.Avahi"))) {
                return QStringLiteral("another program's avahi-daemon holds the machine's pid file and does "
                                      "not answer on the system bus");
            }
            return {};
        }
        if (!up || !log.contains("Server startup complete")) {
            return QStringLiteral("avahi-daemon did not start here: ") +
                   QString::fromLocal8Bit(log).simplified();
        }
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
        return {};
    }

    ~PrivateAvahi() {
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        for (QProcess* p : {&m_daemon, &m_bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000)) {
                    p->kill();
                    p->waitForFinished(5000);
                }
            }
        }
    }

private:
    std::unique_ptr<QTemporaryDir> m_shortFolder;
    QProcess m_bus;
    QProcess m_daemon;
    QString m_address;
};

TEST(PhoneDiscovery, FindsPairsAndPullsFromTheSimulatorThroughAvahi) {
    PrivateAvahi avahi;
    if (const QString reason = avahi.start(); !reason.isEmpty()) {
        GTEST_SKIP() << reason.toStdString();
    }
    AvahiPeerDiscovery phoneDiscovery;
    PhoneSimulator::Options options;
    options.displayName = QStringLiteral("avahi-phone");
    PhoneSimulator phone(options, &phoneDiscovery);
    ASSERT_TRUE(phone.start());
    const PhoneClip clip = phone.addClip(QStringLiteral("Clip"), 1700000000);

    PeerPinStore pins;
    const PeerIdentity identity = PeerIdentities::generate(QStringLiteral("studio"));
    PeerTransport transport(identity, QStringLiteral("studio"), &pins);
    auto discovery = std::make_unique<AvahiPeerDiscovery>();
    auto browser = std::make_unique<RemoteCameraBrowser>(&transport, discovery.get());
    QObject::connect(
        browser.get(), &RemoteCameraBrowser::pairingRequested,
        [&](const QString& id, const QString&, const QString&) { browser->confirmPairing(id, true); });
    QList<CameraClip> clips;
    QObject::connect(browser.get(), &PhoneCameras::clipReceived,
                     [&](const CameraClip& c) { clips.append(c); });

    browser->startBrowsing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->discoveredPeers().isEmpty(); }, 30000))
        << browser->lastError().toStdString();
    const PhonePeer peer = browser->discoveredPeers().first();
    EXPECT_EQ(peer.id, phone.id());
    EXPECT_EQ(peer.displayName, QStringLiteral("avahi-phone"));
    browser->invite(peer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->connectedPeers().size() == 1; }, 30000))
        << browser->lastError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->pendingClipCount() == 1; }, 30000));
    browser->fetchPendingClips(peer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->isFetchingClips(); }, 30000));
    ASSERT_EQ(clips.size(), 1) << browser->lastError().toStdString();
    QFile file(clips[0].path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), phone.clipBytes(clip.id));

    // The phone withdraws its announcement: the browser loses it. Then the browser's discovery goes while
    // the daemon still reports; nothing arrives afterwards.
    phoneDiscovery.withdraw(phone.controlService().type, phone.controlService().name);
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser->discoveredPeers().isEmpty(); }, 30000));
    browser.reset();
    discovery.reset();
    QTest::qWait(100);
}

TEST(PhoneDiscovery, AvahiWithoutADaemonSaysSoInJapanese) {
    // A bus address where nothing listens stands for a machine without an Avahi daemon.
    const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("nobus"));
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("unix:path=%1/none").arg(folder).toUtf8());
    AvahiPeerDiscovery discovery;
    QString message;
    QObject::connect(&discovery, &PeerDiscovery::failed, [&](const QString& m) { message = m; });
    discovery.browse(QStringLiteral("_zs-camera._tcp"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !message.isEmpty(); }, 10000));
    EXPECT_EQ(message, QStringLiteral("この端末では機器の検索を使えません(Avahi が動いていません)"));
    std::optional<PeerService> resolved = PeerService{};
    bool answered = false;
    discovery.resolve(QStringLiteral("_zscam-xfer._tcp"), QStringLiteral("x"),
                      [&](std::optional<PeerService> s) {
                          resolved = s;
                          answered = true;
                      });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
    EXPECT_FALSE(resolved.has_value());
    EXPECT_FALSE(
        discovery.advertise(PeerService{QStringLiteral("_zs-camera._tcp"), QStringLiteral("x"), {}, 1, {}}));
    qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
