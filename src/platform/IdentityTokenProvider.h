#pragma once

// Sign-in with the identity provider, in place of the platform's identity button.
//
// Design note
// - An IdentityTokenProvider is asked for one identity token at a time; it answers with the token, or with
//   nothing when the user cancels or the sign-in fails in any way (nothing is reported: the screen that
//   asked changes nothing then). The token is handed on to the hosting store, which exchanges it.
// - The real backend (the hosting screens' web sign-in) opens the provider's authorisation address in an
//   in-app browser and watches the navigations for the redirect address. The redirect page is never
//   loaded: its address carries the token in the fragment, which is taken and the sheet closed.
// - The request asks for no scopes: neither name nor e-mail address. The reply comes in the fragment
//   ("response_mode=fragment") and must carry the state that was sent, so a page cannot slip a token of
//   another sign-in in.
// - Addresses follow the rule of the servers of this computer: https, or http to a loopback host only.
//
// Threads: main thread only.

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

// The provider's addresses and this application's registration with it, from the preferences.
struct IdentitySignInSettings {
    static inline const QString clientIDKey = QStringLiteral("identityClientID");
    static inline const QString authorizationURLKey = QStringLiteral("identityAuthorizationURL");
    static inline const QString redirectURLKey = QStringLiteral("identityRedirectURL");
    static inline const QString defaultClientID = QStringLiteral("com.halvorin.Corvale.signin");
    static inline const QString defaultAuthorizationURL =
        QStringLiteral("https://appleid.apple.com/auth/authorize");
    static inline const QString defaultRedirectURL =
        QStringLiteral("https://hosting.corvale.app/auth/callback");

    QString clientID;
    QUrl authorizationURL;
    QUrl redirectURL;

    // The stored values, each falling back to its default when absent or empty.
    static IdentitySignInSettings fromPreferences();
    // A client id, and both addresses acceptable (https, or http on loopback) without a fragment.
    bool isUsable() const;
};

namespace IdentityAuthorization {

// The address that starts one sign-in: the authorisation address with response_type "id_token",
// response_mode "fragment", client_id, redirect_uri, state and nonce added to its query (no scope).
QUrl authorizationRequest(const IdentitySignInSettings& settings, const QString& state, const QString& nonce);

// Whether a navigation goes to the redirect address: same scheme, host, port and path (the query and the
// fragment are the reply's).
bool isRedirect(const QUrl& target, const IdentitySignInSettings& settings);

// The identity token of a redirect's fragment: "id_token" when the fragment's "state" equals
// `expectedState` and the token is not empty; nothing otherwise (an "error" reply included).
std::optional<QString> tokenFromRedirect(const QUrl& redirect, const QString& expectedState);

// A random value for state and nonce (URL-safe Base64 of 24 random bytes).
QString randomValue();

} // namespace IdentityAuthorization

class IdentityTokenProvider : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Starts one sign-in. The future finishes on the main thread with the token, or with nothing when the
    // sign-in was cancelled or failed. A request while one runs gets nothing at once.
    virtual QFuture<std::optional<QString>> requestIdentityToken() = 0;
};

// A provider that answers from a script (tests, and runs without the web engine).
class ScriptedIdentityTokenProvider : public IdentityTokenProvider {
    Q_OBJECT

public:
    using IdentityTokenProvider::IdentityTokenProvider;
    // The next answers, in order; with none left, nothing (as a cancelled sign-in).
    void enqueue(std::optional<QString> answer) { m_answers.append(std::move(answer)); }
    int requestCount() const { return m_requests; }
    QFuture<std::optional<QString>> requestIdentityToken() override;

private:
    QList<std::optional<QString>> m_answers;
    int m_requests = 0;
};
