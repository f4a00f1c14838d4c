// The caption rasteriser with the pinned Noto Sans CJK JP: measuring, emphasis search, rectangles, karaoke
// layouts, pixels of outlines and bands, and golden pictures of a few captions.

#include "video/render/CaptionRenderer.h"

#include "editor/blocks/BudouX.h"
#include "support/TestSupport.h"
#include "video/render/CaptionFont.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A style without outline, band or bold, so sizes and pixels depend only on the text and the
// style's default padding.
TelopStyle plainStyle() {
    TelopStyle s;
    s.stroke = false;
    s.band = TelopStyle::Band::none;
    s.bold = false;
    return s;
}

// Emphasis with fixed colours and a scale of 1, so marking words never changes the layout.
CaptionEmphasis emphasisOf(QStringList words) {
    CaptionEmphasis e;
    e.words = std::move(words);
    e.colorHex = QStringLiteral("#FFE14D");
    e.markerHex = QStringLiteral("#FF3B30");
    e.markerHex2 = QStringLiteral("#FF9500");
    e.scale = 1;
    return e;
}

int lineCount(const CaptionRenderer::Measured& m) {
    // one character range per line: the rectangle of the whole text has one entry per line
    return int(CaptionRenderer::wordRects(m.fill, m.textRect, {TextRange{0, m.text.size()}}).first().size());
}

TEST(CaptionFontTest, usesThePinnedNotoSansCjkJp) {
    // Widths and pixel positions below assume this font, such as three full-width characters at 40
    // px measuring about 120 px.
    ASSERT_TRUE(CaptionFont::isPinned()) << "fonts-noto-cjk must be installed";
    EXPECT_EQ(CaptionFont::family(), QStringLiteral("Noto Sans CJK JP"));
}

struct NothingCase {
    const char* name;
    QString text;
    double fontSize;
    double maxWidth;
};

class MeasuresNothing : public ::testing::TestWithParam<NothingCase> {};

// measure, image, layout and karaokeLayout must all agree on when there is nothing to draw.
TEST_P(MeasuresNothing, andDrawsNothing) {
    const NothingCase c = GetParam();
    EXPECT_FALSE(CaptionRenderer::measure(c.text, plainStyle(), c.fontSize, c.maxWidth, std::nullopt));
    EXPECT_TRUE(
        CaptionRenderer::image(c.text, plainStyle(), c.fontSize, c.maxWidth, std::nullopt, {}).isNull());
    EXPECT_FALSE(CaptionRenderer::layout(c.text, plainStyle(), c.fontSize, c.maxWidth, std::nullopt, {}));
    EXPECT_FALSE(CaptionRenderer::karaokeLayout(c.text, plainStyle(), c.fontSize, c.maxWidth, {}, {}));
}

// Empty text, whitespace only, a font size of 1 px and a maximum width of 1 px all count as
// nothing to draw.
INSTANTIATE_TEST_SUITE_P(Table, MeasuresNothing,
                         ::testing::Values(NothingCase{"empty", QString(), 40, 800},
                                           NothingCase{"blank", QStringLiteral(" \n\t "), 40, 800},
                                           NothingCase{"fontOne", QStringLiteral("字"), 1, 800},
                                           NothingCase{"widthOne", QStringLiteral("字"), 40, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptionMeasure, trimsTheEndsAndBreaksAtInnerNewlines) {
    const TelopStyle s = plainStyle();
    // Leading and trailing blank lines and spaces are trimmed, so the padded text measures exactly
    // like the bare one.
    const auto padded = CaptionRenderer::measure(QStringLiteral("  \n今日は\n  "), s, 40, 800, std::nullopt);
    const auto bare = CaptionRenderer::measure(QStringLiteral("今日は"), s, 40, 800, std::nullopt);
    ASSERT_TRUE(padded && bare);
    EXPECT_EQ(padded->text, QStringLiteral("今日は"));
    EXPECT_EQ(padded->size, bare->size);
    const auto twoLines =
        CaptionRenderer::measure(QStringLiteral("今日は\nいい天気"), s, 40, 800, std::nullopt);
    ASSERT_TRUE(twoLines);
    EXPECT_EQ(lineCount(*twoLines), 2);
    // An inner newline adds a whole line, so the two-line box is more than one and a half times as
    // tall.
    EXPECT_GT(twoLines->size.height(), bare->size.height() * 1.5);
}

TEST(CaptionMeasure, boxIsTextPlusPaddingCentredAndNeverBelowTwoByTwo) {
    TelopStyle s = plainStyle();
    const auto m = CaptionRenderer::measure(QStringLiteral("あいう"), s, 40, 800, std::nullopt);
    ASSERT_TRUE(m);
    // The box is the text plus padding on each side, measured in font sizes. At 40 px each side
    // gets 40 × bandPadH across and 40 × bandPadV down.
    EXPECT_DOUBLE_EQ(m->size.width(), 2 * 40 * s.bandPadH + m->textRect.width());
    EXPECT_DOUBLE_EQ(m->size.height(), 2 * 40 * s.bandPadV + m->textRect.height());
    EXPECT_DOUBLE_EQ(m->textRect.x(), (m->size.width() - m->textRect.width()) / 2);
    EXPECT_DOUBLE_EQ(m->textRect.y(), 40 * s.bandPadV);
    EXPECT_NEAR(m->textRect.width(), 120, 2); // three full-width characters of 40 px
    s.bandPadH = 0;
    s.bandPadV = 0;
    // With padding removed, a dot at 1.5 px is drawn but stays tiny, yet its box is never below 2
    // × 2. A font size of 1 px already counts as nothing at all.
    const auto tiny = CaptionRenderer::measure(QStringLiteral("."), s, 1.5, 800, std::nullopt);
    ASSERT_TRUE(tiny);
    EXPECT_GE(tiny->size.width(), 2);
    EXPECT_GE(tiny->size.height(), 2);
}

TEST(CaptionMeasure, aNarrowMaximumLeavesOneCharacterPerLineInABoxOfThatWidth) {
    const TelopStyle s = plainStyle(); // padH 0.55 × 40 = 22 each side
    // The 44 px of padding alone exceeds the 40 px maximum. The box is still exactly 40 px wide,
    // and each character sits on its own line.
    const auto m = CaptionRenderer::measure(QStringLiteral("あいう"), s, 40, 40, std::nullopt);
    ASSERT_TRUE(m);
    EXPECT_EQ(lineCount(*m), 3);
    EXPECT_DOUBLE_EQ(m->size.width(), 40);
}

TEST(CaptionMeasure, fullWidthBandsSpanTheMaximumWithTheTextCentred) {
    TelopStyle s = plainStyle();
    s.bandFullWidth = true;
    // A full-width band makes the box take the whole 900 px maximum, with the text centred at 450.
    const auto m = CaptionRenderer::measure(QStringLiteral("あい"), s, 40, 900, std::nullopt);
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->size.width(), 900);
    EXPECT_NEAR(m->textRect.center().x(), 450, 0.5);
}

TEST(CaptionMeasure, verticalTextStandsInAColumnNotLimitedByTheMaximum) {
    TelopStyle s = plainStyle();
    s.vertical = true;
    s.bandFullWidth = true; // no effect on a vertical caption
    // Each vertical character is a line of its own. At 40 px the column is at most 48 px wide, and
    // the box ignores the 30 px maximum.
    const auto m = CaptionRenderer::measure(QStringLiteral("縦書き"), s, 40, 30, std::nullopt);
    ASSERT_TRUE(m);
    EXPECT_EQ(lineCount(*m), 3);
    EXPECT_LE(m->textRect.width(), 48);
    EXPECT_GT(m->size.width(), 30);
    CaptionEmphasis big = emphasisOf({QStringLiteral("縦")});
    big.scale = 2;
    // Doubling the emphasised character's size widens the column past 48 px.
    const auto wide = CaptionRenderer::measure(QStringLiteral("縦書き"), s, 40, 30, big);
    ASSERT_TRUE(wide);
    EXPECT_GT(wide->textRect.width(), 48); // the column widens with the emphasis scale
}

TEST(CaptionMeasure, phraseWrappedTextBreaksOnlyBetweenPhrases) {
    TelopStyle s = plainStyle();
    s.bandPadH = 0;
    // Two phrases of three characters each; the line holds four characters.
    const QString wrapped = QStringLiteral("あ\u2060い\u2060う\u200Bえ\u2060お\u2060か");
    // U+2060 joins characters inside a phrase and U+200B separates phrases. With no side padding,
    // a 165 px line holds four 40 px characters. The first phrase fills three of them, so the
    // second phrase has to move down whole.
    const auto m = CaptionRenderer::measure(wrapped, s, 40, 165, std::nullopt);
    ASSERT_TRUE(m);
    // Range {0, 5} is the first phrase including its two joiners. Range {6, 5} starts just after
    // the U+200B at index 5.
    const QList<QList<QRectF>> rects =
        CaptionRenderer::wordRects(m->fill, m->textRect, {TextRange{0, 5}, TextRange{6, 5}});
    ASSERT_EQ(rects[0].size(), 1);
    ASSERT_EQ(rects[1].size(), 1);
    EXPECT_GT(rects[1][0].top(), rects[0][0].top()); // the second phrase moved to the next line whole
    // Without phrase marks the same width breaks after the fourth character.
    const auto plain = CaptionRenderer::measure(QStringLiteral("あいうえおか"), s, 40, 165, std::nullopt);
    ASSERT_TRUE(plain);
    // Without marks the first line holds あいうえ, so the range {3, 2}, え and お, spans two lines.
    const auto split = CaptionRenderer::wordRects(plain->fill, plain->textRect, {TextRange{3, 2}});
    EXPECT_EQ(split[0].size(), 2);
}

// The words of the Latin script in `text`: runs of Latin letters and digits, with an apostrophe ("it's")
// or a phrase mark between two of them.
QList<TextRange> latinWords(const QString& text) {
    auto isLetter = [&](qsizetype i) {
        const QChar c = text[i];
        return (c.isLetter() && c.script() == QChar::Script_Latin) || (c >= u'0' && c <= u'9');
    };
    auto isWordChar = [&](qsizetype i) {
        const QChar c = text[i];
        // An apostrophe or a phrase mark joins a word only when letters stand on both sides of it;
        // at either end of the text it never joins.
        if ((c == u'\'' || c == u'\u2060' || c == u'\u200B') && i > 0 && i + 1 < text.size()) {
            return isLetter(i - 1) && isLetter(i + 1);
        }
        return isLetter(i);
    };
    QList<TextRange> words;
    // Scans left to right, skips non-word characters, and takes each maximal run of word
    // characters as one range.
    for (qsizetype i = 0; i < text.size();) {
        if (!isWordChar(i)) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < text.size() && isWordChar(j)) {
            ++j;
        }
        words.append(TextRange{i, j - i});
        i = j;
    }
    return words;
}

// The width a word takes on a line of its own.
double ownWidth(const QString& word, const TelopStyle& s) {
    // A 100000 px maximum keeps the word on one line, so the text width is exactly the width the
    // word needs.
    return CaptionRenderer::measure(word, s, 40, 100000, std::nullopt)->textRect.width();
}

struct BreakCase {
    const char* name;
    QString text;
    // Run through the phrase wrapper first, as the export and the preview hand over a caption without
    // emphasis or karaoke (a text with U+200B of its own is taken as it is).
    bool phraseWrapped;
};

class CaptionLineBreaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(CaptionLineBreaks, neverSplitALatinWordThatFitsALineAndKeepJapanesePhrasesWhole) {
    const BreakCase c = GetParam();
    TelopStyle s = plainStyle();
    // A text that already carries U+200B is used as given, not wrapped a second time.
    const bool marked = c.text.contains(u'\u200B');
    const QString text = c.phraseWrapped && !marked ? BudouX::wrapped(c.text) : c.text;
    // Guards the table itself: a phrase-wrapped row must end up with marks, and an unwrapped row
    // without them.
    ASSERT_EQ(c.phraseWrapped, text.contains(u'\u200B')) << "the phrase wrapper left its marks";
    int mostLines = 0;
    // The widths run from 180 to 640 px; the narrow ones force wrapping, so breaks get exercised.
    for (double width : {180.0, 260.0, 330.0, 470.0, 640.0}) {
        SCOPED_TRACE(width);
        const auto m = CaptionRenderer::measure(text, s, 40, width, std::nullopt);
        ASSERT_TRUE(m);
        mostLines = std::max(mostLines, lineCount(*m));
        const QList<TextRange> words = latinWords(m->text);
        const QList<QList<QRectF>> rects = CaptionRenderer::wordRects(m->fill, m->textRect, words);
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QString word = m->text.mid(words[i].start, words[i].length);
            // Only words narrower than the text box must stay on one line. A longer word may break
            // inside, as the next test shows.
            if (ownWidth(word, s) < m->textRect.width()) {
                EXPECT_EQ(rects[i].size(), 1) << "split: " << word.toStdString();
            }
        }
        if (c.phraseWrapped) {
            // Japanese phrases that fit a line stay whole (the marks themselves are not phrase text).
            qsizetype at = 0;
            // Phrases are split at U+200B. The offset at counts code units in the measured text,
            // and the extra 1 steps over the mark itself.
            for (const QString& phrase : m->text.split(u'\u200B')) {
                const QString bare = QString(phrase).remove(u'\u2060');
                // Phrases holding Latin words are already covered by the word check above, and
                // phrases wider than the box may break.
                if (!latinWords(bare).isEmpty() || ownWidth(bare, s) >= m->textRect.width()) {
                    at += phrase.size() + 1;
                    continue;
                }
                EXPECT_EQ(CaptionRenderer::wordRects(m->fill, m->textRect, {TextRange{at, phrase.size()}})
                              .first()
                              .size(),
                          1)
                    << "split: " << bare.toStdString();
                at += phrase.size() + 1;
            }
        }
    }
    // At least one width produced three lines or more, so the checks above saw real breaks.
    EXPECT_GE(mostLines, 3); // the narrow widths did wrap
}

// mixedMarkedInsideAWord already carries marks, including a phrase boundary inside "third", so it
// is taken as given. mixedUnwrapped gets only the Latin-word checks.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptionLineBreaks,
    ::testing::Values(
        BreakCase{"english", QStringLiteral("In the third month we kept talking about obese cats and owners"),
                  false},
        BreakCase{"englishPunctuation",
                  QStringLiteral("Well, it's the third month. Isn't it? Yes: talking, again and again!"),
                  false},
        BreakCase{"englishAfterANewline", QStringLiteral("Episode 12\nthe third month of talking"), false},
        BreakCase{"japanesePhrases", QStringLiteral("今日はとても良い天気なので公園まで散歩に行きましょう"),
                  true},
        BreakCase{"mixedPhrases",
                  QStringLiteral("今日はthe third monthについてtalkingしながら考えてみましょう"), true},
        // Phrase marks with a boundary inside an English word and a phrase of English words.
        BreakCase{
            "mixedMarkedInsideAWord",
            QStringLiteral("今日は\u200Bt\u2060h\u2060e\u2060 \u2060t\u2060h\u2060i\u200Br\u2060d\u2060 "
                           "\u2060m\u2060o\u2060n\u200Bt\u2060h\u2060に\u200Bつ\u2060い\u2060て\u200Bt\u2060a"
                           "\u2060l\u200Bk\u2060i\u2060n\u2060g\u200Bし\u2060ま\u2060す"),
            true},
        BreakCase{"mixedUnwrapped",
                  QStringLiteral("今日はthe third monthについてtalkingしながら考えてみましょう"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptionLineBreaks, aWordLongerThanTheLineBreaksInsideAndTheNextWordsStayWhole) {
    TelopStyle s = plainStyle();
    s.bandPadH = 0;
    // The first word has 24 letters, too wide for a 200 px line at 40 px, so it must break inside.
    // "dust" (from offset 25) and "settles" (from 30) must each keep one line.
    const QString text = QStringLiteral("Pneumonoultramicroscopic dust settles");
    const auto m = CaptionRenderer::measure(text, s, 40, 200, std::nullopt);
    ASSERT_TRUE(m);
    const auto rects = CaptionRenderer::wordRects(m->fill, m->textRect,
                                                  {TextRange{0, 24}, TextRange{25, 4}, TextRange{30, 7}});
    EXPECT_GE(rects[0].size(), 3);
    EXPECT_EQ(rects[1].size(), 1);
    EXPECT_EQ(rects[2].size(), 1);
    for (const QRectF& r : rects[0]) {
        EXPECT_LE(r.width(), 201); // no line wider than the box
    }
}

TEST(CaptionLineBreaks, karaokeAndEmphasisFollowTheWordsToTheirLines) {
    TelopStyle s = plainStyle();
    const QString text = QStringLiteral("so we were talking about the third month again");
    const QStringList spoken = text.split(u' ');
    QList<TimedWord> timed;
    for (qsizetype i = 0; i < spoken.size(); ++i) {
        // Each of the nine words gets one second: "so" from 0 to 1, "we" from 1 to 2, and so on.
        timed.append(TimedWord{spoken[i], double(i), double(i + 1)});
    }
    const auto m = CaptionRenderer::measure(text, s, 40, 330, std::nullopt);
    ASSERT_TRUE(m);
    // At 330 px the 46-character sentence needs at least three lines, so several words land on
    // later lines.
    ASSERT_GE(lineCount(*m), 3);
    const QList<TextRange> words = latinWords(text);
    ASSERT_EQ(words.size(), spoken.size());
    const QList<QList<QRectF>> wordLines = CaptionRenderer::wordRects(m->fill, m->textRect, words);

    // Karaoke: one highlight span per character, each on the line of its word.
    const auto k = CaptionRenderer::karaokeLayout(text, s, 40, 330, {},
                                                  CaptionRenderer::karaokeCharWords(text, timed, 0));
    // With a zero duration, karaokeCharWords splits each timed word into its characters. No timed
    // word contains a space, so 46 characters less 8 spaces give 38 spans.
    ASSERT_TRUE(k);
    ASSERT_EQ(k->wordSpans.size(), text.size() - text.count(u' '));
    qsizetype span = 0;
    for (qsizetype w = 0; w < words.size(); ++w) {
        ASSERT_EQ(wordLines[w].size(), 1) << spoken[w].toStdString();
        for (qsizetype i = 0; i < words[w].length; ++i, ++span) {
            ASSERT_EQ(k->wordSpans[span].rects.size(), 1);
            EXPECT_EQ(k->wordSpans[span].rects[0].top(), wordLines[w][0].top()) << spoken[w].toStdString();
            // Each character span lies inside its word's rectangle, with one pixel of slack on
            // either side.
            EXPECT_TRUE(wordLines[w][0].adjusted(-1, 0, 1, 0).contains(k->wordSpans[span].rects[0]));
        }
    }

    // Emphasis: one rectangle per occurrence, on its word's line, over the characters drawn there.
    const auto l = CaptionRenderer::layout(
        text, s, 40, 330, emphasisOf({QStringLiteral("talking"), QStringLiteral("month")}), {});
    // Counting from zero, "talking" and "month" are words 3 and 7 of the sentence.
    ASSERT_TRUE(l);
    ASSERT_EQ(l->emphasisRects.size(), 2);
    EXPECT_EQ(l->emphasisRects[0], wordLines[3][0]);
    EXPECT_EQ(l->emphasisRects[1], wordLines[7][0]);
    // The character frames skip spaces: "talking" is characters 8 to 14 of the visible ones.
    ASSERT_EQ(l->charRects.size(), k->wordSpans.size());
    for (qsizetype i = 8; i < 15; ++i) {
        EXPECT_EQ(l->charRects[i].top(), l->emphasisRects[0].top());
    }
}

struct SearchCase {
    const char* name;
    QString text;
    QStringList words;
    QList<TextRange> expected;
};

class OccurrenceSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(OccurrenceSearch, findsEveryOccurrenceInWordOrder) {
    const SearchCase c = GetParam();
    // Occurrences come back word by word in list order, and left to right within each word, as
    // text offsets and lengths.
    EXPECT_EQ(CaptionRenderer::occurrences(c.text, c.words), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OccurrenceSearch,
    ::testing::Values(
        SearchCase{"caseInsensitive",
                   QStringLiteral("ai and AI and Ai"),
                   {QStringLiteral("ai")},
                   {TextRange{0, 2}, TextRange{7, 2}, TextRange{14, 2}}},
        SearchCase{"wordsInListOrder",
                   QStringLiteral("猫と犬と猫"),
                   {QStringLiteral("犬"), QStringLiteral("猫")},
                   {TextRange{2, 1}, TextRange{0, 1}, TextRange{4, 1}}},
        SearchCase{"nonOverlapping",
                   QStringLiteral("aaaa"),
                   {QStringLiteral("aa")},
                   {TextRange{0, 2}, TextRange{2, 2}}},
        SearchCase{
            "emptyWordSkipped", QStringLiteral("abc"), {QString(), QStringLiteral("c")}, {TextRange{2, 1}}},
        SearchCase{"absentWord", QStringLiteral("abc"), {QStringLiteral("z")}, {}},
        // precomposed é in the text, decomposed e + U+0301 as the word (and the other way round)
        SearchCase{"canonicalEquivalence",
                   QStringLiteral("Café crème"),
                   {QStringLiteral("cafe\u0301")},
                   {TextRange{0, 4}}},
        SearchCase{
            "decomposedText", QStringLiteral("cafe\u0301!"), {QStringLiteral("CAFÉ")}, {TextRange{0, 5}}},
        SearchCase{"noDiacriticFolding", QStringLiteral("cafe"), {QStringLiteral("café")}, {}},
        SearchCase{"noWidthFolding", QStringLiteral("ＡＩ"), {QStringLiteral("AI")}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptionRects, charFramesSkipSpacesButKeepPhraseMarksAndClusters) {
    const TelopStyle s = plainStyle();
    const auto twoWords = CaptionRenderer::measure(QStringLiteral("ab cd"), s, 40, 800, std::nullopt);
    ASSERT_TRUE(twoWords);
    // "ab cd" gives four frames, because the space gets none.
    const QList<QRectF> frames = CaptionRenderer::charFrames(twoWords->fill, twoWords->textRect);
    ASSERT_EQ(frames.size(), 4);
    for (qsizetype i = 1; i < frames.size(); ++i) {
        EXPECT_GE(frames[i].left(), frames[i - 1].left());
    }
    for (const QRectF& f : frames) {
        // Frames are whole-pixel rectangles of at least 1 × 1, each centred inside the caption
        // box.
        EXPECT_EQ(f, QRectF(f.toAlignedRect()));
        EXPECT_GE(f.width(), 1);
        EXPECT_GE(f.height(), 1);
        EXPECT_TRUE(QRectF(QPointF(0, 0), twoWords->size).contains(f.center()));
    }
    const QString marked = QStringLiteral("あ\u200Bい\u2060う");
    const auto withMarks = CaptionRenderer::measure(marked, s, 40, 800, std::nullopt);
    ASSERT_TRUE(withMarks);
    const QList<QRectF> markFrames = CaptionRenderer::charFrames(withMarks->fill, withMarks->textRect);
    // Both phrase marks keep a frame, so three characters and two marks give five frames.
    ASSERT_EQ(markFrames.size(), 5);
    // zero-width marks: one pixel, grown outwards to whole pixels
    EXPECT_LE(markFrames[1].width(), 2);
    EXPECT_LE(markFrames[3].width(), 2);
    // e + combining acute, and a thumbs-up with a skin tone: one frame each
    const auto clusters =
        CaptionRenderer::measure(QStringLiteral("e\u0301\U0001F44D\U0001F3FD"), s, 40, 800, std::nullopt);
    // A letter with its combining mark is one cluster, and so is an emoji with its modifier: two
    // frames in all.
    ASSERT_TRUE(clusters);
    EXPECT_EQ(CaptionRenderer::charFrames(clusters->fill, clusters->textRect).size(), 2);
}

TEST(CaptionRects, aWrappedWordGetsOneRectanglePerLineUpperFirst) {
    TelopStyle s = plainStyle();
    s.bandPadH = 0;
    // With no side padding, a 125 px line holds three 40 px characters: あいう on the first line,
    // then えお.
    const auto m = CaptionRenderer::measure(QStringLiteral("あいうえお"), s, 40, 125, std::nullopt);
    ASSERT_TRUE(m);
    // Range {2, 2} covers う and え, one on each line. Range {9, 1} starts past the five characters.
    const auto rects = CaptionRenderer::wordRects(m->fill, m->textRect, {TextRange{2, 2}, TextRange{9, 1}});
    ASSERT_EQ(rects.size(), 2);
    ASSERT_EQ(rects[0].size(), 2);
    EXPECT_LT(rects[0][0].top(), rects[0][1].top());
    EXPECT_NEAR(rects[0][0].width(), 40, 2);
    EXPECT_TRUE(rects[1].isEmpty()); // a range past the text
    // A text rectangle only half a pixel wide yields a single empty list for the range.
    EXPECT_EQ(CaptionRenderer::wordRects(m->fill, QRectF(0, 0, 0.5, 10), {TextRange{0, 1}}),
              QList<QList<QRectF>>{{}});
}

TEST(CaptionRects, emphasisRectanglesCoverEveryOccurrence) {
    const TelopStyle s = plainStyle();
    // "AI" and "ai" both match the lowercase word, giving two rectangles ordered left to right.
    const auto l = CaptionRenderer::layout(QStringLiteral("AIとaiの話"), s, 40, 800,
                                           emphasisOf({QStringLiteral("ai")}), {});
    ASSERT_TRUE(l);
    ASSERT_EQ(l->emphasisRects.size(), 2);
    EXPECT_LT(l->emphasisRects[0].left(), l->emphasisRects[1].left());
    // An empty word list and no emphasis at all both leave emphasisRects empty.
    EXPECT_TRUE(CaptionRenderer::layout(QStringLiteral("AIとai"), s, 40, 800, emphasisOf({}), {})
                    ->emphasisRects.isEmpty());
    EXPECT_TRUE(CaptionRenderer::layout(QStringLiteral("AIとai"), s, 40, 800, std::nullopt, {})
                    ->emphasisRects.isEmpty());
}

// The colour of a pixel, unpremultiplied.
QColor at(const QImage& img, QPointF p) {
    return img.pixelColor(p.toPoint());
}

TEST(CaptionPixels, emphasisWordsTakeTheirColourAndLaterWordsWinOverlaps) {
    TelopStyle s = plainStyle();
    s.textColorHex = QStringLiteral("#FFFFFF");
    CaptionEmphasis e = emphasisOf({QStringLiteral("■")});
    e.colorHex = QStringLiteral("#00FF00");
    // Both squares match the one emphasised word, so each is drawn in the emphasis green. The same
    // frame without emphasis is white.
    const auto m = CaptionRenderer::measure(QStringLiteral("■■"), s, 60, 800, e);
    ASSERT_TRUE(m);
    const QImage img = CaptionRenderer::image(QStringLiteral("■■"), s, 60, 800, e, {});
    const auto frames = CaptionRenderer::charFrames(m->fill, m->textRect);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(at(img, frames[0].center()), QColor(0, 255, 0));
    EXPECT_EQ(at(img, frames[1].center()), QColor(0, 255, 0));
    const QImage plain = CaptionRenderer::image(QStringLiteral("■■"), s, 60, 800, std::nullopt, {});
    EXPECT_EQ(at(plain, frames[0].center()), QColor(255, 255, 255));
}

TEST(CaptionPixels, solidAndGradientMarkersLieBehindTheWord) {
    TelopStyle s = plainStyle();
    CaptionEmphasis e = emphasisOf({QStringLiteral("い")});
    e.marker = true;
    const QString text = QStringLiteral("あいう");
    const auto m = CaptionRenderer::measure(text, s, 60, 800, e);
    ASSERT_TRUE(m);
    const QRectF word = CaptionRenderer::wordRects(m->fill, m->textRect, {TextRange{1, 1}}).first().first();
    const QImage solid = CaptionRenderer::image(text, s, 60, 800, e, {});
    EXPECT_EQ(at(solid, word.topLeft() + QPointF(1, 1)), QColor(255, 59, 48)); // #FF3B30 in the line's corner
    e.markerGradient = true;
    const QImage gradient = CaptionRenderer::image(text, s, 60, 800, e, {});
    // The gradient pen reaches 0.06 × 60 = 3.6 px past each side of the word. These samples, taken
    // 2 px inside each end in the lower part of the word, compare the gradient's two ends.
    const QColor left =
        at(gradient, QPointF(word.left() - 0.06 * 60 + 2, word.center().y() + 0.3 * word.height()));
    const QColor right =
        at(gradient, QPointF(word.right() + 0.06 * 60 - 2, word.center().y() + 0.3 * word.height()));
    EXPECT_GT(left.red(), 240);
    EXPECT_LT(left.green(), right.green()); // red towards orange
    // the pen is 0.12 font sizes wider than the word: nothing just outside it
    EXPECT_EQ(at(gradient, QPointF(word.left() - 0.06 * 60 - 2, word.center().y())).alpha(), 0);
}

TEST(CaptionPixels, bandsAreSolidOrFadeToClearAndPicturesReplaceThem) {
    TelopStyle s = plainStyle();
    s.band = TelopStyle::Band::solid;
    s.bandColorHex = QStringLiteral("#204080");
    s.bandOpacity = 1;
    s.bandCornerFrac = 0;
    const QImage solid = CaptionRenderer::image(QStringLiteral("字"), s, 40, 800, std::nullopt, {});
    // With a corner fraction of 0 the band is a plain rectangle, so pixel (1, 1) has exactly the
    // band colour at full opacity.
    EXPECT_EQ(solid.pixelColor(1, 1), QColor(0x20, 0x40, 0x80));
    s.band = TelopStyle::Band::gradient;
    const QImage gradient = CaptionRenderer::image(QStringLiteral("字"), s, 40, 800, std::nullopt, {});
    // The gradient band is almost opaque on its top row and almost clear on its bottom row.
    EXPECT_GT(gradient.pixelColor(1, 0).alpha(), 245);
    EXPECT_LT(gradient.pixelColor(1, gradient.height() - 1).alpha(), 10);
    // a picture is drawn even with the band mode none, and the colour is ignored
    s.band = TelopStyle::Band::none;
    QImage picture(8, 8, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(250, 10, 10));
    const QImage withPicture =
        CaptionRenderer::image(QStringLiteral("字"), s, 40, 800, std::nullopt, picture);
    // Pixel (1, 1) shows the picture's colour rather than the band colour.
    EXPECT_EQ(withPicture.pixelColor(1, 1), QColor(250, 10, 10));
    // a large corner fraction gives a pill: the corner pixel stays clear
    s.band = TelopStyle::Band::solid;
    s.bandCornerFrac = 50;
    const QImage pill = CaptionRenderer::image(QStringLiteral("字"), s, 40, 800, std::nullopt, {});
    EXPECT_EQ(pill.pixelColor(0, 0).alpha(), 0);
    // A corner fraction of 50 leaves the corner pixel clear. Half the height in from the left, the
    // pixel one row below the top is filled.
    EXPECT_GT(pill.pixelColor(pill.height() / 2, 1).alpha(), 200);
}

TEST(CaptionLayoutTest, bandAndTextTogetherMatchTheStillImage) {
    TelopStyle s;
    s.band = TelopStyle::Band::solid;
    s.stroke = true;
    CaptionEmphasis e = emphasisOf({QStringLiteral("話")});
    e.marker = true;
    e.markerGradient = true;
    const QString text = QStringLiteral("今日の話題");
    // image draws band and text in one picture, whereas layout returns them as separate images of
    // the same size.
    const QImage still = CaptionRenderer::image(text, s, 48, 800, e, {});
    const auto l = CaptionRenderer::layout(text, s, 48, 800, e, {});
    ASSERT_TRUE(l);
    ASSERT_FALSE(l->band.isNull());
    // Drawing the text over a copy of the band must reproduce the still picture within 3 levels in
    // every channel.
    QImage together = l->band.copy();
    QPainter(&together).drawImage(0, 0, l->text);
    ASSERT_EQ(together.size(), still.size());
    int worst = 0;
    for (int y = 0; y < still.height(); ++y) {
        for (int x = 0; x < still.width(); ++x) {
            const QRgb a = still.pixel(x, y);
            const QRgb b = together.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    }
    EXPECT_LE(worst, 3);
    s.band = TelopStyle::Band::none;
    const auto noBand = CaptionRenderer::layout(text, s, 48, 800, e, {});
    ASSERT_TRUE(noBand);
    // Without a band there is no band image, but the text image remains.
    EXPECT_TRUE(noBand->band.isNull());
    EXPECT_FALSE(noBand->text.isNull());
}

struct CharWordCase {
    const char* name;
    QString text;
    QList<TimedWord> words;
    double duration;
    QList<TimedWord> expected;
};

class KaraokeCharWords : public ::testing::TestWithParam<CharWordCase> {};

TEST_P(KaraokeCharWords, splitsTimingsPerCharacter) {
    const CharWordCase c = GetParam();
    const QList<TimedWord> got = CaptionRenderer::karaokeCharWords(c.text, c.words, c.duration);
    ASSERT_EQ(got.size(), c.expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, c.expected[i].text);
        EXPECT_NEAR(got[i].start, c.expected[i].start, 1e-9);
        EXPECT_NEAR(got[i].end, c.expected[i].end, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, KaraokeCharWords,
    ::testing::Values(
        CharWordCase{"evenShare",
                     QStringLiteral("  あいう "),
                     {},
                     1.5,
                     {{u"あ"_s, 0, 0.5}, {u"い"_s, 0.5, 1.0}, {u"う"_s, 1.0, 1.5}}},
        CharWordCase{"tooShort", QStringLiteral("あ"), {}, 0.05, {}},
        CharWordCase{"justLongEnough", QStringLiteral("あ"), {}, 0.06, {{u"あ"_s, 0, 0.06}}},
        CharWordCase{"wordsOnly",
                     QStringLiteral("無関係"),
                     {{u"今日"_s, 1.0, 1.4}},
                     0,
                     {{u"今"_s, 1.0, 1.2}, {u"日"_s, 1.2, 1.4}}},
        CharWordCase{
            "backwardsWord", QString(), {{u"ab"_s, 2.0, 1.0}}, 0, {{u"a"_s, 2.0, 2.0}, {u"b"_s, 2.0, 2.0}}},
        CharWordCase{"spaceKept", QString(), {{u" ね"_s, 0, 1}}, 0, {{u" "_s, 0, 0.5}, {u"ね"_s, 0.5, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KaraokeLayoutTest, matchesWordsStrictlyForward) {
    const TelopStyle s = plainStyle();
    const QString text = QStringLiteral("ねえ、ねえ");
    // Five characters, comma included, share 2.5 s at 0.5 s each.
    const auto chars = CaptionRenderer::karaokeCharWords(text, {}, 2.5);
    const auto k = CaptionRenderer::karaokeLayout(text, s, 40, 800, {}, chars);
    ASSERT_TRUE(k);
    ASSERT_EQ(k->wordSpans.size(), 5);
    EXPECT_LT(k->wordSpans[0].rects[0].left(),
              k->wordSpans[3].rects[0].left()); // the second ね, not the first
    // a word missing from the text leaves no span and does not consume text
    const auto gaps = CaptionRenderer::karaokeLayout(
        QStringLiteral("今日は晴れ"), s, 40, 800, {},
        {{u"今日"_s, 0, 1}, {u"雨"_s, 1, 2}, {u"晴れ"_s, 2, 3}, {u" "_s, 3, 4}});
    // 雨 is not in the text, so it gets no span, and the search for 晴れ still continues from after
    // 今日. The space word gets no span either. A span's start is its word's time, 2 s for 晴れ, not
    // its text offset of 3.
    ASSERT_TRUE(gaps);
    ASSERT_EQ(gaps->wordSpans.size(), 2);
    EXPECT_EQ(gaps->wordSpans[1].start, 2);
    // canonically equivalent spellings match; letter case matters
    const auto accents =
        CaptionRenderer::karaokeLayout(QStringLiteral("café Cafe"), s, 40, 800, {},
                                       {{QStringLiteral("cafe\u0301"), 0, 1}, {u"cafe"_s, 1, 2}});
    ASSERT_TRUE(accents);
    EXPECT_EQ(accents->wordSpans.size(), 1);
}

TEST(KaraokeLayoutTest, oneWordOverTheWholeTextHasOneRectanglePerLine) {
    TelopStyle s = plainStyle();
    s.bandPadH = 0;
    const QString text = QStringLiteral("あいうえお");
    // The single timed word covers all five characters, which wrap onto two lines at 125 px, so
    // its span has two rectangles.
    const auto k = CaptionRenderer::karaokeLayout(text, s, 40, 125, {}, {{text, 0, 2}});
    ASSERT_TRUE(k);
    ASSERT_EQ(k->wordSpans.size(), 1);
    EXPECT_EQ(k->wordSpans[0].rects.size(), 2);
    // plainStyle has no band, so there is no band image until a picture supplies one.
    EXPECT_TRUE(k->band.isNull());
    EXPECT_FALSE(k->baseText.isNull());
    QImage picture(4, 4, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::blue);
    EXPECT_FALSE(CaptionRenderer::karaokeLayout(text, s, 40, 125, picture, {})->band.isNull());
}

TEST(KaraokeLayoutTest, outlinesAreAlikeInBothBitmapsAndOnlyTheFillDiffers) {
    TelopStyle s;
    s.stroke = true;
    s.textColorHex = QStringLiteral("#FFFFFF");
    s.karaokeColorHex = QStringLiteral("#FF0000");
    s.outlineWidth = 2;
    // The base and highlight bitmaps are the same size and share the outline; only the fill
    // changes from white to red.
    const auto k = CaptionRenderer::karaokeLayout(QStringLiteral("■"), s, 80, 800, {}, {});
    ASSERT_TRUE(k);
    ASSERT_EQ(k->baseText.size(), k->highlightText.size());
    int outlineSame = 0;
    int fillDiffers = 0;
    for (int y = 0; y < k->baseText.height(); ++y) {
        for (int x = 0; x < k->baseText.width(); ++x) {
            const QColor a = k->baseText.pixelColor(x, y);
            const QColor b = k->highlightText.pixelColor(x, y);
            // Pure black pixels are outline and pure white ones are fill. Anti-aliased edge pixels
            // match neither, so they are not compared.
            if (a == QColor(0, 0, 0)) {
                EXPECT_EQ(b, QColor(0, 0, 0)) << x << "," << y;
                ++outlineSame;
            }
            if (a == QColor(255, 255, 255)) {
                EXPECT_EQ(b, QColor(255, 0, 0)) << x << "," << y;
                ++fillDiffers;
            }
        }
    }
    // These minimums ensure that enough outline and fill pixels were actually compared.
    EXPECT_GT(outlineSame, 50);
    EXPECT_GT(fillDiffers, 200);
}

TEST(CaptionPixels, doubleOutlineShowsTheOuterColourOutsideTheInner) {
    TelopStyle s;
    s.doubleOutline = true;
    s.strokeColorHex = QStringLiteral("#0000FF");
    s.outlineOuterHex = QStringLiteral("#00FF00");
    s.outlineWidth = 0; // counts as 0.2 … use a visible one below
    s.outlineWidth = 2;
    s.textColorHex = QStringLiteral("#FFFFFF");
    // A 100 px square makes the rings wide enough to walk across.
    const auto m = CaptionRenderer::measure(QStringLiteral("■"), s, 100, 800, std::nullopt);
    ASSERT_TRUE(m);
    const QImage img = CaptionRenderer::image(QStringLiteral("■"), s, 100, 800, std::nullopt, {});
    const QRectF frame = CaptionRenderer::charFrames(m->fill, m->textRect).first();
    // walk from the square's centre leftwards: white fill, then blue inner ring, then green outer ring
    const int y = int(frame.center().y());
    QList<QColor> seen;
    // Walks left from the square's centre and notes each new fully opaque colour; partly
    // transparent edge pixels are skipped.
    for (int x = int(frame.center().x()); x > 0; --x) {
        const QColor c = img.pixelColor(x, y);
        if (c.alpha() == 255 && (seen.isEmpty() || seen.last() != c)) {
            seen.append(c);
        }
    }
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen[0], QColor(255, 255, 255));
    EXPECT_TRUE(seen.contains(QColor(0, 0, 255)));
    // The last opaque colour met is the outer outline, lying outside the inner one.
    EXPECT_EQ(seen.last(), QColor(0, 255, 0));
}

// Golden pictures: rendered headless with the pinned font and compared with a small tolerance. Set
// ZS_UPDATE_GOLDEN=1 to write them anew after a deliberate change of the drawing.
void expectMatchesGolden(const QImage& rendered, const QString& name) {
    // Golden pictures are read from the source tree, not from the build directory.
    const QString path = TestSupport::sourceDir() + QStringLiteral("/tests/video/render/golden/") + name +
                         QStringLiteral(".png");
    // In update mode the picture is saved, and the test ends without comparing anything.
    if (qEnvironmentVariableIntValue("ZS_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(rendered.save(path));
        return;
    }
    QImage golden(path);
    ASSERT_FALSE(golden.isNull()) << "missing golden " << path.toStdString();
    // Both pictures are converted to the same format so that pixels compare channel by channel.
    golden = golden.convertToFormat(QImage::Format_ARGB32);
    const QImage got = rendered.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(got.size(), golden.size()) << name.toStdString();
    // off counts pixels whose worst channel differs by more than 24 levels. One in 500 such pixels
    // is allowed, so a 900 × 100 picture tolerates 180. worst is only reported, never checked.
    long long off = 0;
    int worst = 0;
    for (int y = 0; y < got.height(); ++y) {
        for (int x = 0; x < got.width(); ++x) {
            const QRgb a = got.pixel(x, y);
            const QRgb b = golden.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            worst = std::max(worst, d);
            if (d > 24) {
                ++off;
            }
        }
    }
    // anti-aliasing may move by a level or two between builds; shapes may not
    EXPECT_LE(off, got.width() * got.height() / 500) << name.toStdString() << " worst " << worst;
}

TEST(CaptionGolden, classicCaptionWithOutline) {
    TelopStyle s; // the default caption: white, heavy, single black outline
    expectMatchesGolden(
        CaptionRenderer::image(QStringLiteral("今日はいい天気ですね"), s, 52, 900, std::nullopt, {}),
        QStringLiteral("classic"));
}

// The emphasis matches "AI" without regard to case, enlarged 1.3 times and bold. The 640 px
// maximum makes the long line wrap.
TEST(CaptionGolden, bandWithEmphasisAndGradientMarker) {
    TelopStyle s;
    s.band = TelopStyle::Band::solid;
    s.bandOpacity = 0.8;
    CaptionEmphasis e = emphasisOf({QStringLiteral("ai")});
    e.marker = true;
    e.markerGradient = true;
    e.scale = 1.3;
    e.bold = true;
    expectMatchesGolden(
        CaptionRenderer::image(QStringLiteral("今日はAIの話をしましょう。どこで折り返すでしょうか"), s, 44,
                               640, e, {}),
        QStringLiteral("band-emphasis"));
}

// The explicit newline puts the Japanese and the English on separate lines over a band that fades
// to clear.
TEST(CaptionGolden, doubleOutlineOnAGradientBand) {
    TelopStyle s;
    s.band = TelopStyle::Band::gradient;
    s.bandColorHex = QStringLiteral("#1E3A8A");
    s.bandOpacity = 1;
    s.doubleOutline = true;
    s.strokeColorHex = QStringLiteral("#000000");
    s.outlineOuterHex = QStringLiteral("#FFD60A");
    s.textColorHex = QStringLiteral("#FFFFFF");
    expectMatchesGolden(
        CaptionRenderer::image(QStringLiteral("二重の縁取り\nDouble outline"), s, 48, 900, std::nullopt, {}),
        QStringLiteral("double-outline"));
}

} // namespace

namespace {

struct PlaceCase {
    const char* name;
    QSizeF box;
    QPointF anchor;
    QPointF expected;
};

class CaptionPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(CaptionPlacement, centresOnTheAnchorAndMovesTheLeastToStayInside) {
    const PlaceCase c = GetParam();
    const QRectF room(0, 100, 1080, 1500); // a frame part from y 100 to 1600
    // placedOrigin centres the box on the anchor, then moves it the least distance needed to keep
    // it inside the room.
    EXPECT_EQ(CaptionRenderer::placedOrigin(c.box, c.anchor, room), c.expected);
}

// Inside: 540 − 200 = 340 and 800 − 100 = 700. Over the top, y = 120 − 150 = −30 rises to the
// room's top edge at 100. Over the bottom, 1350 + 300 passes 1600, so y becomes 1300. Over the
// right, 880 + 400 passes 1080, so x becomes 680. A box taller than the room is centred on it: 100
// + (1500 − 1700) / 2 = 0.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptionPlacement,
    ::testing::Values(PlaceCase{"inside", QSizeF(400, 200), QPointF(540, 800), QPointF(340, 700)},
                      PlaceCase{"overTheTop", QSizeF(400, 300), QPointF(540, 120), QPointF(340, 100)},
                      PlaceCase{"overTheBottom", QSizeF(400, 300), QPointF(540, 1500), QPointF(340, 1300)},
                      PlaceCase{"overTheLeftAndTop", QSizeF(400, 300), QPointF(0, 0), QPointF(0, 100)},
                      PlaceCase{"overTheRight", QSizeF(400, 300), QPointF(1080, 800), QPointF(680, 650)},
                      PlaceCase{"tallerThanTheRoom", QSizeF(400, 1700), QPointF(540, 120), QPointF(340, 0)},
                      PlaceCase{"exactlyTheRoom", QSizeF(1080, 1500), QPointF(0, 1600), QPointF(0, 100)}),
    [](const auto& info) { return std::string(info.param.name); });

struct FitCase {
    const char* name;
    QString text;
    bool vertical;
};

class CaptionFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(CaptionFit, shrinksOnlyWhatDoesNotFitAndOnlyAsMuchAsNeeded) {
    const FitCase c = GetParam();
    TelopStyle s; // the default look: outline and band
    s.vertical = c.vertical;
    const QSizeF room(1080, 1920);
    // 0.09 × 1920 = 172.8 px, and the maximum width is 0.92 × 1080 = 993.6 px.
    const double largest = 0.09 * 1920; // the largest font the design offers, in 9:16
    const double maxWidth = 0.92 * 1080;
    // room bounds the box in both directions, while the text still wraps at maxWidth.
    const double fitted = CaptionRenderer::fittingFontSize(c.text, s, largest, maxWidth, std::nullopt, room);
    const auto at = [&](double size) {
        return CaptionRenderer::measure(c.text, s, size, maxWidth, std::nullopt);
    };
    ASSERT_TRUE(at(largest));
    const bool fitsAsItIs =
        at(largest)->size.height() <= room.height() && at(largest)->size.width() <= room.width();
    // A caption that already fits keeps exactly the largest size.
    if (fitsAsItIs) {
        EXPECT_EQ(fitted, largest);
        return;
    }
    ASSERT_LT(fitted, largest);
    const auto box = at(fitted);
    ASSERT_TRUE(box);
    EXPECT_LE(box->size.height(), room.height());
    EXPECT_LE(box->size.width(), room.width());
    // A size 2 % of the largest (about 3.5 px) above the fitted one must no longer fit. So the
    // fitted size lies within that step of the limit.
    const auto bigger = at(fitted + 0.02 * largest);
    ASSERT_TRUE(bigger);
    EXPECT_TRUE(bigger->size.height() > room.height() || bigger->size.width() > room.width())
        << "shrunk further than needed: " << fitted;
}

// Short and long horizontal texts plus one vertical column. Whether a row shrinks depends on its
// measured box at 172.8 px.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptionFit,
    ::testing::Values(
        FitCase{"short", QStringLiteral("こんにちは"), false},
        FitCase{"longJapanese",
                QStringLiteral("今日はとても良い天気なので公園まで散歩に行きましょう。それから駅前の喫茶店で"
                               "ゆっくりお茶を飲みながら来月の旅行の計画を立てましょう"),
                false},
        FitCase{"longEnglish",
                QStringLiteral("In the third month we kept talking about obese cats and their owners, "
                               "and about the people who write to us every single week about them"),
                false},
        FitCase{"verticalColumn", QStringLiteral("縦書きの字幕がとても長い場合には画面から"), true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
