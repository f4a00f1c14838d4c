// The short clip finder as tables: windows over the kept speech, scores, titles and the six best.

#include "video/export/ShortsFinder.h"

#include <gtest/gtest.h>

namespace {

// Builds a speech block that begins at `start` and ends `length` seconds later, with "話" as the
// default text. Kind and isDeleted keep their defaults, so the other tests set them explicitly
// when they need silence, sound or deletion.
TranscriptBlock speech(double start, double length, const QString& text = QStringLiteral("話")) {
    TranscriptBlock b;
    b.start = start;
    b.end = start + length;
    b.text = text;
    return b;
}

// Each case lays its blocks back to back from time 0, asks for candidates with no groups and no
// keywords, and compares only the durations of the windows found.
TEST(ShortsFinderTest, windowsTileTheKeptSpeech) {
    struct Case {
        const char* name;
        QList<double> lengths;
        QList<double> durations;
    };
    // For the third case, four 12 s blocks make a 48 s window. The 30 s block then begins a second
    // window, because the case name says extending further would pass the maximum.
    const QList<Case> cases{
        {"nothing reaches the minimum", {5, 5, 5}, {}},
        {"one long block stands alone", {75}, {75}},
        {"extended up to the maximum, then a new window", {12, 12, 12, 12, 30}, {48, 30}},
        {"a remainder under the minimum is dropped", {25, 10}, {35}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<TranscriptBlock> blocks;
        // This is the running start time, so each block begins exactly where the previous one
        // ended and no gap appears between them.
        double at = 0;
        for (double l : c.lengths) {
            blocks.append(speech(at, l));
            at += l;
        }
        QList<double> durations;
        // Both the groups and the keywords are empty and the window limits are the defaults, so
        // the durations depend on the block lengths alone.
        for (const ShortCandidate& s : ShortsFinder::candidates(blocks, {}, {}))
            durations.append(s.duration);
        EXPECT_EQ(durations, c.durations);
    }
}

TEST(ShortsFinderTest, outputStartsScoresAndTitles) {
    // The deleted block occupies 0 to 10 s but adds nothing to the output time, as the outputStart
    // check at the end shows.
    TranscriptBlock deleted = speech(0, 10);
    deleted.isDeleted = true;
    TranscriptBlock silence = speech(10, 5);
    silence.kind = BlockKind::silence;
    // The text is only ideographic spaces. This 2 s block still advances the cursor: 5 s of
    // silence plus 2 s gives the first candidate its outputStart of 7, yet the block itself
    // becomes no candidate.
    const TranscriptBlock blank = speech(15, 2, QStringLiteral("\u3000\u3000"));
    const TranscriptBlock first = speech(17, 40, QStringLiteral("AIの話を said するよ、ai ai"));
    const TranscriptBlock second = speech(57, 30, QStringLiteral("二つ目の話題です"));
    // The first group has an empty title and also holds an id that belongs to no block. The second
    // group is titled and begins with `first`. The third group holds only `second`.
    const QList<BlockGroup> groups{
        BlockGroup{QUuid::createUuid(), QString(), {QUuid::createUuid(), first.id}},
        BlockGroup{QUuid::createUuid(), QStringLiteral("後の題"), {first.id}},
        BlockGroup{QUuid::createUuid(), QStringLiteral("話題"), {second.id}}};
    // The empty keyword sits among real ones, and the expected scores below show it adds nothing.
    const auto found =
        ShortsFinder::candidates({deleted, silence, blank, first, second}, groups, {"ai", "", "話題"});
    // The 40 s block and the 30 s block each form their own candidate.
    ASSERT_EQ(found.size(), 2);
    EXPECT_DOUBLE_EQ(found[0].outputStart, 7); // silence and blank speech move the cursor, deleted does not
    EXPECT_EQ(found[0].blockIDs, QList<QUuid>{first.id});
    EXPECT_DOUBLE_EQ(found[0].score, 1 + 2 * 1 + 1.5);      // "ai" once per block; it opens the second group
    EXPECT_EQ(found[0].title, "AIの話を said するよ、ai "); // the first containing group has no title
    EXPECT_DOUBLE_EQ(found[1].score, 0.75 + 2 * 1 + 1.5);
    EXPECT_EQ(found[1].title, "話題");
}

// Eight 40 s blocks are created, and only the last one holds the keyword.
TEST(ShortsFinderTest, theSixBestAreReturnedInProgrammeOrder) {
    QList<TranscriptBlock> blocks;
    for (int i = 0; i < 8; ++i)
        blocks.append(speech(i * 40, 40, i == 7 ? QStringLiteral("強調") : QStringLiteral("話")));
    const auto found = ShortsFinder::candidates(blocks, {}, {"強調"});
    // Six are kept, sorted by output start rather than by score. The checks at 0, 160 and 280 can
    // only hold if the top six are the first five equal blocks (0, 40, 80, 120, 160) plus the
    // keyword block at 280.
    ASSERT_EQ(found.size(), 6);
    EXPECT_DOUBLE_EQ(found[0].outputStart, 0);
    EXPECT_DOUBLE_EQ(found[4].outputStart, 160);
    EXPECT_DOUBLE_EQ(found[5].outputStart, 280); // the best one, last in the programme
}

TEST(ShortsFinderTest, aShortKeepsOnlyItsOwnBlocksAndTheSoundsBetweenThem) {
    auto sound = [](double start) {
        TranscriptBlock b = speech(start, 1);
        b.kind = BlockKind::sound;
        return b;
    };
    // The blocks are a sound, chosen speech, a sound, chosen speech, unchosen speech and a final
    // sound.
    const QList<TranscriptBlock> blocks{sound(0),       speech(1, 20), sound(21),
                                        speech(22, 20), speech(42, 5), sound(47)};
    ShortCandidate c;
    c.blockIDs = {blocks[1].id, blocks[3].id};
    QList<bool> deleted;
    for (const TranscriptBlock& b : ShortsFinder::shortBlocks(blocks, c))
        deleted.append(b.isDeleted);
    // Only the two chosen blocks and the sound between them stay kept. The leading sound, the
    // unchosen speech after them and the trailing sound are all marked deleted.
    EXPECT_EQ(deleted, (QList<bool>{true, false, false, false, true, true}));
}

// A clip's text joins its blocks with one space between English words, none in Japanese; the title and the
// preview end before an English word that their length would cut.
TEST(ShortsFinderTest, titlesAndPreviewsKeepTheSpacesBetweenWords) {
    struct Case {
        const char* name;
        QStringList texts;
        QString title;
        QString preview;
    };
    const QList<Case> cases{
        {"English blocks",
         {"Welcome to", "the show.", "Today we talk about sound"},
         "Welcome to the",
         "Welcome to the show. Today we talk about sound"},
        {"Japanese blocks",
         {"今日は", "音の話を", "します。"},
         "今日は音の話をします。",
         "今日は音の話をします。"},
        {"mixed blocks",
         {"今日は", "Zephil Studio", "の話"},
         "今日はZephil Studioの話",
         "今日はZephil Studioの話"},
        {"a long Japanese text is cut by characters",
         {"あいうえおかきくけこ", "さしすせそたちつてとな"},
         "あいうえおかきくけこさしすせそたちつ",
         "あいうえおかきくけこさしすせそたちつてとな"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<TranscriptBlock> blocks;
        for (const QString& text : c.texts)
            blocks.append(speech(blocks.size() * 10.0, 10, text));
        // The three extra arguments replace the defaults that the other tests rely on.
        const auto found = ShortsFinder::candidates(blocks, {}, {}, 20, 60, 40);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].title, c.title);
        EXPECT_EQ(found[0].previewText, c.preview);
    }
}

} // namespace
