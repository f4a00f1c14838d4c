/*
 * Keeps pending reminders in a JSON file that several processes share, shows them as desktop
 * notices, and copies each sync into user timers on one worker thread. A sync rewrites the store
 * under its lock file first. It then queues timer work, which waits for the one-time availability
 * probe. Delivery (deliver, deliverDue) touches only the store and posts, and never starts the
 * probe. Posted edit reminders stay in m_awaiting until they are answered or closed, and
 * waitForAnswers runs an event loop until that map is empty.
 */
#include "guidance/AppNotifier.h"

#include "live/LiveStore.h"
#include "platform/AppPaths.h"
#include "platform/DesktopNotifications.h"
#include "platform/UserTimers.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <mutex>

namespace {

// The action key put on edit-reminder notices and matched again in answered(); any other key only
// forgets the notice.
const QString editOpenAction = QStringLiteral("EDIT_OPEN");

// Guards only the creation, replacement and reset of sharedNotifier; the reference shared()
// returns is used outside it.
std::mutex sharedMutex;
std::unique_ptr<AppNotifier> sharedNotifier;

// Read-modify-write of the store under its lock file.
class StoreFile {
public:
    // Tries for up to 3 s to take the lock, and treats a lock older than 10 s as stale. Without
    // the lock, read() still works but write() returns false. The lock is released when this
    // object is destroyed, so callers keep it in a short scope.
    explicit StoreFile(const QString& path) : m_path(path), m_lock(path + QStringLiteral(".lock")) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_lock.setStaleLockTime(10000);
        m_locked = m_lock.tryLock(3000);
    }

    // A missing or unreadable file gives an empty list, and so does a file that is not a JSON
    // array. Entries that fromJson rejects are skipped, and the rest keep their order.
    QList<ReminderRequest> read() const {
        QList<ReminderRequest> out;
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) {
            return out;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
        for (const QJsonValue& v : doc.array()) {
            if (auto r = ReminderRequest::fromJson(v.toObject())) {
                out.append(*r);
            }
        }
        return out;
    }

    bool write(const QList<ReminderRequest>& requests) {
        if (!m_locked) {
            return false;
        }
        QJsonArray array;
        for (const ReminderRequest& r : requests) {
            array.append(r.toJson());
        }
        // QSaveFile replaces the store only on commit(), so another process never reads a
        // half-written array.
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
        return file.commit();
    }

private:
    QString m_path;
    QLockFile m_lock;
    bool m_locked = false;
};

} // namespace

AppNotifier::AppNotifier(QString storeFile, std::shared_ptr<UserTimers> timers, QString program)
    : m_storeFile(std::move(storeFile)), m_timers(std::move(timers)), m_program(std::move(program)) {
    // One worker: the probe and every timer change run in the order they were asked for.
    m_timerWork.setMaxThreadCount(1);
}

AppNotifier::~AppNotifier() {
    m_timerWork.waitForDone();
}

AppNotifier& AppNotifier::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedNotifier) {
        const QString store =
            QDir(AppPaths::applicationSupportFolder()).filePath(QStringLiteral("Reminders/pending.json"));
        // A throw-away root (ZEPHIL_STUDIO_ROOT, tests) keeps its reminders to itself: the user manager's
        // timers share one set of unit names with the real program, and they run without that root.
        std::shared_ptr<UserTimers> timers;
        // With a root set, timers stays null, so replaceFamily stops after the store and
        // usesTimers() answers false.
        if (AppPaths::root().isEmpty()) {
            timers = std::make_shared<SystemdUserTimers>();
        }
        sharedNotifier =
            std::make_unique<AppNotifier>(store, std::move(timers), QCoreApplication::applicationFilePath());
    }
    return *sharedNotifier;
}

void AppNotifier::resetShared() {
    std::lock_guard lock(sharedMutex);
    sharedNotifier.reset();
}

void AppNotifier::installShared(std::unique_ptr<AppNotifier> notifier) {
    std::lock_guard lock(sharedMutex);
    sharedNotifier = std::move(notifier);
}

void AppNotifier::probeTimers() {
    if (m_probed) {
        return;
    }
    m_probed = true;
    // The probe is queued first on the single worker, so timer work queued after it finds the
    // value already set. usesTimers() blocks on the main thread until the value is there. A null
    // m_timers answers false without asking anything.
    auto answer = std::make_shared<std::promise<bool>>();
    m_timersAvailable = answer->get_future().share();
    std::shared_ptr<UserTimers> timers = m_timers;
    m_timerWork.start([timers, answer] { answer->set_value(timers && timers->available()); });
}

bool AppNotifier::usesTimers() {
    probeTimers();
    return m_timersAvailable.get();
}

std::optional<quint32> AppNotifier::post(const ReminderRequest& r) {
    DesktopNotifications::Notice notice{r.title, r.body, {}, {}};
    const bool editReminder = r.category == editReminderCategory;
    if (editReminder) {
        notice.actions = {editOpenAction, QStringLiteral("編集する")};
        // Listening before the notice shows, so that no answer is missed.
        if (!m_answers && QCoreApplication::instance()) {
            m_answers = std::make_unique<DesktopNotifications::NoticeAnswers>();
            QObject::connect(m_answers.get(), &DesktopNotifications::NoticeAnswers::actionInvoked,
                             m_answers.get(), [this](quint32 id, const QString& key) { answered(id, key); });
            QObject::connect(m_answers.get(), &DesktopNotifications::NoticeAnswers::closed, m_answers.get(),
                             [this](quint32 id) { m_awaiting.remove(id); });
        }
    }
    const std::optional<quint32> id = DesktopNotifications::post(notice);
    // Only edit reminders that are being listened for are remembered. A failed post (no id) or no
    // listener leaves nothing awaiting, so waitForAnswers returns at once.
    if (id && editReminder && m_answers && m_answers->isListening()) {
        m_awaiting.insert(*id, r);
    }
    return id;
}

void AppNotifier::answered(quint32 id, const QString& actionKey) {
    const auto it = m_awaiting.constFind(id);
    if (it == m_awaiting.constEnd()) {
        return; // another program's notice, or one already answered
    }
    // Copied and erased before the handler runs, so a second answer for the same notice finds
    // nothing and does nothing.
    const ReminderRequest request = *it;
    m_awaiting.erase(it);
    if (actionKey == editOpenAction && m_editAction) {
        m_editAction(request);
    }
}

void AppNotifier::setEditActionHandler(std::function<void(const ReminderRequest&)> handler) {
    m_editAction = std::move(handler);
}

void AppNotifier::waitForAnswers(int timeoutMs) {
    if (m_awaiting.isEmpty() || !m_answers) {
        return;
    }
    QEventLoop loop;
    // Bounds the wait: if no answer or close arrives, the loop quits after timeoutMs.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto check = [this, &loop] {
        if (m_awaiting.isEmpty()) {
            loop.quit();
        }
    };
    // Queued: the answer is handled first, then the loop looks whether anything is left.
    QObject::connect(m_answers.get(), &DesktopNotifications::NoticeAnswers::actionInvoked, &loop, check,
                     Qt::QueuedConnection);
    QObject::connect(m_answers.get(), &DesktopNotifications::NoticeAnswers::closed, &loop, check,
                     Qt::QueuedConnection);
    limit.start(timeoutMs);
    loop.exec();
}

QString AppNotifier::notify(const QString& title, const QString& body) {
    // Nothing is awaited: the bus call's wait runs on a worker, never on the window's thread.
    DesktopNotifications::postInBackground(DesktopNotifications::Notice{title, body, {}, {}});
    // The identifier is made here, not taken from the notification service, and is stored nowhere.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void AppNotifier::syncLiveReminders(const QList<LiveReminderEntry>& entries) {
    QList<ReservedSlot> reserved;
    for (const LiveReminderEntry& e : entries) {
        reserved.append({e.id, e.title, e.slotStart});
    }
    syncLiveReminders(reserved, QDateTime::currentDateTime());
}

void AppNotifier::syncLiveReminders(const QList<ReservedSlot>& reserved, const QDateTime& now) {
    replaceFamily(liveReminderPrefix, ReminderPlanner::liveReminders(reserved, now));
}

void AppNotifier::syncEditReminders(const EditReminderInputs& inputs, const QDateTime& now) {
    replaceFamily(editReminderPrefix, ReminderPlanner::editReminders(inputs, now));
}

void AppNotifier::replaceFamily(const QString& prefix, const QList<ReminderRequest>& plan) {
    {
        // The lock is held only inside this block, so it is free again before timer work is
        // queued. Example: a store of a, b, c where only b has the prefix, with plan x, y, becomes
        // a, c, x, y.
        StoreFile store(m_storeFile);
        QList<ReminderRequest> kept;
        for (const ReminderRequest& r : store.read()) {
            if (!r.id.startsWith(prefix)) {
                kept.append(r);
            }
        }
        store.write(kept + plan);
    }
    if (!m_timers) {
        return;
    }
    probeTimers();
    std::shared_ptr<UserTimers> timers = m_timers;
    const QString program = m_program;
    // The job works on copies and jobs run one at a time, so the last sync's timers are the ones
    // left. Removing by prefix first drops timers that the new plan no longer has.
    m_timerWork.start([timers, prefix, plan, program, available = m_timersAvailable] {
        if (!available.get()) {
            return;
        }
        timers->removeByPrefix(prefix);
        for (const ReminderRequest& r : plan) {
            timers->schedule(r.id, r.fireAt, program, {QStringLiteral("--notify"), r.id});
        }
    });
}

bool AppNotifier::deliver(const QString& id, const QDateTime& now) {
    std::optional<ReminderRequest> found;
    {
        StoreFile store(m_storeFile);
        QList<ReminderRequest> all = store.read();
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all[i].id == id) {
                // Only the first match is taken. The rest is written back before posting, so a
                // repeated --notify or deliverDue does not post it twice.
                found = all.takeAt(i);
                break;
            }
        }
        if (!found) {
            return false;
        }
        store.write(all);
    }
    // A stale reminder is still removed from the store but is not posted; an invalid staleAfter
    // never goes stale.
    if (found->staleAfter.isValid() && found->staleAfter <= now) {
        return false;
    }
    post(*found);
    return true;
}

int AppNotifier::deliverDue(const QDateTime& now) {
    QList<ReminderRequest> due;
    {
        StoreFile store(m_storeFile);
        QList<ReminderRequest> waiting;
        bool changed = false;
        for (const ReminderRequest& r : store.read()) {
            // An invalid fireAt counts as due. Example at 10:00: fire 10:05 waits; fire 09:59,
            // stale 10:30 is posted; fire 09:00, stale 09:30 is dropped unposted.
            if (r.fireAt.isValid() && r.fireAt > now) {
                waiting.append(r);
                continue;
            }
            changed = true;
            if (!(r.staleAfter.isValid() && r.staleAfter <= now)) {
                due.append(r);
            }
        }
        if (changed) {
            store.write(waiting);
        }
    }
    for (const ReminderRequest& r : due) {
        post(r);
    }
    // Counts the reminders handed to post(), whether or not the service showed them.
    return int(due.size());
}

QList<ReminderRequest> AppNotifier::pending() const {
    StoreFile store(m_storeFile);
    return store.read();
}

void AppNotifier::waitForTimerWork() {
    m_timerWork.waitForDone();
}
