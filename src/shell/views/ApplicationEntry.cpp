#include "shell/views/ApplicationEntry.h"

#include "app/QtTranslations.h"
#include "app/views/ZephilThemeRoot.h"
#include "guidance/AppNotifier.h"
#include "guidance/GuidanceEntryPoints.h"
#include "platform/BuildInfo.h"
#include "platform/Icons.h"
#include "platform/ThreadPoolDrain.h"
#include "shell/AppActionRouter.h"
#include "shell/ApplicationServices.h"
#include "shell/InstanceChannel.h"
#include "shell/views/AppHomeView.h"
#include "shell/views/CorvaleApp.h"
#include "shell/views/LibraryView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// How long a quit waits for the jobs still running on the shared pool.
constexpr std::chrono::seconds quitBound{15};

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

// For scripted checks and measurements: once the window is on screen, print what is shown; once the
// library screen on show has listed the library, print how many rows it has, and quit.
void reportWhenShown(AppHomeView* window) {
    auto* timer = new QTimer(window);
    timer->setInterval(5);
    QPointer<AppHomeView> guard(window);
    auto shown = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, window, [guard, timer, shown] {
        QWindow* handle = guard ? guard->windowHandle() : nullptr;
        if (!guard || !guard->isVisible() || !handle || !handle->isExposed()) {
            return;
        }
        if (!*shown) {
            *shown = true;
            std::printf("window shown: \"%s\" %dx%d\n", qPrintable(guard->windowTitle()), guard->width(),
                        guard->height());
            std::fflush(stdout);
        }
        const LibraryView* screen = guard->currentLibraryScreen();
        if (screen && (!screen->library()->hasScanned() || screen->library()->isScanning())) {
            return;
        }
        timer->stop();
        if (screen) {
            std::printf("library listed: %d rows\n", int(screen->model()->rowCount()));
            std::fflush(stdout);
        }
        QApplication::quit();
    });
    timer->start();
}

// "--notify <id>": started by a reminder's timer. Posts the reminder and ends, without a window, without the
// display and without asking the running program anything.
std::optional<int> runNotifyCommand(int& argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    if (!arguments.contains(QLatin1String("--notify")) &&
        std::none_of(arguments.begin(), arguments.end(),
                     [](const QString& a) { return a.startsWith(QLatin1String("--notify=")); })) {
        return std::nullopt;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zephil Studio"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zephil"));
    if (GuidanceEntryPoints::notifyCommandId(arguments).isEmpty()) {
        std::fprintf(stderr, "--notify にはリマインダーの識別子が必要です。\n");
        return 1;
    }
    // "編集する" on the notice: the running program opens the project (or the library); when none runs, a
    // new one starts with that request.
    GuidanceEntryPoints::runNotifyCommand(arguments, [](const ReminderRequest& reminder) {
        const InstanceMessage request = InstanceMessage::forEditReminder(reminder);
        if (!InstanceChannel::sendToRunning(request)) {
            QProcess::startDetached(QCoreApplication::applicationFilePath(), request.commandLine());
        }
    });
    return 0;
}

} // namespace

namespace ApplicationEntry {

int run(int& argc, char** argv) {
    if (const std::optional<int> done = runNotifyCommand(argc, argv)) {
        return *done;
    }
    // The in-app browser (Qt WebEngine, loaded when a page first opens) shares its GL contexts, which
    // must be asked for before the application starts; its sandbox cannot run as root.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zephil Studio"));
    QApplication::setOrganizationName(QStringLiteral("Zephil"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));
    QApplication::setDesktopFileName(QStringLiteral("zephil-studio"));
    // Qt's own buttons and dialogs in the interface's language.
    QtTranslations::installJapanese();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zephil Studio: 番組の収録・編集・書き出し"));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption startRecording(AppActionRouter::name(AppActionRouter::Action::startRecording),
                                      QStringLiteral("録音を始める: start a new recording in the library."));
    QCommandLineOption openLibrary(AppActionRouter::name(AppActionRouter::Action::openLibrary),
                                   QStringLiteral("ライブラリを開く: show the library."));
    QCommandLineOption quitAfterLaunch(QStringLiteral("quit-after-launch"),
                                       QStringLiteral("Print the shown window and quit (for checks)."));
    parser.addOption(startRecording);
    parser.addOption(openLibrary);
    parser.addOption(quitAfterLaunch);
    // Handled before anything else (runNotifyCommand); listed for --help.
    QCommandLineOption notify(QStringLiteral("notify"),
                              QStringLiteral("Post the waiting reminder <id> and quit (run by its timer)."),
                              QStringLiteral("id"));
    parser.addOption(notify);
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QStringLiteral(
            "Project packages (.corvale) to open, or audio and video files to make projects from."),
        QStringLiteral("[files...]"));
    parser.process(app);

    InstanceMessage request;
    if (parser.isSet(startRecording)) {
        request.actions << AppActionRouter::name(AppActionRouter::Action::startRecording);
    }
    if (parser.isSet(openLibrary)) {
        request.actions << AppActionRouter::name(AppActionRouter::Action::openLibrary);
    }
    for (const QString& path : parser.positionalArguments()) {
        request.documents << QFileInfo(path).absoluteFilePath();
    }

    // One instance per user: a second launch hands its request over and ends.
    InstanceChannel channel;
    QString channelError;
    if (!channel.becomePrimary(&channelError)) {
        if (channelError.isEmpty()) {
            if (InstanceChannel::sendToRunning(request)) {
                std::printf("handed to the running Zephil Studio\n");
                return 0;
            }
            std::fprintf(stderr, "起動中の Zephil Studio が応答しません。\n");
            return 1;
        }
        std::fprintf(stderr, "%s\n", qPrintable(channelError));
    }

    Icons::installTheme();
    chooseInterfaceFont(app);
    zephilTheme();

    ApplicationServices::install();

    int code = 0;
    {
        // Its start-up repairs the takes a crash or a power loss left unfinished, then sweeps old temporary
        // files, in the background.
        CorvaleApp corvale;
        // Requests of this launch are handled by the home window's start-up.
        AppActionRouter::shared().requestNamed(request.actions);
        AppHomeView* home = corvale.showHome();
        for (const QString& path : request.documents) {
            corvale.handleMessage(InstanceMessage{{}, {path}});
        }
        QObject::connect(&channel, &InstanceChannel::messageReceived, &corvale, &CorvaleApp::handleMessage);
        // "編集する" on an edit reminder this program posted (those due at start-up).
        AppNotifier::shared().setEditActionHandler([&corvale](const ReminderRequest& reminder) {
            corvale.handleMessage(InstanceMessage::forEditReminder(reminder));
        });

        if (parser.isSet(quitAfterLaunch)) {
            reportWhenShown(home);
        }
        code = app.exec();
        AppNotifier::shared().setEditActionHandler({});
    }
    // The windows are gone, and the jobs they ran were told to stop. What still runs on the shared pool
    // ends while the application object is whole; a job that waits on this thread is served meanwhile.
    const bool drained = ThreadPoolDrain::finish(*QThreadPool::globalInstance(), quitBound);
    // Timers asked for in the last moments are handed to the service manager before the program ends.
    AppNotifier::shared().waitForTimerWork();
    if (!drained) {
        // A job that did not stop in time is cut off with the process rather than left to outlive the
        // objects it uses. Files are written whole under a temporary name or not at all, so nothing the
        // user keeps is half written.
        std::fprintf(stderr, "終了時に止まらない処理があったため、待たずに終了します。\n");
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}

} // namespace ApplicationEntry
