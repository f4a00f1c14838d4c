#include "editor/blocks/BlockRowDetails.h"

#include "editor/blocks/TextUnits.h"

#include <QHash>

namespace BlockRowDetails {

int speakerColorIndex(const QString& name, int count) {
    if (count < 1) {
        return 0;
    }
    const std::vector<QStringView> chars = TextUnits::graphemes(name);
    if (!chars.empty()) {
        if (const std::optional<long long> v = TextUnits::wholeNumberValue(chars.back()); v && *v - 1 >= 0) {
            return int((*v - 1) % count);
        }
    }
    // A fixed seed: the same name keeps its colour from one launch to the next.
    const size_t hash = qHash(name, size_t(0x5A17));
    return int(hash % size_t(count));
}

QString deleteSymbol(bool isDeleted) {
    return isDeleted ? QStringLiteral("arrow.uturn.backward.circle") : QStringLiteral("trash");
}

} // namespace BlockRowDetails
