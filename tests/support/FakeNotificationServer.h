#pragma once

// A stand-in notification server: owns "org.freedesktop.Notifications" on the session bus through a
// connection of its own, answers the protocol's calls from a thread of its own (so callers may block on
// it), and records every notice it receives.

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <memory>
#include <mutex>

struct ReceivedNotice {
    QString appName;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

class FakeNotificationServer {
public:
    FakeNotificationServer();
    ~FakeNotificationServer();

    // Whether the name could be taken (false without a session bus, or when another server holds it).
    bool isRunning() const { return m_running; }
    QList<ReceivedNotice> received() const;

    // As a server does when the user chooses an action of notice `id`, or when the notice closes: the
    // protocol's signal, sent from the server's connection.
    void invokeAction(quint32 id, const QString& actionKey);
    void close(quint32 id);

    // Called by the server object.
    quint32 record(const ReceivedNotice& notice);

private:
    QString m_connectionName;
    QThread m_thread;
    std::unique_ptr<QObject> m_object;
    bool m_running = false;
    mutable std::mutex m_mutex;
    QList<ReceivedNotice> m_received;
};
