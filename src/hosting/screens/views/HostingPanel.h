#pragma once

// The shows panel: the user's screen onto the hosting service.
//
// Entry points (the shell wires them):
// - the home window's third tab: HostingPanel(std::nullopt, /*embedded*/ true, homeStore)
// - the editor's hosting button, and its publish sheet after an audio export: HostingPanel::presentSheet(
//   window, pending), with no episode or the exported one, which makes a panel with a store of its own (it
//   starts from the stored token and cached shows and follows a sign-out made anywhere else) in a
//   window-modal sheet.
//
// What is shown follows the store: signed out, the sign-in invitation; with a published feed address, the
// published screen; otherwise the show list with its entry buttons or the open form, and, with a pending
// episode, the episode section. The store's last error is an error card below; closing it clears the error.
// Tapping a show opens its dashboard in a sheet, or, with an episode pending, chooses it as the target.
//
// Sign-in runs through an IdentityTokenProvider: the web sign-in in an in-app browser unless another is
// set. A cancelled or failed sign-in changes nothing.
//
// Threads: main thread only.

#include "hosting/HostingRecords.h"
#include "hosting/screens/PendingEpisode.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class HostingStore;
class IdentityTokenProvider;
class QAbstractButton;
class PillButton;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class ShowCard;

class HostingPanel : public QWidget {
    Q_OBJECT

public:
    // `store` is used as given and stays the caller's; without one the panel makes its own.
    HostingPanel(std::optional<PendingEpisode> pending, bool embedded, HostingStore* store = nullptr,
                 QWidget* parent = nullptr);
    ~HostingPanel() override;

    // The editor's hosting sheet, with an episode to publish or none: a new panel over a store of its own,
    // shown window-modal over `window`, deleted when it closes.
    static QDialog* presentSheet(QWidget* window, const std::optional<PendingEpisode>& pending);

    HostingStore* store() const { return m_store; }
    const std::optional<PendingEpisode>& pending() const { return m_pending; }
    bool isEmbedded() const { return m_embedded; }

    // The sign-in used by the sign-in button (not owned); by default the web sign-in.
    void setIdentityTokenProvider(IdentityTokenProvider* provider);
    // How the directory sites open (the user's browser by default).
    void setURLOpener(std::function<void(const QUrl&)> opener) { m_openURL = std::move(opener); }

    // State, for the shell and tests.
    const std::optional<RemoteShowSummary>& selectedShow() const { return m_selectedShow; }
    QString episodeTitle() const;
    QDialog* dashboardSheet() const { return m_dashboardSheet; }
    QList<ShowCard*> showCards() const;
    QWidget* signInSection() const { return m_signIn; }
    QWidget* showSection() const { return m_showSection; }
    QWidget* episodeSection() const { return m_episodeSection; }
    QWidget* publishedSection() const { return m_published; }
    QWidget* errorCard() const { return m_errorCard; }

    // The duration of the episode section: "%02d:%02d:%02d".
    static QString formatDuration(double seconds);

signals:
    // "閉じる" or "完了": the presentation should close (a sheet closes itself as well).
    void dismissRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildSignIn();
    QWidget* buildShowSection();
    QWidget* buildCreateForm();
    QWidget* buildImportForm();
    QWidget* buildJoinForm();
    QWidget* buildEpisodeSection();
    QWidget* buildPublished(const QString& feedURL);
    QWidget* formCard(QWidget* content);

    void refresh();
    void rebuildList();
    void rebuildError();
    void updateButtons();
    void showTapped(const RemoteShowSummary& show);
    void openDashboard(const RemoteShowSummary& show);
    void dismiss();

    void signIn();
    void createShow();
    void importShow();
    void joinShow();
    void publish();

    std::optional<PendingEpisode> m_pending;
    bool m_embedded;
    HostingStore* m_store;
    QPointer<IdentityTokenProvider> m_identity;
    std::function<void(const QUrl&)> m_openURL;

    // Panel state.
    std::optional<RemoteShowSummary> m_selectedShow;
    bool m_isCreatingShow = false;
    bool m_isImportingShow = false;
    bool m_isJoiningShow = false;
    quint64 m_appearance = 0;
    bool m_visible = false;

    QVBoxLayout* m_column = nullptr;
    QWidget* m_signIn = nullptr;
    QPushButton* m_signInButton = nullptr;
    QWidget* m_showSection = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_entryButtons = nullptr;
    QWidget* m_createCard = nullptr;
    QWidget* m_importCard = nullptr;
    QWidget* m_joinCard = nullptr;
    QWidget* m_episodeSection = nullptr;
    QPointer<QWidget> m_published;
    QString m_publishedFor;
    QPointer<QWidget> m_errorCard;
    QUuid m_errorShown;

    QLineEdit* m_newTitle = nullptr;
    QLineEdit* m_newSlug = nullptr;
    QLabel* m_slugHint = nullptr;
    QLineEdit* m_newDescription = nullptr;
    QLineEdit* m_newAuthor = nullptr;
    QPushButton* m_createButton = nullptr;
    QLineEdit* m_importURL = nullptr;
    QLineEdit* m_importSlug = nullptr;
    QLabel* m_importHint = nullptr;
    QPushButton* m_importButton = nullptr;
    QWidget* m_importProgress = nullptr;
    QLabel* m_importStatus = nullptr;
    QLineEdit* m_joinCode = nullptr;
    QPushButton* m_joinButton = nullptr;
    QLineEdit* m_title = nullptr;
    QProgressBar* m_uploadBar = nullptr;
    QWidget* m_busyRow = nullptr;
    QLabel* m_busyText = nullptr;
    QPushButton* m_publishButton = nullptr;
    QLabel* m_hint = nullptr;
    QPointer<QDialog> m_dashboardSheet;
};

// One show of the list: artwork, title with the member badge, episode count, the feed copy, the partner
// switch (not for a member), and the selection mark while an episode is pending.
class ShowCard : public QWidget {
    Q_OBJECT

public:
    ShowCard(const RemoteShowSummary& show, HostingStore* store, std::optional<bool> selected,
             QWidget* parent = nullptr);
    const RemoteShowSummary& show() const { return m_show; }
    QAbstractButton* optInSwitch() const { return m_switch; }
    QAbstractButton* copyButton() const { return m_copy; }

signals:
    void tapped(const RemoteShowSummary& show);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    RemoteShowSummary m_show;
    QAbstractButton* m_switch = nullptr;
    QAbstractButton* m_copy = nullptr;
};
