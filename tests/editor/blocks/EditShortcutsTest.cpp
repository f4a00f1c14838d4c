/*
 * Tests EditShortcuts: which words count as fillers after normalisation, how speech blocks are
 * rebuilt from the runs of words between fillers, how long silences are counted and shortened, and
 * which blocks are left alone. The speech helper builds a speech block whose span follows its
 * first and last word, with a speaker and channel gains whose carry-over can be checked.
 */
#include "editor/blocks/EditShortcuts.h"

#include "BlockFixtures.h"

#include <gtest/gtest.h>

using namespace BlockFixtures;

namespace {

TranscriptBlock speech(int id, std::initializer_list<WordTimestamp> words, bool deleted = false) {
    // Start and end come from the first and last word, so the word list must not be empty.
    TranscriptBlock b = block(id, words.begin()->start, (words.end() - 1)->end, "元のテキスト");
    b.words = words;
    b.isDeleted = deleted;
    b.speaker = "Mic 1";
    b.channelGains = QList<double>{1.0, 0.5};
    return b;
}

} // namespace

TEST(EditShortcuts, fillerWordsAfterNormalisation) {
    for (const char* w :
         {"えー", "えーー", "あのー、", "まあ。", "うん", "ま", "あ", "え", "ん", " えっと ", "〜あの〜"}) {
        EXPECT_TRUE(EditShortcuts::isFiller(QString::fromUtf8(w))) << w;
    }
    for (const char* w : {"、", "", "今日は", "あのね", "まあまあ", "えーと言った"}) {
        EXPECT_FALSE(EditShortcuts::isFiller(QString::fromUtf8(w))) << w;
    }
    EXPECT_EQ(EditShortcuts::fillers().size(), 18);
}

TEST(EditShortcuts, speechBlocksAreRebuiltFromTheirKeptRuns) {
    const TranscriptBlock made =
        speech(1, {word("今日は", 1.0, 1.5), word("えー", 1.5, 2.0), word("いい天気", 2.2, 3.0)});
    // The filler えー splits the block into two kept runs, and each run takes the span and text of
    // its own words.
    const QList<TranscriptBlock> out = EditShortcuts::apply({made}, true, false, 0.5);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].text, "今日は");
    EXPECT_DOUBLE_EQ(out[0].start, 1.0);
    EXPECT_DOUBLE_EQ(out[0].end, 1.5);
    EXPECT_EQ(out[1].text, "いい天気");
    EXPECT_DOUBLE_EQ(out[1].start, 2.2);
    EXPECT_DOUBLE_EQ(out[1].end, 3.0);
    // The new pieces get fresh ids but keep the speaker, channel gains and kind, and are not
    // deleted.
    for (const TranscriptBlock& b : out) {
        EXPECT_NE(b.id, made.id);
        EXPECT_EQ(b.speaker, made.speaker);
        EXPECT_EQ(b.channelGains, made.channelGains);
        EXPECT_EQ(b.kind, BlockKind::speech);
        EXPECT_FALSE(b.isDeleted);
    }

    // Fillers at both ends and two in a row make no empty block; a short run is widened to 0.05 s.
    const TranscriptBlock edges =
        speech(2, {word("あの", 0, 0.2), word("はい", 0.2, 0.22), word("まあ", 0.3, 0.5),
                   word("えっと", 0.5, 0.7), word("そう", 0.7, 0.9), word("ん", 0.9, 1.0)});
    const QList<TranscriptBlock> pieces = EditShortcuts::keptSegments(edges);
    ASSERT_EQ(pieces.size(), 2);
    // The kept run はい spans only 0.2 to 0.22 s, so it is widened to 0.05 s and ends at 0.25.
    EXPECT_DOUBLE_EQ(pieces[0].end, 0.25);
    EXPECT_EQ(pieces[1].text, "そう");

    // English words of a kept run keep one space between them; Japanese ones stay unspaced.
    const TranscriptBlock english =
        speech(4, {word("So", 0, 0.3), word("えー", 0.3, 0.6), word("I", 0.6, 0.8), word("think", 0.8, 1.2),
                   word("so.", 1.2, 1.5), word("Zephil", 1.5, 2.0), word("の", 2.0, 2.1)});
    const QList<TranscriptBlock> kept = EditShortcuts::keptSegments(english);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].text, "So");
    EXPECT_EQ(kept[1].text, "I think so. Zephilの");

    // Only fillers: kept in place with its id, deleted.
    const TranscriptBlock only = speech(3, {word("えー", 0, 1), word("あのー", 1, 2)});
    // A block made only of fillers stays in the list with its id and text, marked deleted.
    const QList<TranscriptBlock> gone = EditShortcuts::apply({only}, true, true, 0.5);
    ASSERT_EQ(gone.size(), 1);
    EXPECT_EQ(gone[0].id, only.id);
    EXPECT_TRUE(gone[0].isDeleted);
    EXPECT_EQ(gone[0].text, only.text);
}

TEST(EditShortcuts, silencesAndUntouchedBlocks) {
    TranscriptBlock fillerText = block(1, 0, 1, "えー");
    TranscriptBlock deletedSpeech = speech(2, {word("えー", 1, 2)}, true);
    TranscriptBlock sound = block(3, 0, 5, "えー", BlockKind::sound);
    TranscriptBlock within = block(4, 2, 2.54, "", BlockKind::silence);
    TranscriptBlock longer = block(5, 3, 3.56, "", BlockKind::silence);
    TranscriptBlock deletedLong = block(6, 4, 9, "", BlockKind::silence, true);
    const QList<TranscriptBlock> blocks{fillerText, deletedSpeech, sound, within, longer, deletedLong};

    // Only block 5 (0.56 s) counts. Block 4's 0.54 s, though over 0.5, is not counted, and block 6
    // is deleted.
    EXPECT_EQ(EditShortcuts::countLongSilences(blocks, 0.5), 1);
    // countFillers reads words, so a filler only in the text, a deleted block and a sound block
    // add nothing.
    EXPECT_EQ(EditShortcuts::countFillers(blocks), 0) << "no words, deleted, or sound";
    EXPECT_EQ(EditShortcuts::apply(blocks, false, false, 0.5), blocks);

    const QList<TranscriptBlock> out = EditShortcuts::apply(blocks, true, true, 0.5);
    ASSERT_EQ(out.size(), blocks.size());
    for (int i : {0, 1, 2, 3, 5}) {
        EXPECT_EQ(out[i], blocks[i]) << i;
    }
    EXPECT_EQ(out[4].id, longer.id);
    // The long silence is cut to the threshold, 3 + 0.5 = 3.5, and keeps its id.
    EXPECT_DOUBLE_EQ(out[4].end, 3.5);

    EXPECT_EQ(EditShortcuts::countLongSilences(blocks, 2.0), 0);
}

TEST(EditShortcuts, countsFillersOfKeptSpeechOnly) {
    const QList<TranscriptBlock> blocks{
        speech(1, {word("えー", 0, 1), word("はい", 1, 2), word("あー", 2, 3)}),
        speech(2, {word("えー", 3, 4)}, true)};
    // The kept block's えー and あー count; the filler in the deleted block does not.
    EXPECT_EQ(EditShortcuts::countFillers(blocks), 2);
}
