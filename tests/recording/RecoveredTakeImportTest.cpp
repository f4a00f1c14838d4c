// Takes a crash cut short, repaired and then brought into the library as new projects.

#include "recording/RecoveredTakeImport.h"

#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "audio/RecordingRecovery.h"
#include "document/CorvaleDocument.h"
#include "document/LibraryStore.h"
#include "platform/AppPaths.h"
#include "support/AwaitFuture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Writes `frames` frames of a constant 0.25 on every channel as 16-bit 48 kHz WAV, so 48000 frames
// is one second. The writer takes one pointer per channel, so `data` must stay alive through
// write().
QString writeWav(const QString& path, int channels, int frames) {
    AudioFileWriter writer(path, AudioFileSettings::wav(48000, channels, SampleEncoding::int16));
    std::vector<std::vector<float>> data(size_t(channels), std::vector<float>(size_t(frames), 0.25f));
    std::vector<const float*> pointers;
    for (auto& c : data) {
        pointers.push_back(c.data());
    }
    writer.write(pointers.data(), frames);
    writer.finish();
    return path;
}

class RecoveredTakeImportTest : public ::testing::Test {
protected:
    // Creates the recordings folder before returning it, so take() can write its files there.
    QString takes() const {
        QDir().mkpath(AppPaths::recordingsFolder());
        return AppPaths::recordingsFolder();
    }
    // Builds a repaired take of one second: the main file has `channels` channels and the safety
    // copy has two. `usable` says which of the two files the import should take.
    RecoveredTake take(const QString& name, TakeAudio usable, int channels = 4) {
        RecoveredTake t;
        t.mainPath = takes() + "/" + name + ".wav";
        t.safetyPath = takes() + "/" + name + ".safety.wav";
        writeWav(t.mainPath, channels, 48000);
        writeWav(t.safetyPath, 2, 48000);
        t.repaired = true;
        t.usable = usable;
        return t;
    }
    TestSupport::ScopedTestRoot root;
};

} // namespace

TEST_F(RecoveredTakeImportTest, aRecoveredTakeBecomesANewProjectAndLeavesTheRecordingsFolder) {
    LibraryStore library;
    const RecoveredTake t = take(QStringLiteral("rec-2026-12-16T02-04-00Z"), TakeAudio::mainFile);
    const QList<RecoveryNotice> notices =
        TestSupport::await(RecoveredTakeImport::importRecoveredTakes({t}, &library));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].kind, RecoveryNotice::Kind::info);
    const QString expectedName = RecoveredTakeImport::projectName(t.mainPath, {});
    EXPECT_TRUE(notices[0].text.contains(expectedName)) << notices[0].text.toStdString();
    // Without waiting for the scan, items() could still be empty when checked.
    TestSupport::await(library.scanned()); // the library scans in the background
    ASSERT_EQ(library.items().size(), 1) << "the library was refreshed";

    // The notice's packagePath opens the new project. Its single track keeps all four channels and
    // the full 48000 frames, and both source files have left the recordings folder.
    const auto document = CorvaleDocument::open(notices[0].packagePath);
    ASSERT_EQ(document->project().tracks.size(), 1);
    const Track& track = document->project().tracks[0];
    EXPECT_EQ(track.name, QStringLiteral("収録 1"));
    EXPECT_EQ(track.kind, TrackKind::multichannel);
    EXPECT_EQ(track.channelCount, 4);
    EXPECT_EQ(AudioFileReader(*document->audioFilePath(track.fileName)).frameCount(), 48000);
    EXPECT_FALSE(QFileInfo::exists(t.mainPath));
    EXPECT_FALSE(QFileInfo::exists(t.safetyPath));
}

TEST_F(RecoveredTakeImportTest, theSafetyCopyGivesAStereoTrackAndAWarning) {
    const RecoveredTake t = take(QStringLiteral("rec-2026-12-16T03-00-00Z"), TakeAudio::safetyCopy);
    // importInto files straight into a library folder without a LibraryStore. With safetyCopy
    // usable, the two-channel safety file becomes a stereoMix track whose name marks it as the
    // safety copy, and the notice is a warning carrying the safety-copy text.
    const QList<RecoveryNotice> notices = RecoveredTakeImport::importInto(AppPaths::libraryFolder(), {t});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].kind, RecoveryNotice::Kind::warning);
    EXPECT_TRUE(notices[0].text.contains(RecordingRecovery::safetyCopyNotice()));
    const auto document = CorvaleDocument::open(notices[0].packagePath);
    EXPECT_EQ(document->project().tracks[0].name, QStringLiteral("収録 1(予備音声)"));
    EXPECT_EQ(document->project().tracks[0].kind, TrackKind::stereoMix);
}

TEST_F(RecoveredTakeImportTest, aTakeThatCannotBeImportedStaysAndTheUserIsToldWhere) {
    const RecoveredTake good = take(QStringLiteral("rec-2026-12-16T04-00-00Z"), TakeAudio::mainFile);
    const RecoveredTake unreadable = take(QStringLiteral("rec-2026-12-16T05-00-00Z"), TakeAudio::none);
    // `gone` has a main path with no file and no safety path.
    RecoveredTake gone;
    gone.mainPath = takes() + "/rec-gone.wav";
    // The library cannot be written: a file stands where its folder should be.
    const QString blocked = root.path() + QStringLiteral("/blocked");
    // A plain file named "blocked" means blocked/Library can never be made as a folder, so every
    // import into it fails.
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QList<RecoveryNotice> notices =
        RecoveredTakeImport::importInto(blocked + QStringLiteral("/Library"), {good, unreadable, gone});
    // The two notices come from `good`, whose filing fails, and `unreadable`, whose usable audio
    // is none. Both are errors naming the recordings folder in native separators.
    ASSERT_EQ(notices.size(), 2) << "a take with no file left says nothing";
    for (const RecoveryNotice& n : notices) {
        EXPECT_EQ(n.kind, RecoveryNotice::Kind::error);
        EXPECT_TRUE(n.text.contains(QDir::toNativeSeparators(AppPaths::recordingsFolder())))
            << n.text.toStdString();
    }
    EXPECT_TRUE(notices[0].text.startsWith(QStringLiteral("中断された収録の取り込みに失敗: ")));
    // A failed take deletes nothing: all four files remain in the recordings folder for the user
    // to find.
    for (const QString& path : {good.mainPath, good.safetyPath, unreadable.mainPath, unreadable.safetyPath}) {
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }
}

TEST_F(RecoveredTakeImportTest, theProjectIsNamedByTheTakesStartTime) {
    const QDateTime utc(QDate(2026, 12, 16), QTime(2, 4, 0), Qt::UTC);
    // A rec- file name is read as a UTC start time and shown in local time as yyyy-MM-dd HH.mm. A
    // name that does not parse falls back to the given local date-time in the same format.
    EXPECT_EQ(RecoveredTakeImport::projectName(QStringLiteral("/x/rec-2026-12-16T02-04-00Z.wav"), {}),
              QStringLiteral("収録 ") + utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm")));
    const QDateTime fallback(QDate(2025, 1, 2), QTime(3, 4));
    EXPECT_EQ(RecoveredTakeImport::projectName(QStringLiteral("/x/other.wav"), fallback),
              QStringLiteral("収録 2025-01-02 03.04"));
}
