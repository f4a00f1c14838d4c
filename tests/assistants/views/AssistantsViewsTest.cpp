// The planner panel and the show notes sheet on the offscreen platform, with screenshots.

#include "assistants/views/ShowNotesSheet.h"
#include "assistants/views/TopicPlannerPanel.h"
#include "document/CorvaleDocument.h"
#include "platform/Icons.h"
#include "platform/Preferences.h"
#include "platform/ScriptedLanguageModel.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"
#include "transcription/views/ServerSettingsSheet.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The icon theme, as the application installs it at start.
const bool iconsReady = [] {
    // Runs once during static initialisation, before any test builds a widget.
    Icons::installTheme();
    return true;
}();

// Pumps events for the whole period, even when nothing is pending, so zero-delay timers and queued
// signals from the last action have run before the next check.
void settle(int ms = 50) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Polls for up to ten seconds and returns the condition once more at the end, so a condition met
// just as the deadline passes still counts.
bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(10'000);
    while (!done() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

QStringList labelTexts(const QWidget* widget) {
    QStringList texts;
    for (const QLabel* l : widget->findChildren<QLabel*>()) {
        // Only labels visible within the window are collected, so labels in hidden sections do not
        // count. Checks for absent text, such as the 0/0 badge, depend on this.
        if (l->isVisibleTo(widget->window())) {
            texts.append(l->text());
        }
    }
    return texts;
}

// Returns the first button whose text matches exactly, or null when none does.
QPushButton* buttonWithText(const QWidget* widget, const QString& text) {
    for (QPushButton* b : widget->findChildren<QPushButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

TranscriptBlock block(const QString& text, double start, double end, bool deleted = false) {
    TranscriptBlock b;
    b.text = text;
    b.start = start;
    b.end = end;
    b.isDeleted = deleted;
    return b;
}

class PanelTest : public ::testing::Test {
protected:
    // Undo stack and model provider are wired before the first layout. The provider returns the
    // shared scripted model, so a test can change its availability afterwards. The fixed size
    // keeps screenshots the same between runs.
    PanelTest() {
        panel.controller()->setUndoManagers(nullptr, &undo);
        panel.controller()->setModelProvider([this] { return model; });
        panel.controller()->setAssessInterval(0);
        panel.resize(320, 720);
        panel.show();
        settle();
    }

    // Members are built in declaration order and destroyed in reverse. The panel, declared last,
    // is built after the document, live source and jump list it points at, and is destroyed before
    // them.
    TestSupport::ScopedTestRoot root;
    CorvaleDocument document;
    QUndoStack undo;
    ManualLiveSource live;
    std::shared_ptr<ScriptedLanguageModel> model = std::make_shared<ScriptedLanguageModel>();
    QList<QUuid> jumps;
    // The third argument starts the panel in recording mode. Each chapter jump it reports is
    // appended to jumps.
    TopicPlannerPanel panel{&document, &live, true, [this](const QUuid& id) { jumps.append(id); }};
};

} // namespace

TEST_F(PanelTest, anEmptyAgendaShowsTheThemeSectionAndTheNewTopicRow) {
    const QStringList texts = labelTexts(&panel);
    EXPECT_TRUE(texts.contains("トピックプランナー"));
    EXPECT_TRUE(texts.contains("トピック(ドラッグで並べ替え)"));
    EXPECT_TRUE(texts.contains("テーマ・台本"));
    EXPECT_TRUE(texts.contains("収録中はライブ文字起こしと照合して自動チェックされます"));
    // The badge stays hidden while there are no topics.
    EXPECT_FALSE(texts.contains("0/0"));
    // The first QToolButton in the panel is taken to be the export button.
    EXPECT_FALSE(panel.findChild<QToolButton*>()->isEnabled()); // export: no topics, no groups
    QPushButton* plan = buttonWithText(&panel, "台本からトピック");
    QPushButton* ideas = buttonWithText(&panel, "面白い話題を提案");
    ASSERT_TRUE(plan && ideas);
    EXPECT_FALSE(plan->isEnabled()); // blank theme
    EXPECT_TRUE(ideas->isEnabled());

    // Typing the theme's first character enables the plan button and adds no undo step.
    auto* editor = panel.findChild<QPlainTextEdit*>("themeEditor");
    editor->setFocus();
    editor->insertPlainText("旅");
    settle();
    EXPECT_TRUE(plan->isEnabled());
    EXPECT_EQ(document.project().showTheme, "旅");
    // Theme edits reach the document directly and push nothing onto the undo stack.
    EXPECT_EQ(undo.count(), 0);
}

TEST_F(PanelTest, withoutAModelTheDraftingButtonsAreOffAndManualTopicsStillWork) {
    model->setAvailability(LanguageModel::Availability::notConfigured);
    // A non-blank theme is set first, so the disabled plan button can only come from the
    // unconfigured model.
    panel.controller()->setShowTheme("テーマ");
    settle();
    EXPECT_FALSE(buttonWithText(&panel, "台本からトピック")->isEnabled());
    EXPECT_FALSE(buttonWithText(&panel, "面白い話題を提案")->isEnabled());
    EXPECT_TRUE(labelTexts(&panel).contains(
        "AI生成には言語モデルのサーバー(設定で指定)が必要です。手動追加は使えます。"));

    auto* field = panel.findChild<QLineEdit*>();
    field->setText("  近況  ");
    // setText does not emit textEdited, so the test emits it by hand, as typing would, before
    // pressing Return.
    emit field->textEdited(field->text());
    emit field->returnPressed();
    settle();
    ASSERT_EQ(document.project().plannedTopics.size(), 1);
    // The typed title is trimmed before the topic is added.
    EXPECT_EQ(document.project().plannedTopics[0].title, "近況");
    EXPECT_TRUE(labelTexts(&panel).contains("0/1"));
    Screenshots::save(panel.grab(), "topic-planner-no-model.png");

    // The note comes with the way to the setting; a model saved there turns the buttons on at once.
    auto* settings = panel.findChild<QPushButton*>("serverSettingsButton");
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisibleTo(&panel));
    settings->click();
    auto* sheet = panel.findChild<ServerSettingsSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    sheet->addressField(ServerSettingsSheet::Server::languageModel)->setText("http://127.0.0.1:11434");
    // The scripted model reports available only once told to, so it is switched before saving. The
    // panel then sees a working model when the sheet saves.
    model->setAvailability(LanguageModel::Availability::available);
    sheet->saveButton()->click();
    settle();
    EXPECT_EQ(Preferences::shared().stringValue("languageModelServerURL"), "http://127.0.0.1:11434");
    EXPECT_TRUE(buttonWithText(&panel, "台本からトピック")->isEnabled());
    // The settings button hides again once a model is available.
    EXPECT_FALSE(settings->isVisibleTo(&panel));
}

TEST_F(PanelTest, aPlannedShowWhileRecording) {
    document.mutate(nullptr, [](CorvaleProject& p) {
        p.name = "旅ラジオ 第12回";
        p.showTheme = "京都の秋旅。紅葉の名所と、食べ歩きの失敗談を中心に。";
        PlannedTopic a;
        a.title = "オープニングと近況";
        a.isDone = true;
        PlannedTopic b;
        b.title = "嵐山の紅葉";
        b.note = "朝いちばんに行った話";
        b.keyPhrases = {"人混みを避けるコツは?", "写真に撮れなかった景色"};
        PlannedTopic c;
        c.title = "錦市場で食べ過ぎた";
        c.isSuggested = true;
        p.plannedTopics = {a, b, c};
    });
    live.setRecording(true);
    live.addLine("こんにちは", QString("ユキ"));
    settle();
    const QStringList texts = labelTexts(&panel);
    // Only the opening topic is done, so one of three.
    EXPECT_TRUE(texts.contains("1/3"));
    EXPECT_TRUE(texts.contains("収録中: 話し終えたトピックに自動チェックします"));
    // Key phrases of a topic show as labels in its row.
    EXPECT_TRUE(texts.contains("人混みを避けるコツは?"));
    EXPECT_TRUE(panel.findChild<QToolButton*>()->isEnabled());
    Screenshots::save(panel.grab(), "topic-planner-recording.png");

    // Ticking the rest off turns the badge green: counted at once.
    for (const PlannedTopic& t : document.project().plannedTopics) {
        if (!t.isDone) {
            panel.controller()->toggle(t.id);
        }
    }
    settle();
    EXPECT_TRUE(labelTexts(&panel).contains("3/3"));
}

TEST_F(PanelTest, agendaRowsAreChosenAndDraggedToANewPlaceTogether) {
    document.mutate(nullptr, [](CorvaleProject& p) {
        for (const char* title : {"A", "B", "C", "D", "E"}) {
            PlannedTopic t;
            t.title = QString::fromUtf8(title);
            p.plannedTopics.append(t);
        }
    });
    settle();
    // Titles are single letters, so the current order can be compared as one string.
    const auto titles = [&] {
        QString order;
        for (const PlannedTopic& t : document.project().plannedTopics) {
            order += t.title;
        }
        return order;
    };
    const auto list = [&] { return panel.agendaList(); };
    ASSERT_TRUE(list());
    ASSERT_EQ(list()->rowCount(), 5);
    // Points on a row beside its buttons, and in the gap after a row, in the list's coordinates.
    const auto onRow = [&](int i) {
        const QRect r = list()->row(i)->geometry();
        return QPoint(r.center().x(), r.top() + 4);
    };
    const auto below = [&](int i) { return QPoint(onRow(i).x(), list()->row(i)->geometry().bottom() + 4); };
    const auto press = [&](QPoint at, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mousePress(list(), Qt::LeftButton, modifiers, at);
    };
    // The press is followed by several moves, so the list sees a drag in progress before the
    // release. The drop marker is checked against gapAt for the release point before releasing.
    const auto dragTo = [&](QPoint from, QPoint to) {
        TopicAgendaList* l = list();
        press(from);
        QTest::mouseMove(l, from + QPoint(0, 3));
        QTest::mouseMove(l, (from + to) / 2);
        QTest::mouseMove(l, to);
        EXPECT_EQ(l->markedGap(), l->gapAt(to.y())) << "the drop line marks where the rows go";
        QTest::mouseRelease(l, Qt::LeftButton, {}, to);
        settle();
    };

    // B, then Ctrl+D: two rows chosen, kept across the rebuild a change makes.
    press(onRow(1));
    QTest::mouseRelease(list(), Qt::LeftButton, {}, onRow(1));
    press(onRow(3), Qt::ControlModifier);
    QTest::mouseRelease(list(), Qt::LeftButton, Qt::ControlModifier, onRow(3));
    settle();
    const QUuid b = document.project().plannedTopics[1].id;
    const QUuid d = document.project().plannedTopics[3].id;
    // Chosen ids come back in row order.
    EXPECT_EQ(list()->chosen(), (QList<QUuid>{b, d}));
    EXPECT_TRUE(list()->row(1)->property("chosen").toBool());
    Screenshots::save(panel.grab(), "topic-planner-chosen-rows.png");

    // Dragging one of them moves both, in their order, before the row the drop lands on: one undo step.
    const int steps = undo.count();
    // Dragging D to the gap after E, the last row: A, C and E remain, and B and D follow them in
    // their order, giving ACEBD.
    dragTo(onRow(3), below(4));
    EXPECT_EQ(titles(), "ACEBD");
    EXPECT_EQ(undo.count(), steps + 1);
    EXPECT_EQ(list()->chosen(), (QList<QUuid>{b, d})) << "the moved rows stay chosen";
    // In ACEBD, row 4 is D. Dropping it above row 0 puts the chosen B and D first, giving BDACE.
    dragTo(onRow(4), QPoint(onRow(0).x(), list()->row(0)->geometry().top() - 2));
    EXPECT_EQ(titles(), "BDACE");

    // A row outside the choice moves alone; dropping the rows back into their own place moves nothing.
    dragTo(onRow(4), below(0));
    EXPECT_EQ(titles(), "BEDAC");
    const int before = undo.count();
    // Dropping E just inside its own row's bottom edge leaves the order as it is and pushes no
    // undo step.
    dragTo(onRow(1), QPoint(onRow(1).x(), list()->row(1)->geometry().bottom() - 2));
    EXPECT_EQ(titles(), "BEDAC");
    EXPECT_EQ(undo.count(), before);
    // Undo reverts the move of E, not the drop that changed nothing.
    undo.undo();
    settle();
    EXPECT_EQ(titles(), "BDACE");

    // Shift+click chooses the span from the last row clicked.
    press(onRow(0));
    QTest::mouseRelease(list(), Qt::LeftButton, {}, onRow(0));
    press(onRow(2), Qt::ShiftModifier);
    QTest::mouseRelease(list(), Qt::LeftButton, Qt::ShiftModifier, onRow(2));
    EXPECT_EQ(list()->chosen().size(), 3);
}

// Chosen rows are deleted together, in one undo step, by the Delete key and by the row menu; the menu on a
// row outside the choice deletes that row alone.
TEST_F(PanelTest, chosenAgendaRowsAreDeletedTogether) {
    struct Case {
        const char* name;
        QList<int> chosen; // rows clicked, the first alone, the others with Ctrl
        std::function<void(TopicAgendaList*)> act;
        QString left;
    };
    // Picks "削除" in the row menu of row `at` once the menu is open.
    const auto deleteFromMenu = [](int at) {
        return [at](TopicAgendaList* list) {
            QWidget* row = list->row(at);
            QTimer::singleShot(0, [] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_TRUE(menu);
                for (QAction* action : menu->actions()) {
                    if (action->text() == QStringLiteral("削除")) {
                        action->trigger();
                    }
                }
                menu->close();
            });
            emit row->customContextMenuRequested(QPoint(10, 10));
        };
    };
    // Traced: B and D deleted leave ACE. A, B and E deleted leave CD. The menu on the unchosen C
    // removes only C, leaving ABDE.
    const QList<Case> cases{
        {"Delete", {1, 3}, [](TopicAgendaList* l) { QTest::keyClick(l, Qt::Key_Delete); }, "ACE"},
        {"Backspace", {0, 1, 4}, [](TopicAgendaList* l) { QTest::keyClick(l, Qt::Key_Backspace); }, "CD"},
        {"menu on a chosen row", {1, 3}, deleteFromMenu(3), "ACE"},
        {"menu outside the choice", {1, 3}, deleteFromMenu(2), "ABDE"},
        {"menu on the one chosen row", {2}, deleteFromMenu(2), "ABDE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts again from the same five rows.
        document.mutate(nullptr, [](CorvaleProject& p) {
            p.plannedTopics.clear();
            for (const char* title : {"A", "B", "C", "D", "E"}) {
                PlannedTopic t;
                t.title = QString::fromUtf8(title);
                p.plannedTopics.append(t);
            }
        });
        settle();
        TopicAgendaList* list = panel.agendaList();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->rowCount(), 5);
        for (int i = 0; i < c.chosen.size(); ++i) {
            const QRect r = list->row(c.chosen[i])->geometry();
            const QPoint at(r.center().x(), r.top() + 4);
            // The first click is plain, so it replaces any earlier choice. Later clicks add rows
            // with Ctrl.
            const Qt::KeyboardModifiers modifiers = i == 0 ? Qt::NoModifier : Qt::ControlModifier;
            QTest::mouseClick(list, Qt::LeftButton, modifiers, at);
        }
        ASSERT_EQ(list->chosen().size(), c.chosen.size());
        // Focus goes to the list so the key clicks reach it.
        list->setFocus();
        // The undo index is used rather than the count, because after undo() the count keeps the
        // undone step and only the index goes back.
        const int steps = undo.index();
        c.act(list);
        settle();
        QString titles;
        for (const PlannedTopic& t : document.project().plannedTopics) {
            titles += t.title;
        }
        EXPECT_EQ(titles, c.left);
        EXPECT_EQ(undo.index(), steps + 1) << "one undo step";
        // Undoing returns the rows before the next case rebuilds them.
        undo.undo();
        settle();
        EXPECT_EQ(document.project().plannedTopics.size(), 5) << "undo brings them all back";
    }
    // With nothing chosen the key deletes nothing.
    ASSERT_TRUE(panel.agendaList());
    // With nothing chosen, the Delete key below must push no step.
    panel.agendaList()->setChosen({});
    const int steps = undo.index();
    QTest::keyClick(panel.agendaList(), Qt::Key_Delete);
    EXPECT_EQ(undo.index(), steps);
}

// The theme section and the new-topic row wait outside the panel while the index shows: closing the panel
// then still takes them with it.
TEST(TopicPlannerPanelTest, closingThePanelTakesTheThemeSectionAndNewTopicRowInEveryMode) {
    struct Case {
        const char* name;
        bool startsRecording;
        bool endsRecording;
    };
    for (const Case& c : {Case{"recording", true, true}, Case{"recording, then the index", true, false},
                          Case{"the index only", false, false}}) {
        SCOPED_TRACE(c.name);
        // Counts theme editors across the whole application, because the section is not always
        // inside the panel.
        const auto themeEditors = [] {
            const QWidgetList all = QApplication::allWidgets();
            return std::count_if(all.begin(), all.end(),
                                 [](const QWidget* w) { return w->objectName() == "themeEditor"; });
        };
        // Counts are compared with this starting figure, so widgets that already exist do not
        // affect the result.
        const auto before = themeEditors();
        TestSupport::ScopedTestRoot root;
        CorvaleDocument document;
        ManualLiveSource live;
        auto panel =
            std::make_unique<TopicPlannerPanel>(&document, &live, c.startsRecording, [](const QUuid&) {});
        panel->show();
        settle();
        ASSERT_EQ(themeEditors(), before + 1);
        // The QPointer turns null once the field is destroyed. It is null from the start when the
        // panel does not begin recording, because no field exists then.
        const QPointer<QLineEdit> newTopic = panel->findChild<QLineEdit*>();
        ASSERT_EQ(newTopic.isNull(), !c.startsRecording) << "the new-topic row shows while recording";
        panel->setRecordingMode(c.endsRecording);
        settle();
        panel.reset();
        EXPECT_EQ(themeEditors(), before);
        EXPECT_TRUE(newTopic.isNull());
    }
}

TEST_F(PanelTest, theChapterIndexPlaysFromAChapterAndExportsTheNote) {
    // The middle block is deleted. The third chapter refers to a block id that no block has.
    const TranscriptBlock a = block("a", 0, 95);
    const TranscriptBlock cut = block("b", 95, 200, true);
    const TranscriptBlock c = block("c", 200, 900);
    document.mutate(nullptr, [&](CorvaleProject& p) {
        p.name = "第3回/特別編";
        p.blocks = {a, cut, c};
        p.groups = {{QUuid::createUuid(), "オープニング", {a.id}},
                    {QUuid::createUuid(), "旅の計画を立てる", {cut.id, c.id}},
                    {QUuid::createUuid(), "消えた章", {QUuid::createUuid()}}};
    });
    panel.setRecordingMode(false);
    settle();
    const QStringList texts = labelTexts(&panel);
    EXPECT_TRUE(texts.contains("目次"));
    EXPECT_TRUE(texts.contains("00:01:35")); // the second chapter on the edited timeline
    EXPECT_TRUE(texts.contains("--:--:--"));
    // The second chapter counts both of its blocks, the deleted one included.
    EXPECT_TRUE(texts.contains("2 ブロック"));
    EXPECT_FALSE(panel.findChildren<QLabel*>().isEmpty());
    Screenshots::save(panel.grab(), "topic-planner-index.png");

    QList<QPushButton*> rows;
    for (QPushButton* b : panel.findChildren<QPushButton*>("indexRow")) {
        rows.append(b);
    }
    ASSERT_EQ(rows.size(), 3);
    rows[1]->click();
    rows[2]->click();
    // Clicking the second chapter jumps to c, its first block that is not deleted. The third
    // chapter has no block, so clicking it adds no jump.
    EXPECT_EQ(jumps, QList<QUuid>{c.id});

    const QString folder = TestSupport::makeTemporaryFolder("chosen");
    // The chooser returns the temporary folder, so no dialog opens.
    panel.setFolderChooser([folder](QWidget*) { return folder; });
    panel.findChild<QToolButton*>()->click();
    settle();
    // The slash in the project name becomes a hyphen in the exported file name.
    EXPECT_TRUE(QFile::exists(folder + "/第3回-特別編 エピソードノート.md"));
    EXPECT_EQ(panel.controller()->statusText(), "エピソードノートを書き出しました");
}

TEST_F(PanelTest, anEmptyIndexShowsItsHint) {
    panel.setRecordingMode(false);
    settle();
    EXPECT_TRUE(labelTexts(&panel).contains("トピックがまだありません"));
    Screenshots::save(panel.grab(), "topic-planner-index-empty.png");
}

TEST(ShowNotesSheet, draftsOnceAndCopiesTheEditedText) {
    TestSupport::ScopedTestRoot root;
    CorvaleDocument document;
    document.mutate(nullptr, [](CorvaleProject& p) {
        p.name = "旅ラジオ";
        TranscriptBlock b = block("今日は京都の話をします。", 0, 754.2);
        p.blocks = {b, block("紅葉がきれいでした。", 754.2, 800)};
        p.groups = {{QUuid::createUuid(), "オープニング", {p.blocks[0].id}},
                    {QUuid::createUuid(), "紅葉", {p.blocks[1].id}}};
    });
    auto model = std::make_shared<ScriptedLanguageModel>();
    QSemaphore hold;
    // The scripted model blocks until the semaphore is released. Checking the generating state
    // while it is held only works because drafting runs off the GUI thread.
    model->setBeforeReturn([&hold] { hold.acquire(); });
    model->enqueueReply(
        QJsonObject{{"titles", QJsonArray{"京都、紅葉の秋", "食べ歩き失敗談"}},
                    {"summary", "京都の秋旅を振り返ります。紅葉の名所を巡った一日をお話しします。"}});
    ShowNotesSheet sheet(&document);
    sheet.setModelProvider([model] { return model; });
    sheet.show();
    settle();
    EXPECT_EQ(sheet.size(), QSize(560, 620));
    // Copy stays hidden until a draft exists.
    EXPECT_FALSE(buttonWithText(&sheet, "コピー")->isVisible());
    Screenshots::save(sheet.grab(), "show-notes-start.png");

    buttonWithText(&sheet, "ショーノートを作る")->click();
    settle();
    EXPECT_TRUE(sheet.isGenerating());
    EXPECT_TRUE(labelTexts(&sheet).contains("ショーノートを作成中…"));
    Screenshots::save(sheet.grab(), "show-notes-generating.png");
    hold.release();
    ASSERT_TRUE(waitUntil([&sheet] { return sheet.didGenerate(); }));
    settle();
    // The second chapter starts at 754.2 s, which is 12 min 34.2 s, shown as 00:12:34 with the
    // fraction dropped.
    EXPECT_EQ(sheet.text(),
              "# 旅ラジオ\n\n## タイトル案\n- 京都、紅葉の秋\n- 食べ歩き失敗談\n\n## 概要\n"
              "京都の秋旅を振り返ります。紅葉の名所を巡った一日をお話しします。\n\n## チャプター\n"
              "- 00:00:00 オープニング\n- 00:12:34 紅葉\n");
    Screenshots::save(sheet.grab(), "show-notes-generated.png");

    sheet.findChild<QPlainTextEdit*>()->appendPlainText("追記");
    buttonWithText(&sheet, "コピー")->click();
    // The clipboard gets the edited text, not the draft as generated.
    EXPECT_TRUE(QApplication::clipboard()->text().endsWith("追記"));

    // Only a name of exactly New Project is replaced. A name that merely contains it is kept.
    EXPECT_EQ(ShowNotesSheet::showNameFor("New Project"), "エピソード");
    EXPECT_EQ(ShowNotesSheet::showNameFor("My New Project"), "My New Project");
}
