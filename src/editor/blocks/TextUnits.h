#pragma once

// User-perceived characters (extended grapheme clusters) and the numeric value of a character, through ICU.
// Every count, cut and feature of the block editor that speaks of "characters" uses these.

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace TextUnits {

// The boundaries of the grapheme clusters of `text`: offsets in UTF-16 units, starting with 0 and ending with
// text.size(); an empty text gives {0}.
std::vector<qsizetype> graphemeBoundaries(QStringView text);

// The grapheme clusters of `text`, in order.
std::vector<QStringView> graphemes(QStringView text);

// The number of grapheme clusters of `text`.
qsizetype graphemeCount(QStringView text);

// The whole-number value of one character (a grapheme cluster of a single code point): "2", "２", "②" and
// "二" all give 2. Absent for characters without a numeric value and for fractional values ("½").
std::optional<long long> wholeNumberValue(QStringView character);

} // namespace TextUnits
