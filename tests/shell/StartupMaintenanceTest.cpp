// The housekeeping of a launch: the repair of unfinished takes ends before the sweep of temporary files
// begins, on a thread of its own.

#include "shell/StartupMaintenance.h"

#include "app/QtPrinters.h"
#include "audio/RecordingRecovery.h"
#include "platform/AppPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMutex>
#include <QThread>
#include <QtEndian>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/time.h>

namespace {

// A mono 16-bit WAV of `frames` frames whose header states none, as a recorder killed before its first
// header update leaves it.
void writeUnfinishedWav(const QString& path, int frames) {
    QByteArray h;
    auto u32 = [&h](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        h.append(b, 4);
    };
    auto u16 = [&h](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        h.append(b, 2);
    };
    h.append("RIFF");
    u32(36);
    h.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    h.append("data");
    u32(0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(h + QByteArray(frames * 2, '\x10'));
}

// The data size the header of a WAV states.
quint32 statedDataBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray head = f.read(64);
    const qsizetype data = head.indexOf("data");
    return data < 0 ? 0 : qFromLittleEndian<quint32>(head.constData() + data + 4);
}

void backdate(const QString& path, int hours) {
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec =
        QDateTime::currentDateTimeUtc().addSecs(-hours * 3600).toSecsSinceEpoch();
    times[0].tv_usec = times[1].tv_usec = 0;
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

template <class T> void waitFor(QFuture<T> future) {
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    watcher.waitForFinished();
}

} // namespace

TEST(StartupMaintenance, theSweepBeginsOnlyWhenTheRepairHasEndedAndNeitherRunsOnTheCaller) {
    QMutex mutex;
    QStringList events;
    std::atomic<bool> callerReturned = false;
    QThread* caller = QThread::currentThread();
    std::atomic<bool> ranOnCaller = false;
    auto note = [&](const QString& what) {
        QMutexLocker lock(&mutex);
        events << what;
        if (QThread::currentThread() == caller) {
            ranOnCaller = true;
        }
    };
    StartupMaintenance::Steps steps;
    steps.repairUnfinishedTakes = [&] {
        note("repair begins");
        // A slow repair: a sweep started beside it would begin meanwhile.
        QThread::msleep(300);
        note(callerReturned ? "repair ends after start() returned" : "repair ends before start() returned");
        return QList<RecoveredTake>();
    };
    steps.sweepTemporaryFiles = [&] {
        note("sweep begins");
        note(QThread::currentThread()->priority() == QThread::LowestPriority ? "sweep at lowest priority"
                                                                             : "sweep at another priority");
    };
    auto done = StartupMaintenance::start(steps).done;
    callerReturned = true;
    waitFor(done);
    EXPECT_EQ(events.join(" / "), "repair begins / repair ends after start() returned / sweep begins / "
                                  "sweep at lowest priority");
    EXPECT_FALSE(ranOnCaller);
}

TEST(StartupMaintenance, aRepairThatFailsStillLetsTheSweepRun) {
    bool swept = false;
    StartupMaintenance::Steps steps;
    steps.repairUnfinishedTakes = []() -> QList<RecoveredTake> { throw std::runtime_error("壊れた印"); };
    steps.sweepTemporaryFiles = [&] { swept = true; };
    waitFor(StartupMaintenance::start(steps).done);
    EXPECT_TRUE(swept);
}

// An old take that a package already holds, cut short by a crash: the sweep would remove it as an imported
// take if it judged it before the repair; repaired first, it is whole and dated now, and stays.
TEST(StartupMaintenance, anUnfinishedTakeIsRepairedBeforeTheSweepJudgesIt) {
    TestSupport::ScopedTestRoot root;
    const QString recordings = AppPaths::recordingsFolder();
    ASSERT_TRUE(QDir().mkpath(recordings));
    const QString take = recordings + "/rec-1.wav";
    writeUnfinishedWav(take, 16000);
    const QString marker = RecordingRecovery::writeMarker(take, QString());
    ASSERT_FALSE(marker.isEmpty());
    const QString package = AppPaths::libraryFolder() + "/番組.corvale/Audio";
    ASSERT_TRUE(QDir().mkpath(package));
    QFile::copy(take, package + "/rec-1.wav");
    const QString junk = AppPaths::temporaryFolder() + "/export-old.m4a";
    QFile(junk).open(QIODevice::WriteOnly);
    for (const QString& path : {take, marker, junk}) {
        backdate(path, 48);
    }

    const auto started = StartupMaintenance::start();
    waitFor(started.done);
    const auto repaired = started.repaired;

    ASSERT_TRUE(QFileInfo::exists(take)) << "the take was swept before its repair";
    ASSERT_EQ(repaired.result().size(), 1) << "the repaired take is handed on, to be offered to the user";
    EXPECT_EQ(repaired.result()[0].usablePath(), take);
    EXPECT_EQ(statedDataBytes(take), 16000u * 2) << "the header states every frame on disk";
    EXPECT_FALSE(QFileInfo::exists(marker)) << "the repaired take's marker is gone";
    EXPECT_FALSE(QFileInfo::exists(junk)) << "old temporary files are swept";
}
