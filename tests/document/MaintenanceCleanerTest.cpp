#include "document/MaintenanceCleaner.h"

#include "document/SharedInbox.h"
#include "platform/AppPaths.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace maintenance_cleaner_test {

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

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

void writeAt(const QString& path, const QByteArray& data, const QDateTime& when) {
    writeFile(path, data);
    touch(path, when);
}

// `size` bytes that differ from place to place and from seed to seed.
QByteArray patterned(qsizetype size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = char(x >> 24);
    }
    return data;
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
    writeAt(rec + "/rec-2026-12-14T02-04-00Z.wav", "first take", hoursBefore(50));
    writeAt(rec + "/rec-2026-12-14T02-04-00Z.safety.wav", "first safety", hoursBefore(50));
    writeAt(rec + "/rec-2026-12-13T09-00-00Z.m4a", "second take", hoursBefore(70));
    writeAt(rec + "/rec-2026-12-13T09-00-00Z.safety.wav", "second safety", hoursBefore(70));
    touch(rec + "/stt-leftover.wav", hoursBefore(30));
    touch(rec + "/stt-current.wav", hoursBefore(2));
    touch(rec, hoursBefore(80)); // the folder itself is old too

    // Only the second take was imported into a package.
    const QString audio = AppPaths::libraryFolder() + "/Show.corvale/Audio";
    QDir().mkpath(audio);
    writeAt(audio + "/rec-2026-12-13T09-00-00Z.m4a", "second take", hoursBefore(60));

    MaintenanceCleaner::cleanTemporaryFiles(24, launch);

    EXPECT_TRUE(exists(rec + "/rec-2026-12-14T02-04-00Z.wav"));
    EXPECT_TRUE(exists(rec + "/rec-2026-12-14T02-04-00Z.safety.wav"));
    EXPECT_FALSE(exists(rec + "/rec-2026-12-13T09-00-00Z.m4a"));
    EXPECT_FALSE(exists(rec + "/rec-2026-12-13T09-00-00Z.safety.wav"));
    EXPECT_FALSE(exists(rec + "/stt-leftover.wav"));
    EXPECT_TRUE(exists(rec + "/stt-current.wav"));
}

// A take goes only when a package holds that very take: the same size and content, whatever the name.
// A file of the same name proves nothing, and no link leads to a copy.
TEST(MaintenanceCleaner, aTakeGoesOnlyWhenAPackageHoldsItsContent) {
    const QString take = "rec-2026-12-14T02-04-00Z";
    // Long enough that only its beginning, its end and slices between them are compared.
    const QByteArray content = patterned(3 << 20, 1);
    QByteArray otherTail = content;
    otherTail[otherTail.size() - 10] = char(otherTail[otherTail.size() - 10] ^ 0x5a);

    struct Case {
        const char* label;
        bool takeFileLeft; // false: a killed take of which only the safety copy is left
        // Fills the package's "Audio" folder (`audio`); `rec` is the recordings folder.
        std::function<void(const QString& audio, const QString& rec)> fill;
        bool removed;
    };
    const Case cases[] = {
        {"no package holds it", true, [](const QString&, const QString&) {}, false},
        {"another take of the same name", true,
         [&](const QString& audio, const QString&) { writeFile(audio + "/" + take + ".wav", "other"); },
         false},
        {"the same name and size, another end", true,
         [&](const QString& audio, const QString&) { writeFile(audio + "/" + take + ".wav", otherTail); },
         false},
        {"its copy under its own name", true,
         [&](const QString& audio, const QString&) { writeFile(audio + "/" + take + ".wav", content); },
         true},
        {"its copy under a numbered name", true,
         [&](const QString& audio, const QString&) { writeFile(audio + "/" + take + "-2.wav", content); },
         true},
        {"a link in the package to the take", true,
         [&](const QString& audio, const QString& rec) {
             QFile::link(rec + "/" + take + ".wav", audio + "/" + take + ".wav");
         },
         false},
        {"an \"Audio\" folder that is a link to the recordings", true,
         [&](const QString& audio, const QString& rec) {
             QDir(audio).removeRecursively();
             QFile::link(rec, audio);
         },
         false},
        {"a killed take: a take of the same name", false,
         [&](const QString& audio, const QString&) {
             writeFile(audio + "/" + take + ".m4a", "other");
             writeFile(audio + "/" + take + ".wav", "other");
         },
         false},
        {"a killed take: its safety copy taken in", false,
         [&](const QString& audio, const QString&) {
             writeFile(audio + "/" + take + ".safety.wav", patterned(1 << 20, 2));
         },
         true},
    };
    for (const Case& c : cases) {
        TestSupport::ScopedTestRoot root;
        const QString rec = AppPaths::recordingsFolder();
        const QString audio = AppPaths::libraryFolder() + "/Show.corvale/Audio";
        QDir().mkpath(rec);
        QDir().mkpath(audio);
        if (c.takeFileLeft) {
            writeAt(rec + "/" + take + ".wav", content, hoursBefore(50));
        }
        writeAt(rec + "/" + take + ".safety.wav", patterned(1 << 20, 2), hoursBefore(50));
        c.fill(audio, rec);

        MaintenanceCleaner::cleanTemporaryFiles(24, launch);

        if (c.takeFileLeft) {
            EXPECT_EQ(exists(rec + "/" + take + ".wav"), !c.removed) << c.label;
        }
        EXPECT_EQ(exists(rec + "/" + take + ".safety.wav"), !c.removed) << c.label;
    }
}

TEST(MaintenanceCleaner, theFilesOfATakeGoTogetherOnceAllAreOld) {
    TestSupport::ScopedTestRoot root;
    const QString rec = AppPaths::recordingsFolder();
    const QString audio = AppPaths::libraryFolder() + "/Show.corvale/Audio";
    QDir().mkpath(audio);
    QDir().mkpath(rec);
    // Imported, but its safety copy was still written to an hour ago: both stay for now.
    writeAt(rec + "/rec-a.m4a", "take a", hoursBefore(50));
    writeAt(rec + "/rec-a.safety.wav", "safety a", hoursBefore(1));
    writeFile(audio + "/rec-a.m4a", "take a");
    // Imported, with the marker of its recovery and a rewrite left behind: all of it goes.
    writeAt(rec + "/rec-b.m4a", "take b", hoursBefore(50));
    writeAt(rec + "/rec-b.safety.wav", "safety b", hoursBefore(50));
    writeAt(rec + "/rec-b.m4a.recording", "{}", hoursBefore(50));
    writeAt(rec + "/rec-b.m4a.part", "part", hoursBefore(50));
    writeFile(audio + "/rec-b.m4a", "take b");

    MaintenanceCleaner::cleanTemporaryFiles(24, launch);

    EXPECT_TRUE(exists(rec + "/rec-a.m4a"));
    EXPECT_TRUE(exists(rec + "/rec-a.safety.wav"));
    EXPECT_EQ(QDir(rec).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"rec-a.m4a", "rec-a.safety.wav"}));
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

} // namespace maintenance_cleaner_test
