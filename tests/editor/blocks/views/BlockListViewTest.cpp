/*
 * Tests of BlockListView over the generated projects of BlockViewsFixture, plus the channel gains
 * panel it opens. Each test opens a project, drives the list through mouse clicks, keys, menu
 * actions or direct calls, and then checks the document, the undo stack, the toast, the playback
 * engine and the row widgets. Menu contents are compared as flat title lists, with "—" standing
 * for a separator, and actions are reached by their text, through submenus too. ChannelGainsTest
 * stores four channel gains on the first block before opening, so the panel tests can see which
 * values are shown and which are kept.
 */
#include "BlockViewsFixture.h"
#include "audio/PlaybackClock.h"
#include "editor/blocks/views/BlockChannelGainsView.h"
#include "editor/blocks/views/BlockListParts.h"
#include "editor/blocks/views/BlockRowView.h"
#include "editor/blocks/views/BlockWaveformStrip.h"
#include "editor/blocks/views/CaptionEditSheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using namespace BlockViewsFixture;

namespace {

// Searches depth-first by exact text, descending into each submenu where it appears, and returns
// the first match or nullptr when nothing carries that text.
QAction* findAction(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
        if (action->menu()) {
            if (QAction* inner = findAction(action->menu(), text)) {
                return inner;
            }
        }
    }
    return nullptr;
}

// Lists only the top-level entries, in order, and writes each separator as "—" so the expected
// lists can show separators inline.
QStringList titles(QMenu* menu) {
    QStringList list;
    for (QAction* action : menu->actions()) {
        list << (action->isSeparator() ? QStringLiteral("—") : action->text());
    }
    return list;
}

} // namespace

// An empty subclass that gives the list tests their own suite name over the ListTest fixture.
class BlockListViewTest : public ListTest {};

TEST_F(BlockListViewTest, makesWidgetsOnlyForRowsOnScreenWhileScrollingEndToEnd) {
    // 3000 rows push the content far past the 640-point window, so only a small share can have
    // widgets.
    open(project(3000));
    const int onScreen = list->widgetCount();
    EXPECT_GT(onScreen, 3);
    EXPECT_LT(onScreen, 40);
    QScrollBar* bar = list->verticalScrollBar();
    // More than 40 points per row on average, that is more than 120000 for 3000 rows.
    ASSERT_GT(bar->maximum(), 3000 * 40);
    int steps = 0;
    // Half-page steps reach the end of the range, and the 20000-step cap ends the loop even if the
    // maximum keeps moving.
    while (bar->value() < bar->maximum() && steps < 20000) {
        bar->setValue(bar->value() + bar->pageStep() / 2);
        ++steps;
    }
    EXPECT_LT(list->widgetCount(), 60) << "rows are recycled, not piled up";
    EXPECT_NE(list->rowWidget(uuid(3000)), nullptr) << "the last row is reachable";
    // After scrolling to the end the first row is far out of view and has no widget.
    EXPECT_EQ(list->rowWidget(uuid(1)), nullptr);
    // Every row on screen lies inside the viewport and none overlaps the next.
    QList<QRect> shown;
    for (QObject* child : list->viewport()->children()) {
        auto* row = qobject_cast<BlockRowView*>(child);
        if (row && row->isVisible()) {
            shown << row->geometry();
        }
    }
    std::sort(shown.begin(), shown.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    // Rects are compared in top order; a row whose top equals the previous row's bottom() is still
    // accepted.
    for (int i = 1; i < shown.size(); ++i) {
        EXPECT_GE(shown[i].top(), shown[i - 1].bottom()) << i;
    }
}

TEST_F(BlockListViewTest, clickSelectsAndPlaysKeptRowButOnlySelectsDeletedOne) {
    CorvaleProject p = project(12);
    // Index 2 is uuid 3; the list shows it once deleted rows are shown.
    p.blocks[2].isDeleted = true;
    open(p);
    list->setShowDeleted(true);
    list->layoutNow();
    BlockRowView* row = list->rowWidget(uuid(2));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(30, row->height() - 10));
    EXPECT_EQ(list->selectedID(), uuid(2));
    EXPECT_TRUE(player->isPlaying());
    ASSERT_FALSE(player->schedule().isEmpty());
    // The playback schedule starts with the clicked block, not from the start of the project.
    EXPECT_EQ(player->schedule().first().block.id, uuid(2));
    EXPECT_TRUE(list->actionBar()->isVisible());
    // Stopping here makes the next isPlaying check depend on the deleted row's click alone.
    player->stop();

    BlockRowView* deleted = list->rowWidget(uuid(3));
    ASSERT_NE(deleted, nullptr);
    QTest::mouseClick(deleted, Qt::LeftButton, {}, QPoint(30, deleted->height() - 10));
    EXPECT_EQ(list->selectedID(), uuid(3));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(list->actionBar()->isVisible()) << "no action bar under a deleted block";
}

TEST_F(BlockListViewTest, arrowAndDeleteKeysMoveSelectAndDeleteWithUndo) {
    open(project(10));
    // Keys go to the window, not to the list itself.
    QTest::keyClick(window.get(), Qt::Key_Down);
    EXPECT_EQ(list->selectedID(), uuid(1)) << "down with nothing selected takes the first row";
    EXPECT_TRUE(player->isPlaying());
    QTest::keyClick(window.get(), Qt::Key_Up);
    EXPECT_EQ(list->selectedID(), uuid(1)) << "up on the first row stays there";
    // Clearing the selection sets up the case of Up with nothing selected.
    list->setSelectedID(std::nullopt);
    QTest::keyClick(window.get(), Qt::Key_Up);
    EXPECT_EQ(list->selectedID(), uuid(10)) << "up with nothing selected takes the last row";

    // Delete acts on the selected uuid 10, which is index 9.
    QTest::keyClick(window.get(), Qt::Key_Delete);
    EXPECT_TRUE(blockAt(9).isDeleted);
    ASSERT_TRUE(toast.current().has_value());
    EXPECT_EQ(toast.current()->text, QStringLiteral("ブロックを削除しました"));
    EXPECT_EQ(list->selectedID(), uuid(10)) << "the selection stays";
    // Deleted rows are hidden by default here, so the still-selected block loses its widget.
    EXPECT_EQ(list->rowWidget(uuid(10)), nullptr) << "hidden with deleted blocks hidden";
    EXPECT_EQ(undo.count(), 1);
    undo.undo();
    EXPECT_FALSE(blockAt(9).isDeleted);
    // After the undo restores the block, Backspace deletes it just as Delete did.
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    EXPECT_TRUE(blockAt(9).isDeleted);
}

TEST_F(BlockListViewTest, keysDoNothingWhileATextFieldHasFocus) {
    open(project(10));
    auto* field = new QLineEdit(window.get());
    // The field sits inside the 900 × 640 window, beside the list.
    field->setGeometry(0, 600, 200, 30);
    field->setText(QStringLiteral("あいう"));
    field->show();
    field->setFocus();
    // Lets the focus change take effect before the keys are sent.
    QApplication::processEvents();
    list->setSelectedID(uuid(2));
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(list->selectedID(), uuid(2));
    EXPECT_FALSE(blockAt(1).isDeleted);
    EXPECT_EQ(undo.count(), 0);
    // Backspace removed the last character from "あいう", and Delete at the end of the text removed
    // nothing.
    EXPECT_EQ(field->text(), QStringLiteral("あい")) << "the field kept its own keys";
}

TEST_F(BlockListViewTest, deletedToggleBarCountsAndShowsDeletedRows) {
    CorvaleProject p = project(6);
    open(p);
    // With no block deleted the toggle is hidden.
    EXPECT_FALSE(list->deletedToggle()->isVisibleTo(list.get()));
    // The list follows the document change with no layoutNow call; the toggle then appears and
    // counts one deleted block.
    document.mutate(&undo, [](CorvaleProject& project) { project.blocks[1].isDeleted = true; });
    EXPECT_TRUE(list->deletedToggle()->isVisibleTo(list.get()));
    EXPECT_EQ(list->deletedToggle()->text(), QStringLiteral("削除済みを表示(1)"));
    EXPECT_EQ(list->rowWidget(uuid(2)), nullptr);
    QTest::mouseClick(list->deletedToggle(), Qt::LeftButton);
    EXPECT_TRUE(list->showDeleted());
    EXPECT_EQ(list->deletedToggle()->text(), QStringLiteral("削除済みを隠す"));
    EXPECT_NE(list->rowWidget(uuid(2)), nullptr);
}

TEST_F(BlockListViewTest, contextMenusFollowTheBlockKindAndChangeTheDocumentWithUndo) {
    open(project(8));
    struct Case {
        int block;
        QStringList entries;
    };
    const QString insert = QStringLiteral("サウンドを挿入(この後ろに)");
    // Blocks are numbered from 1, as in uuid(): in project(8), 1 is speech, 5 the sound and 7 a
    // silence. Only the speech menu starts with the caption edit, and only the silence menu ends
    // with two more entries after a separator.
    const Case cases[] = {
        {1,
         {QStringLiteral("テロップ(テキスト)を編集"), QStringLiteral("—"), QStringLiteral("再生位置で分割"),
          QStringLiteral("中央で分割"), QStringLiteral("—"), insert, QStringLiteral("—"),
          QStringLiteral("削除")}},
        {5, {insert, QStringLiteral("—"), QStringLiteral("削除")}},
        {7,
         {QStringLiteral("再生位置で分割"), QStringLiteral("中央で分割"), QStringLiteral("—"), insert,
          QStringLiteral("—"), QStringLiteral("削除"), QStringLiteral("—"),
          QStringLiteral("この区間を文字起こし"), QStringLiteral("すべての無音ブロックを削除")}},
    };
    for (const Case& c : cases) {
        // blockAt is 0-based, so block c.block is at c.block − 1.
        QMenu* menu = list->contextMenu(blockAt(c.block - 1));
        EXPECT_EQ(titles(menu), c.entries) << c.block;
    }
    // The split at the playhead is offered only well inside the block.
    QMenu* menu = list->contextMenu(blockAt(0));
    EXPECT_FALSE(findAction(menu, QStringLiteral("再生位置で分割"))->isEnabled());
    // This entry lives in a submenu and is found through findAction's recursion; it is disabled
    // because no sound preset is registered.
    EXPECT_FALSE(
        findAction(menu, QStringLiteral("プリセットなし(ツールバー「サウンド」で登録)"))->isEnabled());

    // Splitting uuid 2 in the middle adds one block, 8 → 9, and leaves uuid 2 selected.
    findAction(list->contextMenu(blockAt(1)), QStringLiteral("中央で分割"))->trigger();
    EXPECT_EQ(document.project().blocks.size(), 9);
    EXPECT_EQ(list->selectedID(), uuid(2));
    // Index 0 is still uuid 1, because the split happened after it.
    findAction(list->contextMenu(blockAt(0)), QStringLiteral("削除"))->trigger();
    EXPECT_TRUE(blockAt(0).isDeleted);
    // The split and the delete are two separate steps, and two undos return the project to 8
    // blocks.
    EXPECT_EQ(undo.count(), 2);
    undo.undo();
    undo.undo();
    EXPECT_EQ(document.project().blocks.size(), 8);
    EXPECT_FALSE(blockAt(0).isDeleted);
}

TEST_F(BlockListViewTest, openingAMenuDuringPlaybackStopsIt) {
    open(project(8));
    list->playFrom(blockAt(0));
    ASSERT_TRUE(player->isPlaying());
    // Only building the menu is needed to stop playback; the menu is never shown.
    list->contextMenu(blockAt(2));
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(BlockListViewTest, topicHeaderMenuDeletesRestoresAndUngroups) {
    CorvaleProject p = project(8);
    BlockGroup group;
    group.id = uuid(100);
    group.title = QStringLiteral("オープニング");
    // uuid 99 is not among the 8 blocks, yet countText still reports 3 blocks: the count follows
    // the stored IDs.
    group.blockIDs = {uuid(2), uuid(3), uuid(99)};
    p.groups.append(group);
    open(p);
    TopicHeaderView* header = list->headerWidget(group.id);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(TopicHeaderView::countText(group), QStringLiteral("AI 生成 · 3 ブロック"));
    QMenu* menu = list->headerMenu(group);
    EXPECT_EQ(titles(menu), (QStringList{QStringLiteral("このトピックから再生"),
                                         QStringLiteral("トピック内のブロックを削除"),
                                         QStringLiteral("トピック内のブロックを復元"), QStringLiteral("—"),
                                         QStringLiteral("グループ解除")}));
    findAction(menu, QStringLiteral("トピック内のブロックを削除"))->trigger();
    // The topic's delete marks uuid 2 and uuid 3, which are indices 1 and 2.
    EXPECT_TRUE(blockAt(1).isDeleted && blockAt(2).isDeleted);
    EXPECT_EQ(toast.current()->text, QStringLiteral("トピック「オープニング」を削除しました"));
    // The toast's action restores the blocks as a second undo step rather than removing the first
    // one.
    toast.triggerAction();
    EXPECT_FALSE(blockAt(1).isDeleted || blockAt(2).isDeleted);
    EXPECT_EQ(undo.count(), 2);
    // A click at (40, 25) on the header selects the topic's first kept block and starts playback.
    QTest::mouseClick(list->headerWidget(group.id), Qt::LeftButton, {}, QPoint(40, 25));
    EXPECT_EQ(list->selectedID(), uuid(2)) << "a click plays the topic from its first kept block";
    EXPECT_TRUE(player->isPlaying());
    findAction(list->headerMenu(group), QStringLiteral("グループ解除"))->trigger();
    // Ungrouping empties the project's groups and removes the header widget.
    EXPECT_TRUE(document.project().groups.isEmpty());
    EXPECT_EQ(list->headerWidget(group.id), nullptr);
}

TEST_F(BlockListViewTest, actionBarChipsFollowTheKindAndSplitAtThePlayheadOrTheMiddle) {
    open(project(8));
    list->setSelectedID(uuid(1));
    auto chipTitles = [&] {
        QStringList t;
        for (ActionChip* chip : list->actionBar()->chips()) {
            t << chip->text();
        }
        return t;
    };
    // Speech uuid 1 gets three chips, silence uuid 7 gets re-transcription in place of text
    // editing, and the sound uuid 5 gets only delete.
    EXPECT_EQ(chipTitles(),
              (QStringList{QStringLiteral("テキスト編集"), QStringLiteral("分割"), QStringLiteral("削除")}));
    list->setSelectedID(uuid(7));
    EXPECT_EQ(chipTitles(),
              (QStringList{QStringLiteral("再文字起こし"), QStringLiteral("分割"), QStringLiteral("削除")}));
    list->setSelectedID(uuid(5));
    EXPECT_EQ(chipTitles(), (QStringList{QStringLiteral("削除")}));

    // The playhead lies in another block: the split cuts in the middle.
    list->setSelectedID(uuid(2));
    // 9.0 s lies in index 4 (8 … 10 s), outside uuid 2 (2 … 4 s), so the split falls in the
    // middle, at 3.0 s.
    player->clock()->setSourceTime(SourceTime(9.0));
    // Chip 1 is the split chip, following the order checked above.
    list->actionBar()->chips()[1]->click();
    ASSERT_EQ(document.project().blocks.size(), 9);
    // The first half now ends near 3.0 s, within 0.3 s.
    EXPECT_NEAR(blockAt(1).end, 3.0, 0.3);
}

TEST_F(BlockListViewTest, captionSheetSavesTrimmedTextAsOneUndoStepAndCancelKeepsIt) {
    open(project(4));
    // Opening the sheet marks uuid 1 as the block being edited.
    CaptionEditSheet* sheet = list->editCaption(blockAt(0));
    EXPECT_EQ(list->editingBlockID(), uuid(1));
    EXPECT_EQ(sheet->editor()->toPlainText(), blockAt(0).text);
    EXPECT_GE(sheet->editor()->minimumHeight(), 160);
    // Leading and trailing spaces and newlines are dropped on save, but the inner newline stays:
    // the result is "直した\nテキスト".
    sheet->editor()->setPlainText(QStringLiteral("  直した\nテキスト \n"));
    sheet->saveButton()->click();
    EXPECT_EQ(blockAt(0).text, QStringLiteral("直した\nテキスト"));
    EXPECT_EQ(undo.count(), 1);
    // The editing mark is cleared only after pending events run.
    QApplication::processEvents();
    EXPECT_FALSE(list->editingBlockID().has_value());

    const QString before = blockAt(1).text;
    sheet = list->editCaption(blockAt(1));
    sheet->editor()->setPlainText(QStringLiteral("捨てる"));
    // Cancel writes nothing and adds no undo step, so the count stays at 1 from the earlier save.
    sheet->cancelButton()->click();
    EXPECT_EQ(blockAt(1).text, before);
    EXPECT_EQ(undo.count(), 1);
}

TEST_F(BlockListViewTest, playbackFollowerCentresThePlayingRow) {
    open(project(400));
    const QUuid target = uuid(300);
    // uuid 300 is far enough from both ends of the 400 rows for its row to be centred.
    list->scrollToBlock(target, false);
    BlockRowView* row = list->rowWidget(target);
    ASSERT_NE(row, nullptr);
    // The row's centre must be within 2 points of the viewport's middle.
    EXPECT_NEAR(row->geometry().center().y(), list->viewport()->height() / 2, 2);
}

// --- Rows and their gestures --------------------------------------------------------------------------

TEST_F(BlockListViewTest, silenceHandleDragShowsTheOffsetAndTrimsOnReleaseOnly) {
    open(project(10));
    BlockRowView* row = list->rowWidget(uuid(7)); // a silence block 12 … 14 s
    ASSERT_NE(row, nullptr);
    // uuid 8, the next block, spans 14 … 16 s.
    const QPoint handle = row->handleRect(BlockRowView::Edge::trailing).center().toPoint();
    QTest::mousePress(row, Qt::LeftButton, {}, handle);
    QTest::mouseMove(row, handle + QPoint(6, 0));
    // A 6-point move stays under the 10-point threshold, so the offset is still 0.
    EXPECT_EQ(row->dragEndOffset(), 0) << "nothing moves before 10 points";
    QTest::mouseMove(row, handle + QPoint(100, 0));
    EXPECT_DOUBLE_EQ(row->dragEndOffset(), 2.0);
    // The label shows the dragged length: 2 s plus the 2 s offset gives 4.0 s.
    EXPECT_EQ(row->lengthText(), QStringLiteral("無音 4.0 秒"));
    EXPECT_EQ(undo.count(), 0) << "nothing reaches the list while dragging";
    QTest::mouseRelease(row, Qt::LeftButton, {}, handle + QPoint(100, 0));
    // The end is bounded by the next block's end − 0.05 (the next block ends at 16 s).
    EXPECT_DOUBLE_EQ(blockAt(6).end, 15.95);
    EXPECT_EQ(undo.count(), 1);
    // The row is looked up again after the change, not reused from before.
    row = list->rowWidget(uuid(7));
    EXPECT_EQ(row->dragEndOffset(), 0);

    const QPoint leading = row->handleRect(BlockRowView::Edge::leading).center().toPoint();
    QTest::mousePress(row, Qt::LeftButton, {}, leading);
    QTest::mouseMove(row, leading + QPoint(5, 0));
    QTest::mouseRelease(row, Qt::LeftButton, {}, leading + QPoint(5, 0));
    // A 5-point move is under the threshold, so releasing adds no undo step.
    EXPECT_EQ(undo.count(), 1) << "a short press trims nothing";
}

TEST_F(BlockListViewTest, stripHandleDragShowsTheBubbleAndReportsTheStartOnRelease) {
    open(project(10));
    BlockRowView* row = list->rowWidget(uuid(3)); // speech 4 … 6 s, window 3 … 7 s
    ASSERT_NE(row, nullptr);
    BlockWaveformStrip* strip = row->strip();
    ASSERT_TRUE(strip->isVisible());
    // The spy is made before the emptiness check, so a load that finishes in between is still
    // seen.
    QSignalSpy loaded(strip, &BlockWaveformStrip::peaksLoaded);
    if (strip->peaks().isEmpty()) {
        ASSERT_TRUE(loaded.wait(10000));
    }
    EXPECT_NEAR(strip->peaks().size(), BlockWaveformStrip::stripBins, 1);
    EXPECT_EQ(strip->peakWindow(), qMakePair(3.0, 7.0));
    // The strip maps its 4 s window (3 … 7 s) onto its width; at 400 points wide, one point would
    // be 0.01 s.
    const double perPoint = 4.0 / strip->width();
    const QPoint start = strip->handleCentre(BlockWaveformStrip::Edge::leading).toPoint();
    QTest::mousePress(strip, Qt::LeftButton, {}, start);
    QTest::mouseMove(strip, start + QPoint(20, 0));
    EXPECT_TRUE(strip->isBubbleVisible());
    EXPECT_NEAR(strip->dragStartDelta(), 20 * perPoint, 1e-9);
    // The zoom window opens 0.6 s before the dragged start, never below 0; with 0.01 s per point
    // that is 4.2 − 0.6 = 3.6.
    EXPECT_EQ(strip->zoomWindow().first, std::max(0.0, 4.0 + 20 * perPoint - 0.6));
    QSignalSpy zoom(strip, &BlockWaveformStrip::zoomPeaksLoaded);
    if (strip->zoomPeaks().isEmpty()) {
        ASSERT_TRUE(zoom.wait(10000));
    }
    EXPECT_NEAR(strip->zoomPeaks().size(), BlockWaveformStrip::zoomBins, 1);
    QTest::mouseRelease(strip, Qt::LeftButton, {}, start + QPoint(20, 0));
    EXPECT_FALSE(strip->isBubbleVisible());
    // Only the start moves on release, by 20 points' worth of time, as one undo step; the end
    // stays at 6.0.
    EXPECT_NEAR(blockAt(2).start, 4.0 + 20 * perPoint, 1e-9);
    EXPECT_DOUBLE_EQ(blockAt(2).end, 6.0);
    EXPECT_EQ(undo.count(), 1);
}

// --- Channel gains -----------------------------------------------------------------------------------

class ChannelGainsTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        CorvaleProject p = project(4);
        // Four recorded channels, two named microphones shown; the block holds gains for all four.
        p.blocks[0].channelGains = QList<double>{1.0, 0.5, 0.25, 0.0};
        open(p);
    }
    BlockChannelGainsView* openPanel() {
        QWidget* popup = list->openChannelGains(uuid(1), QRect(400, 100, 20, 20));
        // Returns null when no popup opened or it holds no gains view.
        return popup ? popup->findChild<BlockChannelGainsView*>() : nullptr;
    }
};

TEST_F(ChannelGainsTest, openingAndClosingThePanelChangesNothing) {
    const CorvaleProject before = document.project();
    BlockChannelGainsView* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    // Only the two named channels appear, with their stored 1.0 and 0.5.
    EXPECT_EQ(panel->gains(), (QList<double>{1.0, 0.5}));
    EXPECT_EQ(panel->percentLabel(1)->text(), QStringLiteral("50%"));
    panel->window()->close();
    QApplication::processEvents();
    EXPECT_EQ(document.project(), before);
    EXPECT_EQ(undo.count(), 0);
}

// Muting writes 0 for channel 0 and leaves the other three stored values, including the two not
// shown, as they were.
TEST_F(ChannelGainsTest, muteIsOneUndoStepAndKeepsTheChannelsNotShown) {
    BlockChannelGainsView* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->muteButton(0), Qt::LeftButton);
    EXPECT_EQ(blockAt(0).channelGains, (QList<double>{0.0, 0.5, 0.25, 0.0}));
    EXPECT_EQ(panel->muteButton(0)->toolTip(), QStringLiteral("ミュート解除"));
    EXPECT_EQ(undo.count(), 1);
    undo.undo();
    EXPECT_EQ(blockAt(0).channelGains, (QList<double>{1.0, 0.5, 0.25, 0.0}));
}

TEST_F(ChannelGainsTest, sliderDragWritesLiveAndCommitsOneUndoStepAtRelease) {
    BlockChannelGainsView* panel = openPanel();
    ASSERT_NE(panel, nullptr);
    QSlider* slider = panel->slider(1);
    // Setting the slider down and emitting sliderPressed acts like the start of a user drag.
    slider->setSliderDown(true);
    emit slider->sliderPressed();
    slider->setValue(800);
    slider->setValue(1200);
    // Slider 1200 becomes gain 1.2, as the 120% label below also shows; values are written while
    // dragging, with no undo step yet.
    EXPECT_EQ(blockAt(0).channelGains, (QList<double>{1.0, 1.2, 0.25, 0.0})) << "live changes are heard";
    EXPECT_EQ(undo.count(), 0);
    slider->setSliderDown(false);
    emit slider->sliderReleased();
    EXPECT_EQ(undo.count(), 1);
    EXPECT_EQ(panel->percentLabel(1)->text(), QStringLiteral("120%"));
    // The single step covers the whole drag, so undo returns to 0.5 and not to the 0.8 set in
    // between.
    undo.undo();
    EXPECT_EQ(blockAt(0).channelGains, (QList<double>{1.0, 0.5, 0.25, 0.0}));
}

TEST_F(ChannelGainsTest, reportIsAbsentOnlyWhenEveryChannelIsBackAtOne) {
    // Two shown channels, 0 and 1, against totals of 2 to 4.
    const QList<BlockListModel::MicChannel> channels{{0, QStringLiteral("Mic 1")},
                                                     {1, QStringLiteral("Mic 2")}};
    struct Case {
        std::optional<QList<double>> initial;
        int total;
        std::optional<QList<double>> afterReset;
    };
    const Case cases[] = {
        {std::nullopt, 4, std::nullopt},
        {QList<double>{0.5, 0.5}, 2, std::nullopt},
        {QList<double>{0.5, 1.0, 0.3, 1.0}, 4, QList<double>{1.0, 1.0, 0.3, 1.0}},
        {QList<double>{0.5}, 3, std::nullopt}, // a short stored list: the rest counts as 1.0
    };
    for (const Case& c : cases) {
        BlockChannelGainsView panel(channels, c.total, c.initial);
        // Starting from {-1}, an unset result would not match any expected value.
        std::optional<QList<double>> got = QList<double>{-1};
        int calls = 0;
        panel.setOnChange([&](const std::optional<QList<double>>& gains, bool commit) {
            got = gains;
            ++calls;
            EXPECT_TRUE(commit);
        });
        // Reset is a single committed change.
        panel.reset();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got, c.afterReset);
    }
    // 0.29 × 100 comes out just below 29 in double arithmetic, and the expected text is 28%, not
    // 29%.
    EXPECT_EQ(BlockChannelGainsView::percentText(0.29), QStringLiteral("28%"));
    EXPECT_EQ(BlockChannelGainsView::percentText(1.5), QStringLiteral("150%"));
}

// A new selection moves the one action bar under the newly selected row; clearing it removes the bar.
TEST_F(BlockListViewTest, selectionMovesTheOneActionBarUnderTheSelectedRow) {
    // Opened without audio, since only layout is checked here.
    open(project(12), false);
    list->setSelectedID(uuid(2));
    list->layoutNow();
    // The item count with a bar shown is the reference for the later selections.
    const int withBar = list->itemCount();
    for (int id : {4, 1, 9}) {
        list->setSelectedID(uuid(id));
        list->layoutNow();
        EXPECT_EQ(list->itemCount(), withBar) << "one action bar, under block " << id;
        BlockRowView* row = list->rowWidget(uuid(id));
        ASSERT_NE(row, nullptr) << id;
        ASSERT_TRUE(list->actionBar()->isVisible()) << id;
        EXPECT_EQ(list->actionBar()->block().id, uuid(id));
        // QRect::bottom() is the row's last pixel, so the bar starts one pixel below it, plus the
        // list's spacing.
        EXPECT_EQ(list->actionBar()->geometry().top(), row->geometry().bottom() + 1 + BlockListView::spacing)
            << id;
    }
    list->setSelectedID(std::nullopt);
    list->layoutNow();
    // Clearing the selection removes exactly one item: the bar.
    EXPECT_EQ(list->itemCount(), withBar - 1);
    EXPECT_FALSE(list->actionBar()->isVisible());
}

// Rows keep their drawing between paints: a row shows its block's new text after an edit, and an edit of
// another block leaves its picture as it was.
TEST_F(BlockListViewTest, aRowIsDrawnAgainWhenItsBlockChangesAndOnlyThen) {
    open(project(3), false);
    BlockRowView* row = list->rowWidget(uuid(1));
    ASSERT_NE(row, nullptr);
    const QImage before = row->grab().toImage();
    // A change made straight through the document, with no undo stack.
    document.mutate(nullptr,
                    [](CorvaleProject& p) { p.blocks[0].text = QStringLiteral("まったく別の文です"); });
    // The same widget is kept, so the changed picture comes from redrawing it, not from a new row.
    ASSERT_EQ(list->rowWidget(uuid(1)), row);
    const QImage after = row->grab().toImage();
    EXPECT_NE(after, before) << "the edited text is drawn";
    // Block 3's edit leaves the picture of row 1 identical.
    document.mutate(nullptr, [](CorvaleProject& p) { p.blocks[2].text = QStringLiteral("三つ目も変える"); });
    EXPECT_EQ(row->grab().toImage(), after);
    document.mutate(nullptr, [](CorvaleProject& p) { p.blocks[0].isDeleted = true; });
    // Deleted rows are shown so that the deleted row 1 still has a widget to compare.
    list->setShowDeleted(true);
    list->layoutNow();
    ASSERT_EQ(list->rowWidget(uuid(1)), row);
    EXPECT_NE(row->grab().toImage(), after) << "the deleted look is drawn";
}
