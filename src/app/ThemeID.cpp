/*
 * Maps each of the three looks to its stored raw string, display name, tagline and palette, and
 * converts a look to and from JSON. fromRawValue and fromJson find a look by comparing text with
 * rawValue of each entry of allCases, so the strings in rawValue serve for both writing and
 * reading. A new look needs an entry in allCases and a case in each switch.
 */
#include "app/ThemeID.h"

#include "app/AppTheme.h"

namespace ThemeIDs {

const QList<ThemeID>& allCases() {
    // Built once on the first call; the returned reference stays valid for the rest of the
    // program.
    static const QList<ThemeID> cases{ThemeID::selvane, ThemeID::nimora, ThemeID::velmar};
    return cases;
}

// The search is a case-sensitive comparison: "Nimora" or " nimora" matches no entry and gives
// nullopt.
std::optional<ThemeID> fromRawValue(const QString& raw) {
    for (ThemeID id : allCases()) {
        if (rawValue(id) == raw) {
            return id;
        }
    }
    return std::nullopt;
}

QString rawValue(ThemeID id) {
    switch (id) {
    case ThemeID::selvane:
        return QStringLiteral("selvane");
    case ThemeID::nimora:
        return QStringLiteral("nimora");
    case ThemeID::velmar:
        return QStringLiteral("velmar");
    }
    // Reached only for a value outside the three enumerators; it yields the first look's string.
    return QStringLiteral("selvane");
}

QString displayName(ThemeID id) {
    switch (id) {
    case ThemeID::selvane:
        return QStringLiteral("SELVANE");
    case ThemeID::nimora:
        return QStringLiteral("NIMORA");
    case ThemeID::velmar:
        return QStringLiteral("VELMAR");
    }
    return {};
}

QString tagline(ThemeID id) {
    switch (id) {
    case ThemeID::selvane:
        return QStringLiteral("深い森のクールな余白");
    case ThemeID::nimora:
        return QStringLiteral("原宿系ポップでかわいい");
    case ThemeID::velmar:
        return QStringLiteral("硬派でエディトリアルなヴェルマラジオ");
    }
    return {};
}

const AppTheme& theme(ThemeID id) {
    switch (id) {
    case ThemeID::selvane:
        return AppTheme::selvane();
    case ThemeID::nimora:
        return AppTheme::nimora();
    // The default branch covers velmar and also any value outside the enumerators.
    default:
        return AppTheme::velmar();
    }
}

QJsonValue toJson(ThemeID id) {
    return rawValue(id);
}

ThemeID fromJson(const QJsonValue& value) {
    if (value.isString()) {
        if (auto id = fromRawValue(value.toString())) {
            return *id;
        }
    }
    // A non-string value such as a number or null throws with empty text; an unknown string is
    // quoted in the error.
    throw ThemeIDDecodingError(value.isString() ? value.toString() : QString());
}

} // namespace ThemeIDs
