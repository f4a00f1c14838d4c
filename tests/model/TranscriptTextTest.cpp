// Joining and cutting transcript text: English words keep one space between them, Japanese stays unspaced.

#include "model/TranscriptText.h"

#include <gtest/gtest.h>

// The cases show where a space goes in: between two spaced-script pieces ("sonics" and "full" give
// "sonics full"), but not next to Japanese or full-width text, not a second time when a piece
// already carries one, not before a standalone comma, and not for an empty piece, which simply
// disappears.
TEST(TranscriptText, joiningPutsOneSpaceBetweenSpacedScriptWordsOnly) {
    struct Case {
        const char* name;
        QStringList pieces;
        QString joined;
    };
    const Case cases[] = {
        {"English words", {"sonics", "full"}, "sonics full"},
        {"words that carry their spaces", {" sonics", " full "}, " sonics full "},
        {"Japanese", {"今日は", "いい", "天気"}, "今日はいい天気"},
        {"English into Japanese", {"Google", "の", "話"}, "Googleの話"},
        {"Japanese into English", {"今日は", "Zephil", "Studio", "です"}, "今日はZephil Studioです"},
        {"closing punctuation",
         {"world.", "Then", "again,", "\"she", "said\""},
         "world. Then again, \"she said\""},
        {"a comma as its own word", {"Hello", ",", "world"}, "Hello, world"},
        {"numbers", {"in", "2026", "we"}, "in 2026 we"},
        {"accented letters", {"café", "crème"}, "café crème"},
        {"Japanese full stop before English", {"です。", "OK"}, "です。OK"},
        {"full-width letters stay unspaced", {"ＡＢ", "ＣＤ"}, "ＡＢＣＤ"},
        {"empty pieces", {"", "one", "", "two"}, "one two"},
    };
    for (const Case& c : cases) {
        // c.name labels the failing case, because one test runs all of them.
        EXPECT_EQ(TranscriptText::joined(c.pieces), c.joined) << c.name;
    }
}

// leading keeps at most count grapheme clusters. A cut inside a word falls back to the last space
// and drops it, so 18 characters of "Welcome to the show everyone" give "Welcome to the". A space
// right at the cut is kept, so 15 characters end in the space. A single word with no space is cut
// hard.
TEST(TranscriptText, leadingCharactersEndBeforeAWordTheyWouldCut) {
    struct Case {
        const char* name;
        QString text;
        int count;
        QString leading;
    };
    const Case cases[] = {
        {"shorter text whole", "hello", 18, "hello"},
        {"cut inside a word goes back to the space", "Welcome to the show everyone", 18, "Welcome to the"},
        {"cut right after a space keeps it", "Welcome to the show", 15, "Welcome to the "},
        {"cut right before a space", "Welcome to the show", 14, "Welcome to the"},
        {"one long word is cut", "supercalifragilistic", 5, "super"},
        {"Japanese by characters", "今日はいい天気ですね", 4, "今日はい"},
        {"Japanese after English", "Googleの新しい発表について話します", 8, "Googleの新"},
        {"clusters count once", "👨‍👩‍👧👨‍👩‍👧👨‍👩‍👧", 2,
         "👨‍👩‍👧👨‍👩‍👧"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranscriptText::leading(c.text, c.count), c.leading) << c.name;
    }
}

// insideWord tells whether the boundary between two characters lies within a word. Latin, accented
// and Cyrillic letters, digits and apostrophes join. A space, Japanese characters, punctuation or
// an emoji on either side breaks the word.
TEST(TranscriptText, wordCharactersAndTheInsideOfWords) {
    struct Case {
        QString left;
        QString right;
        bool inside;
    };
    const Case cases[] = {
        {"n", "'", true},   {"'", "t", true},   {"a", "b", true},    {"a", " ", false},
        {"a", "の", false}, {"、", "a", false}, {"あ", "い", false}, {"1", "2", true},
        {"a", "😀", false},  {"é", "t", true},   {"a", "。", false},  {"ж", "и", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranscriptText::insideWord(c.left, c.right), c.inside)
            << c.left.toStdString() << "|" << c.right.toStdString();
    }
}
