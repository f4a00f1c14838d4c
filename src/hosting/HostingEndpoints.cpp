/*
 * Wraps each hosting call in a typed function. Each one builds the path and JSON body, sends it
 * with request(), and picks the wanted field out of the reply in a continuation; a reply of the
 * wrong shape throws inside the future. The anonymous helpers decide which failure each shape
 * gives. A missing or non-string scalar is an invalid response, while a record field holding the
 * other container kind is a json error naming the key. userInfo and myShows read the same GET of
 * "me", and the show calls the same GET of a show, each sending its own request.
 */
#include "hosting/HostingAPI.h"
#include "hosting/HostingJson.h"

namespace HostingAPI {

namespace {

// Every per-show path is built here, so the slug always goes through segment() before it joins the
// path.
QString showPath(const QString& slug) {
    return QStringLiteral("shows/") + segment(slug);
}

QString replyString(const QByteArray& body, const QString& key) {
    const QJsonValue v = replyValue(body, key);
    if (!v.isString()) {
        throw HostingAPIError::invalidResponse();
    }
    return v.toString();
}

// A record value: an object decodes, an array is the decoder's error, anything else the wrong shape.
QJsonObject replyRecord(const QJsonValue& v, const QString& key) {
    if (v.isObject()) {
        return v.toObject();
    }
    if (v.isArray()) {
        throw HostingErrors::jsonError(QStringLiteral("サーバーの応答の「%1」が読み取れません").arg(key),
                                       key);
    }
    throw HostingAPIError::invalidResponse();
}

// Mirror of replyRecord for lists: an object where a list belongs is a json error naming the key,
// and any other non-array is an invalid response.
QJsonArray replyRecordList(const QJsonValue& v, const QString& key) {
    if (v.isArray()) {
        return v.toArray();
    }
    if (v.isObject()) {
        throw HostingErrors::jsonError(QStringLiteral("サーバーの応答の「%1」が読み取れません").arg(key),
                                       key);
    }
    throw HostingAPIError::invalidResponse();
}

// The "show" object of a show's reply, which must be an object.
QJsonObject showObject(const QByteArray& body) {
    const QJsonValue v = replyValue(body, "show");
    if (!v.isObject()) {
        throw HostingAPIError::invalidResponse();
    }
    return v.toObject();
}

// The reply body is dropped once the request succeeds; a failure still propagates through the
// returned future.
template <class T> QFuture<void> ignoringBody(QFuture<T> f) {
    return f.then([](const T&) {});
}

} // namespace

QFuture<QString> signIn(const QString& identityToken) {
    // Sign-in is sent with std::nullopt in place of a session token.
    return request("auth/apple", "POST", std::nullopt, QJsonObject{{"identityToken", identityToken}})
        .then([](const QByteArray& body) { return replyString(body, "token"); });
}

QFuture<RemoteUserInfo> userInfo(const QString& token) {
    return request("me", "GET", token).then([](const QByteArray& body) {
        return RemoteUserInfo::fromJson(replyRecord(replyValue(body, "user"), "user"));
    });
}

QFuture<QList<RemoteShowSummary>> myShows(const QString& token) {
    return request("me", "GET", token).then([](const QByteArray& body) {
        return RemoteShowSummary::listFromJson(replyRecordList(replyValue(body, "shows"), "shows"));
    });
}

QFuture<QList<QJsonObject>> getVoiceProfiles(const QString& token) {
    return request("me/voices", "GET", token).then([](const QByteArray& body) {
        const QJsonObject o = HostingJson::parseObject(body);
        QList<QJsonObject> out;
        // Non-object entries are skipped rather than failing the call, and a missing or non-array
        // "voices" gives an empty list.
        for (const QJsonValue& v : o.value("voices").toArray()) {
            if (v.isObject()) {
                out.append(v.toObject());
            }
        }
        return out;
    });
}

QFuture<void> putVoiceProfiles(const QString& token, const QList<QJsonObject>& profiles) {
    QJsonArray voices;
    for (const auto& p : profiles) {
        voices.append(p);
    }
    return ignoringBody(request("me/voices", "PUT", token, QJsonObject{{"voices", voices}}));
}

QFuture<QJsonArray> getShowTemplates(const QString& token, const QString& slug) {
    return request(showPath(slug) + "/templates", "GET", token).then([](const QByteArray& body) {
        // A missing or non-array "templates" yields an empty array instead of an error.
        return HostingJson::parseObject(body).value("templates").toArray();
    });
}

QFuture<void> putShowTemplates(const QString& token, const QString& slug, const QJsonArray& templates) {
    return ignoringBody(
        request(showPath(slug) + "/templates", "PUT", token, QJsonObject{{"templates", templates}}));
}

QFuture<QString> createInvite(const QString& token, const QString& slug) {
    return request(showPath(slug) + "/invites", "POST", token).then([](const QByteArray& body) {
        return replyString(body, "code");
    });
}

QFuture<RemoteShowSummary> joinShow(const QString& token, const QString& code) {
    return request("shows/join", "POST", token, QJsonObject{{"code", code}}).then([](const QByteArray& body) {
        return RemoteShowSummary::fromJson(showObject(body));
    });
}

QFuture<RemoteShowSummary> importShow(const QString& token, const QString& rssURL, const QString& slug) {
    // The slug is checked before any request is sent; a bad slug comes back as a failed future,
    // not as an exception from this call.
    try {
        requireValidSlug(slug);
    } catch (...) {
        return failed<RemoteShowSummary>(std::current_exception());
    }
    return request("shows/import", "POST", token, QJsonObject{{"rssURL", rssURL}, {"slug", slug}})
        .then([](const QByteArray& body) { return RemoteShowSummary::fromJson(showObject(body)); });
}

QFuture<RemoteShowDetail> showDetail(const QString& token, const QString& slug) {
    return request(showPath(slug), "GET", token).then([](const QByteArray& body) {
        return RemoteShowDetail::fromJson(showObject(body));
    });
}

QFuture<QStringList> showMembers(const QString& token, const QString& slug) {
    return request(showPath(slug), "GET", token).then([](const QByteArray& body) {
        const QJsonValue members = showObject(body).value("members");
        QStringList out;
        // No members array means an empty result. A single non-string entry also discards the
        // whole list, so the result is empty rather than partial.
        if (!members.isArray()) {
            return out;
        }
        for (const QJsonValue& v : members.toArray()) {
            if (!v.isString()) {
                return QStringList();
            }
            out.append(v.toString());
        }
        return out;
    });
}

QFuture<QList<RemoteEpisode>> showEpisodes(const QString& token, const QString& slug) {
    return request(showPath(slug), "GET", token).then([](const QByteArray& body) {
        const QJsonObject show = showObject(body);
        // Unlike members, episodes are required: a show object without the key is an invalid
        // response.
        if (!show.contains("episodes")) {
            throw HostingAPIError::invalidResponse();
        }
        return RemoteEpisode::listFromJson(replyRecordList(show.value("episodes"), "episodes"));
    });
}

QFuture<void> setRadioVelmarOptIn(const QString& token, const QString& slug, bool optIn) {
    return ignoringBody(request(showPath(slug), "PATCH", token, QJsonObject{{"radioVelmarOptIn", optIn}}));
}

QFuture<void> removeMember(const QString& token, const QString& slug, const QString& memberSub) {
    return ignoringBody(request(showPath(slug) + "/members/" + segment(memberSub), "DELETE", token));
}

QFuture<void> deleteEpisode(const QString& token, const QString& slug, const QString& episodeID) {
    return ignoringBody(request(showPath(slug) + "/episodes/" + segment(episodeID), "DELETE", token));
}

} // namespace HostingAPI
