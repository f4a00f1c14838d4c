#pragma once

// The in-app browser: one web page in a sheet over the current window.
//
// The page is a WebSurface of the web engine module, loaded when the first sheet opens; a module that
// cannot be loaded is shown as the sheet's failure.
//
// It opens https pages only. Inside the page, links to the same host (or to the hosting service) load in
// place; links to any other host, plain-http links and mail links go to the system browser; other kinds of
// address are refused. A page that does not load is not swallowed: the sheet shows what failed, with a
// retry. The sheet's title is the page's host; "閉じる" closes it. There are no back and forward buttons.

#include "app/BrowserLink.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

class AppErrorCard;
class QStackedWidget;
class QVBoxLayout;
class WebSurface;

// The navigation rules of the in-app browser's page.
class BrowserPage {
public:
    explicit BrowserPage(QUrl firstPage) : m_firstPage(std::move(firstPage)) {}

    // Hands an address to the system browser; tests replace it.
    static void setExternalOpener(std::function<void(const QUrl&)> opener);
    static void openExternally(const QUrl& url);

    // Whether a navigation loads in the page; one to another host goes to the system browser instead.
    bool acceptNavigationRequest(const QUrl& url, bool isMainFrame) const;
    // A link that asks for a new window: judged like a link in the page, loaded by `loadHere` if it may.
    void acceptNewWindowNavigation(const QUrl& url, bool isMainFrame,
                                   const std::function<void(const QUrl&)>& loadHere) const;

private:
    QUrl m_firstPage;
};

class InAppBrowser : public QDialog {
    Q_OBJECT

public:
    explicit InAppBrowser(const QUrl& url, QWidget* parent = nullptr);
    ~InAppBrowser() override;

    const QUrl& url() const { return m_url; }
    // The failure shown instead of the page, if any (for tests).
    AppErrorCard* failureCard() const { return m_failure; }
    // The page's view; nullptr when nothing is loaded.
    WebSurface* webView() const { return m_webWidget ? m_web : nullptr; }

signals:
    void failureShown();

private:
    void showFailure(const QString& cause, bool canRetry);
    // Loads the address again, with a time-out of 60 s.
    void reloadPage();

    QUrl m_url;
    QStackedWidget* m_stack;
    QWidget* m_failurePage;
    QVBoxLayout* m_failureLayout;
    WebSurface* m_web = nullptr;
    QPointer<QWidget> m_webWidget;
    BrowserPage m_rules;
    QTimer m_loadTimer;
    QPointer<AppErrorCard> m_failure;
};

// Shows the in-app browser over `window` while it holds a link: setting a link opens its sheet (the same
// address keeps the sheet that is open), clearing it closes the sheet, and closing the sheet clears it.
class InAppBrowserPresenter : public QObject {
    Q_OBJECT

public:
    explicit InAppBrowserPresenter(QWidget* window);

    const std::optional<BrowserLink>& link() const { return m_link; }
    void setLink(std::optional<BrowserLink> link);
    InAppBrowser* sheet() const { return m_sheet; }

signals:
    void linkChanged();

private:
    QPointer<QWidget> m_window;
    std::optional<BrowserLink> m_link;
    QPointer<InAppBrowser> m_sheet;
};

// A presenter bound to `window` (owned by it).
InAppBrowserPresenter* inAppBrowser(QWidget* window);
