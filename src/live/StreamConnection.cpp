/*
 * Runs one attempt at a source connection to a stream server, over TLS or plain TCP. open
 * connects, onConnected sends the source request, and onReadyRead judges the reply; once accepted,
 * pump drains the shared SendQueue into the socket. Phase only moves forward, from connecting to
 * handshake, live and ended, and every handler checks it, so late socket signals do nothing.
 * Failures go through fail, which emits failed once with the attempt number, while shutDown ends
 * without a signal and deletes the object later.
 */
#include "live/StreamConnection.h"

#include "live/StreamProtocol.h"

#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>

StreamConnection::StreamConnection(const LiveConnection& connection, quint64 attempt,
                                   std::shared_ptr<SendQueue> queue, int timeoutMs)
    : m_connection(connection), m_attempt(attempt), m_timeoutMs(timeoutMs), m_queue(std::move(queue)) {}

StreamConnection::~StreamConnection() {
    if (m_queue) {
        m_queue->setWakeUp({});
    }
}

void StreamConnection::open() {
    // One timer covers connecting and the handshake. It is stopped once live, and a timeout in any
    // other phase does nothing.
    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::connecting || m_phase == Phase::handshake) {
            fail(StreamProtocol::Text::timedOut);
        }
    });
    m_timeout->start(m_timeoutMs);

    const QString host = m_connection.host.value_or(QString());
    const auto port = quint16(m_connection.port);
    if (m_connection.tls) {
        auto* socket = new QSslSocket(this);
        m_socket = socket;
        socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
        // The server's certificate must match the host name given. A mismatch arrives through
        // sslErrors and then errorOccurred.
        socket->setPeerVerifyName(host);
        connect(socket, &QSslSocket::encrypted, this, &StreamConnection::onConnected);
        connect(socket, &QSslSocket::sslErrors, this, &StreamConnection::onSslErrors);
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QAbstractSocket::connected, this, &StreamConnection::onConnected);
    }
    m_socket->setProxy(QNetworkProxy::NoProxy);
    connect(m_socket, &QAbstractSocket::readyRead, this, &StreamConnection::onReadyRead);
    connect(m_socket, &QAbstractSocket::disconnected, this, &StreamConnection::onDisconnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &StreamConnection::onError);
    connect(m_socket, &QAbstractSocket::bytesWritten, this, [this] { pump(); });
    // With TLS, the encrypted signal rather than connected moves the phase, so the request is sent
    // only after the TLS handshake.
    if (auto* ssl = qobject_cast<QSslSocket*>(m_socket)) {
        ssl->connectToHostEncrypted(host, port);
    } else {
        m_socket->connectToHost(host, port);
    }
}

void StreamConnection::shutDown() {
    m_phase = Phase::ended;
    m_queue->setWakeUp({});
    if (m_socket) {
        // Signals are cut before abort, so abort's own disconnected and error signals never reach
        // fail, and no failed is emitted.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    deleteLater();
}

void StreamConnection::onConnected() {
    if (m_phase != Phase::connecting) {
        return;
    }
    m_phase = Phase::handshake;
    const QByteArray request = StreamProtocol::sourceRequest(m_connection);
    if (m_socket->write(request) != request.size()) {
        fail(StreamProtocol::Text::sendFailed + socketErrorText());
    }
}

void StreamConnection::onReadyRead() {
    if (m_phase != Phase::handshake) {
        m_socket->readAll(); // a stream server says nothing more; whatever comes is not kept
        return;
    }
    // Reads only up to a total of replyCap + 1 bytes, so the buffered reply never grows more than
    // one byte past the cap.
    m_reply += m_socket->read(StreamProtocol::replyCap + 1 - m_reply.size());
    const auto verdict = StreamProtocol::judgeReply(m_reply);
    // A partial reply waits for more data while the timer keeps running.
    if (verdict == StreamProtocol::ReplyVerdict::undecided) {
        return;
    }
    if (verdict == StreamProtocol::ReplyVerdict::accepted) {
        m_phase = Phase::live;
        m_timeout->stop();
        // Anything that followed the accepted reply in the same read is discarded.
        m_socket->readAll();
        // Called under the queue's mutex, which the destructor also takes to clear it: never after this is
        // gone.
        m_queue->setWakeUp([this] { QMetaObject::invokeMethod(this, "pump", Qt::QueuedConnection); });
        emit accepted(m_attempt);
        return;
    }
    fail(StreamProtocol::failureText(verdict));
}

void StreamConnection::onDisconnected() {
    if (m_phase == Phase::handshake) {
        // The server may send its reply and close at once, so a buffered reply is judged before
        // the close is reported.
        if (m_socket->bytesAvailable() > 0) {
            onReadyRead();
            if (m_phase != Phase::handshake) {
                return;
            }
        }
        fail(StreamProtocol::Text::closedDuringHandshake);
    } else if (m_phase == Phase::live) {
        fail(StreamProtocol::Text::connectFailed + QStringLiteral("サーバーが接続を閉じました"));
    } else if (m_phase == Phase::connecting) {
        fail(StreamProtocol::Text::connectFailed + socketErrorText());
    }
}

void StreamConnection::onError(QAbstractSocket::SocketError error) {
    switch (m_phase) {
    case Phase::connecting:
        fail(StreamProtocol::Text::connectFailed + socketErrorText());
        break;
    case Phase::handshake:
        // A remote close during the handshake goes through onDisconnected, so a reply already
        // buffered is still judged.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            onDisconnected();
        } else {
            fail(StreamProtocol::Text::receiveFailed + socketErrorText());
        }
        break;
    case Phase::live:
        fail(StreamProtocol::Text::connectFailed + socketErrorText());
        break;
    case Phase::ended:
        break;
    }
}

void StreamConnection::onSslErrors(const QList<QSslError>& errors) {
    // Never ignored: the handshake fails after this, and the reason is named.
    QStringList texts;
    for (const QSslError& e : errors) {
        texts << e.errorString();
    }
    // Kept so that socketErrorText names the certificate problem instead of the socket's own text.
    m_sslText = texts.join(QStringLiteral(", "));
}

QString StreamConnection::socketErrorText() const {
    if (!m_sslText.isEmpty()) {
        return m_sslText;
    }
    return m_socket ? m_socket->errorString() : QString();
}

void StreamConnection::fail(const QString& message) {
    // Only the first failure is reported; later calls return here.
    if (m_phase == Phase::ended) {
        return;
    }
    m_phase = Phase::ended;
    m_queue->setWakeUp({});
    if (m_timeout) {
        m_timeout->stop();
    }
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    emit failed(m_attempt, message);
}

void StreamConnection::pump() {
    if (m_phase != Phase::live || !m_socket) {
        return;
    }
    // Writing stops once the socket holds socketBacklogBytes unsent. Each bytesWritten signal
    // calls pump again as the socket drains, so the backlog waits in the queue, where old runs can
    // be dropped.
    while (m_socket->bytesToWrite() < socketBacklogBytes) {
        const QByteArray run = m_queue->take();
        if (run.isEmpty()) {
            return;
        }
        if (m_socket->write(run) != run.size()) {
            return; // the error arrives through errorOccurred
        }
        m_bytesWritten += run.size();
    }
}
