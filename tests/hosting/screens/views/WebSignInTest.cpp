// The web sign-in against a loopback stand-in of the authorisation page, in the real web engine.

#include "ScreensFixture.h"
#include "hosting/screens/views/HostingPanel.h"
#include "hosting/screens/views/WebIdentityTokenProvider.h"
#include "platform/Preferences.h"
#include "support/LoopbackAuthorizationPage.h"

#include <QPushButton>
#include <QTest>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace web_sign_in_test {

using TestSupport::spin;

namespace {

void prepareEngine() {
    // The engine runs as root in CI and has no GPU here.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
}

class WebSignInTest : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        prepareEngine();
        ASSERT_TRUE(page.start());
        Preferences::shared().setString(IdentitySignInSettings::authorizationURLKey,
                                        page.base() + "/authorize");
        Preferences::shared().setString(IdentitySignInSettings::redirectURLKey, page.base() + "/callback");
        Preferences::shared().setString(IdentitySignInSettings::clientIDKey, "studio.test");
    }
    std::optional<std::optional<QString>> run(WebIdentityTokenProvider& provider, int ms = 30'000) {
        auto future = provider.requestIdentityToken();
        QDeadlineTimer deadline(ms);
        while (!future.isFinished() && !deadline.hasExpired()) {
            spin(20);
        }
        if (!future.isFinished()) {
            return std::nullopt;
        }
        return future.result();
    }
    bool callbackLoaded() const {
        for (const QUrl& u : page.requests()) {
            if (u.path() == "/callback") {
                return true;
            }
        }
        return false;
    }
    LoopbackAuthorizationPage page{"identity-alice"};
};

} // namespace

TEST_F(WebSignInTest, theTokenIsTakenFromTheRedirectWithoutLoadingIt) {
    QWidget window;
    window.show();
    WebIdentityTokenProvider provider(&window);
    const auto result = run(provider);
    ASSERT_TRUE(result.has_value()) << "the sign-in did not end";
    EXPECT_EQ(*result, QString("identity-alice"));
    ASSERT_FALSE(page.requests().isEmpty());
    const QUrlQuery sent(page.requests().first());
    EXPECT_EQ(sent.queryItemValue("client_id"), "studio.test");
    EXPECT_EQ(sent.queryItemValue("response_mode"), "fragment");
    EXPECT_FALSE(sent.hasQueryItem("scope"));
    EXPECT_FALSE(callbackLoaded()) << "the redirect page is never loaded";
    // The sheet is deleted after it closes, from the event loop: the request may end before that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !provider.sheet(); }, 5000)) << "the sheet closed";
}

TEST_F(WebSignInTest, anErrorReplyOrAClosedSheetGivesNothing) {
    QWidget window;
    window.show();
    WebIdentityTokenProvider provider(&window);
    page.setError("user_cancelled_authorize");
    const auto refused = run(provider);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, std::nullopt);

    auto future = provider.requestIdentityToken();
    ASSERT_TRUE(provider.sheet());
    EXPECT_EQ(provider.requestIdentityToken().result(), std::nullopt) << "one sign-in at a time";
    provider.sheet()->reject();
    QDeadlineTimer deadline(5000);
    while (!future.isFinished() && !deadline.hasExpired()) {
        spin(10);
    }
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), std::nullopt);
}

TEST_F(WebSignInTest, thePanelSignsInThroughTheWebSheet) {
    addShow("talk");
    HostingStore store;
    HostingPanel panel(std::nullopt, false, &store);
    panel.show();
    QTest::mouseClick(panel.findChild<QPushButton*>("signInButton"), Qt::LeftButton);
    QDeadlineTimer deadline(30'000);
    while (!(store.isSignedIn() && store.shows().size() == 1) && !deadline.hasExpired()) {
        spin(20);
    }
    EXPECT_TRUE(store.isSignedIn());
    EXPECT_EQ(store.shows().size(), 1);
    EXPECT_FALSE(callbackLoaded());
}

} // namespace web_sign_in_test

#if defined(__SANITIZE_ADDRESS__)
// Qt WebEngine (Chromium) deletes one of its own objects by a type of the wrong size when a page goes: this
// program does not stop there. Every other check stays on.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
#endif
