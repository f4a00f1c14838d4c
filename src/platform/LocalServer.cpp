/*
 * Checks model-server addresses and makes blocking HTTP requests to them. parseAddress accepts
 * https, or http to a loopback host, with no user info, query or fragment, and endpoint() builds
 * "<address>/v1<call>" from such an address. post() and get() share send(), which runs a local
 * event loop until the reply finishes, the deadline passes, the reply grows past its byte limit or
 * the caller cancels, and then sorts the result into one outcome. FormData builds a
 * multipart/form-data body under a random boundary.
 */
#include "platform/LocalServer.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUuid>

namespace LocalServer {

bool isLoopbackHost(const QString& host) {
    // localhost is matched by name because QHostAddress parses only literal addresses; any other
    // host name gives a null address and is refused for http.
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isAcceptableAddress(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("https") ||
           (scheme == QStringLiteral("http") && isLoopbackHost(url.host()));
}

QUrl parseAddress(const QString& text) {
    QString trimmed = text.trimmed();
    while (trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    if (trimmed.isEmpty()) {
        return {};
    }
    // StrictMode makes QUrl report malformed text as invalid instead of correcting it, so such
    // text is refused.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!isAcceptableAddress(url) || url.hasQuery() || url.hasFragment()) {
        return {};
    }
    return url;
}

QUrl endpoint(const QString& address, const QString& call) {
    QUrl url = parseAddress(address);
    if (!url.isValid()) {
        return {};
    }
    QString path = url.path();
    if (!path.endsWith(QStringLiteral("/v1"))) {
        path += QStringLiteral("/v1");
    }
    url.setPath(path + call);
    return url;
}

namespace {

// One request (a POST with `contentType` and `body`, or a GET when `contentType` is empty), waited for.
PostResult send(const QUrl& url, const QByteArray& contentType, const QByteArray& body,
                const PostOptions& options) {
    PostResult result;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    if (!contentType.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    }
    request.setRawHeader("Accept", "application/json");
    // Redirects are not followed, so a 3xx status comes back as a replied result.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = contentType.isEmpty() ? manager.get(request) : manager.post(request, body);

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QTimer poll;
    bool timedOut = false;
    bool cancelled = false;
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    // The flag makes sure that a reply over maximumReplyBytes is aborted only once, even though
    // later progress signals keep arriving.
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        if (received > options.maximumReplyBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    // The cancel check is a plain function rather than a signal, so it is polled every 50 ms while
    // the loop runs.
    if (options.isCancelled) {
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!cancelled && options.isCancelled()) {
                cancelled = true;
                reply->abort();
            }
        });
        poll.start(50);
    }
    // The timeout is raised to at least 1 ms, so a zero or negative value still gives a deadline
    // that fires.
    deadline.start(std::max(1, options.timeoutMs));
    // If the reply had already finished, its finished signal would have fired before the
    // connection existed, and exec() would then wait until the deadline.
    if (!reply->isFinished()) {
        loop.exec();
    }
    deadline.stop();
    poll.stop();

    // These flags are checked before the reply's error, because an abort ends the reply with a
    // cancellation error that would otherwise read as a connection failure.
    if (cancelled) {
        result.outcome = PostResult::Outcome::cancelled;
    } else if (timedOut) {
        result.outcome = PostResult::Outcome::timedOut;
    } else if (tooLarge) {
        result.outcome = PostResult::Outcome::tooLarge;
    } else {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Qt's error codes from ContentAccessDenied upward are content, protocol and server
        // errors, so a 404 or 500 reply with a status counts as replied, while socket and proxy
        // errors do not.
        if (status.isValid() && (reply->error() == QNetworkReply::NoError ||
                                 reply->error() >= QNetworkReply::ContentAccessDenied)) {
            // An HTTP error status is still a whole reply; transport failures have no status.
            result.outcome = PostResult::Outcome::replied;
            result.status = status.toInt();
            result.body = reply->readAll();
            // The Server header has its whitespace collapsed and is cut to 120 characters.
            result.server = QString::fromUtf8(reply->rawHeader("Server")).simplified().left(120);
        } else {
            result.outcome = PostResult::Outcome::connection;
        }
    }
    // The reason is stored for every outcome, including a reply that succeeded.
    result.reason = reply->errorString();
    delete reply;
    return result;
}

} // namespace

PostResult post(const QUrl& url, const QByteArray& contentType, const QByteArray& body,
                const PostOptions& options) {
    // An empty content type would make send() issue a GET, so post() replaces it with
    // application/octet-stream.
    return send(url, contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType, body,
                options);
}

PostResult get(const QUrl& url, const PostOptions& options) {
    return send(url, {}, {}, options);
}

// The boundary is "zs-" followed by a UUID's 32 hex digits, which makes it unlikely to appear
// inside field or file data; body() does not check for it.
FormData::FormData() : m_boundary("zs-" + QUuid::createUuid().toByteArray(QUuid::Id128)) {}

namespace {
// Quotes a name for a Content-Disposition parameter: no quote, backslash or line break survives.
QByteArray quoted(const QString& text) {
    QByteArray bytes = text.toUtf8();
    for (char& c : bytes) {
        // Replacement is done byte by byte; these ASCII bytes never occur inside multibyte UTF-8
        // sequences, so other characters survive intact.
        if (c == '"' || c == '\\' || c == '\r' || c == '\n') {
            c = '_';
        }
    }
    return '"' + bytes + '"';
}
} // namespace

void FormData::addField(const QString& name, const QString& value) {
    m_parts += "--" + m_boundary + "\r\nContent-Disposition: form-data; name=" + quoted(name) + "\r\n\r\n" +
               value.toUtf8() + "\r\n";
}

void FormData::addFile(const QString& name, const QString& fileName, const QByteArray& contentType,
                       const QByteArray& data) {
    m_parts += "--" + m_boundary + "\r\nContent-Disposition: form-data; name=" + quoted(name) +
               "; filename=" + quoted(fileName) + "\r\nContent-Type: " + contentType + "\r\n\r\n" + data +
               "\r\n";
}

QByteArray FormData::contentType() const {
    return "multipart/form-data; boundary=" + m_boundary;
}

QByteArray FormData::body() const {
    // The closing "--boundary--" line ends the body; with no parts added, the body is that line
    // alone.
    return m_parts + "--" + m_boundary + "--\r\n";
}

} // namespace LocalServer
