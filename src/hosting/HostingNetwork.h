#pragma once

// The one HTTP client of the hosting service: a network thread of its own with one QNetworkAccessManager.
//
// Design note
// - Calls may come from any thread. Each send() hands a request to the network thread and returns a
//   QFuture at once; the future is finished on the network thread. Continuations without a context object
//   therefore run there; callers that touch QObjects continue with .then(context, …).
// - Nothing is cached, nothing is retried. An upload is streamed from its file, a download into its file:
//   neither is held in memory whole. Every other reply is held in memory, and one that announces or brings
//   more than replyCap bytes is cut off there and fails as an invalid response.
// - A request that changes something (every verb but GET and HEAD) reaches the service at most once: when
//   its connection closes before a reply, it fails with the transport's error instead of being sent again
//   by Qt's HTTP layer (which would, for any verb, on a fresh connection); it follows no redirect either,
//   a redirect is its reply.
//   A read may still be sent again that way: it changes nothing, and it covers a kept-alive connection that
//   the server closed just as the request went out.
// - The thread stops with the application object (its NAM is deleted on the thread that made it).

#include <QByteArray>
#include <QFuture>
#include <QNetworkRequest>
#include <QString>
#include <functional>

namespace HostingNetwork {

struct Outgoing {
    QNetworkRequest request;
    QByteArray verb;
    // The request body, when hasBody is set.
    QByteArray body;
    bool hasBody = false;
    // When set, the body is this file, streamed from disk (Content-Length from its size).
    QString uploadFile;
    // Called on the network thread for every upload progress event.
    std::function<void(qint64 sent, qint64 total)> onUploadProgress;
    // When set, the reply body is written into this file instead of being returned; more than downloadCap
    // bytes abort the transfer with a HostingErrors::download error.
    QString downloadFile;
    qint64 downloadCap = 0;
};

struct Incoming {
    QByteArray body; // empty when it went to Outgoing::downloadFile
    int status = 0;
    bool isHTTP = false;
    QUrl finalURL;
};

// Sends `out` on the network thread. Fails with the transport's error (ErrorDomains::network) when no HTTP
// reply arrived; every HTTP reply, whatever its status, is a result.
QFuture<Incoming> send(Outgoing out);

// The most a reply held in memory (everything but a download into a file) may carry.
inline constexpr qint64 replyCap = 8LL * 1024 * 1024;

// The idle limit of every exchange.
inline constexpr int idleTimeoutMs = 60'000;

} // namespace HostingNetwork
