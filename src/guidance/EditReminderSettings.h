#pragma once

// The edit-reminder settings, kept in the preferences under keys beginning "editReminder.".
//
// Every setter stores its value and then, unless suspendSync is set, re-plans the edit reminders through the
// sync hook (the program installs EditReminderScheduler::sync). Values of the wrong type read as their
// defaults; undecodable cadence data reads as an empty list and is overwritten by the next change.
//
// Threads: main thread only.

#include "guidance/ShowCadence.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

class Preferences;

class EditReminderSettings : public QObject {
    Q_OBJECT

public:
    explicit EditReminderSettings(Preferences& preferences, QObject* parent = nullptr);

    // The program's settings, on Preferences::shared().
    static EditReminderSettings& shared();
    static void resetShared();

    // Called after every change unless suspendSync is set; none until the program installs one.
    void setSyncHook(std::function<void()> hook) { m_syncHook = std::move(hook); }

    bool masterEnabled() const { return m_masterEnabled; }
    int reminderHour() const { return m_reminderHour; }
    int reminderMinute() const { return m_reminderMinute; }
    bool cadenceEnabled() const { return m_cadenceEnabled; }
    bool uneditedNudgeEnabled() const { return m_uneditedNudgeEnabled; }
    int nudgeIntervalDays() const { return m_nudgeIntervalDays; }
    int offsetPreset() const { return m_offsetPreset; }
    const QList<ShowCadence>& cadences() const { return m_cadences; }

    void setMasterEnabled(bool value);
    void setReminderHour(int value);
    void setReminderMinute(int value);
    void setCadenceEnabled(bool value);
    void setUneditedNudgeEnabled(bool value);
    void setNudgeIntervalDays(int value);
    void setOffsetPreset(int value);
    void setCadences(const QList<ShowCadence>& value);

    std::optional<ShowCadence> cadence(const QString& slug) const;
    // Replaces the first cadence of the same slug in place, or appends; one store write, one sync.
    void setCadence(const ShowCadence& cadence);

    bool suspendSync = false;

signals:
    void changed();

private:
    void setBoolKey(bool& field, const char* key, bool value);
    void setIntKey(int& field, const char* key, int value);
    void persistCadences();
    void afterChange();

    Preferences& m_preferences;
    std::function<void()> m_syncHook;
    bool m_masterEnabled = true;
    int m_reminderHour = 9;
    int m_reminderMinute = 0;
    bool m_cadenceEnabled = true;
    bool m_uneditedNudgeEnabled = true;
    int m_nudgeIntervalDays = 2;
    int m_offsetPreset = 1;
    QList<ShowCadence> m_cadences;
};
