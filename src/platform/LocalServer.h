#pragma once

// What the clients of the servers a user runs on their own computer share: the rule for their addresses,
// and one blocking HTTP request (POST or GET) with a deadline, cancellation and a bound on the reply.
//
// Design note
// - An address is acceptable when it is https with a host, or plain http to a loopback host ("localhost",
//   127.0.0.0/8, ::1): whatever the user names, nothing travels unencrypted off this computer. The hosting
//   client applies the same rule to its own address.
// - post() blocks the calling thread (a worker, never the main thread) while it runs a private event loop
//   of its own. Redirects are not followed: a 3xx reply is a reply like any other, so a server cannot send
//   the request on to another host.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace LocalServer {

// True for a loopback host name or address ("localhost", 127.0.0.0/8, ::1).
bool isLoopbackHost(const QString& host);
// True for an https address with a host, or an http one whose host is loopback.
bool isAcceptableAddress(const QUrl& url);
// The address as typed in the settings (trimmed, without trailing "/"), or an invalid URL when `text` is
// empty or not acceptable.
QUrl parseAddress(const QString& text);
// The address of one call of an OpenAI-compatible server: the typed address with "/v1" (unless it ends so)
// and `call` ("/chat/completions"); an invalid URL when the address is not acceptable.
QUrl endpoint(const QString& address, const QString& call);

struct PostResult {
    enum class Outcome {
        replied,    // `status` and `body` hold the server's reply, whatever its status
        connection, // no connection, or the connection broke before a whole reply
        timedOut,   // no whole reply before the deadline
        cancelled,  // the caller's isCancelled said so
        tooLarge,   // the reply grew past the bound
    };
    Outcome outcome = Outcome::connection;
    int status = 0;
    QByteArray body;
    // The transport's own reason (for the log; never shown as it stands).
    QString reason;
    // The reply's "Server" header as the server names itself (at most 120 characters), when replied.
    QString server;
};

struct PostOptions {
    int timeoutMs = 120'000;
    qint64 maximumReplyBytes = 16 * 1024 * 1024;
    // Asked every 50 ms while waiting; true ends the request.
    std::function<bool()> isCancelled;
};

// Sends `body` with `contentType` to `url` and waits for the whole reply. Any thread; blocks.
PostResult post(const QUrl& url, const QByteArray& contentType, const QByteArray& body,
                const PostOptions& options = {});

// Asks `url` with a GET and waits for the whole reply, as post() does. Any thread; blocks.
PostResult get(const QUrl& url, const PostOptions& options = {});

// A multipart/form-data body built part by part.
class FormData {
public:
    FormData();
    void addField(const QString& name, const QString& value);
    void addFile(const QString& name, const QString& fileName, const QByteArray& contentType,
                 const QByteArray& data);
    QByteArray contentType() const;
    // The whole body with its closing boundary.
    QByteArray body() const;

private:
    QByteArray m_boundary;
    QByteArray m_parts;
};

} // namespace LocalServer
