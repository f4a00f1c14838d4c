/*
 * Keeps the topic planner's agenda, theme and drafting state in step with the document's project.
 * Agenda edits and drafting results go through mutate, one undo step each, while theme typing and
 * the coverage check go through writeUnattended with no step and are also recorded in
 * m_typedTheme, m_checkTicked and m_checkAdded. restoreUnattended puts those records back whenever
 * a watched undo stack changes its index. Drafting calls the TopicPlanner async forms, and their
 * continuations run back on this object, where they look topics up again by id in the project as
 * it stands then. The timer drives autoAssess, which sends only when new caption lines have
 * arrived.
 */
#include "assistants/TopicPlannerController.h"

#include "assistants/AssistantText.h"
#include "document/CorvaleDocument.h"
#include "platform/DomainError.h"
#include "platform/Preferences.h"

#include <QFuture>
#include <algorithm>

namespace {

// Turns a captured exception into the text shown in the footer, with a generic message when
// errorText cannot describe it.
QString describe(const std::exception_ptr& error) {
    return errorText(error, QStringLiteral("不明なエラーが発生しました。"));
}

// waitForFinished rethrows the exception a failed future holds, so catching it here yields that
// exception, or null on success; in the continuations the future has already finished, so this
// does not block.
template <class T> std::exception_ptr failureOf(QFuture<T>& future) {
    try {
        future.waitForFinished();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// Linear search by id, -1 when absent; topics are found by id at the moment of writing because
// positions change with every move or removal.
qsizetype indexOf(const QList<PlannedTopic>& topics, const QUuid& id) {
    for (qsizetype i = 0; i < topics.size(); ++i) {
        if (topics[i].id == id) {
            return i;
        }
    }
    return -1;
}

// A project that still has this name counts as unnamed, so suggestIdeas does not offer it to the
// model as the show's concept.
const QString defaultProjectName = QStringLiteral("New Project");

} // namespace

TopicPlannerController::TopicPlannerController(CorvaleDocument* document, PlannerLiveSource* live,
                                               bool isRecordingMode,
                                               std::function<void(const QUuid&)> onJumpToBlock,
                                               QObject* parent)
    : QObject(parent), m_document(document), m_live(live), m_isRecordingMode(isRecordingMode),
      m_onJumpToBlock(std::move(onJumpToBlock)) {
    if (m_document) {
        connect(m_document, &CorvaleDocument::projectChanged, this, &TopicPlannerController::changed);
    }
    if (m_live) {
        connect(m_live, &PlannerLiveSource::changed, this, &TopicPlannerController::changed);
        // A new take restarts the count of assessed caption lines, so autoAssess treats every line
        // of the take as unseen.
        connect(m_live, &PlannerLiveSource::takeStarted, this, [this] {
            m_lastAssessedLineCount = 0;
            m_assessedTakeFirstLine = QUuid();
        });
    }
    // The server address and model name decide isModelUsable and the footer, so a change to either
    // redraws.
    connect(&Preferences::shared(), &Preferences::valueChanged, this, [this](const QString& key) {
        if (key == LanguageModels::serverURLKey || key == LanguageModels::modelNameKey) {
            emit changed();
        }
    });
    // The timer starts at once with the 20-second interval; setAssessInterval can change or stop
    // it later.
    connect(&m_assessTimer, &QTimer::timeout, this, &TopicPlannerController::autoAssess);
    m_assessTimer.setTimerType(Qt::PreciseTimer);
    m_assessTimer.start(assessIntervalMs);
}

// ---- Set-up ---------------------------------------------------------------------------------------------

void TopicPlannerController::setUndoManagers(QUndoStack* sessionUndoManager, QUndoStack* systemUndoManager) {
    m_sessionUndo = sessionUndoManager;
    m_systemUndo = systemUndoManager;
    watchUndoStack(sessionUndoManager);
    // Watch the window's stack too, unless it is the same object, so an undo or redo on either one
    // triggers restoreUnattended.
    if (systemUndoManager != sessionUndoManager) {
        watchUndoStack(systemUndoManager);
    }
}

void TopicPlannerController::watchUndoStack(QUndoStack* stack) {
    if (stack) {
        // UniqueConnection keeps a stack from being connected twice when set again.
        connect(stack, &QUndoStack::indexChanged, this, &TopicPlannerController::restoreUnattended,
                Qt::UniqueConnection);
    }
}

QUndoStack* TopicPlannerController::undoManager() const {
    // The session stack is preferred; with neither set this is null, and the edit then gets no
    // undo step, just as with writeUnattended.
    return m_sessionUndo ? m_sessionUndo.data() : m_systemUndo.data();
}

void TopicPlannerController::setModelProvider(LanguageModels::Provider provider) {
    // A new provider can change whether the model is usable, so redraw.
    m_modelProvider = std::move(provider);
    emit changed();
}

void TopicPlannerController::setRecordingMode(bool isRecordingMode) {
    if (m_isRecordingMode != isRecordingMode) {
        m_isRecordingMode = isRecordingMode;
        emit changed();
    }
}

// start also restarts a running timer with the new interval; 0 or less stops the coverage check.
void TopicPlannerController::setAssessInterval(int milliseconds) {
    if (milliseconds > 0) {
        m_assessTimer.start(milliseconds);
    } else {
        m_assessTimer.stop();
    }
}

std::shared_ptr<LanguageModel> TopicPlannerController::model() const {
    // An empty provider, or one that returns null, falls back to an UnavailableLanguageModel, so
    // every caller gets a non-null model.
    auto current = m_modelProvider ? m_modelProvider() : nullptr;
    return current ? current : std::make_shared<UnavailableLanguageModel>();
}

// ---- State ----------------------------------------------------------------------------------------------

bool TopicPlannerController::isModelUsable() const {
    return model()->isAvailable();
}

int TopicPlannerController::doneCount() const {
    if (!m_document) {
        return 0;
    }
    const auto& topics = m_document->project().plannedTopics;
    // Counts ticked topics; the result is 0 without a document.
    return int(std::count_if(topics.begin(), topics.end(), [](const PlannedTopic& t) { return t.isDone; }));
}

void TopicPlannerController::setNewTopicText(const QString& text) {
    if (m_newTopicText != text) {
        m_newTopicText = text;
        emit changed();
    }
}

bool TopicPlannerController::canAddTopic() const {
    // Text of blanks only cannot be added.
    return !m_newTopicText.trimmed().isEmpty();
}

bool TopicPlannerController::canExportNote() const {
    return m_document &&
           (!m_document->project().plannedTopics.isEmpty() || !m_document->project().groups.isEmpty());
}

// Picks one of four footers. Recording with live captions and a usable model shows the check's
// state. Otherwise, when not recording, the last status message wins over the hint. When recording
// but live captions are off or the model is unusable, the last line explains what is missing.
TopicPlannerController::Footer TopicPlannerController::footer() const {
    const bool recording = m_live && m_live->isRecording();
    const bool liveOn = m_live && m_live->isLiveEnabled();
    if (recording && liveOn && isModelUsable()) {
        return m_isAssessing ? Footer{QStringLiteral("話した内容と照合中…"), FooterTone::secondary, true}
                             : Footer{QStringLiteral("収録中: 話し終えたトピックに自動チェックします"),
                                      FooterTone::secondary, false};
    }
    if (!recording) {
        if (!m_statusText.isEmpty()) {
            return Footer{m_statusText, FooterTone::secondary, false};
        }
        return Footer{QStringLiteral("収録中はライブ文字起こしと照合して自動チェックされます"),
                      FooterTone::tertiary, false};
    }
    return Footer{QStringLiteral("自動チェックにはライブ文字起こしと言語モデルのサーバーが必要です"),
                  FooterTone::tertiary, false};
}

void TopicPlannerController::setStatusText(const QString& text) {
    // Emits even when the text is unchanged, so clearing an empty status still redraws.
    m_statusText = text;
    emit changed();
}

// ---- Writing the project --------------------------------------------------------------------------------

void TopicPlannerController::mutate(const std::function<void(CorvaleProject&)>& change) {
    if (m_document) {
        // The change becomes one undo step on undoManager().
        m_document->mutate(undoManager(), change);
    }
}

void TopicPlannerController::writeUnattended(const std::function<void(CorvaleProject&)>& change) {
    if (m_document) {
        // With no undo stack there is no undo step; callers must also record what they wrote so
        // restoreUnattended can put it back after an undo.
        m_document->mutate(nullptr, change);
    }
}

void TopicPlannerController::restoreUnattended() {
    // m_restoring stops a nested call while this method's own write is under way.
    if (!m_document || m_restoring) {
        return;
    }
    const CorvaleProject& project = m_document->project();
    // Write only when something was lost. For example, an undo that made a topic the check had
    // ticked undone again, or that changed the theme from what was last typed, sets needed.
    bool needed = m_typedTheme && project.showTheme != *m_typedTheme;
    for (const PlannedTopic& topic : project.plannedTopics) {
        needed = needed || (m_checkTicked.contains(topic.id) && !topic.isDone);
    }
    // A topic the check added counts as lost only when it is missing and the agenda is still under
    // the 30-topic limit, which is the same test the write below uses.
    for (const PlannedTopic& added : m_checkAdded) {
        needed = needed || (indexOf(project.plannedTopics, added.id) < 0 &&
                            project.plannedTopics.size() < maximumPlannedTopics);
    }
    if (!needed) {
        return;
    }
    m_restoring = true;
    writeUnattended([this](CorvaleProject& p) {
        if (m_typedTheme) {
            p.showTheme = *m_typedTheme;
        }
        // Re-adding comes before ticking, so a topic the check both added and then ticked comes
        // back already done.
        for (const PlannedTopic& added : m_checkAdded) {
            if (indexOf(p.plannedTopics, added.id) < 0 && p.plannedTopics.size() < maximumPlannedTopics) {
                p.plannedTopics.append(added);
            }
        }
        for (PlannedTopic& topic : p.plannedTopics) {
            if (m_checkTicked.contains(topic.id)) {
                topic.isDone = true;
            }
        }
    });
    m_restoring = false;
}

// ---- Theme ----------------------------------------------------------------------------------------------

void TopicPlannerController::setShowTheme(const QString& theme) {
    // The theme is remembered even when it equals the project's, so a later undo to an older theme
    // is put back.
    m_typedTheme = theme;
    if (m_document && m_document->project().showTheme != theme) {
        writeUnattended([&theme](CorvaleProject& p) { p.showTheme = theme; });
    }
}

// ---- Agenda ---------------------------------------------------------------------------------------------

void TopicPlannerController::addTopic() {
    // Whitespace is trimmed, and only a non-empty title makes a topic; the input field is cleared
    // before the edit, and changed is emitted for that change.
    const QString title = AssistantText::trimmedOfBlanks(m_newTopicText);
    if (title.isEmpty()) {
        return;
    }
    m_newTopicText.clear();
    PlannedTopic topic;
    topic.id = QUuid::createUuid();
    topic.title = title;
    mutate([&topic](CorvaleProject& p) { p.plannedTopics.append(topic); });
    emit changed();
}

void TopicPlannerController::toggle(const QUuid& topicID) {
    // The user's own toggle takes the topic out of the check's record; otherwise the next undo or
    // redo would tick it again.
    m_checkTicked.remove(topicID);
    mutate([&topicID](CorvaleProject& p) {
        const qsizetype i = indexOf(p.plannedTopics, topicID);
        if (i >= 0) {
            p.plannedTopics[i].isDone = !p.plannedTopics[i].isDone;
        }
    });
}

void TopicPlannerController::move(const QUuid& topicID, int offset) {
    mutate([&topicID, offset](CorvaleProject& p) {
        const qsizetype i = indexOf(p.plannedTopics, topicID);
        // Swaps with the topic offset places away. For example, an offset of -1 on the first topic
        // gives j = -1, and nothing moves.
        const qsizetype j = i + offset;
        if (i >= 0 && j >= 0 && j < p.plannedTopics.size()) {
            p.plannedTopics.swapItemsAt(i, j);
        }
    });
}

void TopicPlannerController::moveRows(const QList<int>& sources, int destination) {
    mutate([&sources, destination](CorvaleProject& p) {
        // Sources are sorted, duplicates dropped and out-of-range rows ignored. insertAt counts
        // the unmoved rows before destination. For example, with A B C D E, sources [3, 0] and
        // destination 2: moving is A, D; rest is B, C, E; insertAt is 1 (only B); the result is B
        // A D C E.
        QList<int> rows = sources;
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&p](int r) { return r < 0 || r >= p.plannedTopics.size(); }),
                   rows.end());
        QList<PlannedTopic> moving;
        QList<PlannedTopic> rest;
        int insertAt = 0;
        for (int i = 0; i < p.plannedTopics.size(); ++i) {
            if (rows.contains(i)) {
                moving.append(p.plannedTopics[i]);
            } else {
                if (i < destination) {
                    ++insertAt;
                }
                rest.append(p.plannedTopics[i]);
            }
        }
        for (qsizetype k = 0; k < moving.size(); ++k) {
            rest.insert(insertAt + k, moving[k]);
        }
        p.plannedTopics = rest;
    });
}

void TopicPlannerController::removeRows(const QList<int>& rows) {
    if (m_document) {
        // The check's records for the removed topics are dropped first, reading the same positions
        // the edit below removes; negative or too-large rows are ignored.
        for (int row : rows) {
            if (row >= 0 && row < m_document->project().plannedTopics.size()) {
                const QUuid id = m_document->project().plannedTopics[row].id;
                m_checkTicked.remove(id);
                m_checkAdded.removeIf([&id](const PlannedTopic& t) { return t.id == id; });
            }
        }
    }
    mutate([&rows](CorvaleProject& p) {
        QList<PlannedTopic> kept;
        for (int i = 0; i < p.plannedTopics.size(); ++i) {
            if (!rows.contains(i)) {
                kept.append(p.plannedTopics[i]);
            }
        }
        p.plannedTopics = kept;
    });
}

void TopicPlannerController::remove(const QUuid& topicID) {
    m_checkTicked.remove(topicID);
    // Removing a topic also drops it from both records, so restoreUnattended neither re-adds nor
    // re-ticks it.
    m_checkAdded.removeIf([&topicID](const PlannedTopic& t) { return t.id == topicID; });
    mutate([&topicID](CorvaleProject& p) {
        p.plannedTopics.removeIf([&topicID](const PlannedTopic& t) { return t.id == topicID; });
    });
}

void TopicPlannerController::clearKeyPhrases(const QUuid& topicID) {
    mutate([&topicID](CorvaleProject& p) {
        const qsizetype i = indexOf(p.plannedTopics, topicID);
        if (i >= 0) {
            p.plannedTopics[i].keyPhrases.clear();
        }
    });
}

// ---- Drafting -------------------------------------------------------------------------------------------

void TopicPlannerController::generatePlan() {
    if (!m_document) {
        return;
    }
    // The theme is taken when the call is made; later typing does not affect this request.
    const QString theme = m_document->project().showTheme;
    // The flag is drawn through the changed signal that setStatusText emits.
    m_isGenerating = true;
    setStatusText(QString());
    // The continuation runs on this object and is not run once the object is gone.
    TopicPlanner::generatePlanAsync(theme, model()).then(this, [this](QFuture<QList<PlannedTopic>> future) {
        // The flag is cleared before the error test so both outcomes end the progress.
        m_isGenerating = false;
        if (const auto error = failureOf(future)) {
            setStatusText(describe(error));
            return;
        }
        const QList<PlannedTopic> topics = future.result();
        // The new plan replaces the old one whole: what the check did to the old one is no longer kept.
        m_checkTicked.clear();
        m_checkAdded.clear();
        // The whole list is replaced in one undo step.
        mutate([&topics](CorvaleProject& p) { p.plannedTopics = topics; });
        setStatusText(QString::number(topics.size()) + QStringLiteral(" 件のトピックを生成しました"));
    });
}

void TopicPlannerController::suggestIdeas() {
    if (!m_document) {
        return;
    }
    const CorvaleProject& project = m_document->project();
    // A blank theme falls back to the project's name, or to an empty concept when the project
    // still has the default name.
    QString showConcept = AssistantText::trimmed(project.showTheme);
    if (showConcept.isEmpty()) {
        showConcept = project.name == defaultProjectName ? QString() : project.name;
    }
    QStringList existing;
    for (const PlannedTopic& topic : project.plannedTopics) {
        existing.append(topic.title);
    }
    m_isSuggestingIdeas = true;
    setStatusText(QString());
    // Six ideas are requested; the reply may hold fewer.
    TopicPlanner::suggestTopicsAsync(showConcept, existing, 6, model())
        .then(this, [this](QFuture<QList<PlannedTopic>> future) {
            m_isSuggestingIdeas = false;
            if (const auto error = failureOf(future)) {
                setStatusText(describe(error));
                return;
            }
            const QList<PlannedTopic> ideas = future.result();
            if (ideas.isEmpty()) {
                setStatusText(QStringLiteral("新しい話題が見つかりませんでした"));
                return;
            }
            // The ideas are appended after the existing topics in one undo step.
            mutate([&ideas](CorvaleProject& p) { p.plannedTopics.append(ideas); });
            setStatusText(QString::number(ideas.size()) + QStringLiteral(" 件の話題を提案しました"));
        });
}

void TopicPlannerController::generateKeyPhrases(const QUuid& topicID) {
    if (!m_document) {
        return;
    }
    const qsizetype i = indexOf(m_document->project().plannedTopics, topicID);
    if (i < 0) {
        return;
    }
    const PlannedTopic& topic = m_document->project().plannedTopics[i];
    // A note is added in parentheses after the title. For example, the title Coffee with the note
    // beans sends Coffee(beans).
    const QString text =
        topic.note.isEmpty() ? topic.title : topic.title + QLatin1Char('(') + topic.note + QLatin1Char(')');
    // Marks which topic shows progress; a second request replaces the mark.
    m_keyPhraseLoadingID = topicID;
    emit changed();
    TopicPlanner::keyPhrasesAsync(text, recentContext(), model())
        .then(this, [this, topicID](QFuture<QStringList> future) {
            if (const auto error = failureOf(future)) {
                // The status is set directly so that one changed signal at the end covers every
                // outcome.
                m_statusText = describe(error);
            } else if (future.result().isEmpty()) {
                m_statusText = QStringLiteral("キーフレーズを作れませんでした");
            } else {
                const QStringList phrases = future.result();
                mutate([&topicID, &phrases](CorvaleProject& p) {
                    // The topic is looked up again by id because it may have moved or been removed
                    // while the request ran.
                    const qsizetype at = indexOf(p.plannedTopics, topicID);
                    if (at >= 0) {
                        p.plannedTopics[at].keyPhrases = phrases;
                    }
                });
            }
            m_keyPhraseLoadingID.reset();
            emit changed();
        });
}

QString TopicPlannerController::recentContext() const {
    if (!m_live || !m_live->isRecording() || !m_live->isLiveEnabled()) {
        return {};
    }
    const QList<PlannerLiveSource::Line> lines = m_live->lines();
    QStringList rendered;
    for (const auto& line : lines.mid(std::max<qsizetype>(0, lines.size() - 20))) {
        rendered.append(PlannerLiveSource::rendered(line));
    }
    return rendered.join(QLatin1Char('\n'));
}

// ---- Coverage check -------------------------------------------------------------------------------------

void TopicPlannerController::autoAssess() {
    // Skips when the check cannot run, or while a previous check is still waiting for its reply,
    // so requests never overlap.
    if (!m_live || !m_document || !m_live->isRecording() || !m_live->isLiveEnabled() || !isModelUsable() ||
        m_isAssessing) {
        return;
    }
    const QList<PlannerLiveSource::Line> lines = m_live->lines();
    // A new take empties the lines and starts them again: its lines are all new.
    const QUuid firstLine = lines.isEmpty() ? QUuid() : lines.first().id;
    // A shorter list, or a different first line at equal or greater length, means a new take. For
    // example, with 12 lines assessed and a new take of 15 lines with another first line, the
    // count resets to 0 and all 15 are assessed.
    if (lines.size() < m_lastAssessedLineCount ||
        (m_lastAssessedLineCount > 0 && firstLine != m_assessedTakeFirstLine)) {
        m_lastAssessedLineCount = 0;
    }
    const int count = int(lines.size());
    // Nothing new since the last check means no request. The count is advanced before sending, so
    // a failed check is not retried for the same lines.
    if (count <= m_lastAssessedLineCount) {
        return;
    }
    m_lastAssessedLineCount = count;
    m_assessedTakeFirstLine = firstLine;

    QList<TopicPlanner::UndoneTopic> undone;
    QHash<int, QUuid> topicsByIndex;
    const auto& topics = m_document->project().plannedTopics;
    // The positions sent are agenda indexes; topicsByIndex holds the ids they name right now, so
    // the reply is mapped to these topics even if the agenda changes meanwhile.
    for (int i = 0; i < topics.size(); ++i) {
        if (!topics[i].isDone) {
            undone.append({i, topics[i].title});
            topicsByIndex.insert(i, topics[i].id);
        }
    }
    // With every topic done nothing is sent, though the line count has already advanced.
    if (undone.isEmpty()) {
        return;
    }
    QStringList rendered;
    // The excerpt is the last 40 lines, then cut to its last 2500 characters.
    for (const auto& line : lines.mid(std::max<qsizetype>(0, lines.size() - 40))) {
        rendered.append(PlannerLiveSource::rendered(line));
    }
    const QString excerpt = AssistantText::lastCharacters(rendered.join(QLatin1Char('\n')), 2500);

    m_isAssessing = true;
    emit changed();
    TopicPlanner::assessCoverageAsync(undone, excerpt, model())
        .then(this, [this, topicsByIndex](QFuture<TopicPlanner::Coverage> future) {
            // A failed check is dropped without a status message; the flag is cleared either way.
            if (!failureOf(future)) {
                applyCoverage(future.result(), topicsByIndex);
            }
            m_isAssessing = false;
            emit changed();
        });
}

void TopicPlannerController::applyCoverage(const TopicPlanner::Coverage& coverage,
                                           const QHash<int, QUuid>& topicsByIndex) {
    if (!m_document) {
        return;
    }
    writeUnattended([&](CorvaleProject& p) {
        for (int index : coverage.covered) {
            // A position the check did not send maps to a null id and is skipped, as is a topic
            // removed since the check began.
            const QUuid id = topicsByIndex.value(index);
            const qsizetype at = id.isNull() ? -1 : indexOf(p.plannedTopics, id);
            if (at >= 0) {
                p.plannedTopics[at].isDone = true;
                m_checkTicked.insert(id);
            }
        }
        // New titles are compared by exact match against the titles on the agenda before any
        // additions.
        QSet<QString> titles;
        for (const PlannedTopic& topic : p.plannedTopics) {
            titles.insert(topic.title);
        }
        for (const QString& title : coverage.newTopics) {
            // Additions stop at the 30-topic limit.
            if (titles.contains(title) || p.plannedTopics.size() >= maximumPlannedTopics) {
                continue;
            }
            PlannedTopic topic;
            topic.id = QUuid::createUuid();
            topic.title = title;
            topic.isSuggested = true;
            p.plannedTopics.append(topic);
            // A copy is kept so restoreUnattended can add the topic back if an undo drops it.
            m_checkAdded.append(topic);
        }
    });
}

// ---- Chapter index and episode note ---------------------------------------------------------------------

QList<EpisodeNote::IndexEntry> TopicPlannerController::indexEntries() const {
    // Empty without a document.
    return m_document ? EpisodeNote::indexEntries(m_document->project()) : QList<EpisodeNote::IndexEntry>();
}

void TopicPlannerController::jumpTo(const EpisodeNote::IndexEntry& entry) {
    // An entry without a first block, or a controller without a handler, does nothing.
    if (entry.firstBlock && m_onJumpToBlock) {
        m_onJumpToBlock(entry.firstBlock->id);
    }
}

void TopicPlannerController::exportEpisodeNote() {
    if (!m_document) {
        return;
    }
    const EpisodeNote::WriteResult result = EpisodeNote::write(m_document->project());
    // On failure only the status line changes; no mover is requested.
    if (!result.ok()) {
        setStatusText(QStringLiteral("書き出しに失敗: ") + result.error);
        return;
    }
    // The path is kept until finishNoteMove reports the mover's outcome.
    m_noteFilePath = result.path;
    emit changed();
    emit noteMoverRequested(result.path);
}

void TopicPlannerController::finishNoteMove(bool succeeded, const QString& error) {
    // The pending path is cleared whether the move succeeded or not.
    m_noteFilePath.clear();
    setStatusText(succeeded ? QStringLiteral("エピソードノートを書き出しました")
                            : QStringLiteral("書き出しに失敗: ") + error);
}
