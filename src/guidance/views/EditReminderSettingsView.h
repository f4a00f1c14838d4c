#pragma once

// The edit-reminder settings: the master switch, the time of day and how early to start, the nudges about
// unedited recordings, and one publishing cadence per show of the hosting account. Every control writes
// EditReminderSettings directly (whose setters re-plan the reminders); the screen keeps no copy.
//
// Threads: main thread only.

#include <QScrollArea>
#include <functional>

class EditReminderSettings;
class HostingStore;
class QCheckBox;
class QTimeEdit;
class QVBoxLayout;

class EditReminderSettingsView : public QScrollArea {
    Q_OBJECT

public:
    // `store` may be null (treated as signed out). `resync` re-plans once after the time is stored
    // (EditReminderScheduler::sync by default).
    EditReminderSettingsView(HostingStore* store, EditReminderSettings& settings, int uneditedCount,
                             QWidget* parent = nullptr, std::function<void()> resync = {});

    QCheckBox* masterSwitch() const { return m_master; }
    QTimeEdit* timeEdit() const { return m_time; }
    // The texts now shown (for tests and screenshots).
    QStringList visibleTexts() const;

private:
    void rebuild();

    HostingStore* m_store;
    EditReminderSettings& m_settings;
    int m_uneditedCount;
    std::function<void()> m_resync;
    QWidget* m_content = nullptr;
    QCheckBox* m_master = nullptr;
    QTimeEdit* m_time = nullptr;
    bool m_rebuildQueued = false;
};
