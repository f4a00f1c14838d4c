/*
 * Measures and paints a caption box: the text is trimmed, wrapped into a FillString (base font,
 * colour and emphasis font ranges) and laid out by layOut, which every later step calls again with
 * the same fill and width so line breaks and positions agree. measure turns that layout into the
 * box size and the text rectangle inside it, and fittingFontSize searches for a font size whose
 * box fits a given room. image, layout and karaokeLayout draw the band and the text layers into
 * bitmaps of the measured size and add rectangles for characters, emphasis occurrences and timed
 * karaoke words. find and occurrences match words on whole graphemes after Unicode decomposition
 * and optional case folding.
 */
#include "video/render/CaptionRenderer.h"

#include "editor/blocks/TextUnits.h"
#include "model/Color.h"
#include "video/render/CaptionFont.h"

#include <QGlyphRun>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace {

// layoutText turns this into U+2060 when both neighbours are spaced-script letters, so the layout
// sees no break opportunity there.
constexpr char16_t kZeroWidthSpace = u'\u200B';
constexpr char16_t kWordJoiner = u'\u2060';
// Newlines become this character so that QTextLayout ends the line there.
constexpr char16_t kLineSeparator = u'\u2028';

// Falls back when the hex string does not parse to a colour.
QColor colorOr(const QString& hex, const QColor& fallback) {
    const auto c = Color::fromHex(hex);
    return c ? c->toQColor() : fallback;
}

const QColor kYellow = QColor::fromRgbF(1, 1, 0);
const QColor kOrange = QColor::fromRgbF(1, 0.5, 0);

// QChar::isSpace covers Unicode spaces and line breaks, not just ASCII blanks.
bool isBlank(QChar c) {
    return c.isSpace();
}

// Strips leading and trailing blanks only; text of nothing but blanks becomes empty, which measure
// rejects.
QString trimmedText(const QString& text) {
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isBlank(text[b])) {
        ++b;
    }
    while (e > b && isBlank(text[e - 1])) {
        --e;
    }
    return text.mid(b, e - b);
}

// A letter or digit of a script that writes spaces between its words (not a CJK ideograph or kana).
bool isSpacedWordChar(QChar c) {
    if (!c.isLetterOrNumber()) {
        return false;
    }
    // These scripts write words without spaces, so a U+200B between their letters stays a break
    // opportunity.
    switch (c.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
        return false;
    default:
        return true;
    }
}

// The text handed to QTextLayout: the same length, newlines as line separators, and no phrase boundary
// between two letters of a word of a spaced script (U+200B there becomes U+2060): such words break at
// their spaces, which the layout takes as break opportunities inside a phrase as well.
QString layoutText(const QString& text) {
    // The length never changes, so every index into the original text (emphasis ranges, karaoke
    // hits, grapheme bounds) is also an index into the layout.
    QString s = text;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\n') {
            s[i] = QChar(kLineSeparator);
        } else if (c == u'\r') {
            // For "a\r\nb" the \r becomes a word joiner and the \n a line separator on the next
            // pass, giving one break rather than two.
            const bool pair = i + 1 < s.size() && s[i + 1] == u'\n';
            s[i] = QChar(pair ? kWordJoiner : kLineSeparator);
        } else if (c == kZeroWidthSpace && i > 0 && i + 1 < s.size() && isSpacedWordChar(text[i - 1]) &&
                   isSpacedWordChar(text[i + 1])) {
            s[i] = QChar(kWordJoiner);
        }
    }
    return s;
}

// Scales under 0.5 are raised to 0.5: an emphasis scale of 0.3 draws at half the base size.
double emphasisScale(const CaptionEmphasis& e) {
    return std::max(e.scale, 0.5);
}

QFont baseFont(const TelopStyle& telop, double fontSize) {
    return CaptionFont::font(fontSize,
                             telop.bold ? CaptionFont::Weight::heavy : CaptionFont::Weight::semibold);
}

QFont emphasisFont(const TelopStyle& telop, const CaptionEmphasis& e, double fontSize) {
    return CaptionFont::font(fontSize * emphasisScale(e), (e.bold || telop.bold)
                                                              ? CaptionFont::Weight::heavy
                                                              : CaptionFont::Weight::semibold);
}

// Only a different size or weight needs its own font ranges; the emphasis colour and marker are
// applied when drawing.
bool emphasisFontDiffers(const TelopStyle& telop, const CaptionEmphasis& e) {
    return e.scale != 1.0 || e.bold != telop.bold;
}

// Which UTF-16 units of `text` lie in an occurrence of an emphasis word.
std::vector<bool> emphasisMask(const QString& text, const CaptionEmphasis& e) {
    // One flag per UTF-16 unit; units covered by several occurrences are simply marked once.
    std::vector<bool> mask(size_t(text.size()), false);
    for (const TextRange& r : CaptionRenderer::occurrences(text, e.words)) {
        for (qsizetype i = r.start; i < r.end(); ++i) {
            mask[size_t(i)] = true;
        }
    }
    return mask;
}

// Runs of equal mask value as ranges of the marked units.
QList<TextRange> markedRuns(const std::vector<bool>& mask) {
    // Only the marked runs are returned: the mask 0,1,1,0,1 gives {1,2} and {4,1}.
    QList<TextRange> runs;
    qsizetype i = 0;
    const qsizetype n = qsizetype(mask.size());
    while (i < n) {
        if (!mask[size_t(i)]) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && mask[size_t(j)]) {
            ++j;
        }
        runs.append(TextRange{i, j - i});
        i = j;
    }
    return runs;
}

// Format ranges are added only when the emphasis font differs; otherwise the whole text uses the
// base font.
CaptionRenderer::FillString buildFill(const QString& trimmed, const TelopStyle& telop, double fontSize,
                                      const std::optional<CaptionEmphasis>& emphasis) {
    CaptionRenderer::FillString fill;
    fill.text = trimmed;
    fill.baseFont = baseFont(telop, fontSize);
    fill.textColor = colorOr(telop.textColorHex, Qt::white);
    fill.stacked = telop.vertical;
    if (emphasis && emphasis->hasWords() && emphasisFontDiffers(telop, *emphasis)) {
        QTextCharFormat format;
        format.setFont(emphasisFont(telop, *emphasis, fontSize), QTextCharFormat::FontPropertiesAll);
        for (const TextRange& r : markedRuns(emphasisMask(trimmed, *emphasis))) {
            fill.formats.append(QTextLayout::FormatRange{int(r.start), int(r.length), format});
        }
    }
    return fill;
}

// The one layout every measurement and drawing comes from: lines stacked from y = 0, `width` wide, centred.
std::unique_ptr<QTextLayout> layOut(const CaptionRenderer::FillString& fill, double width) {
    // A fresh layout on each call; callers get identical breaks only by passing the same fill and
    // width.
    auto layout = std::make_unique<QTextLayout>(layoutText(fill.text), fill.baseFont);
    QTextOption option(Qt::AlignHCenter);
    // Lines break between words and phrases (Japanese characters are break opportunities of their own,
    // phrase marks hold phrases together), inside a word only when it is longer than the line. A vertical
    // column holds one character a line, whatever the script.
    option.setWrapMode(fill.stacked ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setFormats(fill.formats);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) {
            break;
        }
        // With leading included, each line height, and so textH and every rectangle height,
        // contains the font's leading.
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

// Stroke widths are percentages of the font size of the run they outline.
QPainterPath strokeOf(const QPainterPath& glyphs, double percent, double pixelSize) {
    QPainterPathStroker stroker;
    // The stroke is centred on the outline, so half its width lies outside the glyph: 8 percent at
    // 40 px is a 3.2 px stroke reaching 1.6 px out.
    stroker.setWidth(std::abs(percent) / 100.0 * pixelSize);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setMiterLimit(2);
    return stroker.createStroke(glyphs);
}

// The pixel size is kept per piece because emphasis runs can use a larger font, and stroke widths
// follow each run's own size.
struct GlyphPiece {
    QPainterPath path; // glyph outlines in layout coordinates
    double pixelSize = 0;
    bool emphasised = false;
};

// The glyph outlines of the layout, cut where the emphasis starts and ends so that each piece has one fill.
QList<GlyphPiece> glyphPieces(const QTextLayout& layout, const std::vector<bool>& mask) {
    // Unlike markedRuns this walks runs of both mask values; one character range can yield several
    // glyph runs (per font or line), each its own piece. Empty text gives no pieces.
    QList<GlyphPiece> pieces;
    const qsizetype n = qsizetype(mask.size());
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n && mask[size_t(j)] == mask[size_t(i)]) {
            ++j;
        }
        for (const QGlyphRun& run : layout.glyphRuns(int(i), int(j - i))) {
            const QRawFont font = run.rawFont();
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            GlyphPiece piece;
            piece.pixelSize = font.pixelSize();
            piece.emphasised = mask[size_t(i)];
            for (qsizetype g = 0; g < indexes.size(); ++g) {
                piece.path.addPath(font.pathForGlyph(indexes[g]).translated(positions[g]));
            }
            // Winding fill keeps overlapping glyph contours solid instead of letting them cancel
            // out.
            piece.path.setFillRule(Qt::WindingFill);
            pieces.append(piece);
        }
        i = j;
    }
    return pieces;
}

enum class LayerKind {
    outline,       // only the stroke
    fill,          // only the fill
    fillAndStroke, // fill, then the stroke over its edge
};

struct TextLayer {
    LayerKind kind = LayerKind::fill;
    QColor textColor;
    QColor strokeColor;
    double strokePercent = 0;
    bool emphasisStyling = false; // emphasis colour and marker (the emphasis font is in the layout already)
};

// T1 to T3.
QList<TextLayer> textLayers(const TelopStyle& telop, const QColor& textColor) {
    // The width factor has a floor of 0.2; with outlineWidth 1 the outer ring is a 16 percent
    // stroke and the inner an 8 percent one, reaching 8 and 4 percent of the font size beyond the
    // glyph edge.
    const double w = std::max(telop.outlineWidth, 0.2);
    const QColor stroke = colorOr(telop.strokeColorHex, Qt::black);
    // Layers are drawn in list order: outer outline, inner outline over it, then the fill on top
    // hiding the strokes' inner halves.
    if (telop.doubleOutline) {
        return {TextLayer{LayerKind::outline, Qt::transparent, colorOr(telop.outlineOuterHex, Qt::black),
                          16 * w, false},
                TextLayer{LayerKind::outline, Qt::transparent, stroke, 8 * w, false},
                TextLayer{LayerKind::fill, textColor, {}, 0, true}};
    }
    if (telop.stroke) {
        // Here the stroke follows the fill, so its inner half covers the fill's edge.
        return {TextLayer{LayerKind::fillAndStroke, textColor, stroke, 8 * w, true}};
    }
    return {TextLayer{LayerKind::fill, textColor, {}, 0, true}};
}

// D1 to D3: markers, then every layer, into the text rectangle.
void drawText(QPainter& p, const CaptionRenderer::Measured& m, const TelopStyle& telop, double fontSize,
              const std::optional<CaptionEmphasis>& emphasis, const QColor& textColor) {
    // Gradient markers are drawn before the translation below, so they take the text rectangle in
    // box coordinates.
    const bool withEmphasis = emphasis && emphasis->hasWords();
    if (withEmphasis && emphasis->marker && emphasis->markerGradient) {
        CaptionRenderer::drawGradientMarkers(p, telop, m.text, m.textRect, fontSize, *emphasis);
    }
    // measure rounds the widest line up before using it as the text width, so this layout at
    // textRect's width breaks the lines as the measuring pass did.
    const std::unique_ptr<QTextLayout> layout = layOut(m.fill, m.textRect.width());
    const std::vector<bool> mask =
        withEmphasis ? emphasisMask(m.text, *emphasis) : std::vector<bool>(size_t(m.text.size()), false);
    const QList<GlyphPiece> pieces = glyphPieces(*layout, mask);
    const QColor emphasisColor = withEmphasis ? colorOr(emphasis->colorHex, kYellow) : QColor();

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(m.textRect.topLeft());
    p.setPen(Qt::NoPen);
    for (const TextLayer& layer : textLayers(telop, textColor)) {
        // With a double outline the solid marker is painted after both outline layers, so within
        // its rectangles it lies over them and under the fill.
        if (layer.emphasisStyling && withEmphasis && emphasis->marker && !emphasis->markerGradient) {
            // A solid marker is the background of the occurrence, over its line's height, under its glyphs.
            const QColor marker = colorOr(emphasis->markerHex, Qt::red);
            // wordRects adds the rectangle's origin, so a zero origin keeps the marker in the
            // translated coordinates.
            const QRectF local(0, 0, m.textRect.width(), m.textRect.height());
            for (const QList<QRectF>& rects : CaptionRenderer::wordRects(
                     m.fill, local, CaptionRenderer::occurrences(m.text, emphasis->words))) {
                for (const QRectF& r : rects) {
                    p.fillRect(r, marker);
                }
            }
        }
        for (const GlyphPiece& piece : pieces) {
            // Only layers with emphasis styling recolour emphasised pieces; outline layers keep
            // their stroke colour for them.
            const QColor fill = (layer.emphasisStyling && piece.emphasised) ? emphasisColor : layer.textColor;
            // A fillAndStroke layer passes both tests: fill first, stroke second.
            if (layer.kind != LayerKind::outline) {
                p.fillPath(piece.path, fill);
            }
            if (layer.kind != LayerKind::fill) {
                p.fillPath(strokeOf(piece.path, layer.strokePercent, piece.pixelSize), layer.strokeColor);
            }
        }
    }
    p.restore();
}

// B1 to B3.
void drawBand(QPainter& p, const QSizeF& box, const TelopStyle& telop, double fontSize,
              const QImage& picture) {
    // The radius is capped at half the box's height and width: font 40 with a corner fraction of
    // 0.5 asks 20, but a 30 px high box caps it at 15.
    const double r = std::min({fontSize * telop.bandCornerFrac, box.height() / 2, box.width() / 2});
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), box), std::max(r, 0.0), std::max(r, 0.0));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A picture takes precedence over the band style and is drawn even when the band is none.
    if (!picture.isNull()) {
        p.setClipPath(shape);
        // Cover fit: a 200×200 picture in a 400×100 box scales by max(2, 0.5) = 2 to 400×400,
        // placed at y = −150 and clipped to the rounded shape.
        const double s = std::max(box.width() / picture.width(), box.height() / picture.height());
        const QSizeF drawn(picture.width() * s, picture.height() * s);
        p.drawImage(
            QRectF(QPointF((box.width() - drawn.width()) / 2, (box.height() - drawn.height()) / 2), drawn),
            picture);
    } else if (telop.band != TelopStyle::Band::none) {
        QColor color = colorOr(telop.bandColorHex, Qt::black);
        color.setAlphaF(float(std::clamp(telop.bandOpacity, 0.0, 1.0)));
        if (telop.band == TelopStyle::Band::solid) {
            p.fillPath(shape, color);
        } else {
            // Every band other than none and solid fades from the band colour at the top to fully
            // clear at the bottom.
            QLinearGradient gradient(0, 0, 0, box.height());
            QColor clear = color;
            clear.setAlphaF(0);
            gradient.setColorAt(0, color);
            gradient.setColorAt(1, clear);
            p.fillPath(shape, gradient);
        }
    }
    p.restore();
}

QImage newBitmap(const QSizeF& size) {
    // The size is truncated to whole pixels; a failed allocation yields a null image, which every
    // caller checks before painting.
    QImage img(int(size.width()), int(size.height()), QImage::Format_ARGB32_Premultiplied);
    if (!img.isNull()) {
        img.fill(Qt::transparent);
    }
    return img;
}

bool hasBand(const TelopStyle& telop, const QImage& picture) {
    return telop.band != TelopStyle::Band::none || !picture.isNull();
}

QImage bandBitmap(const CaptionRenderer::Measured& m, const TelopStyle& telop, double fontSize,
                  const QImage& picture) {
    QImage img = newBitmap(m.size);
    if (!img.isNull()) {
        QPainter p(&img);
        drawBand(p, m.size, telop, fontSize, picture);
    }
    return img;
}

QImage textBitmap(const CaptionRenderer::Measured& m, const TelopStyle& telop, double fontSize,
                  const std::optional<CaptionEmphasis>& emphasis, const QColor& textColor) {
    QImage img = newBitmap(m.size);
    if (!img.isNull()) {
        QPainter p(&img);
        drawText(p, m, telop, fontSize, emphasis, textColor);
    }
    return img;
}

// The folded form of one character for matching: decomposed, and case-folded when asked.
QString matchKey(QStringView s, bool caseInsensitive) {
    QString key = s.toString();
    if (caseInsensitive) {
        key = key.toCaseFolded();
    }
    return key.normalized(QString::NormalizationForm_D);
}

} // namespace

CaptionEmphasis CaptionEmphasis::fromDesign(const VideoDesign& d) {
    CaptionEmphasis e;
    e.words = d.emphasisWords;
    e.colorHex = d.emphasisColorHex;
    e.marker = d.emphasisMarker;
    e.markerHex = d.emphasisMarkerColorHex;
    e.markerGradient = d.emphasisMarkerGradient;
    e.markerHex2 = d.emphasisMarkerColor2Hex;
    e.scale = d.emphasisScale;
    e.bold = d.emphasisBold;
    return e;
}

// A list holding only empty strings counts as having no words.
bool CaptionEmphasis::hasWords() const {
    return std::any_of(words.begin(), words.end(), [](const QString& w) { return !w.isEmpty(); });
}

namespace CaptionRenderer {

// Matches start and end on grapheme boundaries only, comparing the needle's key with the
// concatenated keys of successive graphemes. For "Café" with a precomposed é and the needle "cafe"
// plus a combining acute, case-insensitive, the keys c, a, f, e-acute add up to the needle's key
// and give {0, 4}.
std::optional<TextRange> find(QStringView text, QStringView needle, qsizetype from, bool caseInsensitive) {
    const QString key = matchKey(needle, caseInsensitive);
    if (key.isEmpty()) {
        return std::nullopt;
    }
    const std::vector<qsizetype> bounds = TextUnits::graphemeBoundaries(text);
    std::vector<QString> keys;
    keys.reserve(bounds.size());
    // Consecutive bounds delimit one grapheme, so keys holds one folded key per grapheme.
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        keys.push_back(matchKey(text.mid(bounds[k], bounds[k + 1] - bounds[k]), caseInsensitive));
    }
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        // Returns the first match whose start is at or after `from`.
        if (bounds[i] < from) {
            continue;
        }
        QString acc;
        for (size_t j = i; j + 1 < bounds.size(); ++j) {
            acc += keys[j];
            // Stops as soon as the accumulated keys are no longer a prefix of the needle's key.
            if (acc.size() > key.size() || !key.startsWith(acc)) {
                break;
            }
            if (acc.size() == key.size()) {
                return TextRange{bounds[i], bounds[j + 1] - bounds[i]};
            }
        }
    }
    return std::nullopt;
}

// Results are grouped by word in list order, not sorted by position; one word's hits never overlap
// each other, but different words' hits may, and a repeated word repeats its ranges.
QList<TextRange> occurrences(QStringView text, const QStringList& words, bool caseInsensitive) {
    QList<TextRange> found;
    for (const QString& word : words) {
        if (word.isEmpty()) {
            continue;
        }
        qsizetype from = 0;
        while (from < text.size()) {
            const auto hit = find(text, word, from, caseInsensitive);
            if (!hit) {
                break;
            }
            found.append(*hit);
            // Searching resumes after the hit; the floor of 1 keeps the loop moving on a
            // zero-length range.
            from = hit->start + std::max<qsizetype>(hit->length, 1);
        }
    }
    return found;
}

std::optional<Measured> measure(const QString& text, const TelopStyle& telop, double fontSize,
                                double maxWidth, const std::optional<CaptionEmphasis>& emphasis) {
    const QString trimmed = trimmedText(text);
    // The negated comparisons also reject NaN sizes and widths.
    if (!(fontSize > 1) || !(maxWidth > 1) || trimmed.isEmpty()) {
        return std::nullopt;
    }
    const double padH = fontSize * telop.bandPadH;
    const double padV = fontSize * telop.bandPadV;
    Measured m;
    m.text = trimmed;
    m.fill = buildFill(trimmed, telop, fontSize, emphasis);

    double wrapWidth;
    if (telop.vertical) {
        // A vertical column is 1.2 font sizes wide, times the emphasis scale when it is 1 or more:
        // font 40 with scale 1.5 gives 72, which forces one character a line.
        const double s = (emphasis && emphasis->scale >= 1) ? emphasis->scale : 1.0;
        wrapWidth = 1.2 * fontSize * s;
    } else {
        // Horizontal text wraps inside maxWidth less both paddings, never under 1 px.
        wrapWidth = std::max(maxWidth - 2 * padH, 1.0);
    }
    const std::unique_ptr<QTextLayout> layout = layOut(m.fill, wrapWidth);
    double natural = 0;
    double height = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        natural = std::max(natural, line.naturalTextWidth());
        height = std::max(height, line.y() + line.height());
    }
    // A widest line of 311.4 px gives a text width of 312, capped at the wrap width.
    const double textW = std::min(std::ceil(natural), wrapWidth);
    const double textH = std::ceil(height);

    double boxW;
    if (telop.vertical) {
        // A vertical box is not limited by maxWidth.
        boxW = 2 * padH + textW;
    } else if (telop.bandFullWidth) {
        // A full-width band takes the whole maxWidth and the text is centred in it.
        boxW = maxWidth;
    } else {
        boxW = std::min(2 * padH + textW, maxWidth);
    }
    const double boxH = 2 * padV + textH;
    // Each side is at least 2 px.
    m.size = QSizeF(std::max(boxW, 2.0), std::max(boxH, 2.0));
    // Text is centred across the box and starts one vertical padding below its top.
    m.textRect = QRectF((m.size.width() - textW) / 2, padV, textW, textH);
    return m;
}

double fittingFontSize(const QString& text, const TelopStyle& telop, double fontSize, double maxWidth,
                       const std::optional<CaptionEmphasis>& emphasis, const QSizeF& room) {
    // How much the box at `size` must shrink to fit: at most 1 when it fits; nothing when not measured.
    auto overflow = [&](double size) -> std::optional<double> {
        // A size that cannot be measured counts as fitting here, just as in the first check.
        const auto m = measure(text, telop, size, maxWidth, emphasis);
        if (!m) {
            return std::nullopt;
        }
        return std::max(m->size.width() / std::max(room.width(), 1.0),
                        m->size.height() / std::max(room.height(), 1.0));
    };
    const auto first = overflow(fontSize);
    if (!first || *first <= 1) {
        return fontSize;
    }
    // The box shrinks about in proportion to the font: step down by that proportion until it fits, then
    // close in on the largest size that fits between the last size that fits and the first that did not.
    double tooBig = fontSize;
    double fits = 0;
    double ratio = *first;
    for (int i = 0; i < 8 && fits == 0; ++i) {
        // Each step divides by the overflow and shaves 0.5 percent: overflow 1.5 at 60 tries 39.8;
        // a fit there starts the bisection between 39.8 and 60.
        const double tried = tooBig / ratio * 0.995;
        const auto o = overflow(tried);
        if (!o || *o <= 1) {
            fits = tried;
        } else {
            tooBig = tried;
            // The floor of 1.01 makes every step shrink by at least about 1.5 percent.
            ratio = std::max(*o, 1.01);
        }
    }
    if (fits == 0) {
        // After eight steps with no fit, this returns the next step's size without measuring it.
        return tooBig / ratio;
    }
    // Bisection stops once the bracket is within 1 percent of the starting size, returning the
    // largest size found to fit.
    while (tooBig - fits > 0.01 * fontSize) {
        const double mid = (fits + tooBig) / 2;
        const auto o = overflow(mid);
        if (!o || *o <= 1) {
            fits = mid;
        } else {
            tooBig = mid;
        }
    }
    return fits;
}

// Each axis centres the box on the anchor and clamps it into the room; a box at least as large as
// the room is centred on the room instead. Room 0 to 100, box 40, anchor 90: 70 is clamped to 60.
QPointF placedOrigin(const QSizeF& box, const QPointF& anchor, const QRectF& room) {
    auto along = [](double centre, double size, double low, double high) {
        if (size >= high - low) {
            return low + (high - low - size) / 2;
        }
        return std::clamp(centre - size / 2, low, high - size);
    };
    return QPointF(along(anchor.x(), box.width(), room.left(), room.right()),
                   along(anchor.y(), box.height(), room.top(), room.bottom()));
}

QList<QList<QRectF>> wordRects(const FillString& fill, const QRectF& textRect,
                               const QList<TextRange>& ranges) {
    // One list per range, in the same order, even on the early return, so callers can index the
    // result by range.
    QList<QList<QRectF>> result(ranges.size());
    if (textRect.width() < 1 || fill.text.isEmpty()) {
        return result;
    }
    const std::unique_ptr<QTextLayout> layout = layOut(fill, textRect.width());
    for (qsizetype k = 0; k < ranges.size(); ++k) {
        const TextRange& range = ranges[k];
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const int lo = std::max<int>(int(range.start), line.textStart());
            // A range spanning several lines yields one rectangle per line it touches.
            const int hi = std::min<int>(int(range.end()), line.textStart() + line.textLength());
            if (lo >= hi) {
                continue;
            }
            const double x1 = textRect.x() + line.cursorToX(lo);
            const double x2 = textRect.x() + line.cursorToX(hi);
            // min and abs keep the width positive when the cursor x positions run right to left.
            const QRectF r(std::min(x1, x2), textRect.y() + line.y(), std::abs(x2 - x1),
                           std::max(line.height(), 1.0));
            // Rounded outward to whole pixels.
            result[k].append(QRectF(r.toAlignedRect()));
        }
    }
    return result;
}

// One frame per grapheme that starts on a line and is not blank, clipped to the line's end; frames
// come line by line in text order, in box coordinates.
QList<QRectF> charFrames(const FillString& fill, const QRectF& textRect) {
    QList<QRectF> frames;
    if (textRect.width() < 1 || textRect.height() < 1 || fill.text.isEmpty()) {
        return frames;
    }
    const std::unique_ptr<QTextLayout> layout = layOut(fill, textRect.width());
    const std::vector<qsizetype> bounds = TextUnits::graphemeBoundaries(fill.text);
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const qsizetype lineStart = line.textStart();
        const qsizetype lineEnd = lineStart + line.textLength();
        if (lineEnd <= lineStart) {
            continue;
        }
        const double top = textRect.y() + line.y();
        const double h = std::max(line.height(), 1.0);
        for (size_t b = 0; b + 1 < bounds.size(); ++b) {
            const qsizetype from = bounds[b];
            const qsizetype to = std::min(bounds[b + 1], lineEnd);
            if (from < lineStart || from >= lineEnd) {
                continue;
            }
            if (trimmedText(fill.text.mid(from, to - from)).isEmpty()) {
                continue;
            }
            const double x1 = textRect.x() + line.cursorToX(int(from));
            const double x2 = textRect.x() + line.cursorToX(int(to));
            frames.append(QRectF(QRectF(x1, top, std::max(x2 - x1, 1.0), h).toAlignedRect()));
        }
    }
    return frames;
}

void drawGradientMarkers(QPainter& p, const TelopStyle& telop, const QString& text, const QRectF& textRect,
                         double fontSize, const CaptionEmphasis& emphasis) {
    // The fill is rebuilt here, so the text, style, size and emphasis passed in must be the ones
    // that were measured or the markers drift from the glyphs.
    const FillString fill = buildFill(text, telop, fontSize, emphasis);
    const QList<TextRange> ranges = occurrences(text, emphasis.words);
    if (ranges.isEmpty()) {
        return;
    }
    QList<QRectF> pens;
    for (const QList<QRectF>& rects : wordRects(fill, textRect, ranges)) {
        pens.append(rects);
    }
    const QColor from = colorOr(emphasis.markerHex, Qt::red);
    const QColor to = colorOr(emphasis.markerHex2, kOrange);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const QRectF& r : pens) {
        // Each marker reaches 0.06 font sizes past the word on either side, with corners of up to
        // 0.18 font sizes.
        const QRectF pen = r.adjusted(-0.06 * fontSize, 0, 0.06 * fontSize, 0);
        const double radius = std::min({0.18 * fontSize, pen.width() / 2, pen.height() / 2});
        QPainterPath shape;
        shape.addRoundedRect(pen, radius, radius);
        // The gradient runs across each rectangle separately, so a word broken across lines starts
        // it again on every line.
        QLinearGradient gradient(pen.left(), pen.center().y(), pen.right(), pen.center().y());
        gradient.setColorAt(0, from);
        gradient.setColorAt(1, to);
        p.fillPath(shape, gradient);
    }
    p.restore();
}

// Band and text are painted into one bitmap, band first.
QImage image(const QString& text, const TelopStyle& telop, double fontSize, double maxWidth,
             const std::optional<CaptionEmphasis>& emphasis, const QImage& bandImage) {
    const auto m = measure(text, telop, fontSize, maxWidth, emphasis);
    if (!m) {
        return {};
    }
    QImage img = newBitmap(m->size);
    if (img.isNull()) {
        return {};
    }
    QPainter p(&img);
    drawBand(p, m->size, telop, fontSize, bandImage);
    drawText(p, *m, telop, fontSize, emphasis, m->fill.textColor);
    return img;
}

// Band and text come as separate bitmaps of one size, with the character and emphasis rectangles
// in the same box coordinates.
std::optional<CaptionLayout> layout(const QString& text, const TelopStyle& telop, double fontSize,
                                    double maxWidth, const std::optional<CaptionEmphasis>& emphasis,
                                    const QImage& bandImage) {
    const auto m = measure(text, telop, fontSize, maxWidth, emphasis);
    if (!m) {
        return std::nullopt;
    }
    CaptionLayout out;
    out.size = m->size;
    if (hasBand(telop, bandImage)) {
        out.band = bandBitmap(*m, telop, fontSize, bandImage);
    }
    out.text = textBitmap(*m, telop, fontSize, emphasis, m->fill.textColor);
    out.charRects = charFrames(m->fill, m->textRect);
    if (emphasis && emphasis->hasWords()) {
        for (const QList<QRectF>& rects :
             wordRects(m->fill, m->textRect, occurrences(m->text, emphasis->words))) {
            out.emphasisRects.append(rects);
        }
    }
    return out;
}

// Each timed word is split into graphemes that share its time equally: "abc" from 1.0 to 1.6 gives
// 1.0–1.2, 1.2–1.4 and 1.4–1.6. A negative span becomes zero.
QList<TimedWord> karaokeCharWords(const QString& text, const QList<TimedWord>& words, double duration) {
    QList<TimedWord> out;
    if (!words.isEmpty()) {
        for (const TimedWord& w : words) {
            const std::vector<QStringView> chars = TextUnits::graphemes(w.text);
            const double span = std::max(w.end - w.start, 0.0);
            const double n = double(chars.size());
            for (size_t k = 0; k < chars.size(); ++k) {
                out.append(TimedWord{chars[k].toString(), w.start + span * double(k) / n,
                                     w.start + span * double(k + 1) / n});
            }
        }
        return out;
    }
    const QString trimmed = trimmedText(text);
    const std::vector<QStringView> chars = TextUnits::graphemes(trimmed);
    // Without timed words the trimmed text's graphemes, inner spaces included, share the duration
    // equally from 0; 0.05 s or less yields nothing.
    if (chars.empty() || duration <= 0.05) {
        return out;
    }
    const double step = duration / double(chars.size());
    for (size_t i = 0; i < chars.size(); ++i) {
        out.append(TimedWord{chars[i].toString(), double(i) * step, double(i + 1) * step});
    }
    return out;
}

std::optional<KaraokeLayout> karaokeLayout(const QString& text, const TelopStyle& telop, double fontSize,
                                           double maxWidth, const QImage& bandImage,
                                           const QList<TimedWord>& words) {
    // No emphasis here, so the two text bitmaps differ only in colour and share one layout.
    const auto m = measure(text, telop, fontSize, maxWidth, std::nullopt);
    if (!m) {
        return std::nullopt;
    }
    KaraokeLayout out;
    out.size = m->size;
    if (hasBand(telop, bandImage)) {
        out.band = bandBitmap(*m, telop, fontSize, bandImage);
    }
    out.baseText = textBitmap(*m, telop, fontSize, std::nullopt, m->fill.textColor);
    out.highlightText =
        textBitmap(*m, telop, fontSize, std::nullopt, colorOr(telop.karaokeColorHex, Qt::white));

    QList<TextRange> ranges;
    QList<const TimedWord*> found;
    qsizetype cursor = 0;
    for (const TimedWord& w : words) {
        const QString needle = trimmedText(w.text);
        if (needle.isEmpty()) {
            continue;
        }
        // Words are matched in order after the previous hit, case-sensitively: "a b a" with words
        // a and a gives {0,1} and {4,1}. A word not found is skipped and leaves the cursor where
        // it was.
        const auto hit = find(m->text, needle, cursor, false);
        if (!hit) {
            continue;
        }
        ranges.append(*hit);
        found.append(&w);
        cursor = hit->end();
    }
    const QList<QList<QRectF>> rects = wordRects(m->fill, m->textRect, ranges);
    // found, ranges and rects are index-aligned, so each span gets its own word's times and
    // rectangles.
    for (qsizetype i = 0; i < found.size(); ++i) {
        out.wordSpans.append(KaraokeLayout::WordSpan{found[i]->start, found[i]->end, rects[i]});
    }
    return out;
}

} // namespace CaptionRenderer
