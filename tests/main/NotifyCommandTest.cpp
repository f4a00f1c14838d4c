// "zephil-studio --notify <id>", as a reminder's timer runs it: the real program against the stand-in
// notification server, with no display at all.

#include "guidance/AppNotifier.h"
#include "platform/AppPaths.h"
#include "support/FakeNotificationServer.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

// Outcome of one run; exitCode stays -1 when the program did not start, did not finish within 30
// s, or ended abnormally, so none of those can pass as a success.
struct NotifyRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program under the given root with no display; on a timeout it kills the process and
// returns the empty default run.
NotifyRun runProgram(const QString& root, const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZEPHIL_STUDIO_ROOT", root);
    // No display: a window (or any GUI application object) would fail to start.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // Set outright rather than only when missing, so an inherited offscreen platform cannot let a
    // window start quietly.
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(ZS_EXECUTABLE, arguments);
    NotifyRun run;
    if (!program.waitForStarted(10000) || !program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished(5000);
        return run;
    }
    // A crash gives -1 rather than whatever exit code Qt reports for it.
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromUtf8(program.readAllStandardOutput());
    run.err = QString::fromUtf8(program.readAllStandardError());
    return run;
}

// Finds the reminders store the program will use under root by switching AppPaths briefly, then
// restoring the previous root so the test process is left as it was.
QString storeUnder(const QString& root) {
    const QString previous = AppPaths::root();
    AppPaths::setRoot(root);
    const QString store =
        QDir(AppPaths::applicationSupportFolder()).filePath(QStringLiteral("Reminders/pending.json"));
    AppPaths::setRoot(previous);
    return store;
}

QStringList pendingIds(AppNotifier& notifier) {
    QStringList out;
    for (const ReminderRequest& r : notifier.pending()) {
        out << r.id;
    }
    return out;
}

} // namespace

TEST(NotifyCommand, aTimersLaunchPostsItsReminderOnceAndEndsWithoutAWindow) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus (scripts/test provides a private one)";
    }
    FakeNotificationServer server;
    ASSERT_TRUE(server.isRunning());
    const QString root = TestSupport::makeTemporaryFolder("notify");
    // This notifier shares the program's store path, so its pending list shows what the program
    // removed.
    AppNotifier notifier(storeUnder(root), nullptr, QStringLiteral("zephil-studio"));
    const QDateTime now = QDateTime::currentDateTime();
    notifier.syncLiveReminders(QList<ReservedSlot>{{"r1", "夜の部", now.addSecs(2 * 3600)}}, now);
    ASSERT_TRUE(pendingIds(notifier).contains("live-r1-60"));

    // The id given is one the sync above put in the pending list.
    const NotifyRun first = runProgram(root, {"--notify", "live-r1-60"});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_FALSE(first.out.contains("window shown"));
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received()[0].summary, QStringLiteral("生放送まで1時間"));
    EXPECT_EQ(pendingIds(notifier), (QStringList{"live-r1-30", "live-r1-10", "live-r1-5"}))
        << "delivered and forgotten; the others wait for their timers";

    // The same timer again, or one whose reminder a later sync removed: nothing is posted.
    EXPECT_EQ(runProgram(root, {"--notify=live-r1-60"}).exitCode, 0);
    EXPECT_EQ(server.received().size(), 1);

    // With no id at all, the program exits 1 and names the missing identifier on stderr.
    const NotifyRun missing = runProgram(root, {"--notify"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("識別子")) << missing.err.toStdString();
    EXPECT_EQ(server.received().size(), 1);
    QDir(root).removeRecursively();
}
