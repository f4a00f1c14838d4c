/*
 * Sends the two AI requests through request() and checks each reply's shape before turning it into
 * records. aiTopics() posts numbered text blocks and reads back titled groups of block indexes.
 * generateAudio() asks the service for a sound and validates the audio address it returns. It then
 * downloads the audio in a second network call into a ".part" file in the temporary folder,
 * renamed only after a 2xx reply. Every failure, including those raised before anything is sent,
 * reaches the caller as an exception in the returned future.
 */
#include "hosting/HostingAPI.h"
#include "hosting/HostingJson.h"
#include "hosting/HostingNetwork.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"
#include "platform/LocalServer.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace HostingAPI {

QFuture<QList<TopicGroup>> aiTopics(const QString& token, const QList<TopicBlock>& blocks) {
    QJsonArray items;
    for (const auto& b : blocks) {
        items.append(QJsonObject{{"index", b.index}, {"text", b.text}});
    }
    return request("ai/topics", "POST", token, QJsonObject{{"blocks", items}})
        .then([](const QByteArray& body) {
            const QJsonValue groups = replyValue(body, "groups");
            // A missing or non-array "groups", or any entry that is not an object, fails the whole
            // call. An object with a bad title or index list is only skipped.
            if (!groups.isArray()) {
                throw HostingAPIError::invalidResponse();
            }
            QList<TopicGroup> out;
            for (const QJsonValue& g : groups.toArray()) {
                if (!g.isObject()) {
                    throw HostingAPIError::invalidResponse();
                }
                const QJsonObject o = g.toObject();
                if (!o.value("title").isString() || !o.value("blockIndexes").isArray()) {
                    continue;
                }
                TopicGroup group{o.value("title").toString(), {}};
                // A group is kept only if every index is an integer. For [1, "x", 3] the loop
                // stops at "x" and the whole group is dropped, not kept as [1].
                bool whole = true;
                for (const QJsonValue& i : o.value("blockIndexes").toArray()) {
                    const auto index = HostingJson::integerValue(i);
                    if (!index) {
                        whole = false;
                        break;
                    }
                    group.blockIndexes.append(*index);
                }
                if (whole) {
                    out.append(group);
                }
            }
            return out;
        });
}

namespace {

// The generated audio's address: https, or plain http only while the service itself is on loopback
// (local development and tests) and the audio host is loopback too.
bool isAcceptableAudioURL(const QUrl& url, const QString& serviceBase) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https")) {
        return true;
    }
    return scheme == QStringLiteral("http") && LocalServer::isLoopbackHost(url.host()) &&
           LocalServer::isLoopbackHost(QUrl(serviceBase).host());
}

} // namespace

QFuture<GeneratedAudioFile> generateAudio(const QString& token, const QString& kind, const QString& prompt,
                                          double durationSec) {
    // The service address is read before any request for two reasons. A configuration error then
    // becomes a failed future instead of a throw from this call. The later audio-address check
    // also compares against this same address.
    QString serviceBase;
    QJsonObject body;
    try {
        serviceBase = serviceBaseURL();
        body = QJsonObject{{"kind", kind},
                           {"prompt", prompt},
                           {"durationSec", HostingJson::finiteDouble(durationSec, "durationSec")}};
    } catch (...) {
        return failed<GeneratedAudioFile>(std::current_exception());
    }
    return request("ai/generate-audio", "POST", token, body)
        .then([=](const QByteArray& reply) {
            const QJsonObject o = HostingJson::parseObject(reply);
            const QJsonValue address = o.value("audioURL");
            if (!address.isString()) {
                throw HostingAPIError::invalidResponse();
            }
            const QUrl url(address.toString(), QUrl::StrictMode);
            if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
                throw HostingAPIError::invalidResponse();
            }
            if (!isAcceptableAudioURL(url, serviceBase)) {
                throw DomainError(
                    HostingErrors::download, 3,
                    QStringLiteral("生成された音声のアドレスが安全な接続(https)ではありません"));
            }
            // A missing "usage", a missing "remainingThisMonth" or a non-integer value all give 0.
            qint64 remaining = 0;
            if (o.value("usage").isObject()) {
                remaining = HostingJson::integerValue(o.value("usage").toObject().value("remainingThisMonth"))
                                .value_or(0);
            }

            const QString folder = AppPaths::temporaryFolder();
            // The UUID gives each generation its own file name, so two generations of the same
            // kind do not collide.
            const QString name = FileSafety::safeFileName(
                QStringLiteral("gen-%1-%2.mp3")
                    .arg(kind, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
            const QString destination = QDir(folder).filePath(name);
            const QString partial = destination + QStringLiteral(".part");

            HostingNetwork::Outgoing out;
            out.request = QNetworkRequest(url);
            // Qt's NoLessSafeRedirectPolicy refuses a redirect from https to http, so a redirect
            // cannot take the download off the https scheme checked above.
            out.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                     QNetworkRequest::NoLessSafeRedirectPolicy);
            out.verb = "GET";
            out.downloadFile = partial;
            out.downloadCap = generatedAudioSizeCap;
            // The continuation returns this inner future. The final .unwrap() flattens the
            // nesting, so the caller's future finishes only after the download.
            return HostingNetwork::send(std::move(out)).then([=](const HostingNetwork::Incoming& in) {
                if (!in.isHTTP || in.status < 200 || in.status > 299) {
                    QFile::remove(partial);
                    throw HostingAPIError::invalidResponse();
                }
                // QFile::rename fails when the target exists, so an older file of that name is
                // removed first. Writing to ".part" means a refused download never sits under the
                // final name.
                QFile::remove(destination);
                if (!QFile::rename(partial, destination)) {
                    QFile::remove(partial);
                    throw DomainError(HostingErrors::download, 2,
                                      QStringLiteral("ダウンロードしたファイルを保存できませんでした"));
                }
                return GeneratedAudioFile{destination, remaining};
            });
        })
        .unwrap();
}

} // namespace HostingAPI
