#pragma once

// The in-app browser: one web page in a sheet over the current window.
//
// It opens https pages only. Inside the page, links to the same host (or to the hosting service) load in
// place; links to any other host, plain-http links and mail links go to the system browser; other kinds of
// address are refused. A page that does not load is not swallowed: the sheet shows what failed, with a
// retry. The sheet's title is the page's host; "閉じる" closes it. There are no back and forward buttons.

#include "app/BrowserLink.h"

#include <QDialog>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>
#include <optional>

class AppErrorCard;
class QStackedWidget;
class QVBoxLayout;

// The page of the in-app browser: it applies the navigation rules.
class BrowserPage : public QWebEnginePage {
    Q_OBJECT

public:
    BrowserPage(QUrl firstPage, QObject* parent = nullptr);

    // Hands an address to the system browser; tests replace it.
    static void setExternalOpener(std::function<void(const QUrl&)> opener);
    static void openExternally(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    QUrl m_firstPage;
};

// The web view of the sheet: loads its address once, when it is made (time-out 60 s).
class MacWebView : public QWebEngineView {
    Q_OBJECT

public:
    explicit MacWebView(const QUrl& url, QWidget* parent = nullptr);
    const QUrl& address() const { return m_url; }
    void reloadPage();

signals:
    // The page could not be loaded; `reason` is the engine's own description.
    void loadFailed(const QString& reason);
    void loadSucceeded();

private:
    QUrl m_url;
};

class InAppBrowser : public QDialog {
    Q_OBJECT

public:
    explicit InAppBrowser(const QUrl& url, QWidget* parent = nullptr);

    const QUrl& url() const { return m_url; }
    // The failure shown instead of the page, if any (for tests).
    AppErrorCard* failureCard() const { return m_failure; }
    MacWebView* webView() const { return m_web; }

signals:
    void failureShown();

private:
    void showFailure(const QString& cause, bool canRetry);

    QUrl m_url;
    QStackedWidget* m_stack;
    QWidget* m_failurePage;
    QVBoxLayout* m_failureLayout;
    MacWebView* m_web = nullptr;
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
