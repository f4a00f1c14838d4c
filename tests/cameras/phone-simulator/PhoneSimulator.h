#pragma once

// A phone in camera mode, as the computer's link sees one: it announces its control service and its clip
// service, accepts invitations (pairing once with the computer's key), answers pings with its own clock,
// records clips between start and stop, lists them, serves them over the clip transfer, pushes them as
// resources when asked, and sends JPEG preview frames.
//
// Tests drive it in their own process or run it as the program zs_phone_simulator. Its faults, chosen by
// the test, are those of a careless or hostile phone: wrong lengths, short replies, stalls, another key.

#include "cameras/RemoteCameraProtocol.h"
#include "platform/PeerDiscovery.h"
#include "platform/PeerTransport.h"

#include <QImage>
#include <QTcpServer>
#include <memory>

class PhoneSimulator : public QObject {
    Q_OBJECT

public:
    // How the clip service answers a request.
    enum class Reply {
        whole,       // the length, then the file
        zeroLength,  // a length of 0
        shortHeader, // 3 of the 8 length bytes, then the end
        shortBody,   // the length, half the file, then the end
        stall,       // the length, half the file, then nothing (the connection stays open)
        extraBytes,  // the length, the file, then more bytes
        hugeLength,  // a length far beyond any free disk space
    };

    struct Options {
        QString displayName = QStringLiteral("iPhone (テスト)");
        double clockAhead = 0; // seconds the phone's clock is ahead of the computer's
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        QByteArray clipBytes;       // the content of each recorded clip (a default when empty)
        bool confirmPairing = true; // what the phone's user answers to a pairing
        bool announceOnStart = true;
    };

    explicit PhoneSimulator(Options options, PeerDiscovery* discovery = nullptr, QObject* parent = nullptr);
    ~PhoneSimulator() override;

    bool start();
    PeerTransport& transport() { return *m_transport; }
    QString id() const { return m_transport->fingerprint(); }
    const Options& options() const { return m_options; }
    PeerService controlService() const;
    PeerService transferService() const;
    QString transferServiceName() const { return m_options.displayName + QStringLiteral(" clips"); }
    quint16 transferPort() const { return m_clipServer ? m_clipServer->serverPort() : 0; }

    // The pairing code the phone showed last.
    QString shownCode() const { return m_shownCode; }
    QList<RemoteCameraProtocol::Command> received() const { return m_received; }
    QList<PhoneClip> clips() const;
    QByteArray clipBytes(const QUuid& id) const { return m_clipContent.value(id); }
    int transferRequests() const { return m_transferRequests; }
    bool isRecording() const { return m_recording; }

    Reply reply = Reply::whole;
    bool answerPings = true;
    // The key the clip service answers with (the phone's own when null).
    PeerIdentity transferIdentity;

    // Adds a finished clip as if recorded.
    PhoneClip addClip(const QString& displayName, double createdAtSince1970);
    void sendPreview(const QImage& image);
    void sendRaw(const QByteArray& unit);
    // Pushes a clip as a resource named "zscam|<start>|<name>.mov".
    bool pushClip(const PhoneClip& clip);
    bool pushFile(const QString& path, const QString& resourceName);
    void dropAll();

    double now() const;

signals:
    void commandReceived(const RemoteCameraProtocol::Command& command);
    void pairingShown(const QString& code);

private:
    void handle(const QString& peer, const QByteArray& unit);
    void serve(class QSslSocket* socket);
    void answer(QSslSocket* socket, const QByteArray& request);

    Options m_options;
    PeerDiscovery* m_discovery;
    PeerPinStore m_pins;
    std::unique_ptr<PeerTransport> m_transport;
    QTcpServer* m_clipServer = nullptr;
    QString m_shownCode;
    QList<RemoteCameraProtocol::Command> m_received;
    QList<PhoneClip> m_clips;
    QHash<QUuid, QByteArray> m_clipContent;
    QString m_folder;
    bool m_recording = false;
    double m_recordingSince = 0;
    int m_transferRequests = 0;
};
