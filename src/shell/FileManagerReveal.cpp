/*
 * Asks the session bus's file-manager service to show one item selected, and otherwise opens the
 * folder holding it through a callback. The fallback runs at once when the service is neither
 * registered nor activatable. It runs later when the asynchronous ShowItems call returns an error,
 * including a timeout after 5 seconds.
 */
#include "shell/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace FileManagerReveal {

namespace {
const QString service = QStringLiteral("org.freedesktop.FileManager1");
} // namespace

void reveal(const QString& path, std::function<bool(const QUrl& folder)> openFolder) {
    if (!openFolder) {
        // Without a callback, the desktop's default URL handler opens the folder.
        openFolder = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); };
    }
    const QFileInfo info(path);
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Both the registration and the activatable checks are blocking bus queries. With no bus
    // connection, the activatable list is empty and the fallback runs.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value()) {
        // The interface can be activated on demand, but only if it is registered as activatable.
        const QStringList activatable = bus.isConnected() && bus.interface()
                                            ? bus.interface()->activatableServiceNames().value()
                                            : QStringList{};
        if (!activatable.contains(service)) {
            openFolder(folder);
            return;
        }
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, which is left empty here.
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
    // The watcher has no parent and deletes itself once the reply arrives. openFolder and folder
    // are captured by value, so they outlive this call.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, openFolder](QDBusPendingCallWatcher* w) {
                         if (w->isError()) {
                             openFolder(folder);
                         }
                         w->deleteLater();
                     });
}

} // namespace FileManagerReveal
