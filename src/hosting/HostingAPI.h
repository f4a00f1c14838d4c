#pragma once

// Every call of the hosting service's REST interface, the blob upload and the AI endpoints.
//
// A namespace of free functions with no state: each call is given the session token by its caller. Every
// call returns a QFuture at once and may be made from any thread; the future finishes on the network thread
// (see HostingNetwork.h), so callers that touch QObjects continue with .then(context, …). Failures arrive as
// exceptions in the future, every one a DomainError (HostingErrors.h): HostingAPIError for refusals and
// replies of the wrong shape, ErrorDomains::network for transport failures, the client's own domains for the
// rest. No call retries, refreshes a token or caches a reply.
//
// The service's address is the preference "hostingBaseURL" (the REST root is that address + "/api/v1");
// the blob store's is "hostingBlobURL". Both must be https; plain http is accepted only for a loopback host
// (tests, local development).
//
// Identifiers (slugs, member and episode ids, reservation ids) always enter a path as one percent-encoded
// segment (segment()), so no identifier can add a path level, a query or a fragment.

#include "hosting/HostingErrors.h"
#include "hosting/HostingRecords.h"
#include "hosting/LiveRecords.h"
#include "platform/ServiceAddress.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

namespace HostingAPI {

// ---- Addresses ----------------------------------------------------------------------------------------

inline const QString baseURLKey = ServiceAddress::baseURLKey;
inline const QString blobURLKey = QStringLiteral("hostingBlobURL");
inline const QString defaultBaseURL = ServiceAddress::defaultBaseURL;
inline const QString defaultBlobURL = QStringLiteral("https://blob.vercel-storage.com");

// True for an https address with a host, or an http one whose host is loopback.
bool isAcceptableServiceURL(const QUrl& url);
// The hosting service's address from the preferences, without a trailing "/". Throws a
// HostingErrors::configuration error when the setting is not an acceptable address.
QString serviceBaseURL();
// serviceBaseURL() + "/api/v1".
QString base();
// The blob store's address from the preferences, checked like the service's.
QString blobBaseURL();

// `text` as one path segment: ASCII letters, digits and "-._~" stay, everything else (including "/", "%",
// "?" and "#") becomes its UTF-8 bytes percent-encoded.
QString segment(const QString& text);

// A slug the user typed: 1 to 63 of a-z, 0-9 and "-", starting and ending with a letter or digit.
bool isValidSlug(const QString& slug);
// Throws a HostingErrors::validation error with the Japanese text for an invalid slug.
void requireValidSlug(const QString& slug);

// ---- Core ---------------------------------------------------------------------------------------------

struct RawReply {
    QByteArray body;
    int status = 0;
};

// `path` is relative to base() without a leading "/"; its "/" separate segments and its other characters
// that a path does not allow are percent-encoded (a "%" is taken as an escape already made by segment()).
// Sends "Authorization: Bearer <token>" when a token is given, and the body as compact JSON with
// "Content-Type: application/json" when one is given. Result: the body of a 2xx reply.
QFuture<QByteArray> request(const QString& path, const QByteArray& method,
                            const std::optional<QString>& token,
                            const std::optional<QJsonObject>& body = std::nullopt);
// As request(), but every HTTP reply is a result, whatever its status.
QFuture<RawReply> requestRaw(const QString& path, const QByteArray& method,
                             const std::optional<QString>& token,
                             const std::optional<QJsonObject>& body = std::nullopt);
// The service's message in an error reply: "message", else "error"."message", "error"."code", "error" (the
// first that is a string) of a JSON object; else the body as UTF-8 text; else "".
QString errorMessage(const QByteArray& body);

// Reply-key reading: `body` must be a JSON object (else invalidResponse; not JSON: the reader's error) and
// hold `key` (else invalidResponse). Returns the value.
QJsonValue replyValue(const QByteArray& body, const QString& key);

// ---- Account, shows, episodes ---------------------------------------------------------------------------

QFuture<QString> signIn(const QString& identityToken);
QFuture<RemoteUserInfo> userInfo(const QString& token);
QFuture<QList<RemoteShowSummary>> myShows(const QString& token);
// The voice profiles in their wire form ("id", "name", "weights", "createdAt"): the objects of "voices",
// in order; the voice-print store reads each with its own reader and drops what it cannot read. A missing
// "voices" or one that is not a list gives an empty list.
QFuture<QList<QJsonObject>> getVoiceProfiles(const QString& token);
QFuture<void> putVoiceProfiles(const QString& token, const QList<QJsonObject>& profiles);
// The show templates in their own JSON form (ISO-8601 dates, Base64 images): the "templates" array, or an
// empty one when it is missing or not an array. The design editor decodes them and treats a list that does
// not decode as empty.
QFuture<QJsonArray> getShowTemplates(const QString& token, const QString& slug);
QFuture<void> putShowTemplates(const QString& token, const QString& slug, const QJsonArray& templates);
QFuture<QString> createInvite(const QString& token, const QString& slug);
QFuture<RemoteShowSummary> joinShow(const QString& token, const QString& code);
// `slug` is the user's: checked with requireValidSlug() before anything is sent.
QFuture<RemoteShowSummary> importShow(const QString& token, const QString& rssURL, const QString& slug);
QFuture<RemoteShowDetail> showDetail(const QString& token, const QString& slug);
QFuture<QStringList> showMembers(const QString& token, const QString& slug);
QFuture<QList<RemoteEpisode>> showEpisodes(const QString& token, const QString& slug);
QFuture<void> setRadioVelmarOptIn(const QString& token, const QString& slug, bool optIn);
QFuture<void> removeMember(const QString& token, const QString& slug, const QString& memberSub);
QFuture<void> deleteEpisode(const QString& token, const QString& slug, const QString& episodeID);

// ---- Blob upload --------------------------------------------------------------------------------------

// Takes the fraction sent (0…1); called on the network thread.
using ProgressCallback = std::function<void(double)>;

// Turns the byte counts of an upload into a fraction: nothing when the expected total is under 1 byte,
// else sent / expected, for every event (no clamping, no throttling).
class UploadProgressDelegate {
public:
    explicit UploadProgressDelegate(ProgressCallback onProgress);
    void didSendBodyData(qint64 totalBytesSent, qint64 totalBytesExpectedToSend) const;

    ProgressCallback onProgress;
};

// The blob path as it travels in the upload address's query.
QString encodeBlobPathname(const QString& pathname);
// Two steps: a client token from the service ("upload"), then a PUT of the file, streamed from disk, to the
// blob store. Result: the blob's public address.
QFuture<QString> uploadBlob(const QString& token, const QString& filePath, const QString& mimeType,
                            const QString& pathname, ProgressCallback progress = {});
// uploadBlob() as "artwork/<UUID>.<extension>", without progress.
QFuture<QString> uploadArtwork(const QString& token, const QString& filePath, const QString& mimeType);

// ---- AI -----------------------------------------------------------------------------------------------

struct TopicBlock {
    qint64 index = 0;
    QString text;
};
struct TopicGroup {
    QString title;
    QList<qint64> blockIndexes;
    bool operator==(const TopicGroup&) const = default;
};
QFuture<QList<TopicGroup>> aiTopics(const QString& token, const QList<TopicBlock>& blocks);

// What a sound generation leaves: the audio downloaded into the private temporary folder, and the
// generations the service reports as left this month (0 when it reports nothing).
struct GeneratedAudioFile {
    QString localPath;
    qint64 remainingThisMonth = 0;
};
// The largest generated audio file the client downloads.
inline constexpr qint64 generatedAudioSizeCap = 64LL * 1024 * 1024;
// The audio address must be https (http only on loopback while the service itself is on loopback); the
// download streams into "gen-<kind>-<UUID>.mp3" in the temporary folder and stops at the size cap.
QFuture<GeneratedAudioFile> generateAudio(const QString& token, const QString& kind, const QString& prompt,
                                          double durationSec);

// ---- Live slots ---------------------------------------------------------------------------------------

QFuture<LiveSlotsResponse> liveSlots(const QString& token);
QFuture<LiveReservationsResponse> liveReservations(const QString& token);
QFuture<LiveOnboardingResponse> liveOnboarding(const QString& token);
QFuture<BroadcasterProfile> liveApplyOnboarding(const QString& token, const QString& displayName);
QFuture<LiveBookResult> liveBook(const QString& token, const QString& slotStartUTC,
                                 const std::optional<QString>& title, const std::optional<QString>& note,
                                 const std::optional<QString>& showSlug);
QFuture<void> liveCancel(const QString& token, const QString& id);
QFuture<LiveGoLiveInfo> liveGoLiveInfo(const QString& token, const QString& id);

// ---- Helpers for callers and endpoints ------------------------------------------------------------------

// A future that has already failed with `error`.
template <class T> QFuture<T> failed(const std::exception_ptr& error) {
    return QtFuture::makeExceptionalFuture<T>(error);
}

} // namespace HostingAPI
