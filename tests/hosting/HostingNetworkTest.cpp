#include "hosting/HostingNetwork.h"

#include "HostingFixture.h"
#include "platform/Preferences.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

using TestSupport::await;

namespace {

// An HTTP/1.1 peer on loopback that answers every request in one scripted way and counts what arrives.
class LoopbackPeer {
public:
    enum class Answer {
        closeWithoutReply, // reads the whole request, then closes the connection in order
        resetWithoutReply, // reads the whole request, then resets the connection
        hugeContentLength, // a reply head that announces far more than any JSON reply may hold
        endlessChunks,     // a chunked reply that goes on until the client hangs up (or `streamLimit`)
        redirectThenEcho,  // 307 to "/moved", where the request's body comes back as the reply
    };

    explicit LoopbackPeer(Answer answer) : m_answer(answer) {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket, buffer] { onReadyRead(socket, *buffer); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    m_hungUp = true;
                    socket->deleteLater();
                });
            }
        });
    }

    bool start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Complete requests that arrived, by method.
    int count(const QByteArray& method) const { return m_counts.value(method); }
    int total() const {
        int n = 0;
        for (int c : m_counts) {
            n += c;
        }
        return n;
    }
    qint64 bodyBytesSent() const { return m_sent; }
    bool clientHungUp() const { return m_hungUp; }

    // The most an endless reply sends before it ends by itself.
    qint64 streamLimit = 96LL * 1024 * 1024;

private:
    void onReadyRead(QTcpSocket* socket, QByteArray& buffer) {
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return;
        }
        qint64 length = 0;
        for (const QByteArray& line : buffer.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        if (buffer.size() < headEnd + 4 + length) {
            return;
        }
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf('\r')).split(' ');
        const QByteArray body = buffer.mid(headEnd + 4, length);
        m_counts[requestLine.value(0)] += 1;
        buffer.clear();
        switch (m_answer) {
        case Answer::closeWithoutReply:
            socket->disconnectFromHost();
            break;
        case Answer::resetWithoutReply:
            socket->abort();
            break;
        case Answer::hugeContentLength:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                          "Content-Length: 214748364800\r\n\r\n{\"a\":\"");
            break;
        case Answer::redirectThenEcho:
            if (requestLine.value(1) == "/moved") {
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\n\r\n" + body);
            } else {
                socket->write(
                    "HTTP/1.1 307 Temporary Redirect\r\nLocation: /moved\r\nContent-Length: 0\r\n\r\n");
            }
            break;
        case Answer::endlessChunks:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                          "Transfer-Encoding: chunked\r\n\r\n");
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { feed(socket); });
            feed(socket);
            break;
        }
    }

    // Keeps a little queued on the socket, so the stream costs this side almost no memory.
    void feed(QTcpSocket* socket) {
        static const QByteArray piece = "[" + QByteArray(64 * 1024 - 3, '1') + "],";
        static const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024 &&
               m_sent < streamLimit) {
            socket->write(chunk);
            m_sent += piece.size();
            if (m_sent >= streamLimit) {
                socket->write("0\r\n\r\n");
            }
        }
    }

    Answer m_answer;
    QTcpServer m_server;
    QHash<QByteArray, int> m_counts;
    qint64 m_sent = 0;
    bool m_hungUp = false;
};

} // namespace

class HostingNetworkTest : public HostingFixture {};

// A call whose connection closes before any reply arrives reaches the service once and fails with the
// transport's error; Qt would otherwise send it again on a fresh connection, and a show, an episode or a
// booking would be made twice.
TEST_F(HostingNetworkTest, aDroppedConnectionNeverSendsAChangeTwice) {
    struct Case {
        QByteArray method;
        bool withBody;
    };
    const Case cases[] = {{"POST", true},  {"POST", false},   {"PUT", true},
                          {"PATCH", true}, {"DELETE", false}, {"DELETE", true}};
    for (const auto answer :
         {LoopbackPeer::Answer::closeWithoutReply, LoopbackPeer::Answer::resetWithoutReply}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.method.toStdString() + (c.withBody ? " with a body" : " without a body") +
                         (answer == LoopbackPeer::Answer::closeWithoutReply ? ", closed" : ", reset"));
            LoopbackPeer peer(answer);
            ASSERT_TRUE(peer.start());
            Preferences::shared().setString(HostingAPI::baseURLKey, peer.baseURL());
            const auto body = c.withBody ? std::optional(QJsonObject{{"title", "第1回"}}) : std::nullopt;
            const DomainError e = failureOf(HostingAPI::request("shows/s/episodes", c.method, token, body));
            EXPECT_EQ(e.domain(), ErrorDomains::network);
            EXPECT_EQ(e.code(), int(QNetworkReply::RemoteHostClosedError));
            TestSupport::spin(100);
            EXPECT_EQ(peer.count(c.method), 1);
            EXPECT_EQ(peer.total(), 1);
        }
    }
}

TEST_F(HostingNetworkTest, aDroppedBlobUploadIsNotSentAgain) {
    LoopbackPeer blobStore(LoopbackPeer::Answer::closeWithoutReply);
    ASSERT_TRUE(blobStore.start());
    Preferences::shared().setString(HostingAPI::blobURLKey, blobStore.baseURL());
    const QString path = writeFile("take.m4a", QByteArray(300'000, 'a'));
    const DomainError e = failureOf(HostingAPI::uploadBlob(token, path, "audio/mp4", "audio/take.m4a"));
    EXPECT_EQ(e.domain(), ErrorDomains::network);
    EXPECT_EQ(e.code(), int(QNetworkReply::RemoteHostClosedError));
    TestSupport::spin(100);
    EXPECT_EQ(blobStore.count("PUT"), 1);
    EXPECT_EQ(blobStore.total(), 1);
}

// Changes still go through whole on a connection kept alive from an earlier call.
TEST_F(HostingNetworkTest, changesStillArriveWholeOnReusedConnections) {
    for (int i = 0; i < 3; ++i) {
        await(HostingAPI::userInfo(token));
        const QByteArray sent = QByteArray::number(i).repeated(1000);
        const auto reply =
            await(HostingAPI::requestRaw("probe", "POST", token, QJsonObject{{"n", QString(sent)}}));
        EXPECT_EQ(reply.status, 404);
        EXPECT_EQ(server.requests().last().json().value("n").toString(), QString(sent));
    }
    server.scriptReply("DELETE", "/api/v1/probe", 204, "");
    EXPECT_EQ(await(HostingAPI::request("probe", "DELETE", token)), QByteArray());
    EXPECT_EQ(server.requestsTo("DELETE", "/api/v1/probe").size(), 1);
}

// Following a redirect would send the change again, so a redirect is the reply.
TEST_F(HostingNetworkTest, aChangeIsNotTakenAlongARedirect) {
    LoopbackPeer peer(LoopbackPeer::Answer::redirectThenEcho);
    ASSERT_TRUE(peer.start());
    Preferences::shared().setString(HostingAPI::baseURLKey, peer.baseURL());
    const QJsonObject body{{"slotStart", "2025-01-01T10:00:00Z"}};
    const DomainError e = failureOf(HostingAPI::request("live/book", "POST", token, body));
    EXPECT_TRUE(HostingAPIError::isHTTPStatus(e, 307));
    TestSupport::spin(100);
    EXPECT_EQ(peer.count("POST"), 1);
    EXPECT_EQ(peer.total(), 1);
}

TEST_F(HostingNetworkTest, aReplyAnnouncingMoreThanTheCapFailsAtOnce) {
    LoopbackPeer peer(LoopbackPeer::Answer::hugeContentLength);
    ASSERT_TRUE(peer.start());
    Preferences::shared().setString(HostingAPI::baseURLKey, peer.baseURL());
    const DomainError e = failureOf(HostingAPI::request("me", "GET", token));
    EXPECT_EQ(e.domain(), ErrorDomains::hostingAPI);
    EXPECT_EQ(e.code(), 0);
    EXPECT_EQ(e.localizedDescription(), HostingAPIError::invalidResponse().localizedDescription());
    TestSupport::spin(100);
    EXPECT_TRUE(peer.clientHungUp());
}

TEST_F(HostingNetworkTest, aStreamedReplyIsCutOffAtTheCap) {
    for (const QByteArray method : {"GET", "POST"}) {
        SCOPED_TRACE(method.toStdString());
        LoopbackPeer peer(LoopbackPeer::Answer::endlessChunks);
        ASSERT_TRUE(peer.start());
        Preferences::shared().setString(HostingAPI::baseURLKey, peer.baseURL());
        const DomainError e = failureOf(HostingAPI::request("shows", method, token, std::nullopt));
        EXPECT_EQ(e.domain(), ErrorDomains::hostingAPI);
        EXPECT_EQ(e.code(), 0);
        TestSupport::spin(200);
        EXPECT_TRUE(peer.clientHungUp());
        // The cap, plus what the sockets and the transport's buffers hold on the way.
        EXPECT_LT(peer.bodyBytesSent(), HostingNetwork::replyCap + 24LL * 1024 * 1024);
        EXPECT_LT(peer.bodyBytesSent(), peer.streamLimit);
    }
}

TEST_F(HostingNetworkTest, aReplyJustUnderTheCapIsRead) {
    LoopbackPeer peer(LoopbackPeer::Answer::endlessChunks);
    peer.streamLimit = HostingNetwork::replyCap - 64 * 1024;
    ASSERT_TRUE(peer.start());
    Preferences::shared().setString(HostingAPI::baseURLKey, peer.baseURL());
    const QByteArray body = await(HostingAPI::request("shows", "GET", token));
    EXPECT_EQ(body.size(), peer.bodyBytesSent());
    EXPECT_TRUE(body.startsWith("[1111"));
}
