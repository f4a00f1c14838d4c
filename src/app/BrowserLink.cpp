/*
 * Decides, for each main-frame navigation of the in-app browser, whether it loads in place, goes
 * to the system browser or is refused. Hosts are compared after full decoding and without regard
 * to case.
 */
#include "app/BrowserLink.h"

#include "app/Consent.h"

namespace {

bool sameHost(const QUrl& a, const QUrl& b) {
    const QString host = a.host(QUrl::FullyDecoded);
    // An empty host on the first address never matches, so two addresses without a host do not
    // count as the same host.
    return !host.isEmpty() && host.compare(b.host(QUrl::FullyDecoded), Qt::CaseInsensitive) == 0;
}

} // namespace

namespace BrowserPolicy {

bool canOpenInApp(const QUrl& url) {
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

Decision forNavigation(const QUrl& target, const QUrl& firstPage, bool mainFrame) {
    if (!mainFrame) {
        return Decision::load;
    }
    const QString scheme = target.scheme().toLower();
    // Only https can load in place: an http link to the same host fails canOpenInApp and is sent
    // to the system browser by the next check.
    if (canOpenInApp(target) &&
        (sameHost(target, firstPage) || sameHost(target, Consent::serviceBaseURL()))) {
        return Decision::load;
    }
    if ((scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !target.host().isEmpty()) {
        return Decision::openExternally;
    }
    if (scheme == QLatin1String("mailto")) {
        return Decision::openExternally;
    }
    // Reached by file:, javascript:, data:, and by http or https addresses that have no host.
    return Decision::refuse;
}

QString title(const QUrl& url) {
    return url.host(QUrl::FullyDecoded);
}

} // namespace BrowserPolicy
