/*
 * Uploads a local file to the blob store in two steps. A POST of a blob.generate-client-token body
 * to the service's "upload" call returns a client token. A PUT of the file to the blob base
 * address, authorized with that token, then returns the stored file's "url". Both steps are
 * chained futures, so failures, including one thrown while building the first request, reach the
 * caller through the returned future. uploadArtwork picks a random pathname under "artwork/" and
 * runs the same path.
 */
#include "hosting/HostingAPI.h"
#include "hosting/HostingJson.h"
#include "hosting/HostingNetwork.h"

#include <QFileInfo>
#include <QUuid>

namespace HostingAPI {

UploadProgressDelegate::UploadProgressDelegate(ProgressCallback onProgress)
    : onProgress(std::move(onProgress)) {}

void UploadProgressDelegate::didSendBodyData(qint64 totalBytesSent, qint64 totalBytesExpectedToSend) const {
    // A total below 1 would divide by zero or give a meaningless fraction, so such reports are
    // dropped; 512 of 2048 bytes reports 0.25.
    if (totalBytesExpectedToSend < 1 || !onProgress) {
        return;
    }
    onProgress(double(totalBytesSent) / double(totalBytesExpectedToSend));
}

QString encodeBlobPathname(const QString& pathname) {
    // Characters outside the unreserved set and this list are percent-encoded, "/" included, so
    // "artwork/a b.png" becomes "artwork%2Fa%20b.png" and the whole pathname fits in one query
    // value.
    return QString::fromLatin1(QUrl::toPercentEncoding(pathname, "!$'()*,;:@"));
}

QFuture<QString> uploadBlob(const QString& token, const QString& filePath, const QString& mimeType,
                            const QString& pathname, ProgressCallback progress) {
    QString blobBase;
    QJsonObject body;
    // Anything thrown while reading the addresses or building the body becomes a failed future, so
    // callers handle every error through the future.
    try {
        blobBase = blobBaseURL();
        body = QJsonObject{{"type", "blob.generate-client-token"},
                           {"payload", QJsonObject{{"pathname", pathname},
                                                   {"callbackUrl", base() + QStringLiteral("/upload")},
                                                   {"clientPayload", QJsonValue::Null},
                                                   {"multipart", false}}}};
    } catch (...) {
        return failed<QString>(std::current_exception());
    }
    return request("upload", "POST", token, body)
        .then([=](const QByteArray& reply) {
            const QJsonValue clientToken = replyValue(reply, "clientToken");
            if (!clientToken.isString()) {
                throw HostingAPIError::invalidResponse();
            }
            // Built from text that is already encoded, so the %2F and %20 escapes stay as written
            // and are not encoded a second time.
            const QUrl url = QUrl::fromEncoded(
                (blobBase + QStringLiteral("/api/blob/?pathname=") + encodeBlobPathname(pathname)).toUtf8(),
                QUrl::StrictMode);
            HostingNetwork::Outgoing out;
            out.request = QNetworkRequest(url);
            out.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                     QNetworkRequest::SameOriginRedirectPolicy);
            out.request.setRawHeader("Authorization", "Bearer " + clientToken.toString().toUtf8());
            out.request.setRawHeader("x-api-version", "12");
            out.request.setRawHeader("x-vercel-blob-access", "public");
            out.request.setRawHeader("x-content-type", mimeType.toUtf8());
            out.request.setHeader(QNetworkRequest::ContentTypeHeader, mimeType.toUtf8());
            out.verb = "PUT";
            out.uploadFile = filePath;
            if (progress) {
                UploadProgressDelegate delegate(progress);
                // The delegate is copied into the hook; the hook is set only when a callback was
                // given.
                out.onUploadProgress = [delegate](qint64 sent, qint64 total) {
                    delegate.didSendBodyData(sent, total);
                };
            }
            // A reply that is not HTTP is reported as status 0, and one outside 2xx carries its
            // status and the body's message. A 2xx reply must hold a string "url".
            return HostingNetwork::send(std::move(out)).then([](const HostingNetwork::Incoming& in) {
                if (!in.isHTTP) {
                    throw HostingAPIError::http(0, errorMessage(in.body));
                }
                if (in.status < 200 || in.status > 299) {
                    throw HostingAPIError::http(in.status, errorMessage(in.body));
                }
                const QJsonObject o = HostingJson::parseObject(in.body);
                if (!o.value("url").isString()) {
                    throw HostingAPIError::invalidResponse();
                }
                return o.value("url").toString();
            });
        })
        .unwrap();
}

QFuture<QString> uploadArtwork(const QString& token, const QString& filePath, const QString& mimeType) {
    const QString pathname = QStringLiteral("artwork/") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') +
                             QFileInfo(filePath).suffix();
    return uploadBlob(token, filePath, mimeType, pathname);
}

} // namespace HostingAPI
