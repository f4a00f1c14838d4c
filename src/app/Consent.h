#pragma once

// The terms of use the user has agreed to, and the optional consent that shows published through the
// hosting service may be featured by partner media in their feeds. Both live in the preferences.

#include <QString>
#include <QUrl>

namespace Consent {

// The version of the terms this build asks the user to agree to.
inline const QString currentTermsVersion = QStringLiteral("2026-07-16");
inline const QString agreedTermsVersionKey = QStringLiteral("agreedTermsVersion");
inline const QString rssListingConsentKey = QStringLiteral("rssListingConsent");

// True exactly when the stored agreed version is the current one.
bool hasAgreedCurrent();
// The stored listing consent; false when absent or not a Boolean.
bool rssListingConsent();
// Stores the current terms version, then the listing consent (both keys on every call).
void agree(bool rssListing);

// The hosting service's base address (the same setting the hosting client uses). The terms and privacy
// pages are below it.
QUrl serviceBaseURL();
void setServiceBaseURL(const QUrl& base);
QUrl termsURL();
QUrl privacyURL();

} // namespace Consent
