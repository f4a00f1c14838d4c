/*
 * Reads and writes the two consent keys in the shared Preferences. Derives the terms and privacy
 * pages from the configured service address, which ServiceAddress holds.
 */
#include "app/Consent.h"

#include "platform/Preferences.h"
#include "platform/ServiceAddress.h"

namespace {

QUrl baseURL() {
    return QUrl(ServiceAddress::configuredBaseURL());
}

QUrl below(const QString& path) {
    QUrl url = baseURL();
    QString basePath = url.path();
    // Trailing slashes are removed, so a base path "/base/" joined with "/terms" gives
    // "/base/terms" rather than "/base//terms".
    while (basePath.endsWith(QLatin1Char('/'))) {
        basePath.chop(1);
    }
    url.setPath(basePath + path);
    return url;
}

} // namespace

namespace Consent {

bool hasAgreedCurrent() {
    // Any other stored version, or none, counts as not agreed, so a new currentTermsVersion makes
    // the user agree again.
    return Preferences::shared().stringValue(agreedTermsVersionKey) == currentTermsVersion;
}

bool rssListingConsent() {
    // A missing or non-Boolean value reads as no consent.
    return Preferences::shared().boolValue(rssListingConsentKey).value_or(false);
}

void agree(bool rssListing) {
    Preferences& prefs = Preferences::shared();
    prefs.setString(agreedTermsVersionKey, currentTermsVersion);
    prefs.setBool(rssListingConsentKey, rssListing);
}

QUrl serviceBaseURL() {
    return baseURL();
}
void setServiceBaseURL(const QUrl& base) {
    ServiceAddress::setBaseURL(base.toString());
}
QUrl termsURL() {
    return below(QStringLiteral("/terms"));
}
QUrl privacyURL() {
    return below(QStringLiteral("/privacy"));
}

} // namespace Consent
