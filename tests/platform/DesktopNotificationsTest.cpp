/*
 * Checks desktop notices and reminder timers against the user's session bus. Posting is tested
 * against a fake notification server that records what it receives. It is also tested with no
 * server, where a post must give no id and return quickly. Unit names made from awkward
 * identifiers must be plain ASCII under a fixed prefix and must read back to the same identifier.
 * Real transient timers are scheduled, listed and removed through the user service manager, and
 * each test that needs a bus, a server or a service manager skips when it is absent.
 */
#include "platform/DesktopNotifications.h"

#include "platform/UserTimers.h"
#include "support/FakeNotificationServer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QElapsedTimer>
#include <QUuid>
#include <gtest/gtest.h>

namespace {

// Both notice tests hang on this: without a session bus connection the posting test skips, while
// the no-server test still runs.
bool haveSessionBus() {
    return QDBusConnection::sessionBus().isConnected();
}

} // namespace

TEST(DesktopNotifications, PostsTheNoticeToTheServerOnTheSessionBus) {
    if (!haveSessionBus()) {
        GTEST_SKIP() << "no session bus (scripts/test provides a private one)";
    }
    FakeNotificationServer server;
    ASSERT_TRUE(server.isRunning());
    // serviceAvailable can only report true once the fake server holds the name, which is why it
    // follows the isRunning check.
    EXPECT_TRUE(DesktopNotifications::serviceAvailable());

    // No application name or desktop entry is passed here, so the checks on appName and the
    // desktop-entry hint show what post fills in by itself; the fourth field arrives as the
    // category hint.
    const auto id = DesktopNotifications::post({QStringLiteral("生放送まで5分"),
                                                QStringLiteral("「朝の枠」の生放送枠が近づいています。"),
                                                {QStringLiteral("default"), QStringLiteral("編集する")},
                                                QStringLiteral("im.received")});
    ASSERT_TRUE(id.has_value());

    const QList<ReceivedNotice> got = server.received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].appName, QStringLiteral("Zephil Studio"));
    EXPECT_EQ(got[0].summary, QStringLiteral("生放送まで5分"));
    EXPECT_EQ(got[0].body, QStringLiteral("「朝の枠」の生放送枠が近づいています。"));
    EXPECT_EQ(got[0].actions, (QStringList{QStringLiteral("default"), QStringLiteral("編集する")}));
    EXPECT_EQ(got[0].hints.value(QStringLiteral("category")).toString(), QStringLiteral("im.received"));
    EXPECT_EQ(got[0].hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("zephil-studio"));
}

TEST(DesktopNotifications, WithoutAServerNothingFailsAndNoIdIsGiven) {
    // With no session bus at all, or a bus on which no server holds the name.
    if (haveSessionBus() && DesktopNotifications::serviceAvailable()) {
        GTEST_SKIP() << "a notification server is running on this bus";
    }
    EXPECT_FALSE(DesktopNotifications::serviceAvailable());
    QElapsedTimer clock;
    clock.start();
    // The 1000 passed here and the 5000 ms bound on the clock show that a post with no one to
    // answer returns instead of waiting on a reply.
    EXPECT_FALSE(
        DesktopNotifications::post({QStringLiteral("t"), QStringLiteral("b"), {}, {}}, 1000).has_value());
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST(SystemdUserTimers, UnitNamesStandForAnyIdentifierAndReadBack) {
    SystemdUserTimers timers;
    // Slashes, dots, spaces, shell characters and non-ASCII text go in, and each must still give a
    // unit name of ASCII letters, digits and hyphens.
    const QStringList ids{QStringLiteral("live-r1-60"), QStringLiteral("edit-cad-番組/../x-0-3"),
                          QStringLiteral("edit nudge;rm -rf ~"), QStringLiteral("8b0d1a4e-uuid")};
    for (const QString& id : ids) {
        const QString unit = timers.unitName(id);
        EXPECT_TRUE(unit.startsWith(QStringLiteral("zephil-reminder-"))) << unit.toStdString();
        for (const QChar c : unit) {
            EXPECT_TRUE((c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-'))
                << unit.toStdString();
        }
        // idFromUnit takes the unit with its .timer suffix and must return exactly the identifier
        // that unitName started from.
        EXPECT_EQ(timers.idFromUnit(unit + QStringLiteral(".timer")), id);
    }
    // Units that are not ours, or are damaged, stand for nothing.
    for (const QString& unit :
         {QStringLiteral("dbus.service"), QStringLiteral("zephil-reminder-abc.timer"),
          QStringLiteral("zephil-reminder-zz.timer"), QStringLiteral("zephil-reminder-.timer")}) {
        EXPECT_TRUE(timers.idFromUnit(unit).isEmpty()) << unit.toStdString();
    }
}

TEST(SystemdUserTimers, ARealTransientTimerIsScheduledListedAndRemovedByPrefix) {
    // A random prefix for each run keeps these timers apart from any others on the user's manager,
    // so the listing and removal below see only this run's two.
    const QString prefix =
        QStringLiteral("zs-test-") + QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral("-");
    SystemdUserTimers timers(prefix);
    if (!timers.available()) {
        GTEST_SKIP() << "no user service manager reachable";
    }
    // Two days ahead, so neither timer fires while the test runs.
    const QDateTime later = QDateTime::currentDateTime().addDays(2);
    ASSERT_TRUE(timers.schedule(QStringLiteral("live-a-60"), later, QStringLiteral("/bin/true"), {}));
    ASSERT_TRUE(timers.schedule(QStringLiteral("edit-nudge-1"), later, QStringLiteral("/bin/true"), {}));
    QStringList ids = timers.scheduledIds();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("edit-nudge-1"), QStringLiteral("live-a-60")}));

    timers.removeByPrefix(QStringLiteral("live-"));
    EXPECT_EQ(timers.scheduledIds(), QStringList{QStringLiteral("edit-nudge-1")});
    // An empty prefix matches every identifier, so this removes what is left of this run's timers
    // and leaves none behind.
    timers.removeByPrefix(QString());
    EXPECT_TRUE(timers.scheduledIds().isEmpty());
}
