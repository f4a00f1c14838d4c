#pragma once

// The live-slot state of the signed-in user: broadcaster profile, bookable slots, reservations, the user's
// shows, the guidelines and the slot length. It is the one caller of the hosting client's live endpoints,
// publishes what they return for the screens, keeps a busy flag and the last failure's text, and after
// each successful refresh hands the upcoming reservations to the reminder scheduler.
//
// Design note
// - Main thread only. Every operation returns a QFuture at once and is back on the main thread before it
//   changes a field; none throws. Without a session token an operation returns its empty result at once
//   and changes nothing.
// - lastError holds the text of the last failure and is cleared when an operation succeeds, so a screen
//   never shows an old failure next to fresh data.
// - isBusy is true while any operation that sets it runs (a count, so overlapping operations do not clear
//   it for each other).
// - Overlapping refreshes: the results of a refresh started before the last one that published are dropped,
//   so an older reply never overwrites a newer one.
// - nextReservation compares the parsed start times (a start that does not parse comes after every one that
//   does; among those the text decides), not the texts.
// - Reminders: the store does not schedule notifications itself. The program installs the scheduler's two
//   entry points (setReminderHooks); without them, syncLiveNotifications() does nothing.

#include "hosting/HostingRecords.h"
#include "hosting/LiveRecords.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// One reservation for the reminder scheduler.
struct LiveReminderEntry {
    QString id;
    QString title;
    QDateTime slotStart;
    bool operator==(const LiveReminderEntry&) const = default;
};

class LiveStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)

public:
    static inline const QString untitled = QStringLiteral("生放送");

    explicit LiveStore(QObject* parent = nullptr);

    const BroadcasterProfile& broadcaster() const { return m_broadcaster; }
    const QList<LiveSlot>& slots_() const { return m_slots; }
    const QList<LiveReservation>& reservations() const { return m_reservations; }
    const QList<RemoteShowSummary>& shows() const { return m_shows; }
    const QString& guidelines() const { return m_guidelines; }
    qint64 slotMinutes() const { return m_slotMinutes; }
    bool isBusy() const { return m_busyCount > 0; }
    const std::optional<QString>& lastError() const { return m_lastError; }

    // Derived on each call.
    QList<LiveReservation> upcomingReservations() const;
    std::optional<LiveReservation> nextReservation() const;
    QList<LiveSlot> openSlots() const;

    QFuture<void> refresh();
    QFuture<void> loadGuidelines();
    QFuture<bool> applyOnboarding(const QString& displayName);
    QFuture<std::optional<LiveBookResult>> book(const LiveSlot& slot, const std::optional<QString>& title,
                                                const std::optional<QString>& showSlug);
    QFuture<bool> cancel(const LiveReservation& reservation);
    QFuture<std::optional<LiveGoLiveInfo>> goLiveInfo(const LiveReservation& reservation);

    // Hands the upcoming reservations with a start that parses to the reminder scheduler.
    void syncLiveNotifications();
    // The entries syncLiveNotifications() hands over.
    QList<LiveReminderEntry> reminderEntries() const;

    // The reminder scheduler's entry points: asking for permission once, and replacing every pending live
    // reminder by those of the list.
    void setReminderHooks(std::function<void()> requestAuthorization,
                          std::function<void(const QList<LiveReminderEntry>&)> syncReminders);

    // The text a failure is published with.
    static QString errorText(const std::exception& error);

signals:
    void broadcasterChanged();
    void slotsChanged();
    void reservationsChanged();
    void showsChanged();
    void guidelinesChanged();
    void slotMinutesChanged();
    void isBusyChanged();
    void lastErrorChanged();

private:
    void beginBusy();
    void endBusy();
    void setLastError(const std::optional<QString>& text);
    void fail(const std::exception& error);
    void setBroadcaster(const BroadcasterProfile& profile);

    BroadcasterProfile m_broadcaster{QStringLiteral("none"), std::nullopt, std::nullopt};
    QList<LiveSlot> m_slots;
    QList<LiveReservation> m_reservations;
    QList<RemoteShowSummary> m_shows;
    QString m_guidelines;
    qint64 m_slotMinutes = 30;
    int m_busyCount = 0;
    std::optional<QString> m_lastError;

    quint64 m_refreshStarted = 0;
    quint64 m_refreshPublished = 0;
    std::function<void()> m_requestAuthorization;
    std::function<void(const QList<LiveReminderEntry>&)> m_syncReminders;
};
