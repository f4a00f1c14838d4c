// The sound library on the real preferences and folders of a throw-away root, with the effects the
// build made.

#include "mixer/SoundPresetStore.h"

#include "audio/AudioFileReader.h"
#include "model/StoredList.h"
#include "platform/AppPaths.h"
#include "platform/Preferences.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// The test root isolates the preferences and folders. TearDown resets the bundled-sounds folder
// after every test, because one test points it at a partial folder.
class SoundPresetStoreTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
    QString folder = TestSupport::makeTemporaryFolder("presets");

    // Writing the same name twice rewrites the same file, which is how two adds of one source are
    // arranged.
    QString sourceFile(const QString& name, const QByteArray& data = "sound") {
        const QString path = folder + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }
    static QStringList copies() { return QDir(StoredList::unreadableCopiesFolder()).entryList(QDir::Files); }
    void TearDown() override { SoundPresetStore::setBundledSoundsFolder({}); }
};

TEST_F(SoundPresetStoreTest, addCopiesUnderARandomNameAndRemoveDeletesIt) {
    // Adding one source twice gives two entries with distinct ids and distinct stored file names.
    // The extension is kept, the stored name is not the upper-cased id, and a source without an
    // extension is stored without a dot.
    const SoundPreset a =
        SoundPresetStore::add(sourceFile("jingle.m4a", "A"), "ジングル", SoundPresetKind::bgm);
    const SoundPreset b =
        SoundPresetStore::add(sourceFile("jingle.m4a", "A"), "ジングル", SoundPresetKind::bgm);
    const SoundPreset bare =
        SoundPresetStore::add(sourceFile("noextension"), "素", SoundPresetKind::soundEffect);
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.fileName, b.fileName);
    EXPECT_TRUE(a.fileName.endsWith(".m4a"));
    EXPECT_NE(a.fileName.section('.', 0, 0), a.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(bare.fileName.contains('.'));
    EXPECT_EQ(SoundPresetStore::load(), (QList<SoundPreset>{a, b, bare}));
    ASSERT_TRUE(SoundPresetStore::filePath(a));
    // The stored copy holds the one byte written, A.
    EXPECT_EQ(QFileInfo(*SoundPresetStore::filePath(a)).size(), 1);

    QFile::remove(*SoundPresetStore::filePath(b));
    // Removing deletes the entry even when its file is already missing. Removing a deletes its
    // stored file as well.
    SoundPresetStore::remove(b); // its file is already gone: the entry goes all the same
    SoundPresetStore::remove(a);
    EXPECT_FALSE(QFileInfo::exists(*SoundPresetStore::filePath(a)));
    EXPECT_EQ(SoundPresetStore::load(), QList<SoundPreset>{bare});
}

TEST_F(SoundPresetStoreTest, aFailedCopyLeavesTheListAlone) {
    // A missing source throws DomainError. The list stays empty and the library folder, hidden
    // files included, holds nothing.
    EXPECT_THROW(SoundPresetStore::add(folder + "/missing.wav", "x", SoundPresetKind::soundEffect),
                 DomainError);
    EXPECT_TRUE(SoundPresetStore::load().isEmpty());
    EXPECT_TRUE(QDir(SoundPresetStore::directory()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(SoundPresetStoreTest, storedFileNamesAreUsedOnlyInsideTheLibrary) {
    // A file beside the library that a hand-edited list names by a path that leads out of it.
    SoundPresetStore::directory();
    const QString outside = AppPaths::applicationSupportFolder() + "/keep.txt";
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("mine");
    f.close();
    // A relative climb, a bare .., and an absolute path are each refused by filePath. Removing
    // such an entry drops it from the list but leaves the outside file in place.
    for (const QString& name : {QStringLiteral("../keep.txt"), QStringLiteral(".."), outside}) {
        SoundPreset evil;
        evil.name = "evil";
        evil.fileName = name;
        SoundPresetStore::save({evil});
        EXPECT_FALSE(SoundPresetStore::filePath(evil)) << name.toStdString();
        SoundPresetStore::remove(evil);
        EXPECT_TRUE(QFileInfo::exists(outside)) << name.toStdString();
        EXPECT_TRUE(SoundPresetStore::load().isEmpty());
    }
}

// Of the four entries, the one with id nope and the one with kind jingle are skipped, so two are
// kept and the reading is marked not intact.
TEST_F(SoundPresetStoreTest, oneBadEntryKeepsTheGoodOnesAndTheStoredTextIsCopiedBeforeItIsReplaced) {
    const QByteArray stored =
        R"([{"id":"6A1F6B7E-1D1C-4C55-9F2B-0C5A4E0B6D11","name":"ポン","kind":"soundEffect","fileName":"A.m4a"},)"
        R"({"id":"nope","name":"壊れ","kind":"soundEffect","fileName":"B.m4a"},)"
        R"({"id":"7B2F6B7E-1D1C-4C55-9F2B-0C5A4E0B6D12","name":"曲","kind":"bgm","fileName":"C.wav"},)"
        R"({"id":"8C3F6B7E-1D1C-4C55-9F2B-0C5A4E0B6D13","name":"謎","kind":"jingle","fileName":"D.wav"}])";
    Preferences::shared().setData(SoundPresetStore::listKey, stored);
    StoredList::Reading reading;
    const QList<SoundPreset> kept = StoredList::load<SoundPreset>(SoundPresetStore::listKey, &reading);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].name, "ポン");
    EXPECT_EQ(kept[1].kind, SoundPresetKind::bgm);
    EXPECT_FALSE(reading.intact);
    EXPECT_EQ(reading.skipped, 2);
    EXPECT_TRUE(copies().isEmpty()) << "reading alone writes nothing";

    // The first change after reading writes the stored text as a copy and then saves the three
    // good entries.
    SoundPresetStore::add(sourceFile("new.wav"), "新", SoundPresetKind::soundEffect);
    EXPECT_EQ(SoundPresetStore::load().size(), 3);
    const QStringList kept1 = copies();
    ASSERT_EQ(kept1.size(), 1);
    QFile copy(StoredList::unreadableCopiesFolder() + "/" + kept1.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), stored);
    // The list now reads whole: the next change keeps no further copy.
    SoundPresetStore::add(sourceFile("more.wav"), "次", SoundPresetKind::soundEffect);
    EXPECT_EQ(copies().size(), 1);
}

TEST_F(SoundPresetStoreTest, aValueThatIsNoListIsCopiedToo) {
    // A stored string that is not a list loads as empty, and the first add copies it aside before
    // writing a new list.
    Preferences::shared().setString(SoundPresetStore::listKey, "not a list");
    EXPECT_TRUE(SoundPresetStore::load().isEmpty());
    SoundPresetStore::add(sourceFile("a.wav"), "a", SoundPresetKind::soundEffect);
    ASSERT_EQ(copies().size(), 1);
    EXPECT_EQ(SoundPresetStore::load().size(), 1);
}

// Copies are named from the list key and the current second, and later copies take the suffixes 2,
// 3 and so on. Five copies must each find a name of their own. The linked outside file must keep
// its text, the dangling link must not create its target, and the earlier copies must keep their
// contents.
TEST_F(SoundPresetStoreTest, copiesOfTheSameSecondAreNumberedAndNeverWrittenThroughAnEntryThere) {
    // Entries named like this second's copies are already there: a link to a file beside the folder, a
    // dangling link out of it, an earlier copy. Each copy gets a free name of its own, and nothing outside
    // the folder is written or anything there replaced.
    const QString copiesFolder = StoredList::unreadableCopiesFolder();
    ASSERT_TRUE(AppPaths::ensureFolder(copiesFolder, true));
    const QString outside = sourceFile("outside.json", "mine");
    const QDateTime now = QDateTime::currentDateTime();
    // Entries are prepared for the current second and the next two, in case the copies cross a
    // second boundary.
    for (int s = 0; s < 3; ++s) { // the copies below take well under the three seconds named
        const QString base = SoundPresetStore::listKey + " " + now.addSecs(s).toString("yyyyMMdd-HHmmss");
        ASSERT_TRUE(QFile::link(outside, copiesFolder + "/" + base + ".json"));
        ASSERT_TRUE(QFile::link(folder + "/gone.json", copiesFolder + "/" + base + " 2.json"));
        QFile earlier(copiesFolder + "/" + base + " 3.json");
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    const QByteArray stored = "[{\"id\": \"x\"}]";
    Preferences::shared().setData(SoundPresetStore::listKey, stored);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(StoredList::writeCopy(SoundPresetStore::listKey));
    }
    QFile mine(outside);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "mine");
    EXPECT_FALSE(QFile::exists(folder + "/gone.json"));
    int made = 0;
    // Links are skipped, so only regular files are counted. Every one of them is either one of the
    // five new copies or an untouched earlier file.
    for (const QString& name : QDir(copiesFolder).entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        const QFileInfo entry(copiesFolder + "/" + name);
        if (entry.isSymLink()) {
            continue;
        }
        QFile f(entry.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        if (text == stored) {
            ++made;
        } else {
            EXPECT_EQ(text, "earlier") << name.toStdString();
        }
    }
    EXPECT_EQ(made, 5);
}

// The user's own preset stays first, and the ten built effects follow in a fixed order, each of
// kind soundEffect. Each is readable audio between 0.02 and 4 seconds long at 48000 Hz. Seeding
// also sets the seeded flag, and once every preset has been removed, seeding again adds nothing.
TEST_F(SoundPresetStoreTest, seedingAddsTheTenBuiltEffectsOnce) {
    const QString bundled = SoundPresetStore::bundledSoundsFolder();
    ASSERT_FALSE(bundled.isEmpty()) << "the build makes the effects";
    SoundPresetStore::add(sourceFile("mine.wav"), "自作", SoundPresetKind::bgm);
    SoundPresetStore::seedDefaultsIfNeeded();
    const QList<SoundPreset> list = SoundPresetStore::load();
    ASSERT_EQ(list.size(), 11);
    EXPECT_EQ(list[0].name, "自作");
    QStringList names;
    for (qsizetype i = 1; i < list.size(); ++i) {
        names << list[i].name;
        EXPECT_EQ(list[i].kind, SoundPresetKind::soundEffect);
        ASSERT_TRUE(SoundPresetStore::filePath(list[i]));
        // Each is a real, short AAC sound.
        AudioFileReader reader(*SoundPresetStore::filePath(list[i]));
        EXPECT_GT(reader.duration(), 0.02);
        EXPECT_LT(reader.duration(), 4.0);
        EXPECT_EQ(reader.sampleRate(), 48000);
    }
    EXPECT_EQ(names, (QStringList{"ポン", "確定", "選択", "クリック", "チャイム", "問いかけ", "ゴング",
                                  "エラー", "ヒュン↑", "ヒュン↓"}));
    EXPECT_EQ(Preferences::shared().boolValue(SoundPresetStore::seededKey), true);
    // Deleted seeds do not come back.
    for (const SoundPreset& p : list) {
        SoundPresetStore::remove(p);
    }
    SoundPresetStore::seedDefaultsIfNeeded();
    EXPECT_TRUE(SoundPresetStore::load().isEmpty());
}

// With only the pon and gong resources present, seeding adds just those two, in the fixed order
// rather than the order they were copied. A resource added afterwards is not seeded by a later
// call.
TEST_F(SoundPresetStoreTest, seedingWithSomeResourcesAddsThoseAndNeverTheOthers) {
    const QString partial = TestSupport::makeTemporaryFolder("partial");
    const QString bundled = SoundPresetStore::bundledSoundsFolder();
    ASSERT_TRUE(QFile::copy(bundled + "/gong.m4a", partial + "/gong.m4a"));
    ASSERT_TRUE(QFile::copy(bundled + "/pon.m4a", partial + "/pon.m4a"));
    SoundPresetStore::setBundledSoundsFolder(partial);
    SoundPresetStore::seedDefaultsIfNeeded();
    QStringList names;
    for (const SoundPreset& p : SoundPresetStore::load()) {
        names << p.name;
    }
    EXPECT_EQ(names, (QStringList{"ポン", "ゴング"}));
    ASSERT_TRUE(QFile::copy(bundled + "/chime.m4a", partial + "/chime.m4a"));
    SoundPresetStore::seedDefaultsIfNeeded();
    EXPECT_EQ(SoundPresetStore::load().size(), 2);
}

// When the library folder has been deleted, directory() makes it again under the application
// support folder and returns its path.
TEST_F(SoundPresetStoreTest, theDirectoryIsMadeOnFirstUse) {
    const QString dir = AppPaths::applicationSupportFolder() + "/SoundPresets";
    QDir(dir).removeRecursively();
    EXPECT_EQ(SoundPresetStore::directory(), dir);
    EXPECT_TRUE(QFileInfo(dir).isDir());
}

} // namespace
