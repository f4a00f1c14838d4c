#include "guidance/AppNotifier.h"

#include "live/LiveStore.h"
#include "platform/AppPaths.h"
#include "platform/UserTimers.h"
#include "support/FakeNotificationServer.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QThread>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// Records what the notifier asks of the service manager.
class RecordedTimers : public UserTimers {
public:
    bool isAvailable = true;
    struct Entry {
        QString id;
        QDateTime fireAt;
        QString program;
        QStringList arguments;
    };
    bool available() override { return isAvailable; }
    bool schedule(const QString& id, const QDateTime& fireAt, const QString& program,
                  const QStringList& arguments) override {
        std::lock_guard lock(mutex);
        entries.append({id, fireAt, program, arguments});
        return true;
    }
    void removeByPrefix(const QString& prefix) override {
        std::lock_guard lock(mutex);
        removals << prefix;
        entries.removeIf([&](const Entry& e) { return e.id.startsWith(prefix); });
    }
    QStringList scheduledIds() override {
        std::lock_guard lock(mutex);
        QStringList ids;
        for (const Entry& e : entries) {
            ids << e.id;
        }
        return ids;
    }
    std::mutex mutex;
    QList<Entry> entries;
    QStringList removals;
};

const QDateTime now(QDate(2026, 5, 12), QTime(10, 0));

QStringList ids(const QList<ReminderRequest>& requests) {
    QStringList out;
    for (const ReminderRequest& r : requests) {
        out << r.id;
    }
    return out;
}

class AppNotifierTest : public ::testing::Test {
protected:
    QString store =
        QDir(TestSupport::makeTemporaryFolder(QStringLiteral("notifier"))).filePath("pending.json");
    std::shared_ptr<RecordedTimers> timers = std::make_shared<RecordedTimers>();
};

} // namespace

TEST_F(AppNotifierTest, EachSyncReplacesOnlyItsOwnFamilyInStoreAndTimers) {
    AppNotifier notifier(store, timers, QStringLiteral("/usr/bin/zephil-studio"));
    ASSERT_TRUE(notifier.usesTimers());
    notifier.syncLiveReminders(QList<ReservedSlot>{{"r1", "朝", now.addSecs(2 * 3600)}}, now);
    EditReminderInputs in;
    in.uneditedCount = 1;
    in.cadenceEnabled = false;
    notifier.syncEditReminders(in, now);
    notifier.waitForTimerWork();
    EXPECT_EQ(ids(notifier.pending()), (QStringList{"live-r1-60", "live-r1-30", "live-r1-10", "live-r1-5",
                                                    "edit-nudge-1", "edit-nudge-2", "edit-nudge-3"}));
    EXPECT_EQ(timers->scheduledIds(), ids(notifier.pending()));
    EXPECT_EQ(timers->entries[0].program, QStringLiteral("/usr/bin/zephil-studio"));
    EXPECT_EQ(timers->entries[0].arguments, (QStringList{"--notify", "live-r1-60"}));
    EXPECT_EQ(timers->entries[0].fireAt, now.addSecs(3600));

    // A slot that has gone: its reminders leave the store and the timers; the edit family stays.
    notifier.syncLiveReminders(QList<ReservedSlot>{{"r1", "朝", now.addSecs(-60)}}, now);
    in.masterEnabled = true;
    notifier.waitForTimerWork();
    EXPECT_EQ(ids(notifier.pending()), (QStringList{"edit-nudge-1", "edit-nudge-2", "edit-nudge-3"}));
    EXPECT_EQ(timers->scheduledIds(), ids(notifier.pending()));

    in.masterEnabled = false;
    notifier.syncEditReminders(in, now);
    notifier.waitForTimerWork();
    EXPECT_TRUE(notifier.pending().isEmpty());
    EXPECT_TRUE(timers->scheduledIds().isEmpty());
    EXPECT_EQ(timers->removals, (QStringList{"live-", "edit-", "live-", "edit-"}));
}

TEST_F(AppNotifierTest, WithoutAServiceManagerRemindersWaitInTheStoreOnly) {
    timers->isAvailable = false;
    AppNotifier notifier(store, timers, QStringLiteral("zephil-studio"));
    EXPECT_FALSE(notifier.usesTimers());
    notifier.syncLiveReminders(QList<ReservedSlot>{{"r1", "朝", now.addSecs(2 * 3600)}}, now);
    notifier.waitForTimerWork();
    EXPECT_EQ(notifier.pending().size(), 4);
    EXPECT_TRUE(timers->entries.isEmpty());
    EXPECT_TRUE(timers->removals.isEmpty());
}

TEST_F(AppNotifierTest, DueRemindersAreDeliveredOnceAndStaleOnesDropped) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus (scripts/test provides a private one)";
    }
    FakeNotificationServer server;
    ASSERT_TRUE(server.isRunning());
    AppNotifier notifier(store, nullptr, QStringLiteral("zephil-studio"));
    notifier.syncLiveReminders(QList<ReservedSlot>{{"r1", "朝の枠", now.addSecs(2 * 3600)}}, now);
    EditReminderInputs in;
    in.uneditedCount = 2;
    in.cadenceEnabled = false;
    notifier.syncEditReminders(in, now);

    // 70 minutes on: the 60-minute reminder is due.
    EXPECT_EQ(notifier.deliverDue(now.addSecs(70 * 60)), 1);
    EXPECT_EQ(notifier.deliverDue(now.addSecs(70 * 60)), 0);
    // Started days later: the slot has begun, so its reminders are dropped unposted; the first two nudges
    // (after 2 and 4 days) are posted.
    EXPECT_EQ(notifier.deliverDue(now.addDays(5)), 2);
    EXPECT_EQ(ids(notifier.pending()), QStringList{"edit-nudge-3"});

    // A timer's "--notify <id>": posted once, then forgotten.
    EXPECT_TRUE(notifier.deliver(QStringLiteral("edit-nudge-3"), now.addDays(6)));
    EXPECT_FALSE(notifier.deliver(QStringLiteral("edit-nudge-3"), now.addDays(6)));

    const QList<ReceivedNotice> got = server.received();
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got[0].summary, QStringLiteral("生放送まで1時間"));
    EXPECT_TRUE(got[0].actions.isEmpty());
    EXPECT_EQ(got[1].summary, QStringLiteral("未編集の収録が2件"));
    EXPECT_EQ(got[1].actions, (QStringList{"EDIT_OPEN", "編集する"}));

    notifier.notify(QStringLiteral("書き出しが完了しました"), QStringLiteral("番組.m4a"));
    ASSERT_EQ(server.received().size(), 5);
    EXPECT_EQ(server.received().last().body, QStringLiteral("番組.m4a"));
}

TEST_F(AppNotifierTest, AMissingNotificationServerFailsNobody) {
    AppNotifier notifier(store, nullptr, QStringLiteral("zephil-studio"));
    notifier.syncLiveReminders(QList<ReservedSlot>{{"r1", "朝", now.addSecs(2 * 3600)}}, now);
    EXPECT_FALSE(notifier.notify(QStringLiteral("t"), QStringLiteral("b")).isEmpty());
    // Delivered or not, a due reminder is taken from the store so that it is not repeated at every start.
    notifier.deliverDue(now.addSecs(100 * 60));
    EXPECT_EQ(ids(notifier.pending()), (QStringList{"live-r1-10", "live-r1-5"}));
}

TEST_F(AppNotifierTest, AnUnreadableStoreIsReplacedByTheNextSync) {
    QFile f(store);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("garbage");
    f.close();
    AppNotifier notifier(store, nullptr, QStringLiteral("zephil-studio"));
    EXPECT_TRUE(notifier.pending().isEmpty());
    notifier.syncLiveReminders(QList<ReservedSlot>{{"r1", "朝", now.addSecs(2 * 3600)}}, now);
    EXPECT_EQ(notifier.pending().size(), 4);
}

TEST_F(AppNotifierTest, LiveStoreEntriesConvertToSlots) {
    AppNotifier notifier(store, nullptr, QStringLiteral("zephil-studio"));
    const QDateTime start = QDateTime::currentDateTime().addSecs(3 * 3600);
    notifier.syncLiveReminders(QList<LiveReminderEntry>{{"abc", "生放送", start}});
    const QList<ReminderRequest> pending = notifier.pending();
    ASSERT_EQ(pending.size(), 4);
    EXPECT_EQ(pending[0].id, QStringLiteral("live-abc-60"));
    EXPECT_EQ(pending[0].body,
              QStringLiteral("「生放送」の生放送枠が近づいています。スタジオに入って準備しましょう。"));
}

// A service manager that takes its time: the question is asked off the caller's thread, once, and only when
// timers are needed; delivering never asks it.
TEST_F(AppNotifierTest, TheServiceManagerIsAskedOnTheWorkerNeverOnTheCallersThread) {
    class SlowTimers : public RecordedTimers {
    public:
        bool available() override {
            std::unique_lock lock(gate);
            askedOn = QThread::currentThread();
            ++asked;
            opened.wait(lock, [this] { return open; });
            return true;
        }
        std::mutex gate;
        std::condition_variable opened;
        bool open = false;
        QThread* askedOn = nullptr;
        int asked = 0;
    };
    auto slow = std::make_shared<SlowTimers>();
    AppNotifier notifier(store, slow, QStringLiteral("zephil-studio"));
    // Delivering ("--notify", the start-up) does not wait for the service manager.
    EXPECT_FALSE(notifier.deliver(QStringLiteral("live-x-60"), now));
    EXPECT_EQ(notifier.deliverDue(now), 0);
    // A sync returns while the service manager has not answered; its store is written at once.
    notifier.syncLiveReminders(QList<ReservedSlot>{{"r1", "朝", now.addSecs(2 * 3600)}}, now);
    EXPECT_EQ(notifier.pending().size(), 4);
    {
        std::lock_guard lock(slow->gate);
        slow->open = true;
    }
    slow->opened.notify_all();
    notifier.waitForTimerWork();
    EXPECT_TRUE(notifier.usesTimers());
    EXPECT_EQ(slow->asked, 1);
    EXPECT_NE(slow->askedOn, QThread::currentThread());
    EXPECT_EQ(slow->scheduledIds().size(), 4);
}

// Tests and throw-away runs (a root of their own) never reach the user's service manager, whose reminder
// timers belong to the real program: a sync there would remove them by prefix.
TEST_F(AppNotifierTest, UnderAThrowAwayRootTheProgramsNotifierUsesNoTimers) {
    ASSERT_FALSE(AppPaths::root().isEmpty());
    AppNotifier::resetShared();
    EXPECT_FALSE(AppNotifier::shared().usesTimers());
    EXPECT_TRUE(AppNotifier::shared().pending().isEmpty());
    AppNotifier::resetShared();
}
