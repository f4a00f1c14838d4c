/*
 * Splits UTF-16 text into grapheme clusters with ICU and reads the numeric value of one character.
 * graphemes() and graphemeCount() are built on graphemeBoundaries(), which falls back to splitting
 * on code points when ICU's iterator or text wrapper cannot be made. Each thread walks text with
 * its own clone of one shared break iterator.
 */
#include "editor/blocks/TextUnits.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace TextUnits {

namespace {

// One grapheme break iterator per thread, cloned from a prototype made once.
icu::BreakIterator* threadIterator() {
    static std::once_flag once;
    static std::unique_ptr<icu::BreakIterator> prototype;
    // Built once for every thread. A failed creation leaves the prototype null, and every thread
    // then takes the fallback.
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        prototype.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            prototype.reset();
        }
    });
    thread_local std::unique_ptr<icu::BreakIterator> iterator(prototype ? prototype->clone() : nullptr);
    return iterator.get();
}

} // namespace

std::vector<qsizetype> graphemeBoundaries(QStringView text) {
    std::vector<qsizetype> bounds;
    bounds.reserve(size_t(text.size()) + 1);
    bounds.push_back(0);
    if (text.isEmpty()) {
        return bounds;
    }
    icu::BreakIterator* it = threadIterator();
    UErrorCode status = U_ZERO_ERROR;
    // The UText wraps the string's UTF-16 units without copying, so ICU's boundaries are QString
    // offsets.
    UText* ut =
        it ? utext_openUChars(nullptr, reinterpret_cast<const UChar*>(text.utf16()), text.size(), &status)
           : nullptr;
    if (!it || U_FAILURE(status) || !ut) {
        // Without ICU's iterator every UTF-16 unit but a low surrogate starts a character.
        for (qsizetype i = 1; i < text.size(); ++i) {
            // A surrogate pair stays one character, but a letter with a combining mark splits in
            // two.
            if (!text[i].isLowSurrogate()) {
                bounds.push_back(i);
            }
        }
        bounds.push_back(text.size());
        return bounds;
    }
    it->setText(ut, status);
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        bounds.push_back(b);
    }
    utext_close(ut);
    // Ensures the end offset is present even if the iterator stopped short of it.
    if (bounds.back() != text.size()) {
        bounds.push_back(text.size());
    }
    return bounds;
}

std::vector<QStringView> graphemes(QStringView text) {
    const std::vector<qsizetype> bounds = graphemeBoundaries(text);
    std::vector<QStringView> out;
    // bounds always holds at least 0, so size() - 1 cannot underflow.
    out.reserve(bounds.size() - 1);
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        out.push_back(text.mid(bounds[i], bounds[i + 1] - bounds[i]));
    }
    return out;
}

qsizetype graphemeCount(QStringView text) {
    return qsizetype(graphemeBoundaries(text).size()) - 1;
}

std::optional<long long> wholeNumberValue(QStringView character) {
    if (character.isEmpty()) {
        return std::nullopt;
    }
    char32_t scalar = character[0].unicode();
    qsizetype units = 1;
    // A character made of one surrogate pair is decoded into its scalar first.
    if (character[0].isHighSurrogate() && character.size() > 1 && character[1].isLowSurrogate()) {
        scalar = QChar::surrogateToUcs4(character[0], character[1]);
        units = 2;
    }
    if (units != character.size()) {
        return std::nullopt; // a cluster of several scalars has no single value
    }
    const double value = u_getNumericValue(UChar32(scalar));
    // Fractions such as ½ fail the floor test.
    if (value == U_NO_NUMERIC_VALUE || !std::isfinite(value) || std::floor(value) != value) {
        return std::nullopt;
    }
    return static_cast<long long>(value);
}

} // namespace TextUnits
