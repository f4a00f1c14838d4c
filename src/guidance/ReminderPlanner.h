#pragma once

// What each reminder says and when it fires, as pure functions of their inputs and the current time.
//
// Identifiers: "live-<reservation id>-<minutes>", "edit-cad-<slug>-<deadline index>-<days>",
// "edit-nudge-<k>"; immediate notices get a random UUID. A sync of a family first removes every pending
// reminder whose identifier begins "live-" or "edit-", then plans the family afresh.
// Fire times are local wall-clock minutes (seconds dropped); a time not later than now is skipped.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

inline constexpr int liveReminderOffsets[] = {60, 30, 10, 5};

inline const QString liveReminderPrefix = QStringLiteral("live-");
inline const QString editReminderPrefix = QStringLiteral("edit-");
inline const QString editReminderCategory = QStringLiteral("EDIT_REMINDER");

struct ReminderRequest {
    QString id;
    QString title;
    QString body;
    QDateTime fireAt;     // invalid: deliver at once
    QString category;     // "EDIT_REMINDER" on edit reminders only
    QString kind;         // "cadence", "unedited" or empty
    QString slug;         // the show of a cadence reminder
    QString project;      // edit reminders: the package "編集する" opens (empty: the library)
    QDateTime staleAfter; // invalid: never; a reminder not delivered by then is dropped (a slot that began)

    QJsonObject toJson() const;
    static std::optional<ReminderRequest> fromJson(const QJsonObject& object);
    bool operator==(const ReminderRequest&) const = default;
};

struct ReservedSlot {
    QString id;
    QString title;
    QDateTime slotStart;
};

struct CadenceDeadlines {
    QString slug;
    QString title;
    QList<QDateTime> deadlines;
};

// 3, 1 and 0 days before a deadline (the default offset preset).
QList<int> defaultReminderOffsets();

struct EditReminderInputs {
    bool masterEnabled = true;
    bool cadenceEnabled = true;
    bool uneditedNudgeEnabled = true;
    int reminderHour = 9;
    int reminderMinute = 0;
    QList<int> offsetsDays = defaultReminderOffsets();
    int nudgeIntervalDays = 2;
    QList<CadenceDeadlines> cadences;
    int uneditedCount = 0;
    // The package an edit reminder's "編集する" opens: the latest recording not yet edited (empty: none).
    QString uneditedProject;
};

namespace ReminderPlanner {

// The reminders of one slot, in the order 60, 30, 10, 5 minutes before.
QList<ReminderRequest> liveReminders(const ReservedSlot& slot, const QDateTime& now);
QList<ReminderRequest> liveReminders(const QList<ReservedSlot>& reserved, const QDateTime& now);
// Cadence reminders (per show, per deadline, per offset, in that order) then the nudges.
QList<ReminderRequest> editReminders(const EditReminderInputs& inputs, const QDateTime& now);
// Days before a deadline for an offset preset: 0 → 1, 0; 2 → 7, 3, 1, 0; anything else → 3, 1, 0.
QList<int> offsetsForPreset(int preset);
// `day` at hour:minute:00 on the local clock. A reading the clock skips (the spring change) gives the next
// time that exists, the first minute after the change; a reading it shows twice (autumn) gives the first.
// Invalid only for an invalid day.
QDateTime localTimeOn(const QDate& day, int hour, int minute);

} // namespace ReminderPlanner
