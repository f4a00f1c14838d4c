#pragma once

// A web page on screen, made by the web engine module when a screen first needs one.
//
// The web engine (Qt WebEngine and the Chromium behind it) costs tens of megabytes as soon as it is
// linked, though most sessions never open a page. It lives in a module of its own, loaded on the first
// call of WebEngineModule::makeSurface(); the screens see only this interface. The module fills it with
// Qt and the standard library alone and never calls back into the program except through the hooks, so
// nothing here may need a symbol of the program: every member is inline.
//
// Threads: main thread only.

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

struct WebSurfaceOptions {
    // A private profile (off the record: no cookies or storage kept on disk), owned by the surface.
    bool privateProfile = false;
    // The engine's own error page for a load that fails; off where the screen shows failures itself.
    bool errorPage = true;
};

struct WebSurfaceHooks {
    // Whether a navigation may load in the page (true when absent). `isMainFrame` is false for a frame
    // inside the page.
    std::function<bool(const QUrl& url, bool isMainFrame)> acceptNavigation;
    // The first navigation of a page the site asked to open as a new window. Nothing loads there; the new
    // page goes away afterwards. Absent: such pages are refused.
    std::function<void(const QUrl& url, bool isMainFrame)> newWindowNavigation;
    std::function<void()> loadSucceeded;
    // A load that failed, with the engine's description; not for a navigation the page turned away.
    std::function<void(const QString& reason)> loadFailed;
    // Every load that ended, however.
    std::function<void(bool ok)> loadFinished;
};

class WebSurface {
public:
    virtual ~WebSurface() = default;
    // The view; the surface is deleted with it (it belongs to the parent it was made with).
    virtual QWidget* widget() = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void stop() = 0;
    virtual bool isLoading() const = 0;
};

// The module's one entry point, looked up by this name.
using WebSurfaceMaker = WebSurface* (*)(const WebSurfaceOptions& options, WebSurfaceHooks hooks,
                                        QWidget* parent);
#define ZS_WEB_SURFACE_MAKER "zs_make_web_surface"

namespace WebEngineModule {

// Loads the module once and makes a surface; nullptr when the module cannot be loaded (loadError()
// then says why, in Japanese).
WebSurface* makeSurface(const WebSurfaceOptions& options, WebSurfaceHooks hooks, QWidget* parent);
// Whether the module has been loaded in this process.
bool isLoaded();
QString loadError();

} // namespace WebEngineModule
