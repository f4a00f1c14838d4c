/*
 * Checks how CorvaleDocument stores a project as a package folder holding project.json and an
 * Audio folder: the layout and JSON style of a first save, refusal of folders that are no package
 * or whose project file links outside, and reading changes back after reopening. It also drives a
 * save interrupted through the PackageFiles rename hook, the autosave timer, and undo through a
 * QUndoStack whose steps swap whole project snapshots. Each test gets a fixture with a scoped test
 * root and a fresh temporary folder, and builds package paths inside that folder.
 */
#include "document/CorvaleDocument.h"

#include "DocumentTestSupport.h"
#include "Fixtures.h"
#include "document/DocumentErrors.h"
#include "document/PackageFiles.h"
#include "document/SessionUndoController.h"
#include "model/JsonCodec.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace corvale_document_test {

using namespace DocumentTestSupport;

namespace {

// Thrown from the rename hook so the simulated crash is a type of its own, distinct from the
// DomainError a save reports.
struct Interrupted : std::exception {};

class CorvaleDocumentTest : public ::testing::Test {
protected:
    // Declared before folder, so it is constructed first and is already in place when
    // makeTemporaryFolder runs in folder's initializer.
    TestSupport::ScopedTestRoot root;
    QString folder = TestSupport::makeTemporaryFolder("packages");

    // For example package("First") gives folder + "/First.corvale".
    QString package(const QString& name) const { return folder + "/" + name + ".corvale"; }
};

} // namespace

TEST_F(CorvaleDocumentTest, firstSaveOfANewDocumentWritesCompactSortedJsonAndAnEmptyAudioFolder) {
    CorvaleDocument document;
    EXPECT_EQ(document.project(), CorvaleProject());
    EXPECT_TRUE(document.packagePath().isEmpty());
    document.saveAs(package("First"));

    const QByteArray json = readFile(package("First") + "/project.json");
    // No newline and no ": " mean compact output; starting with the "bgm" key is how the sorted
    // key order is checked.
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_FALSE(json.contains(": "));
    EXPECT_TRUE(json.startsWith("{\"bgm\":"));
    EXPECT_TRUE(QFileInfo(package("First") + "/Audio").isDir());
    // Hidden entries are listed too, so a leftover temporary file from the write would make this
    // comparison fail.
    EXPECT_EQ(QDir(package("First")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"Audio", "project.json"}));
    EXPECT_FALSE(document.isModified());
    EXPECT_TRUE(CorvaleDocument::isPackageOpen(package("First")));
}

TEST_F(CorvaleDocumentTest, openingRefusesWhatIsNoPackage) {
    struct Case {
        const char* label;
        QByteArray json;
        QStringList files;
        QString domain;
    };
    // An empty json field means no project.json is written at all; the label doubles as the
    // package name.
    const Case cases[] = {
        {"empty folder", {}, {}, DocumentErrors::fileDomain},
        {"no project.json", {}, {"Audio/take.wav"}, DocumentErrors::fileDomain},
        {"not JSON", "this is not json", {}, JsonDecodingError::errorDomain},
        {"wrong type", "{\"name\": 12}", {}, JsonDecodingError::errorDomain},
    };
    for (const auto& c : cases) {
        const QString path = makePackage(package(c.label), c.json, c.files);
        try {
            CorvaleDocument::open(path);
            ADD_FAILURE() << c.label << " opened";
        } catch (const DomainError& e) {
            EXPECT_EQ(e.domain(), c.domain) << c.label;
            EXPECT_FALSE(e.localizedDescription().isEmpty());
        }
        // A file that could not be read is left exactly as it was, for whoever can mend it.
        const QStringList after =
            QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // Only cases that wrote a project file can be compared; the entry list being just
        // project.json shows the failed open created no Audio folder or anything else.
        if (!c.json.isEmpty()) {
            QFile file(path + QStringLiteral("/project.json"));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.label;
            EXPECT_EQ(file.readAll(), c.json) << c.label;
            EXPECT_EQ(after, QStringList{QStringLiteral("project.json")}) << c.label << ": nothing added";
        }
    }
    EXPECT_THROW(CorvaleDocument::open(folder + "/missing.corvale"), DomainError);
}

// project.json here is a symbolic link to a readable JSON file beside the package; open reports it
// as a corrupt package with the fixed message instead of following the link.
TEST_F(CorvaleDocumentTest, aProjectFileThatLinksOutOfThePackageIsNotRead) {
    writeFile(folder + "/elsewhere.json", R"({"name":"elsewhere"})");
    const QString path = makePackage(package("Linked"), {}, {"Audio/take.wav"});
    ASSERT_TRUE(QFile::link(folder + "/elsewhere.json", path + "/project.json"));
    const DomainError e = errorOf([&] { CorvaleDocument::open(path); });
    EXPECT_EQ(e.domain(), DocumentErrors::fileDomain);
    EXPECT_EQ(e.code(), int(DocumentErrors::FileCode::corruptPackage));
    EXPECT_EQ(
        e.localizedDescription(),
        QStringLiteral("プロジェクトを開けませんでした。ファイルが壊れているか、形式が正しくありません。"));
}

// Opening accepts "{}" as a default project; the save then leaves only Audio and project.json, so
// the stray file at the package root is gone and no Video or Design folder is made.
TEST_F(CorvaleDocumentTest, aPackageWithOnlyProjectJsonOpensAndSavesWithoutVideoOrDesign) {
    makePackage(package("Bare"), "{}", {"stray.txt"});
    auto document = CorvaleDocument::open(package("Bare"));
    EXPECT_EQ(document->project(), CorvaleProject());
    EXPECT_TRUE(document->audioFiles().isEmpty());
    EXPECT_FALSE(document->hasVideoFolder());
    document->save();
    EXPECT_EQ(QDir(package("Bare")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"Audio", "project.json"}));
}

TEST_F(CorvaleDocumentTest, savedChangesReadBackAfterReopening) {
    makePackage(package("Show"), "{}", {"Audio/take.wav", "Video/cam.mov"});
    {
        auto document = CorvaleDocument::open(package("Show"));
        EXPECT_EQ(document->audioFiles(), QStringList{"take.wav"});
        EXPECT_EQ(document->videoFiles(), QStringList{"cam.mov"});
        document->mutate(nullptr, [](CorvaleProject& p) {
            // The slash in this name is written escaped as \/ in project.json, which the check
            // after reopening looks for.
            p.name = QStringLiteral("第1回 / テスト");
            Track t;
            t.name = "take";
            t.fileName = "take.wav";
            p.tracks.append(t);
        });
        EXPECT_TRUE(document->isModified());
        document->close();
        EXPECT_FALSE(document->isModified());
    }
    auto reopened = CorvaleDocument::open(package("Show"));
    EXPECT_EQ(reopened->project().name, QStringLiteral("第1回 / テスト"));
    ASSERT_EQ(reopened->project().tracks.size(), 1);
    EXPECT_TRUE(readFile(package("Show") + "/project.json").contains("\\/"));
    EXPECT_TRUE(QFile::exists(package("Show") + "/Video/cam.mov"));
}

TEST_F(CorvaleDocumentTest, aSaveInterruptedBeforeItsRenameLeavesTheOldFileWhole) {
    makePackage(package("Crash"), R"({"name":"Old"})");
    auto document = CorvaleDocument::open(package("Crash"));
    document->mutate(nullptr, [](CorvaleProject& p) { p.name = "New"; });

    // The hook throws after the new file is written and before it replaces the old one; it is
    // reset right after so later saves run normally.
    PackageFiles::setBeforeRenameHookForTesting([](const QString&) { throw Interrupted(); });
    EXPECT_THROW(document->save(), Interrupted);
    PackageFiles::setBeforeRenameHookForTesting({});

    // The old file is whole; the written copy lies hidden beside it.
    EXPECT_EQ(CorvaleDocument::open(package("Crash"))->project().name, "Old");
    // Exactly one hidden .~part- file remains from the interrupted write, and the document still
    // counts as modified.
    EXPECT_EQ(QDir(package("Crash")).entryList({".~part-*"}, QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_TRUE(document->isModified());

    document->save();
    EXPECT_EQ(CorvaleDocument::open(package("Crash"))->project().name, "New");
    // A later good save replaces the file and leaves no part file, so the earlier leftover is
    // cleared as well.
    EXPECT_TRUE(QDir(package("Crash")).entryList({".~part-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(CorvaleDocumentTest, autosavesShortlyAfterAChange) {
    makePackage(package("Auto"), "{}");
    auto document = CorvaleDocument::open(package("Auto"));
    // A 50 ms delay keeps the wait short; modifiedChanged fires twice, once when mutate marks the
    // document modified and once when the autosave clears it.
    document->setAutosaveDelay(50);
    QSignalSpy spy(document.get(), &CorvaleDocument::modifiedChanged);
    document->mutate(nullptr, [](CorvaleProject& p) { p.showTheme = "autosaved"; });
    EXPECT_TRUE(document->isModified());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !document->isModified(); }, 5000));
    EXPECT_TRUE(readFile(package("Auto") + "/project.json").contains("autosaved"));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(CorvaleDocumentTest, undoAndRedoAlternateWholeProjectSnapshots) {
    CorvaleDocument document;
    QUndoStack stack;
    SessionUndoController controller(&stack);

    document.mutate(&stack, [](CorvaleProject& p) { p.name = "A"; });
    document.mutate(nullptr, [](CorvaleProject& p) { p.masterGain = 0.5; }); // a slider: no step
    EXPECT_EQ(stack.count(), 1);
    EXPECT_TRUE(controller.canUndo());

    // Undo restores the snapshot from before name became "A", so the later stepless gain change is
    // lost with it; redo brings back both, so the redo snapshot includes that gain.
    controller.undo();
    EXPECT_EQ(document.project(), CorvaleProject()); // the slider change went with it
    EXPECT_TRUE(controller.canRedo());
    controller.redo();
    EXPECT_EQ(document.project().name, "A");
    EXPECT_EQ(document.project().masterGain, 0.5);

    document.mutate(&stack, [](CorvaleProject& p) { p.name = "B"; });
    const CorvaleProject afterSecond = document.project();
    stack.undo();
    stack.undo();
    EXPECT_EQ(document.project(), CorvaleProject());
    stack.redo();
    stack.redo();
    EXPECT_EQ(document.project(), afterSecond);
    // Repeated undo and redo must land on the same snapshot each time.
    for (int i = 0; i < 5; ++i) {
        stack.undo();
        stack.redo();
    }
    EXPECT_EQ(document.project(), afterSecond);
}

TEST_F(CorvaleDocumentTest, registeringASnapshotAfterAGestureUndoesTheWholeGesture) {
    CorvaleDocument document;
    QUndoStack stack;
    const CorvaleProject before = document.project();
    // Ten stepless changes set masterGain to 1.1, 1.2 and so on up to 1.0 + 10 / 10.0 = 2.0;
    // registering the snapshot taken before them makes one step spanning all ten.
    for (int i = 1; i <= 10; ++i) {
        document.mutate(nullptr, [i](CorvaleProject& p) { p.masterGain = 1.0 + i / 10.0; });
    }
    document.registerUndoSnapshot(before, &stack);
    document.registerUndoSnapshot(before, nullptr); // no manager: nothing
    EXPECT_EQ(stack.count(), 1);
    // Undo returns the default project's gain, 1.0, and redo the last gesture value, 2.0.
    stack.undo();
    EXPECT_EQ(document.project().masterGain, 1.0);
    stack.redo();
    EXPECT_EQ(document.project().masterGain, 2.0);
}

} // namespace corvale_document_test
