#pragma once

// A stand-in of an identity provider's authorisation page on loopback, for the web sign-in tests.
//
// GET /authorize answers with a page that, once loaded, sends the browser on to the redirect address given
// in "redirect_uri" with "#id_token=<token>&state=<state>" (the state copied from the request), as a
// provider does after the user has signed in. With an error set, the fragment carries "error=<code>"
// instead. Every request is recorded; the callback address itself answers 200 so a test can tell whether
// the browser (wrongly) loaded it.

#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

class LoopbackAuthorizationPage : public QObject {
public:
    explicit LoopbackAuthorizationPage(QString token) : m_token(std::move(token)) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    void setError(const QString& code) { m_error = code; }
    // The paths requested, in order ("/authorize", "/favicon.ico", …).
    const QList<QUrl>& requests() const { return m_requests; }

private:
    void answer(QTcpSocket* socket) {
        m_buffer[socket] += socket->readAll();
        if (!m_buffer[socket].contains("\r\n\r\n")) {
            return;
        }
        const QByteArray head = m_buffer.take(socket);
        const QByteArray target = head.split(' ').value(1);
        const QUrl url(base() + QString::fromUtf8(target));
        m_requests.append(url);
        QByteArray body;
        QByteArray type = "text/html; charset=utf-8";
        if (url.path() == QStringLiteral("/authorize")) {
            const QUrlQuery q(url);
            const QString redirect = q.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
            const QString state = q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
            const QString fragment =
                m_error.isEmpty()
                    ? QStringLiteral("id_token=") + QString::fromUtf8(QUrl::toPercentEncoding(m_token)) +
                          QStringLiteral("&state=") + QString::fromUtf8(QUrl::toPercentEncoding(state))
                    : QStringLiteral("error=") + m_error + QStringLiteral("&state=") +
                          QString::fromUtf8(QUrl::toPercentEncoding(state));
            body = "<html><body><p>Signing in…</p><script>setTimeout(function(){location.href=" +
                   QByteArray("\"") + (redirect + QStringLiteral("#") + fragment).toUtf8() +
                   "\";}, 50);</script></body></html>";
        } else {
            body = "<html><body>callback</body></html>";
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QString m_token;
    QString m_error;
    QList<QUrl> m_requests;
    QHash<QTcpSocket*, QByteArray> m_buffer;
};
