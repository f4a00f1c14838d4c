#pragma once

// The address of the hosting service: one setting shared by the hosting client and by the terms and
// privacy pages it serves.

#include <QString>
#include <QUrl>

namespace ServiceAddress {

inline const QString baseURLKey = QStringLiteral("hostingBaseURL");
inline const QString defaultBaseURL = QStringLiteral("https://hosting.corvale.app");

// The configured address as written in the preferences (or the default), with no trailing "/". Whether
// it is acceptable is for the caller to judge.
QString configuredBaseURL();
// Stores a new address (an empty one goes back to the default).
void setBaseURL(const QString& url);

} // namespace ServiceAddress
