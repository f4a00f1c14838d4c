/*
 * Checks the block edits twice: first the pure functions of BlockEdits (splitting a block in two,
 * trimming its edges, setting its focus) on blocks built by hand, then BlockListEditor as it
 * changes a CorvaleDocument and records undo steps. Most tests are tables of named cases run in a
 * loop, so a failure names its case. splitOf turns a split into one flat value and checks on the
 * way that the halves meet and together cover the original block. The fixture gives each editor
 * test a project with five blocks, two markers and one topic, plus a session stack and a window
 * stack.
 */
#include "editor/blocks/BlockEdits.h"

#include "BlockFixtures.h"
#include "document/CorvaleDocument.h"
#include "editor/blocks/BlockListEditor.h"

#include <QUndoStack>
#include <gtest/gtest.h>
#include <limits>

using namespace BlockFixtures;
using BlockEdits::SplitHalves;
using BlockEdits::SplitRules;

namespace {

// Words at [0, 0.4), [0.4, 0.6) and [0.6, 1.0) carry a leading space and a trailing tab, so the
// tables can see the halves' texts trimmed; the block's own text is unspaced, so a proportional
// cut of it shows no spaces either.
TranscriptBlock threeWords() {
    TranscriptBlock b = block(1, 0.0, 1.0, "w1w2w3");
    b.words = {word(" w1", 0.0, 0.4), word("w2", 0.4, 0.6), word("w3\t", 0.6, 1.0)};
    return b;
}

// The counts are the words each half received; the tables expect 0 for both whenever the cut fell
// back to dividing the text by proportion.
struct Split {
    double cut;
    QString first;
    QString second;
    int firstWords;
    int secondWords;
};

// A refusal comes back as its message unchanged. A result is checked with EXPECT rather than
// ASSERT, so the caller still gets the flattened halves to compare when a bound is off.
std::variant<Split, QString> splitOf(const TranscriptBlock& b, double at,
                                     SplitRules rules = SplitRules::blockList) {
    auto r = BlockEdits::splitHalves(b, SourceTime(at), rules);
    if (auto* e = std::get_if<QString>(&r)) {
        return *e;
    }
    const SplitHalves& h = std::get<SplitHalves>(r);
    EXPECT_EQ(h.first.end, h.second.start);
    EXPECT_EQ(h.first.start, b.start);
    EXPECT_EQ(h.second.end, b.end);
    return Split{h.first.end, h.first.text, h.second.text, int(h.first.words.size()),
                 int(h.second.words.size())};
}

} // namespace

// Proportional cuts take the share of characters rounded down, raised to at least one. For
// example, 12.5 s in 10..20 s is 25 % of ten characters, 2.5, giving "01"; 10.11 s gives 0.11,
// raised to "0"; five characters at 0.9 of 2 s give 2.25, "あい". A cut inside a word moves to the
// next word's start (0.5 to 0.6, 0.3 to 0.4); at 0.8 no word starts later, so 80 % of six
// characters, 4.8, gives "w1w2".
TEST(BlockSplit, halvesFollowWordsOrProportion) {
    const TranscriptBlock words = threeWords();
    TranscriptBlock ten = block(2, 10.0, 20.0, "0123456789");
    TranscriptBlock five = block(3, 0.0, 2.0, "あいうえお");
    struct Case {
        const char* name;
        TranscriptBlock block;
        double at;
        SplitRules rules;
        Split expected;
    };
    const QList<Case> cases = {
        {"inside a word: cut moves to the next word",
         words,
         0.5,
         SplitRules::blockList,
         {0.6, "w1 w2", "w3", 2, 1}},
        {"word boundary, texts trimmed", words, 0.3, SplitRules::blockList, {0.4, "w1", "w2 w3", 1, 2}},
        {"all words start before: proportional",
         words,
         0.8,
         SplitRules::blockList,
         {0.8, "w1w2", "w3", 0, 0}},
        {"25 %", ten, 12.5, SplitRules::blockList, {12.5, "01", "23456789", 0, 0}},
        {"1 %: raised to one character", ten, 10.11, SplitRules::blockList, {10.11, "0", "123456789", 0, 0}},
        {"99 %", ten, 19.89, SplitRules::blockList, {19.89, "012345678", "9", 0, 0}},
        {"five characters at 0.9 s of 2 s", five, 0.9, SplitRules::playhead, {0.9, "あい", "うえお", 0, 0}},
    };
    for (const Case& c : cases) {
        const auto r = splitOf(c.block, c.at, c.rules);
        // The first refused case stops the test and prints the refusal's text next to the case's
        // name.
        ASSERT_TRUE(std::holds_alternative<Split>(r)) << c.name << ": " << std::get<QString>(r).toStdString();
        const Split& s = std::get<Split>(r);
        EXPECT_DOUBLE_EQ(s.cut, c.expected.cut) << c.name;
        EXPECT_EQ(s.first, c.expected.first) << c.name;
        EXPECT_EQ(s.second, c.expected.second) << c.name;
        EXPECT_EQ(s.firstWords, c.expected.firstWords) << c.name;
        EXPECT_EQ(s.secondWords, c.expected.secondWords) << c.name;
    }
}

// Words of a spaced script keep one space between them in both halves, whichever way the block is divided;
// Japanese stays unspaced.
TEST(BlockSplit, spacedScriptWordsKeepTheirSpaces) {
    // Each word lasts half a second from 0, so a cut at 0.7 lies inside the second word and moves
    // to 1.0, leaving two words in each half; 1.2 moves to 1.5, after "Studio".
    auto withWords = [](const QString& text, const QStringList& texts) {
        TranscriptBlock b = block(1, 0.0, 2.0, text);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            b.words.append(word(texts[i], 0.5 * double(i), 0.5 * double(i + 1)));
        }
        return b;
    };
    struct Case {
        const char* name;
        TranscriptBlock block;
        double at;
        QString first;
        QString second;
    };
    // Worked proportions for the 2 s blocks: 0.5 s is 25 % of the 20 characters of "sonics full of
    // sound", 5, inside "sonics", so the cut moves to the space after it; 0.6 s gives 6, exactly
    // at that space, which neither half keeps. "話題はZephil Studio" at 1.0 s gives 8 characters,
    // inside "Zephil", which stays whole in the first half.
    const QList<Case> cases = {
        {"English words", withWords("sonics full of sound", {"sonics", "full", "of", "sound"}), 0.7,
         "sonics full", "of sound"},
        {"English words carrying spaces",
         withWords(" sonics full of sound", {" sonics", " full", " of", " sound"}), 0.7, "sonics full",
         "of sound"},
        {"English words with punctuation",
         withWords("Yes, sonics. Full", {"Yes,", "sonics.", "Full", "stop"}), 0.7, "Yes, sonics.",
         "Full stop"},
        {"Japanese words", withWords("今日はいい天気ですね", {"今日は", "いい", "天気", "ですね"}), 0.7,
         "今日はいい", "天気ですね"},
        {"mixed words", withWords("今日はZephil Studioの話", {"今日は", "Zephil", "Studio", "の話"}), 1.2,
         "今日はZephil Studio", "の話"},
        {"proportional inside a word moves to the nearest space", block(2, 0.0, 2.0, "sonics full of sound"),
         0.5, "sonics", "full of sound"},
        {"proportional at a space drops it", block(2, 0.0, 2.0, "sonics full of sound"), 0.6, "sonics",
         "full of sound"},
        {"proportional keeps whole words on the far side", block(2, 0.0, 2.0, "a sonics full"), 1.1,
         "a sonics", "full"},
        {"one long word is divided by characters", block(2, 0.0, 2.0, "supercalifragilistic"), 0.5, "super",
         "califragilistic"},
        {"proportional Japanese by characters", block(2, 0.0, 2.0, "今日は いい天気"), 0.5, "今日",
         "は いい天気"},
        {"proportional mixed: the English word stays whole", block(2, 0.0, 2.0, "話題はZephil Studio"), 1.0,
         "話題はZephil", "Studio"},
    };
    for (const Case& c : cases) {
        const auto r = splitOf(c.block, c.at);
        ASSERT_TRUE(std::holds_alternative<Split>(r)) << c.name;
        EXPECT_EQ(std::get<Split>(r).first, c.first) << c.name;
        EXPECT_EQ(std::get<Split>(r).second, c.second) << c.name;
    }
}

// Block b spans 10..14 s. A cut 0.1 s from either edge is out of range, as is NaN. In lateWord a
// cut at 1.5 moves to the next word's start, 1.97, within 0.05 s of the end, so it is too close.
// Under playhead rules 0.04 s after the start is refused as too close rather than out of range.
TEST(BlockSplit, refusals) {
    const TranscriptBlock b = block(1, 10.0, 14.0, "abcd");
    TranscriptBlock lateWord = block(2, 0.0, 2.0, "ab");
    lateWord.words = {word("a", 0.0, 1.0), word("b", 1.97, 2.0)};
    struct Case {
        const char* name;
        TranscriptBlock block;
        double at;
        SplitRules rules;
        QString error;
    };
    const QList<Case> cases = {
        {"at start + 0.1", b, 10.1, SplitRules::blockList, BlockEdits::splitOutOfRangeText},
        {"at end - 0.1", b, 13.9, SplitRules::blockList, BlockEdits::splitOutOfRangeText},
        {"not a number", b, std::numeric_limits<double>::quiet_NaN(), SplitRules::blockList,
         BlockEdits::splitOutOfRangeText},
        {"word in the last 0.05 s", lateWord, 1.5, SplitRules::blockList, BlockEdits::splitTooCloseText},
        {"playhead rules: too close to the start", b, 10.04, SplitRules::playhead,
         BlockEdits::splitTooCloseText},
    };
    for (const Case& c : cases) {
        const auto r = splitOf(c.block, c.at, c.rules);
        ASSERT_TRUE(std::holds_alternative<QString>(r)) << c.name;
        EXPECT_EQ(std::get<QString>(r), c.error) << c.name;
    }
    // Together with the first two cases this puts the range limit at exactly 0.1 s from each edge:
    // that distance itself is refused, anything beyond passes.
    EXPECT_TRUE(std::holds_alternative<Split>(splitOf(b, 10.1001)))
        << "0.1001 s inside passes the range rule";
}

// A single character cut at its midpoint goes to the second half under the block list's rules and
// to the first half under the playhead's rules.
TEST(BlockSplit, oneCharacterFollowsEachRuleSet) {
    const TranscriptBlock one = block(1, 0.0, 2.0, "あ");
    const Split list = std::get<Split>(splitOf(one, 1.0, SplitRules::blockList));
    EXPECT_EQ(list.first, "");
    EXPECT_EQ(list.second, "あ");
    const Split playhead = std::get<Split>(splitOf(one, 1.0, SplitRules::playhead));
    EXPECT_EQ(playhead.first, "あ");
    EXPECT_EQ(playhead.second, "");
}

// A silence block has neither text nor words: the division by characters used to count from an empty text.
TEST(BlockSplit, blockWithoutTextOrWordsSplitsIntoEmptyHalves) {
    // With no words to move it, the cut stays where it was asked for, and both halves are empty
    // under either rule set.
    for (SplitRules rules : {SplitRules::blockList, SplitRules::playhead}) {
        const TranscriptBlock silence = block(1, 0.0, 3.0, "", BlockKind::silence);
        const Split s = std::get<Split>(splitOf(silence, 1.0, rules));
        EXPECT_DOUBLE_EQ(s.cut, 1.0);
        EXPECT_EQ(s.first, "");
        EXPECT_EQ(s.second, "");
    }
}

// The second half used to become speech without the block's gains, focus and file: a split sound block
// then played the main recording, a split silence block turned into speech.
TEST(BlockSplit, bothHalvesKeepKindGainsFocusAndFile) {
    // Both halves must keep the source's kind, file, gains, focus, speaker and deleted state. The
    // first half keeps the source's id and the second gets a new one, so a selection by id stays
    // on the first half.
    TranscriptBlock sound = block(1, 0.0, 4.0, "ジングル", BlockKind::sound, true);
    sound.sourceFileName = "sound-ジングル.wav";
    sound.channelGains = QList<double>{0.5, 1.0, 0.0};
    sound.focusRegionID = uuid(77);
    sound.speaker = "Mic 1";
    const SplitHalves h = std::get<SplitHalves>(BlockEdits::splitHalves(sound, SourceTime(2.0)));
    EXPECT_EQ(h.first.id, sound.id);
    EXPECT_NE(h.second.id, sound.id);
    for (const TranscriptBlock* half : {&h.first, &h.second}) {
        EXPECT_EQ(half->kind, BlockKind::sound);
        EXPECT_EQ(half->sourceFileName, sound.sourceFileName);
        EXPECT_EQ(half->channelGains, sound.channelGains);
        EXPECT_EQ(half->focusRegionID, sound.focusRegionID);
        EXPECT_EQ(half->speaker, sound.speaker);
        EXPECT_TRUE(half->isDeleted);
    }
}

// Blocks [0, 2), [2, 4), [4, 6). Speech and silence keep a 0.05 s minimum: a start of 5.0 on the
// first block is held to 1.95, 0.05 before its end; a start of 0.01 on the middle block is held to
// 0.05, after the previous block's start; an end of 7.0 is held to 5.95, before the next block's
// end. When both edges move, the end is bounded by the new start, 3.0, giving 3.05. Sound blocks
// ignore neighbours but still stop at 0.
TEST(BlockTrim, boundsByKindAndNeighbours) {
    const double inf = std::numeric_limits<double>::max();
    struct Case {
        const char* name;
        int index; // 0, 1 or 2 of the three blocks below
        BlockKind kind;
        std::optional<double> start;
        std::optional<double> end;
        double expectedStart;
        double expectedEnd;
    };
    // Blocks: [0, 2), [2, 4), [4, 6).
    const QList<Case> cases = {
        {"first block start below 0", 0, BlockKind::speech, -1.0, std::nullopt, 0.0, 2.0},
        {"start after end", 0, BlockKind::speech, 5.0, std::nullopt, 1.95, 2.0},
        {"start past previous start", 1, BlockKind::speech, 0.01, std::nullopt, 0.05, 4.0},
        {"end past next end", 1, BlockKind::speech, std::nullopt, 7.0, 2.0, 5.95},
        {"last block end unbounded", 2, BlockKind::speech, std::nullopt, 100.0, 4.0, 100.0},
        {"both: end bounded by the new start", 1, BlockKind::speech, 3.0, 1.0, 3.0, 3.05},
        {"silence like speech", 1, BlockKind::silence, 0.0, std::nullopt, 0.05, 4.0},
        {"sound ignores neighbours", 1, BlockKind::sound, 0.5, 9.0, 0.5, 9.0},
        {"sound start below 0", 1, BlockKind::sound, -3.0, std::nullopt, 0.0, 4.0},
        {"not a number changes nothing", 1, BlockKind::speech, std::numeric_limits<double>::quiet_NaN(),
         std::nullopt, 2.0, 4.0},
    };
    (void)inf;
    // Each case trims a fresh project, so no case sees an earlier case's result.
    for (const Case& c : cases) {
        CorvaleProject p;
        p.blocks = {block(1, 0, 2), block(2, 2, 4), block(3, 4, 6)};
        p.blocks[c.index].kind = c.kind;
        std::optional<SourceTime> s;
        std::optional<SourceTime> e;
        if (c.start) {
            s = SourceTime(*c.start);
        }
        if (c.end) {
            e = SourceTime(*c.end);
        }
        BlockEdits::trim(p, p.blocks[c.index].id, s, e);
        EXPECT_NEAR(p.blocks[c.index].start, c.expectedStart, 1e-9) << c.name;
        EXPECT_NEAR(p.blocks[c.index].end, c.expectedEnd, 1e-9) << c.name;
    }
}

// Clearing the focus leaves the video's focus mode off; setting a region stores it on the block
// and switches the mode to automatic.
TEST(BlockEdits, focusTurnsAutomaticModeOnOnlyForARegion) {
    CorvaleProject p;
    p.blocks = {block(1, 0, 1)};
    BlockEdits::setFocus(p, uuid(1), std::nullopt);
    EXPECT_EQ(p.videoDesign.focusMode, FocusMode::off);
    BlockEdits::setFocus(p, uuid(1), uuid(9));
    EXPECT_EQ(p.blocks[0].focusRegionID, uuid(9));
    EXPECT_EQ(p.videoDesign.focusMode, FocusMode::automatic);
}

// --- Through a document and its undo stack ----------------------------------------------------------------

class BlockListEditorTest : public ::testing::Test {
protected:
    // The setup is made with no undo stack, so it is not an undo step and the tests count session
    // steps from zero. The last silence block is already deleted, and the topic holds the first
    // three blocks.
    void SetUp() override {
        document.mutate(nullptr, [](CorvaleProject& p) {
            p.blocks = {block(1, 0, 2, "あいう"), block(2, 2, 4, "", BlockKind::silence),
                        block(3, 4, 6, "えお"), block(4, 6, 8, "", BlockKind::silence),
                        block(5, 8, 9, "", BlockKind::silence, true)};
            p.markers = {marker(11, 1.0), marker(12, 5.0, MarkerKind::clap)};
            p.groups = {group(21, "オープニング", {1, 2, 3})};
        });
        // The editor gets both stacks; the tests check that it records its steps on the session's
        // stack and leaves the window's stack alone.
        editor = std::make_unique<BlockListEditor>(&document, &session, &window);
    }
    const CorvaleProject& project() const { return document.project(); }
    const TranscriptBlock& at(int i) const { return project().blocks[i]; }

    CorvaleDocument document;
    QUndoStack session;
    QUndoStack window;
    std::unique_ptr<BlockListEditor> editor;
};

// The toast's restore is a new undo step, not an undo: after it the session holds two steps, and
// undoing both returns to the block as it was before the delete.
TEST_F(BlockListEditorTest, deleteShowsUndoToastThatRestoresAsANewStep) {
    const TranscriptBlock copy = at(0);
    const EditOutcome out = editor->toggleDelete(copy);
    EXPECT_TRUE(at(0).isDeleted);
    ASSERT_TRUE(out.toast);
    EXPECT_EQ(out.toast->text, "ブロックを削除しました");
    EXPECT_EQ(out.toast->style, ToastMessage::Style::info);
    EXPECT_EQ(out.toast->actionLabel, "取り消す");
    EXPECT_DOUBLE_EQ(out.toast->duration, 4.5);
    EXPECT_EQ(session.count(), 1);
    EXPECT_EQ(window.count(), 0) << "the session's stack wins";

    out.toast->action();
    EXPECT_FALSE(at(0).isDeleted);
    EXPECT_EQ(session.count(), 2);
    session.undo();
    EXPECT_TRUE(at(0).isDeleted);
    session.undo();
    EXPECT_FALSE(at(0).isDeleted);
    session.redo();
    EXPECT_TRUE(at(0).isDeleted);

    // A restore's toast is a success with no action and a shorter duration than a delete's.
    const EditOutcome restore = editor->toggleDelete(at(0));
    EXPECT_FALSE(at(0).isDeleted);
    EXPECT_EQ(restore.toast->text, "ブロックを復元しました");
    EXPECT_EQ(restore.toast->style, ToastMessage::Style::success);
    EXPECT_FALSE(restore.toast->hasAction());
    EXPECT_DOUBLE_EQ(restore.toast->duration, 3.0);
}

// Without a session stack the window's stack takes the step; with neither stack the edit still
// applies and the toast's action still restores the block.
TEST_F(BlockListEditorTest, windowStackWhenNoSessionAndNoUndoWithoutEither) {
    BlockListEditor windowOnly(&document, nullptr, &window);
    windowOnly.trim(at(2), SourceTime(4.5), std::nullopt);
    EXPECT_EQ(window.count(), 1);
    BlockListEditor none(&document, nullptr, nullptr);
    const EditOutcome out = none.toggleDelete(at(0));
    EXPECT_TRUE(at(0).isDeleted);
    out.toast->action();
    EXPECT_FALSE(at(0).isDeleted) << "the toast's restore works without a stack too";
}

// Without an undo stack the old project goes as soon as an edit is made: an edit handed the document's own
// block, marker or topic must not read it afterwards.
TEST_F(BlockListEditorTest, editsGivenTheDocumentsOwnRecordsWithoutAStack) {
    // Each edit is handed a reference into the very project it replaces, so the editor must copy
    // what it needs before changing the document.
    BlockListEditor none(&document, nullptr, nullptr);
    const Marker first = project().markers[0];
    const EditOutcome marker = none.deleteMarker(project().markers[0]);
    ASSERT_EQ(project().markers.size(), 1);
    marker.toast->action();
    ASSERT_EQ(project().markers.size(), 2);
    EXPECT_EQ(project().markers[1], first);

    const EditOutcome topic = none.setGroupDeleted(project().groups[0], true);
    ASSERT_TRUE(topic.toast);
    EXPECT_EQ(topic.toast->text, "トピック「オープニング」を削除しました");
    topic.toast->action();
    EXPECT_FALSE(at(0).isDeleted);

    // The fifth block starts out deleted, so toggling it restores it and shows a restore toast.
    const EditOutcome restored = none.toggleDelete(at(4));
    EXPECT_FALSE(at(4).isDeleted);
    ASSERT_TRUE(restored.toast);
    EXPECT_EQ(restored.toast->text, "ブロックを復元しました");

    // Splitting "あいう" over 0..2 s at 1.0 s gives 50 % of three characters, 1.5, so the first half
    // is "あ"; the project grows from five blocks to six.
    const EditOutcome split = none.split(at(0), SourceTime(1.0));
    ASSERT_FALSE(split.error);
    EXPECT_EQ(split.selectBlock, uuid(1));
    EXPECT_EQ(project().blocks.size(), 6);
}

// A restored marker is appended at the end, not put back in its old place; a second call of the
// same action finds the marker present and adds nothing.
TEST_F(BlockListEditorTest, markerDeletionAndItsRestoreAtTheEnd) {
    const Marker first = project().markers[0];
    const EditOutcome out = editor->deleteMarker(first);
    ASSERT_EQ(project().markers.size(), 1);
    out.toast->action();
    ASSERT_EQ(project().markers.size(), 2);
    EXPECT_EQ(project().markers[1], first) << "appended, not sorted back";
    out.toast->action();
    EXPECT_EQ(project().markers.size(), 2) << "a present marker is not added twice";
}

// The third block is deleted on its own before the topic is deleted; the topic's restore brings it
// back too. Restoring a topic that is not deleted gives no toast, and ungrouping removes the topic
// but leaves the markers.
TEST_F(BlockListEditorTest, topicDeleteAndRestoreBringsBackEarlierDeletionsToo) {
    editor->toggleDelete(at(2));
    const BlockGroup topic = project().groups[0];
    const EditOutcome out = editor->setGroupDeleted(topic, true);
    EXPECT_EQ(out.toast->text, "トピック「オープニング」を削除しました");
    EXPECT_TRUE(at(0).isDeleted && at(1).isDeleted && at(2).isDeleted);
    out.toast->action();
    EXPECT_FALSE(at(0).isDeleted || at(1).isDeleted || at(2).isDeleted);
    EXPECT_FALSE(editor->setGroupDeleted(topic, false).toast);

    editor->ungroup(topic);
    EXPECT_TRUE(project().groups.isEmpty());
    EXPECT_EQ(project().markers.size(), 2);
}

// The split's toast undoes it by stepping the session back: the step stays on the stack and the
// index returns to 0. A cut 0.05 s after the start is under the 0.1 s range limit, so it is
// refused with neither a toast nor a step.
TEST_F(BlockListEditorTest, splitSelectsFirstHalfAndItsToastUndoesTheSplit) {
    const EditOutcome out = editor->split(at(0), SourceTime(1.0));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.selectBlock, uuid(1));
    ASSERT_EQ(project().blocks.size(), 6);
    EXPECT_EQ(at(0).text, "あ");
    EXPECT_EQ(at(1).text, "いう");
    EXPECT_EQ(out.toast->text, "ブロックを分割しました");
    EXPECT_EQ(session.count(), 1);
    out.toast->action();
    EXPECT_EQ(project().blocks.size(), 5);
    EXPECT_EQ(session.count(), 1) << "the toast's undo adds no entry";
    EXPECT_EQ(session.index(), 0);

    const EditOutcome refused = editor->split(at(0), SourceTime(0.05));
    EXPECT_EQ(refused.error, "分割位置がブロックの範囲外です。");
    EXPECT_FALSE(refused.toast);
    EXPECT_EQ(session.index(), 0) << "a refused split makes no undo step";
}

// Only the two silences still kept are deleted and counted; the one deleted beforehand stays
// deleted after the restore. A call with nothing left to delete gives no toast and no step.
TEST_F(BlockListEditorTest, deleteAllSilencesCountsKeptOnesAndRestoresOnlyThem) {
    const EditOutcome out = editor->deleteAllSilences();
    EXPECT_EQ(out.toast->text, "無音ブロックを2件削除しました");
    EXPECT_TRUE(at(1).isDeleted && at(3).isDeleted);
    out.toast->action();
    EXPECT_FALSE(at(1).isDeleted || at(3).isDeleted);
    EXPECT_TRUE(at(4).isDeleted);

    editor->deleteAllSilences();
    const int steps = session.count();
    const EditOutcome nothing = editor->deleteAllSilences();
    EXPECT_FALSE(nothing.toast);
    EXPECT_EQ(session.count(), steps);
}

// Live changes apply without a step; the committing call makes one step, and its undo goes back to
// the gains from before the drag's first live change, which here is none at all.
TEST_F(BlockListEditorTest, channelGainDragIsOneUndoStepBackToBeforeTheDrag) {
    const int steps = session.count();
    editor->setChannelGains(at(0), QList<double>{0.9}, false);
    editor->setChannelGains(at(0), QList<double>{0.5}, false);
    EXPECT_EQ(session.count(), steps) << "live changes make no undo entry";
    EXPECT_EQ(at(0).channelGains, QList<double>{0.5});
    editor->setChannelGains(at(0), QList<double>{0.4}, true);
    EXPECT_EQ(session.count(), steps + 1);
    EXPECT_EQ(at(0).channelGains, QList<double>{0.4});
    session.undo();
    EXPECT_FALSE(at(0).channelGains) << "undo returns to the gains before the drag";

    // A mute toggle commits first: its own step.
    editor->setChannelGains(at(0), QList<double>{0.0}, true);
    session.undo();
    EXPECT_FALSE(at(0).channelGains);
}

// A drag released where it began ends with a live change back to no gains, so the text edit after
// it is its own step. The next drag then starts from no gains, and undoing it returns there while
// the text stays edited.
TEST_F(BlockListEditorTest, aGainDragReleasedWhereItBeganLeavesLaterEditsOutOfTheNextStep) {
    // The panel commits nothing for a drag that ends where it began.
    editor->setChannelGains(at(0), QList<double>{0.7}, false);
    editor->setChannelGains(at(0), std::nullopt, false);
    editor->setBlockText(at(1), "書き直した");
    editor->setChannelGains(at(0), QList<double>{0.6}, false);
    editor->setChannelGains(at(0), QList<double>{0.5}, true);
    session.undo();
    EXPECT_FALSE(at(0).channelGains);
    EXPECT_EQ(at(1).text, "書き直した") << "the text edit is a step of its own, not part of the drag";
}

// The text is stored as given, spaces included. Trimming a block that is not in the project still
// records a step, even though it changes nothing.
TEST_F(BlockListEditorTest, textFocusAndMissingBlocks) {
    editor->setBlockText(at(0), "  そのまま ");
    EXPECT_EQ(at(0).text, "  そのまま ");
    const int steps = session.count();
    editor->trim(block(99, 0, 1), SourceTime(0.5), std::nullopt);
    EXPECT_EQ(session.count(), steps + 1) << "a missing block still makes an (empty) step";
}

// Without a recording to insert into, the call reports no error and changes nothing. When
// inserting fails, the error starts with the fixed prefix and the project is left exactly as it
// was.
TEST_F(BlockListEditorTest, soundInsertionWithoutRecordingDoesNothingAndFailureIsReported) {
    const CorvaleProject before = project();
    EXPECT_FALSE(editor->insertSound("ポン", "/nowhere/pon.wav", at(0), std::nullopt).error);
    EXPECT_EQ(project(), before);
    const EditOutcome out =
        editor->insertSound("ポン", "/nowhere/pon.wav", at(0), QString("/nowhere/take.wav"));
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->startsWith("サウンド挿入に失敗: ")) << out.error->toStdString();
    EXPECT_EQ(project(), before);
}
