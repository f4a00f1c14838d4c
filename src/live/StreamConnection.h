#pragma once

// One attempt's connection to the stream server, living on the streamer's network thread: it connects
// (TCP, or TLS with the system's certificate authorities and host-name verification), sends the SOURCE
// request, judges the reply, and while live writes the send queue's runs to the socket.
//
// Design note
// - Everything here runs on the network thread; the streamer talks to it only through queued calls, and it
//   answers through its signals (queued to the main thread), each carrying the attempt's number so that the
//   streamer can drop what an earlier attempt says late.
// - Connecting and the handshake together must finish within handshakeTimeoutMs; after that the attempt
//   fails with a fixed text. A TLS error is never ignored: it fails the attempt.
// - While live, runs are written only while the socket holds less than socketBacklogBytes, so audio waits
//   (and is dropped when it has waited too long) in the bounded send queue, never in the socket.
// - Nothing is logged: the request carries the stream account.

#include "hosting/LiveRecords.h"
#include "live/SendQueue.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class QSslError;

class StreamConnection : public QObject {
    Q_OBJECT

public:
    static constexpr int handshakeTimeoutMs = 15'000;
    static constexpr qint64 socketBacklogBytes = 64 * 1024;

    StreamConnection(const LiveConnection& connection, quint64 attempt, std::shared_ptr<SendQueue> queue,
                     int timeoutMs = handshakeTimeoutMs);
    ~StreamConnection() override;

    // Network thread.
    Q_INVOKABLE void open();
    // Network thread: stops writing, closes the socket and deletes this object.
    Q_INVOKABLE void shutDown();
    // Network thread: writes what the queue holds while the socket has room.
    Q_INVOKABLE void pump();

    // Bytes written to the socket while live (network thread; read after it ends).
    qint64 bytesWritten() const { return m_bytesWritten; }

signals:
    void accepted(quint64 attempt);
    void failed(quint64 attempt, const QString& message);

private:
    enum class Phase { connecting, handshake, live, ended };
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onSslErrors(const QList<QSslError>& errors);
    void fail(const QString& message);
    QString socketErrorText() const;

    LiveConnection m_connection;
    const quint64 m_attempt;
    const int m_timeoutMs;
    std::shared_ptr<SendQueue> m_queue;
    QAbstractSocket* m_socket = nullptr;
    QTimer* m_timeout = nullptr;
    Phase m_phase = Phase::connecting;
    QByteArray m_reply;
    QString m_sslText;
    qint64 m_bytesWritten = 0;
};
