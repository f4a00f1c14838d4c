/*
 * Computes a show's coming publishing dates from one anchor date and a day interval, converts a
 * cadence to and from its stored JSON form, and maps day counts to the named rhythm presets and
 * their labels. upcomingDeadlines steps the anchor forward in local time, so the dates keep their
 * wall-clock time. toJson and fromJson both measure the date as seconds from cadenceReferenceDate,
 * so the stored number points to the same instant in both directions.
 */
#include "guidance/ShowCadence.h"

#include <QJsonValue>
#include <QTimeZone>
#include <cstdlib>

// Fixed in UTC so the stored seconds do not depend on the machine's time zone.
QDateTime cadenceReferenceDate() {
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
}

QList<QDateTime> ShowCadence::upcomingDeadlines(const QDateTime& now, int count) const {
    QList<QDateTime> result;
    if (!nextDate.isValid()) {
        return result;
    }
    if (intervalDays < 1) {
        if (nextDate > now) {
            result.append(nextDate);
        }
        return result;
    }
    // Stepping a local-time value with addDays keeps the local clock time, so a 09:00 date stays
    // at 09:00 across a daylight-saving change.
    const QDateTime anchor = nextDate.toLocalTime();
    QDateTime d = anchor;
    // Moves forward until the date is strictly after now. For example, an interval of 7 and an
    // anchor 10 days before now takes two steps, landing on anchor + 14 days. An out-of-range step
    // stops the loop early.
    for (int steps = 0; d <= now && steps < 4000; ++steps) {
        const QDateTime moved = d.addDays(intervalDays);
        if (!moved.isValid()) {
            break;
        }
        d = moved;
    }
    // Appended even when the cap or an invalid step left d at or before now.
    result.append(d);
    // std::max makes a count of 0 or less still yield the one date already in the list.
    while (result.size() < std::max(count, 1)) {
        d = d.addDays(intervalDays);
        if (!d.isValid()) {
            break;
        }
        result.append(d);
    }
    return result;
}

QJsonObject ShowCadence::toJson() const {
    return QJsonObject{
        {QStringLiteral("slug"), slug},
        {QStringLiteral("title"), title},
        {QStringLiteral("intervalDays"), intervalDays},
        {QStringLiteral("nextDate"), double(cadenceReferenceDate().msecsTo(nextDate)) / 1000.0},
        {QStringLiteral("enabled"), enabled}};
}

std::optional<ShowCadence> ShowCadence::fromJson(const QJsonObject& object) {
    const QJsonValue slug = object.value(QStringLiteral("slug"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue interval = object.value(QStringLiteral("intervalDays"));
    const QJsonValue next = object.value(QStringLiteral("nextDate"));
    const QJsonValue enabled = object.value(QStringLiteral("enabled"));
    if (!slug.isString() || !title.isString() || !interval.isDouble() || !next.isDouble() ||
        !enabled.isBool()) {
        return std::nullopt;
    }
    const double days = interval.toDouble();
    // Rejects fractional intervals such as 7.5, and values beyond ±1e6 days, so the int conversion
    // below cannot overflow.
    if (days != double(qint64(days)) || days > 1e6 || days < -1e6) {
        return std::nullopt;
    }
    const double seconds = next.toDouble();
    // The bound keeps seconds × 1000 (at most 1e14 ms) well inside qint64. The negated form also
    // rejects NaN.
    if (!(seconds > -1e11 && seconds < 1e11)) {
        return std::nullopt;
    }
    ShowCadence c;
    c.slug = slug.toString();
    c.title = title.toString();
    c.intervalDays = int(days);
    // Converted to local time to match the local anchor that upcomingDeadlines steps from.
    c.nextDate = cadenceReferenceDate().addMSecs(qint64(seconds * 1000.0)).toLocalTime();
    c.enabled = enabled.toBool();
    return c;
}

namespace CadencePresets {

// Exact match only, so 10 gives nullopt.
std::optional<CadencePreset> fromDays(int days) {
    for (const CadencePreset p : all) {
        if (int(p) == days) {
            return p;
        }
    }
    return std::nullopt;
}

// Strict < keeps the earlier preset on a tie. For 4, daily and weekly are both 3 away, so it gives
// daily. For 22, it gives biweekly over monthly. qint64 and llabs keep the distance from
// overflowing for extreme ints.
CadencePreset closest(int days) {
    CadencePreset best = all[0];
    qint64 bestDistance = std::llabs(qint64(int(best)) - days);
    for (const CadencePreset p : all) {
        const qint64 distance = std::llabs(qint64(int(p)) - days);
        if (distance < bestDistance) {
            best = p;
            bestDistance = distance;
        }
    }
    return best;
}

QString label(CadencePreset preset) {
    switch (preset) {
    case CadencePreset::daily:
        return QStringLiteral("毎日");
    case CadencePreset::weekly:
        return QStringLiteral("毎週");
    case CadencePreset::biweekly:
        return QStringLiteral("隔週");
    case CadencePreset::monthly:
        return QStringLiteral("毎月");
    }
    // Reached only for an integer cast to CadencePreset that is not one of the four values.
    return {};
}

} // namespace CadencePresets
