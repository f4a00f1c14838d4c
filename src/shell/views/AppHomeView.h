#pragma once

// The home window: a header with the logo, the product name and the account button; a switcher of three
// tabs ("録る", "整える", "出す"); the banner of the next live reservation while there is one; and the
// screen of the selected tab: two library screens and the shows panel. The splash covers the window
// until the start-up work is done.
//
// Start-up, once, when the window first comes on screen (HomeStartupTask keeps the order): the action
// router's pending requests, the start of the inbox import, the sound presets, the reminders (those that
// came due while nothing delivered them are posted, the edit reminders re-planned), a wait of 1.1 seconds,
// the splash's fade. The inbox is imported again each time the window becomes active again. Onboarding
// (OnboardingView) opens as a sheet when the preference "didOnboard" is not set or the current terms were
// not agreed to, decided once when the window is made. The live store's reservations and the library's
// unedited count keep the reminders up to date; the account page opens the edit-reminder settings.
//
// The router's "録音を始める" creates a new empty project in the library and opens it; a failure is shown
// in an alert. "ライブラリを開く" selects the "整える" tab. An audio or video file handed to the application
// (its command line, a second launch) becomes a new project as with the import button, opened when made;
// a failure names the file in the alert.
//
// The menu bar: "ファイル" with "新規" (Ctrl+N), "開く…" (Ctrl+O) and "終了" (Ctrl+Q), which the
// application carries out, and "ヘルプ" with "Zephil Studio について" (the version and build number).
//
// The window owns the application's hosting session (HostingStore, made when a screen first needs it).
// Screens of subsystems that have not landed yet (the shows panel, the account page, the sound-sticker
// studio, the go-live screen) appear as not-built panels where they will be; the shows tab also shows the
// session's last failure as an error card.
//
// Threads: main thread only.

#include "shell/LibraryPhase.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

struct RecoveredTake;
class AppErrorAlert;
class ForestBackground;
class HomeStartupTask;
class HostingStore;
class HomeTabSwitcher;
class LibraryView;
class InboxImporter;
class LiveBannerModel;
class LiveStore;
class LiveBannerView;
class SplashView;
class ToastCenter;
class QAction;
class QDialog;
class QMenuBar;
class QMessageBox;
class QVBoxLayout;
template <typename T> class QFutureWatcher;

class AppHomeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int defaultWidth = 1000;
    static constexpr int defaultHeight = 700;
    static constexpr int contentMaximumWidth = 760;
    static constexpr int tabSwitcherMaximumWidth = 440;

    struct Tab {
        QString title;
        QString symbol;
    };
    static const QList<Tab>& tabs();

    // `startupWaitMilliseconds`: the splash's wait after the start-up steps (1.1 s).
    explicit AppHomeView(QWidget* parent = nullptr, int startupWaitMilliseconds = 1100);
    ~AppHomeView() override;

    // How the window opens projects (the application's editor windows); throws when it cannot.
    void setDocumentOpener(std::function<void(const QString& packagePath)> opener);

    int selectedTab() const { return m_selectedTab; }
    void selectTab(int index);
    // The library screen of the selected tab, nullptr on the shows tab.
    LibraryView* currentLibraryScreen() const;
    QWidget* currentScreen() const { return m_screen; }

    bool isSplashVisible() const;
    // Whether the onboarding sheet was opened by the gate.
    bool showsOnboarding() const { return m_showOnboarding; }
    // The decision of the gate from the preferences: no "didOnboard", or terms not agreed to.
    static bool onboardingNeeded();

    HomeStartupTask* startupTask() const { return m_startup; }
    LiveBannerModel* liveBannerModel() const { return m_bannerModel; }
    LiveStore* liveStore() const { return m_liveStore; }
    ToastCenter* toastCenter() const { return m_toasts; }
    AppErrorAlert* errorAlert() const { return m_errorAlert; }
    // The hosting session of the window, made on first use (it reads the keychain).
    HostingStore* hostingStore();

    // The router's requests, handled now (recording first, then the library).
    void handleRouterActions();
    // Imports what waits in the app-group inbox (one run at a time).
    void importSharedInbox();
    // A new project from an audio or video file, opened when made; files handed over together are
    // imported one after the other.
    void importMedia(const QString& filePath);

    // Offers the takes that the start-up repair brought back as new projects of the library and says what
    // came of them: the new projects and the safety-copy warnings as a toast, a take that could not be
    // imported (it stays in the recordings folder, which the text names) in the error alert.
    void importRecoveredTakes(const QList<RecoveredTake>& takes);

    QMenuBar* menuBar() const { return m_menuBar; }
    QAction* newAction() const { return m_newAction; }
    QAction* openAction() const { return m_openAction; }
    QAction* quitAction() const { return m_quitAction; }
    QAction* aboutAction() const { return m_aboutAction; }
    // "Zephil Studio について": the product, its version and build number.
    void showAbout();
    QMessageBox* aboutBox() const;
    // The text of the about box below the product name.
    static QString aboutText();

signals:
    // The recovered takes were imported (or failed to be), and the user was told.
    void recoveredTakesImported();
    // A project was created for a request, from the inbox or from a media file.
    void projectCreated(const QString& packagePath);
    void inboxImportFinished();
    // The import of `filePath` ended, made or failed.
    void mediaImportFinished(const QString& filePath);
    // The menu's commands, carried out by the application.
    void newDocumentRequested();
    void openDocumentRequested();
    void quitRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QMenuBar* buildMenuBar();
    QWidget* buildHeader();
    void importNextMedia();
    void rebuildScreen();
    void presentOnboarding();
    QWidget* buildShowsPanel();
    void presentMyPage();
    void presentStickerStudio();
    void presentGoLive();
    void hideSplash(bool animated);

    int m_selectedTab = 1;
    bool m_showOnboarding = false;
    bool m_started = false;
    bool m_wasActivated = false;
    std::function<void(const QString&)> m_openDocument;

    ForestBackground* m_background = nullptr;
    QVBoxLayout* m_column = nullptr;
    HomeTabSwitcher* m_tabSwitcher = nullptr;
    LiveBannerModel* m_bannerModel = nullptr;
    LiveBannerView* m_banner = nullptr;
    LiveStore* m_liveStore = nullptr;
    QWidget* m_contentFrame = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QPointer<QWidget> m_screen;
    QPointer<SplashView> m_splash;
    HomeStartupTask* m_startup = nullptr;
    ToastCenter* m_toasts = nullptr;
    AppErrorAlert* m_errorAlert = nullptr;
    QPointer<InboxImporter> m_inboxImport;
    QPointer<QDialog> m_onboardingSheet;
    HostingStore* m_hostingStore = nullptr;
    QMenuBar* m_menuBar = nullptr;
    QAction* m_newAction = nullptr;
    QAction* m_openAction = nullptr;
    QAction* m_quitAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QPointer<QMessageBox> m_aboutBox;
    QStringList m_mediaQueue;
    QPointer<QFutureWatcher<QString>> m_mediaImport;
};
