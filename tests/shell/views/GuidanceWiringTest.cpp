// The guidance as the application wires it: the reminders at start and from the live store, onboarding and
// release notes through the home window, guide replay, and the tours on the real editor and recording
// screens.

#include "LibraryFixture.h"
#include "RecordedTimers.h"
#include "app/Consent.h"
#include "document/CorvaleDocument.h"
#include "guidance/EditReminderSettings.h"
#include "guidance/EditingTour.h"
#include "guidance/GuidanceEntryPoints.h"
#include "guidance/OnboardingFlow.h"
#include "guidance/OrientationManager.h"
#include "guidance/RecordingTourLink.h"
#include "guidance/WhatsNew.h"
#include "guidance/views/CoachMarkOverlay.h"
#include "guidance/views/EditReminderSettingsView.h"
#include "guidance/views/OnboardingView.h"
#include "guidance/views/WhatsNewView.h"
#include "hosting/HostingKeychain.h"
#include "hosting/SecretStore.h"
#include "hosting/screens/views/MyPageView.h"
#include "platform/AudioDevices.h"
#include "platform/Preferences.h"
#include "recording/views/RecordingModeView.h"
#include "recording/views/RecordingStartWizard.h"
#include "shell/HomeStartupTask.h"
#include "shell/views/AppHomeView.h"
#include "shell/views/CorvaleApp.h"
#include "shell/views/LibraryView.h"
#include "support/TestSupport.h"
#include "workspace/views/EditorTours.h"
#include "workspace/views/EditorWindow.h"
#include "workspace/views/ProjectView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace guidance_wiring_test {

namespace {

// Polls the condition every 10 ms while QTest::qWait runs the event loop, so queued signals,
// timers and worker results reach this thread between checks. It stops at the first true or after
// ms milliseconds (default 5000). The condition is evaluated once more on return, so one that
// turns true right at the deadline still counts.
template <class F> bool waitFor(F done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QTest::qWait(10);
    }
    return done();
}

// Keeps the ids in request order, duplicates included, so tests can use contains and join the list
// into a failure message.
QStringList ids(const QList<ReminderRequest>& requests) {
    QStringList out;
    for (const ReminderRequest& r : requests) {
        out << r.id;
    }
    return out;
}

// Each test starts with onboarding marked done, an in-memory keychain, reminders routed to the
// recorded timers and virtual audio devices. TearDown undoes these so no test inherits another's
// state.
class GuidanceWiring : public ::testing::Test {
protected:
    void SetUp() override {
        EditReminderSettings::resetShared();
        // With this flag set, the home window opens without the onboarding sheet; the onboarding
        // tests remove the key to get the sheet back.
        Preferences::shared().setBool(QStringLiteral("didOnboard"), true);
        Consent::agree(false);
        // Secrets stay in memory for one test; TearDown sets the store back to null.
        HostingKeychain::setStore(std::make_shared<MemorySecretStore>());
        // The shared reminder plumbing schedules into these recorded timers, whose entries the
        // tests read back.
        RecordedReminders::install(timers);
        AudioDevices::setBackend(AudioBackend::virtualDevices);
    }
    void TearDown() override {
        AudioDevices::resetBackend();
        HostingKeychain::setStore(nullptr);
        // Lets timer work still in flight finish while the recorded timers are installed, before
        // installWithoutTimers replaces them.
        AppNotifier::shared().waitForTimerWork();
        RecordedReminders::installWithoutTimers();
        EditReminderSettings::resetShared();
    }

    // The tours have been seen: only the tour a test opens runs.
    static void toursSeen() { OrientationManager::suppressForever(Preferences::shared()); }

    TestSupport::ScopedTestRoot root;
    // Shared with RecordedReminders in SetUp; a test may set isAvailable to false before the home
    // window starts, and reads entries() afterwards.
    std::shared_ptr<RecordedTimers> timers = std::make_shared<RecordedTimers>();
};

} // namespace

// --- Reminders ------------------------------------------------------------------------------------------

TEST_F(GuidanceWiring, theStartUpPostsWhatCameDueAndHandsTheEditRemindersToTheTimers) {
    // A reservation whose 60-minute reminder came due while the program was not running; the others wait.
    const QDateTime now = QDateTime::currentDateTime();
    {
        // A separate notifier on the same store file stands for an earlier run. The slot is 50
        // minutes ahead, and the sync is done as of 15 minutes ago. The 60-minute reminder
        // therefore fell due 10 minutes ago, while the 30-minute one falls 20 minutes from now.
        // The scope closes this notifier before the home window reads the store.
        AppNotifier earlier(RecordedReminders::storeFile(), nullptr, RecordedReminders::program);
        earlier.syncLiveReminders(QList<ReservedSlot>{{"r1", "夜の部", now.addSecs(50 * 60)}},
                                  now.addSecs(-15 * 60));
    }
    // Before the home window exists, the shared notifier already reads the overdue request from
    // the store as pending.
    ASSERT_TRUE(ids(AppNotifier::shared().pending()).contains("live-r1-60"));
    // One recording not edited yet: the nudges are planned.
    LibraryFixture::addProject("文字起こし前", 0, true, now.addSecs(-60));
    toursSeen();

    // Showing the home window runs its start-up task; the check passes if the task is already
    // finished or finishes within the wait.
    AppHomeView home(nullptr, 0);
    home.show();
    ASSERT_TRUE(home.startupTask()->isFinished() ||
                waitFor([&] { return home.startupTask()->isFinished(); }));
    // Scheduling onto the timers can still be running after the start-up task, so the test waits
    // for it before reading pending requests and timer entries.
    AppNotifier::shared().waitForTimerWork();

    const QStringList pending = ids(AppNotifier::shared().pending());
    // The overdue 60-minute reminder is posted and dropped, the 30-minute one stays pending, and
    // the edit nudge is both pending and handed to the timers.
    EXPECT_FALSE(pending.contains("live-r1-60")) << "posted at start and forgotten";
    EXPECT_TRUE(pending.contains("live-r1-30"));
    EXPECT_TRUE(pending.contains("edit-nudge-1")) << pending.join(' ').toStdString();
    QStringList scheduled;
    // Each recorded timer must relaunch RecordedReminders::program with --notify followed by its
    // own id.
    for (const RecordedTimers::Entry& e : timers->entries()) {
        scheduled << e.id;
        EXPECT_EQ(e.program, RecordedReminders::program);
        EXPECT_EQ(e.arguments, (QStringList{"--notify", e.id}));
    }
    EXPECT_TRUE(scheduled.contains("edit-nudge-1")) << scheduled.join(' ').toStdString();
    EXPECT_FALSE(scheduled.contains("live-r1-60"));
}

TEST_F(GuidanceWiring, withoutAServiceManagerTheRemindersWaitForTheNextStart) {
    // With no timers available, the notifier stops using them: nothing is scheduled, and the nudge
    // stays only among the pending requests.
    timers->isAvailable = false;
    LibraryFixture::addProject("文字起こし前", 0, true, QDateTime::currentDateTime());
    toursSeen();
    AppHomeView home(nullptr, 0);
    home.show();
    ASSERT_TRUE(waitFor([&] { return home.startupTask()->isFinished(); }));
    AppNotifier::shared().waitForTimerWork();
    EXPECT_FALSE(AppNotifier::shared().usesTimers());
    EXPECT_TRUE(timers->entries().isEmpty());
    EXPECT_TRUE(ids(AppNotifier::shared().pending()).contains("edit-nudge-1")) << "kept for the next start";
}

// The start-up's re-plan waits for the count of unedited recordings, read on a worker: it is made for the
// window that asked while that window lives, and for nobody once it has gone.
TEST_F(GuidanceWiring, theStartUpPlansTheEditRemindersOnlyForAWindowStillThere) {
    LibraryFixture::addProject("文字起こし前", 0, true, QDateTime::currentDateTime());
    // Waits for the global thread pool, where the count is read. A short event-loop wait then
    // delivers the queued result, and the last wait lets the timer work finish, so checks run
    // after the whole chain.
    auto settle = [] {
        QThreadPool::globalInstance()->waitForDone(5000);
        QTest::qWait(20);
        AppNotifier::shared().waitForTimerWork();
    };

    // The owner is destroyed before the worker's result can arrive, so the re-plan finds no window
    // and leaves no nudge.
    auto gone = std::make_unique<QObject>();
    GuidanceEntryPoints::startUp(gone.get());
    gone.reset();
    settle();
    EXPECT_FALSE(ids(AppNotifier::shared().pending()).contains("edit-nudge-1"));

    // A live owner goes through the same chain and does get the nudge.
    QObject window;
    GuidanceEntryPoints::startUp(&window);
    settle();
    EXPECT_TRUE(ids(AppNotifier::shared().pending()).contains("edit-nudge-1"))
        << ids(AppNotifier::shared().pending()).join(' ').toStdString();
}

// --- Onboarding and release notes -----------------------------------------------------------------------

TEST_F(GuidanceWiring, onboardingThroughTheHomeWindowStoresTheConsentOnlyAtTheEnd) {
    // Removing both keys makes the home window open onboarding from its first page.
    Preferences::shared().remove("didOnboard");
    Preferences::shared().remove(Consent::agreedTermsVersionKey);
    toursSeen();
    AppHomeView home(nullptr, 0);
    home.show();
    OnboardingView* onboarding = nullptr;
    ASSERT_TRUE(waitFor([&] { return (onboarding = home.findChild<OnboardingView*>()) != nullptr; }));
    EXPECT_EQ(onboarding->flow().page(), 0);

    // Advances with the main button, one page per click, up to the consent page.
    for (int i = 0; i < OnboardingFlow::consentPage(); ++i) {
        onboarding->mainButton()->click();
    }
    ASSERT_EQ(onboarding->flow().page(), OnboardingFlow::consentPage());
    EXPECT_FALSE(onboarding->mainButton()->isEnabled()) << "the required box is not ticked";
    // This click on the disabled button must store neither onboarding done nor consent.
    onboarding->mainButton()->click();
    EXPECT_FALSE(Preferences::shared().boolValue("didOnboard").value_or(false));
    EXPECT_FALSE(Consent::hasAgreedCurrent());

    // Ticking both boxes enables the button. Its click then stores onboarding done, consent to the
    // current terms and the listing consent, and the sheet closes.
    onboarding->listingCheck()->click();
    onboarding->termsCheck()->click();
    ASSERT_TRUE(onboarding->mainButton()->isEnabled());
    onboarding->mainButton()->click();
    EXPECT_TRUE(Preferences::shared().boolValue("didOnboard").value_or(false));
    EXPECT_TRUE(Consent::hasAgreedCurrent());
    EXPECT_TRUE(Consent::rssListingConsent());
    EXPECT_TRUE(waitFor([&] { return home.findChild<OnboardingView*>() == nullptr; })) << "the sheet goes";
}

TEST_F(GuidanceWiring, changedTermsOpenOnboardingOnItsConsentPage) {
    // A stored terms version that differs from the current one reopens onboarding straight on its
    // consent page, with the skip button hidden.
    Preferences::shared().setString(Consent::agreedTermsVersionKey, "2000-01-01");
    toursSeen();
    AppHomeView home(nullptr, 0);
    home.show();
    OnboardingView* onboarding = nullptr;
    ASSERT_TRUE(waitFor([&] { return (onboarding = home.findChild<OnboardingView*>()) != nullptr; }));
    EXPECT_EQ(onboarding->flow().page(), OnboardingFlow::consentPage());
    EXPECT_FALSE(onboarding->skipButton()->isVisible());
}

TEST_F(GuidanceWiring, theLibraryMenuShowsEveryReleaseNoteAndClosingMarksTheBuildSeen) {
    // Resets the seen build so the test can check that closing the sheet writes the current build.
    Preferences::shared().setInteger(WhatsNew::seenBuildKey, 0);
    toursSeen();
    AppHomeView home(nullptr, 0);
    home.show();
    LibraryView* library = home.currentLibraryScreen();
    ASSERT_NE(library, nullptr);
    auto* more = library->findChild<QToolButton*>("moreMenu");
    ASSERT_NE(more, nullptr);
    QAction* notes = nullptr;
    // Keeps the last action whose text matches exactly; if the menu text changes, the assert below
    // fails.
    for (QAction* a : more->menu()->actions()) {
        if (a->text() == "アップデート情報を見る") {
            notes = a;
        }
    }
    ASSERT_NE(notes, nullptr);
    notes->trigger();
    WhatsNewView* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = home.findChild<WhatsNewView*>()) != nullptr; }));
    EXPECT_EQ(view->cardCount(), WhatsNew::entries().size());
    // A second trigger while the sheet is open must not add another one.
    notes->trigger();
    EXPECT_EQ(home.findChildren<WhatsNewView*>().size(), 1) << "one sheet at a time";

    view->closeButton()->click();
    EXPECT_TRUE(waitFor([&] { return home.findChild<WhatsNewView*>() == nullptr; }));
    EXPECT_EQ(Preferences::shared().integerValue(WhatsNew::seenBuildKey), WhatsNew::currentBuild());
}

TEST_F(GuidanceWiring, replayingTheGuideOpensBothToursAgain) {
    toursSeen();
    // After toursSeen, neither tour would play. The replay entry in the library menu clears that,
    // so both checks below turn true.
    ASSERT_FALSE(OrientationManager::shouldPlayEditing(Preferences::shared()));
    AppHomeView home(nullptr, 0);
    home.show();
    auto* more = home.currentLibraryScreen()->findChild<QToolButton*>("moreMenu");
    ASSERT_NE(more, nullptr);
    for (QAction* a : more->menu()->actions()) {
        if (a->text() == "使い方ガイドをもう一度") {
            a->trigger();
        }
    }
    EXPECT_TRUE(OrientationManager::shouldPlayEditing(Preferences::shared()));
    EXPECT_TRUE(OrientationManager::shouldPlayRecording(Preferences::shared()));
}

TEST_F(GuidanceWiring, theAccountPageOpensTheEditReminderSettings) {
    toursSeen();
    AppHomeView home(nullptr, 0);
    home.show();
    auto* account = home.findChild<QToolButton*>("accountButton");
    ASSERT_NE(account, nullptr);
    account->click();
    MyPageView* page = nullptr;
    ASSERT_TRUE(waitFor([&] { return (page = home.findChild<MyPageView*>()) != nullptr; }));
    auto* link = page->findChild<QPushButton*>("reminderCardLink");
    ASSERT_NE(link, nullptr);
    link->click();
    // The link pushes a screen onto the page, and the settings view is searched inside that pushed
    // screen.
    ASSERT_NE(page->pushedScreen(), nullptr);
    auto* settings = page->pushedScreen()->findChild<EditReminderSettingsView*>();
    ASSERT_NE(settings, nullptr) << "the real settings screen, not a placeholder";
    // Its switch writes the program's own settings.
    ASSERT_TRUE(settings->masterSwitch()->isChecked());
    settings->masterSwitch()->click();
    EXPECT_FALSE(EditReminderSettings::shared().masterEnabled());
}

// --- Tours on the real screens ----------------------------------------------------------------------------

TEST_F(GuidanceWiring, theEditingTourFollowsTheProjectOnTheRealEditor) {
    toursSeen();
    // replay re-enables the tours after toursSeen, so the editing tour starts when the window
    // opens.
    OrientationManager::replay(Preferences::shared());
    // Recorded, not transcribed: the window opens on the editing screen and the tour on its first step.
    const QString path = LibraryFixture::addProject("文字起こし前", 0, true, QDateTime::currentDateTime());
    CorvaleApp app({false, 0});
    EditorWindow* window = app.openDocument(path);
    // A fixed size gives the controls laid-out geometry that the overlay can ring.
    window->resize(1100, 760);
    EditorTours* tours = EditorTours::of(window);
    CoachTourController& tour = tours->editingTour().controller();
    ASSERT_TRUE(waitFor([&] { return tour.isActive(); }));
    auto currentId = [&] { return tour.current() ? tour.current()->id : QString(); };
    EXPECT_EQ(currentId(), "transcribe");
    CoachMarkOverlay* overlay = tours->editingOverlay();
    ASSERT_TRUE(waitFor([&] { return overlay->bubble()->isVisible() && overlay->targetRect().has_value(); }));
    auto* tools = window->findChild<QWidget*>("toolsMenu");
    ASSERT_NE(tools, nullptr);
    // Maps the tools menu's origin into the project view's coordinates, the frame the overlay's
    // target rectangle is compared in.
    const QRect toolsInView(tools->mapTo(window->projectView(), QPoint(0, 0)), tools->size());
    EXPECT_TRUE(overlay->targetRect()->contains(QRectF(toolsInView))) << "the ring is around the tools menu";

    CorvaleDocument* document = window->document();
    // The tour advances from document changes, not clicks. Three blocks (0–1.5, 2–3.5 and 4–5.5
    // seconds) move it to delete. Deleting one moves it to trim, an undo keeps it on trim, and
    // shortening a block's end moves it to topic.
    document->mutate(window->undoStack(), [](CorvaleProject& p) {
        for (int i = 0; i < 3; ++i) {
            TranscriptBlock b;
            b.start = i * 2.0;
            b.end = i * 2.0 + 1.5;
            b.text = QStringLiteral("ブロック %1").arg(i + 1);
            p.blocks.append(b);
        }
    });
    EXPECT_EQ(currentId(), "delete") << "the blocks arrived";
    ASSERT_TRUE(waitFor([&] {
        auto* trash = window->findChild<QWidget*>("blockTrash");
        return trash && trash->isVisible() && overlay->targetRect().has_value();
    }));
    auto* trash = window->findChild<QWidget*>("blockTrash");
    const QRect trashInView(trash->mapTo(window->projectView(), QPoint(0, 0)), trash->size());
    // The ring follows the new target after layout, so the containment is polled rather than
    // checked once.
    EXPECT_TRUE(waitFor([&] { return overlay->targetRect()->contains(QRectF(trashInView)); }))
        << "the ring moved to the first row's delete control";

    document->mutate(window->undoStack(), [](CorvaleProject& p) { p.blocks[1].isDeleted = true; });
    EXPECT_EQ(currentId(), "trim");
    window->undoStack()->undo(); // a restore does not move it, and leaves the boundaries as they were
    EXPECT_EQ(currentId(), "trim");
    document->mutate(window->undoStack(), [](CorvaleProject& p) { p.blocks[0].end -= 0.2; });
    EXPECT_EQ(currentId(), "topic");

    // The last two steps advance through the bubble's main button. Finishing hides the bubble and
    // stores the end, so shouldPlayEditing turns false.
    overlay->mainButton()->click();
    EXPECT_EQ(currentId(), "export");
    overlay->mainButton()->click();
    EXPECT_FALSE(tour.isActive());
    EXPECT_FALSE(overlay->bubble()->isVisible());
    EXPECT_FALSE(OrientationManager::shouldPlayEditing(Preferences::shared())) << "its end is stored";
    window->close();
}

TEST_F(GuidanceWiring, theRecordingToursRunOnTheRealRecordingScreenAndHandOverToEditing) {
    toursSeen();
    OrientationManager::replay(Preferences::shared());
    CorvaleApp app({false, 0});
    // A new document is an empty project, whose recording screen offers the start wizard before
    // the recording tour.
    EditorWindow* window = app.newDocument();
    window->resize(1100, 760);
    // qobject_cast yields null if the slot holds some other widget, which the assert then reports.
    auto* screen = qobject_cast<RecordingModeView*>(
        window->projectView()->slotWidget(ProjectView::Slot::recordingScreen));
    ASSERT_NE(screen, nullptr) << "the recording screen is in its slot";
    EditorTours* tours = EditorTours::of(window);

    // An empty project offers the start wizard first, with its own tour over it.
    ASSERT_TRUE(waitFor([&] { return screen->wizard() != nullptr && tours->wizardOverlay() != nullptr; }));
    CoachTourController& wizardTour = tours->wizardLink().controller();
    ASSERT_TRUE(wizardTour.isActive());
    EXPECT_EQ(wizardTour.current()->id, "wizardTheme");
    EXPECT_TRUE(waitFor([&] { return tours->wizardOverlay()->targetRect().has_value(); }))
        << "the theme card is ringed";
    // Closing the wizard in the middle of its tour ends the tour there, storing nothing.
    screen->wizard()->reject();
    EXPECT_TRUE(waitFor([&] { return !wizardTour.isActive(); }));
    EXPECT_TRUE(OrientationManager::shouldPlayRecording(Preferences::shared()));

    // Closing the wizard hands over to the recording tour, which begins on the mic step and rings
    // the screen's mic anchor.
    CoachTourController& tour = tours->recordingLink().controller();
    ASSERT_TRUE(waitFor([&] { return tour.isActive(); })) << "the recording tour follows the wizard";
    CoachMarkOverlay* overlay = tours->recordingOverlay();
    EXPECT_EQ(tour.current()->id, "mic");
    ASSERT_TRUE(waitFor([&] { return overlay->targetRect().has_value(); }));
    const QRect mic = screen->anchorRect("mic");
    EXPECT_TRUE(overlay->targetRect()->contains(
        QRectF(mic.translated(screen->mapTo(window->projectView(), QPoint(0, 0))))));
    overlay->mainButton()->click();
    EXPECT_EQ(tour.current()->id, "recordStart");

    // The first call starts a take, which moves the tour from recordStart to cue without a click.
    screen->recordAction();
    ASSERT_TRUE(screen->isRecording());
    EXPECT_EQ(tour.current()->id, "cue") << "starting the take moves the tour on";
    overlay->mainButton()->click();
    EXPECT_EQ(tour.current()->id, "recordStop");
    // Lets 300 ms of the take run before the second recordAction stops it.
    QTest::qWait(300);
    screen->recordAction();
    // Stopping leaves recording mode (allowed up to 15 s). The recording tour ends with its end
    // stored, and the editing tour starts.
    ASSERT_TRUE(waitFor([&] { return !window->projectView()->isRecordingMode(); }, 15000));
    EXPECT_FALSE(tour.isActive());
    EXPECT_FALSE(OrientationManager::shouldPlayRecording(Preferences::shared()));
    EditingTour& editing = tours->editingTour();
    EXPECT_TRUE(waitFor([&] { return editing.controller().isActive(); }))
        << "the editing screen takes the tour on from ⑤";
    // Answers discard to the close question, so closing the window with the new recording does not
    // stop on a prompt.
    window->setCloseQuestion([](const QString&) { return EditorWindow::CloseAnswer::discard; });
    window->close();
}

} // namespace guidance_wiring_test
