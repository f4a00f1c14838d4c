// The web engine module: WebSurface made with Qt WebEngine. Loaded by the program when a screen first
// shows a web page; it uses nothing of the program but the inline interface in WebSurface.h.

#include "app/views/WebSurface.h"

#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>

namespace {

// A page the site asked to open as a new window: its first navigation goes to the hook, then it goes.
class NewWindowPage : public QWebEnginePage {
public:
    NewWindowPage(std::shared_ptr<WebSurfaceHooks> hooks, QWebEnginePage* opener)
        : QWebEnginePage(opener->profile(), opener), m_hooks(std::move(hooks)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (m_hooks->newWindowNavigation) {
            m_hooks->newWindowNavigation(url, isMainFrame);
        }
        deleteLater();
        return false;
    }

private:
    std::shared_ptr<WebSurfaceHooks> m_hooks;
};

class HookedPage : public QWebEnginePage {
public:
    HookedPage(std::shared_ptr<WebSurfaceHooks> hooks, QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent), m_hooks(std::move(hooks)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        return !m_hooks->acceptNavigation || m_hooks->acceptNavigation(url, isMainFrame);
    }
    QWebEnginePage* createWindow(WebWindowType) override {
        return m_hooks->newWindowNavigation ? new NewWindowPage(m_hooks, this) : nullptr;
    }

private:
    std::shared_ptr<WebSurfaceHooks> m_hooks;
};

class EngineSurface : public QWebEngineView, public WebSurface {
public:
    EngineSurface(const WebSurfaceOptions& options, WebSurfaceHooks hooks, QWidget* parent)
        : QWebEngineView(parent), m_hooks(std::make_shared<WebSurfaceHooks>(std::move(hooks))) {
        QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
        if (options.privateProfile) {
            m_profile = new QWebEngineProfile(this); // no storage name: off the record
            profile = m_profile;
        }
        m_page = new HookedPage(m_hooks, profile, this);
        m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, options.errorPage);
        setPage(m_page);
        connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !info.isErrorPage()) {
                if (m_hooks->loadSucceeded) {
                    m_hooks->loadSucceeded();
                }
            } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                // A navigation the page turned away (a link sent elsewhere) ends as "aborted": no failure.
                const bool aborted = info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain &&
                                     info.errorCode() == -3;
                if (!aborted && m_hooks->loadFailed) {
                    m_hooks->loadFailed(info.errorString());
                }
            }
        });
        connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (m_hooks->loadFinished) {
                m_hooks->loadFinished(ok);
            }
        });
    }
    ~EngineSurface() override {
        // The page goes before a profile of its own.
        delete m_page;
        delete m_profile;
    }

    QWidget* widget() override { return this; }
    void load(const QUrl& url) override { QWebEngineView::load(url); }
    void stop() override { QWebEngineView::stop(); }
    bool isLoading() const override { return m_page->isLoading(); }

private:
    std::shared_ptr<WebSurfaceHooks> m_hooks;
    QWebEngineProfile* m_profile = nullptr;
    HookedPage* m_page = nullptr;
};

} // namespace

extern "C" Q_DECL_EXPORT WebSurface* zs_make_web_surface(const WebSurfaceOptions& options,
                                                         WebSurfaceHooks hooks, QWidget* parent) {
    return new EngineSurface(options, std::move(hooks), parent);
}
