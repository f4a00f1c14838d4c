#include "document/MaintenanceCleaner.h"

#include "document/SharedInbox.h"
#include "platform/AppPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace {

const QDateTime launch = QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);

void touch(const QString& path, const QDateTime& when) {
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const qint64 ms = when.toMSecsSinceEpoch();
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    times[0].tv_usec = times[1].tv_usec = (ms % 1000) * 1000;
    ASSERT_EQ(::lutimes(QFile::encodeName(path).constData(), times), 0);
}

QDateTime hoursBefore(double hours) {
    return launch.addMSecs(qint64(-hours * 3600 * 1000));
}

bool exists(const QString& path) {
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

TEST(MaintenanceCleaner, removesEntriesStrictlyOlderThanTheCutoff) {
    TestSupport::ScopedTestRoot root;
    const QString tmp = AppPaths::temporaryFolder();
    touch(tmp + "/old.wav", hoursBefore(25));
    touch(tmp + "/recent.wav", hoursBefore(23));
    touch(tmp + "/boundary.wav", hoursBefore(24));
    QDir().mkpath(tmp + "/job");
    touch(tmp + "/job/fresh.srt", hoursBefore(1));
    touch(tmp + "/job", hoursBefore(30)); // judged by its own date, not its contents

    MaintenanceCleaner::cleanTemporaryFiles(24, launch);

    EXPECT_FALSE(exists(tmp + "/old.wav"));
    EXPECT_TRUE(exists(tmp + "/recent.wav"));
    EXPECT_TRUE(exists(tmp + "/boundary.wav"));
    EXPECT_FALSE(exists(tmp + "/job"));
}

TEST(MaintenanceCleaner, neverFollowsLinksNorLeavesItsOwnFolder) {
    TestSupport::ScopedTestRoot root;
    const QString tmp = AppPaths::temporaryFolder();
    const QString outside = TestSupport::makeTemporaryFolder("outside");
    touch(outside + "/precious.txt", hoursBefore(100));
    touch(outside, hoursBefore(100));
    ASSERT_TRUE(QFile::link(outside, tmp + "/link-to-outside"));
    touch(tmp + "/link-to-outside", hoursBefore(48));

    MaintenanceCleaner::cleanTemporaryFiles(24, launch);

    EXPECT_FALSE(exists(tmp + "/link-to-outside")); // the old link itself goes
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));
    QDir(outside).removeRecursively();
}

TEST(MaintenanceCleaner, keepsTakesThatNoPackageHolds) {
    TestSupport::ScopedTestRoot root;
    const QString rec = AppPaths::recordingsFolder();
    QDir().mkpath(rec);
    touch(rec + "/rec-2026-12-14T02-04-00Z.wav", hoursBefore(50));
    touch(rec + "/rec-2026-12-14T02-04-00Z.safety.wav", hoursBefore(50));
    touch(rec + "/rec-2026-12-13T09-00-00Z.m4a", hoursBefore(70));
    touch(rec + "/rec-2026-12-13T09-00-00Z.safety.wav", hoursBefore(70));
    touch(rec + "/stt-leftover.wav", hoursBefore(30));
    touch(rec + "/stt-current.wav", hoursBefore(2));
    touch(rec, hoursBefore(80)); // the folder itself is old too

    // Only the second take was imported into a package.
    const QString audio = AppPaths::libraryFolder() + "/Show.corvale/Audio";
    QDir().mkpath(audio);
    touch(audio + "/rec-2026-12-13T09-00-00Z.m4a", hoursBefore(60));

    MaintenanceCleaner::cleanTemporaryFiles(24, launch);

    EXPECT_TRUE(exists(rec + "/rec-2026-12-14T02-04-00Z.wav"));
    EXPECT_TRUE(exists(rec + "/rec-2026-12-14T02-04-00Z.safety.wav"));
    EXPECT_FALSE(exists(rec + "/rec-2026-12-13T09-00-00Z.m4a"));
    EXPECT_FALSE(exists(rec + "/rec-2026-12-13T09-00-00Z.safety.wav"));
    EXPECT_FALSE(exists(rec + "/stt-leftover.wav"));
    EXPECT_TRUE(exists(rec + "/stt-current.wav"));
}

TEST(MaintenanceCleaner, ancientEntryGoesAndAMissingRecordingsFolderIsFine) {
    TestSupport::ScopedTestRoot root;
    const QString tmp = AppPaths::temporaryFolder();
    // A dangling link has a readable date of its own; a date in the far past stands for an unreadable one.
    touch(tmp + "/ancient.bin", QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    EXPECT_FALSE(QFileInfo::exists(AppPaths::recordingsFolder()));
    MaintenanceCleaner::cleanTemporaryFiles(24, launch);
    EXPECT_FALSE(exists(tmp + "/ancient.bin"));
}

TEST(SharedInbox, listsVisibleEntriesInNameOrder) {
    TestSupport::ScopedTestRoot root;
    const auto inbox = SharedInbox::inboxURL();
    ASSERT_TRUE(inbox.has_value());
    EXPECT_TRUE(SharedInbox::pending().isEmpty());
    touch(*inbox + "/.DS_Store", launch);
    touch(*inbox + "/b.mov", launch);
    touch(*inbox + "/a.m4a", launch);
    EXPECT_EQ(SharedInbox::pending(), (QStringList{*inbox + "/a.m4a", *inbox + "/b.mov"}));
    EXPECT_EQ(QFile::permissions(*inbox) & (QFile::ReadOther | QFile::ReadGroup), 0);
}
