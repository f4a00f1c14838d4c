#pragma once

// The account page "マイページ": the sign-in state, what the application can do now (the cloud, publishing
// and live broadcasting only while signed in; on-device transcription only with a recogniser, and in the
// language it really hears) with the cloud minutes used and left, the settings of the speech and
// language-model servers, the hosting storage gauge, and the way to live broadcasting, the look, the edit
// reminders, the terms and privacy pages, sign-out and the version.
//
// Entry point: MyPageView::present(window, store, screens) shows it as a window-modal sheet over the home
// window with the application's store. The live reservations and the edit-reminder settings belong to
// subsystems built later: the shell hands them in as factories (MyPageScreens); without one, the card
// opens a not-built panel. The look settings are opened directly.
//
// The storage figures are loaded once when the page first comes on screen, only while signed in and only
// with a stored token (AccountFigures). Sign-out signs the store out (and every linked store) and closes
// the page.
//
// Threads: main thread only.

#include "hosting/HostingRecords.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class FileRecognizer;
class HostingStore;
class ServerSettingsSheet;
class QDialog;
class QStackedWidget;
class QVBoxLayout;

struct MyPageScreens {
    std::function<QWidget*()> liveReservations;
    std::function<QWidget*()> reminderSettings;
};

class MyPageView : public QWidget {
    Q_OBJECT

public:
    MyPageView(HostingStore* store, MyPageScreens screens = {}, QWidget* parent = nullptr);

    static QDialog* present(QWidget* window, HostingStore* store, MyPageScreens screens = {});

    // How the terms and privacy pages open (the in-app browser by default).
    void setBrowserOpener(std::function<void(const QUrl&)> opener) { m_openInBrowser = std::move(opener); }

    const std::optional<RemoteUserInfo>& userInfo() const { return m_userInfo; }
    // The pushed screen, nullptr on the page itself.
    QWidget* pushedScreen() const;
    void push(QWidget* screen, const QString& title);
    void pop();
    void signOut();
    void openTerms();
    void openPrivacy();
    // The server settings sheet over the page's window; the page shows what is available anew once it
    // is saved.
    ServerSettingsSheet* openServerSettings();
    // The recogniser whose languages the page reports (the application's own by default).
    void setOnDeviceRecognizer(std::shared_ptr<FileRecognizer> recognizer);

signals:
    void dismissRequested();
    void userInfoLoaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* profileHero(QWidget* parent);
    QWidget* capabilitiesCard(QWidget* parent);
    QWidget* storageCard(QWidget* parent);
    QWidget* navigationCard(QWidget* parent, QWidget* leading, const QString& title, const QString& subtitle,
                            std::function<void()> open, const QString& name);
    QWidget* generalCard(QWidget* parent);
    static QString serverSummary();
    void dismiss();

    HostingStore* m_store;
    MyPageScreens m_screens;
    std::function<void(const QUrl&)> m_openInBrowser;
    std::optional<RemoteUserInfo> m_userInfo;
    std::shared_ptr<FileRecognizer> m_recognizer;
    bool m_started = false;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_page = nullptr;
    QVBoxLayout* m_column = nullptr;
};
