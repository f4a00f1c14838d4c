#pragma once

// The caption rasteriser: measures a caption (an on-screen telop or a topic title), draws its band and its
// text with outlines, marks emphasis words, and lays it out for animated reveal and for karaoke.
//
// Design note
// -----------
// Aim: the export, the audiogram and the preview draw one caption to the same pixels. Everything comes from
// one text layout (QTextLayout over the pinned caption font, CaptionFont): the measured box, the drawn
// glyphs (QRawFont outlines of the layout's glyph runs, filled and stroked as paths), the word rectangles,
// the character frames and the marker pens, so rectangles and frames fall exactly on the drawn glyphs.
//
// Coordinates: box coordinates, origin at the top-left corner of the caption box, y downwards, one unit per
// bitmap pixel. Bitmaps are QImage::Format_ARGB32_Premultiplied (BGRA in memory), transparent where nothing
// is drawn, of the box size truncated to whole pixels.
//
// Text: the text is trimmed of white space and newlines at both ends; a newline inside it forces a line
// break. Words of spaced scripts (Latin and the like) break only between words, at their spaces and
// hyphens, and keep their spaces; Japanese breaks between any two characters except where line-start and
// line-end rules forbid it, or, in a text holding U+200B (as left by the phrase wrapper), only at those
// marks; a word or phrase longer than the line breaks inside, as late as the line allows. A vertical
// caption stands one character a line. Ranges and offsets count UTF-16 units of the trimmed text.
//
// Weights: the style's `bold` picks the heavy weight, otherwise the lighter caption weight (CaptionFont).
//
// Threads: every function may run on any thread and in parallel: nothing is shared but the registered font.
// Nothing is cached here; callers keep what they render (RenderCache).

#include "model/TelopStyle.h"
#include "model/VideoDesign.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <memory>
#include <optional>

class QPainter;

// How emphasis words of a caption look (built from the project's VideoDesign).
struct CaptionEmphasis {
    QStringList words;   // empty entries are ignored
    QString colorHex;    // text colour of emphasised occurrences; yellow when it does not parse
    bool marker = false; // a marker pen behind each occurrence
    QString markerHex;   // solid marker colour or the gradient's start; red when it does not parse
    bool markerGradient = false;
    QString markerHex2; // the gradient's end; orange when it does not parse
    double scale = 1;   // font-size factor; below 0.5 counts as 0.5
    bool bold = false;  // emphasised occurrences use the heavy weight

    static CaptionEmphasis fromDesign(const VideoDesign& design);
    bool hasWords() const;
};

// A stretch of text in UTF-16 units.
struct TextRange {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype end() const { return start + length; }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// A word of a karaoke caption: seconds from the caption's start.
struct TimedWord {
    QString text;
    double start = 0;
    double end = 0;
    friend bool operator==(const TimedWord&, const TimedWord&) = default;
};

// A caption prepared for animated reveal.
struct CaptionLayout {
    QSizeF size;                 // the caption box
    QImage band;                 // null when the band mode is none and no band picture is given
    QImage text;                 // markers and text layers alone
    QList<QRectF> charRects;     // every visible character, reading order; integral
    QList<QRectF> emphasisRects; // every emphasis occurrence (one per line it touches); integral
};

// A caption prepared for karaoke highlighting.
struct KaraokeLayout {
    struct WordSpan {
        double start = 0;
        double end = 0;
        QList<QRectF> rects; // one per line the word reaches, in line order; integral
    };
    QSizeF size;
    QImage band;          // null when the band mode is none and no band picture is given
    QImage baseText;      // the text in its normal colours
    QImage highlightText; // the same text filled with the karaoke colour
    QList<WordSpan> wordSpans;
};

namespace CaptionRenderer {

// The text as laid out: trimmed, with the base font, the text colour, the paragraph rule and the emphasis
// font on every emphasis occurrence.
struct FillString {
    QString text;                            // trimmed; newlines inside stay
    QFont baseFont;                          // caption font at the font size, heavy when the style is bold
    QColor textColor;                        // the style's text colour (white when it does not parse)
    QList<QTextLayout::FormatRange> formats; // the emphasis font, on non-overlapping ranges
    bool stacked = false;                    // a vertical column: one character a line
};

struct Measured {
    QString text;    // trimmed
    QSizeF size;     // the caption box, at least 2 × 2
    QRectF textRect; // where the text block lies in the box
    FillString fill;
};

// Measures a caption; nothing for a blank text, a font size or a maximum width not above 1.
std::optional<Measured> measure(const QString& text, const TelopStyle& telop, double fontSize,
                                double maxWidth, const std::optional<CaptionEmphasis>& emphasis);

// The largest font size, at most `fontSize`, at which the caption's box fits in `room` (to within a
// hundredth of the font size): `fontSize` itself when the box fits or nothing is measured. The lines are
// wrapped anew at each size tried, so a smaller font may also take fewer lines.
double fittingFontSize(const QString& text, const TelopStyle& telop, double fontSize, double maxWidth,
                       const std::optional<CaptionEmphasis>& emphasis, const QSizeF& room);
// The top-left corner of a box of `box` centred on `anchor`, moved the least that keeps it inside `room`;
// along an axis where the box is larger than the room it is centred on the room.
QPointF placedOrigin(const QSizeF& box, const QPointF& anchor, const QRectF& room);

// Every non-overlapping occurrence of every non-empty entry of `words` in `text`, words in list order and
// left to right within a word. Letter case is ignored when `caseInsensitive`; canonically equivalent
// spellings (precomposed and decomposed letters) always match; widths and diacritics are not folded.
QList<TextRange> occurrences(QStringView text, const QStringList& words, bool caseInsensitive = true);
// The first occurrence of `needle` at or after `from`, with the same matching rules.
std::optional<TextRange> find(QStringView text, QStringView needle, qsizetype from, bool caseInsensitive);

// The rectangles of each range (one per laid-out line it reaches, integral), one list per range.
QList<QList<QRectF>> wordRects(const FillString& fill, const QRectF& textRect,
                               const QList<TextRange>& ranges);
// The frame of every visible character (grapheme cluster) in reading order; integral, at least 1 × 1.
QList<QRectF> charFrames(const FillString& fill, const QRectF& textRect);

// Draws the gradient marker pens of the emphasis occurrences under where the text goes.
void drawGradientMarkers(QPainter& painter, const TelopStyle& telop, const QString& text,
                         const QRectF& textRect, double fontSize, const CaptionEmphasis& emphasis);

// The whole caption as one bitmap; null when nothing is measured.
QImage image(const QString& text, const TelopStyle& telop, double fontSize, double maxWidth,
             const std::optional<CaptionEmphasis>& emphasis, const QImage& bandImage);

// Band and text as separate bitmaps with the character frames and emphasis rectangles.
std::optional<CaptionLayout> layout(const QString& text, const TelopStyle& telop, double fontSize,
                                    double maxWidth, const std::optional<CaptionEmphasis>& emphasis,
                                    const QImage& bandImage);

// One timed entry per character: the words split evenly into their characters, or, without words, the
// duration shared evenly over the trimmed text's characters (nothing for 0.05 s or less).
QList<TimedWord> karaokeCharWords(const QString& text, const QList<TimedWord>& words, double duration);

// The karaoke caption: band, base and highlight text, and the spans of the timed words found in the text
// (sought strictly forward, case-sensitively, canonically equivalent spellings matching).
std::optional<KaraokeLayout> karaokeLayout(const QString& text, const TelopStyle& telop, double fontSize,
                                           double maxWidth, const QImage& bandImage,
                                           const QList<TimedWord>& words);

} // namespace CaptionRenderer
