#pragma once

// What the edit-reminder settings screen shows and does, apart from its widgets: the note under the offset
// choice, a show's cadence summary, and switching a show's cadence on or off.

#include <QDateTime>
#include <QString>

class EditReminderSettings;
struct ShowCadence;

namespace EditReminderChoices {

// "配信の1日前と当日に通知します。" (0), "配信の7・3・1日前と当日に通知します。" (2), otherwise the
// 3-and-1-day note.
QString offsetNote(int offsetPreset);
// The preset label ("毎週") or "<n>日ごと", then " ・ 次回 M/d" when a next date lies ahead of `now`.
QString summary(const ShowCadence& cadence, const QDateTime& now);
// Seven days from `now` at 09:00 local time.
QDateTime defaultNextDate(const QDateTime& now);
// On: the stored cadence (interval and date kept) or a new weekly one from defaultNextDate, with the show's
// current title, enabled. Off: the stored cadence disabled (kept, so switching on again restores it).
void toggle(EditReminderSettings& settings, const QString& slug, const QString& title, bool on,
            const QDateTime& now);

} // namespace EditReminderChoices
