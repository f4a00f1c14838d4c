// The home window, the library screen, the editor windows and the application that ties them together,
// over a throw-away library.

#include "LibraryFixture.h"
#include "RecordedTimers.h"
#include "app/Consent.h"
#include "app/ToastCenter.h"
#include "app/views/AppErrorAlert.h"
#include "app/views/WindowPlacement.h"
#include "audio/RecordingRecovery.h"
#include "document/CorvaleDocument.h"
#include "document/SharedInbox.h"
#include "hosting/HostingKeychain.h"
#include "hosting/SecretStore.h"
#include "hosting/screens/views/MyPageView.h"
#include "live/views/GoLiveView.h"
#include "live/views/LiveReservationView.h"
#include "platform/AppPaths.h"
#include "platform/BuildInfo.h"
#include "platform/DomainError.h"
#include "platform/Preferences.h"
#include "shell/AppActionRouter.h"
#include "shell/HomeStartupTask.h"
#include "shell/LiveBanner.h"
#include "shell/views/AppHomeView.h"
#include "shell/views/CorvaleApp.h"
#include "shell/views/LibraryView.h"
#include "shell/views/LiveBannerView.h"
#include "support/FakeHostingServer.h"
#include "support/TestSupport.h"
#include "workspace/views/EditorWindow.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <QtEndian>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace home_window_test {

namespace {

// Polls `done` every 10 ms until it holds or `ms` runs out. QTest::qWait runs the event loop in
// between, so queued signals and timers make progress. With the 5000 ms default that is about 500
// polls. `done` is checked once more at the end, so a condition met during the last wait still
// counts.
template <class F> bool waitFor(F done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QTest::qWait(10);
    }
    return done();
}

// Whether `window` is the active window, or holds it: a new project's editor opens its start wizard as a
// sheet in front of itself, and that sheet takes the focus.
bool inFront(QWidget* window) {
    // Climbs from the active window through each parent's top-level window. A sheet shown over an
    // editor therefore counts as that editor being in front.
    for (QWidget* w = QApplication::activeWindow(); w;
         w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
        if (w == window) {
            return true;
        }
    }
    return false;
}

// Waits until the screen's library has been scanned and no scan is on its way.
bool listed(LibraryView& screen) {
    // Both conditions are needed: a screen that has not scanned yet would otherwise pass while it
    // is still empty.
    return waitFor([&] { return screen.library()->hasScanned() && !screen.library()->isScanning(); });
}

// Packages are folders, so only directory entries ending in .corvale are counted. Loose files are
// ignored.
QStringList packagesInLibrary() {
    return QDir(AppPaths::libraryFolder()).entryList({"*.corvale"}, QDir::Dirs);
}

// A short mono 16-bit WAV file, written by hand.
void writeWav(const QString& path, int seconds = 1) {
    // At 16000 samples a second and 2 bytes a sample, one second gives 32000 bytes of a 440 Hz
    // sine at amplitude 8000, well inside the qint16 range.
    const int rate = 16000;
    QByteArray samples(rate * seconds * 2, '\0');
    for (int i = 0; i < rate * seconds; ++i) {
        const qint16 v = qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
        qToLittleEndian(v, samples.data() + 2 * i);
    }
    QByteArray h;
    // Both helpers append in little-endian order, which RIFF headers use for every number.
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
    // The RIFF size counts everything after this field: 4 bytes for "WAVE", 24 for the fmt chunk
    // and 8 for the data header. That is 36 plus the samples, so one second gives 36 + 32000 =
    // 32036.
    u32(36 + quint32(samples.size()));
    h.append("WAVEfmt ");
    // The fmt chunk describes 16-bit PCM in one channel. The 16-byte body holds format 1, 1
    // channel, the sample rate, a byte rate of rate * 2 (32000), a block align of 2 and 16 bits.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    h.append("data");
    u32(quint32(samples.size()));
    QFile f(path);
    // In a void helper, ASSERT_TRUE returns from writeWav only. The calling test goes on and fails
    // later, when the file it expects is not there.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(h + samples);
}

// Shared by every test below. Each test works in its own scoped root, with a memory secret store
// and recorded timers in place of the desktop's.
class HomeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences::shared().setBool(QStringLiteral("didOnboard"), true);
        Consent::agree(false);
        // Clears any request a previous test left in the shared router, so this test's window does
        // not act on it when it comes on screen.
        resetRouter();
        // The home window reads the session token at start (live reservations): never the desktop's own
        // keyring, whose first use may wait for a prompt nobody answers.
        HostingKeychain::setStore(std::make_shared<MemorySecretStore>());
        // The start-up's reminders go to a recorded scheduler, never to the desktop's service manager.
        RecordedReminders::install(timers);
    }
    // The router is reset again, and the secret store dropped, before the notifier is drained.
    // Pending timer work then finishes while the recorded scheduler is still installed, and only
    // after that are the timers removed.
    void TearDown() override {
        resetRouter();
        HostingKeychain::setStore(nullptr);
        AppNotifier::shared().waitForTimerWork();
        RecordedReminders::installWithoutTimers();
    }
    static void resetRouter() {
        AppActionRouter::shared().setStartRecordingRequested(false);
        AppActionRouter::shared().setOpenLibraryRequested(false);
    }
    // Ages of one, two and three minutes and forty days make the newest-first order the order
    // written here. The two projects with a zero count fall in the record phase and the other two
    // in refine, as the phase test below expects.
    static void fill() {
        const QDateTime now = QDateTime::currentDateTime();
        LibraryFixture::addProject("編集中", 12, true, now.addSecs(-60));
        LibraryFixture::addProject("文字起こし前", 0, true, now.addSecs(-120));
        LibraryFixture::addProject("未収録の回", 0, false, now.addSecs(-180));
        LibraryFixture::addProject("古い回", 3, true, now.addDays(-40));
    }

    TestSupport::ScopedTestRoot root;
    // Kept by the fixture so that a test can read the entries it recorded, as the live reservation
    // test does.
    std::shared_ptr<RecordedTimers> timers = std::make_shared<RecordedTimers>();
};

} // namespace

// --- Application and editor windows -------------------------------------------------------------------

TEST_F(HomeWindow, openingAPackageTwiceRaisesItsOneWindow) {
    const QString path = LibraryFixture::addProject("番組", 2, true, QDateTime::currentDateTime());
    CorvaleApp app({false, 0});
    EditorWindow* first = app.openDocument(path);
    ASSERT_NE(first, nullptr);
    // A trailing slash names the same package, so the existing window comes back and the registry
    // still holds exactly one entry.
    EditorWindow* again = app.openDocument(path + "/");
    EXPECT_EQ(again, first);
    EXPECT_EQ(app.registry().count(), 1);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->document()->project().blocks.size(), 2);

    first->close();
    // Closing is not finished when close() returns, so the test waits for the registry to drop the
    // window before checking that the package is free again.
    EXPECT_TRUE(waitFor([&] { return app.registry().count() == 0; }));
    EXPECT_FALSE(CorvaleDocument::isPackageOpen(path)) << "closing the window lets the package go";

    // A package that does not exist throws, and nothing is added to the registry.
    EXPECT_THROW(app.openDocument(root.path() + "/nothing.corvale"), std::exception);
    EXPECT_EQ(app.registry().count(), 0);
}

TEST_F(HomeWindow, anUntitledDocumentJoinsTheRegistryWhenFirstSaved) {
    CorvaleApp app({false, 0});
    EditorWindow* window = app.newDocument();
    // An untitled document carries the default name until it is saved.
    EXPECT_EQ(window->displayName(), "New Project");
    const QString target = AppPaths::libraryFolder() + "/私の番組";
    // The chooser returns the target without an extension. save() adds ".corvale", which the
    // registry lookup below relies on.
    window->setSavePathChooser([&](const QString& suggested) {
        EXPECT_TRUE(suggested.startsWith(AppPaths::libraryFolder()));
        return target;
    });
    // Going through the undo stack marks the document changed, so save() has something to write.
    window->document()->mutate(window->undoStack(), [](CorvaleProject& p) { p.name = "私の番組"; });
    ASSERT_TRUE(window->save());
    EXPECT_EQ(app.registry().find(target + ".corvale"), window) << "the extension is added";
    // Once saved, the untitled window is registered under its new path, so opening that path
    // returns it instead of a second window.
    EXPECT_EQ(app.openDocument(target + ".corvale"), window);
    window->close();
}

TEST_F(HomeWindow, theEditMenuFollowsTheWindowsUndoStack) {
    EditorWindow window(std::make_unique<CorvaleDocument>());
    // The window lives on the stack, so deleting on close is turned off to keep Qt from deleting
    // it a second time.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_FALSE(window.undoAction()->isEnabled());
    window.document()->mutate(window.undoStack(), [](CorvaleProject& p) { p.name = "一"; });
    EXPECT_TRUE(window.undoAction()->isEnabled());
    window.undoAction()->trigger();
    // Undo brings back the name an untitled document starts with.
    EXPECT_EQ(window.document()->project().name, "New Project");
    EXPECT_TRUE(window.redoAction()->isEnabled());
    window.redoAction()->trigger();
    EXPECT_EQ(window.document()->project().name, "一");

    EXPECT_EQ(window.saveAction()->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_EQ(window.undoAction()->shortcut(), QKeySequence(QKeySequence::Undo));
    EXPECT_EQ(window.newAction()->shortcut(), QKeySequence(QKeySequence::New));
    EXPECT_EQ(window.openAction()->shortcut(), QKeySequence(QKeySequence::Open));
    // Close is bound to Ctrl+W explicitly. Redo is only required to include Ctrl+Shift+Z among its
    // shortcuts, since the platform may add others.
    EXPECT_EQ(window.closeAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    EXPECT_TRUE(window.redoAction()->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
}

TEST_F(HomeWindow, closingAnUntitledDocumentWithChangesAsksFirst) {
    EditorWindow window(std::make_unique<CorvaleDocument>());
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    // `asked` counts how often the close question is put. `answer` is read at each call, so
    // changing it between closes drives each branch.
    int asked = 0;
    EditorWindow::CloseAnswer answer = EditorWindow::CloseAnswer::cancel;
    window.setCloseQuestion([&](const QString& question) {
        ++asked;
        EXPECT_TRUE(question.contains("保存しますか")) << question.toStdString();
        return answer;
    });
    // Without changes the window closes without asking. It is shown again for the steps that
    // follow.
    window.close();
    EXPECT_EQ(asked, 0) << "nothing changed: nothing to ask";
    window.show();

    window.document()->mutate(window.undoStack(), [](CorvaleProject& p) { p.name = "変更"; });
    // Cancel refuses the close: close() returns false and the window stays.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window.isVisible()) << "cancel keeps the window";

    answer = EditorWindow::CloseAnswer::save;
    // Answering save with a chooser that returns an empty path behaves like a cancelled save
    // dialog, so the close is refused again.
    window.setSavePathChooser([](const QString&) { return QString(); }); // the save dialog is cancelled
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());

    answer = EditorWindow::CloseAnswer::discard;
    // Discard closes without writing, so the library stays empty.
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(packagesInLibrary().isEmpty()) << "discarding writes nothing";
}

TEST_F(HomeWindow, mediaFilesNamedOnTheCommandLineBecomeProjectsAsTheImportButtonMakesThem) {
    CorvaleApp app({false, 0});
    const QString take = root.path() + "/インタビュー.wav";
    writeWav(take);
    const QString notes = root.path() + "/notes.txt";
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain text");
    f.close();

    // The first list carries action names and the second carries paths. Only the WAV becomes a
    // project, but one import-finished signal is expected for each of the two files, within a 20 s
    // limit.
    app.handleMessage({{}, {take, notes}});
    AppHomeView* home = app.homeWindow();
    ASSERT_NE(home, nullptr);
    QSignalSpy finished(home, &AppHomeView::mediaImportFinished);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 2; }, 20000));
    ASSERT_EQ(app.registry().count(), 1) << "the new project opens in its window";
    auto* editor = qobject_cast<EditorWindow*>(app.registry().windows().first());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->document()->packagePath().endsWith("インタビュー.corvale"))
        << editor->document()->packagePath().toStdString();
    EXPECT_EQ(editor->document()->project().tracks.size(), 1);
    EXPECT_EQ(packagesInLibrary().size(), 1);

    // The text file's failure stays in the home window's alert while the WAV's project opens in
    // its own editor.
    ASSERT_TRUE(home->errorAlert()->error().has_value()) << "the file that is not media is reported";
    EXPECT_EQ(home->errorAlert()->error()->title, "「notes.txt」を取り込めませんでした");
    EXPECT_EQ(home->errorAlert()->error()->cause,
              "この形式には対応していません。音声・映像トラックが見つかりませんでした。");
    editor->close();
}

TEST_F(HomeWindow, theWindowARequestAskedForComesToTheFrontAndIsActive) {
    // A new recording asked for on the command line: its editor, not the home window that appears with it.
    AppActionRouter::shared().request(AppActionRouter::Action::startRecording);
    CorvaleApp app({false, 0});
    app.showHome();
    ASSERT_EQ(app.registry().count(), 1);
    auto* recording = qobject_cast<QWidget*>(app.registry().windows().first());
    // inFront is used rather than a plain comparison because the new project's start wizard may
    // hold the focus as a sheet over the editor.
    EXPECT_TRUE(waitFor([&] { return inFront(recording); }, 2000))
        << "active: "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString()
                                         : std::string("none"));

    // A package handed over by a second launch, then the same package again while another window is
    // active.
    const QString path = LibraryFixture::addProject("番組", 2, true, QDateTime::currentDateTime());
    // A package handed over by a second launch opens in a new editor, which must then become the
    // active window.
    app.handleMessage({{}, {path}});
    QWidget* opened = qobject_cast<QWidget*>(app.registry().find(path));
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == opened; }, 2000));
    app.homeWindow()->activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == app.homeWindow(); }, 2000));
    // The same path arrives again while the home window is active. The existing editor must come
    // back to the front, and the registry stays at two: the recording's editor and this package's
    // editor.
    app.handleMessage({{}, {path}});
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == opened; }, 2000));
    EXPECT_EQ(app.registry().count(), 2);
}

TEST_F(HomeWindow, theHomeWindowsMenuBarOpensPackagesShowsTheVersionAndQuits) {
    CorvaleApp app({false, 0});
    AppHomeView* home = app.showHome();
    ASSERT_NE(home->menuBar(), nullptr);
    QStringList menus;
    // Only the top-level menu titles are collected. Their order matters, so the whole list is
    // compared.
    for (QAction* a : home->menuBar()->actions()) {
        menus << a->text();
    }
    EXPECT_EQ(menus, (QStringList{"ファイル(&F)", "ヘルプ(&H)"}));
    EXPECT_EQ(home->quitAction()->text(), "終了");
    EXPECT_EQ(home->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(home->openAction()->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_EQ(home->newAction()->shortcut(), QKeySequence(QKeySequence::New));
    EXPECT_EQ(home->aboutAction()->text(), "Zephil Studio について");

    // About: the version and the build number.
    home->aboutAction()->trigger();
    ASSERT_NE(home->aboutBox(), nullptr);
    EXPECT_EQ(home->aboutBox()->windowTitle(), "Zephil Studio について");
    // The about box must show both the version and the build number, so each is checked on its
    // own.
    EXPECT_TRUE(home->aboutBox()->informativeText().contains(QString::fromLatin1(BuildInfo::version)));
    EXPECT_TRUE(home->aboutBox()->informativeText().contains(
        QStringLiteral("ビルド %1").arg(BuildInfo::buildNumber)));
    home->aboutBox()->accept();

    // "開く…" of the home window and of an editor window ask with the same chooser.
    const QString first = LibraryFixture::addProject("一", 0, true, QDateTime::currentDateTime());
    const QString second = LibraryFixture::addProject("二", 0, true, QDateTime::currentDateTime());
    QStringList answers{first, second};
    QList<QWidget*> askedOver;
    // Both windows go through the one chooser set on the app. Answers are handed out in order, and
    // `askedOver` records the window each dialog was put over.
    app.setPackageChooser([&](QWidget* over) {
        askedOver << over;
        return answers.takeFirst();
    });
    home->openAction()->trigger();
    auto* editor = qobject_cast<EditorWindow*>(app.registry().find(first));
    ASSERT_NE(editor, nullptr);
    editor->openAction()->trigger();
    ASSERT_NE(app.registry().find(second), nullptr);
    EXPECT_EQ(askedOver, (QList<QWidget*>{home, editor}));

    // Quitting stops at an editor whose changes the user keeps open, and closes everything otherwise.
    EditorWindow* untitled = app.newDocument();
    untitled->document()->mutate(untitled->undoStack(), [](CorvaleProject& p) { p.name = "変更"; });
    EditorWindow::CloseAnswer answer = EditorWindow::CloseAnswer::cancel;
    untitled->setCloseQuestion([&](const QString&) { return answer; });
    // The untitled editor answers cancel, so quitting stops there. The home window stays, and the
    // editor that refused is brought to the front.
    home->quitAction()->trigger();
    EXPECT_TRUE(untitled->isVisible());
    EXPECT_TRUE(home->isVisible()) << "nothing more closes";
    EXPECT_TRUE(waitFor([&] { return inFront(untitled); }, 2000)) << "the window that stays open is shown";
    answer = EditorWindow::CloseAnswer::discard;
    // A QPointer clears when the home window is destroyed, which lets the wait below tell
    // destruction apart from hiding.
    QPointer<AppHomeView> homeLeft(home);
    EXPECT_TRUE(app.quit());
    EXPECT_TRUE(waitFor([&] { return app.registry().count() == 0 && !homeLeft; }));
}

// Ctrl+Q in a project window quits as "終了" of the home window does: it stops at a window whose changes
// the user keeps, and closes every window otherwise.
TEST_F(HomeWindow, ctrlQInAProjectWindowQuitsTheApplication) {
    CorvaleApp app({false, 0});
    AppHomeView* home = app.showHome();
    const QString path = LibraryFixture::addProject("一", 0, true, QDateTime::currentDateTime());
    EditorWindow* editor = app.openDocument(path);
    ASSERT_NE(editor->quitAction(), nullptr);
    EXPECT_EQ(editor->quitAction()->text(), "終了");
    EXPECT_EQ(editor->quitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The first action of the editor's menu bar is taken to be the file menu, and the quit action
    // must sit in it.
    EXPECT_TRUE(editor->menuBar()->actions().value(0)->menu()->actions().contains(editor->quitAction()))
        << "in the file menu";

    EditorWindow* untitled = app.newDocument();
    untitled->document()->mutate(untitled->undoStack(), [](CorvaleProject& p) { p.name = "変更"; });
    EditorWindow::CloseAnswer answer = EditorWindow::CloseAnswer::cancel;
    untitled->setCloseQuestion([&](const QString&) { return answer; });
    // The 100 ms wait gives a new project's start wizard time to appear. Any sheet still visible
    // is rejected, so the key press reaches the window and not the sheet. The window is activated
    // and the test waits for that before sending Ctrl+Q.
    auto pressCtrlQ = [](QWidget* window) {
        // A new project's start wizard is a sheet over its window (it opens a moment later): put away first.
        QTest::qWait(100);
        for (QDialog* sheet : window->findChildren<QDialog*>()) {
            if (sheet->isVisible()) {
                sheet->reject();
            }
        }
        window->activateWindow();
        EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }, 2000))
            << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className()
                                             : "none")
            << " "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "");
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    };
    // The opened editor has no changes. Once the first Ctrl+Q has run, it must be gone even though
    // the untitled editor stopped the quit.
    QPointer<EditorWindow> editorLeft(editor);
    pressCtrlQ(editor);
    EXPECT_TRUE(untitled->isVisible()) << "its changes kept it open";
    EXPECT_TRUE(home->isVisible()) << "nothing more closes";
    EXPECT_TRUE(waitFor([&] { return !editorLeft; })) << "the window without changes closed on the way";

    answer = EditorWindow::CloseAnswer::discard;
    QPointer<AppHomeView> homeLeft(home);
    pressCtrlQ(untitled);
    EXPECT_TRUE(waitFor([&] { return app.registry().count() == 0 && !homeLeft; }));
}

// The home window and the project windows open centred the first time and where they were left after.
TEST_F(HomeWindow, windowsOpenCentredFirstAndWhereTheyWereLeftAfter) {
    const QString path = LibraryFixture::addProject("一", 0, true, QDateTime::currentDateTime());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QRect homeLeftAt;
    QRect editorLeftAt;
    {
        CorvaleApp app({false, 0});
        AppHomeView* home = app.showHome();
        EditorWindow* editor = app.openDocument(path);
        // Centred in the screen's available area, or at its top left on a screen too small for the window.
        for (QWidget* w : {static_cast<QWidget*>(home), static_cast<QWidget*>(editor)}) {
            // The frame allowance is added to the client size so that the whole frame is measured,
            // not only the widget.
            const QRect frame(w->pos(), w->size() + WindowPlacement::frameAllowance);
            // A window at least as long as the area must start at its start. Otherwise its centre
            // must lie within 1 px of the area's centre. For an area 1920 wide starting at 0, a
            // frame 1000 wide passes when it starts at 460, since 460 + 500 = 960.
            const auto centred = [](int start, int length, int areaStart, int areaLength) {
                return length >= areaLength
                           ? start == areaStart
                           : std::abs(start + length / 2 - (areaStart + areaLength / 2)) <= 1;
            };
            EXPECT_TRUE(centred(frame.x(), frame.width(), available.x(), available.width()))
                << w->objectName().toStdString() << " at x " << frame.x() << ", " << frame.width() << " wide";
            EXPECT_TRUE(centred(frame.y(), frame.height(), available.y(), available.height()))
                << w->objectName().toStdString() << " at y " << frame.y() << ", " << frame.height()
                << " high";
        }
        // Positions near the top left, with sizes no smaller than the editor's minimum size hint,
        // so that the geometry can be honoured. After a short wait the actual geometry is read
        // back, because the window system may adjust it, and that is what must be restored.
        homeLeftAt = QRect(available.topLeft() + QPoint(10, 20), QSize(500, 520));
        editorLeftAt =
            QRect(available.topLeft() + QPoint(40, 10), editor->minimumSizeHint().expandedTo({600, 500}));
        home->setGeometry(homeLeftAt);
        editor->setGeometry(editorLeftAt);
        QTest::qWait(20);
        homeLeftAt = home->geometry();
        editorLeftAt = editor->geometry();
        EXPECT_TRUE(app.quit());
    }
    // A second app in the same test root has to reopen both windows where the first one left them.
    CorvaleApp app({false, 0});
    AppHomeView* home = app.showHome();
    EditorWindow* editor = app.openDocument(path);
    for (const auto& [w, leftAt] : {std::pair<QWidget*, QRect>{home, homeLeftAt}, {editor, editorLeftAt}}) {
        SCOPED_TRACE(w->objectName().toStdString());
        // A rect that fits inside the available area, less the frame allowance, must come back
        // exactly. One that does not fit only has to land wholly on the screen.
        if (QRect(available.topLeft(), available.size() - WindowPlacement::frameAllowance).contains(leftAt)) {
            EXPECT_EQ(w->geometry(), leftAt);
        } else {
            // Left larger than this (small) screen: back whole on it.
            EXPECT_TRUE(available.contains(w->geometry()));
        }
    }
    app.quit();
}

// --- Action router requests ---------------------------------------------------------------------------

TEST_F(HomeWindow, aSecondLaunchsRequestsCreateAProjectOpenItAndSelectTheLibrary) {
    CorvaleApp app({false, 0});
    AppHomeView* home = app.showHome();
    // The splash must be gone before a tab is chosen. Starting from tab 2 makes the later switch
    // to tab 1 observable.
    ASSERT_TRUE(waitFor([&] { return !home->isSplashVisible(); }));
    home->selectTab(2);

    QSignalSpy created(home, &AppHomeView::projectCreated);
    // Both actions come in one message. They are handled at once: one project is made, the library
    // tab (index 1) is selected and both router flags are cleared.
    app.handleMessage({{"start-recording", "open-library"}, {}});
    ASSERT_EQ(created.count(), 1) << "handled at once by the window on screen";
    EXPECT_EQ(packagesInLibrary().size(), 1);
    EXPECT_EQ(home->selectedTab(), 1);
    EXPECT_FALSE(AppActionRouter::shared().startRecordingRequested());
    EXPECT_FALSE(AppActionRouter::shared().openLibraryRequested());
    ASSERT_EQ(app.registry().count(), 1) << "the new project opens in its window";
    EXPECT_NE(app.registry().find(created.first().first().toString()), nullptr);
}

TEST_F(HomeWindow, aRequestRaisedBeforeTheWindowIsHandledByItsStartUpBeforeTheSplashGoes) {
    AppActionRouter::shared().request(AppActionRouter::Action::startRecording);
    AppActionRouter::shared().request(AppActionRouter::Action::startRecording);
    // With 60000 as the second argument the splash is still up right after show(), so the request
    // is handled by the start-up before the splash goes.
    AppHomeView home(nullptr, 60000);
    QSignalSpy created(&home, &AppHomeView::projectCreated);
    EXPECT_EQ(created.count(), 0) << "nothing before the window comes on screen";
    home.show();
    // The two requests raised before handling produce a single project, created during show()
    // itself.
    EXPECT_EQ(created.count(), 1) << "two requests before handling make one project";
    EXPECT_TRUE(home.isSplashVisible());
    EXPECT_EQ(packagesInLibrary().size(), 1);
}

TEST_F(HomeWindow, aFailedStartRecordingIsShownNotDropped) {
    // A file where the library folder should be: no package can be written.
    QDir().mkpath(AppPaths::documentsFolder());
    // A plain file takes the library folder's place, so no package can be created there.
    QFile blocker(AppPaths::libraryFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    AppHomeView home(nullptr, 0);
    home.show();
    AppActionRouter::shared().request(AppActionRouter::Action::startRecording);
    // The request is consumed even though it failed, and the failure is shown in the window's
    // error alert.
    EXPECT_FALSE(AppActionRouter::shared().startRecordingRequested());
    ASSERT_TRUE(home.errorAlert()->error().has_value());
    EXPECT_EQ(home.errorAlert()->error()->title, "録音を始められませんでした");
    EXPECT_FALSE(home.errorAlert()->error()->cause.isEmpty());
}

TEST_F(HomeWindow, theOnboardingGateOpensUntilTheCurrentTermsAreAgreed) {
    struct Case {
        std::optional<bool> didOnboard;
        std::optional<QString> agreedVersion;
        bool opens;
    };
    // The gate opens in every case except one: didOnboard true together with the current terms
    // version. A missing key, an older version or didOnboard false all open it.
    const QList<Case> cases = {
        {std::nullopt, std::nullopt, true},          {std::nullopt, Consent::currentTermsVersion, true},
        {true, QString("2000-01-01"), true},         {true, std::nullopt, true},
        {true, Consent::currentTermsVersion, false}, {false, Consent::currentTermsVersion, true},
    };
    for (const Case& c : cases) {
        auto& prefs = Preferences::shared();
        // An empty optional removes the key instead of writing false, so "never set" is tested
        // separately from "set to false".
        c.didOnboard ? prefs.setBool("didOnboard", *c.didOnboard) : prefs.remove("didOnboard");
        c.agreedVersion ? prefs.setString(Consent::agreedTermsVersionKey, *c.agreedVersion)
                        : prefs.remove(Consent::agreedTermsVersionKey);
        EXPECT_EQ(AppHomeView::onboardingNeeded(), c.opens);
        AppHomeView home(nullptr, 0);
        // The constructed window has to agree with the static check for the same preferences.
        EXPECT_EQ(home.showsOnboarding(), c.opens);
    }
}

TEST_F(HomeWindow, theInboxIsImportedAtStartAndAFileThatFailsStaysAndIsReported) {
    const auto inbox = SharedInbox::inboxURL();
    ASSERT_TRUE(inbox.has_value());
    writeWav(*inbox + "/a-take.wav");
    QFile text(*inbox + "/b-notes.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not media");
    text.close();

    AppHomeView home(nullptr, 0);
    QSignalSpy done(&home, &AppHomeView::inboxImportFinished);
    home.show();
    // The signal may already have fired during show(), so the count is checked before waiting for
    // up to 20 s.
    ASSERT_TRUE(done.count() == 1 || done.wait(20000));
    EXPECT_EQ(packagesInLibrary().size(), 1);
    // A file that imports is removed from the inbox. One that fails stays there for the next try
    // and raises a warning toast.
    EXPECT_FALSE(QFile::exists(*inbox + "/a-take.wav")) << "imported, so removed";
    EXPECT_TRUE(QFile::exists(*inbox + "/b-notes.txt")) << "kept for the next try";
    ASSERT_TRUE(home.toastCenter()->current().has_value());
    EXPECT_EQ(home.toastCenter()->current()->style, ToastMessage::Style::warning);
    ASSERT_NE(home.currentLibraryScreen(), nullptr);
    EXPECT_TRUE(waitFor([&] { return home.currentLibraryScreen()->model()->rowCount() == 1; }));
}

TEST_F(HomeWindow, whatArrivesInTheInboxLaterIsImportedWhenTheWindowIsActivatedAgain) {
    const auto inbox = SharedInbox::inboxURL();
    ASSERT_TRUE(inbox.has_value());
    AppHomeView home(nullptr, 0);
    QSignalSpy done(&home, &AppHomeView::inboxImportFinished);
    home.show();
    QApplication::setActiveWindow(&home);
    ASSERT_TRUE(waitFor([&] { return home.isActiveWindow(); }));
    // A short pause lets any start-up import run, so a count of zero really means nothing was
    // waiting.
    QTest::qWait(50);
    EXPECT_EQ(done.count(), 0) << "nothing was waiting at start";

    writeWav(*inbox + "/later.wav");
    // A second window takes the focus away. Losing the focus must not import the file that has
    // just arrived.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(waitFor([&] { return !home.isActiveWindow(); }));
    EXPECT_EQ(done.count(), 0) << "losing the focus imports nothing";
    // Re-activating the home window triggers the import of what arrived while it was away.
    QApplication::setActiveWindow(&home);
    ASSERT_TRUE(done.count() == 1 || done.wait(20000)) << "coming back imports what arrived meanwhile";
    EXPECT_EQ(packagesInLibrary().size(), 1);
    EXPECT_FALSE(QFile::exists(*inbox + "/later.wav"));
}

TEST_F(HomeWindow, choosingATabSlidesTheHighlightOverToIt) {
    AppHomeView home(nullptr, 0);
    home.resize(1000, 700);
    home.show();
    ASSERT_TRUE(waitFor([&] { return !home.isSplashVisible(); }));
    auto* switcher = home.findChild<QWidget*>(QStringLiteral("tabSwitcher"));
    ASSERT_NE(switcher, nullptr);
    auto* slide = switcher->findChild<QVariantAnimation*>(QStringLiteral("tabSlide"));
    ASSERT_NE(slide, nullptr);
    auto* tab = switcher->findChild<QPushButton*>(QStringLiteral("tab2"));
    ASSERT_NE(tab, nullptr);
    // The animation must still be running right after the click: swapping in the new screen must
    // not cut the slide short.
    QTest::mouseClick(tab, Qt::LeftButton);
    EXPECT_EQ(slide->state(), QAbstractAnimation::Running) << "the new screen must not stop the slide";
    EXPECT_TRUE(waitFor([&] { return slide->state() == QAbstractAnimation::Stopped; }));
}

// --- Library screen -----------------------------------------------------------------------------------

TEST_F(HomeWindow, theLibraryScreenListsThePhasesRowsNewestFirst) {
    fill();
    struct Case {
        LibraryPhase phase;
        QStringList names;
    };
    // Within each phase the rows come newest first, following fill()'s ages.
    for (const Case& c : QList<Case>{{LibraryPhase::all, {"編集中", "文字起こし前", "未収録の回", "古い回"}},
                                     {LibraryPhase::record, {"文字起こし前", "未収録の回"}},
                                     {LibraryPhase::refine, {"編集中", "古い回"}}}) {
        // The first argument is true only for the record phase, which is also the only phase with
        // a new-recording button in its header.
        LibraryView screen(c.phase == LibraryPhase::record, {}, c.phase);
        screen.resize(700, 600);
        screen.show();
        // The empty state appears only after a scan. Before the first scan the screen must not
        // claim the library is empty.
        EXPECT_FALSE(screen.showsEmptyState()) << "no empty state before the library has been looked at";
        ASSERT_TRUE(listed(screen));
        QStringList names;
        for (int row = 0; row < screen.model()->rowCount(); ++row) {
            names << screen.model()->index(row).data().toString();
        }
        EXPECT_EQ(names, c.names);
        EXPECT_FALSE(screen.showsEmptyState());
        EXPECT_EQ(screen.newRecordingButton() != nullptr, c.phase == LibraryPhase::record);
        // The accessible text of the top row has to include its status label.
        const QString accessible = screen.model()->index(0).data(Qt::AccessibleTextRole).toString();
        EXPECT_TRUE(accessible.contains("状態: ")) << accessible.toStdString();
    }
}

TEST_F(HomeWindow, theRecordListFollowsATakeAndItsTranscriptAsTheyAreSaved) {
    const QString path = LibraryFixture::addProject("今週の回", 0, false, QDateTime::currentDateTime());
    AppHomeView home(nullptr, 0);
    home.show();
    // Tab 0 is the record phase screen. The same screen object has to follow every change below
    // without being rebuilt.
    home.selectTab(0);
    LibraryView* screen = home.currentLibraryScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->phaseFilter(), LibraryPhase::record);
    ASSERT_TRUE(listed(*screen));
    auto rowText = [screen] {
        return screen->model()->rowCount() == 1
                   ? screen->model()->index(0).data(Qt::AccessibleTextRole).toString()
                   : QString();
    };
    EXPECT_TRUE(rowText().contains("未収録")) << rowText().toStdString();

    // The take is filed and saved while the screen stays as it is: no tab switch, no new look at it.
    const QString take = root.path() + "/take.wav";
    writeWav(take);
    // A second handle on the package writes the take and saves it to disk. The screen has to
    // notice on its own, without a tab switch or a refresh.
    auto document = CorvaleDocument::open(path);
    document->importAudio(take, TrackKind::mic, "声", nullptr);
    document->save();
    EXPECT_TRUE(waitFor([&] { return rowText().contains("未文字起こし"); })) << rowText().toStdString();

    // Its transcript lands: the project leaves the list of what is still to be recorded or transcribed.
    document->mutate(nullptr, [](CorvaleProject& project) {
        TranscriptBlock block;
        block.end = 1.0;
        block.text = "こんにちは";
        project.blocks.append(block);
    });
    document->save();
    EXPECT_TRUE(waitFor([&] { return screen->model()->rowCount() == 0 && screen->showsEmptyState(); }));
    // The screen must be the same object it was before, which shows that the update happened in
    // place.
    EXPECT_EQ(home.currentLibraryScreen(), screen);
}

TEST_F(HomeWindow, anEmptyLibraryShowsThePhasesEmptyState) {
    LibraryView record(true, {}, LibraryPhase::record);
    record.show();
    ASSERT_TRUE(listed(record));
    EXPECT_TRUE(record.showsEmptyState());
    // The record screen's header already carries the new-recording button, so its empty state has
    // none. The all-phases screen puts one in its empty state.
    EXPECT_EQ(record.findChild<QPushButton*>("emptyNewRecording"), nullptr) << "the header has the button";
    LibraryView all(false, {}, LibraryPhase::all);
    all.show();
    ASSERT_TRUE(listed(all));
    ASSERT_NE(all.findChild<QPushButton*>("emptyNewRecording"), nullptr);

    QStringList opened;
    // The opener records paths instead of opening windows. Clicking the empty state's button
    // creates a package and hands it over, and the new row replaces the empty state.
    all.setDocumentOpener([&](const QString& path) { opened << path; });
    all.findChild<QPushButton*>("emptyNewRecording")->click();
    ASSERT_TRUE(waitFor([&] { return opened.size() == 1; }));
    EXPECT_TRUE(opened.first().endsWith(".corvale"));
    EXPECT_TRUE(waitFor([&] { return !all.showsEmptyState(); }));
}

TEST_F(HomeWindow, clickingARowOpensItsProjectAndAFailedOpenIsShown) {
    fill();
    LibraryView screen(false, {}, LibraryPhase::all);
    screen.resize(700, 600);
    screen.show();
    QStringList opened;
    ASSERT_TRUE(listed(screen));
    screen.setDocumentOpener([&](const QString& path) {
        opened << path;
        // The opener throws after recording the call, which exercises the screen's failure path.
        throw std::runtime_error("壊れています");
    });
    // Row 1 is the second newest project, 文字起こし前. Its centre is clicked through the viewport, as a
    // user would.
    const QRect row = screen.listView()->visualRect(screen.model()->index(1));
    QTest::mouseClick(screen.listView()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(waitFor([&] { return opened.size() == 1; }));
    EXPECT_TRUE(opened.first().endsWith("文字起こし前.corvale"));
    ASSERT_TRUE(screen.error().has_value());
    EXPECT_EQ(screen.error()->title, "Zephil Studio");
    // The screen's prefix comes before the exception's message.
    EXPECT_EQ(screen.error()->cause, "開けませんでした: 壊れています");
}

TEST_F(HomeWindow, aNewRecordingThatCannotBeCreatedSaysWhyAndOpensNothing) {
    // Something that is no folder stands where the library belongs.
    QDir().mkpath(QFileInfo(AppPaths::libraryFolder()).absolutePath());
    QFile blocker(AppPaths::libraryFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LibraryView screen(true, {}, LibraryPhase::record);
    screen.show();
    QStringList opened;
    // The opener must never be called, because the package could not be created.
    screen.setDocumentOpener([&](const QString& path) { opened << path; });
    QTest::mouseClick(screen.newRecordingButton(), Qt::LeftButton);
    ASSERT_TRUE(screen.error().has_value());
    EXPECT_EQ(screen.error()->title, "Zephil Studio");
    EXPECT_TRUE(screen.error()->cause.startsWith("作成に失敗: ")) << screen.error()->cause.toStdString();
    // The cause must have text after the prefix, the reason the creation failed.
    EXPECT_GT(screen.error()->cause.size(), QStringLiteral("作成に失敗: ").size()) << "the reason follows";
    // A short wait lets any queued open run before the test checks that nothing was opened.
    QTest::qWait(50);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(HomeWindow, theLibraryScreensFailuresAppearInTheErrorAlertOfEveryWindow) {
    fill();
    LibraryView screen(false, {}, LibraryPhase::all);
    screen.resize(700, 600);
    screen.show();
    ASSERT_TRUE(listed(screen));
    // The transport failed under the open: the alert reads as the user-facing error of that failure.
    screen.setDocumentOpener([](const QString&) {
        // A network DomainError with the timeout code is turned into the user-facing network
        // message.
        throw DomainError(ErrorDomains::network, int(QNetworkReply::TimeoutError), "timeout");
    });
    screen.open(screen.model()->item(0)->id);
    ASSERT_TRUE(waitFor([&] { return screen.errorAlert()->box() != nullptr; }));
    QMessageBox* box = screen.errorAlert()->box();
    EXPECT_EQ(box->windowTitle(), "Zephil Studio");
    EXPECT_EQ(box->text(), "Zephil Studio");
    EXPECT_EQ(box->informativeText(),
              "開けませんでした: "
              "インターネットに接続できませんでした。\n\n電波の良い場所で、もう一度お試しください。");
    QStringList buttons;
    for (QAbstractButton* b : box->buttons()) {
        buttons << b->text();
    }
    // Nothing can be retried here, so the box offers one button, and Escape acts as that button
    // does.
    EXPECT_EQ(buttons, QStringList{"OK"}) << "nothing to retry: the one button only dismisses";
    EXPECT_EQ(box->escapeButton(), box->buttons().value(0)) << "Escape dismisses as the button does";

    QSignalSpy changed(&screen, &LibraryView::errorChanged);
    // Rejecting the box clears the screen's error, emits errorChanged at least once and releases
    // the box.
    box->reject();
    EXPECT_TRUE(waitFor([&] { return !screen.error().has_value(); }));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(screen.errorAlert()->box(), nullptr) << "closing the alert clears the failure";
}

TEST_F(HomeWindow, deletingAsksFirstAndAnOpenProjectIsNotDeleted) {
    fill();
    LibraryView screen(false, {}, LibraryPhase::all);
    screen.show();
    ASSERT_TRUE(listed(screen));
    // A copy is taken because the model changes once the project is deleted.
    const LibraryItem first = *screen.model()->item(0);
    screen.requestDelete(first);
    ASSERT_TRUE(screen.pendingDelete().has_value());
    screen.cancelDelete();
    // Cancelling keeps the package folder on disk.
    EXPECT_TRUE(QDir(first.id).exists());

    screen.requestDelete(first);
    screen.confirmDelete();
    EXPECT_FALSE(QDir(first.id).exists());
    // After a confirmed delete the library is rescanned, leaving three of fill()'s four rows.
    ASSERT_TRUE(listed(screen));
    EXPECT_EQ(screen.model()->rowCount(), 3);

    const LibraryItem open = *screen.model()->item(0);
    // The document stays open until the end of the test, and that holds the package. Deleting it
    // is then refused and reported.
    auto document = CorvaleDocument::open(open.id);
    screen.requestDelete(open);
    screen.confirmDelete();
    EXPECT_TRUE(QDir(open.id).exists());
    ASSERT_TRUE(screen.error().has_value());
    EXPECT_EQ(screen.error()->title, "削除できませんでした");
    EXPECT_FALSE(screen.error()->cause.isEmpty());
}

TEST_F(HomeWindow, enterOnTheDeleteConfirmationKeepsTheProjectAndOnlyTheDeleteButtonDeletes) {
    fill();
    LibraryView screen(false, {}, LibraryPhase::all);
    screen.show();
    ASSERT_TRUE(listed(screen));
    const LibraryItem first = *screen.model()->item(0);
    // Return, Enter and Escape must each close the box without deleting. Each key gets its own
    // request and box.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        screen.requestDelete(first);
        // The box is found among the children of the screen's window, so the previous box has to
        // be gone before the next search.
        QMessageBox* box = screen.window()->findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "「編集中」を削除しますか?");
        box->activateWindow();
        QTest::qWait(10);
        QTest::keyClick(box, key);
        EXPECT_TRUE(waitFor([&] { return !screen.pendingDelete().has_value(); }, 2000));
        // The folder and the row count are checked after each key, so a delete by any one of them
        // is caught.
        EXPECT_TRUE(QDir(first.id).exists()) << "the keyboard's default answer deleted the project";
        EXPECT_EQ(screen.model()->rowCount(), 4);
        // Gives the closed box time to be destroyed, so that findChild does not return it next
        // time round.
        QTest::qWait(10); // the closed box goes
    }
    screen.requestDelete(first);
    QMessageBox* box = screen.window()->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    QPushButton* remove = nullptr;
    // The delete button is found by its text, because the box's default button must not be the one
    // that deletes.
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == "削除") {
            remove = qobject_cast<QPushButton*>(b);
        }
    }
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !QDir(first.id).exists(); }, 2000));
    ASSERT_TRUE(listed(screen));
    EXPECT_EQ(screen.model()->rowCount(), 3);
}

TEST_F(HomeWindow, importsShowTheBusyStateThenOpenTheNewProjectOrTheReason) {
    LibraryView screen(true, {}, LibraryPhase::record);
    screen.show();
    QStringList opened;
    screen.setDocumentOpener([&](const QString& path) { opened << path; });

    const QString notes = root.path() + "/notes.txt";
    QFile f(notes);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain text");
    f.close();
    // The busy state is set synchronously. Both buttons are disabled before the import finishes.
    screen.routeMediaImport(notes);
    EXPECT_TRUE(screen.isImporting());
    EXPECT_FALSE(screen.newRecordingButton()->isEnabled());
    EXPECT_FALSE(screen.importButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !screen.isImporting(); }, 20000));
    ASSERT_TRUE(screen.error().has_value());
    // A media import names the file in its title, and the cause is the library's own message,
    // shown unchanged.
    EXPECT_EQ(screen.error()->title, "「notes.txt」を取り込めませんでした") << "the alert names the file";
    ASSERT_NE(screen.errorAlert()->box(), nullptr) << "the application's error alert";
    EXPECT_EQ(screen.errorAlert()->box()->windowTitle(), "「notes.txt」を取り込めませんでした");
    EXPECT_EQ(screen.error()->cause,
              "この形式には対応していません。音声・映像トラックが見つかりませんでした。")
        << "the library's own message";
    EXPECT_TRUE(screen.importButton()->isEnabled());
    screen.clearError();

    // The movie picker's failure reads as a failed creation, with the library's reason after it.
    screen.importVideo(notes);
    ASSERT_TRUE(waitFor([&] { return !screen.isImporting(); }, 20000));
    ASSERT_TRUE(screen.error().has_value());
    EXPECT_EQ(screen.error()->title, "Zephil Studio");
    EXPECT_EQ(screen.error()->cause,
              "作成に失敗: この形式には対応していません。音声・映像トラックが見つかりませんでした。");
    screen.clearError();

    const QString take = root.path() + "/インタビュー.wav";
    writeWav(take);
    // The chooser returns nothing when asked for video only, which stands for a cancelled dialog.
    // For any file it returns the WAV.
    screen.setFileChooser([&](bool videoOnly) { return videoOnly ? QString() : take; });
    screen.chooseAndImport(true); // cancelled: nothing happens
    EXPECT_FALSE(screen.isImporting());
    screen.chooseAndImport(false);
    ASSERT_TRUE(waitFor([&] { return opened.size() == 1; }, 20000));
    EXPECT_TRUE(opened.first().endsWith("インタビュー.corvale")) << opened.first().toStdString();
    EXPECT_FALSE(screen.error().has_value());
    EXPECT_EQ(screen.model()->rowCount(), 1);
}

TEST_F(HomeWindow, remindersFollowTheUneditedCountAndClosedReleaseNotesCountAsSeen) {
    QList<int> syncs;
    // fill() gives exactly one project with a zero count and true, so the first scan reports 1.
    fill(); // one recording with audio and no blocks
    LibraryView screen(false, {}, LibraryPhase::all);
    // Each emission is recorded, so the list shows both the values and how many times the signal
    // fired.
    QObject::connect(&screen, &LibraryView::uneditedCountChanged, [&](int count) { syncs << count; });
    screen.show();
    ASSERT_TRUE(listed(screen));
    EXPECT_EQ(syncs, (QList<int>{1})) << "the first scan moves the count from 0";
    screen.library()->refresh();
    ASSERT_TRUE(listed(screen));
    // A refresh that leaves the count unchanged emits nothing.
    EXPECT_EQ(syncs.size(), 1) << "an unchanged count syncs nothing";
    // Another project made like fill()'s unedited one raises the count to 2.
    LibraryFixture::addProject("もう一つ", 0, true, QDateTime::currentDateTime());
    screen.library()->refresh();
    ASSERT_TRUE(listed(screen));
    EXPECT_EQ(syncs, (QList<int>{1, 2}));

    // Removing the key makes the release notes unseen. Closing the sheet, even by rejecting it,
    // stores the current build number.
    Preferences::shared().remove("whatsNewSeenBuild");
    screen.showAllReleaseNotes();
    auto* sheet = screen.window()->findChild<QDialog*>();
    ASSERT_NE(sheet, nullptr);
    sheet->reject();
    EXPECT_TRUE(waitFor([] { return Preferences::shared().integerValue("whatsNewSeenBuild").has_value(); }));
    EXPECT_EQ(Preferences::shared().integerValue("whatsNewSeenBuild"), BuildInfo::buildNumber);
}

TEST_F(HomeWindow, theTabScreenIsAtMost760WideAndCentredAndTheSwitcherAtMost440) {
    AppHomeView home(nullptr, 0);
    home.resize(1000, 700);
    home.show();
    QTest::qWait(50);
    QWidget* screen = home.currentScreen();
    ASSERT_NE(screen, nullptr);
    // At 1000 px the screen is held at its maximum width of 760. Centred, it starts at (1000 -
    // 760) / 2 = 120, within 1 px.
    EXPECT_EQ(screen->width(), AppHomeView::contentMaximumWidth);
    const QPoint left = screen->mapTo(&home, QPoint(0, 0));
    EXPECT_NEAR(left.x(), (1000 - 760) / 2, 1);
    auto* switcher = home.findChild<QWidget*>("tabSwitcher");
    ASSERT_NE(switcher, nullptr);
    EXPECT_LE(switcher->width(), AppHomeView::tabSwitcherMaximumWidth);

    // Narrower than the maximum, the screen takes the whole width, and the switcher stays within
    // it.
    home.resize(600, 700);
    QTest::qWait(50);
    EXPECT_EQ(home.currentScreen()->width(), 600);
    EXPECT_LE(switcher->width(), 600);
}

// --- Takes a crash cut short ----------------------------------------------------------------------------

TEST_F(HomeWindow, aTakeACrashCutShortComesBackAsANewProjectAndTheUserIsTold) {
    const QString recordings = AppPaths::recordingsFolder();
    ASSERT_TRUE(QDir().mkpath(recordings));
    const QString take = recordings + "/rec-2026-12-01T10-15-00Z.wav";
    // ffmpeg's lavfi sine source writes a two-second 440 Hz take at 48 kHz into the recordings
    // folder. The test needs ffmpeg on the path and a zero exit code.
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                           "sine=frequency=440:duration=2:sample_rate=48000", take}),
              0);
    // The take's marker: it was still being recorded when the program stopped.
    ASSERT_FALSE(RecordingRecovery::writeMarker(take, QString()).isEmpty());

    // The first flag is true in this test only. The home window has to find the marked take and
    // report it through recoveredTakesImported within 20 s.
    CorvaleApp app({true, 0});
    AppHomeView* home = app.showHome();
    QSignalSpy told(home, &AppHomeView::recoveredTakesImported);
    ASSERT_TRUE(waitFor([&] { return told.count() == 1; }, 20000));

    QStringList packages = QDir(AppPaths::libraryFolder()).entryList({"*.corvale"}, QDir::Dirs);
    ASSERT_EQ(packages.size(), 1) << packages.join(", ").toStdString();
    const auto document = CorvaleDocument::open(AppPaths::libraryFolder() + "/" + packages[0]);
    ASSERT_EQ(document->project().tracks.size(), 1);
    // The recovered take becomes the new project's single track, with a numbered name.
    EXPECT_EQ(document->project().tracks[0].name, QStringLiteral("収録 1"));
    ASSERT_TRUE(home->toastCenter()->current().has_value()) << "the user hears of the new project";
    // The take's files are removed once its project has been written.
    EXPECT_FALSE(QFileInfo::exists(take)) << "the take's files go once its project is whole";
}

// --- Live reservations ----------------------------------------------------------------------------------

TEST_F(HomeWindow, theNextLiveReservationOfTheAccountShowsInTheBanner) {
    FakeHostingServer server;
    ASSERT_TRUE(server.start());
    // The fake server becomes the hosting service, and the account's session is saved in the
    // memory store set up in SetUp.
    server.installAsService();
    ASSERT_FALSE(HostingKeychain::save(server.addAccount("identity-alice", "alice")).has_value());
    // The reservation starts an hour from now, soon enough to be the next one shown in the banner.
    const QString soon = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate);
    server.setReservations(QJsonArray{QJsonObject{{"id", "r1"},
                                                  {"slotStart", soon},
                                                  {"labelJst", "今夜"},
                                                  {"durationMin", 30},
                                                  {"status", "approved"},
                                                  {"title", "夜の部"}}});

    AppHomeView home(nullptr, 0);
    home.show();
    ASSERT_TRUE(waitFor([&] { return home.liveBannerModel()->reservation().has_value(); }, 10000));
    EXPECT_EQ(home.liveBannerModel()->reservation()->id, "r1");

    // The reservation's reminders: kept in the store and handed to the timers, each running "--notify <id>".
    AppNotifier::shared().waitForTimerWork();
    QStringList pending;
    for (const ReminderRequest& r : AppNotifier::shared().pending()) {
        pending << r.id;
    }
    // Two reminders are expected for reservation r1, with ids ending in 30 and 5.
    EXPECT_TRUE(pending.contains("live-r1-30") && pending.contains("live-r1-5"))
        << pending.join(' ').toStdString();
    QStringList scheduled;
    for (const RecordedTimers::Entry& e : timers->entries()) {
        if (e.id.startsWith("live-")) {
            scheduled << e.id;
            // Every recorded timer runs the app with --notify followed by its own id.
            EXPECT_EQ(e.arguments, (QStringList{"--notify", e.id}));
        }
    }
    // The recorded timers must match the store's live reminders in the same order, with nothing
    // left out and nothing added.
    EXPECT_EQ(scheduled, pending.filter("live-"));

    // The banner opens the go-live screen of that reservation, over the home window.
    auto* banner = home.findChild<LiveBannerView*>();
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(banner->isVisible());
    QTest::mouseClick(banner, Qt::LeftButton);
    GoLiveView* goLive = nullptr;
    // The go-live screen appears asynchronously, so the search is retried until it finds one.
    ASSERT_TRUE(waitFor([&] { return (goLive = home.findChild<GoLiveView*>()) != nullptr; }));
    auto* goLiveSheet = qobject_cast<QDialog*>(goLive->window());
    ASSERT_NE(goLiveSheet, nullptr);
    EXPECT_TRUE(goLiveSheet->isVisible());
    // The go-live dialog is parented to the home window, so it opens over it instead of as a
    // separate top-level window.
    EXPECT_EQ(goLiveSheet->parentWidget(), &home);
    goLiveSheet->reject();

    // Signed in, the account page's live card opens the booking screen over the window's own live store.
    auto* account = home.findChild<QToolButton*>("accountButton");
    ASSERT_NE(account, nullptr);
    account->click();
    MyPageView* page = nullptr;
    ASSERT_TRUE(waitFor([&] { return (page = home.findChild<MyPageView*>()) != nullptr; }));
    QPushButton* liveCard = nullptr;
    // The account page loads asynchronously, so the live card link is waited for before it is
    // clicked.
    ASSERT_TRUE(
        waitFor([&] { return (liveCard = page->findChild<QPushButton*>("liveCardLink")) != nullptr; }));
    liveCard->click();
    ASSERT_NE(page->pushedScreen(), nullptr);
    auto* booking = page->pushedScreen()->findChild<LiveReservationView*>();
    // The pushed screen may wrap the booking view or be the booking view, so both places are
    // checked.
    if (!booking) {
        booking = qobject_cast<LiveReservationView*>(page->pushedScreen());
    }
    EXPECT_NE(booking, nullptr) << "the real booking screen, not a placeholder";
    // The page's window is closed so that no sheet stays open when the test ends.
    page->window()->close();
}

} // namespace home_window_test
