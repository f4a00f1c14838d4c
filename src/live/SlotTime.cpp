/*
 * Matches one strict date-time form with a regex, checks the calendar fields and the offset, and
 * gives the instant converted to UTC.
 */
#include "live/SlotTime.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace SlotTime {

std::optional<QDateTime> date(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    const int second = m.captured(6).toInt();
    int millis = 0;
    if (!m.captured(7).isEmpty()) {
        // The fraction is padded and cut to three digits, so ".5" gives 500 ms and ".123456" gives
        // 123 ms, truncated rather than rounded.
        const QString fraction = (m.captured(7).mid(1) + QStringLiteral("00")).left(3);
        millis = fraction.toInt();
    }
    const QTime time(hour, minute, second, millis);
    if (!day.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    const QString zone = m.captured(8);
    if (zone != QStringLiteral("Z")) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        // The regex admits any two digits, so out-of-range offsets are refused here.
        if (hours > 23 || minutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    QDateTime result(day, time, QTimeZone(offsetSeconds));
    if (!result.isValid()) {
        return std::nullopt;
    }
    // In UTC, equal instants written with different offsets compare and print alike. For example,
    // "10:00:00+09:00" becomes 01:00 UTC.
    return result.toUTC();
}

} // namespace SlotTime
