/*
 * Builds the CloudTranscriber's hosting adapter. loadToken, uploadBlob and request forward to the
 * keychain and HostingAPI. decodeReply converts a transcription reply into the transcriber's own
 * Reply type.
 */
#include "hosting/HostingCloudClient.h"

#include "hosting/HostingAPI.h"
#include "hosting/HostingErrors.h"
#include "hosting/HostingKeychain.h"
#include "hosting/HostingRecords.h"

#include <QJsonDocument>

CloudTranscriber::HostingClient hostingCloudClient() {
    CloudTranscriber::HostingClient client;
    client.loadToken = [] { return HostingKeychain::load(); };
    client.uploadBlob = [](const QString& token, const QString& filePath, const QString& mimeType,
                           const QString& pathname) {
        return HostingAPI::uploadBlob(token, filePath, mimeType, pathname);
    };
    client.request = [](const QString& path, const QByteArray& method, const QString& token,
                        const QJsonObject& body) { return HostingAPI::request(path, method, token, body); };
    client.decodeReply = [](const QByteArray& body) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        // A body that fails to parse gives a null document, so it and any non-object body are both
        // reported as an invalid response.
        if (!document.isObject()) {
            throw HostingAPIError::invalidResponse();
        }
        const CloudTranscription reply = CloudTranscription::fromJson(document.object());
        CloudTranscriber::Reply out;
        // Segments and words are filled only when the reply had them, so an absent list stays
        // unset rather than becoming an empty one.
        if (reply.segments) {
            out.segments.emplace();
            for (const auto& s : *reply.segments) {
                out.segments->append({s.start, s.end, s.text});
            }
        }
        if (reply.words) {
            out.words.emplace();
            for (const auto& w : *reply.words) {
                out.words->append({w.word, w.start, w.end});
            }
        }
        // The usage counts are copied unchanged into the reply.
        out.usedSeconds = reply.usage.usedSeconds;
        out.limitSeconds = reply.usage.limitSeconds;
        return out;
    };
    return client;
}
