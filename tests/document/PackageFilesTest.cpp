/*
 * Exercises the package's file naming and copying rules on real temporary folders, then the media
 * probe on generated files. The naming tests go from the pure numbering rule, to reservations that
 * create empty files so a later call sees them, to many threads reserving at once. The copy tests
 * check that a finished copy fills the reserved name whole and that a failed one throws a
 * file-domain error and leaves the old content. The two helpers are shared by every test below
 * them.
 */
#include "document/PackageFiles.h"

#include "Fixtures.h"
#include "document/DocumentErrors.h"
#include "document/MediaProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace package_files_test {

namespace {

// A file that cannot be opened reads as an empty array, so a missing file shows up as a failed
// comparison and does not stop the test.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns from the helper only; the calling test carries on after a
// failed open.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

// Number 1 keeps the preferred name, and higher numbers go before the last extension only:
// "interview.final.wav" with 2 becomes "interview.final-2.wav".
TEST(PackageFiles, hyphenRuleNumbersBeforeTheLastExtension) {
    struct Case {
        QString preferred;
        int n;
        QString expected;
    };
    const Case cases[] = {
        {"talk.wav", 1, "talk.wav"},
        {"talk.wav", 2, "talk-2.wav"},
        {"talk.wav", 3, "talk-3.wav"},
        {"interview.final.wav", 2, "interview.final-2.wav"},
        // A name without extension is numbered without a trailing full stop, which no stored name may end
        // with.
        {"take", 2, "take-2"},
        {"clip.mov", 10, "clip-10.mov"},
    };
    for (const auto& c : cases) {
        // The streamed preferred name marks which row of the table failed.
        EXPECT_EQ(PackageFiles::hyphenCandidate(c.preferred, c.n), c.expected) << c.preferred.toStdString();
    }
}

// Worked through: talk.wav is on disk, so the first call reserves talk-2.wav; the second sees
// talk.wav and talk-2.wav on disk and talk-3.wav taken by the predicate, so it gets talk-4.wav.
TEST(PackageFiles, reservationSkipsNamesOnDiskAndNamesTakenElsewhere) {
    const QString folder = TestSupport::makeTemporaryFolder();
    writeFile(folder + "/talk.wav", "x");
    EXPECT_EQ(PackageFiles::reserveName(folder, "talk.wav"), "talk-2.wav");
    EXPECT_EQ(
        PackageFiles::reserveName(folder, "talk.wav", [](const QString& n) { return n == "talk-3.wav"; }),
        "talk-4.wav");
    // The reservation is a real, empty file: the first file is untouched.
    EXPECT_EQ(readAll(folder + "/talk.wav"), "x");
    EXPECT_TRUE(QFile::exists(folder + "/talk-2.wav"));
}

TEST(PackageFiles, concurrentReservationsNeverShareAName) {
    const QString folder = TestSupport::makeTemporaryFolder();
    QMutex mutex;
    QStringList names;
    QList<QThread*> threads;
    for (int t = 0; t < 8; ++t) {
        // The mutex guards only the shared list, not reserveName, so any uniqueness has to come
        // from reserveName itself.
        threads << QThread::create([&] {
            for (int i = 0; i < 10; ++i) {
                const QString name = PackageFiles::reserveName(folder, "clip.mov");
                QMutexLocker lock(&mutex);
                names << name;
            }
        });
        threads.back()->start();
    }
    for (QThread* t : threads) {
        // Each thread is waited for before it is deleted, because a QThread must not be destroyed
        // while it still runs.
        t->wait();
        delete t;
    }
    EXPECT_EQ(names.size(), 80);
    // Eight threads times ten calls gives 80 names, and the set of them must also hold 80, so no
    // two calls returned the same name.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 80);
}

TEST(PackageFiles, copyReplacesTheReservationWholeAndLeavesNoPartialFile) {
    const QString folder = TestSupport::makeTemporaryFolder();
    const QString source = folder + "/source.bin";
    // A 3 << 20 byte source, 3,145,728 bytes, is large enough that the copy is not a single small
    // write.
    writeFile(source, QByteArray(3 << 20, 'a'));
    QDir().mkpath(folder + "/Audio");
    const QString name = PackageFiles::reserveName(folder + "/Audio", "source.bin");
    PackageFiles::copyReplacing(source, folder + "/Audio/" + name);
    EXPECT_EQ(readAll(folder + "/Audio/" + name), readAll(source));
    // The Audio folder was empty, so the reservation took the preferred name unchanged, and the
    // hidden-files count of one shows no side file was left beside it.
    EXPECT_EQ(PackageFiles::listNames(folder + "/Audio"), QStringList{"source.bin"});
    EXPECT_EQ(QDir(folder + "/Audio").entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(PackageFiles, failedCopyThrowsAndKeepsTheDestination) {
    const QString folder = TestSupport::makeTemporaryFolder();
    writeFile(folder + "/keep.wav", "old");
    try {
        PackageFiles::copyReplacing(folder + "/missing.wav", folder + "/keep.wav");
        FAIL() << "a missing source must fail";
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), DocumentErrors::fileDomain);
        // The localized description must end with the ideographic full stop "。".
        EXPECT_TRUE(e.localizedDescription().endsWith(QStringLiteral("。")));
    }
    EXPECT_EQ(readAll(folder + "/keep.wav"), "old");
    // The old content and a file count of one show that the failed copy left no partial or
    // temporary file in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(MediaProbe, readsStreamsAndPictureSize) {
    const QString folder = TestSupport::makeTemporaryFolder();
    ASSERT_TRUE(Fixtures::movie(folder + "/clip.mp4", 320, 240, true));
    ASSERT_TRUE(Fixtures::movie(folder + "/silent.mp4", 176, 144, false));
    ASSERT_TRUE(Fixtures::sineWav(folder + "/four.wav", 4, 0.2, 44100));
    writeFile(folder + "/notes.txt", "nothing to see here\n");

    const auto clip = MediaProbe::probe(folder + "/clip.mp4");
    EXPECT_TRUE(clip.opened);
    EXPECT_EQ(clip.videoStreams, 1);
    EXPECT_EQ(clip.audioStreams, 1);
    EXPECT_EQ(clip.width, 320);
    EXPECT_EQ(clip.height, 240);
    EXPECT_EQ(clip.audioChannels, 2);

    const auto silent = MediaProbe::probe(folder + "/silent.mp4");
    EXPECT_EQ(silent.videoStreams, 1);
    EXPECT_EQ(silent.audioStreams, 0);

    const auto four = MediaProbe::probe(folder + "/four.wav");
    EXPECT_EQ(four.videoStreams, 0);
    EXPECT_EQ(four.audioChannels, 4);
    EXPECT_EQ(four.sampleRate, 44100);

    const auto text = MediaProbe::probe(folder + "/notes.txt");
    // Only the sum of streams is checked, so a probe of a non-media file does not have to fail for
    // this test to pass.
    EXPECT_EQ(text.videoStreams + text.audioStreams, 0);
}

} // namespace package_files_test
