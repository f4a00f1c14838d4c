#pragma once

// The state and actions of the topic planner panel, with no widget: the agenda and its edits, the theme,
// the drafting actions, the automatic coverage check while recording, the chapter index and the episode
// note. TopicPlannerPanel (views/) draws it; the editor window makes one per window.
//
// Design note
// - Main thread. Drafting requests run on the thread pool and are applied, when they finish, to the
//   document's project as it is at that moment.
// - Undo. The agenda edits and the drafting results are one undo step each on the session undo stack when
//   one is set, else on the window's. Typing the theme and the coverage check write without a step; so
//   that a later undo of an older step (whose snapshot predates them) does not take them back, the
//   controller keeps what they wrote — the theme as last typed, the topics the check ticked off and the
//   ones it added — and puts it back after every undo or redo of those stacks. A user's own toggle or
//   removal of such a topic takes it out of that keeping.
// - The coverage check runs on a 20-second timer of its own (started with the controller) and only while
//   the window records with live captions on and the model can be used. It maps the reply's positions to
//   the topics they named when the check began, so topics moved or removed meanwhile are not mistaken for
//   others, and starts its count of used caption lines again with every take.

#include "assistants/EpisodeNote.h"
#include "assistants/PlannerLiveSource.h"
#include "assistants/TopicPlanner.h"
#include "document/CorvaleDocument.h"
#include "platform/LanguageModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUndoStack>
#include <QUuid>
#include <functional>
#include <optional>

class TopicPlannerController : public QObject {
    Q_OBJECT

public:
    // How the footer line looks.
    enum class FooterTone { secondary, tertiary };
    struct Footer {
        QString text;
        FooterTone tone = FooterTone::secondary;
        bool showsProgress = false;
    };

    static constexpr int assessIntervalMs = 20'000;
    static constexpr int maximumPlannedTopics = 30;

    TopicPlannerController(CorvaleDocument* document, PlannerLiveSource* live, bool isRecordingMode,
                           std::function<void(const QUuid&)> onJumpToBlock = {}, QObject* parent = nullptr);

    // --- Set-up ---------------------------------------------------------------------------------------
    // The undo stacks: the session's (preferred) and the window's. Either may be null.
    void setUndoManagers(QUndoStack* sessionUndoManager, QUndoStack* systemUndoManager);
    QUndoStack* undoManager() const;
    void setModelProvider(LanguageModels::Provider provider);
    void setRecordingMode(bool isRecordingMode);
    bool isRecordingMode() const { return m_isRecordingMode; }
    // The coverage check's timer (tests shorten it; 0 or less stops it).
    void setAssessInterval(int milliseconds);

    CorvaleDocument* document() const { return m_document; }
    PlannerLiveSource* liveSource() const { return m_live; }

    // --- State ----------------------------------------------------------------------------------------
    bool isModelUsable() const;
    int doneCount() const;
    bool isGenerating() const { return m_isGenerating; }
    bool isSuggestingIdeas() const { return m_isSuggestingIdeas; }
    std::optional<QUuid> keyPhraseLoadingID() const { return m_keyPhraseLoadingID; }
    bool isAssessing() const { return m_isAssessing; }
    QString statusText() const { return m_statusText; }
    QString newTopicText() const { return m_newTopicText; }
    void setNewTopicText(const QString& text);
    int lastAssessedLineCount() const { return m_lastAssessedLineCount; }
    QString noteFilePath() const { return m_noteFilePath; }
    Footer footer() const;
    bool canAddTopic() const;
    bool canExportNote() const;

    // --- Theme (no undo step) -------------------------------------------------------------------------
    void setShowTheme(const QString& theme);

    // --- Agenda edits (one undo step each) ------------------------------------------------------------
    void addTopic();
    void toggle(const QUuid& topicID);
    void move(const QUuid& topicID, int offset);
    // Moves the rows at `sources` (agenda positions before the move) to stand before the row at
    // `destination` (the end when it equals the count), keeping their order.
    void moveRows(const QList<int>& sources, int destination);
    void removeRows(const QList<int>& rows);
    void remove(const QUuid& topicID);
    void clearKeyPhrases(const QUuid& topicID);

    // --- Drafting -------------------------------------------------------------------------------------
    void generatePlan();
    void suggestIdeas();
    void generateKeyPhrases(const QUuid& topicID);
    // The last 20 caption lines while recording with live captions, else empty.
    QString recentContext() const;

    // --- Coverage check -------------------------------------------------------------------------------
    void autoAssess();

    // --- Chapter index and episode note ---------------------------------------------------------------
    QList<EpisodeNote::IndexEntry> indexEntries() const;
    // Plays from the entry's first block, when it has one and a handler is set.
    void jumpTo(const EpisodeNote::IndexEntry& entry);
    // Writes the note; on success noteMoverRequested is emitted with the file.
    void exportEpisodeNote();
    // The file mover's outcome (an empty error for success).
    void finishNoteMove(bool succeeded, const QString& error);

signals:
    // The project, the mode, or any state above changed: draw again.
    void changed();
    // The written note waits to be moved by the user.
    void noteMoverRequested(const QString& path);

private:
    void mutate(const std::function<void(CorvaleProject&)>& change);
    void writeUnattended(const std::function<void(CorvaleProject&)>& change);
    void restoreUnattended();
    void setStatusText(const QString& text);
    void watchUndoStack(QUndoStack* stack);
    std::shared_ptr<LanguageModel> model() const;
    void applyCoverage(const TopicPlanner::Coverage& coverage, const QHash<int, QUuid>& topicsByIndex);

    QPointer<CorvaleDocument> m_document;
    QPointer<PlannerLiveSource> m_live;
    bool m_isRecordingMode = false;
    std::function<void(const QUuid&)> m_onJumpToBlock;
    QPointer<QUndoStack> m_sessionUndo;
    QPointer<QUndoStack> m_systemUndo;
    LanguageModels::Provider m_modelProvider = LanguageModels::defaultProvider();

    bool m_isGenerating = false;
    bool m_isSuggestingIdeas = false;
    std::optional<QUuid> m_keyPhraseLoadingID;
    bool m_isAssessing = false;
    QString m_statusText;
    QString m_newTopicText;
    int m_lastAssessedLineCount = 0;
    QUuid m_assessedTakeFirstLine;
    QString m_noteFilePath;
    QTimer m_assessTimer;

    // What was written without an undo step, put back after undo and redo.
    std::optional<QString> m_typedTheme;
    QSet<QUuid> m_checkTicked;
    QList<PlannedTopic> m_checkAdded;
    bool m_restoring = false;
};
