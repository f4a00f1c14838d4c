#pragma once

// A page to show in the in-app browser, and the rules of what that browser loads.
//
// The in-app browser shows https pages only. Inside it, a page of the first page's host or of the hosting
// service loads in place; a link to any other host, or to a plain-http page, is handed to the system
// browser; any other kind of address (file:, javascript:, data:, …) is refused. Frames inside a page are
// the web engine's own business.

#include <QString>
#include <QUrl>

struct BrowserLink {
    QUrl url;

    // A sheet for the same address is the same sheet.
    QString id() const { return url.toString(QUrl::FullyEncoded); }
    bool operator==(const BrowserLink& other) const { return id() == other.id(); }
};

namespace BrowserPolicy {

enum class Decision { load, openExternally, refuse };

// Whether `url` may be opened in the in-app browser at all: https with a host.
bool canOpenInApp(const QUrl& url);

// What to do with a navigation of the page that was opened for `firstPage`. Navigations inside frames
// are always left to the engine.
Decision forNavigation(const QUrl& target, const QUrl& firstPage, bool mainFrame);

// The sheet's title: the host of the address, empty when it has none.
QString title(const QUrl& url);

} // namespace BrowserPolicy
