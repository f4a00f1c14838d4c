// The engine of the application shell: the action router, the start-up order of the home window, the
// registry of editor windows and the rows of the library screen.

#include "shell/AppActionRouter.h"
#include "shell/EditorWindowRegistry.h"
#include "shell/FileManagerReveal.h"
#include "shell/HomeStartupTask.h"
#include "shell/LibraryPhase.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

// --- Action router ------------------------------------------------------------------------------------

TEST(AppActionRouter, aRaisedFlagIsAnnouncedOnceAndRaisingItAgainChangesNothing) {
    // Plain QObject signal spies count change notifications per flag; the library spy shows that
    // raising one flag leaves the other flag's signal silent.
    AppActionRouter router;
    QSignalSpy recording(&router, &AppActionRouter::startRecordingRequestedChanged);
    QSignalSpy library(&router, &AppActionRouter::openLibraryRequestedChanged);
    router.request(AppActionRouter::Action::startRecording);
    // A second request for a flag that is already raised is not a change, so the recording count
    // stays at 1.
    router.request(AppActionRouter::Action::startRecording);
    EXPECT_TRUE(router.startRecordingRequested());
    EXPECT_EQ(recording.count(), 1);
    EXPECT_EQ(library.count(), 0);
    // Lowering the flag is a change and fires once, taking the count to 2; lowering it again while
    // it is already false fires nothing.
    router.setStartRecordingRequested(false);
    EXPECT_EQ(recording.count(), 2);
    router.setStartRecordingRequested(false);
    EXPECT_EQ(recording.count(), 2);
}

TEST(AppActionRouter, namesFromTheCommandLineRaiseTheirFlagsAndUnknownNamesAreIgnored) {
    AppActionRouter router;
    // Only "open-library" matches. "format-disk" is unknown, the empty name matches nothing and
    // the upper-case spelling is not accepted, so the recording flag stays down without any error.
    router.requestNamed({"open-library", "format-disk", "", "START-RECORDING"});
    EXPECT_TRUE(router.openLibraryRequested());
    EXPECT_FALSE(router.startRecordingRequested()) << "names are exact";
    // For every action, name() followed by fromName() must give the same action back, so the two
    // mappings stay in step as actions are added.
    for (auto action : AppActionRouter::allActions()) {
        EXPECT_EQ(AppActionRouter::fromName(AppActionRouter::name(action)), action);
    }
    // The titles are the visible labels and are compared as exact strings.
    EXPECT_EQ(AppActionRouter::title(AppActionRouter::Action::startRecording), "録音を始める");
    EXPECT_EQ(AppActionRouter::title(AppActionRouter::Action::openLibrary), "ライブラリを開く");
}

// --- Start-up order ------------------------------------------------------------------------------------

namespace {
// Each step callback appends a tag in the order it is called, so the test can compare the real
// call order with an expected list.
struct RecordedStartup {
    QStringList steps;
    HomeStartupTask::Steps make() {
        HomeStartupTask::Steps s;
        // The lambdas capture this, so the RecordedStartup must outlive any task that holds these
        // Steps.
        s.handleRouterActions = [this] { steps << "router"; };
        s.startInboxImport = [this] { steps << "inbox"; };
        s.seedSoundPresets = [this] { steps << "presets"; };
        s.syncEditReminders = [this] { steps << "reminders"; };
        // The flag passed to hideSplash says how the splash goes: true after the full wait (a
        // fade), false when the wait is cut short.
        s.hideSplash = [this](bool animated) { steps << (animated ? "splash-fade" : "splash-now"); };
        return s;
    }
};
} // namespace

TEST(HomeStartupTask, runsItsStepsInOrderThenWaitsBeforeTheSplashFades) {
    RecordedStartup recorded;
    // The second argument is the wait in milliseconds between the fourth step and the splash fade.
    HomeStartupTask task(recorded.make(), 300);
    QElapsedTimer clock;
    clock.start();
    task.start();
    // start() runs the first four steps synchronously, so the list is complete as soon as it
    // returns.
    EXPECT_EQ(recorded.steps, QStringList({"router", "inbox", "presets", "reminders"}))
        << "steps 1 to 4 run at once, before the wait";
    EXPECT_TRUE(task.isWaiting());
    QSignalSpy finished(&task, &HomeStartupTask::finished);
    // wait() runs the event loop for up to 2 s until finished fires. The bound of 290 rather than
    // 300 ms leaves room for timer coarseness.
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_GE(clock.elapsed(), 290);
    EXPECT_EQ(recorded.steps, QStringList({"router", "inbox", "presets", "reminders", "splash-fade"}));

    // Once finished, neither a second start() nor cancel() records anything, so the list stays at
    // five entries.
    task.start(); // a second start does nothing
    task.cancel();
    EXPECT_EQ(recorded.steps.size(), 5);
}

TEST(HomeStartupTask, cancellingTheWaitHidesTheSplashAtOnce) {
    RecordedStartup recorded;
    // A 60-second wait, so within the test only cancel() can end it.
    HomeStartupTask task(recorded.make(), 60000);
    // Cancelling before start() is a no-op and records no step.
    task.cancel(); // before the start: nothing
    EXPECT_TRUE(recorded.steps.isEmpty());
    task.start();
    // Cancelling during the wait hides the splash without animation and leaves the task finished,
    // no longer waiting.
    task.cancel();
    EXPECT_EQ(recorded.steps.last(), "splash-now");
    EXPECT_TRUE(task.isFinished());
    EXPECT_FALSE(task.isWaiting());
}

// --- Editor window registry ---------------------------------------------------------------------------

TEST(EditorWindowRegistry, onePackageHasOneWindowWhateverItsPathLooksLike) {
    TestSupport::ScopedTestRoot root;
    const QString package = root.path() + "/Library/Show.corvale";
    ASSERT_TRUE(QDir().mkpath(package));
    // A symbolic link to the library folder gives a third spelling of the same package, one that
    // differs from the real path.
    ASSERT_TRUE(QFile::link(root.path() + "/Library", root.path() + "/Linked"));

    EditorWindowRegistry registry;
    QObject first;
    QObject second;
    // Plain QObjects are registered in place of windows.
    ASSERT_TRUE(registry.add(&first, package));
    // A trailing slash, a ".." segment and the linked folder all find the same entry, so lookups
    // compare paths in a resolved form rather than as strings.
    for (const QString& spelling : {package + "/", root.path() + "/Library/../Library/Show.corvale",
                                    root.path() + "/Linked/Show.corvale"}) {
        EXPECT_EQ(registry.find(spelling), &first) << spelling.toStdString();
    }
    // The linked spelling names a package that already has a window, so the add is refused and the
    // count stays at 1.
    EXPECT_FALSE(registry.add(&second, root.path() + "/Linked/Show.corvale"))
        << "the package already has a window";
    EXPECT_EQ(registry.count(), 1);
    EXPECT_EQ(registry.find(root.path() + "/Library/Other.corvale"), nullptr);
    // An empty path matches no entry.
    EXPECT_EQ(registry.find(QString()), nullptr);
}

TEST(EditorWindowRegistry, anUntitledWindowJoinsAtItsFirstSaveAndAClosedWindowLeaves) {
    TestSupport::ScopedTestRoot root;
    EditorWindowRegistry registry;
    // Allocated on the heap so the test can delete it later and watch the registry drop it.
    auto* untitled = new QObject;
    // Adding without a path registers an untitled window, which still counts.
    ASSERT_TRUE(registry.add(untitled));
    EXPECT_EQ(registry.count(), 1);
    const QString saved = root.path() + "/Library/New.corvale";
    QDir().mkpath(saved);
    // rekey gives the existing untitled entry its saved path; the count stays at 1, so no second
    // entry is created.
    ASSERT_TRUE(registry.rekey(untitled, saved));
    EXPECT_EQ(registry.find(saved), untitled);
    EXPECT_EQ(registry.count(), 1);

    QSignalSpy changed(&registry, &EditorWindowRegistry::windowsChanged);
    // No remove call is made: destroying the object alone takes it out of the registry and emits
    // windowsChanged once.
    delete untitled;
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(registry.count(), 0);
    EXPECT_EQ(registry.find(saved), nullptr);
}

// --- Library rows -------------------------------------------------------------------------------------

TEST(LibraryRows, eachItemReadsAsItsFirstMatchingState) {
    struct Case {
        bool hasAudio;
        int blocks;
        LibraryRowState::Kind kind;
        QString symbol;
        QString progress;
        QString badge;
    };
    // Without audio the block count does not matter (0 and 5 both read as noAudio). With audio,
    // any positive count is editable and puts the count in the progress text ("12 ブロック"); zero is
    // a draft.
    const QList<Case> cases = {
        {false, 0, LibraryRowState::Kind::noAudio, "mic.badge.plus", "未収録", "未収録"},
        {false, 5, LibraryRowState::Kind::noAudio, "mic.badge.plus", "未収録", "未収録"},
        {true, 12, LibraryRowState::Kind::editable, "waveform", "12 ブロック", "編集可"},
        {true, 1, LibraryRowState::Kind::editable, "waveform", "1 ブロック", "編集可"},
        {true, 0, LibraryRowState::Kind::draft, "waveform", "未文字起こし", "下書き"},
    };
    for (const Case& c : cases) {
        LibraryItem item;
        item.hasAudio = c.hasAudio;
        item.blockCount = c.blocks;
        const LibraryRowState s = LibraryRowState::of(item);
        // The block count is printed on failure to tell the cases apart.
        EXPECT_EQ(s.kind, c.kind) << c.blocks;
        EXPECT_EQ(s.symbol, c.symbol);
        EXPECT_EQ(s.progressText, c.progress);
        EXPECT_EQ(s.badgeText, c.badge);
        // The accessible name is the badge text after a fixed prefix.
        EXPECT_EQ(s.badgeAccessibleName(), "状態: " + c.badge);
    }
}

TEST(LibraryRows, phasesFilterByBlocksAndKeepTheOrder) {
    QList<LibraryItem> items;
    // Block counts 0, 3, 0 and 1; each item's id is its position, "0" to "3".
    for (int blocks : {0, 3, 0, 1}) {
        LibraryItem item;
        item.id = QString::number(items.size());
        item.blockCount = blocks;
        items.append(item);
    }
    // Turns a list into its ids in order, so each check covers both membership and order.
    auto ids = [](const QList<LibraryItem>& list) {
        QStringList out;
        for (const auto& i : list) {
            out << i.id;
        }
        return out;
    };
    EXPECT_EQ(ids(LibraryPhases::filtered(items, LibraryPhase::all)), QStringList({"0", "1", "2", "3"}));
    // record keeps the items with no blocks (ids 0 and 2), refine those with blocks (1 and 3), and
    // all keeps everything, each in the original order.
    EXPECT_EQ(ids(LibraryPhases::filtered(items, LibraryPhase::record)), QStringList({"0", "2"}));
    EXPECT_EQ(ids(LibraryPhases::filtered(items, LibraryPhase::refine)), QStringList({"1", "3"}));
    // Of the three empty states, only the one for all offers a new recording.
    EXPECT_TRUE(LibraryPhases::emptyState(LibraryPhase::all).offersNewRecording);
    EXPECT_FALSE(LibraryPhases::emptyState(LibraryPhase::record).offersNewRecording);
    EXPECT_EQ(LibraryPhases::emptyState(LibraryPhase::refine).symbol, "text.bubble");
}

// --- Reveal in the file manager ------------------------------------------------------------------------

TEST(FileManagerReveal, withoutAFileManagerOnTheBusTheHoldingFolderOpens) {
    TestSupport::ScopedTestRoot root;
    const QString package = root.path() + "/Library/Show.corvale";
    ASSERT_TRUE(QDir().mkpath(package));
    QList<QUrl> opened;
    // The callback takes the place of opening a folder: it receives the folder URL and returns
    // true for success.
    FileManagerReveal::reveal(package, [&](const QUrl& folder) {
        opened << folder;
        return true;
    });
    QElapsedTimer t;
    t.start();
    // reveal answers asynchronously, so the event loop is run in 20 ms steps for up to 6 s until
    // the fallback is called.
    while (opened.isEmpty() && t.elapsed() < 6000) {
        QTest::qWait(20);
    }
    ASSERT_EQ(opened.size(), 1) << "this machine has no file manager on the session bus";
    // The folder opened is the package's parent, not the package itself.
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(root.path() + "/Library"));
}
