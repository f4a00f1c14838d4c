/*
 * Serves the desktop notification protocol for tests. NotificationsObject is exported on a
 * session-bus connection of its own, and its slots run on the server's worker thread. Each Notify
 * is passed to record(), which stores it under a mutex so the test's thread can read it back
 * through received(). invokeAction() and close() send the protocol's signals from that same
 * connection, so clients see them coming from the name's owner.
 */
#include "support/FakeNotificationServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUuid>

namespace {

// Every public slot is exported as a D-Bus method of the interface named in Q_CLASSINFO.
class NotificationsObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationsObject(FakeNotificationServer* server) : m_server(server) {}

public slots:
    quint32 Notify(const QString& appName, quint32, const QString&, const QString& summary,
                   const QString& body, const QStringList& actions, const QVariantMap& hints, qint32) {
        // The id handed back is the count of notices after this one is appended, so the first
        // notice gets 1 and ids never repeat.
        return m_server->record({appName, summary, body, actions, hints});
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    void CloseNotification(quint32) {}

private:
    FakeNotificationServer* m_server;
};

} // namespace

FakeNotificationServer::FakeNotificationServer()
    : m_connectionName(QStringLiteral("fake-notifications-") + QUuid::createUuid().toString(QUuid::Id128)) {
    // The name carries a fresh UUID, so two servers never share one connection.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!bus.isConnected()) {
        return;
    }
    m_thread.start();
    m_object = std::make_unique<NotificationsObject>(this);
    // The object is moved onto the started thread, so its slots answer there and a caller blocked
    // on a reply does not hold them up.
    m_object->moveToThread(&m_thread);
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), m_object.get(),
                            QDBusConnection::ExportAllSlots)) {
        // Each early return leaves m_running false.
        return;
    }
    m_running = bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationServer::~FakeNotificationServer() {
    {
        QDBusConnection bus(m_connectionName);
        if (bus.isConnected()) {
            bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        }
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    // The thread is stopped before the object that lives on it is destroyed.
    m_thread.quit();
    m_thread.wait();
    m_object.reset();
}

void FakeNotificationServer::invokeAction(quint32 id, const QString& actionKey) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << actionKey;
    QDBusConnection(m_connectionName).send(signal);
}

void FakeNotificationServer::close(quint32 id) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("NotificationClosed"));
    // In the notification protocol, reason 2 means the user dismissed the notice.
    signal << id << quint32(2);
    QDBusConnection(m_connectionName).send(signal);
}

QList<ReceivedNotice> FakeNotificationServer::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

quint32 FakeNotificationServer::record(const ReceivedNotice& notice) {
    // Needed because record runs on the worker thread while received() runs on the test's thread.
    std::lock_guard lock(m_mutex);
    m_received.append(notice);
    return quint32(m_received.size());
}

#include "FakeNotificationServer.moc"
