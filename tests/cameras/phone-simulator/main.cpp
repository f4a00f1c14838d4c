// zs_phone_simulator: a phone in camera mode for tests and for trying the link by hand.
//
//   zs_phone_simulator [--name NAME] [--clock-ahead SECONDS] [--avahi]
//
// Prints one line "ANNOUNCE <json>" per service it announces (the form LoopbackPeerDiscovery reads), and
// "CODE <digits>" when it shows a pairing code. With --avahi it listens on every IPv4 interface and also
// announces through the Avahi daemon.
// Once a computer is connected it sends a preview frame five times a second and serves its clips; it ends
// when its standard input closes.

#include "PhoneSimulator.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("name"), QStringLiteral("display name"), QStringLiteral("name")});
    parser.addOption(
        {QStringLiteral("clock-ahead"), QStringLiteral("clock offset"), QStringLiteral("seconds")});
    parser.addOption({QStringLiteral("avahi"), QStringLiteral("announce through Avahi as well")});
    parser.process(app);

    PhoneSimulator::Options options;
    if (parser.isSet(QStringLiteral("name"))) {
        options.displayName = parser.value(QStringLiteral("name"));
    }
    options.clockAhead = parser.value(QStringLiteral("clock-ahead")).toDouble();
    std::unique_ptr<PeerDiscovery> avahi;
    if (parser.isSet(QStringLiteral("avahi"))) {
        // Found through the network: reachable on every interface, not only this machine's loopback.
        options.address = QHostAddress(QHostAddress::AnyIPv4);
        avahi = std::make_unique<AvahiPeerDiscovery>();
    }
    PhoneSimulator phone(options, avahi.get());
    if (!phone.start()) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    const auto say = [](const QByteArray& line) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    QObject::connect(&phone, &PhoneSimulator::pairingShown,
                     [&](const QString& code) { say("CODE " + code.toLatin1()); });
    say("ANNOUNCE " + LoopbackPeerDiscovery::announcementText(phone.controlService()));
    say("ANNOUNCE " + LoopbackPeerDiscovery::announcementText(phone.transferService()));

    int frame = 0;
    QTimer previews;
    QObject::connect(&previews, &QTimer::timeout, [&] {
        QImage image(320, 180, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((frame++ * 7) % 360, 200, 220));
        phone.sendPreview(image);
    });
    previews.start(200);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            app.quit();
        }
    });
    return app.exec();
}
