/*
 * Plain functions behind the edit-reminder settings screen. toggle writes through
 * EditReminderSettings, so each change is persisted and fires the sync hook.
 */
#include "guidance/EditReminderChoices.h"

#include "guidance/EditReminderSettings.h"
#include "guidance/ShowCadence.h"

namespace EditReminderChoices {

QString offsetNote(int offsetPreset) {
    switch (offsetPreset) {
    case 0:
        return QStringLiteral("配信の1日前と当日に通知します。");
    case 2:
        return QStringLiteral("配信の7・3・1日前と当日に通知します。");
    default:
        return QStringLiteral("配信の3・1日前と当日に通知します。");
    }
}

QString summary(const ShowCadence& cadence, const QDateTime& now) {
    const CadencePreset nearest = CadencePresets::closest(cadence.intervalDays);
    // The preset label is used only when the interval equals that preset's day count; otherwise
    // the raw count is shown, e.g. 10 gives "10日ごと".
    QString label = int(nearest) == cadence.intervalDays
                        ? CadencePresets::label(nearest)
                        : QString::number(cadence.intervalDays) + QStringLiteral("日ごと");
    const QList<QDateTime> next = cadence.upcomingDeadlines(now, 1);
    // A next deadline at or before now is left out.
    if (!next.isEmpty() && next.first() > now) {
        label += QStringLiteral(" ・ 次回 ") + next.first().toLocalTime().toString(QStringLiteral("M/d"));
    }
    return label;
}

QDateTime defaultNextDate(const QDateTime& now) {
    return QDateTime(now.toLocalTime().date().addDays(7), QTime(9, 0));
}

void toggle(EditReminderSettings& settings, const QString& slug, const QString& title, bool on,
            const QDateTime& now) {
    std::optional<ShowCadence> stored = settings.cadence(slug);
    if (on) {
        ShowCadence c = stored.value_or(ShowCadence{slug, title, 7, defaultNextDate(now), true});
        c.title = title;
        c.enabled = true;
        settings.setCadence(c);
    } else if (stored) {
        stored->enabled = false;
        settings.setCadence(*stored);
    }
}

} // namespace EditReminderChoices
