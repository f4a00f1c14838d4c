#pragma once

// Japanese phrase segmentation with a BudouX model, and the rewriting of a text so that a layout that
// follows the Unicode line-breaking rules wraps it only between phrases: U+2060 WORD JOINER between the
// characters of a phrase, U+200B ZERO WIDTH SPACE between phrases.
//
// The model is the application resource "budoux-ja.json" (the published BudouX JSON format: group key →
// feature → integer score). Each boundary between two characters (grapheme clusters) is scored from the
// single characters, pairs and triples around it; a boundary with a score above 0 starts a new phrase.
// A missing or malformed model gives the empty model, with which every text is one phrase.
//
// Threads: every function may be called from any thread. The model is loaded once; the cache of wrapped
// texts (at most 501 entries, emptied as a whole when full) sits behind a lock.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace BudouX {

class Model {
public:
    // The groups the segmenter reads, in the order of the score table.
    static constexpr std::array<std::string_view, 13> groupKeys{
        "UW1", "UW2", "UW3", "UW4", "UW5", "UW6", "BW1", "BW2", "BW3", "TW1", "TW2", "TW3", "TW4"};

    // No groups, base score 0.
    Model() = default;
    // The model of a JSON text; absent when it is not an object of objects of integers.
    static std::optional<Model> fromJson(const QByteArray& json);

    // -0.5 × the sum of every score of every group (further groups included).
    double baseScore() const { return m_baseScore; }
    bool isEmpty() const { return m_groupCount == 0; }
    // The score of `feature` in group `group` (an index into groupKeys); 0 for an empty feature or when the
    // group or the feature is missing.
    long long score(int group, std::u16string_view feature) const;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
    };
    using Table = std::unordered_map<std::u16string, long long, Hash, std::equal_to<>>;
    std::array<std::optional<Table>, groupKeys.size()> m_groups;
    int m_groupCount = 0;
    double m_baseScore = 0;
};

// The process-wide model, loaded from the resource on first use.
const Model& model();

// The phrases of `text` (their concatenation is the text); the empty text gives none.
QStringList segment(const QString& text);
QStringList segment(const QString& text, const Model& model);

// The text to display: unchanged with fewer than two characters or no CJK scalar; otherwise joined as
// described above. The first form uses the process-wide model and the cache.
QString wrapped(const QString& text);
QString wrapped(const QString& text, const Model& model);

// Whether the text holds a scalar of Hiragana, Katakana or the CJK ideograph blocks.
bool containsCJK(const QString& text);

// The number of cached texts (for tests).
int cachedCount();

} // namespace BudouX
