/*
 * Builds and checks the addresses of an identity sign-in whose reply comes back in the redirect's
 * fragment, and supplies a scripted token provider. fromPreferences reads each setting, trimmed,
 * with its default as fallback, and isUsable passes both addresses through LocalServer's address
 * rule and refuses any fragment. One sign-in uses randomValue for state and nonce,
 * authorizationRequest to build the starting address, isRedirect to spot the navigation back, and
 * tokenFromRedirect to take the token only when the state matches. The scripted provider counts
 * requests and answers from its queue with ready futures.
 */
#include "platform/IdentityTokenProvider.h"

#include "platform/LocalServer.h"
#include "platform/Preferences.h"

#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

// A missing, empty or whitespace-only preference gives the fallback, so a blank setting never
// replaces the default.
QString stored(const QString& key, const QString& fallback) {
    const QString value = Preferences::shared().stringValue(key).value_or(QString()).trimmed();
    return value.isEmpty() ? fallback : value;
}

// Besides LocalServer's address rule, an address must carry no fragment: the redirect's fragment
// is where the reply arrives.
bool acceptable(const QUrl& url) {
    return LocalServer::isAcceptableAddress(url) && !url.hasFragment();
}

} // namespace

IdentitySignInSettings IdentitySignInSettings::fromPreferences() {
    IdentitySignInSettings s;
    s.clientID = stored(clientIDKey, defaultClientID);
    // StrictMode parsing turns a malformed stored address into an invalid QUrl rather than a
    // silently corrected one.
    s.authorizationURL = QUrl(stored(authorizationURLKey, defaultAuthorizationURL), QUrl::StrictMode);
    s.redirectURL = QUrl(stored(redirectURLKey, defaultRedirectURL), QUrl::StrictMode);
    return s;
}

bool IdentitySignInSettings::isUsable() const {
    return !clientID.isEmpty() && acceptable(authorizationURL) && acceptable(redirectURL);
}

namespace IdentityAuthorization {

QUrl authorizationRequest(const IdentitySignInSettings& settings, const QString& state,
                          const QString& nonce) {
    // Starts from the configured address, so any query it already has stays and the sign-in
    // parameters are added after it.
    QUrl url = settings.authorizationURL;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("id_token"));
    query.addQueryItem(QStringLiteral("response_mode"), QStringLiteral("fragment"));
    query.addQueryItem(QStringLiteral("client_id"),
                       QString::fromUtf8(QUrl::toPercentEncoding(settings.clientID)));
    query.addQueryItem(
        QStringLiteral("redirect_uri"),
        QString::fromUtf8(QUrl::toPercentEncoding(settings.redirectURL.toString(QUrl::FullyEncoded))));
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("nonce"), nonce);
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

bool isRedirect(const QUrl& target, const IdentitySignInSettings& settings) {
    const QUrl& r = settings.redirectURL;
    if (!target.isValid() || !r.isValid()) {
        return false;
    }
    auto path = [](const QUrl& u) {
        const QString p = u.path(QUrl::FullyEncoded);
        return p.isEmpty() ? QStringLiteral("/") : p;
    };
    return target.scheme().compare(r.scheme(), Qt::CaseInsensitive) == 0 &&
           target.host().compare(r.host(), Qt::CaseInsensitive) == 0 &&
           target.port(target.scheme() == QStringLiteral("https") ? 443 : 80) ==
               r.port(r.scheme() == QStringLiteral("https") ? 443 : 80) &&
           path(target) == path(r);
}

std::optional<QString> tokenFromRedirect(const QUrl& redirect, const QString& expectedState) {
    const QUrlQuery reply(redirect.fragment(QUrl::FullyEncoded));
    // An empty expected state refuses every reply, so a reply with no state can never match it.
    if (reply.hasQueryItem(QStringLiteral("error")) || expectedState.isEmpty()) {
        return std::nullopt;
    }
    const QString state = reply.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const QString token = reply.queryItemValue(QStringLiteral("id_token"), QUrl::FullyDecoded);
    // The state must be exactly the one sent, and an empty token counts as no answer.
    if (state != expectedState || token.isEmpty()) {
        return std::nullopt;
    }
    return token;
}

QString randomValue() {
    // 24 bytes give 32 Base64 characters with no padding, since 24 is a multiple of 3.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace IdentityAuthorization

QFuture<std::optional<QString>> ScriptedIdentityTokenProvider::requestIdentityToken() {
    // Counted even when the queue is empty and the answer is nothing.
    ++m_requests;
    std::optional<QString> answer;
    if (!m_answers.isEmpty()) {
        answer = m_answers.takeFirst();
    }
    // A ready future, so the caller's continuation runs without waiting; with an empty queue the
    // answer is nullopt.
    return QtFuture::makeReadyFuture(answer);
}
