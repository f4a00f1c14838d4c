/*
 * Tests the parts of a sign-in that asks an identity service for an ID token. These are the
 * authorization address it builds, the check of whether a page is the configured redirect, and
 * taking the token from the redirect's fragment only when the returned state matches. It also
 * covers the settings read from preferences with their address rule, and a scripted token provider
 * that answers from a queue.
 */
#include "platform/IdentityTokenProvider.h"

#include "platform/Preferences.h"
#include "support/TestSupport.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

IdentitySignInSettings settings() {
    IdentitySignInSettings s;
    s.clientID = "studio.client";
    // The address already carries prompt=login, so the test can see that the added parameters keep
    // it.
    s.authorizationURL = QUrl("https://id.example.com/auth/authorize?prompt=login");
    s.redirectURL = QUrl("https://hosting.example.com/auth/callback");
    return s;
}

} // namespace

TEST(IdentityAuthorization, theRequestAsksForAnIdTokenInTheFragmentWithoutScopes) {
    // A state containing '/', '+' and '=' shows that it is encoded in the query and decodes back
    // unchanged.
    const QUrl url = IdentityAuthorization::authorizationRequest(settings(), "st/+=", "nonce-1");
    EXPECT_EQ(url.host(), "id.example.com");
    EXPECT_EQ(url.path(), "/auth/authorize");
    const QUrlQuery q(url);
    EXPECT_EQ(q.queryItemValue("prompt"), "login") << "the configured query stays";
    EXPECT_EQ(q.queryItemValue("response_type"), "id_token");
    EXPECT_EQ(q.queryItemValue("response_mode"), "fragment");
    EXPECT_EQ(q.queryItemValue("client_id", QUrl::FullyDecoded), "studio.client");
    EXPECT_EQ(q.queryItemValue("redirect_uri", QUrl::FullyDecoded),
              "https://hosting.example.com/auth/callback");
    EXPECT_EQ(q.queryItemValue("state", QUrl::FullyDecoded), "st/+=");
    EXPECT_EQ(q.queryItemValue("nonce"), "nonce-1");
    EXPECT_FALSE(q.hasQueryItem("scope"));
}

TEST(IdentityAuthorization, onlyTheRedirectAddressIsTheRedirect) {
    const auto s = settings();
    // A match needs the same scheme, host, port and path. Host case is ignored, an explicit 443
    // equals the https default, and query and fragment don't count. A longer path, plain http,
    // another port, another host and the authorization address itself are all rejected.
    const std::pair<const char*, bool> cases[] = {
        {"https://hosting.example.com/auth/callback#id_token=x&state=y", true},
        {"https://HOSTING.example.com:443/auth/callback?x=1", true},
        {"https://hosting.example.com/auth/callback/more", false},
        {"http://hosting.example.com/auth/callback", false},
        {"https://hosting.example.com:8443/auth/callback", false},
        {"https://evil.example.com/auth/callback", false},
        {"https://id.example.com/auth/authorize", false},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(IdentityAuthorization::isRedirect(QUrl(url), s), expected) << url;
    }
}

TEST(IdentityAuthorization, theTokenIsTakenOnlyWithTheStateThatWasSent) {
    const QString state = "s-123";
    auto token = [&](const char* url) { return IdentityAuthorization::tokenFromRedirect(QUrl(url), state); };
    // The token must be in the fragment, must not be empty, and must come with a state equal to
    // the one sent. Percent escapes are decoded, so "a%2Bb%3D" becomes "a+b=".
    EXPECT_EQ(token("https://h/cb#id_token=eyJ.a.b&state=s-123"), QString("eyJ.a.b"));
    EXPECT_EQ(token("https://h/cb#state=s-123&id_token=a%2Bb%3D"), QString("a+b="));
    EXPECT_EQ(token("https://h/cb#id_token=eyJ&state=other"), std::nullopt);
    EXPECT_EQ(token("https://h/cb#id_token=eyJ"), std::nullopt);
    EXPECT_EQ(token("https://h/cb#id_token=&state=s-123"), std::nullopt);
    EXPECT_EQ(token("https://h/cb?id_token=eyJ&state=s-123"), std::nullopt) << "the reply is in the fragment";
    EXPECT_EQ(token("https://h/cb#error=user_cancelled_authorize&state=s-123"), std::nullopt);
    // An empty expected state matches nothing, not even an empty state in the reply.
    EXPECT_EQ(IdentityAuthorization::tokenFromRedirect(QUrl("https://h/cb#id_token=a&state="), ""),
              std::nullopt);
    EXPECT_NE(IdentityAuthorization::randomValue(), IdentityAuthorization::randomValue());
    // randomValue gives 32 characters, and two calls differ.
    EXPECT_EQ(IdentityAuthorization::randomValue().size(), 32);
}

TEST(IdentitySignInSettings, comeFromThePreferencesAndFollowTheAddressRule) {
    // ScopedTestRoot gives the preferences a store of their own, so this test starts from the
    // defaults.
    TestSupport::ScopedTestRoot root;
    const auto defaults = IdentitySignInSettings::fromPreferences();
    EXPECT_TRUE(defaults.isUsable());
    EXPECT_EQ(defaults.clientID, IdentitySignInSettings::defaultClientID);

    Preferences::shared().setString(IdentitySignInSettings::authorizationURLKey,
                                    "http://127.0.0.1:8123/authorize");
    Preferences::shared().setString(IdentitySignInSettings::redirectURLKey, "http://localhost:8123/cb");
    // The client ID is stored with blanks around it and read back trimmed.
    Preferences::shared().setString(IdentitySignInSettings::clientIDKey, " mine ");
    auto local = IdentitySignInSettings::fromPreferences();
    EXPECT_TRUE(local.isUsable()) << "plain http on loopback";
    EXPECT_EQ(local.clientID, "mine");

    Preferences::shared().setString(IdentitySignInSettings::authorizationURLKey,
                                    "http://id.example.com/authorize");
    EXPECT_FALSE(IdentitySignInSettings::fromPreferences().isUsable()) << "plain http off this computer";
    Preferences::shared().setString(IdentitySignInSettings::authorizationURLKey,
                                    "https://id.example.com/a#frag");
    EXPECT_FALSE(IdentitySignInSettings::fromPreferences().isUsable());
}

TEST(ScriptedIdentityTokenProvider, answersInOrderThenNothing) {
    // Answers come out in queued order. Once the queue is empty every request gives no token, and
    // requestCount counts those requests too: three here.
    ScriptedIdentityTokenProvider provider;
    provider.enqueue(QString("tok"));
    provider.enqueue(std::nullopt);
    EXPECT_EQ(provider.requestIdentityToken().result(), QString("tok"));
    EXPECT_EQ(provider.requestIdentityToken().result(), std::nullopt);
    EXPECT_EQ(provider.requestIdentityToken().result(), std::nullopt);
    EXPECT_EQ(provider.requestCount(), 3);
}
