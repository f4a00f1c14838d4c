/*
 * Keeps the home window and the editor windows of one running application, and routes every open,
 * new and quit request through them. Editor windows enter through adopt(), which registers them
 * under their package path, wires their requests back to this object and raises them.
 * openDocument() checks that registry first, so opening the same path again raises the existing
 * window. raise() records its window in m_front, so a window opened while another is being shown
 * keeps the front. Open failures are caught at the user-facing entry points and shown on the home
 * window's alert.
 */
#include "shell/views/CorvaleApp.h"

#include "app/AppError.h"
#include "app/views/AppErrorAlert.h"
#include "app/views/PackageOpenDialog.h"
#include "cameras/CameraCaptureEngine.h"
#include "document/CorvaleDocument.h"
#include "platform/AppPaths.h"
#include "shell/AppActionRouter.h"
#include "shell/StartupMaintenance.h"
#include "shell/views/AppHomeView.h"
#include "workspace/views/EditorWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

CorvaleApp::CorvaleApp(QObject* parent) : CorvaleApp(Options{}, parent) {}

CorvaleApp::CorvaleApp(Options options, QObject* parent) : QObject(parent), m_options(options) {
    // The continuation runs on this object's thread, and only while this object lives; an empty
    // repair list does nothing, so no home window appears for it.
    if (m_options.startupMaintenance) {
        // Takes that a crash cut short come back repaired; they are offered as new projects once the home
        // window is there to say so.
        StartupMaintenance::start().repaired.then(this, [this](const QList<RecoveredTake>& repaired) {
            if (!repaired.isEmpty()) {
                AppHomeView* home = m_home ? m_home.data() : showHome();
                home->importRecoveredTakes(repaired);
            }
        });
    }
    // The default chooser parents the dialog to the top-level window of `over`, or to none when it
    // is null, and starts in the library folder; setPackageChooser replaces it.
    m_choosePackage = [](QWidget* over) {
        return PackageOpenDialog::getPackage(over ? over->window() : nullptr, AppPaths::libraryFolder());
    };
}

// The editor windows and the home window are made without a parent, so they are deleted here; the
// camera engine is a child of this object and goes with it.
CorvaleApp::~CorvaleApp() {
    for (QObject* w : m_registry.windows()) {
        delete w;
    }
    delete m_home.data();
}

AppHomeView* CorvaleApp::showHome() {
    // A closed home window deletes itself (WA_DeleteOnClose) and the QPointer turns null, so the
    // next call builds a fresh one with the same wiring.
    if (!m_home) {
        m_home = new AppHomeView(nullptr, m_options.startupWaitMilliseconds);
        m_home->setAttribute(Qt::WA_DeleteOnClose);
        m_home->setDocumentOpener([this](const QString& path) { openDocument(path); });
        connect(m_home, &AppHomeView::newDocumentRequested, this, [this] { newDocument(); });
        connect(m_home, &AppHomeView::openDocumentRequested, this, [this] { chooseAndOpenDocument(m_home); });
        connect(m_home, &AppHomeView::quitRequested, this, [this] { quit(); });
    }
    raise(m_home);
    return m_home;
}

CameraCaptureEngine* CorvaleApp::cameras() {
    if (!m_cameras) {
        m_cameras = new CameraCaptureEngine(this);
    }
    return m_cameras;
}

void CorvaleApp::raise(QWidget* window) {
    // m_front is set before showing, so a raise() nested inside show() overwrites it and this call
    // then raises that later window; if that window has been deleted meanwhile, the one given here
    // is used.
    m_front = window;
    if (window->isMinimized()) {
        window->showNormal();
    } else {
        window->show();
    }
    // Showing the home window the first time runs its start-up, which may open the window a request asked
    // for (a new recording): that one stays in front.
    QWidget* front = m_front ? m_front.data() : window;
    front->raise();
    front->activateWindow();
    // Windows closed just before (quitting stops at one that stays open) hand the activation on when
    // their events run: activate once more after them.
    QTimer::singleShot(0, front, [front = QPointer<QWidget>(front)] {
        if (front && front->isVisible()) {
            front->raise();
            front->activateWindow();
        }
    });
}

EditorWindow* CorvaleApp::openDocument(const QString& packagePath) {
    if (auto* existing = qobject_cast<EditorWindow*>(m_registry.find(packagePath))) {
        raise(existing);
        return existing;
    }
    // If open() throws, no window is made or registered and the exception reaches the caller.
    std::unique_ptr<CorvaleDocument> document = CorvaleDocument::open(packagePath);
    return adopt(new EditorWindow(std::move(document), cameras()), packagePath);
}

EditorWindow* CorvaleApp::newDocument() {
    // An untitled window is registered under an empty path.
    return adopt(new EditorWindow(std::make_unique<CorvaleDocument>(), cameras()), QString());
}

EditorWindow* CorvaleApp::adopt(EditorWindow* window, const QString& packagePath) {
    // Registering before raise() and editorOpened lets slots on that signal already find the
    // window in the registry; packagePathChanged later rekeys it so lookups by the new path
    // succeed.
    m_registry.add(window, packagePath);
    connect(window, &EditorWindow::newDocumentRequested, this, [this] { newDocument(); });
    connect(window, &EditorWindow::quitRequested, this, [this] { quit(); });
    connect(window, &EditorWindow::openDocumentRequested, this,
            [this, window] { chooseAndOpenDocument(window); });
    connect(window, &EditorWindow::packagePathChanged, this,
            [this, window](const QString& path) { m_registry.rekey(window, path); });
    raise(window);
    emit editorOpened(window);
    return window;
}

void CorvaleApp::chooseAndOpenDocument(QWidget* over) {
    // A missing chooser counts as a cancel, and an empty path returns without opening anything.
    const QString path = m_choosePackage ? m_choosePackage(over) : QString();
    if (path.isEmpty()) {
        return;
    }
    try {
        openDocument(path);
    } catch (const std::exception& e) {
        reportOpenFailure(path, e);
    }
}

void CorvaleApp::reportOpenFailure(const QString& packagePath, const std::exception& error) {
    // The home window is shown, or made, to carry the alert. A path ending in a separator has an
    // empty file name, so the title without a name is used.
    AppHomeView* home = showHome();
    const QString name = QFileInfo(packagePath).fileName();
    home->errorAlert()->setError(
        AppError::from(error, name.isEmpty() ? QStringLiteral("開けませんでした")
                                             : QStringLiteral("「%1」を開けませんでした").arg(name)));
}

bool CorvaleApp::quit() {
    for (QObject* object : m_registry.windows()) {
        auto* window = qobject_cast<QWidget*>(object);
        // Hidden windows are skipped. A window whose close() is refused is raised and stops the
        // loop: the windows closed before it stay closed, the home window stays open and the
        // application keeps running.
        if (window && window->isVisible() && !window->close()) {
            raise(window);
            return false;
        }
    }
    if (m_home) {
        m_home->close();
    }
    QCoreApplication::quit();
    return true;
}

void CorvaleApp::handleMessage(const InstanceMessage& message) {
    // The home window is shown when there is none, when the message carries actions, or when it
    // names no documents; a message naming only documents while the home window exists brings
    // forward just their editors.
    if (!m_home || !message.actions.isEmpty() || message.documents.isEmpty()) {
        showHome();
    }
    AppActionRouter::shared().requestNamed(message.actions);
    for (QString path : message.documents) {
        const QFileInfo info(path);
        // The project file of a package stands for its package.
        if (info.isFile() && info.fileName() == QLatin1String("project.json") &&
            PackageOpenDialog::isPackage(info.absolutePath())) {
            // Example: "a/b/project.json", when "a/b" is a package, opens "a/b".
            path = info.absolutePath();
        } else if (info.isFile()) {
            // A media file: a new project from it, opened when it is made.
            showHome()->importMedia(path);
            continue;
        }
        try {
            // Directories reach here too; each failure is reported on its own and the remaining
            // paths are still tried.
            openDocument(path);
        } catch (const std::exception& e) {
            reportOpenFailure(path, e);
        }
    }
}
