#pragma once

// The three looks of the interface, stored and compared by their raw strings.

#include "platform/DomainError.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

class AppTheme;

enum class ThemeID { selvane, nimora, velmar };

// A stored look name that is none of the three.
class ThemeIDDecodingError : public DomainError {
public:
    explicit ThemeIDDecodingError(const QString& text)
        : DomainError(QStringLiteral("ThemeID"), 1,
                      QStringLiteral("デザインの名前「%1」を読み取れませんでした。").arg(text)) {}
};

namespace ThemeIDs {

// In the order of the look picker's rows.
const QList<ThemeID>& allCases();

// Exactly "selvane", "nimora" or "velmar" (case-sensitive); nothing for any other text.
std::optional<ThemeID> fromRawValue(const QString& raw);
QString rawValue(ThemeID id);
// The same as rawValue: a look is identified by its raw string.
inline QString id(ThemeID theme) {
    return rawValue(theme);
}

QString displayName(ThemeID id);
QString tagline(ThemeID id);

// The look's palette.
const AppTheme& theme(ThemeID id);

QJsonValue toJson(ThemeID id);
// Throws ThemeIDDecodingError for anything but one of the three raw strings.
ThemeID fromJson(const QJsonValue& value);

} // namespace ThemeIDs
