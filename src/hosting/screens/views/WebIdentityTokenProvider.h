#pragma once

// The identity provider's web sign-in, in an in-app browser sheet.
//
// The sheet opens the provider's authorisation address (IdentityAuthorization::authorizationRequest) in a
// private web profile (no cookies or storage kept on disk) and watches every navigation of its page: one to
// the redirect address is refused, never loaded, and the identity token is taken from its fragment with
// the state that was sent. Navigations of the main frame to addresses that break the address rule (https,
// or http on loopback) are refused. Closing the sheet, an error reply, a wrong state or settings that
// cannot be used all end the request with nothing.
//
// Threads: main thread only.

#include "platform/IdentityTokenProvider.h"

#include <QDialog>
#include <QPointer>
#include <QPromise>
#include <QWebEnginePage>
#include <memory>

class QWebEngineProfile;
class QWebEngineView;

// The sign-in page: hands the redirect over instead of loading it.
class RedirectWatchingPage : public QWebEnginePage {
    Q_OBJECT

public:
    RedirectWatchingPage(IdentitySignInSettings settings, QWebEngineProfile* profile,
                         QObject* parent = nullptr);

signals:
    void redirected(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    IdentitySignInSettings m_settings;
};

class IdentitySignInSheet : public QDialog {
    Q_OBJECT

public:
    IdentitySignInSheet(const IdentitySignInSettings& settings, QWidget* parent = nullptr);
    ~IdentitySignInSheet() override;
    const QUrl& requestURL() const { return m_request; }
    QWebEngineView* view() const { return m_view; }

signals:
    // Once: the token, or nothing when the sign-in ended without one.
    void finished(const std::optional<QString>& token);

protected:
    void done(int result) override;

private:
    void finish(const std::optional<QString>& token);

    IdentitySignInSettings m_settings;
    QString m_state;
    QUrl m_request;
    QWebEngineView* m_view = nullptr;
    QWebEngineProfile* m_profile = nullptr;
    RedirectWatchingPage* m_page = nullptr;
    bool m_finished = false;
};

class WebIdentityTokenProvider : public IdentityTokenProvider {
    Q_OBJECT

public:
    // The sheet opens over `window`; the settings are read from the preferences at each request.
    explicit WebIdentityTokenProvider(QWidget* window);
    QFuture<std::optional<QString>> requestIdentityToken() override;
    IdentitySignInSheet* sheet() const { return m_sheet; }

private:
    QPointer<QWidget> m_window;
    QPointer<IdentitySignInSheet> m_sheet;
};
