#include "app/views/WebSurface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

struct Module {
    bool tried = false;
    WebSurfaceMaker maker = nullptr;
    QString error;
};

Module& module() {
    static Module m;
    return m;
}

// Where the module lies: beside the installed program (bin/../lib…/zephil-studio), then in the build.
QStringList candidates() {
    QStringList out;
    const QString installed =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(ZS_WEB_MODULE_FROM_BIN));
    out << QDir::cleanPath(installed);
#ifdef ZS_WEB_MODULE_BUILT
    out << QStringLiteral(ZS_WEB_MODULE_BUILT);
#endif
    return out;
}

} // namespace

namespace WebEngineModule {

WebSurface* makeSurface(const WebSurfaceOptions& options, WebSurfaceHooks hooks, QWidget* parent) {
    Module& m = module();
    if (!m.tried && !QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) {
        // The engine needs the shared GL context that this attribute makes when the application starts;
        // without it the engine would fail on its first page.
        m.tried = true;
        m.error = QStringLiteral("ブラウザ機能を読み込めませんでした。");
    }
    if (!m.tried) {
        m.tried = true;
        for (const QString& path : candidates()) {
            if (!QFileInfo(path).isFile()) {
                continue;
            }
            QLibrary library(path);
            // Kept for the rest of the process: the engine cannot be unloaded.
            library.setLoadHints(QLibrary::PreventUnloadHint);
            if (!library.load()) {
                m.error = library.errorString();
                continue;
            }
            m.maker = reinterpret_cast<WebSurfaceMaker>(library.resolve(ZS_WEB_SURFACE_MAKER));
            if (m.maker) {
                m.error.clear();
                break;
            }
            m.error = library.errorString();
        }
        if (!m.maker) {
            m.error = QStringLiteral("ブラウザ機能を読み込めませんでした。") +
                      (m.error.isEmpty() ? QString() : QStringLiteral("(") + m.error + QStringLiteral(")"));
        }
    }
    return m.maker ? m.maker(options, std::move(hooks), parent) : nullptr;
}

bool isLoaded() {
    return module().maker != nullptr;
}

QString loadError() {
    return module().error;
}

} // namespace WebEngineModule
