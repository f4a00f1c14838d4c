// A helper a test starts ends with the test program when that is killed, not only when it ends well.

#include "support/HelperProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Running and not a zombie waiting for its reaper.
bool alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray line = stat.readAll();
    // The command name in the stat line is in parentheses and may itself contain ')', so the last
    // ')' is used. The state letter follows it after one space, and "Z" marks a zombie.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) != "Z";
}

} // namespace

// The owner the test below starts and kills: it starts a helper and waits.
TEST(HelperProcess, DISABLED_owner) {
    // Runs only when the test below starts it with this variable set; a plain run with disabled
    // tests switched on skips it.
    if (qEnvironmentVariableIsEmpty("ZS_HELPER_OWNER")) {
        GTEST_SKIP();
    }
    QProcess helper;
    HelperProcess::endWithThisProgram(helper);
    helper.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(helper.waitForStarted());
    // The parent reads the pid from this line through a pipe, where stdout is fully buffered, so
    // the line is flushed at once.
    std::printf("helper %lld\n", static_cast<long long>(helper.processId()));
    std::fflush(stdout);
    QThread::sleep(600);
}

TEST(HelperProcess, aHelperEndsWhenItsOwnerIsKilled) {
    // Both an uncatchable and a catchable signal must end the helper.
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        QProcess owner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZS_HELPER_OWNER"), QStringLiteral("1"));
        owner.setProcessEnvironment(env);
        owner.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=HelperProcess.DISABLED_owner"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(owner.waitForStarted());
        qint64 helper = 0;
        QByteArray out;
        const QDeadlineTimer started(30'000);
        while (helper == 0 && !started.hasExpired() && owner.state() == QProcess::Running) {
            owner.waitForReadyRead(100);
            out += owner.readAllStandardOutput();
            const qsizetype at = out.indexOf("helper ");
            // A pid is read only once its newline has arrived, so a number split across reads is
            // never taken short; 7 is the length of "helper ".
            if (at >= 0 && out.indexOf('\n', at) > at) {
                helper = out.mid(at + 7, out.indexOf('\n', at) - at - 7).toLongLong();
            }
        }
        ASSERT_GT(helper, 0) << out.toStdString();
        EXPECT_TRUE(alive(helper));
        ::kill(pid_t(owner.processId()), signal);
        ASSERT_TRUE(owner.waitForFinished(10'000));
        const QDeadlineTimer gone(10'000);
        while (alive(helper) && !gone.hasExpired()) {
            QThread::msleep(20);
        }
        EXPECT_FALSE(alive(helper)) << "the helper outlived its killed owner";
        // A helper that outlived its owner is killed here, so a failing run leaves no ten-minute
        // sleep behind.
        if (alive(helper)) {
            ::kill(pid_t(helper), SIGKILL);
        }
    }
}
