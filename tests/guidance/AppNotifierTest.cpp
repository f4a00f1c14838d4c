#include "guidance/AppNotifier.h"

#include "live/LiveStore.h"
#include "platform/AppPaths.h"
#include "platform/UserTimers.h"
#include "support/FakeNotificationServer.h"
#include "support/RecordedTimers.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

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
    EXPECT_EQ(timers->entries()[0].program, QStringLiteral("/usr/bin/zephil-studio"));
    EXPECT_EQ(timers->entries()[0].arguments, (QStringList{"--notify", "live-r1-60"}));
    EXPECT_EQ(timers->entries()[0].fireAt, now.addSecs(3600));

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
    EXPECT_EQ(timers->removals(), (QStringList{"live-", "edit-", "live-", "edit-"}));
}

TEST_F(AppNotifierTest, WithoutAServiceManagerRemindersWaitInTheStoreOnly) {
    timers->isAvailable = false;
    AppNotifier notifier(store, timers, QStringLiteral("zephil-studio"));
    EXPECT_FALSE(notifier.usesTimers());
    notifier.syncLiveReminders(QList<ReservedSlot>{{"r1", "朝", now.addSecs(2 * 3600)}}, now);
    notifier.waitForTimerWork();
    EXPECT_EQ(notifier.pending().size(), 4);
    EXPECT_TRUE(timers->entries().isEmpty());
    EXPECT_TRUE(timers->removals().isEmpty());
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

    // An immediate notice is not waited for: it arrives a moment later, with no action to answer.
    notifier.notify(QStringLiteral("書き出しが完了しました"), QStringLiteral("番組.m4a"));
    QElapsedTimer clock;
    clock.start();
    while (server.received().size() < 5 && clock.elapsed() < 5000) {
        QThread::msleep(10);
    }
    ASSERT_EQ(server.received().size(), 5);
    EXPECT_EQ(server.received().last().summary, QStringLiteral("書き出しが完了しました"));
    EXPECT_EQ(server.received().last().body, QStringLiteral("番組.m4a"));
    EXPECT_TRUE(server.received().last().actions.isEmpty());
}

TEST_F(AppNotifierTest, EditOnAnEditReminderReachesTheHandlerWithTheReminder) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus (scripts/test provides a private one)";
    }
    FakeNotificationServer server;
    ASSERT_TRUE(server.isRunning());
    AppNotifier notifier(store, nullptr, QStringLiteral("zephil-studio"));
    QList<ReminderRequest> chosen;
    notifier.setEditActionHandler([&chosen](const ReminderRequest& r) { chosen << r; });
    EditReminderInputs in;
    in.uneditedCount = 1;
    in.cadenceEnabled = false;
    in.uneditedProject = QStringLiteral("/home/a/Documents/Library/収録 1.corvale");
    notifier.syncEditReminders(in, now);
    notifier.syncLiveReminders(QList<ReservedSlot>{{"r1", "朝の枠", now.addSecs(2 * 3600)}}, now);

    // The live reminder offers nothing to choose; the first nudge does.
    EXPECT_EQ(notifier.deliverDue(now.addSecs(70 * 60)), 1);
    EXPECT_FALSE(notifier.isAwaitingAnswers());
    EXPECT_TRUE(notifier.deliver(QStringLiteral("edit-nudge-1"), now.addDays(2)));
    EXPECT_TRUE(notifier.isAwaitingAnswers());
    const quint32 nudge = quint32(server.received().size());

    const auto settle = [&notifier, &chosen](qsizetype count) {
        QElapsedTimer clock;
        clock.start();
        while (chosen.size() < count && notifier.isAwaitingAnswers() && clock.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    };
    // Another program's notice, and another answer of this one, change nothing.
    server.invokeAction(nudge + 40, QStringLiteral("EDIT_OPEN"));
    server.invokeAction(nudge, QStringLiteral("default"));
    settle(1);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_FALSE(notifier.isAwaitingAnswers()) << "an answered notice is not answered twice";

    EXPECT_TRUE(notifier.deliver(QStringLiteral("edit-nudge-2"), now.addDays(4)));
    server.invokeAction(quint32(server.received().size()), QStringLiteral("EDIT_OPEN"));
    settle(1);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].id, QStringLiteral("edit-nudge-2"));
    EXPECT_EQ(chosen[0].project, in.uneditedProject);

    // A notice closed unanswered is forgotten, and the "--notify" process waiting on it ends.
    EXPECT_TRUE(notifier.deliver(QStringLiteral("edit-nudge-3"), now.addDays(6)));
    server.close(quint32(server.received().size()));
    notifier.waitForAnswers(10000);
    EXPECT_FALSE(notifier.isAwaitingAnswers());
    EXPECT_EQ(chosen.size(), 1);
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
