#pragma once

// Timers that start a command at a wall-clock minute even when the program is not running.
//
// `UserTimers` is the interface the reminder code schedules through; `SystemdUserTimers` keeps each timer as
// a transient timer unit of the user's service manager (`systemd-run --user --on-calendar=...`), named
// "zephil-reminder-" plus the identifier in hexadecimal, so any identifier makes a valid unit name and the
// identifiers can be read back from the unit names. Transient units vanish with the user manager (logout or
// reboot); whoever schedules keeps its own copy and catches up at the next start.
//
// Threads: the calls run the systemd tools synchronously; call them off the main thread when that matters.

#include <QDateTime>
#include <QString>
#include <QStringList>

class UserTimers {
public:
    virtual ~UserTimers() = default;
    // Whether timers can be scheduled at all right now.
    virtual bool available() = 0;
    // Runs `program` with `arguments` at `fireAt` (to the minute, local time). False when it was not
    // scheduled.
    virtual bool schedule(const QString& id, const QDateTime& fireAt, const QString& program,
                          const QStringList& arguments) = 0;
    // Cancels every scheduled timer whose identifier begins with `prefix`.
    virtual void removeByPrefix(const QString& prefix) = 0;
    // The identifiers of the timers still waiting.
    virtual QStringList scheduledIds() = 0;
};

class SystemdUserTimers : public UserTimers {
public:
    // `unitPrefix` lets tests keep their units apart from the program's own.
    explicit SystemdUserTimers(QString unitPrefix = QStringLiteral("zephil-reminder-"));

    bool available() override;
    bool schedule(const QString& id, const QDateTime& fireAt, const QString& program,
                  const QStringList& arguments) override;
    void removeByPrefix(const QString& prefix) override;
    QStringList scheduledIds() override;

    // "zephil-reminder-" + hex(id), without the ".timer" suffix.
    QString unitName(const QString& id) const;
    // The identifier a unit name stands for, empty when it is not one of ours.
    QString idFromUnit(const QString& unit) const;

private:
    QString m_unitPrefix;
};
