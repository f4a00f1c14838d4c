#include "shell/views/CorvaleApp.h"

#include "app/AppError.h"
#include "app/views/AppErrorAlert.h"
#include "document/CorvaleDocument.h"
#include "editor/views/EditorWindow.h"
#include "platform/AppPaths.h"
#include "shell/AppActionRouter.h"
#include "shell/StartupMaintenance.h"
#include "shell/views/AppHomeView.h"
#include "shell/views/EditorWiring.h"

#include <QAction>
#include <QFileDialog>
#include <QShortcut>

CorvaleApp::CorvaleApp(QObject* parent) : CorvaleApp(Options{}, parent) {}

CorvaleApp::CorvaleApp(Options options, QObject* parent) : QObject(parent), m_options(options) {
    if (m_options.startupMaintenance) {
        StartupMaintenance::start();
    }
}

CorvaleApp::~CorvaleApp() {
    for (QObject* w : m_registry.windows()) {
        delete w;
    }
    delete m_home.data();
}

AppHomeView* CorvaleApp::showHome() {
    if (!m_home) {
        m_home = new AppHomeView(nullptr, m_options.startupWaitMilliseconds);
        m_home->setAttribute(Qt::WA_DeleteOnClose);
        m_home->setDocumentOpener([this](const QString& path) { openDocument(path); });
        // The home window has no menu bar; its document shortcuts work there too.
        auto* newShortcut = new QShortcut(QKeySequence::New, m_home);
        connect(newShortcut, &QShortcut::activated, this, [this] { newDocument(); });
        auto* openShortcut = new QShortcut(QKeySequence::Open, m_home);
        connect(openShortcut, &QShortcut::activated, this, [this] { chooseAndOpenDocument(m_home); });
    }
    raise(m_home);
    return m_home;
}

void CorvaleApp::raise(QWidget* window) {
    if (window->isMinimized()) {
        window->showNormal();
    } else {
        window->show();
    }
    window->raise();
    window->activateWindow();
}

EditorWindow* CorvaleApp::openDocument(const QString& packagePath) {
    if (auto* existing = qobject_cast<EditorWindow*>(m_registry.find(packagePath))) {
        raise(existing);
        return existing;
    }
    std::unique_ptr<CorvaleDocument> document = CorvaleDocument::open(packagePath);
    return adopt(new EditorWindow(std::move(document)), packagePath);
}

EditorWindow* CorvaleApp::newDocument() {
    return adopt(new EditorWindow(std::make_unique<CorvaleDocument>()), QString());
}

EditorWindow* CorvaleApp::adopt(EditorWindow* window, const QString& packagePath) {
    m_registry.add(window, packagePath);
    EditorWiring::fill(window, [this](const std::optional<EpisodeHandOver>&) {
        showHome()->selectTab(int(AppHomeView::tabs().size()) - 1); // the shows tab
    });
    connect(window, &EditorWindow::newDocumentRequested, this, [this] { newDocument(); });
    connect(window, &EditorWindow::openDocumentRequested, this,
            [this, window] { chooseAndOpenDocument(window); });
    connect(window, &EditorWindow::packagePathChanged, this,
            [this, window](const QString& path) { m_registry.rekey(window, path); });
    raise(window);
    emit editorOpened(window);
    return window;
}

void CorvaleApp::chooseAndOpenDocument(QWidget* over) {
    AppPaths::ensureFolder(AppPaths::libraryFolder());
    const QString path = QFileDialog::getExistingDirectory(over, QStringLiteral("プロジェクトを開く"),
                                                           AppPaths::libraryFolder());
    if (path.isEmpty()) {
        return;
    }
    try {
        openDocument(path);
    } catch (const std::exception& e) {
        reportOpenFailure(path, e);
    }
}

void CorvaleApp::reportOpenFailure(const QString&, const std::exception& error) {
    AppHomeView* home = showHome();
    home->errorAlert()->setError(AppError::from(error, QStringLiteral("開けませんでした")));
}

void CorvaleApp::handleMessage(const InstanceMessage& message) {
    AppHomeView* home = m_home;
    if (!home || !message.actions.isEmpty() || message.documents.isEmpty()) {
        home = showHome();
    }
    AppActionRouter::shared().requestNamed(message.actions);
    for (const QString& path : message.documents) {
        try {
            openDocument(path);
        } catch (const std::exception& e) {
            reportOpenFailure(path, e);
        }
    }
}
