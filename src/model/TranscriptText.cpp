/*
 * Applies the spacing and cutting rules to UTF-16 text by looking at whole Unicode scalars at the
 * edges of pieces. firstScalar and lastScalar decode a surrogate pair at either end, and
 * isWordCharacter classifies the result. needsSpace drives append and joined, while leading cuts
 * at the offsets from graphemeBoundaries and uses insideWord to avoid halving a word.
 */
#include "model/TranscriptText.h"

#include <QTextBoundaryFinder>

namespace TranscriptText {

namespace {

// Empty text gives 0, which isWordCharacter rejects, so an empty side never counts as a word. A
// lone surrogate comes back as its own code unit.
char32_t firstScalar(QStringView text) {
    if (text.isEmpty()) {
        return 0;
    }
    if (text[0].isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate()) {
        return QChar::surrogateToUcs4(text[0], text[1]);
    }
    return text[0].unicode();
}

char32_t lastScalar(QStringView text) {
    if (text.isEmpty()) {
        return 0;
    }
    const qsizetype n = text.size();
    if (text[n - 1].isLowSurrogate() && n > 1 && text[n - 2].isHighSurrogate()) {
        return QChar::surrogateToUcs4(text[n - 2], text[n - 1]);
    }
    return text[n - 1].unicode();
}

bool isSpace(char32_t c) {
    return QChar::isSpace(c);
}

// A letter that is not a word character, such as a Han ideograph, is rejected here.
bool isLetterOrDigit(char32_t c) {
    return isWordCharacter(c) && QChar::isLetterOrNumber(c);
}

// Full-width brackets fail the isWordCharacter test even though their category is
// Punctuation_Open.
bool isOpening(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return isWordCharacter(c) &&
           (category == QChar::Punctuation_Open || category == QChar::Punctuation_InitialQuote || c == u'"' ||
            c == u'\'' || c == u'¿' || c == u'¡');
}

} // namespace

bool isWordCharacter(char32_t c) {
    if (c == 0 || isSpace(c)) {
        return false;
    }
    // Every printable ASCII character except space counts, symbols such as '$' and '+' included.
    if (c < 0x80) {
        return QChar::isPrint(c);
    }
    if ((c >= 0x2E80 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF)) {
        return false; // CJK radicals and punctuation, full-width and half-width forms
    }
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Bopomofo:
    case QChar::Script_Yi:
        return false;
    default:
        break;
    }
    if (QChar::isLetterOrNumber(c) || QChar::isMark(c)) {
        return true;
    }
    // What is left is punctuation below the CJK block, such as curly quotes and dashes; emoji are
    // neither letters, marks nor punctuation and fall through to false.
    return QChar::isPunct(c) && c < 0x2E80;
}

bool insideWord(QStringView left, QStringView right) {
    return isWordCharacter(lastScalar(left)) && isWordCharacter(firstScalar(right));
}

bool needsSpace(QStringView left, QStringView right) {
    if (left.isEmpty() || right.isEmpty() || isSpace(lastScalar(left)) || isSpace(firstScalar(right))) {
        return false;
    }
    // Back over closing punctuation ("world." + "Then") to the last letter or digit.
    qsizetype end = left.size();
    // Example: for "world." the '.' is a word character but not a letter, so end drops by one and
    // 'd' ends the loop. If end reaches 0, the empty view gives 0 and the answer is no space, as
    // with "..." + "a".
    for (;;) {
        const char32_t c = lastScalar(left.first(end));
        if (c == 0 || !isWordCharacter(c)) {
            return false;
        }
        if (isLetterOrDigit(c)) {
            break;
        }
        // Stepping back by two for a surrogate pair keeps the view on scalar boundaries.
        end -= QChar::requiresSurrogates(c) ? 2 : 1;
    }
    // Forward over opening punctuation ("said" + "\"Hello") to the first letter or digit.
    qsizetype from = 0;
    // Example: for "\"Hello" the quote is opening, so from becomes 1 and 'H' returns true. A right
    // side that starts with '.' is not opening, so "word" + "." stays unspaced. Running past the
    // end gives 0, which is neither a letter nor opening.
    for (;;) {
        const char32_t c = firstScalar(right.sliced(from));
        if (isLetterOrDigit(c)) {
            return true;
        }
        if (!isOpening(c)) {
            return false;
        }
        from += QChar::requiresSurrogates(c) ? 2 : 1;
    }
}

void append(QString& text, QStringView piece) {
    if (needsSpace(text, piece)) {
        text += QLatin1Char(' ');
    }
    text += piece;
}

QString joined(const QStringList& pieces) {
    QString text;
    for (const QString& piece : pieces) {
        append(text, piece);
    }
    return text;
}

// The result always starts at 0 and ends at text.size(), so there is one cluster fewer than there
// are entries; empty text gives just {0}.
std::vector<qsizetype> graphemeBoundaries(QStringView text) {
    std::vector<qsizetype> bounds{0};
    if (text.isEmpty()) {
        return bounds;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    while (finder.toNextBoundary() != -1) {
        // Skipping positions that are not beyond the last entry keeps the offsets strictly
        // increasing.
        if (finder.position() > bounds.back()) {
            bounds.push_back(finder.position());
        }
    }
    if (bounds.back() != text.size()) {
        bounds.push_back(text.size());
    }
    return bounds;
}

QString leading(const QString& text, int count) {
    const std::vector<qsizetype> bounds = graphemeBoundaries(text);
    const qsizetype n = qsizetype(bounds.size()) - 1;
    if (count < 0) {
        count = 0;
    }
    if (n <= count) {
        return text;
    }
    const QStringView view(text);
    auto cluster = [&](qsizetype i) {
        return view.sliced(bounds[size_t(i)], bounds[size_t(i + 1)] - bounds[size_t(i)]);
    };
    // Example with "hello world" and count 8: the cut would fall between 'o' and 'r', the space at
    // cluster 5 is found, and "hello" is returned. Text with no space after cluster 0, such as
    // "abcdefgh" with count 3, is still cut at count and gives "abc".
    if (count > 0 && insideWord(cluster(count - 1), cluster(count))) {
        // End before the word that the cut would halve, when a space comes earlier.
        for (qsizetype j = count - 1; j > 0; --j) {
            if (isSpace(firstScalar(cluster(j)))) {
                qsizetype end = j;
                // Runs of several spaces are all dropped. If only spaces precede the word, end
                // reaches 0 and the plain cut is used instead.
                while (end > 0 && isSpace(firstScalar(cluster(end - 1)))) {
                    --end;
                }
                if (end > 0) {
                    return text.left(bounds[size_t(end)]);
                }
                break;
            }
        }
    }
    return text.left(bounds[size_t(count)]);
}

} // namespace TranscriptText
