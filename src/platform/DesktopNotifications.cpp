/*
 * Posts notices to the freedesktop notification service over the session bus and passes its
 * answers on as Qt signals. post() builds a Notify call, waits for the reply no longer than its
 * timeout and returns the server's id; postInBackground runs post() on the global thread pool;
 * NoticeAnswers connects to the server's ActionInvoked and NotificationClosed signals once, when
 * it is built.
 */
#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QThreadPool>
#include <QVariantMap>

namespace DesktopNotifications {

namespace {
const QString applicationName = QStringLiteral("Zephil Studio");
const QString desktopEntry = QStringLiteral("zephil-studio");
} // namespace

bool serviceAvailable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    // An invalid reply, such as a failed bus call, counts as no server.
    const auto reply = bus.interface()->isServiceRegistered(QString::fromLatin1(serviceName));
    return reply.isValid() && reply.value();
}

std::optional<quint32> post(const Notice& notice, int timeoutMs) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(serviceName), QString::fromLatin1(objectPath),
                                       QString::fromLatin1(interfaceName), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    if (!notice.category.isEmpty()) {
        hints.insert(QStringLiteral("category"), notice.category);
    }
    // Notify's arguments in protocol order: application name, replaces-id 0 (a new notice), no
    // icon, summary, body, actions, hints, and expire timeout -1 (the server's default).
    call << applicationName << quint32(0) << QString() << notice.title << notice.body << notice.actions
         << hints << qint32(-1);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    // An error reply or a timeout gives no id.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    // The reply's first argument is the new notice's id; one that does not convert to a number
    // gives none.
    const quint32 id = reply.arguments().constFirst().toUInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return id;
}

void postInBackground(const Notice& notice) {
    // The lambda holds its own copy of the notice, so the caller's may be gone before the pool
    // thread runs.
    QThreadPool::globalInstance()->start([notice] { post(notice); });
}

NoticeAnswers::NoticeAnswers(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    const QString service = QString::fromLatin1(serviceName);
    const QString path = QString::fromLatin1(objectPath);
    const QString interface = QString::fromLatin1(interfaceName);
    // Listening only when both connections succeed; if the first fails, the second is not
    // attempted.
    m_listening = bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                              SLOT(onActionInvoked(uint, QString))) &&
                  bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                              SLOT(onClosed(uint, uint)));
}

void NoticeAnswers::onActionInvoked(uint id, const QString& actionKey) {
    emit actionInvoked(id, actionKey);
}

// The server's close reason is dropped; only the id is passed on.
void NoticeAnswers::onClosed(uint id, uint) {
    emit closed(id);
}

} // namespace DesktopNotifications
