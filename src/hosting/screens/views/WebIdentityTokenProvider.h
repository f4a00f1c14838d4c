#pragma once

// The identity provider's web sign-in, in an in-app browser sheet.
//
// The sheet opens the provider's authorisation address (IdentityAuthorization::authorizationRequest) in a
// page of the web engine module (loaded then, if it was not yet) with a private profile (no cookies or
// storage kept on disk) and watches every navigation of its page: one to the redirect address is refused,
// never loaded, and the identity token is taken from its fragment with the state that was sent. Navigations
// of the main frame to addresses that break the address rule (https, or http on loopback) are refused.
// Closing the sheet, an error reply, a wrong state or settings that cannot be used all end the request with
// nothing.
//
// Threads: main thread only.

#include "platform/IdentityTokenProvider.h"

#include <QDialog>
#include <QPointer>
#include <QPromise>
#include <memory>

class WebSurface;

// The sign-in page's rule: a navigation to the redirect address is handed over instead of loaded.
class RedirectWatchingPage {
public:
    explicit RedirectWatchingPage(IdentitySignInSettings settings) : m_settings(std::move(settings)) {}

    // Whether the navigation may load; `redirected` is called for the redirect address (never loaded).
    bool acceptNavigationRequest(const QUrl& url, bool isMainFrame,
                                 const std::function<void(const QUrl&)>& redirected) const;

private:
    IdentitySignInSettings m_settings;
};

class IdentitySignInSheet : public QDialog {
    Q_OBJECT

public:
    IdentitySignInSheet(const IdentitySignInSettings& settings, QWidget* parent = nullptr);
    ~IdentitySignInSheet() override;
    const QUrl& requestURL() const { return m_request; }
    // The page's view (the web engine module's); nullptr when the module could not be loaded.
    WebSurface* view() const { return m_view ? m_surface : nullptr; }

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
    RedirectWatchingPage m_rules;
    WebSurface* m_surface = nullptr;
    QPointer<QWidget> m_view;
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
