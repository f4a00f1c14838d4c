#pragma once

// Transcript text in scripts that put spaces between words (Latin and the other alphabets) beside Japanese,
// which does not. Wherever transcript text is joined from pieces (words into a block, blocks into a clip's
// text), cut to a length or broken into lines, words of a spaced script keep one space between them and
// are never cut in two, while Japanese stays unspaced and may break between phrases.
//
// "Word characters" here are letters and digits of the spaced scripts and the punctuation that sits inside
// or against such words (ASCII punctuation, curly quotes, dashes); Han, Hiragana, Katakana, Hangul, the
// CJK punctuation and full-width forms are not, and neither are spaces or symbols such as emoji.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace TranscriptText {

// Whether the scalar belongs to a word of a spaced script (see above).
bool isWordCharacter(char32_t scalar);

// Whether a line break or a cut between the two characters (grapheme clusters) would cut a spaced-script
// word in two: both are word characters.
bool insideWord(QStringView left, QStringView right);

// Whether `left` followed by `right` needs a space between them: neither has a space at the junction,
// `left` ends in a letter or digit of a spaced script (closing punctuation after it allowed) and `right`
// starts with one (opening punctuation before it allowed).
bool needsSpace(QStringView left, QStringView right);

// The pieces one after another, with one space put in where two spaced-script words would otherwise meet
// ("sonics" + "full" → "sonics full"; "今日は" + "晴れ" and "Google" + "の" stay unspaced).
QString joined(const QStringList& pieces);
// Appends `piece` to `text` as joined() would.
void append(QString& text, QStringView piece);

// The first `count` characters (grapheme clusters) of the text; a shorter text whole. When the cut would
// fall inside a spaced-script word and an earlier space exists, the text ends before that word instead
// (without the space).
QString leading(const QString& text, int count);

// The grapheme cluster boundaries of the text as UTF-16 offsets, from 0 to text.size().
std::vector<qsizetype> graphemeBoundaries(QStringView text);

} // namespace TranscriptText
