#include "app/views/AppHomeView.h"
#include "platform/BuildInfo.h"
#include "platform/Icons.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFontDatabase>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

void chooseInterfaceFont(QApplication& app) {
    for (const QString& family : {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Sans JP")}) {
        if (QFontDatabase::hasFamily(family)) {
            QFont font(family);
            font.setPointSizeF(app.font().pointSizeF());
            app.setFont(font);
            return;
        }
    }
}

// For scripted checks: once the window is on screen, print what is shown and quit.
void reportWhenShown(QWidget& window) {
    auto* timer = new QTimer(&window);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, &window, [&window, timer] {
        QWindow* handle = window.windowHandle();
        if (!window.isVisible() || !handle || !handle->isExposed()) {
            return;
        }
        timer->stop();
        std::printf("window shown: \"%s\" %dx%d\n", qPrintable(window.windowTitle()), window.width(),
                    window.height());
        std::fflush(stdout);
        QApplication::quit();
    });
    timer->start();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zephil Studio"));
    QApplication::setOrganizationName(QStringLiteral("Zephil"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));
    QApplication::setDesktopFileName(QStringLiteral("zephil-studio"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zephil Studio: 番組の収録・編集・書き出し"));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption quitAfterLaunch(QStringLiteral("quit-after-launch"),
                                       QStringLiteral("Print the shown window and quit (for checks)."));
    parser.addOption(quitAfterLaunch);
    parser.process(app);

    Icons::installTheme();
    chooseInterfaceFont(app);

    AppHomeView home;
    home.show();
    if (parser.isSet(quitAfterLaunch)) {
        reportWhenShown(home);
    }
    return app.exec();
}
