/*
 * Builds and sends the hosting service's requests and reads the parts common to their replies. On
 * each call, the service and blob addresses are read from the preferences and checked. buildURL()
 * joins base() with the percent-encoded path. requestRaw() adds the token and JSON body and hands
 * the request to HostingNetwork. request() adds the 2xx check on top, turning error replies into
 * HostingAPIError::http with errorMessage() as the text. replyValue() is the shared first step of
 * reading a reply's fields.
 */
#include "hosting/HostingAPI.h"

#include "hosting/HostingJson.h"
#include "hosting/HostingNetwork.h"
#include "platform/LocalServer.h"
#include "platform/Preferences.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>

namespace HostingAPI {

namespace {

// All trailing slashes are stripped so that appending "/api/v1" never doubles one. A query,
// fragment or user info is refused because the path is appended to this text as it stands and
// would otherwise land inside them.
QString configuredURL(const QString& key, const QString& fallback) {
    QString text = Preferences::shared().stringValue(key).value_or(fallback).trimmed();
    while (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!isAcceptableServiceURL(url) || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) {
        throw DomainError(
            HostingErrors::configuration, 1,
            QStringLiteral(
                "ホスティングサービスのアドレス「%1」は使えません。https のアドレスを設定してください")
                .arg(text));
    }
    return text;
}

// The path's "/" stay separators and a "%" is taken as an escape already made (segment()); every other
// byte that a path does not allow is percent-encoded.
QByteArray encodePath(const QString& path) {
    // A space becomes "%20" and "é" (UTF-8 C3 A9) becomes "%C3%A9". The hex from
    // QByteArray::number is lower case and may be one digit, so 0x0A goes "a" → "0a" → "0A".
    static const QByteArray kept = "/%!$&'()*+,;=:@-._~";
    QByteArray out;
    for (const char c : path.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || kept.contains(c)) {
            out += c;
        } else {
            out += '%' + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        }
    }
    return out;
}

QUrl buildURL(const QString& path) {
    // base() can throw the configuration error. StrictMode rejects a "%" that is not followed by
    // two hex digits, which then surfaces as the validation error.
    const QUrl url = QUrl::fromEncoded(base().toUtf8() + '/' + encodePath(path), QUrl::StrictMode);
    if (!url.isValid()) {
        throw HostingErrors::validationError(QStringLiteral("送信先のアドレスを組み立てられませんでした"));
    }
    return url;
}

} // namespace

bool isAcceptableServiceURL(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("https") ||
           (scheme == QStringLiteral("http") && LocalServer::isLoopbackHost(url.host()));
}

QString serviceBaseURL() {
    return configuredURL(baseURLKey, defaultBaseURL);
}

QString base() {
    return serviceBaseURL() + QStringLiteral("/api/v1");
}

QString blobBaseURL() {
    return configuredURL(blobURLKey, defaultBlobURL);
}

QString segment(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

bool isValidSlug(const QString& slug) {
    // "a" and "my-show" match; "-a", "a-" and "A" do not. One end character, at most 61 in the
    // middle and one end character give at most 63 in all.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$"));
    return pattern.match(slug).hasMatch();
}

void requireValidSlug(const QString& slug) {
    if (!isValidSlug(slug)) {
        throw HostingErrors::validationError(
            QStringLiteral("スラッグには半角の英小文字・数字・ハイフンだけを使い、先頭と末尾は英数字にしてく"
                           "ださい(63文字まで)"));
    }
}

QFuture<RawReply> requestRaw(const QString& path, const QByteArray& method,
                             const std::optional<QString>& token, const std::optional<QJsonObject>& body) {
    // Everything that can throw before sending (the address, the URL, requireWritable) is inside
    // the try, so a caller always gets a future, failed if need be.
    try {
        HostingNetwork::Outgoing out;
        out.request = QNetworkRequest(buildURL(path));
        // Qt's SameOriginRedirectPolicy follows a redirect only to the same scheme, host and port,
        // so the bearer token is not carried to another origin.
        out.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::SameOriginRedirectPolicy);
        out.verb = method;
        if (token) {
            out.request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        }
        if (body) {
            HostingJson::requireWritable(*body);
            out.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
            out.hasBody = true;
            out.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        }
        return HostingNetwork::send(std::move(out)).then([](const HostingNetwork::Incoming& in) {
            if (!in.isHTTP) {
                throw HostingAPIError::invalidResponse();
            }
            return RawReply{in.body, in.status};
        });
    } catch (...) {
        return failed<RawReply>(std::current_exception());
    }
}

QFuture<QByteArray> request(const QString& path, const QByteArray& method,
                            const std::optional<QString>& token, const std::optional<QJsonObject>& body) {
    return requestRaw(path, method, token, body).then([](const RawReply& reply) {
        // A 204 passes, but 304 or 404 becomes HostingAPIError::http with the status and the
        // service's message.
        if (reply.status < 200 || reply.status > 299) {
            throw HostingAPIError::http(reply.status, errorMessage(reply.body));
        }
        return reply.body;
    });
}

QString errorMessage(const QByteArray& body) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    // A body that is valid JSON but not an object, such as an array, falls through and comes back
    // as its raw text.
    if (parseError.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonObject o = doc.object();
        if (o.value("message").isString()) {
            return o.value("message").toString();
        }
        const QJsonValue error = o.value("error");
        if (error.isObject()) {
            const QJsonObject e = error.toObject();
            if (e.value("message").isString()) {
                return e.value("message").toString();
            }
            if (e.value("code").isString()) {
                return e.value("code").toString();
            }
        }
        if (error.isString()) {
            return error.toString();
        }
    }
    // Invalid UTF-8 gives an empty string instead of text with replacement characters. An empty
    // body also gives "".
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return QString();
    }
    return text;
}

QJsonValue replyValue(const QByteArray& body, const QString& key) {
    const QJsonObject o = HostingJson::parseObject(body);
    const auto it = o.constFind(key);
    if (it == o.constEnd()) {
        throw HostingAPIError::invalidResponse();
    }
    return it.value();
}

} // namespace HostingAPI
