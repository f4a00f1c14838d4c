#pragma once

// A stream server on loopback that plays a script: it accepts one connection, reads the request header,
// then sends the scripted pieces (each after its delay) and finally closes, holds the connection open, or
// keeps reading what the client streams. It runs on a thread of its own, so that the client's event loop
// and the server never wait for each other (a test may even block the main thread while the server
// answers).

#include <QByteArray>
#include <QList>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class ScriptedStreamServer {
public:
    struct Piece {
        QByteArray bytes;
        int delayMs = 0;
    };
    enum class After { close, hold, readStream };

    // With `replyAtOnce`, the pieces go out as soon as the client connects, before any request.
    ScriptedStreamServer(QList<Piece> pieces, After after, bool replyAtOnce = false)
        : m_pieces(std::move(pieces)), m_after(after), m_replyAtOnce(replyAtOnce) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~ScriptedStreamServer() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        ::close(m_listen);
    }

    quint16 port() const { return m_port; }
    // The request header as received (up to and including the empty line).
    QByteArray request() const {
        std::lock_guard lock(m_mutex);
        return m_request;
    }
    // What the client sent after the request header.
    QByteArray streamed() const {
        std::lock_guard lock(m_mutex);
        return m_streamed;
    }
    bool clientClosed() const { return m_clientClosed; }
    bool gotRequest() const { return m_gotRequest; }
    // Closes the held connection now (the client sees the server going away).
    void dropConnection() { m_dropNow = true; }

private:
    bool waitReadable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    void run() {
        int client = -1;
        while (!m_stop && client < 0) {
            if (waitReadable(m_listen, 20)) {
                client = ::accept(m_listen, nullptr, nullptr);
            }
        }
        if (client < 0) {
            return;
        }
        QByteArray header;
        char buffer[65536];
        if (m_replyAtOnce) {
            for (const Piece& piece : m_pieces) {
                ::send(client, piece.bytes.constData(), size_t(piece.bytes.size()), MSG_NOSIGNAL);
            }
            m_pieces.clear();
        }
        while (!m_stop && !header.contains("\r\n\r\n")) {
            if (!waitReadable(client, 20)) {
                continue;
            }
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(client);
                m_clientClosed = true;
                return;
            }
            header.append(buffer, n);
        }
        const qsizetype end = header.indexOf("\r\n\r\n") + 4;
        {
            std::lock_guard lock(m_mutex);
            m_request = header.left(end);
            m_streamed = header.mid(end);
        }
        m_gotRequest = true;
        for (const Piece& piece : m_pieces) {
            std::this_thread::sleep_for(std::chrono::milliseconds(piece.delayMs));
            ::send(client, piece.bytes.constData(), size_t(piece.bytes.size()), MSG_NOSIGNAL);
        }
        if (m_after == After::close) {
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
            return;
        }
        while (!m_stop && !m_dropNow) {
            if (!waitReadable(client, 20)) {
                continue;
            }
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                m_clientClosed = true;
                break;
            }
            if (m_after == After::readStream) {
                std::lock_guard lock(m_mutex);
                m_streamed.append(buffer, n);
            }
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }

    QList<Piece> m_pieces;
    After m_after;
    bool m_replyAtOnce;
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_dropNow{false};
    std::atomic<bool> m_clientClosed{false};
    std::atomic<bool> m_gotRequest{false};
    mutable std::mutex m_mutex;
    QByteArray m_request;
    QByteArray m_streamed;
};
