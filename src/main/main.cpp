#include "app/AppError.h"
#include "app/Consent.h"
#include "app/views/AppErrorCard.h"
#include "app/views/ZephilThemeRoot.h"
#include "audio/EngineAudioServices.h"
#include "audio/RecordingRecovery.h"
#include "document/DocumentServices.h"
#include "hosting/HostingCloudClient.h"
#include "hosting/HostingStore.h"
#include "hosting/HostingVoiceProfileRemote.h"
#include "platform/AppPaths.h"
#include "platform/BuildInfo.h"
#include "platform/Icons.h"
#include "platform/PocketSphinxFileRecognizer.h"
#include "shell/AppActionRouter.h"
#include "shell/InstanceChannel.h"
#include "shell/views/AppHomeView.h"
#include "shell/views/CorvaleApp.h"
#include "shell/views/HomeScreens.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unistd.h>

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
void reportWhenShown(QWidget* window) {
    auto* timer = new QTimer(window);
    timer->setInterval(20);
    QPointer<QWidget> guard(window);
    QObject::connect(timer, &QTimer::timeout, window, [guard, timer] {
        QWindow* handle = guard ? guard->windowHandle() : nullptr;
        if (!guard || !guard->isVisible() || !handle || !handle->isExposed()) {
            return;
        }
        timer->stop();
        std::printf("window shown: \"%s\" %dx%d\n", qPrintable(guard->windowTitle()), guard->width(),
                    guard->height());
        std::fflush(stdout);
        QApplication::quit();
    });
    timer->start();
}

// Whether Japanese (the projects' language) can be transcribed on this computer. The recogniser reads its
// model folders once, on the first question.
bool onDeviceTranscriptionAvailable() {
    static std::once_flag once;
    static std::unique_ptr<PocketSphinxFileRecognizer> recognizer;
    std::call_once(once, [] { recognizer = std::make_unique<PocketSphinxFileRecognizer>(); });
    return recognizer->isAvailable(QStringLiteral("ja"));
}

// The hosting session of the application, made when a screen first needs it (it reads the keychain).
HostingStore* hostingStore() {
    static QPointer<HostingStore> store;
    if (!store) {
        store = new HostingStore(qApp);
        store->setListingConsentProvider([] { return Consent::rssListingConsent(); });
    }
    return store;
}

// The shows tab until the hosting screens exist: the placeholder, and the session's last failure as an
// error card.
QWidget* hostingPanelPlaceholder(QWidget* parent) {
    HostingStore* store = hostingStore();
    auto* panel = new QWidget(parent);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 10, 20, 20);
    if (const auto& failure = store->lastError()) {
        layout->addWidget(new AppErrorCard(
            AppError::from(failure->error, failure->title, {}), [store] { store->clearLastError(); }, panel));
    }
    layout->addWidget(
        HomeScreens::placeholder(
            QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("番組パネル(準備中)"),
            store->isSignedIn()
                ? QStringLiteral(
                      "サインイン済みです。番組の作成・公開とフィードの管理は、この場所に表示されます。")
                : QStringLiteral("番組の作成・公開とフィードの管理は、この場所に表示されます。"),
            panel),
        1);
    return panel;
}

} // namespace

int main(int argc, char* argv[]) {
    // The in-app browser (Qt WebEngine) shares its GL contexts; its sandbox cannot run as root.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zephil Studio"));
    QApplication::setOrganizationName(QStringLiteral("Zephil"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));
    QApplication::setDesktopFileName(QStringLiteral("zephil-studio"));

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
    parser.addPositionalArgument(QStringLiteral("packages"),
                                 QStringLiteral("Project packages (.corvale) to open."),
                                 QStringLiteral("[packages...]"));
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

    // Takes that a crash or power loss left unfinished are repaired before anything else reads them; the
    // repair never deletes a take, and the temporary-file sweep keeps takes that were never imported.
    QThreadPool::globalInstance()->start(
        [] { RecordingRecovery::recoverUnfinishedTakes(AppPaths::recordingsFolder()); });

    DocumentServices::install(EngineAudioServices::make());
    CloudTranscriber::setHostingClient(hostingCloudClient());
    VoiceProfileStore::setRemote(std::make_shared<HostingVoiceProfileRemote>());
    AppError::setOnDeviceTranscriptionAvailable(&onDeviceTranscriptionAvailable);
    HomeScreens::Builders screens;
    screens.hostingPanel = &hostingPanelPlaceholder;
    HomeScreens::install(screens);

    CorvaleApp corvale;
    // Requests of this launch are handled by the home window's start-up.
    AppActionRouter::shared().requestNamed(request.actions);
    AppHomeView* home = corvale.showHome();
    for (const QString& path : request.documents) {
        corvale.handleMessage(InstanceMessage{{}, {path}});
    }
    QObject::connect(&channel, &InstanceChannel::messageReceived, &corvale, &CorvaleApp::handleMessage);

    if (parser.isSet(quitAfterLaunch)) {
        reportWhenShown(home);
    }
    return app.exec();
}
