#pragma once

// The slot times of the hosting service: ISO 8601 internet date-times (date with dashes, "T", time with
// colons, "Z" or an offset with a colon), with fractional seconds or without. Anything else gives nothing.

#include <QDateTime>
#include <QString>
#include <optional>

namespace SlotTime {

std::optional<QDateTime> date(const QString& text);

} // namespace SlotTime
