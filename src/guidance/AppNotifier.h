#pragma once

// The one place that shows notices and keeps reminders for the user.
//
// Immediate notices go to the desktop notification service from a worker thread. Reminders are planned by
// ReminderPlanner and kept in a small store (a JSON file in the application data folder) so that they reach
// the user even when the program is not running:
// - where a user service manager is reachable, each reminder also becomes a transient systemd user timer
//   that runs this program with "--notify <id>" at its minute (deliver());
// - in any case, deliverDue() at start-up posts what came due while nothing delivered it, and drops live
//   reminders whose slot has already begun.
// A sync removes the stored reminders and the timers of its family by identifier prefix, then adds the new
// plan; it can run any number of times. Everything is best effort: a missing notification server or service
// manager never fails the caller.
//
// Threads: call from the main thread. The store is read and written under a lock file, so the "--notify"
// process and the running program can both use it. Timer work runs on a worker thread of its own with copies
// of the inputs; so does the question whether a service manager answers (it may take seconds), asked once
// before the first timer work. Delivering ("--notify", deliverDue) never asks it.

#include "guidance/ReminderPlanner.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <future>
#include <memory>
#include <optional>

class UserTimers;
struct LiveReminderEntry;
namespace DesktopNotifications {
class NoticeAnswers;
}

class AppNotifier {
public:
    // `timers` may be null (no timers, start-up delivery only). `program` is what the timers run.
    AppNotifier(QString storeFile, std::shared_ptr<UserTimers> timers, QString program);
    ~AppNotifier();

    // The program's notifier: the store in the application data folder, systemd user timers, this executable.
    // Under a throw-away root (AppPaths::root() set) it uses no timers: reminders wait for the next start.
    static AppNotifier& shared();
    static void resetShared();
    // Makes `notifier` the program's notifier (tests: a store of their own and recorded timers).
    static void installShared(std::unique_ptr<AppNotifier> notifier);

    // The desktop service asks nothing in advance: kept so that callers read as they do elsewhere.
    void requestAuthorizationIfNeeded() {}

    // Posts an immediate notice (the program's only way to post one: a finished transcription, export or
    // transfer) without waiting for the notification service; gives its identifier (a new UUID).
    QString notify(const QString& title, const QString& body);

    void syncLiveReminders(const QList<LiveReminderEntry>& entries);
    void syncLiveReminders(const QList<ReservedSlot>& reserved, const QDateTime& now);
    void syncEditReminders(const EditReminderInputs& inputs, const QDateTime& now);

    // "--notify <id>": posts the stored reminder and forgets it. False when it is not stored (already
    // delivered, or removed by a later sync).
    bool deliver(const QString& id, const QDateTime& now);
    // Posts every stored reminder whose minute has come and drops the stale ones; gives how many were posted.
    int deliverDue(const QDateTime& now);

    // What answers "編集する" on an edit reminder this notifier posted (the notice names its reminder). The
    // notifier listens for the choice from the first edit reminder it posts on, while the program runs
    // an event loop; a notice that closes is forgotten.
    void setEditActionHandler(std::function<void(const ReminderRequest&)> handler);
    // Whether a posted edit reminder may still be answered.
    bool isAwaitingAnswers() const { return !m_awaiting.isEmpty(); }
    // Runs an event loop until no posted edit reminder may be answered any more, or `timeoutMs` passed
    // ("--notify": the process stays to carry out the choice).
    void waitForAnswers(int timeoutMs);

    // The reminders waiting, in the order they were planned.
    QList<ReminderRequest> pending() const;
    // Whether reminders are handed to timers (false: delivered at the next start only). Waits for the
    // service manager's answer.
    bool usesTimers();
    // Waits for the timer work started so far (tests, and before the program quits).
    void waitForTimerWork();

private:
    void replaceFamily(const QString& prefix, const QList<ReminderRequest>& plan);
    std::optional<quint32> post(const ReminderRequest& request);
    void answered(quint32 id, const QString& actionKey);
    // Asks the service manager on the worker, once; the answer is read with m_timersAvailable.get().
    void probeTimers();

    QString m_storeFile;
    std::shared_ptr<UserTimers> m_timers;
    QString m_program;
    bool m_probed = false;
    std::shared_future<bool> m_timersAvailable;
    QThreadPool m_timerWork;
    std::function<void(const ReminderRequest&)> m_editAction;
    std::unique_ptr<DesktopNotifications::NoticeAnswers> m_answers;
    QHash<quint32, ReminderRequest> m_awaiting;
};
