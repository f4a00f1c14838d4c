/*
 * Tests the stored consent against a scoped test root. Absent keys mean not agreed; only the
 * current terms version counts; the listing consent must be a stored Boolean; agree() writes both
 * keys, and they persist. The terms and privacy pages sit under a service base that can be
 * changed. It also tests BrowserPolicy's navigation decisions and its rules for opening pages in
 * the app.
 */
#include "app/Consent.h"

#include "QtPrinters.h"
#include "app/BrowserLink.h"
#include "platform/Preferences.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST(Consent, nothingStoredMeansNotAgreedAndNoListing) {
    // ScopedTestRoot gives each test its own preferences, so stored keys do not carry over between
    // tests.
    TestSupport::ScopedTestRoot root;
    EXPECT_FALSE(Consent::hasAgreedCurrent());
    EXPECT_FALSE(Consent::rssListingConsent());
}

TEST(Consent, onlyTheCurrentVersionCounts) {
    TestSupport::ScopedTestRoot root;
    // A different version string does not count; only the exact current one does.
    Preferences::shared().setString("agreedTermsVersion", "2026-07-15");
    EXPECT_FALSE(Consent::hasAgreedCurrent());
    Preferences::shared().setString("agreedTermsVersion", "2026-07-16");
    EXPECT_TRUE(Consent::hasAgreedCurrent());
    Preferences::shared().setString("rssListingConsent", "true");
    // The string "true" is not read as consent, because the value has to be a stored Boolean.
    EXPECT_FALSE(Consent::rssListingConsent()) << "not a Boolean";
}

TEST(Consent, agreeWritesBothKeysEveryTime) {
    TestSupport::ScopedTestRoot root;
    Consent::agree(true);
    EXPECT_TRUE(Consent::hasAgreedCurrent());
    EXPECT_TRUE(Consent::rssListingConsent());
    // agree(false) still writes the version key and writes the listing key as false instead of
    // leaving the old true.
    Consent::agree(false);
    EXPECT_EQ(Preferences::shared().boolValue("rssListingConsent"), false);
    EXPECT_EQ(Preferences::shared().stringValue("agreedTermsVersion"), "2026-07-16");
    // The keys survive a reload of the file.
    Preferences::resetShared();
    EXPECT_TRUE(Consent::hasAgreedCurrent());
    EXPECT_FALSE(Consent::rssListingConsent());
}

TEST(Consent, pagesLieBelowTheServiceBase) {
    // The base is saved and restored because it is shared state that other tests read.
    const QUrl previous = Consent::serviceBaseURL();
    EXPECT_EQ(Consent::termsURL().toString(), previous.toString() + "/terms");
    EXPECT_EQ(Consent::privacyURL().toString(), previous.toString() + "/privacy");
    // A base that ends with a slash still gives a single slash before "terms".
    Consent::setServiceBaseURL(QUrl("https://example.test/base/"));
    EXPECT_EQ(Consent::termsURL().toString(), "https://example.test/base/terms");
    Consent::setServiceBaseURL(previous);
}

TEST(BrowserPolicy, whatLoadsInPlaceWhatGoesOutAndWhatIsRefused) {
    using D = BrowserPolicy::Decision;
    const QUrl first("https://help.example.test/guide");
    const QString service = Consent::serviceBaseURL().host();
    struct Case {
        const char* target;
        bool mainFrame;
        D expected;
    };
    // For main-frame navigations, https to the first page's host (compared case-insensitively)
    // loads in place. Other hosts, plain http and mailto open externally. File, javascript and
    // data URLs are refused. A sub-frame loads even from another host.
    const std::vector<Case> cases = {
        {"https://help.example.test/other", true, D::load},
        {"https://HELP.example.test/caps", true, D::load},
        {"https://other.example.test/", true, D::openExternally},
        {"http://help.example.test/plain", true, D::openExternally},
        {"http://other.example.test/", true, D::openExternally},
        {"mailto:someone@example.test", true, D::openExternally},
        {"file:///etc/passwd", true, D::refuse},
        {"javascript:alert(1)", true, D::refuse},
        {"data:text/html,hi", true, D::refuse},
        {"https://ads.example.test/frame", false, D::load},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(BrowserPolicy::forNavigation(QUrl(c.target), first, c.mainFrame), c.expected);
    }
    // The service's own host also loads in place, even though it differs from the first page's
    // host.
    EXPECT_EQ(BrowserPolicy::forNavigation(QUrl("https://" + service + "/privacy"), first, true), D::load);
}

TEST(BrowserPolicy, onlyHttpsPagesOpenAndTheTitleIsTheHost) {
    EXPECT_TRUE(BrowserPolicy::canOpenInApp(QUrl("https://example.test/terms")));
    EXPECT_FALSE(BrowserPolicy::canOpenInApp(QUrl("http://example.test/terms")));
    // An https URL without a host, or an empty URL, cannot be opened in the app.
    EXPECT_FALSE(BrowserPolicy::canOpenInApp(QUrl("https:///nohost")));
    EXPECT_FALSE(BrowserPolicy::canOpenInApp(QUrl()));
    EXPECT_EQ(BrowserPolicy::title(QUrl("https://example.test/terms")), "example.test");
    EXPECT_EQ(BrowserPolicy::title(QUrl("about:blank")), "");
    EXPECT_EQ(BrowserLink{QUrl("https://a.test/x")}, BrowserLink{QUrl("https://a.test/x")});
}
