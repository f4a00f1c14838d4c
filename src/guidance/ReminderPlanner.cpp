/*
 * Plans reminders as ReminderRequest lists with local fire times and converts them to and from
 * JSON. Live reminders count back from each reserved slot's start. Edit reminders count whole days
 * back from cadence deadlines, or forward from today for nudges, and place the configured clock
 * time on that day through localTimeOn(). That function turns a day and a reading into an instant:
 * it takes the earlier of a repeated reading and the first minute after a skipped one. Ids are
 * built from slug, deadline index, day offset or nudge number, so the same inputs give the same
 * ids.
 */
#include "guidance/ReminderPlanner.h"

#include <algorithm>
#include <optional>

namespace {

// The start of the minute of `t` (seconds dropped), as an instant: rebuilding the local wall clock instead
// would move a time in the repeated hour of the autumn clock change to its second occurrence.
QDateTime dropSeconds(const QDateTime& t) {
    const qint64 ms = t.toMSecsSinceEpoch();
    // The double modulo keeps the remainder non-negative before 1970: ms = -1000 gives -1000 %
    // 60000 = -1000, then 59000, so the result is -60000, the start of that minute.
    return QDateTime::fromMSecsSinceEpoch(ms - ((ms % 60000) + 60000) % 60000).toLocalTime();
}

int localOffsetAt(qint64 msSinceEpoch) {
    // The local zone's offset east of UTC, in seconds, at that instant.
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toLocalTime().offsetFromUtc();
}

} // namespace

namespace ReminderPlanner {

QDateTime localTimeOn(const QDate& day, int hour, int minute) {
    if (!day.isValid()) {
        return {};
    }
    // The wall-clock reading written as if it were UTC; a real instant shows it when the zone's offset at
    // that instant is the one subtracted. The offsets in force a day either side are the only candidates.
    const qint64 wall = QDateTime(day, QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch();
    constexpr qint64 dayMs = 24 * 3600 * 1000;
    const int before = localOffsetAt(wall - dayMs);
    const int after = localOffsetAt(wall + dayMs);
    std::optional<qint64> first;
    for (const int offset : {before, after}) {
        const qint64 instant = wall - qint64(offset) * 1000;
        if (localOffsetAt(instant) == offset && (!first || instant < *first)) {
            first = instant; // a repeated reading: the earlier of the two
        }
    }
    if (first) {
        return QDateTime::fromMSecsSinceEpoch(*first).toLocalTime();
    }
    // The clock skips this reading: the next time that exists is the first instant after the change.
    qint64 lo = wall - qint64(std::max(before, after)) * 1000; // still the old offset
    qint64 hi = wall - qint64(std::min(before, after)) * 1000; // already the new one
    // The search needs lo on the earlier offset and hi on the later one; otherwise no time is
    // returned.
    if (localOffsetAt(lo) != before || localOffsetAt(hi) != after || lo >= hi) {
        return {};
    }
    while (hi - lo > 1) {
        const qint64 mid = lo + (hi - lo) / 2;
        (localOffsetAt(mid) == before ? lo : hi) = mid;
    }
    // Adding 59999 before dropping the seconds rounds up to a whole minute, so a change that falls
    // mid-minute gives the next full minute.
    return dropSeconds(QDateTime::fromMSecsSinceEpoch(hi + 59999));
}

} // namespace ReminderPlanner

namespace {

QString number(qint64 n) {
    return QString::number(n);
}

QString isoOrEmpty(const QDateTime& t) {
    // Invalid times are written as empty strings, and fromIso() turns those back into invalid
    // times; valid ones are written in UTC and read back as local time.
    return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString();
}

QDateTime fromIso(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    return QDateTime::fromString(text, Qt::ISODate).toLocalTime();
}

} // namespace

QJsonObject ReminderRequest::toJson() const {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("body"), body},
                       {QStringLiteral("fireAt"), isoOrEmpty(fireAt)},
                       {QStringLiteral("category"), category},
                       {QStringLiteral("kind"), kind},
                       {QStringLiteral("slug"), slug},
                       {QStringLiteral("project"), project},
                       {QStringLiteral("staleAfter"), isoOrEmpty(staleAfter)}};
}

std::optional<ReminderRequest> ReminderRequest::fromJson(const QJsonObject& o) {
    const QString id = o.value(QStringLiteral("id")).toString();
    // A request without an id is refused; any other missing field reads as an empty string or an
    // invalid time.
    if (id.isEmpty()) {
        return std::nullopt;
    }
    ReminderRequest r;
    r.id = id;
    r.title = o.value(QStringLiteral("title")).toString();
    r.body = o.value(QStringLiteral("body")).toString();
    r.fireAt = fromIso(o.value(QStringLiteral("fireAt")).toString());
    r.category = o.value(QStringLiteral("category")).toString();
    r.kind = o.value(QStringLiteral("kind")).toString();
    r.slug = o.value(QStringLiteral("slug")).toString();
    r.project = o.value(QStringLiteral("project")).toString();
    r.staleAfter = fromIso(o.value(QStringLiteral("staleAfter")).toString());
    return r;
}

QList<int> defaultReminderOffsets() {
    // Preset 1, that is {3, 1, 0}.
    return ReminderPlanner::offsetsForPreset(1);
}

namespace ReminderPlanner {

QList<ReminderRequest> liveReminders(const ReservedSlot& slot, const QDateTime& now) {
    QList<ReminderRequest> out;
    if (!slot.slotStart.isValid()) {
        return out;
    }
    for (const int m : liveReminderOffsets) {
        const QDateTime fire = slot.slotStart.addSecs(-qint64(m) * 60);
        // Offsets already reached are skipped, so a slot starting soon gets only its remaining
        // reminders.
        if (fire <= now) {
            continue;
        }
        ReminderRequest r;
        r.id = liveReminderPrefix + slot.id + QLatin1Char('-') + number(m);
        // Offsets under 60 name their minutes; any offset of 60 or more gets the one-hour title.
        r.title = m < 60 ? QStringLiteral("生放送まで") + number(m) + QStringLiteral("分")
                         : QStringLiteral("生放送まで1時間");
        r.body = QStringLiteral("「") + slot.title +
                 QStringLiteral("」の生放送枠が近づいています。スタジオに入って準備しましょう。");
        r.fireAt = dropSeconds(fire);
        r.staleAfter = slot.slotStart.toLocalTime();
        out.append(r);
    }
    return out;
}

QList<ReminderRequest> liveReminders(const QList<ReservedSlot>& reserved, const QDateTime& now) {
    QList<ReminderRequest> out;
    for (const ReservedSlot& slot : reserved) {
        out += liveReminders(slot, now);
    }
    return out;
}

QList<ReminderRequest> editReminders(const EditReminderInputs& in, const QDateTime& now) {
    QList<ReminderRequest> out;
    if (!in.masterEnabled) {
        return out;
    }
    // Out-of-range settings are clamped: hour 25 becomes 23 and minute -5 becomes 0.
    const int hour = std::clamp(in.reminderHour, 0, 23);
    const int minute = std::clamp(in.reminderMinute, 0, 59);
    const QString suffix =
        in.uneditedCount >= 1
            ? QStringLiteral(" 未編集の収録が") + number(in.uneditedCount) + QStringLiteral("件あります。")
            : QString();
    if (in.cadenceEnabled) {
        for (const CadenceDeadlines& entry : in.cadences) {
            for (int i = 0; i < entry.deadlines.size(); ++i) {
                for (const int d : in.offsetsDays) {
                    // The deadline's local date minus d days. A Friday deadline with offsets {3,
                    // 1, 0} gives Tuesday, Thursday and Friday at the set time, with ids ending
                    // -3, -1 and -0 after the slug and deadline index.
                    const QDate day = entry.deadlines[i].toLocalTime().date().addDays(-d);
                    const QDateTime fire = localTimeOn(day, hour, minute);
                    // Reminders in the past, or on a day localTimeOn() cannot resolve, are left
                    // out.
                    if (!fire.isValid() || fire <= now) {
                        continue;
                    }
                    ReminderRequest r;
                    r.id = QStringLiteral("edit-cad-") + entry.slug + QLatin1Char('-') + number(i) +
                           QLatin1Char('-') + number(d);
                    if (d != 0) {
                        r.title = QStringLiteral("『") + entry.title + QStringLiteral("』配信まであと") +
                                  number(d) + QStringLiteral("日");
                        r.body = QStringLiteral("配信日が近づいています。編集を進めましょう。") + suffix;
                    } else {
                        r.title = QStringLiteral("『") + entry.title + QStringLiteral("』配信日です");
                        r.body = QStringLiteral("配信予定日です。仕上げて公開しましょう。") + suffix;
                    }
                    r.fireAt = fire;
                    r.category = editReminderCategory;
                    r.kind = QStringLiteral("cadence");
                    r.slug = entry.slug;
                    r.project = in.uneditedProject;
                    out.append(r);
                }
            }
        }
    }
    if (in.uneditedNudgeEnabled && in.uneditedCount >= 1) {
        // An interval below 1 counts as 1; with 2, a Monday gives nudges on Wednesday, Friday and
        // Sunday.
        const int step = std::max(in.nudgeIntervalDays, 1);
        for (int k = 1; k <= 3; ++k) {
            const QDate day = now.toLocalTime().date().addDays(qint64(k) * step);
            const QDateTime fire = localTimeOn(day, hour, minute);
            if (!fire.isValid() || fire <= now) {
                continue;
            }
            ReminderRequest r;
            r.id = QStringLiteral("edit-nudge-") + number(k);
            r.title = QStringLiteral("未編集の収録が") + number(in.uneditedCount) + QStringLiteral("件");
            r.body = QStringLiteral("録りっぱなしの収録がたまっています。ひと区切り編集しませんか?");
            r.fireAt = fire;
            r.category = editReminderCategory;
            r.kind = QStringLiteral("unedited");
            r.project = in.uneditedProject;
            out.append(r);
        }
    }
    return out;
}

QList<int> offsetsForPreset(int preset) {
    // Any preset other than 0 and 2, including out-of-range values, gets {3, 1, 0}.
    switch (preset) {
    case 0:
        return {1, 0};
    case 2:
        return {7, 3, 1, 0};
    default:
        return {3, 1, 0};
    }
}

} // namespace ReminderPlanner
