#pragma once

// Small rules of a block row that every row, menu and sheet of the block list shares.

#include <QString>

namespace BlockRowDetails {

// The position in a speaker palette of `count` colours for a speaker name: a name ending in a character
// with a whole-number value v ≥ 1 (a digit of any script, "２", "②", "二") takes position (v − 1) mod count;
// any other name (empty, ending in 0 or in a character without a value) takes a position from a hash of
// the name. count must be at least 1.
int speakerColorIndex(const QString& name, int count);

// The symbol of a row's delete control: the restore arrow for a deleted block, the bin otherwise.
QString deleteSymbol(bool isDeleted);

} // namespace BlockRowDetails
