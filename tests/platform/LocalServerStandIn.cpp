/*
 * Runs a loopback HTTP server on a worker thread and answers each path as scripted in a
 * mutex-guarded Shared block, which the test thread writes and the server thread reads. Each
 * connection's bytes pile up until the headers and the declared body have arrived.
 * Shared::replyFor then logs the request and picks a queued reply, else the standing one, else a
 * 404, and the server replies, aborts or stays silent. The constructor blocks until the listening
 * port is known, and the destructor stops the thread. Request parses its own body as JSON or as
 * multipart form parts.
 */
#include "LocalServerStandIn.h"

#include <QHash>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <future>

// State shared by the test thread and the server thread; every member is read or written only
// while holding mutex, by replyFor, onRead and the public setters and getters.
struct LocalServerStandIn::Shared {
    mutable QMutex mutex;
    QHash<QByteArray, Reply> standing;
    QHash<QByteArray, QList<Reply>> queued;
    QList<Request> requests;
    QByteArray serverName;

    // The request is logged before a reply is chosen, so hung and dropped requests still show in
    // requests(). Queued replies for the path go out first, in order, then the standing one, then
    // a 404. Example: queueReply("/a", A) then setReply("/a", B) answers A to the first request
    // and B to every later one.
    Reply replyFor(const Request& request) {
        QMutexLocker lock(&mutex);
        requests.append(request);
        auto it = queued.find(request.path);
        if (it != queued.end() && !it->isEmpty()) {
            return it->takeFirst();
        }
        return standing.value(
            request.path,
            Reply{Behaviour::reply, 404, R"({"error":{"message":"not found"}})", "application/json"});
    }
};

namespace {

// Lives on the worker thread; each accepted socket's readyRead runs onRead there, and the socket
// deletes itself once disconnected.
class Server : public QTcpServer {
public:
    explicit Server(std::shared_ptr<LocalServerStandIn::Shared> shared) : m_shared(std::move(shared)) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection, since one newConnection signal may stand for
            // several sockets.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    // Returns early, keeping the buffered bytes, until the blank line ending the headers and
    // Content-Length body bytes are in. Example: headers ending at offset 40 with Content-Length
    // 10 need 40 + 4 + 10 = 54 bytes.
    void onRead(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        LocalServerStandIn::Request request;
        // Lines are split on LF only; trimmed() then strips the trailing CR. value() yields an
        // empty method or path if the request line has too few words.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // A colon at position 0 or none means no header name, so the line is skipped.
            if (colon > 0) {
                const QByteArray name = lines[i].left(colon).trimmed().toLower();
                request.headers.insert(name, lines[i].mid(colon + 1).trimmed());
                // Without this header the body is taken as empty.
                if (name == "content-length") {
                    length = lines[i].mid(colon + 1).trimmed().toLongLong();
                }
            }
        }
        if (buffer.size() < headerEnd + 4 + length) {
            return;
        }
        request.body = buffer.mid(headerEnd + 4, length);
        // The entry goes as soon as a request is complete, so a later request on the same socket
        // starts from an empty buffer.
        m_buffers.remove(socket);
        const LocalServerStandIn::Reply reply = m_shared->replyFor(request);
        // hang writes nothing and keeps the socket open, so the client waits on its own timeout;
        // drop resets the connection at once.
        switch (reply.behaviour) {
        case LocalServerStandIn::Behaviour::hang:
            return;
        case LocalServerStandIn::Behaviour::drop:
            socket->abort();
            return;
        case LocalServerStandIn::Behaviour::reply:
            break;
        }
        QByteArray server;
        {
            // The lock is needed because setServerName may change the name from the test thread at
            // any time.
            QMutexLocker lock(&m_shared->mutex);
            if (!m_shared->serverName.isEmpty()) {
                server = "Server: " + m_shared->serverName + "\r\n";
            }
        }
        // The reason phrase is always "Status"; with Connection: close and disconnectFromHost
        // after the write, each connection carries one exchange.
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n" + server +
                         "Content-Type: " + reply.contentType +
                         "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                         "\r\nConnection: close\r\n\r\n" + reply.body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    std::shared_ptr<LocalServerStandIn::Shared> m_shared;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace

LocalServerStandIn::LocalServerStandIn() : m_shared(std::make_shared<Shared>()) {
    // The server starts listening on its thread as the thread starts, and hands its port back through a
    // promise: no event is posted to a thread whose loop is not running yet.
    std::promise<quint16> port;
    // Created without a parent so it can be moved to m_thread; the finished connection deletes it
    // when the thread stops.
    Server* server = new Server(m_shared);
    server->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, server, &QObject::deleteLater);
    QObject::connect(
        &m_thread, &QThread::started, server,
        [server, &port] {
            server->listen(QHostAddress::LocalHost, 0);
            port.set_value(server->serverPort());
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    m_thread.start();
    // Blocks until the server is listening; if listen failed, serverPort() gives 0.
    m_port = port.get_future().get();
}

LocalServerStandIn::~LocalServerStandIn() {
    // quit ends the worker's event loop, and wait returns only once the thread and its server are
    // done with the shared state.
    m_thread.quit();
    m_thread.wait();
}

QString LocalServerStandIn::address() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void LocalServerStandIn::setServerName(const QByteArray& name) {
    QMutexLocker lock(&m_shared->mutex);
    m_shared->serverName = name;
}

void LocalServerStandIn::setReply(const QByteArray& path, const Reply& reply) {
    QMutexLocker lock(&m_shared->mutex);
    m_shared->standing.insert(path, reply);
}

void LocalServerStandIn::queueReply(const QByteArray& path, const Reply& reply) {
    QMutexLocker lock(&m_shared->mutex);
    m_shared->queued[path].append(reply);
}

QList<LocalServerStandIn::Request> LocalServerStandIn::requests() const {
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->requests;
}

LocalServerStandIn::Reply LocalServerStandIn::json(const QJsonObject& object, int status) {
    // The content type comes from Reply's default of application/json.
    return Reply{Behaviour::reply, status, QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

QJsonObject LocalServerStandIn::Request::json() const {
    // A body that is not a JSON object gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

QList<std::pair<QString, QByteArray>> LocalServerStandIn::Request::formParts() const {
    QList<std::pair<QString, QByteArray>> parts;
    const QByteArray type = headers.value("content-type");
    const qsizetype at = type.indexOf("boundary=");
    if (at < 0) {
        return parts;
    }
    // Everything after "boundary=" is taken as the boundary, and each delimiter in the body is it
    // prefixed by "--".
    const QByteArray boundary = "--" + type.mid(at + 9);
    qsizetype pos = body.indexOf(boundary);
    while (pos >= 0) {
        const qsizetype start = pos + boundary.size();
        // A delimiter directly followed by "--" closes the body. Example:
        // "--X\r\n<headers>\r\n\r\n1\r\n--X--" gives one part whose value is "1".
        if (body.mid(start, 2) == "--") {
            break;
        }
        const qsizetype next = body.indexOf(boundary, start);
        if (next < 0) {
            break;
        }
        const QByteArray part =
            body.mid(start + 2, next - start - 4); // skip CRLF after the boundary and before the next
        const qsizetype headerEnd = part.indexOf("\r\n\r\n");
        const QByteArray header = part.left(headerEnd);
        const qsizetype nameAt = header.indexOf("name=\"");
        const qsizetype nameEnd = header.indexOf('"', nameAt + 6);
        parts.append(
            {QString::fromUtf8(header.mid(nameAt + 6, nameEnd - nameAt - 6)), part.mid(headerEnd + 4)});
        pos = next;
    }
    return parts;
}

QByteArray LocalServerStandIn::Request::formValue(const QString& name) const {
    const QList<QByteArray> values = formValues(name);
    // First matching part, or an empty array when none matches.
    return values.isEmpty() ? QByteArray() : values.first();
}

QList<QByteArray> LocalServerStandIn::Request::formValues(const QString& name) const {
    QList<QByteArray> values;
    // Names are compared exactly, and values keep their order in the body.
    for (const auto& [partName, value] : formParts()) {
        if (partName == name) {
            values.append(value);
        }
    }
    return values;
}
