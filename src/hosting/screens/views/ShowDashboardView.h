#pragma once

// The screen of one hosted show: the hero card (artwork, title, feed line, statistics, feed copy), the
// settings card with the partner switch and the show information editor, the team card (owner) or the
// leave card (member), and the episodes card.
//
// Entry point: ShowDashboardView::present(window, show, store), a window-modal sheet (the shows panel opens
// it when a show is tapped). The view itself may be embedded anywhere: ShowDashboardView(show, store).
//
// It loads the episodes and, for an owner, the members once when it first comes on screen. Deleting an
// episode and removing a member ask first. The information editor saves only after the show's details
// have loaded and sends only the fields that changed (ShowInfoDraft); a chosen artwork image is copied to
// the private temporary folder and the copy is removed after its upload or when the dashboard closes.
//
// Threads: main thread only.

#include "hosting/HostingRecords.h"
#include "hosting/screens/ShowInfoDraft.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class ArtworkView;
class HostingStore;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TemporaryArtworkCopy;
class ToggleSwitch;

class ShowDashboardView : public QWidget {
    Q_OBJECT

public:
    ShowDashboardView(const RemoteShowSummary& show, HostingStore* store, QWidget* parent = nullptr);
    ~ShowDashboardView() override;

    static QDialog* present(QWidget* window, const RemoteShowSummary& show, HostingStore* store);

    // How an artwork file is chosen (a file dialog by default); an empty path is a cancel.
    void setArtworkChooser(std::function<QString()> chooser) { m_chooseArtwork = std::move(chooser); }

    // State, for tests.
    bool isMemberMode() const { return !m_show.isOwn(); }
    bool isLoading() const { return m_isLoading; }
    const QList<RemoteEpisode>& episodes() const { return m_episodes; }
    const QStringList& members() const { return m_members; }
    const std::optional<QString>& inviteCode() const { return m_inviteCode; }
    bool isEditingInfo() const { return m_isEditingInfo; }
    bool isSaving() const { return m_isSaving; }
    bool isSaved() const { return m_isSaved; }
    const ShowInfoDraft& draft() const { return m_draft; }
    QString pendingArtworkPath() const;
    QWidget* teamCard() const { return m_teamCard; }
    QWidget* leaveCard() const { return m_leaveCard; }
    QPushButton* saveButton() const { return m_saveButton; }

    // The actions, as their buttons run them.
    void toggleEditor();
    void chooseArtwork();
    void saveInfo();
    void issueInvite();
    void removeMember(const QString& sub);
    void leave();
    void deleteEpisode(const QString& id);
    void copyFeed();
    void setOptIn(bool on);

    // Field setters, as typing does.
    void setEditTitle(const QString& text);
    void setEditAuthor(const QString& text);
    void setEditDescription(const QString& text);

signals:
    void dismissRequested();
    void loaded();
    void saveFinished(bool succeeded);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHero();
    QWidget* buildSettings();
    QWidget* buildEditor();
    QWidget* buildTeam();
    QWidget* buildLeave();
    QWidget* buildEpisodes();
    void rebuildStats();
    void rebuildTeam();
    void rebuildEpisodes();
    void fillEditor();
    void readEditor();
    void updateSave();
    void dismiss();

    RemoteShowSummary m_show;
    HostingStore* m_store;
    std::function<QString()> m_chooseArtwork;

    QList<RemoteEpisode> m_episodes;
    QStringList m_members;
    bool m_isLoading = true;
    bool m_started = false;
    bool m_isEditingInfo = false;
    bool m_isSaving = false;
    bool m_isSaved = false;
    bool m_filling = false;
    std::optional<QString> m_inviteCode;
    ShowInfoDraft m_draft;
    std::shared_ptr<TemporaryArtworkCopy> m_pendingArtwork;

    QVBoxLayout* m_statsRow = nullptr;
    QWidget* m_stats = nullptr;
    QLabel* m_copyLabel = nullptr;
    int m_copyGeneration = 0;
    ToggleSwitch* m_optIn = nullptr;
    QLabel* m_optInText = nullptr;
    QWidget* m_editor = nullptr;
    QLabel* m_chevron = nullptr;
    ArtworkView* m_editorArtwork = nullptr;
    QLineEdit* m_editTitle = nullptr;
    QLineEdit* m_editDescription = nullptr;
    QLineEdit* m_editAuthor = nullptr;
    QLineEdit* m_editEmail = nullptr;
    QComboBox* m_category = nullptr;
    QComboBox* m_language = nullptr;
    QCheckBox* m_explicit = nullptr;
    QPushButton* m_saveButton = nullptr;
    QLabel* m_savedLabel = nullptr;
    QLabel* m_loadHint = nullptr;
    QWidget* m_teamCard = nullptr;
    QVBoxLayout* m_teamList = nullptr;
    QWidget* m_codeBox = nullptr;
    QLabel* m_code = nullptr;
    QWidget* m_leaveCard = nullptr;
    QVBoxLayout* m_episodeList = nullptr;
    QLabel* m_episodeCount = nullptr;
};
