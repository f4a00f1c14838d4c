#pragma once

// The application: the home window and one editor window per open project package.
//
// Made once by the program after the application object and the look. It starts the housekeeping of
// the launch in the background (the repair of unfinished takes, then the sweep of old temporary files), shows
// the home window, and opens packages in editor windows: a package that is already open raises its window
// instead of opening a second one. Requests handed over by a second launch (InstanceMessage) raise the action
// router's flags, which the home window carries out, and open the packages they name; an audio or video file
// named instead of a package becomes a new project, as with the home window's import button.
//
// The window a request asked for comes to the front and is active: the editor of a package it opened, the
// new recording it started (even when the home window appears at the same time), else the home window.
// "開く…" (Ctrl+O) in every window asks with the package-open dialog, and "終了" (Ctrl+Q) in every window
// quits. Quitting closes the editor windows
// first (each may ask to save its changes) and stops when one of them stays open.
//
// Threads: main thread only.

#include "shell/EditorWindowRegistry.h"
#include "shell/InstanceChannel.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class AppHomeView;
class CameraCaptureEngine;
class EditorWindow;

class CorvaleApp : public QObject {
    Q_OBJECT

public:
    struct Options {
        // Starts the housekeeping of the launch: the repair of unfinished takes, then the sweep of
        // temporary files older than 24 hours (StartupMaintenance).
        bool startupMaintenance = true;
        // The splash's wait after the start-up steps.
        int startupWaitMilliseconds = 1100;
    };

    explicit CorvaleApp(QObject* parent = nullptr);
    explicit CorvaleApp(Options options, QObject* parent = nullptr);
    ~CorvaleApp() override;

    AppHomeView* homeWindow() const { return m_home; }
    // Shows the home window (making a new one if it was closed) and brings it to the front.
    AppHomeView* showHome();

    // Opens the package in an editor window, or raises the window that shows it. Throws DomainError
    // when the package cannot be read.
    EditorWindow* openDocument(const QString& packagePath);
    // A new untitled document in its own window.
    EditorWindow* newDocument();
    // Asks the user for a package to open (the package-open dialog, on the library) and opens it.
    void chooseAndOpenDocument(QWidget* over);
    // How the user is asked for a package: returns its path, empty when cancelled.
    using PackageChooser = std::function<QString(QWidget* over)>;
    void setPackageChooser(PackageChooser chooser) { m_choosePackage = std::move(chooser); }

    // Closes the editor windows, then the home window, and ends the application; false (and nothing more
    // closes) when an editor window stays open because its changes were not settled.
    bool quit();

    const EditorWindowRegistry& registry() const { return m_registry; }
    // The application's one camera engine, which every recording screen drives (made on first use).
    CameraCaptureEngine* cameras();

    // A request of a second launch (or of this launch's command line).
    void handleMessage(const InstanceMessage& message);

signals:
    void editorOpened(EditorWindow* window);

private:
    EditorWindow* adopt(EditorWindow* window, const QString& packagePath);
    // Shows the window in front of the others and makes it the active one.
    void raise(QWidget* window);
    void reportOpenFailure(const QString& packagePath, const std::exception& error);

    Options m_options;
    QPointer<AppHomeView> m_home;
    EditorWindowRegistry m_registry;
    PackageChooser m_choosePackage;
    // The last window brought to the front.
    QPointer<QWidget> m_front;
    CameraCaptureEngine* m_cameras = nullptr;
};
