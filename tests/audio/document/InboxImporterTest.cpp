/*
 * Tests the importer that turns files left in the shared inbox into library packages. Two
 * importers that share one LibraryStore and run at once must together import each file once. They
 * must leave hidden files in place and remove their ".claimed-*" folders afterwards. A file that
 * keeps failing is reported on each run until attemptsBeforeMovingAside is reached; it is then
 * moved into ".failed", reported once as moved aside, and ignored after that.
 */
#include "document/InboxImporter.h"

#include "audio/EngineAudioServices.h"
#include "document/DocumentTestSupport.h"
#include "document/Fixtures.h"
#include "document/SharedInbox.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace DocumentTestSupport;

namespace {

class InboxImporterTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
    ScopedServices services{EngineAudioServices::make()};
    QString inbox = *SharedInbox::inboxURL();
    LibraryStore store;

    // Checks the spy count before waiting, because finished may already have been emitted inside
    // start; waits up to 60 s and returns that run's report.
    static InboxImportReport run(InboxImporter& importer) {
        QSignalSpy spy(&importer, &InboxImporter::finished);
        importer.start();
        EXPECT_TRUE(spy.count() > 0 || spy.wait(60000));
        return importer.report();
    }
};

} // namespace

TEST_F(InboxImporterTest, overlappingRunsImportEachFileOnce) {
    ASSERT_TRUE(Fixtures::sineWav(inbox + "/a.wav", 1, 0.2));
    ASSERT_TRUE(Fixtures::sineWav(inbox + "/b.wav", 2, 0.2));
    writeFile(inbox + "/.hidden", "ignored");

    InboxImporter first(&store);
    InboxImporter second(&store);
    QSignalSpy firstDone(&first, &InboxImporter::finished);
    QSignalSpy secondDone(&second, &InboxImporter::finished);
    // Both importers start before either is awaited, so their runs overlap; the two files must
    // give two packages in total across both reports.
    first.start();
    second.start();
    EXPECT_TRUE(firstDone.count() > 0 || firstDone.wait(60000));
    EXPECT_TRUE(secondDone.count() > 0 || secondDone.wait(60000));

    EXPECT_EQ(first.report().importedPackages.size() + second.report().importedPackages.size(), 2);
    store.refresh();
    ASSERT_TRUE(Fixtures::waitFor(store.scanned()));
    QStringList names;
    for (const auto& item : store.items()) {
        names << item.name;
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"a", "b"}));
    EXPECT_TRUE(SharedInbox::pending().isEmpty());
    EXPECT_TRUE(QFile::exists(inbox + "/.hidden"));
    EXPECT_TRUE(QDir(inbox).entryList({".claimed-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
}

TEST_F(InboxImporterTest, aFileThatKeepsFailingIsMovedAsideAndReportedOnce) {
    writeFile(inbox + "/notes.txt", "not media");
    InboxImporter importer(&store);
    // Each run before the last counts as one failed attempt: the file is reported as a failure,
    // stays pending and is not moved aside.
    for (int attempt = 1; attempt < InboxImporter::attemptsBeforeMovingAside; ++attempt) {
        const InboxImportReport report = run(importer);
        ASSERT_EQ(report.failures.size(), 1) << attempt;
        EXPECT_EQ(report.failures[0].first, "notes.txt");
        EXPECT_FALSE(report.failures[0].second.isEmpty());
        EXPECT_TRUE(report.movedAside.isEmpty());
        EXPECT_EQ(SharedInbox::pending(), QStringList{inbox + "/notes.txt"});
    }
    const InboxImportReport last = run(importer);
    EXPECT_TRUE(last.failures.isEmpty());
    ASSERT_EQ(last.movedAside.size(), 1);
    EXPECT_EQ(last.movedAside[0].first, "notes.txt");
    EXPECT_TRUE(SharedInbox::pending().isEmpty());
    EXPECT_EQ(readFile(inbox + "/.failed/notes.txt"), "not media");

    // Once moved aside, the file is neither retried nor reported again, and no package was ever
    // created in the library.
    const InboxImportReport after = run(importer);
    EXPECT_TRUE(after.failures.isEmpty());
    EXPECT_TRUE(after.movedAside.isEmpty());
    EXPECT_TRUE(QDir(AppPaths::libraryFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
