/*
 * Counts and cuts text by grapheme clusters through boundaries(), which lists every cluster edge.
 * The count is the number of edges minus one, and the first or last n clusters end or start at the
 * nth edge from either end. Blank trimming walks inward from both ends.
 */
#include "assistants/AssistantText.h"

#include <QTextBoundaryFinder>

namespace AssistantText {

namespace {
// The UTF-16 positions of every grapheme boundary of `text`, 0 and the end included.
QList<qsizetype> boundaries(const QString& text) {
    QList<qsizetype> positions{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // For empty text the first call already fails, leaving {0}.
    while (finder.toNextBoundary() > 0) {
        positions.append(finder.position());
    }
    if (positions.last() != text.size()) {
        positions.append(text.size());
    }
    return positions;
}

bool isBlank(QChar c) {
    // Line breaks are not Separator_Space, so they stay.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}
} // namespace

qsizetype characterCount(const QString& text) {
    if (text.isEmpty()) {
        return 0;
    }
    return boundaries(text).size() - 1;
}

QString firstCharacters(const QString& text, qsizetype count) {
    const QList<qsizetype> b = boundaries(text);
    // A negative count is treated as 0 and gives an empty string. With "e"+combining accent+"x",
    // the edges are {0,2,3}, so one character is left(2).
    if (count >= b.size() - 1) {
        return text;
    }
    return text.left(b[std::max<qsizetype>(0, count)]);
}

QString lastCharacters(const QString& text, qsizetype count) {
    const QList<qsizetype> b = boundaries(text);
    const qsizetype total = b.size() - 1;
    if (count >= total) {
        return text;
    }
    // Same example: total 2 and count 1 give b[1]=2, so mid(2) is "x".
    return text.mid(b[total - std::max<qsizetype>(0, count)]);
}

QString trimmed(const QString& text) {
    return text.trimmed();
}

QString trimmedOfBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start])) {
        ++start;
    }
    while (end > start && isBlank(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

} // namespace AssistantText
