/*
 * Checks Color's hex parsing and writing. fromHex accepts six or eight hex digits in either case,
 * with or without one leading '#', surrounded by spaces, tabs, U+3000 or U+00A0, and rejects
 * newlines, short forms, stray characters and prefixes. The last digit pair of eight is opacity,
 * which hexString drops: it writes '#' and six uppercase digits, rounding halves away from zero
 * and clamping to 0–255. Conversion to QColor keeps all four channels, and coming back through
 * hexString drops alpha.
 */
#include "model/Color.h"

#include <gtest/gtest.h>

TEST(Color, readsEveryAcceptedSpellingOfTheSameColour) {
    const auto reference = Color::fromHex(u"#FFE14D");
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->red, 1.0);
    EXPECT_EQ(reference->green, 0xE1 / 255.0);
    EXPECT_EQ(reference->blue, 0x4D / 255.0);
    EXPECT_EQ(reference->opacity, 1.0);
    for (const char16_t* text : {u"FFE14D", u"#ffe14d", u"ffe14d", u"  #FFE14D\t", u"\t\tFFE14D ",
                                 u"\u3000#FFE14D\u00A0", u"#FFE14DFF"}) {
        const auto c = Color::fromHex(QStringView(text));
        ASSERT_TRUE(c) << QString::fromUtf16(text).toStdString();
        EXPECT_EQ(c->hexString(), "#FFE14D");
        EXPECT_EQ(c->red, reference->red);
    }
}

TEST(Color, rejectsMalformedText) {
    // A newline at either end fails even though tabs and spaces around the text are trimmed.
    // Three, five and seven digits fail, as do a doubled '#', a '0x' prefix and a space inside the
    // digits.
    for (const char16_t* text :
         {u"#FFE14D\n", u"\n#FFE14D", u"#FFF", u"#FFE14", u"#FFE14D0", u"##FFE14D", u"#", u"", u"#FFE14G00",
          u"GGGGGG", u"#FF E14D", u"0xFFE14D", u"#+FFE14", u"#FFE14D#"}) {
        EXPECT_FALSE(Color::fromHex(QStringView(text))) << QString::fromUtf16(text).toStdString();
    }
}

TEST(Color, opacityIsReadLastAndDroppedOnWriting) {
    for (const char16_t* text : {u"#FF000080", u"FF000080"}) {
        const auto c = Color::fromHex(QStringView(text));
        ASSERT_TRUE(c);
        EXPECT_EQ(c->red, 1.0);
        EXPECT_EQ(c->green, 0.0);
        // The pair 80 is 128, so opacity is 128/255.
        EXPECT_EQ(c->opacity, 128 / 255.0);
        EXPECT_EQ(c->hexString(), "#FF0000");
    }
}

TEST(Color, hexStringRoundsHalvesAwayFromZeroAndHoldsTheRange) {
    struct Case {
        Color color;
        const char* hex;
    };
    // 0.5 × 255 = 127.5 rounds up to 128 = 0x80. 0.1, 0.2 and 0.3 give 25.5, 51 and 76.5, so 1A,
    // 33 and 4D. 1.2 clamps to FF and −0.1 to 00. 0.999 gives 254.745, which rounds to FF.
    const Case cases[] = {
        {{0.5, 0.5, 0.5, 1}, "#808080"},    {{1, 1, 1, 1}, "#FFFFFF"},
        {{0, 0, 0, 1}, "#000000"},          {{0.1, 0.2, 0.3, 0.5}, "#1A334D"},
        {{1.2, -0.1, 0.999, 1}, "#FF00FF"}, {{2.0 / 255, 0, 0, 1}, "#020000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.color.hexString(), c.hex);
    }
    // Every stored six-digit string comes back unchanged.
    for (int v = 0; v < 256; v += 5) {
        const QString hex = QStringLiteral("#%1%2%3")
                                .arg(v, 2, 16, QLatin1Char('0'))
                                .arg(255 - v, 2, 16, QLatin1Char('0'))
                                .arg((v * 7) % 256, 2, 16, QLatin1Char('0'))
                                .toUpper();
        EXPECT_EQ(Color::fromHex(hex)->hexString(), hex);
    }
}

TEST(Color, convertsToAndFromQColor) {
    const auto c = Color::fromHex(u"#1A334D80");
    const QColor q = c->toQColor();
    EXPECT_EQ(q.red(), 0x1A);
    EXPECT_EQ(q.green(), 0x33);
    EXPECT_EQ(q.blue(), 0x4D);
    EXPECT_EQ(q.alpha(), 0x80);
    EXPECT_EQ(Color::fromQColor(q).hexString(), "#1A334D");
    // A colour built from HSV converts the same way as one built from RGB.
    EXPECT_EQ(Color::fromQColor(QColor::fromHsv(0, 255, 255)).hexString(), "#FF0000");
}
