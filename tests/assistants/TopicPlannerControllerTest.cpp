// The planner's state and actions on a real document and undo stack, with the scripted language model and
// a hand-set live source.

#include "assistants/TopicPlannerController.h"

#include "AssistantsFixture.h"
#include "platform/ScriptedLanguageModel.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSemaphore>
#include <gtest/gtest.h>

using namespace AssistantsFixture;

namespace {

// Builds a controller over a real document and undo stack; the controller is declared last, so it
// is built after everything it points to.
class PlannerTest : public ::testing::Test {
protected:
    PlannerTest() {
        controller.setUndoManagers(nullptr, &undo);
        // The provider returns the shared model on every call, so a test can change its
        // availability or queue replies between checks.
        controller.setModelProvider([this] { return model; });
        controller.setAssessInterval(0); // the tests tick by hand
    }

    QList<PlannedTopic> topics() const { return document.project().plannedTopics; }
    QStringList titles() const {
        QStringList list;
        for (const auto& t : topics()) {
            list.append(t.title);
        }
        return list;
    }
    void add(const QString& title) {
        controller.setNewTopicText(title);
        controller.addTopic();
    }
    void record(int lineCount) {
        // Even-numbered lines have no speaker and odd-numbered lines are by ユキ, which the prompts
        // show as "発言0" and "ユキ: 発言1".
        live.setRecording(true);
        for (int i = 0; i < lineCount; ++i) {
            live.addLine(QString("発言%1").arg(i), i % 2 ? std::optional<QString>("ユキ") : std::nullopt);
        }
    }
    void coverageReply(const QList<int>& covered, const QStringList& newTopics = {}) {
        // The indices name positions in the list of open topics sent with the request; newTopics
        // are titles the check may add to the agenda.
        QJsonArray c;
        for (int i : covered) {
            c.append(i);
        }
        model->enqueueReply(
            QJsonObject{{"coveredIndices", c}, {"newTopics", QJsonArray::fromStringList(newTopics)}});
    }
    void assessAndWait() {
        // autoAssess starts the check and returns; the wait pumps events until the reply has been
        // applied.
        controller.autoAssess();
        waitUntil([this] { return !controller.isAssessing(); });
    }

    TestSupport::ScopedTestRoot root;
    CorvaleDocument document;
    QUndoStack undo;
    ManualLiveSource live;
    std::shared_ptr<ScriptedLanguageModel> model = std::make_shared<ScriptedLanguageModel>();
    TopicPlannerController controller{&document, &live, true};
};

} // namespace

TEST_F(PlannerTest, agendaEditsAreOneUndoStepEach) {
    controller.setNewTopicText("  　");
    EXPECT_FALSE(controller.canAddTopic());
    // Text of only whitespace, including a full-width space, cannot be added: nothing changes and
    // the typed text stays.
    controller.addTopic();
    EXPECT_TRUE(topics().isEmpty());
    EXPECT_EQ(controller.newTopicText(), "  　");

    // The title is trimmed, and the input is cleared after a successful add.
    add("\t 近況 ");
    EXPECT_EQ(controller.newTopicText(), "");
    add("本題");
    add("まとめ");
    ASSERT_EQ(titles(), (QStringList{"近況", "本題", "まとめ"}));
    const PlannedTopic first = topics()[0];
    EXPECT_FALSE(first.isDone || first.isSuggested || !first.note.isEmpty() || !first.keyPhrases.isEmpty());

    controller.toggle(topics()[1].id);
    EXPECT_EQ(controller.doneCount(), 1);
    controller.move(topics()[0].id, -1); // first stays first
    controller.move(topics()[2].id, +1); // last stays last
    controller.move(topics()[0].id, +1);
    EXPECT_EQ(titles(), (QStringList{"本題", "近況", "まとめ"}));
    // moveRows reads the destination as an index in the list before the move: row 2 to 0 brings
    // まとめ to the top, and rows 0 and 1 to 3 send them to the end.
    controller.moveRows({2}, 0);
    EXPECT_EQ(titles(), (QStringList{"まとめ", "本題", "近況"}));
    controller.moveRows({0, 1}, 3);
    EXPECT_EQ(titles(), (QStringList{"近況", "まとめ", "本題"}));
    controller.removeRows({1});
    controller.remove(topics()[0].id);
    EXPECT_EQ(titles(), QStringList{"本題"});

    const int steps = undo.count();
    EXPECT_EQ(steps, 3 + 1 + 2 + 1 + 2 + 2); // adds, toggle, no-op moves, move, drags, removals
    undo.undo();
    // Two undos bring back both removals.
    undo.undo();
    EXPECT_EQ(titles(), (QStringList{"近況", "まとめ", "本題"}));
}

TEST_F(PlannerTest, typingTheThemeAddsNoStepAndSurvivesAnUndo) {
    add("一");
    const int steps = undo.count();
    controller.setShowTheme("京");
    controller.setShowTheme("京都の旅 ");
    // Editing the theme pushes no undo step.
    EXPECT_EQ(undo.count(), steps);
    EXPECT_EQ(document.project().showTheme, "京都の旅 ");

    undo.undo(); // the snapshot of this step predates the typing
    EXPECT_TRUE(topics().isEmpty());
    // Undoing the add keeps the latest theme rather than the one in the older snapshot, and redo
    // does the same.
    EXPECT_EQ(document.project().showTheme, "京都の旅 ");
    undo.redo();
    EXPECT_EQ(titles(), QStringList{"一"});
    EXPECT_EQ(document.project().showTheme, "京都の旅 ");
}

TEST_F(PlannerTest, theChecksTicksSurviveAnUndoOfAnOlderStep) {
    add("一");
    add("二");
    record(3);
    coverageReply({1}, {"新しい話"});
    // The reply ticks the topic at index 1, 二, and appends 新しい話.
    assessAndWait();
    ASSERT_TRUE(topics()[1].isDone);
    ASSERT_EQ(titles(), (QStringList{"一", "二", "新しい話"}));

    controller.toggle(topics()[0].id); // a step of the user's
    undo.undo();
    EXPECT_FALSE(topics()[0].isDone);
    EXPECT_TRUE(topics()[1].isDone);
    undo.undo(); // the adding of "二", from before the check
    // Undoing a step older than the check still keeps the check's addition, and redo brings 二 back
    // ticked.
    EXPECT_EQ(titles(), (QStringList{"一", "新しい話"}));
    undo.redo();
    EXPECT_TRUE(topics()[1].isDone);

    // A user's own untick of a topic the check ticked is theirs to keep.
    controller.toggle(topics()[1].id);
    undo.undo();
    undo.redo();
    // After the untick is undone and redone, the untick holds and the check's tick does not come
    // back.
    EXPECT_FALSE(topics()[1].isDone);
}

TEST_F(PlannerTest, theCheckMarksTheTopicsItNamedEvenWhenTheyMoved) {
    add("A");
    add("B");
    add("C");
    record(2);
    QSemaphore hold;
    // The model call blocks until the semaphore is released; because the test keeps editing
    // meanwhile, the call runs off the test thread.
    model->setBeforeReturn([&hold] { hold.acquire(); });
    coverageReply({2});
    controller.autoAssess();
    ASSERT_TRUE(controller.isAssessing());
    const auto call = [this] { return model->calls(); };
    waitUntil([&] { return !call().isEmpty(); });
    // Open topics are numbered from 0 in agenda order, followed by the recent lines with their
    // speaker prefixes.
    EXPECT_EQ(call().first().prompt,
              "未消化トピック:\n[0] A\n[1] B\n[2] C\n\n直近の文字起こし:\n発言0\nユキ: 発言1");

    // While the model works, C moves to the top and A is removed.
    controller.moveRows({2}, 0);
    controller.remove(topics()[1].id);
    ASSERT_EQ(titles(), (QStringList{"C", "B"}));
    // The reply names index 2 from the request, and the controller applies it to C, the topic at
    // that place when it asked, not to whatever stands there now.
    hold.release();
    waitUntil([this] { return !controller.isAssessing(); });
    EXPECT_TRUE(topics()[0].isDone);  // C, which the reply named
    EXPECT_FALSE(topics()[1].isDone); // not B, which stands at no named position
}

TEST_F(PlannerTest, eachTakeStartsItsLineCountAgain) {
    add("A");
    record(5);
    coverageReply({});
    assessAndWait();
    // All five lines count as assessed after one check.
    EXPECT_EQ(controller.lastAssessedLineCount(), 5);
    EXPECT_EQ(model->callCount(), 1);
    controller.autoAssess(); // no new lines
    EXPECT_EQ(model->callCount(), 1);

    // The next take: the window stops, starts again, and its lines begin anew, already more than five.
    live.setRecording(false);
    live.setLines({});
    record(7);
    // Index 0 is A, the only open topic, so A is ticked.
    coverageReply({0});
    assessAndWait();
    EXPECT_EQ(model->callCount(), 2);
    EXPECT_TRUE(topics()[0].isDone);

    // Lines replaced without a recording stop (the captions restarted): a new first line counts as new.
    add("B");
    // The new take has seven lines, as many as were last assessed, yet a call is made because the
    // first line changed.
    live.setLines({});
    for (int i = 0; i < 7; ++i) {
        live.addLine("別テイク");
    }
    coverageReply({});
    assessAndWait();
    EXPECT_EQ(model->callCount(), 3);
}

TEST_F(PlannerTest, theCheckRunsOnlyWhileRecordingWithCaptionsAndAUsableModel) {
    add("A");
    live.addLine("x");
    controller.autoAssess(); // not recording
    live.setRecording(true);
    live.setLiveEnabled(false);
    controller.autoAssess(); // captions off
    live.setLiveEnabled(true);
    model->setAvailability(LanguageModel::Availability::notConfigured);
    controller.autoAssess(); // no model
    // None of the three blocked calls used any lines, so the count stays 0 and the footer names
    // what is needed.
    EXPECT_EQ(controller.lastAssessedLineCount(), 0);
    EXPECT_EQ(controller.footer().text, "自動チェックにはライブ文字起こしと言語モデルのサーバーが必要です");

    model->setAvailability(LanguageModel::Availability::available);
    controller.toggle(topics()[0].id);
    controller.autoAssess(); // every topic done: the lines are used up, nothing asked
    // The line counts as assessed although no request was made, and the footer goes back to the
    // recording hint.
    EXPECT_EQ(controller.lastAssessedLineCount(), 1);
    EXPECT_EQ(model->callCount(), 0);
    EXPECT_EQ(controller.footer().text, "収録中: 話し終えたトピックに自動チェックします");
}

TEST_F(PlannerTest, theCheckAddsNewTopicsUpToThirtyAndAFailureChangesNothing) {
    for (int i = 0; i < 29; ++i) {
        add(QString("話題%1").arg(i));
    }
    record(1);
    // 29 topics plus a reply of three: 話題3 is already on the agenda and is skipped, 新A makes
    // thirty and is marked suggested, and 新B would pass the limit.
    coverageReply({}, {"話題3", "新A", "新B"});
    assessAndWait();
    ASSERT_EQ(topics().size(), 30);
    EXPECT_EQ(topics().last().title, "新A");
    EXPECT_TRUE(topics().last().isSuggested);

    const auto before = topics();
    const int steps = undo.count();
    // A new line is needed, or the check would have nothing new to ask about.
    live.addLine("more");
    model->enqueueFailure(std::make_exception_ptr(LanguageModelError::timedOut("x")));
    assessAndWait();
    EXPECT_EQ(topics(), before);
    EXPECT_EQ(undo.count(), steps);
    // A failed automatic check leaves the agenda, the undo stack and the status text as they were.
    EXPECT_TRUE(controller.statusText().isEmpty());
}

TEST_F(PlannerTest, draftingActionsReportTheirOutcome) {
    add("古い");
    controller.toggle(topics()[0].id);
    controller.setShowTheme("台本の本文");
    model->enqueueReply(plan({{"一", "a"}, {" ", "b"}}));
    // The theme is the prompt; the blank title " " is dropped, and the plan replaces the whole
    // agenda, the ticked 古い included.
    controller.generatePlan();
    EXPECT_TRUE(controller.isGenerating());
    waitUntil([this] { return !controller.isGenerating(); });
    EXPECT_EQ(model->calls().last().prompt, "台本の本文");
    EXPECT_EQ(titles(), QStringList{"一"});
    EXPECT_EQ(controller.statusText(), "1 件のトピックを生成しました");
    // One undo brings back the old agenda with its tick.
    undo.undo();
    EXPECT_EQ(titles(), QStringList{"古い"});
    EXPECT_TRUE(topics()[0].isDone);
    undo.redo();

    // Ideas: with a blank theme the project's name is the concept, unless it is the default name.
    controller.setShowTheme("  ");
    model->enqueueReply(plan({{"一", "x"}, {"新", "y"}}));
    // 一 is already on the agenda, so only 新 is added and the status counts one.
    controller.suggestIdeas();
    waitUntil([this] { return !controller.isSuggestingIdeas(); });
    EXPECT_EQ(model->calls().last().prompt, "面白いトークテーマを提案して");
    EXPECT_EQ(titles(), (QStringList{"一", "新"}));
    EXPECT_EQ(controller.statusText(), "1 件の話題を提案しました");

    document.mutate(nullptr, [](CorvaleProject& p) { p.name = "旅の話"; });
    model->enqueueReply(plan({{"一", "x"}}));
    const int steps = undo.count();
    controller.suggestIdeas();
    waitUntil([this] { return !controller.isSuggestingIdeas(); });
    // The project name is now the prompt; a reply holding only an existing title adds nothing,
    // pushes no undo step and reports that no idea was found.
    EXPECT_EQ(model->calls().last().prompt, "旅の話");
    EXPECT_EQ(controller.statusText(), "新しい話題が見つかりませんでした");
    EXPECT_EQ(undo.count(), steps);

    model->enqueueFailure(std::make_exception_ptr(LanguageModelError::unavailable()));
    controller.generatePlan();
    waitUntil([this] { return !controller.isGenerating(); });
    // A failed draft shows the error's own text as the status, leaves the agenda unchanged, and
    // the footer repeats that text.
    EXPECT_EQ(controller.statusText(), LanguageModelError::unavailable().localizedDescription());
    EXPECT_EQ(titles(), (QStringList{"一", "新"}));
    EXPECT_EQ(controller.footer().text, controller.statusText());
}

TEST_F(PlannerTest, keyPhrasesGoToTheTopicByIdWithTheRecentLines) {
    add("旅");
    document.mutate(nullptr, [](CorvaleProject& p) { p.plannedTopics[0].note = "国内"; });
    record(25);
    model->enqueueReply(QJsonObject{{"phrases", QJsonArray{"一言", "問い"}}});
    const QUuid id = topics()[0].id;
    controller.generateKeyPhrases(id);
    // The loading id marks the topic's row until the reply has been applied.
    EXPECT_EQ(controller.keyPhraseLoadingID(), id);
    waitUntil([this] { return !controller.keyPhraseLoadingID(); });
    EXPECT_EQ(topics()[0].keyPhrases, (QStringList{"一言", "問い"}));
    const QString prompt = model->calls().last().prompt;
    // The prompt joins title and note as 旅(国内) and sends the last 20 of 25 lines, 発言5 to 発言24; 発言5
    // has an odd number, hence ユキ.
    EXPECT_TRUE(prompt.startsWith("トークテーマ: 旅(国内)\n\n直近の会話:\nユキ: 発言5\n発言6"))
        << prompt.toStdString();
    EXPECT_TRUE(prompt.endsWith("ユキ: 発言23\n発言24"));

    // Removed while the phrases were drafted: nothing changes and the row's spinner goes away.
    model->enqueueReply(QJsonObject{{"phrases", QJsonArray{"後"}}});
    controller.generateKeyPhrases(id);
    // The topic is removed while its phrases are drafted, so the reply finds no topic with that
    // id.
    controller.remove(id);
    waitUntil([this] { return !controller.keyPhraseLoadingID(); });
    EXPECT_TRUE(topics().isEmpty());

    add("空");
    model->enqueueReply(QJsonObject{{"phrases", QJsonArray{" "}}});
    controller.generateKeyPhrases(topics()[0].id);
    waitUntil([this] { return !controller.keyPhraseLoadingID(); });
    // A reply holding only blank phrases gives this status.
    EXPECT_EQ(controller.statusText(), "キーフレーズを作れませんでした");
}

TEST_F(PlannerTest, theEpisodeNoteIsWrittenThenMovedByTheUser) {
    // An empty agenda cannot be exported.
    EXPECT_FALSE(controller.canExportNote());
    add("話題");
    EXPECT_TRUE(controller.canExportNote());
    QString requested;
    QObject::connect(&controller, &TopicPlannerController::noteMoverRequested,
                     [&requested](const QString& path) { requested = path; });
    // The export writes the note first and then asks, through the signal, for the file to be
    // moved; the path is held until finishNoteMove.
    controller.exportEpisodeNote();
    ASSERT_FALSE(requested.isEmpty());
    EXPECT_EQ(controller.noteFilePath(), requested);
    EXPECT_TRUE(QFile::exists(requested));
    controller.finishNoteMove(true, {});
    EXPECT_EQ(controller.statusText(), "エピソードノートを書き出しました");
    // A successful move clears the held path.
    EXPECT_TRUE(controller.noteFilePath().isEmpty());
    controller.finishNoteMove(false, "権限がありません");
    // A failed move puts the given reason after the failure prefix.
    EXPECT_EQ(controller.statusText(), "書き出しに失敗: 権限がありません");
}

TEST_F(PlannerTest, theIndexJumpsToAChaptersFirstKeptBlock) {
    QList<QUuid> jumped;
    // A second controller, made with false and a jump callback, serves the chapter index over the
    // same document.
    TopicPlannerController index(&document, &live, false, [&jumped](const QUuid& id) { jumped.append(id); });
    const TranscriptBlock a = speech("a", 0, 5, true);
    const TranscriptBlock b = speech("b", 5, 9);
    document.mutate(nullptr, [&](CorvaleProject& p) {
        p.blocks = {a, b};
        p.groups = {{QUuid::createUuid(), "章", {a.id, b.id}},
                    {QUuid::createUuid(), "迷子", {QUuid::createUuid()}}};
    });
    const auto entries = index.indexEntries();
    // The first chapter starts with the deleted a, so the jump goes to its kept block b; the
    // second chapter names no existing block and jumps nowhere.
    index.jumpTo(entries[0]);
    index.jumpTo(entries[1]);
    EXPECT_EQ(jumped, QList<QUuid>{b.id});
}
