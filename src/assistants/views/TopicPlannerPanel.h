#pragma once

// The topic planner side panel of an editor window, drawn from a TopicPlannerController.
//
// Beside the recording screen it is the planner: the theme or script, the drafting buttons, the agenda with
// its rows (done toggle, key phrases, a menu to move, clear or delete; one or several rows dragged to a new
// place, TopicAgendaList), the new-topic field and the footer line. Beside the editing screen it is the
// chapter index of the topic groups; a row plays from the chapter. In both the header offers the Markdown
// episode note, written to the temporary folder and then moved by the user into a folder they choose.
//
// The editor window builds it with its document, a WindowLiveSource over its live transcriber and
// recording engine, its recording-mode flag and its play-from-block action, gives it the window's undo
// stacks, and places it in its planner slot (320 px wide) or in a sheet.

#include "assistants/TopicPlannerController.h"
#include "assistants/views/TopicAgendaList.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class ServerSettingsSheet;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QScrollArea;

class TopicPlannerPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int preferredWidth = 320;

    // The entry the editor window uses: the panel and its controller (owned by the panel).
    TopicPlannerPanel(CorvaleDocument* document, PlannerLiveSource* live, bool isRecordingMode,
                      std::function<void(const QUuid&)> onJumpToBlock, QWidget* parent = nullptr);
    ~TopicPlannerPanel() override;

    TopicPlannerController* controller() const { return m_controller; }
    void setRecordingMode(bool isRecordingMode) { m_controller->setRecordingMode(isRecordingMode); }

    // How the folder for the episode note is chosen (a folder dialog by default; tests answer directly).
    // An empty answer is a cancelled move.
    using FolderChooser = std::function<QString(QWidget* parent)>;
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    QSize sizeHint() const override { return {preferredWidth, 640}; }
    // The agenda rows of the recording mode; null in the chapter index.
    TopicAgendaList* agendaList() const { return m_agenda; }

    // The server settings sheet, offered beside the AI buttons while no language model can be used; the
    // buttons follow a saved change at once.
    ServerSettingsSheet* openServerSettings();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void rebuildBody();
    QWidget* buildThemeSection();
    QWidget* buildTopicRow(const PlannedTopic& topic);
    QWidget* buildIndex();
    void moveNote(const QString& path);

    TopicPlannerController* m_controller = nullptr;
    FolderChooser m_chooseFolder;

    QLabel* m_headerIcon = nullptr;
    QLabel* m_headerTitle = nullptr;
    QToolButton* m_exportButton = nullptr;
    QLabel* m_badge = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_footer = nullptr;
    QWidget* m_footerRow = nullptr;

    // The theme section stays while the panel lives, so typing is never interrupted by a redraw.
    QWidget* m_themeSection = nullptr;
    QPlainTextEdit* m_themeEditor = nullptr;
    QPushButton* m_planButton = nullptr;
    QPushButton* m_ideasButton = nullptr;
    QLabel* m_modelNote = nullptr;
    QPushButton* m_serverSettingsButton = nullptr;
    QLineEdit* m_newTopicField = nullptr;
    QPushButton* m_addButton = nullptr;
    bool m_rebuildQueued = false;
    bool m_built = false; // the constructor has run: a change of palette draws the panel again
    QPointer<TopicAgendaList> m_agenda;
    // The agenda rows chosen for a drag, kept across rebuilds.
    QList<QUuid> m_chosenTopics;
    std::optional<QUuid> m_chosenAnchor;
};
