#pragma once

// Transcription of a recording through the hosting service: the file is cut into chunks of at most 600 s,
// each chunk exported as AAC in an M4A file, uploaded to blob storage, transcribed by "ai/transcribe" with
// timestamps, and its segments and words shifted onto the whole file's time line; the usage figures of
// every reply go to CloudUsageStore. The result is sorted, widened and silence-filled like on-device
// transcription.
//
// Design note
// - The hosting client is a higher layer than this one, so it is reached through HostingClient, which the
//   program installs at start-up (session token, blob upload, request, and the reading of the reply into
//   Reply). Without one, every call fails as if the user were not signed in.
// - transcribe() runs on the shared thread pool, strictly one chunk after another. It blocks on the
//   hosting client's futures there, and hops to the main thread (waiting for it) for every progress text
//   and for the usage update, so the main thread must never block on the returned future.
// - Chunks are mono mixes of the recording's channels (speech is what is transcribed), at its sample rate,
//   "cloud-stt-<UUID>.m4a" in the private temporary folder, removed when their chunk is done or fails.
// - Errors are not caught or retried: CloudError, the hosting client's DomainErrors (HostingAPIError,
//   network), MediaError of reading the recording. Results of earlier chunks are discarded on a failure;
//   usage figures already stored stay.

#include "model/TranscriptBlock.h"
#include "platform/DomainError.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace ErrorDomains {
// A failure of the cloud transcription path. code: a CloudTranscriberCode.
inline const QString cloudTranscriber = QStringLiteral("CloudTranscriber.CloudError");
} // namespace ErrorDomains

enum class CloudTranscriberCode { notSignedIn = 1, exportFailed = 2 };

namespace CloudTranscriber {

// Where a user signs in to the hosting service: the home window's tab for publishing.
inline const QString signInPlace = QStringLiteral("ホーム画面の「出す」タブ");
// What the editor says when cloud transcription is chosen without a sign-in.
inline const QString signInRequiredText =
    QStringLiteral("文字起こしには、") + signInPlace + QStringLiteral("でのサインインが必要です。");

class CloudError : public DomainError {
public:
    explicit CloudError(CloudTranscriberCode code, QVariantMap userInfo = {});
    CloudTranscriberCode kind() const { return static_cast<CloudTranscriberCode>(code()); }
    static QString description(CloudTranscriberCode code);
};

// Times in seconds: from the chunk's start in a Reply, on the whole file's time line once merged.
struct Segment {
    double start = 0;
    double end = 0;
    QString text;
    bool operator==(const Segment&) const = default;
};
struct Word {
    QString word;
    double start = 0;
    double end = 0;
    bool operator==(const Word&) const = default;
};
// What is read of one "ai/transcribe" reply.
struct Reply {
    std::optional<QList<Segment>> segments;
    std::optional<QList<Word>> words;
    double usedSeconds = 0;
    double limitSeconds = 0;
};

// The services of the hosting client, installed by the program.
struct HostingClient {
    // The stored session token, or nothing when signed out.
    std::function<std::optional<QString>()> loadToken;
    // Uploads a file to blob storage; the blob's public address.
    std::function<QFuture<QString>(const QString& token, const QString& filePath, const QString& mimeType,
                                   const QString& pathname)>
        uploadBlob;
    // A JSON request below the service's API base; the body of a 2xx reply.
    std::function<QFuture<QByteArray>(const QString& path, const QByteArray& method, const QString& token,
                                      const QJsonObject& body)>
        request;
    // Reads a reply of "ai/transcribe"; throws when it does not decode.
    std::function<Reply(const QByteArray& body)> decodeReply;
};

void setHostingClient(HostingClient client);
HostingClient hostingClient();

inline constexpr double chunkSeconds = 600;
// A last chunk this short or shorter is not sent.
inline constexpr double shortestChunk = 0.2;

// Progress texts ("アップロード中…(1/3)"), always delivered on the main thread.
using ProgressCallback = std::function<void(const QString& text)>;

// `chunkLength` is the longest chunk sent, in seconds (the service takes up to 600 s; tests use less).
QFuture<QList<TranscriptBlock>> transcribe(const QString& audioPath, const QString& language,
                                           ProgressCallback progress = {}, double chunkLength = chunkSeconds);

// Blocks of the merged segments and words: trimmed texts (empty ones dropped), the words within 0.05 s of
// each segment, ends cut at `duration`; sorted, widened and silence-filled.
QList<TranscriptBlock> assembleBlocks(const QList<Segment>& segments, const QList<Word>& words,
                                      double duration);

// `duration` seconds of the recording from `start`, as a mono AAC file "cloud-stt-<UUID>.m4a" in the
// temporary folder. Throws CloudError(exportFailed) or MediaError (reading).
QString exportChunk(const QString& source, double start, double duration);

} // namespace CloudTranscriber
