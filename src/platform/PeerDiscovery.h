#pragma once

// Finding peers on the local network: DNS-SD services announced and browsed by type.
//
// PeerDiscovery is the seam; AvahiPeerDiscovery is the real backend (the system's Avahi daemon through
// avahi-client), LoopbackPeerDiscovery announces and browses within one process (tests, and announcements a
// test reads from another program's output and posts here).
//
// A service is named by its type ("_zs-camera._tcp") and its instance name. The TXT entries are what the
// announcer claims about itself and are never trusted: the session that follows checks who answers.
//
// Threads: main thread only. Every signal is emitted on the main thread, and none arrives once the
// discovery object is gone (the Avahi backend stops its thread before it frees anything).

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct PeerService {
    QString type;         // "_zs-camera._tcp"
    QString name;         // the instance name, unique on the network
    QHostAddress address; // known once resolved
    quint16 port = 0;
    QMap<QString, QString> txt;
    friend bool operator==(const PeerService&, const PeerService&) = default;
};

class PeerDiscovery : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts reporting the services of `type` (found with their address and port); replaces a browse of
    // the same type that runs already.
    virtual void browse(const QString& type) = 0;
    virtual void stopBrowsing(const QString& type) = 0;
    // Looks a service up once; `done` gets it resolved, or nothing (on the main thread, at most once, and
    // not at all once this object is gone).
    virtual void resolve(const QString& type, const QString& name,
                         std::function<void(std::optional<PeerService>)> done) = 0;
    // Announces a service of this device until withdrawn or this object goes; false when it cannot.
    virtual bool advertise(const PeerService& service) = 0;
    virtual void withdraw(const QString& type, const QString& name) = 0;

    // The backend that works here: Avahi, unless ZS_PEER_DISCOVERY=loopback.
    static std::unique_ptr<PeerDiscovery> create(QObject* parent = nullptr);

signals:
    void found(const PeerService& service);
    void lost(const QString& type, const QString& name);
    // Discovery cannot run (no Avahi daemon, say); the text is for the user.
    void failed(const QString& message);
};

// Announcements of one process, shared by every LoopbackPeerDiscovery in it.
class LoopbackPeerDiscovery : public PeerDiscovery {
    Q_OBJECT

public:
    explicit LoopbackPeerDiscovery(QObject* parent = nullptr);
    ~LoopbackPeerDiscovery() override;

    void browse(const QString& type) override;
    void stopBrowsing(const QString& type) override;
    void resolve(const QString& type, const QString& name,
                 std::function<void(std::optional<PeerService>)> done) override;
    bool advertise(const PeerService& service) override;
    void withdraw(const QString& type, const QString& name) override;

    // The announcements of another program, as it printed them (announcementText); false when unreadable.
    static bool postAnnouncement(const QByteArray& text);
    static QByteArray announcementText(const PeerService& service);
    // Every announcement of the process, withdrawn (tests).
    static void clearAll();

private:
    QStringList m_browsing;
    QList<QPair<QString, QString>> m_own;
};

class AvahiPeerDiscovery : public PeerDiscovery {
    Q_OBJECT

public:
    explicit AvahiPeerDiscovery(QObject* parent = nullptr);
    ~AvahiPeerDiscovery() override;

    void browse(const QString& type) override;
    void stopBrowsing(const QString& type) override;
    void resolve(const QString& type, const QString& name,
                 std::function<void(std::optional<PeerService>)> done) override;
    bool advertise(const PeerService& service) override;
    void withdraw(const QString& type, const QString& name) override;

    struct State;

private:
    bool ensureClient();
    std::unique_ptr<State> m_state;
};
