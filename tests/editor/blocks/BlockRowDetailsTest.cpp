/*
 * Tests BlockRowDetails' speaker colour choice and delete-button symbols, plus
 * BlockEdits::middleOf. A speaker name ending in a single numeral picks its palette slot from that
 * number. Any other name falls back to a hash that is only checked for range and for giving the
 * same index twice.
 */
#include "editor/blocks/BlockRowDetails.h"

#include "editor/blocks/BlockEdits.h"

#include <gtest/gtest.h>

TEST(BlockRowDetails, speakerColourFromTheLastCharactersNumber) {
    struct Case {
        const char* name;
        int palette;
        int expected; // -1: chosen by hash
    };
    // With four colours the slot is (n - 1) mod 4, so 9 wraps to 0 and 十 (10) lands on 1.
    // Full-width, circled and kanji numerals count. Mic 10 goes to the hash, because its last
    // character is 0.
    const QList<Case> cases = {
        {"Mic 1", 4, 0},  {"Mic 2", 4, 1},  {"Mic 3", 4, 2},  {"Mic 9", 4, 0}, {"Mic 10", 4, -1},
        {"Guest", 4, -1}, {"", 4, -1},      {"話者２", 4, 1}, {"話者②", 4, 1}, {"話者二", 4, 1},
        {"話者四", 4, 3}, {"話者十", 4, 1}, {"½", 4, -1},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const int index = BlockRowDetails::speakerColorIndex(name, c.palette);
        EXPECT_GE(index, 0) << c.name;
        EXPECT_LT(index, c.palette) << c.name;
        if (c.expected >= 0) {
            EXPECT_EQ(index, c.expected) << c.name;
        } else {
            EXPECT_EQ(index, BlockRowDetails::speakerColorIndex(name, c.palette)) << "stable: " << c.name;
        }
    }
}

TEST(BlockRowDetails, deleteSymbolAndMiddleSplit) {
    EXPECT_EQ(BlockRowDetails::deleteSymbol(true), "arrow.uturn.backward.circle");
    EXPECT_EQ(BlockRowDetails::deleteSymbol(false), "trash");
    TranscriptBlock b;
    b.start = 10.0;
    b.end = 14.0;
    EXPECT_EQ(BlockEdits::middleOf(b), SourceTime(12.0));
}
