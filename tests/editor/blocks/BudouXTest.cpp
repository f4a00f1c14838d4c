/*
 * Tests BudouX's phrase segmentation: JSON model parsing, the base score and per-group lookups,
 * boundary decisions with hand-made and compiled-in models, and the wrapped form that joins
 * phrases with invisible characters. It also checks how the subtitle exporter uses phrases for
 * line breaks and the size limit of the wrapped cache.
 */
#include "editor/blocks/BudouX.h"

#include "transcription/SubtitleExporter.h"

#include <gtest/gtest.h>

namespace {

// The word joiner goes between characters of one phrase; the zero-width space marks a break
// between phrases.
const QChar wj(0x2060);
const QChar zwsp(0x200B);

// A hand-made model: a phrase starts after "は" and after "を", and before "天" (score 0 exactly: no break).
BudouX::Model tinyModel() {
    return *BudouX::Model::fromJson(
        R"({"UW3":{"は":10,"を":10},"UW4":{"天":4},"BW2":{"はx":-30},"ZZ":{"q":-4}})");
}

} // namespace

TEST(BudouX, modelBaseScoreAndLookups) {
    const BudouX::Model m = tinyModel();
    // The base score is -0.5 times the sum of all values in all groups, including unknown groups
    // such as ZZ.
    EXPECT_DOUBLE_EQ(m.baseScore(), -0.5 * (10 + 10 + 4 - 30 - 4));
    // Index 2 reads the UW3 group; an empty key reads 0.
    EXPECT_EQ(m.score(2, u"は"), 10);
    EXPECT_EQ(m.score(2, u""), 0);
    EXPECT_EQ(m.score(0, u"は"), 0) << "missing group";
    EXPECT_FALSE(BudouX::Model::fromJson("[1,2]"));
    // A top-level array and a non-integer score are both rejected.
    EXPECT_FALSE(BudouX::Model::fromJson(R"({"UW1":{"a":1.5}})"));
    EXPECT_TRUE(BudouX::Model().isEmpty());
}

TEST(BudouX, segmentsWithAHandMadeModel) {
    const BudouX::Model m = tinyModel(); // base score +5
    struct Case {
        QString text;
        QStringList phrases;
    };
    const BudouX::Model quiet =
        *BudouX::Model::fromJson(R"({"UW3":{"は":30,"を":30},"UW4":{"天":1},"BW1":{"zz":-60}})");
    // Base −0.5 × (30 + 30 + 1 − 60) = −0.5: a boundary breaks only after は or を.
    const QList<Case> cases = {
        {"", {}},
        {"あ", {"あ"}},
        {"今日は天気", {"今日は", "天気"}},
        {"本をよむ", {"本を", "よむ"}},
        {"👨‍👩‍👧は猫",
         {"👨‍👩‍👧は", "猫"}}, // one grapheme cluster of several scalars
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BudouX::segment(c.text, quiet), c.phrases) << c.text.toStdString();
    }
    EXPECT_EQ(BudouX::segment("あいう", m).size(), 3) << "positive base score: a break at every boundary";
}

TEST(BudouX, zeroScoreDoesNotBreakAndEmptyModelKeepsOnePhrase) {
    // Base −0.5 × (2 − 2) = 0 would make the whole text one phrase; use a model whose boundary lands on 0.
    const BudouX::Model m = *BudouX::Model::fromJson(R"({"UW4":{"い":2},"UW3":{"x":-4}})"); // base 1
    // Boundary before い: 1 + 2 = 3 > 0 → break; before う: 1 > 0 → break.
    EXPECT_EQ(BudouX::segment("あいう", m), (QStringList{"あ", "い", "う"}));
    const BudouX::Model zero = *BudouX::Model::fromJson(R"({"UW4":{"い":-2},"UW3":{"x":4}})"); // base -1
    // Before い: −1 − 2 < 0; before う: −1 < 0 → one phrase. With UW3 "い" the boundary before う would be 0.
    EXPECT_EQ(BudouX::segment("あいう", zero), (QStringList{"あいう"}));
    const BudouX::Model exact = *BudouX::Model::fromJson(R"({"UW3":{"い":1},"UW1":{"x":1}})"); // base -1
    EXPECT_EQ(BudouX::segment("あいう", exact), (QStringList{"あいう"}))
        << "a score of exactly 0 does not break";

    // An empty model gives one phrase, so wrapped only joins every character with the word joiner.
    EXPECT_EQ(BudouX::wrapped("あいう", BudouX::Model()), QString("あ") + wj + "い" + wj + "う");
}

TEST(BudouX, realModelSegmentsJapaneseSentences) {
    ASSERT_FALSE(BudouX::model().isEmpty()) << "the model resource is compiled in";
    struct Case {
        QString text;
        QStringList phrases;
    };
    const QList<Case> cases = {
        {"今日は天気です。", {"今日は", "天気です。"}},
        {"あなたに寄り添う最先端のテクノロジー。", {"あなたに", "寄り添う", "最先端の", "テクノロジー。"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BudouX::segment(c.text), c.phrases) << c.text.toStdString();
    }
    const QString text = "明日は晴れるでしょう。";
    const QStringList phrases = BudouX::segment(text);
    EXPECT_GE(phrases.size(), 2);
    // However the text is split, the phrases rejoin to the input.
    EXPECT_EQ(phrases.join(""), text);
}

// Subtitles break long Japanese captions between the model's phrases.
TEST(BudouX, subtitleLinesBreakBetweenPhrases) {
    for (const QString& text : {QStringLiteral("あなたに寄り添う最先端のテクノロジーを紹介します"),
                                QStringLiteral("今日はとてもいい天気なので散歩に出かけましたね")}) {
        const QStringList phrases = BudouX::segment(text);
        const QStringList lines =
            SubtitleExporter::wrap(text, SubtitleExporter::maxPerLine, [](const QString& t) {
                return BudouX::segment(t);
            }).split(u'\n');
        ASSERT_EQ(lines.size(), 2) << text.toStdString();
        QString head;
        for (const QString& phrase : phrases) {
            // Collects whole phrases until they reach the first line's length; the line must equal
            // them exactly, so no phrase was cut.
            if (head.size() >= lines[0].size()) {
                break;
            }
            head += phrase;
        }
        EXPECT_EQ(lines[0], head) << "the first line is whole phrases: " << text.toStdString();
        EXPECT_EQ(lines.join(QString()), text);
    }
}

TEST(BudouX, wrappedJoinsPhrasesAndCaches) {
    const QString text = "今日は天気です。";
    const QString out = BudouX::wrapped(text);
    EXPECT_EQ(out, QString("今") + wj + "日" + wj + "は" + zwsp + "天" + wj + "気" + wj + "で" + wj + "す" +
                       wj + "。");
    QString stripped = out;
    stripped.remove(wj).remove(zwsp);
    EXPECT_EQ(stripped, text);
    EXPECT_EQ(BudouX::wrapped(text), out);

    // Empty text and text that isn't in the CJK check come back unchanged.
    for (const QString& same : {QString(), QString("あ"), QString("Hello world"), QString("「」、。"),
                                QString("한국어"), QString("ＡＢＣ１２３")}) {
        EXPECT_EQ(BudouX::wrapped(same), same) << same.toStdString();
    }
    // Kana anywhere in the text is enough; CJK brackets and punctuation alone are not.
    EXPECT_TRUE(BudouX::containsCJK("abc かな"));
    EXPECT_FALSE(BudouX::containsCJK("「」"));
}

TEST(BudouX, cacheIsEmptiedWholeWhenFull) {
    // 520 distinct texts overflow the cache; since it is emptied whole once full, it then holds
    // between 1 and 501 entries.
    for (int i = 0; i < 520; ++i) {
        BudouX::wrapped(QString("キャッシュ%1").arg(i));
    }
    EXPECT_LE(BudouX::cachedCount(), 501);
    EXPECT_GE(BudouX::cachedCount(), 1);
}
