// Caption text broken into phrases for the video's captions (BudouX with the shipped model): the phrases
// of any text are its graphemes cut only between them, in order, nothing lost; the displayed form is the
// text with exactly one joiner or phrase break between each two of its characters and nowhere else, or the
// text unchanged when it has fewer than two characters or no Japanese.

#include "FuzzSupport.h"
#include "editor/blocks/BudouX.h"
#include "editor/blocks/TextUnits.h"

#include <QFile>
#include <algorithm>

namespace {

const BudouX::Model& shippedModel() {
    static const BudouX::Model model = [] {
        QFile file(QStringLiteral(ZS_FUZZ_BUDOUX_MODEL));
        FUZZ_CHECK(file.open(QIODevice::ReadOnly), file.fileName());
        const auto read = BudouX::Model::fromJson(file.readAll());
        FUZZ_CHECK(read.has_value() && !read->isEmpty());
        return *read;
    }();
    return model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(FuzzSupport::bytes(data, size));
    const BudouX::Model& model = shippedModel();
    const std::vector<qsizetype> boundaries = TextUnits::graphemeBoundaries(text);
    const auto isBoundary = [&](qsizetype at) {
        return std::binary_search(boundaries.begin(), boundaries.end(), at);
    };

    const QStringList phrases = BudouX::segment(text, model);
    FUZZ_CHECK(phrases.join(QString()) == text, text);
    qsizetype at = 0;
    for (const QString& phrase : phrases) {
        FUZZ_CHECK(!phrase.isEmpty(), text);
        FUZZ_CHECK(isBoundary(at), text);
        at += phrase.size();
    }

    const QString shown = BudouX::wrapped(text, model);
    const qsizetype characters = qsizetype(boundaries.size()) - 1;
    if (characters < 2 || !BudouX::containsCJK(text)) {
        FUZZ_CHECK(shown == text, text);
        return 0;
    }
    // The characters of the text in order, a break before each phrase but the first, a joiner between
    // the other neighbours.
    std::vector<qsizetype> phraseStarts;
    at = 0;
    for (const QString& phrase : phrases) {
        phraseStarts.push_back(at);
        at += phrase.size();
    }
    QString expected;
    for (qsizetype k = 0; k < characters; ++k) {
        const qsizetype from = boundaries[size_t(k)];
        if (k > 0) {
            expected += std::binary_search(phraseStarts.begin(), phraseStarts.end(), from) ? QChar(0x200B)
                                                                                           : QChar(0x2060);
        }
        expected += text.mid(from, boundaries[size_t(k) + 1] - from);
    }
    FUZZ_CHECK(shown == expected, text);
    return 0;
}
