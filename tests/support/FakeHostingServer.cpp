/*
 * Serves a small in-process HTTP/1.1 imitation of the hosting service on localhost, driven by the
 * Qt event loop of the thread that owns it. New connections get a byte buffer; `onReadyRead` cuts
 * complete requests out of it using the header terminator and Content-Length, then records each
 * one. It answers from the scripted-reply queue if one matches, otherwise through `route`, which
 * dispatches on path segments to the API, show and live handlers. Those handlers read and mutate
 * shared in-memory state: accounts keyed by identity token, shows by slug, invite codes, client
 * tokens, blobs, files and live reservations. A single counter numbers every generated id. Tests
 * seed this state through the setters and inspect it through `requestsTo`, `blob` and `show`.
 */
#include "support/FakeHostingServer.h"

#include "platform/Preferences.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace {

// Any status without a listed phrase gets the generic text "Status" on the status line.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

} // namespace

// A body that is not a JSON object yields an empty object, so handlers see missing keys as empty
// values.
QJsonObject FakeHostingServer::Request::json() const {
    return QJsonDocument::fromJson(body).object();
}

// One newConnection signal may cover several queued sockets, so the loop drains all of them. Each
// socket's buffer is dropped and the socket is deleted later once it disconnects.
FakeHostingServer::FakeHostingServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            m_buffers.insert(socket, {});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

FakeHostingServer::~FakeHostingServer() = default;

// Port 0 lets the OS pick a free port, and binding to LocalHost keeps the server unreachable from
// other machines.
bool FakeHostingServer::start() {
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QString FakeHostingServer::baseURL() const {
    // Uses the port bound by `start`; before listening, the port is 0.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort());
}

// Points both the API and the blob upload host at this server so uploads and downloads both land
// here.
void FakeHostingServer::installAsService() const {
    Preferences::shared().setString(QStringLiteral("hostingBaseURL"), baseURL());
    Preferences::shared().setString(QStringLiteral("hostingBlobURL"), baseURL());
}

// Adding the same identity token again replaces that account. The returned session token is
// "session-" followed by the sub and is what requests must send as a Bearer token.
QString FakeHostingServer::addAccount(const QString& identityToken, const QString& sub) {
    Account account;
    account.sub = sub;
    account.token = QStringLiteral("session-") + sub;
    m_accounts.insert(identityToken, account);
    return account.token;
}

// Updates every account with this sub, since several identity tokens may share one.
void FakeHostingServer::setStorage(const QString& sub, qint64 used, qint64 limit) {
    for (auto& a : m_accounts) {
        if (a.sub == sub) {
            a.storageUsed = used;
            a.storageLimit = limit;
        }
    }
}

void FakeHostingServer::setVoices(const QString& sub, const QJsonArray& voices) {
    for (auto& a : m_accounts) {
        if (a.sub == sub) {
            a.voices = voices;
        }
    }
}

// Returns the first matching account's voices, or an empty array for an unknown sub.
QJsonArray FakeHostingServer::voices(const QString& sub) const {
    for (const auto& a : m_accounts) {
        if (a.sub == sub) {
            return a.voices;
        }
    }
    return {};
}

void FakeHostingServer::addShow(const Show& show) {
    m_shows.insert(show.slug, show);
}

// Returns null for an unknown slug, otherwise a pointer that lets tests edit the stored show in
// place.
FakeHostingServer::Show* FakeHostingServer::show(const QString& slug) {
    auto it = m_shows.find(slug);
    return it == m_shows.end() ? nullptr : &it.value();
}

QStringList FakeHostingServer::showSlugs() const {
    return m_shows.keys();
}

QString FakeHostingServer::addInvite(const QString& slug) {
    // Codes share the one counter with every other generated id, so successive invites are not
    // consecutive numbers.
    const QString code = QStringLiteral("INV%1").arg(++m_counter);
    m_invites.insert(code, slug);
    return code;
}

QByteArray FakeHostingServer::blob(const QString& pathname) const {
    return m_blobs.value(pathname);
}
QString FakeHostingServer::blobContentType(const QString& pathname) const {
    return m_blobTypes.value(pathname);
}
QStringList FakeHostingServer::blobPathnames() const {
    return m_blobs.keys();
}

void FakeHostingServer::setTopicsReply(const QJsonValue& groups) {
    m_topicsGroups = groups;
}
void FakeHostingServer::setGeneratedAudio(const QByteArray& audio) {
    m_generatedAudio = audio;
}
void FakeHostingServer::setGenerationUsage(const QJsonValue& usage) {
    m_generationUsage = usage;
}
void FakeHostingServer::setGeneratedAudioURL(const QString& url) {
    m_generatedAudioURL = url;
}
void FakeHostingServer::addFile(const QString& name, const QByteArray& bytes) {
    m_files.insert(name, bytes);
}

void FakeHostingServer::setBroadcaster(const QJsonObject& profile) {
    m_broadcaster = profile;
}
void FakeHostingServer::setLiveSlots(const QJsonArray& list) {
    m_liveSlots = list;
}
void FakeHostingServer::setReservations(const QJsonArray& reservations) {
    m_reservations = reservations;
}
void FakeHostingServer::setGoLiveInfo(const QString& id, const QJsonObject& info) {
    m_goLive.insert(id, info);
}

void FakeHostingServer::scriptReply(const QByteArray& method, const QByteArray& rawPath, int status,
                                    const QByteArray& body, int times, const QByteArray& contentType) {
    // Scripted replies match the exact method and query-free path. They are consumed `times`
    // times, and a count of zero or less still answers once.
    m_scripted.append({method, rawPath, Reply{status, body, contentType, false}, times});
}

void FakeHostingServer::scriptDrop(const QByteArray& method, const QByteArray& rawPath, int times) {
    // A scripted drop aborts the connection instead of answering.
    m_scripted.append({method, rawPath, Reply{0, {}, {}, true}, times});
}

// Matches on method and a prefix of the path without its query, returning every recorded request
// in arrival order.
QList<FakeHostingServer::Request> FakeHostingServer::requestsTo(const QByteArray& method,
                                                                const QByteArray& rawPathPrefix) const {
    QList<Request> out;
    for (const auto& r : m_requests) {
        if (r.method == method && r.rawPath.startsWith(rawPathPrefix)) {
            out.append(r);
        }
    }
    return out;
}

// Appends new bytes, then parses as many complete requests as the buffer holds, so pipelined
// requests on one connection are each answered.
void FakeHostingServer::onReadyRead(QTcpSocket* socket) {
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        // Without the blank line that ends the headers, nothing can be parsed yet; the bytes stay
        // buffered for the next readyRead.
        if (headerEnd < 0) {
            return;
        }
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        // The request line is method, target and version separated by spaces; only the first two
        // are kept.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) {
                // Header names are lowercased so lookups such as "content-length" and
                // "authorization" ignore the client's casing. Lines without a colon, or starting
                // with one, are skipped.
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
        }
        // A missing Content-Length means no body. When the body is incomplete, the headers are
        // parsed again from the start on the next call.
        const qint64 length = request.headers.value("content-length", "0").toLongLong();
        if (buffer.size() < headerEnd + 4 + length) {
            return; // wait for the rest of the body
        }
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        const qsizetype query = request.target.indexOf('?');
        // For "/api/v1/me?x=1" the raw path is "/api/v1/me" and the segments become api, v1, me.
        // The leading slash's empty segment is removed, each segment is percent-decoded, and a
        // trailing slash leaves an empty last segment.
        request.rawPath = query < 0 ? request.target : request.target.left(query);
        for (const QByteArray& part : request.rawPath.split('/')) {
            request.segments.append(QUrl::fromPercentEncoding(part));
        }
        if (!request.segments.isEmpty() && request.segments.first().isEmpty()) {
            request.segments.removeFirst();
        }
        // Every request is recorded before replying, including ones that end in a dropped
        // connection.
        m_requests.append(request);

        Reply reply;
        bool scripted = false;
        // The first scripted entry in insertion order that matches wins, and it is removed once
        // its count runs out.
        for (qsizetype i = 0; i < m_scripted.size(); ++i) {
            Scripted& s = m_scripted[i];
            if (s.method == request.method && s.rawPath == request.rawPath) {
                reply = s.reply;
                scripted = true;
                if (--s.times <= 0) {
                    m_scripted.removeAt(i);
                }
                break;
            }
        }
        if (!scripted) {
            reply = route(request);
        }
        // A drop forgets the buffer, so any further requests already buffered on this socket are
        // never answered.
        if (reply.drop) {
            m_buffers.remove(socket);
            socket->abort();
            return;
        }
        send(socket, reply);
    }
}

void FakeHostingServer::send(QTcpSocket* socket, const Reply& reply) {
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    // A 204 reply carries no Content-Type, though Content-Length 0 is still sent so the client can
    // find the end.
    if (!reply.contentType.isEmpty() && reply.status != 204) {
        out += "Content-Type: " + reply.contentType + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    out += reply.body;
    socket->write(out);
}

FakeHostingServer::Reply FakeHostingServer::json(int status, const QJsonObject& object) {
    return Reply{status, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json", false};
}

// Errors use the envelope {"error":{"code","message"}}.
FakeHostingServer::Reply FakeHostingServer::error(int status, const QString& code, const QString& message) {
    return json(status, QJsonObject{{"error", QJsonObject{{"code", code}, {"message", message}}}});
}

FakeHostingServer::Account* FakeHostingServer::accountForToken(const QByteArray& authorization) {
    // The token is everything after the 7-character "Bearer " prefix, compared against each
    // account's session token.
    if (!authorization.startsWith("Bearer ")) {
        return nullptr;
    }
    const QString token = QString::fromUtf8(authorization.mid(7));
    for (auto& a : m_accounts) {
        if (a.token == token) {
            return &a;
        }
    }
    return nullptr;
}

// Summarises a show as seen by `sub`: the role is owner only for the owning sub and member
// otherwise, and artworkURL appears only when set.
QJsonObject FakeHostingServer::summaryOf(const Show& show, const QString& sub) const {
    QJsonObject o{{"slug", show.slug},
                  {"title", show.title},
                  {"episodeCount", show.episodes.size()},
                  {"radioVelmarOptIn", show.radioVelmarOptIn},
                  {"feedURL", baseURL() + "/feed/" + show.slug + ".xml"},
                  {"role", show.ownerSub == sub ? "owner" : "member"}};
    if (!show.artworkURL.isEmpty()) {
        o.insert("artworkURL", show.artworkURL);
    }
    return o;
}

// Dispatches on the first two segments. Anything outside api/v1, blob upload, blob download and
// files gets an HTML 404.
FakeHostingServer::Reply FakeHostingServer::route(const Request& request) {
    const QStringList& s = request.segments;
    if (s.size() >= 2 && s[0] == "api" && s[1] == "v1") {
        return routeAPI(request, s.mid(2));
    }
    if (s.size() >= 2 && s[0] == "api" && s[1] == "blob" && request.method == "PUT") {
        const QString pathname = QUrl::fromPercentEncoding(
            request.target.mid(request.target.indexOf("pathname=") + 9).replace('+', "%2B"));
        const QString token = QString::fromUtf8(request.header("authorization").mid(7));
        // An upload needs the client token issued for exactly this pathname by the upload
        // endpoint. The token is removed once used, so each token allows one PUT.
        if (!m_clientTokens.contains(token) || m_clientTokens.value(token) != pathname) {
            return error(403, "forbidden", "client token does not match the pathname");
        }
        m_clientTokens.remove(token);
        m_blobs.insert(pathname, request.body);
        m_blobTypes.insert(pathname, QString::fromUtf8(request.header("x-content-type")));
        return json(200, QJsonObject{{"url", baseURL() + "/blobs/" + pathname}, {"pathname", pathname}});
    }
    if (s.size() >= 2 && s[0] == "blobs" && request.method == "GET") {
        // The remaining segments are rejoined, so nested pathnames such as a/b.wav resolve.
        const QString pathname = s.mid(1).join('/');
        if (!m_blobs.contains(pathname)) {
            return error(404, "not_found", "no such blob");
        }
        return Reply{200, m_blobs.value(pathname), "application/octet-stream", false};
    }
    // Files are matched only at exactly two segments and always served as audio/mpeg.
    if (s.size() == 2 && s[0] == "files" && request.method == "GET") {
        if (!m_files.contains(s[1])) {
            return Reply{404, "not found", "text/plain", false};
        }
        return Reply{200, m_files.value(s[1]), "audio/mpeg", false};
    }
    return Reply{404, "<html><body>Not Found</body></html>", "text/html", false};
}

// Handles the versioned API. Exchanging an identity token is the one call without a session; every
// later branch requires a valid Bearer token and answers 401 otherwise.
FakeHostingServer::Reply FakeHostingServer::routeAPI(const Request& request, const QStringList& path) {
    const QByteArray& method = request.method;
    const QJsonObject body = request.json();
    if (path == QStringList{"auth", "apple"} && method == "POST") {
        const QString identity = body.value("identityToken").toString();
        if (!m_accounts.contains(identity)) {
            return error(401, "invalid_identity", "identity token was not accepted");
        }
        return json(200, QJsonObject{{"token", m_accounts.value(identity).token}});
    }
    Account* account = accountForToken(request.header("authorization"));
    if (!account) {
        return error(401, "unauthorized", "session token is missing or invalid");
    }
    if (path == QStringList{"me"} && method == "GET") {
        QJsonArray shows;
        // Lists only the shows this account owns or has joined.
        for (const Show& show : m_shows) {
            if (show.ownerSub == account->sub || show.memberSubs.contains(account->sub)) {
                shows.append(summaryOf(show, account->sub));
            }
        }
        return json(200, QJsonObject{{"user", QJsonObject{{"sub", account->sub},
                                                          {"storageUsed", account->storageUsed},
                                                          {"storageLimit", account->storageLimit}}},
                                     {"shows", shows}});
    }
    // Voices handle GET and PUT only; other methods fall through to the final 404.
    if (path == QStringList{"me", "voices"}) {
        if (method == "GET") {
            return json(200, QJsonObject{{"voices", account->voices}});
        }
        if (method == "PUT") {
            account->voices = body.value("voices").toArray();
            return json(200, QJsonObject{{"ok", true}});
        }
    }
    if (path == QStringList{"upload"} && method == "POST") {
        if (body.value("type").toString() != "blob.generate-client-token") {
            return error(400, "bad_request", "unknown upload request");
        }
        // Binds a fresh client token to the requested pathname for the later blob PUT.
        const QString pathname = body.value("payload").toObject().value("pathname").toString();
        const QString clientToken = QStringLiteral("vercel_blob_client_%1").arg(++m_counter);
        m_clientTokens.insert(clientToken, pathname);
        return json(200, QJsonObject{{"type", "blob.generate-client-token"}, {"clientToken", clientToken}});
    }
    if (path.value(0) == "shows") {
        return routeShow(request, path.mid(1), *account);
    }
    if (path == QStringList{"ai", "topics"} && method == "POST") {
        // A reply set with `setTopicsReply` wins. Otherwise every block's index is put into one
        // group.
        if (!m_topicsGroups.isUndefined()) {
            return json(200, QJsonObject{{"groups", m_topicsGroups}});
        }
        QJsonArray indexes;
        for (const QJsonValue& b : body.value("blocks").toArray()) {
            indexes.append(b.toObject().value("index"));
        }
        return json(
            200,
            QJsonObject{{"groups", QJsonArray{QJsonObject{{"title", "話題"}, {"blockIndexes", indexes}}}}});
    }
    if (path == QStringList{"ai", "generate-audio"} && method == "POST") {
        // Each generation snapshots the current generated audio under a new file name, so a later
        // `setGeneratedAudio` does not change earlier files. The request body is not read.
        const QString name = QStringLiteral("generated-%1.mp3").arg(++m_counter);
        m_files.insert(name, m_generatedAudio);
        QJsonObject reply{
            {"audioURL", m_generatedAudioURL.isEmpty() ? baseURL() + "/files/" + name : m_generatedAudioURL}};
        // Usage is included only when a test has set it.
        if (!m_generationUsage.isUndefined()) {
            reply.insert("usage", m_generationUsage);
        }
        return json(200, reply);
    }
    if (path.value(0) == "live") {
        return routeLive(request, path.mid(1), *account);
    }
    return error(404, "not_found", "no such endpoint");
}

// Handles the shows collection. Creating, joining and importing are matched first; all other paths
// start with a slug and require the caller to own the show or be a member of it.
FakeHostingServer::Reply FakeHostingServer::routeShow(const Request& request, const QStringList& path,
                                                      Account& account) {
    const QByteArray& method = request.method;
    const QJsonObject body = request.json();
    if (path.isEmpty() && method == "POST") {
        const QString slug = body.value("slug").toString();
        if (m_shows.contains(slug)) {
            // Slugs are unique: creating or importing one that exists answers 409.
            return error(409, "slug_taken", "このスラッグは使われています");
        }
        Show show;
        show.slug = slug;
        show.title = body.value("title").toString();
        show.description = body.value("description").toString();
        show.author = body.value("author").toString();
        show.ownerSub = account.sub;
        m_shows.insert(slug, show);
        return json(201, QJsonObject{{"show", summaryOf(show, account.sub)}});
    }
    if (path == QStringList{"join"} && method == "POST") {
        // Invite codes are not removed when used, so one code can admit several accounts. The
        // owner and existing members are not added twice.
        const QString slug = m_invites.value(body.value("code").toString());
        if (slug.isEmpty() || !m_shows.contains(slug)) {
            return error(404, "invalid_code", "招待コードが見つかりません");
        }
        Show& show = m_shows[slug];
        if (!show.memberSubs.contains(account.sub) && show.ownerSub != account.sub) {
            show.memberSubs.append(account.sub);
        }
        return json(200, QJsonObject{{"show", summaryOf(show, account.sub)}});
    }
    if (path == QStringList{"import"} && method == "POST") {
        const QString slug = body.value("slug").toString();
        if (m_shows.contains(slug)) {
            return error(409, "slug_taken", "このスラッグは使われています");
        }
        Show show;
        show.slug = slug;
        // An import always yields one external episode regardless of the feed URL.
        show.title = QStringLiteral("Imported from ") + body.value("rssURL").toString();
        show.ownerSub = account.sub;
        show.episodes.append(QJsonObject{{"id", "ext-1"},
                                         {"title", "past"},
                                         {"pubDate", "2024-01-01T00:00:00Z"},
                                         {"durationSec", 60.0},
                                         {"bytes", 1000},
                                         {"external", true}});
        m_shows.insert(slug, show);
        return json(200, QJsonObject{{"show", summaryOf(show, account.sub)}});
    }
    if (path.isEmpty()) {
        return error(404, "not_found", "no such endpoint");
    }
    const QString slug = path[0];
    if (!m_shows.contains(slug)) {
        return error(404, "show_not_found", "番組が見つかりません");
    }
    Show& show = m_shows[slug];
    if (show.ownerSub != account.sub && !show.memberSubs.contains(account.sub)) {
        return error(403, "forbidden", "この番組を操作する権限がありません");
    }
    const QStringList rest = path.mid(1);
    if (rest.isEmpty() && method == "GET") {
        QJsonObject detail{{"slug", show.slug},
                           {"title", show.title},
                           {"description", show.description},
                           {"author", show.author},
                           {"category", show.category},
                           {"language", show.language},
                           {"explicit", show.explicitContent},
                           {"radioVelmarOptIn", show.radioVelmarOptIn}};
        if (!show.artworkURL.isEmpty()) {
            detail.insert("artworkURL", show.artworkURL);
        }
        QJsonArray members;
        // The owner is listed first, followed by the members in join order.
        members.append(show.ownerSub);
        for (const QString& m : show.memberSubs) {
            members.append(m);
        }
        detail.insert("members", members);
        detail.insert("episodes", show.episodes);
        return json(200, QJsonObject{{"show", detail}});
    }
    if (rest.isEmpty() && method == "PATCH") {
        // Only recognised keys are applied; unknown keys are ignored and absent keys leave fields
        // unchanged.
        for (auto it = body.begin(); it != body.end(); ++it) {
            const QString key = it.key();
            if (key == "title")
                show.title = it.value().toString();
            else if (key == "description")
                show.description = it.value().toString();
            else if (key == "author")
                show.author = it.value().toString();
            else if (key == "category")
                show.category = it.value().toString();
            else if (key == "language")
                show.language = it.value().toString();
            else if (key == "explicit")
                show.explicitContent = it.value().toBool();
            else if (key == "artworkURL")
                show.artworkURL = it.value().toString();
            else if (key == "radioVelmarOptIn")
                show.radioVelmarOptIn = it.value().toBool();
        }
        return json(200, QJsonObject{{"show", summaryOf(show, account.sub)}});
    }
    if (rest == QStringList{"templates"}) {
        if (method == "GET") {
            return json(200, QJsonObject{{"templates", show.templates}});
        }
        if (method == "PUT") {
            show.templates = body.value("templates").toArray();
            return json(200, QJsonObject{{"ok", true}});
        }
    }
    if (rest == QStringList{"invites"} && method == "POST") {
        return json(200, QJsonObject{{"code", addInvite(slug)}});
    }
    if (rest.size() == 2 && rest[0] == "members" && method == "DELETE") {
        // Only members can be removed; the owner is not in the member list, so removing it answers
        // 404.
        if (!show.memberSubs.removeOne(rest[1])) {
            return error(404, "member_not_found", "メンバーが見つかりません");
        }
        return Reply{204, {}, {}, false};
    }
    if (rest == QStringList{"episodes"} && method == "POST") {
        // Episode ids are numbered from the shared counter, and the publication date is fixed.
        const QJsonObject episode{{"id", QStringLiteral("ep-%1").arg(++m_counter)},
                                  {"title", body.value("title")},
                                  {"pubDate", "2026-12-16T00:00:00Z"},
                                  {"durationSec", body.value("durationSec")},
                                  {"bytes", body.value("bytes")}};
        show.episodes.append(episode);
        return json(201, QJsonObject{{"episode", episode}});
    }
    if (rest.size() == 2 && rest[0] == "episodes" && method == "DELETE") {
        // Deletes the first episode whose id matches.
        for (qsizetype i = 0; i < show.episodes.size(); ++i) {
            if (show.episodes[i].toObject().value("id").toString() == rest[1]) {
                show.episodes.removeAt(i);
                return Reply{204, {}, {}, false};
            }
        }
        return error(404, "episode_not_found", "エピソードが見つかりません");
    }
    return error(404, "not_found", "no such endpoint");
}

// Handles the live endpoints. The account is not consulted, so every authenticated account shares
// one broadcaster profile and one reservation list.
FakeHostingServer::Reply FakeHostingServer::routeLive(const Request& request, const QStringList& path,
                                                      Account& account) {
    Q_UNUSED(account);
    const QByteArray& method = request.method;
    const QJsonObject body = request.json();
    if (path == QStringList{"slots"} && method == "GET") {
        return json(200, QJsonObject{{"broadcaster", m_broadcaster},
                                     {"slotMinutes", 30},
                                     {"weeklyLimit", 2},
                                     {"slots", m_liveSlots}});
    }
    if (path == QStringList{"onboarding"}) {
        if (method == "GET") {
            return json(200,
                        QJsonObject{{"broadcaster", m_broadcaster}, {"guidelines", "放送のガイドライン"}});
        }
        if (method == "POST") {
            // Onboarding replaces the whole broadcaster profile with a pending one carrying the
            // submitted display name.
            m_broadcaster = QJsonObject{{"status", "pending"}, {"displayName", body.value("displayName")}};
            return json(200, QJsonObject{{"broadcaster", m_broadcaster}});
        }
    }
    if (path == QStringList{"reservations"}) {
        if (method == "GET") {
            return json(200, QJsonObject{{"broadcaster", m_broadcaster}, {"reservations", m_reservations}});
        }
        if (method == "POST") {
            // Reservations are refused with 403 while pending and for any status other than
            // approved. These bodies carry code and message at the top level, not inside the error
            // envelope.
            const QString status = m_broadcaster.value("status").toString();
            if (status == "pending") {
                return json(403, QJsonObject{{"code", "onboarding_pending"}, {"message", "審査中です"}});
            }
            if (status != "approved") {
                return json(403, QJsonObject{{"code", "onboarding_required"}, {"message", "登録が必要です"}});
            }
            QJsonObject reservation{{"id", QStringLiteral("rsv-%1").arg(++m_counter)},
                                    {"slotStart", body.value("slotStartUTC")},
                                    {"labelJst", "12/17(木) 21:00"},
                                    {"durationMin", 30},
                                    {"status", "approved"}};
            // The optional title, note and show slug are copied only when the request includes
            // them.
            for (const char* key : {"title", "note", "showSlug"}) {
                if (body.contains(key)) {
                    reservation.insert(key, body.value(key));
                }
            }
            m_reservations.append(reservation);
            return json(201, QJsonObject{{"reservation", reservation}});
        }
    }
    // An existing id supports DELETE and GET. GET returns the go-live info set for that id, or an
    // empty object if none was set; other methods fall through to the not-found answer.
    if (path.size() == 2 && path[0] == "reservations") {
        for (qsizetype i = 0; i < m_reservations.size(); ++i) {
            if (m_reservations[i].toObject().value("id").toString() != path[1]) {
                continue;
            }
            if (method == "DELETE") {
                m_reservations.removeAt(i);
                return Reply{204, {}, {}, false};
            }
            if (method == "GET") {
                return json(200, m_goLive.value(path[1]));
            }
        }
        return error(404, "reservation_not_found", "予約が見つかりません");
    }
    return error(404, "not_found", "no such endpoint");
}
