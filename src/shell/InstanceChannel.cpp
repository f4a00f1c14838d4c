/*
 * Lets a later launch hand its actions and documents to the instance already running, over a
 * per-user local socket. becomePrimary takes a lock file beside the socket path and listens; a
 * process that cannot lock calls sendToRunning instead. A message is one line of compact JSON with
 * "actions" and "documents" string arrays. The primary replies "ok", closes the connection and
 * emits messageReceived. Connections from another user's processes are aborted before any read.
 */
#include "shell/InstanceChannel.h"

#include "guidance/GuidanceEntryPoints.h"
#include "platform/AppPaths.h"
#include "shell/AppActionRouter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// A missing or null field yields an empty list and leaves *ok alone. A non-array, or an array
// holding a non-string such as ["a", 1], clears *ok and returns empty.
QStringList stringList(const QJsonValue& value, bool* ok) {
    QStringList out;
    if (value.isUndefined() || value.isNull()) {
        return out;
    }
    if (!value.isArray()) {
        *ok = false;
        return out;
    }
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isString()) {
            *ok = false;
            return {};
        }
        out.append(v.toString());
    }
    return out;
}

QString runtimeFolder() {
    // Qt makes this folder private to the user (0700) and refuses one owned by someone else.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = AppPaths::temporaryFolder();
    }
    AppPaths::ensureFolder(folder, true);
    return folder;
}

// Whether the process at the other end of `socket` runs as this user.
bool peerIsThisUser(QLocalSocket* socket) {
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0) {
        return false;
    }
    // SO_PEERCRED reports the credentials the peer process had when it connected.
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    return credentials.uid == getuid();
}

} // namespace

QByteArray InstanceMessage::encode() const {
    QJsonObject o;
    o.insert(QStringLiteral("actions"), QJsonArray::fromStringList(actions));
    o.insert(QStringLiteral("documents"), QJsonArray::fromStringList(documents));
    // The trailing newline is the frame end the reader splits on; compact JSON contains no newline
    // of its own.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

InstanceMessage InstanceMessage::forEditReminder(const ReminderRequest& reminder) {
    if (const std::optional<QString> package = GuidanceEntryPoints::editActionPackage(reminder)) {
        // A reminder that names a package opens that document. Any other reminder opens the
        // library.
        return InstanceMessage{{}, {*package}};
    }
    return InstanceMessage{{AppActionRouter::name(AppActionRouter::Action::openLibrary)}, {}};
}

QStringList InstanceMessage::commandLine() const {
    QStringList out;
    // Example: {"open-library"} with {"/x.pkg"} gives ["--open-library", "--", "/x.pkg"]; the "--"
    // stops the paths from being read as options.
    for (const QString& action : actions) {
        out << QStringLiteral("--") + action;
    }
    if (!documents.isEmpty()) {
        out << QStringLiteral("--");
        out += documents;
    }
    return out;
}

std::optional<InstanceMessage> InstanceMessage::decode(const QByteArray& line) {
    QJsonParseError error{};
    // trimmed() strips the framing newline and any surrounding whitespace.
    const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    bool ok = true;
    InstanceMessage message;
    // Both fields share one flag, so a bad field in either rejects the whole message.
    message.actions = stringList(doc.object().value(QStringLiteral("actions")), &ok);
    message.documents = stringList(doc.object().value(QStringLiteral("documents")), &ok);
    if (!ok) {
        return std::nullopt;
    }
    return message;
}

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent) {}

InstanceChannel::~InstanceChannel() {
    if (m_server) {
        m_server->close();
    }
}

QString InstanceChannel::socketPath() {
    // The uid separates users. When a root folder is set, 16 hex digits of the SHA-256 of its
    // absolute path are appended, so different roots get different sockets.
    QString name = QStringLiteral("zephil-studio-%1").arg(getuid());
    if (!AppPaths::root().isEmpty()) {
        const QByteArray digest = QCryptographicHash::hash(QDir(AppPaths::root()).absolutePath().toUtf8(),
                                                           QCryptographicHash::Sha256);
        name += QLatin1Char('-') + QString::fromLatin1(digest.toHex().left(16));
    }
    return runtimeFolder() + QLatin1Char('/') + name + QStringLiteral(".socket");
}

bool InstanceChannel::becomePrimary(QString* error) {
    if (m_server) {
        return true;
    }
    const QString path = socketPath();
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    lock->setStaleLockTime(0); // held for the whole run; only a dead holder makes it stale
    // tryLock(0) does not wait. LockFailedError means a live instance holds the lock, the normal
    // secondary case, so *error stays empty; other failures get a message.
    if (!lock->tryLock(0)) {
        if (error) {
            *error = lock->error() == QLockFile::LockFailedError
                         ? QString()
                         : QStringLiteral("起動中のしるしを作れませんでした。");
        }
        return false;
    }
    // Holding the lock means no live primary owns the socket, so a leftover socket file can be
    // removed before listening.
    QLocalServer::removeServer(path); // left by an instance that died
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        if (error) {
            *error = QStringLiteral("ほかの起動からの依頼を受け付けられません: ") + server->errorString();
        }
        delete server;
        return false;
    }
    // The socket file is restricted to owner read and write, in addition to the server's user-only
    // access option.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The lock is kept for the channel's lifetime; it is released when the channel is destroyed.
    m_lock = std::move(lock);
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::acceptConnections);
    return true;
}

void InstanceChannel::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Each socket deletes itself once the peer disconnects.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Each connection gets its own buffer, because readyRead can deliver a line in several
        // pieces.
        auto buffer = std::make_shared<QByteArray>();
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard, buffer] {
            if (!guard) {
                return;
            }
            buffer->append(guard->readAll());
            const qsizetype newline = buffer->indexOf('\n');
            if (newline < 0) {
                // A sender that exceeds maximumMessageBytes without sending a newline is cut off.
                if (buffer->size() > maximumMessageBytes) {
                    guard->abort();
                }
                return;
            }
            // Only the first line is decoded; any bytes after it are discarded by the clear.
            const auto message = InstanceMessage::decode(buffer->left(newline));
            buffer->clear();
            if (!message) {
                guard->abort();
                return;
            }
            guard->write("ok\n");
            guard->flush();
            guard->disconnectFromServer();
            // The answer is written and the disconnect begun before the signal, so the handlers
            // run after the sender has its reply.
            emit messageReceived(*message);
        });
    }
}

bool InstanceChannel::sendToRunning(const InstanceMessage& message, int timeoutMs) {
    const QString path = socketPath();
    QElapsedTimer clock;
    clock.start();
    // The running instance may still be starting: it holds the lock a moment before it listens.
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(path);
        // Each wait gets the time left, but never less than 100 ms.
        if (socket.waitForConnected(std::max(100, int(timeoutMs - clock.elapsed())))) {
            socket.write(message.encode());
            if (!socket.waitForBytesWritten(std::max(100, int(timeoutMs - clock.elapsed())))) {
                return false;
            }
            QByteArray answer;
            while (!answer.contains('\n') && clock.elapsed() < timeoutMs) {
                if (!socket.waitForReadyRead(std::max(50, int(timeoutMs - clock.elapsed())))) {
                    break;
                }
                answer += socket.readAll();
            }
            // No answer, or anything other than "ok", counts as failure.
            return answer.startsWith("ok");
        }
        // Connecting fails while the primary holds the lock but is not yet listening, so
        // connection is retried every 100 ms until timeoutMs runs out; 1000 ms allows about ten
        // attempts.
        if (clock.elapsed() >= timeoutMs) {
            return false;
        }
        QThread::msleep(100);
    }
}
