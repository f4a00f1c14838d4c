/*
 * Reads the hosting address preference, falling back to the default when it is blank, and writes
 * it trimmed or removes it when blank.
 */
#include "platform/ServiceAddress.h"

#include "platform/Preferences.h"

namespace ServiceAddress {

QString configuredBaseURL() {
    QString url = Preferences::shared().stringValue(baseURLKey).value_or(QString()).trimmed();
    if (url.isEmpty()) {
        url = defaultBaseURL;
    }
    while (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    return url;
}

void setBaseURL(const QString& url) {
    if (url.trimmed().isEmpty()) {
        Preferences::shared().remove(baseURLKey);
    } else {
        Preferences::shared().setString(baseURLKey, url.trimmed());
    }
}

} // namespace ServiceAddress
