// The recording screen, its lanes and captions, the setup sheet, the add-camera sheet and the start wizard
// under the offscreen platform, with the virtual 12-channel input and test doubles for cameras, phones,
// the topic planner and the tours.

#include "../../audio/RecordingTestUtil.h"
#include "../FakeCameras.h"
#include "app/Brand.h"
#include "app/IconContrast.h"
#include "app/ThemeManager.h"
#include "app/views/ForestBackground.h"
#include "app/views/ZephilThemeRoot.h"
#include "audio/MediaError.h"
#include "document/CorvaleDocument.h"
#include "platform/Icons.h"
#include "platform/ScriptedSpeech.h"
#include "recording/TakeSession.h"
#include "recording/views/AddCameraSheet.h"
#include "recording/views/CameraTiles.h"
#include "recording/views/LiveTranscriptView.h"
#include "recording/views/RecordingModeView.h"
#include "recording/views/RecordingSetupSheet.h"
#include "recording/views/RecordingStartWizard.h"
#include "recording/views/RecordingTimelineView.h"
#include "support/AwaitFuture.h"
#include "support/Legibility.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"
#include "transcription/TranscriptionService.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>
#include <random>

using namespace RecordingTest;
using namespace std::chrono_literals;

namespace {

// Drives the recording screen, its setup sheet, add-camera sheet and start wizard through a
// fixture that wires one document, engine, live transcriber and test doubles into each view's
// context. Each test feeds synthetic audio through the virtual input, acts through the view's
// public actions, and checks the visible widgets, stored preferences, undo steps, tour counters or
// drawn pixels. The tests share mutable process-wide state: the theme manager, preferences and the
// virtual input. SetUp and TearDown reset that state, and tests that loop over inputs reset the
// virtual audio themselves. FakeTour counts starts, advances and dismissals, so tests can assert
// when the screen drives its tour.
std::vector<std::vector<float>> speechLikeInput(int channels, int blocks) {
    // The fixed seed makes every run produce the same samples. The one generator is drawn from
    // channel by channel, so each channel's noise also depends on the channels filled before it.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    // One buffer per channel, each holding blocks × kBlock samples.
    std::vector<std::vector<float>> out(size_t(channels), std::vector<float>(size_t(blocks) * kBlock));
    for (int c = 0; c < channels; ++c) {
        for (size_t i = 0; i < out[c].size(); ++i) {
            // Each microphone talks in its own bursts.
            const double t = double(i) / kRate;
            // The envelope is a sine clipped at zero, so each channel alternates between bursts
            // and silence. Its speed and phase depend on the channel. At t = 0, channel 0 gives
            // sin(0) = 0, which is silence, while channel 1 gives sin(1) × 0.35 ≈ 0.29. Channels 0
            // to 3 peak at 0.35, and every later channel peaks at 0.02.
            const double envelope = std::max(0.0, std::sin(t * (1.3 + 0.4 * c) + c)) * (c < 4 ? 0.35 : 0.02);
            // Uniform noise in [-1, 1] scaled by the envelope, so a channel's samples stay within
            // ± its envelope.
            out[c][i] = float(envelope) * sample(random);
        }
    }
    return out;
}

// Test double for the coach tour. It holds the current step index and counts each start, advance
// and dismissal. Tests set active or index directly to place the tour on a given step. startHook
// runs at the end of start, so a test can look at other state at the exact moment the screen
// begins the tour.
class FakeTour : public CoachTour {
public:
    bool active = false;
    bool shouldPlay = true;
    QList<TourStep> steps;
    int index = 0;
    int starts = 0;
    int advances = 0;
    int dismissals = 0;
    std::function<void()> startHook;
    std::function<void(bool)> onFinish;
    // Set by suppressForever and recordingTourCompleted respectively, so tests can tell a finished
    // tour from a dismissed one.
    bool suppressed = false;
    bool completed = false;

    bool isActive() const override { return active; }
    std::optional<TourStep> current() const override {
        // Returns no step when inactive or when index has run past the list. Tests that set index
        // by hand still get a valid step only within the list.
        return active && index < steps.size() ? std::optional(steps[index]) : std::nullopt;
    }
    void start(const QList<TourStep>& s, std::function<void(bool)> finish) override {
        steps = s;
        index = 0;
        // Starting with an empty list leaves the tour inactive, so current() returns nothing.
        active = !s.isEmpty();
        onFinish = std::move(finish);
        ++starts;
        if (startHook) {
            startHook();
        }
    }
    void dismiss() override {
        ++dismissals;
        // Dismissal only clears active and never calls onFinish, unlike running off the end in
        // advance.
        active = false;
    }
    void advance() override {
        ++advances;
        // Pre-increment then compare. With three steps, advancing from index 2 makes index 3 ≥ 3,
        // which ends the tour and reports false to the finish callback.
        if (++index >= steps.size()) {
            active = false;
            if (onFinish) {
                onFinish(false);
            }
        }
    }
    bool shouldPlayRecording() const override { return shouldPlay; }
    void suppressForever() override { suppressed = true; }
    void recordingTourCompleted() override { completed = true; }
};

// Fixture owning one document, engine, transcriber and set of doubles. context() hands pointers to
// these to each view under test, so views built in one test share that state.
class RecordingViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Icons::installTheme();
        // Pins the compression preference off, so each test starts from the same stored recording
        // format.
        Preferences::shared().setBool(RecordingSettings::compressedKey, false);
        // Zero delay so document edits are written without waiting. saveAs below gives the
        // document a file inside the scoped test root.
        document.setAutosaveDelay(0);
        document.saveAs(root.path() + QStringLiteral("/Show.corvale"));
        camera.devices = {{QStringLiteral("cam-a"), QStringLiteral("USB Camera A")},
                          {QStringLiteral("cam-b"), QStringLiteral("USB Camera B")}};
        live.setService(&service);
        // A short loop interval lets captions come through within the tests' brief event pumping.
        live.setLoopInterval(20ms);
    }
    void TearDown() override {
        // Themes and the virtual input are process-wide, so they are put back here for the next
        // test.
        ThemeManager::shared().setThemeID(ThemeID::selvane);
        resetVirtualAudio();
    }
    RecordingScreenContext context(bool withClose = true) {
        RecordingScreenContext c;
        c.document = &document;
        c.recorder = &engine;
        c.liveTranscriber = &live;
        c.undoManager = &undo;
        c.camera = &camera;
        c.phones = &phones;
        c.topicPlanning = &planner;
        c.tour = &tour;
        // Errors are collected rather than shown. The ASSERT messages after a failed take start
        // print them.
        c.onError = [this](const QString& e) { errors << e; };
        // Leaving onClose empty is how a test asks for a screen without a close action.
        if (withClose) {
            c.onClose = [] {};
        }
        // The topic panel's visibility lives in the fixture flag, so a test can read what the
        // screen's topic button set.
        c.isTopicPanelVisible = [this] { return topicPanel; };
        c.setTopicPanelVisible = [this](bool v) { topicPanel = v; };
        return c;
    }
    void addTrack() {
        // Appends one default track. A project with tracks gets no start wizard, so tests that
        // want the plain screen call this first.
        document.mutate(nullptr, [](CorvaleProject& p) { p.tracks.append(Track{}); });
    }

    // The recording screen filling a 1000×700 window of the given look, shown.
    struct ScreenInLook {
        // The window is built on the shared theme manager, so it draws in whatever look is
        // current.
        ForestBackground window{&ThemeManager::shared()};
        // Owned by the window through the layout. The pointer is only for the test's use.
        RecordingModeView* screen = nullptr;
    };
    // Returned through a unique_ptr because the window is a widget and cannot be moved. Callers
    // keep the struct alive for as long as they grab from it.
    std::unique_ptr<ScreenInLook> showScreenIn(ThemeID look) {
        // The theme is set before the screen is built, so the screen starts out in that look
        // rather than restyling into it.
        ThemeManager::shared().setThemeID(look);
        auto shown = std::make_unique<ScreenInLook>();
        auto* layout = new QVBoxLayout(&shown->window);
        layout->setContentsMargins(0, 0, 0, 0);
        shown->screen = new RecordingModeView(context());
        layout->addWidget(shown->screen);
        shown->window.resize(1000, 700);
        shown->window.show();
        // Lets the window map and paint before anyone grabs it.
        QTest::qWait(50);
        return shown;
    }

    TestSupport::ScopedTestRoot root;
    CorvaleDocument document;
    QUndoStack undo;
    RecordingEngine engine;
    // Held as a shared pointer so tests can queue caption results into the same engine the
    // service's factory builds from.
    std::shared_ptr<ScriptedLiveSpeechEngine> speech = std::make_shared<ScriptedLiveSpeechEngine>();
    TranscriptionService service{std::make_shared<ScriptedFileRecognizer>(),
                                 ScriptedLiveSpeechEngine::factory(speech)};
    // Given the service in SetUp, after the service member is constructed.
    LiveTranscriber live;
    FakeLocalCameras camera;
    FakePhoneCameras phones;
    FakeTopicPlanning planner;
    FakeTour tour;
    QStringList errors;
    bool topicPanel = false;
};

// One scripted caption result: two timed segments, start and end in seconds, with the language
// set. Each is consumed by a take's live transcription.
LiveSpeechResult captionResult() {
    LiveSpeechResult r;
    r.segments = {
        {0.4, 2.5, QStringLiteral("こんにちは、今日もはじまりました。"), {}},
        {2.8, 5.5, QStringLiteral("今週は朝の散歩の話からいきましょう。ゲストは近所のパン屋さんです。"), {}}};
    r.language = QStringLiteral("ja");
    return r;
}

bool visible(QWidget* w) {
    // Checks visibility relative to the top-level window, so it works for widgets inside hidden
    // parents. A null widget counts as not visible.
    return w && w->isVisibleTo(w->window());
}

} // namespace

TEST_F(RecordingViewsTest, theControlsRowFollowsTheTakeAndTheWidth) {
    // Twelve channels, and refreshInputInfo makes the engine read the new input before the screen
    // shows its device line.
    useVirtualInput(speechLikeInput(12, 40));
    engine.refreshInputInfo();
    addTrack(); // no wizard
    RecordingModeView screen(context());
    screen.resize(900, 600);
    screen.show();
    QApplication::processEvents();
    EXPECT_TRUE(visible(screen.deviceInfo()));
    EXPECT_TRUE(visible(screen.settingsButton()));
    EXPECT_TRUE(visible(screen.readyState()));
    EXPECT_TRUE(visible(screen.recordButton()));
    EXPECT_EQ(screen.recordButton()->text(), QStringLiteral("収録開始"));
    // The camera strip is hidden while the screen has no camera.
    EXPECT_FALSE(visible(screen.cameraStrip())) << "no camera, no strip";
    EXPECT_EQ(screen.settingsButton()->text(), QStringLiteral("収録設定"));

    // A connected phone alone counts as a camera.
    phones.connected = {{QStringLiteral("p1"), QStringLiteral("Aのスマホ")}};
    // The double's list is set directly, so the signal is emitted by hand to make the screen read
    // it again.
    emit phones.peersChanged();
    EXPECT_TRUE(screen.hasCameras());
    EXPECT_TRUE(visible(screen.cameraStrip()));

    // Starting a take swaps the idle controls for the take's: settings, device line and camera
    // strip hide, while the topic button, camera column and timeline appear.
    screen.recordAction();
    ASSERT_TRUE(engine.isRecording()) << errors.join('\n').toStdString();
    QApplication::processEvents();
    EXPECT_TRUE(visible(screen.recordButton()));
    EXPECT_EQ(screen.recordButton()->text(), QStringLiteral("収録停止"));
    EXPECT_FALSE(visible(screen.settingsButton()));
    EXPECT_FALSE(visible(screen.deviceInfo()));
    EXPECT_FALSE(visible(screen.cameraStrip()));
    EXPECT_TRUE(visible(screen.topicButton()));
    EXPECT_TRUE(visible(screen.cameraColumn()));
    EXPECT_TRUE(visible(screen.timeline()));
    // Lanes appear for channels 0 to 3, the four loud channels of speechLikeInput.
    EXPECT_EQ(screen.timeline()->laneChannels(), QList<int>({0, 1, 2, 3}));
    EXPECT_EQ(screen.cueButton()->text(), QStringLiteral("ここに目印"));
    // Some audio is delivered first, so the cue lands inside a running take.
    deliver(engine, 4);
    QTest::keyClick(&screen, Qt::Key_M);
    // The M key adds a cue. The button then shows the count, and the flash label shows a check
    // mark and the cue time.
    EXPECT_EQ(screen.cueButton()->text(), QStringLiteral("目印(1)"));
    EXPECT_TRUE(screen.cueFlashLabel()->text().startsWith(QStringLiteral("✓ 00:00:")));

    screen.setCompactOverride(true);
    EXPECT_TRUE(screen.topicButton()->text().isEmpty()) << "the narrow buttons show their icon only";
    // Clicking the topic button goes through setTopicPanelVisible, which sets the fixture's flag.
    screen.topicButton()->click();
    EXPECT_TRUE(topicPanel);
    screen.recordAction();
    QApplication::processEvents();
    EXPECT_FALSE(engine.isRecording());
    // Stopping the take adds one track to the one made by addTrack, giving two.
    EXPECT_EQ(document.project().tracks.size(), 2);
}

TEST_F(RecordingViewsTest, withoutACloseActionThereIsNoCloseButtonAndTheBannerShowsFailedWrites) {
    useVirtualInput(speechLikeInput(2, 40));
    addTrack();
    // Every sink this opener returns throws writeFailed on each write, so the engine's audio
    // writing turns unhealthy once blocks arrive.
    engine.setFileOpener([](const QString& path,
                            const AudioFileSettings& settings) -> std::unique_ptr<RecordingFileSink> {
        struct Failing final : RecordingFileSink {
            void write(const float* const*, int64_t) override {
                throw MediaError(MediaErrorCode::writeFailed, QStringLiteral("main"), QStringLiteral("test"));
            }
            void checkpoint() override {}
            void finish() override {}
        };
        if (path.endsWith(".safety.wav")) {
            return std::make_unique<Failing>();
        }
        return std::make_unique<Failing>();
        Q_UNUSED(settings);
    });
    // No close action, so the close button must stay hidden.
    RecordingModeView screen(context(false));
    screen.resize(900, 600);
    screen.show();
    QApplication::processEvents();
    EXPECT_FALSE(visible(screen.closeButton()));
    screen.recordAction();
    // No block has been written yet, so there is no failure to show.
    EXPECT_FALSE(visible(screen.banner()));
    deliver(engine, 4);
    QElapsedTimer clock;
    clock.start();
    // Pumps events for up to five seconds until the engine reports the failed writes, and then
    // checks that the banner shows them.
    while (engine.audioWriteHealthy() && clock.elapsed() < 5000) {
        drainEvents();
    }
    EXPECT_TRUE(visible(screen.banner()));
    screen.recordAction();
    // Stopping the take clears the banner.
    EXPECT_FALSE(visible(screen.banner()));
}

TEST_F(RecordingViewsTest, anEmptyProjectOffersTheWizardOnceAndTheTourFollowsItsClosing) {
    // No addTrack here: an empty project is what makes the screen offer the wizard.
    useVirtualInput(speechLikeInput(2, 10));
    RecordingModeView screen(context());
    screen.show();
    QApplication::processEvents();
    ASSERT_NE(screen.wizard(), nullptr);
    // The recording tour waits for the wizard to close.
    EXPECT_EQ(tour.starts, 0) << "no tour while the wizard is up";
    screen.wizard()->reject();
    QApplication::processEvents();
    EXPECT_EQ(screen.wizard(), nullptr);
    EXPECT_EQ(tour.starts, 1);
    ASSERT_TRUE(tour.current());
    EXPECT_EQ(tour.current()->id, QStringLiteral("mic"));
    // Asking again after the wizard was dismissed brings no second wizard.
    screen.offerWizardIfNeeded();
    EXPECT_EQ(screen.wizard(), nullptr) << "offered once";

    // "recordStart" waits for the take to start.
    tour.index = 1;
    screen.recordAction();
    EXPECT_EQ(tour.advances, 1);
    // With the tour on the cue step, stopping the take must not advance it, so the count stays at
    // 1.
    tour.index = 2; // "cue" does not wait
    screen.recordAction();
    EXPECT_EQ(tour.advances, 1);
    // The screen can give a non-empty rectangle for the mic step's target.
    EXPECT_FALSE(screen.anchorRect(QStringLiteral("mic")).isEmpty());

    addTrack();
    RecordingModeView second(context());
    second.show();
    QApplication::processEvents();
    EXPECT_EQ(second.wizard(), nullptr) << "a project with tracks gets no wizard";
}

TEST_F(RecordingViewsTest, theControlsKeepTheirPlaceWhenATakeStartsAndEnds) {
    useVirtualInput(speechLikeInput(2, 40));
    addTrack();
    // Runs once wide at 1000 px and once compact at 560 px. Each pass builds a new screen on the
    // same engine.
    for (const bool compact : {false, true}) {
        RecordingModeView screen(context());
        screen.setCompactOverride(compact);
        screen.resize(compact ? 560 : 1000, 600);
        screen.show();
        QApplication::processEvents();
        // Maps a widget's origin into the screen's coordinates, so positions from different
        // moments of the take can be compared.
        const auto place = [&screen](QWidget* w) { return QRect(w->mapTo(&screen, QPoint()), w->size()); };
        const QRect record = place(screen.recordButton());
        const QRect close = place(screen.closeButton());
        const QRect topic = place(screen.topicButton());
        screen.recordAction();
        ASSERT_TRUE(engine.isRecording()) << errors.join('\n').toStdString();
        QApplication::processEvents();
        EXPECT_EQ(screen.recordButton()->text(), QStringLiteral("収録停止"));
        EXPECT_EQ(place(screen.recordButton()), record) << "compact " << compact;
        EXPECT_EQ(place(screen.closeButton()), close) << "compact " << compact;
        EXPECT_EQ(place(screen.topicButton()), topic) << "compact " << compact;
        screen.recordAction();
        drainEvents();
        // After the take ends, the record button is back where it was before the take began.
        EXPECT_EQ(place(screen.recordButton()), record) << "compact " << compact;
    }
}

TEST_F(RecordingViewsTest, theWizardOpensOnlyOnceItsWindowIsOnScreenAndInFrontOfIt) {
    useVirtualInput(speechLikeInput(2, 10));
    // Records when the window came on screen and when the wizard was shown.
    struct Order : QObject {
        QWidget* window = nullptr;
        QStringList events;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Expose && window && watched == window->windowHandle() &&
                window->windowHandle()->isExposed() && !events.contains("window")) {
                events << "window";
            }
            if (event->type() == QEvent::Show && qobject_cast<RecordingStartWizard*>(watched)) {
                events << "wizard";
            }
            // Returns false, so every event still reaches its receiver.
            return false;
        }
    } order;
    QWidget window;
    order.window = &window;
    qApp->installEventFilter(&order);
    auto* layout = new QVBoxLayout(&window);
    auto* screen = new RecordingModeView(context());
    layout->addWidget(screen);
    window.resize(900, 600);
    window.show();
    // Waits until the window is really exposed before the order is checked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    // Removed before the fixture's objects go away, so no event reaches a destroyed filter.
    qApp->removeEventFilter(&order);
    ASSERT_NE(screen->wizard(), nullptr);
    EXPECT_EQ(order.events, (QStringList{"window", "wizard"})) << "a sheet mapped first ends up behind";
    ASSERT_NE(screen->wizard()->windowHandle(), nullptr);
    // The wizard's window is made transient for the test window, which keeps it on top of that
    // window.
    EXPECT_EQ(screen->wizard()->windowHandle()->transientParent(), window.windowHandle());
    // The wizard is the active modal widget.
    EXPECT_EQ(QApplication::activeModalWidget(), screen->wizard());
    EXPECT_EQ(tour.starts, 0);
}

TEST_F(RecordingViewsTest, oneTourAtATime) {
    useVirtualInput(speechLikeInput(2, 10));
    FakeTour wizardTour;
    RecordingScreenContext c = context();
    // A second tour double stands for the wizard's own tour.
    c.wizardTour = &wizardTour;
    RecordingModeView screen(c);
    screen.show();
    QApplication::processEvents();
    ASSERT_NE(screen.wizard(), nullptr);
    // The wizard's own tour runs over it and ends when its sheet closes (after the screen hears of it).
    wizardTour.active = true;
    bool wizardTourRunningAtStart = false;
    // Records whether the wizard's tour was still running at the moment the recording tour starts.
    tour.startHook = [&] { wizardTourRunningAtStart = wizardTour.active; };
    // This connection is made after the screen builds the wizard, so it runs after the screen's
    // own handling of finished. The check below holds only if the screen starts its tour later
    // than that handling.
    QObject::connect(screen.wizard(), &QDialog::finished, [&] { wizardTour.active = false; });
    screen.wizard()->reject();
    QApplication::processEvents();
    EXPECT_EQ(tour.starts, 1);
    EXPECT_FALSE(wizardTourRunningAtStart) << "the recording tour began while the wizard's still ran";

    // The screen goes in the middle of its tour: the tour ends with it, unstored.
    ASSERT_TRUE(tour.active);
    // Hiding the screen mid-tour dismisses the tour without marking it complete.
    screen.hide();
    EXPECT_FALSE(tour.active);
    EXPECT_EQ(tour.dismissals, 1);
    EXPECT_FALSE(tour.completed);

    // A take stopped while the tour shows its cue step (before its stop step): the tour ends with the take,
    // before the editor switches to its editing screen and starts that screen's tour.
    screen.show();
    QApplication::processEvents();
    addTrack();
    // The recording steps are started by hand, since the wizard is not offered a second time.
    tour.start(RecordingTours::recordingSteps(), {});
    screen.recordAction();
    ASSERT_TRUE(engine.isRecording()) << errors.join('\n').toStdString();
    // Index 2 is the cue step, before the stop step. Stopping the take must end the tour there, as
    // a second dismissal that is still not complete.
    tour.index = 2; // "cue"
    screen.recordAction();
    EXPECT_FALSE(tour.active);
    EXPECT_EQ(tour.dismissals, 2);
    EXPECT_FALSE(tour.completed);
}

TEST_F(RecordingViewsTest, lanesAndCaptionsShowWhatTheEnginesPublish) {
    RecordingTimelineView timeline(&engine, {0, 1, 2}, {QStringLiteral("A"), QStringLiteral("B")}, 30);
    // The third lane has no name in the two-label list, so it is labelled by its one-based channel
    // number.
    EXPECT_EQ(timeline.laneLabel(2), QStringLiteral("CH 3"));
    // Seconds are truncated: 75.9 s gives 1 min 15 s. Minutes do not roll into hours: 3725 s gives
    // 62 min 5 s.
    EXPECT_EQ(LiveTranscriptView::format(75.9), QStringLiteral("01:15"));
    EXPECT_EQ(LiveTranscriptView::format(3725), QStringLiteral("62:05"));
    const QList<QColor> palette = Brand::speakerPalette();
    EXPECT_EQ(LiveTranscriptView::channelColor(std::nullopt), palette[0]);
    // A missing channel gets the first colour, and an index equal to the palette size wraps back
    // to the first.
    EXPECT_EQ(LiveTranscriptView::channelColor(int(palette.size())), palette[0]) << "indices wrap around";

    LiveTranscriptView pane(&live);
    pane.show();
    // While transcription is enabled and no line has come in, the pane shows its placeholder.
    // Turning transcription off swaps it for the off state.
    EXPECT_TRUE(pane.showsPlaceholder());
    EXPECT_FALSE(pane.showsOff());
    live.setEnabled(false);
    EXPECT_FALSE(pane.showsPlaceholder());
    EXPECT_TRUE(pane.showsOff());
}

TEST_F(RecordingViewsTest, theSetupSheetStoresEachChoiceAtOnce) {
    struct Case {
        int inputs;
        int switches;
    };
    // Number of inputs against the number of mic switches shown in mics-only mode: 8 and 12 give
    // 4, 1 gives 0, 2 gives 2.
    for (const Case c : {Case{8, 4}, Case{12, 4}, Case{1, 0}, Case{2, 2}}) {
        useVirtualInput(speechLikeInput(c.inputs, 2));
        engine.refreshInputInfo();
        RecordingSettings::setChannelMode(RecordingChannelMode::micsOnly);
        RecordingSetupSheet sheet({&document, &engine, &camera, &live, &phones});
        EXPECT_EQ(sheet.micSwitches().size(), c.switches) << c.inputs << " inputs";
        // The virtual input is reset before the next case installs a different channel count.
        resetVirtualAudio();
    }
    useVirtualInput(speechLikeInput(12, 2));
    engine.refreshInputInfo();
    // With no stored choice, every mic switch starts checked.
    Preferences::shared().remove(RecordingSettings::enabledMicsKey);
    RecordingSetupSheet sheet({&document, &engine, &camera, &live, &phones});
    // The assessor returns an already finished future, so the noise cut check below only needs a
    // short event spin to deliver it.
    sheet.setAssessor([] {
        QPromise<DeviceCapability::Assessment> p;
        p.start();
        p.addResult(DeviceCapability::Assessment{
            true, QStringLiteral("リアルタイム処理に対応しています(収録中もクリーンにモニター)")});
        p.finish();
        return p.future();
    });
    for (QCheckBox* box : sheet.micSwitches()) {
        EXPECT_TRUE(box->isChecked()) << "nothing stored: all on";
    }
    sheet.setMicOn(1, false);
    // Four mics are on, so switching off mic 1 stores the other three.
    EXPECT_EQ(RecordingSettings::enabledMics(), QSet<int>({0, 2, 3}));
    for (int i : {0, 2}) {
        sheet.setMicOn(i, false);
    }
    sheet.setMicOn(3, false);
    // After mics 0 and 2 go off, mic 3 is the only one left, and switching it off is refused.
    EXPECT_EQ(RecordingSettings::enabledMics(), QSet<int>({3})) << "the last microphone stays on";

    // The format really written decides the size line: 12 channels are WAV even when AAC is chosen.
    RecordingSettings::setChannelMode(RecordingChannelMode::all);
    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to run the
    // sheet's handler.
    sheet.formatPicker()->setCurrentIndex(0);
    emit sheet.formatPicker()->activated(0);
    EXPECT_FALSE(sheet.formatNote().isEmpty());
    EXPECT_TRUE(sheet.showsBitDepth());
    // Size per hour: 48000 samples/s × 12 channels × 3 bytes × 3600 s is 6,220,800,000 bytes,
    // divided by 2^30, about 5.79.
    EXPECT_EQ(sheet.estimateText(), RecordingRules::estimateLine(48000.0 * 12 * 3 * 3600 / 1073741824.0, 12));

    // Video with no camera attached stays audio only; with cameras the first becomes the main one.
    camera.devices.clear();
    // With no camera attached, video mode cannot be turned on.
    sheet.setVideoMode(true);
    EXPECT_FALSE(sheet.isVideoMode());
    camera.devices = {{QStringLiteral("cam-a"), QStringLiteral("USB Camera A")}};
    sheet.setVideoMode(true);
    // The single camera is selected and marked as the main one in its row.
    EXPECT_EQ(camera.selected, QStringList{QStringLiteral("cam-a")});
    EXPECT_TRUE(sheet.cameraRows().value(0).contains(QStringLiteral("メイン")));
    sheet.setVideoMode(false);
    EXPECT_TRUE(camera.selected.isEmpty());
    // Leaving video mode clears the selection, but the camera section stays while a camera is
    // attached.
    EXPECT_TRUE(visible(sheet.cameraSection())) << "stays while a camera is attached";

    sheet.setAiNoiseCut(true);
    EXPECT_EQ(Preferences::shared().boolValue(RecordingSetupSheet::aiNoiseCutKey), true);
    // Gives the assessor's future time to deliver its result to the sheet.
    TestSupport::spin(50);
    ASSERT_TRUE(sheet.noiseAssessment());
    EXPECT_TRUE(sheet.noiseAssessment()->canRealtime);
    sheet.setAiNoiseCut(false);
    // Turning the noise cut off drops the stored assessment.
    EXPECT_FALSE(sheet.noiseAssessment());
}

TEST_F(RecordingViewsTest, theAddCameraSheetSearchesOnlyWhileShown) {
    phones.discovered = {{QStringLiteral("p1"), QStringLiteral("Aのスマホ")},
                         {QStringLiteral("p2"), QStringLiteral("Bのスマホ")}};
    phones.connected = {{QStringLiteral("p1"), QStringLiteral("Aのスマホ")}};
    // Created without a parent, so the test deletes it at the end.
    auto* sheet = new AddCameraSheet(&camera, &phones);
    sheet->show();
    // Showing the sheet starts browsing for phones.
    EXPECT_EQ(phones.calls, QStringList{QStringLiteral("startBrowsing")});
    EXPECT_EQ(sheet->connectedRows().size(), 1);
    // The phone that is both found and connected appears once, among the connected rows. The only
    // phone button left is for the other phone.
    ASSERT_EQ(sheet->phoneButtons().size(), 1) << "a found and connected phone is listed once";
    sheet->phoneButtons()[0]->click();
    QApplication::processEvents();
    ASSERT_EQ(sheet->phoneButtons().size(), 1);
    // After a click, the button stays listed but disabled, with a connecting label, and the
    // searching indicator is off.
    EXPECT_FALSE(sheet->phoneButtons()[0]->isEnabled());
    EXPECT_TRUE(sheet->phoneButtons()[0]->text().endsWith(QStringLiteral(" に接続中…")));
    EXPECT_FALSE(sheet->showsSearching());

    sheet->rescan();
    EXPECT_TRUE(sheet->isScanning());
    // Scanning is true right after rescan and over once the 700 ms spin has passed.
    TestSupport::spin(700);
    EXPECT_FALSE(sheet->isScanning());

    ASSERT_EQ(sheet->cameraButtons().size(), 2);
    // Picking the second camera selects it, closes the sheet and stops browsing. The phone
    // connections are left as they were.
    sheet->cameraButtons()[1]->click();
    EXPECT_EQ(camera.selected, QStringList{QStringLiteral("cam-b")});
    EXPECT_FALSE(sheet->isVisible()) << "a camera row closes the sheet";
    EXPECT_EQ(phones.calls.last(), QStringLiteral("stopBrowsing"));
    EXPECT_EQ(phones.connected.size(), 1) << "connected phones stay";
    delete sheet;
}

TEST_F(RecordingViewsTest, theWizardPlansTopicsAsOneUndoStep) {
    useVirtualInput(speechLikeInput(2, 2));
    engine.refreshInputInfo();
    document.mutate(nullptr, [](CorvaleProject& p) {
        p.plannedTopics = {PlannedTopic{}, PlannedTopic{}, PlannedTopic{}};
    });
    // Saved so that the later modified check can only come from typing the theme.
    document.save();
    ASSERT_FALSE(document.isModified());
    bool expanded = false;
    RecordingStartWizard::Context c{&document, &engine, &camera,
                                    &live,     &phones, &undo,
                                    &planner,  nullptr, [&expanded] { expanded = true; }};
    RecordingStartWizard wizard(c);
    wizard.show();
    EXPECT_TRUE(wizard.showsAIRow());
    EXPECT_EQ(wizard.audioLine()->text(), QStringLiteral("2ch で認識中"));

    // Text made only of whitespace hides the placeholder but leaves nothing to plan from, so the
    // AI button stays disabled.
    wizard.themeEditor()->setPlainText(QStringLiteral("  \n "));
    EXPECT_FALSE(wizard.placeholder()->isVisible()) << "whitespace is text";
    EXPECT_FALSE(wizard.aiButton()->isEnabled()) << "but nothing to plan from";
    EXPECT_TRUE(document.isModified()) << "typing the theme changes the document";
    const int stepsBefore = undo.count();
    wizard.themeEditor()->setPlainText(QStringLiteral("最近ハマっているもの"));
    // Typing marks the document modified but adds no undo step.
    EXPECT_EQ(undo.count(), stepsBefore) << "typing makes no undo step";
    ASSERT_TRUE(wizard.aiButton()->isEnabled());
    wizard.aiButton()->click();
    // While a plan is being generated, the button stays disabled.
    EXPECT_TRUE(wizard.isGeneratingTopics());
    EXPECT_FALSE(wizard.aiButton()->isEnabled());
    QList<PlannedTopic> plan(7);
    // The planner double exposes its pending promise, so the test decides when and how the request
    // ends.
    planner.pending->addResult(plan);
    planner.pending->finish();
    // Lets the finished future reach the wizard.
    TestSupport::spin(30);
    EXPECT_EQ(document.project().plannedTopics.size(), 7);
    EXPECT_EQ(wizard.topicStatus(), QStringLiteral("7 件用意しました"));
    EXPECT_TRUE(expanded);
    // Replacing the three topics with seven is one undo step, and undoing it brings the three
    // back.
    EXPECT_EQ(undo.count(), stepsBefore + 1);
    undo.undo();
    EXPECT_EQ(document.project().plannedTopics.size(), 3) << "the replaced agenda comes back";

    expanded = false;
    wizard.generateTopics();
    planner.pending->addResult(QList<PlannedTopic>{});
    planner.pending->finish();
    TestSupport::spin(30);
    EXPECT_TRUE(document.project().plannedTopics.isEmpty());
    EXPECT_EQ(wizard.topicStatus(), QStringLiteral("0 件用意しました"));
    // An empty plan clears the topics and reports zero, but does not ask for expansion.
    EXPECT_FALSE(expanded);

    wizard.generateTopics();
    // A failed request shows a failure status and ends the generating state.
    planner.pending->setException(std::make_exception_ptr(std::runtime_error("no model")));
    planner.pending->finish();
    TestSupport::spin(30);
    EXPECT_EQ(wizard.topicStatus(), QStringLiteral("生成に失敗しました"));
    EXPECT_FALSE(wizard.isGeneratingTopics());

    camera.selected = {QStringLiteral("cam-a")};
    phones.connected = {{QStringLiteral("p1"), QStringLiteral("A")},
                        {QStringLiteral("p2"), QStringLiteral("B")}};
    emit phones.peersChanged();
    // One selected local camera plus two connected phones gives a count of three.
    EXPECT_EQ(wizard.cameraCount(), 3);
    EXPECT_TRUE(wizard.cameraLine()->text().contains(QStringLiteral("カメラ 3 台を使用")));

    planner.available = false;
    // A wizard built while the planner is unavailable shows no AI row.
    RecordingStartWizard noModel(c);
    EXPECT_FALSE(noModel.showsAIRow());
}

// The cue button reads in every look: measured on its pixels as drawn during a take ("目印(n)"), its text
// stands out at 4.5:1 and its bookmark icon at 3:1 from the button's own amber tint.
TEST_F(RecordingViewsTest, theCueButtonReadsInEveryLook) {
    // All looks are checked in one run, and one track is added first, so no wizard covers the
    // screen.
    zephilTheme();
    useVirtualInput(speechLikeInput(12, 60));
    addTrack();
    for (ThemeID id : ThemeIDs::allCases()) {
        SCOPED_TRACE(ThemeIDs::rawValue(id).toStdString());
        const auto shown = showScreenIn(id);
        ForestBackground& window = shown->window;
        RecordingModeView* screen = shown->screen;
        screen->recordAction();
        ASSERT_TRUE(engine.isRecording());
        deliver(engine, 10);
        // Inserting a cue switches the button to its counted label, which is the state being
        // measured.
        screen->insertCue();
        drainEvents();
        QPushButton* cue = screen->cueButton();
        ASSERT_TRUE(cue->text().startsWith(QStringLiteral("目印("))) << cue->text().toStdString();
        // Grabs only the cue button's rectangle from the window, so the pixels include the
        // background as drawn.
        const QImage shot = window.grab(QRect(cue->mapTo(&window, QPoint(0, 0)), cue->size())).toImage();
        // The tint inside the right padding, then the strongest pixel of the icon and of the text.
        const QColor tint = shot.pixelColor(shot.width() - 4, shot.height() / 2);
        // The text is centred, so its left edge sits half the text width left of the button's
        // centre. With a width of 200 and a text of 120 px, that edge is at x = 40: the icon lies
        // to its left and the text to its right.
        const int iconRight = cue->width() / 2 - cue->fontMetrics().horizontalAdvance(cue->text()) / 2;
        auto strongest = [&](int from, int to) {
            // Starts at 1, the lowest possible contrast ratio. Rows within 3 px of the top and
            // bottom edges are skipped.
            double best = 1;
            for (int x = from; x < to; ++x) {
                for (int y = 3; y < shot.height() - 3; ++y) {
                    best = std::max(best, IconContrast::ratio(shot.pixelColor(x, y), tint));
                }
            }
            return best;
        };
        EXPECT_GE(strongest(iconRight, shot.width() - 5), 4.5) << "the text";
        EXPECT_GE(strongest(5, iconRight), 3.0) << "the icon";
        // The take is stopped, so the next look starts from the idle screen.
        screen->recordAction();
        drainEvents();
    }
}

// A change of look restyles the screen at once: before a take and during one it draws as a screen opened
// in the new look, and its title reads.
TEST_F(RecordingViewsTest, aChangeOfLookRestylesTheOpenScreen) {
    zephilTheme();
    useVirtualInput(speechLikeInput(2, 60));
    addTrack();
    for (ThemeID look : {ThemeID::nimora, ThemeID::velmar}) {
        SCOPED_TRACE(ThemeIDs::rawValue(look).toStdString());
        // The screen is opened in the starting look and then switched, so it must restyle rather
        // than be built in the target look.
        const auto changed = showScreenIn(ThemeID::selvane);
        ThemeManager::shared().setThemeID(look);
        drainEvents();
        const QImage ready = changed->window.grab().toImage();
        QLabel* title = nullptr;
        // Finds the visible idle title by its text, so its legibility can be measured in the grab.
        for (QLabel* l : changed->screen->findChildren<QLabel*>()) {
            if (l->isVisible() && l->text() == QStringLiteral("タップで収録開始")) {
                title = l;
            }
        }
        ASSERT_NE(title, nullptr);
        EXPECT_GE(Legibility::strongest(ready, &changed->window, title), Legibility::textMinimum);
        {
            const auto opened = showScreenIn(look);
            Screenshots::expectDrawnAlike(ready, opened->window.grab().toImage(),
                                          QStringLiteral("recording-look"));
        }

        // During a take: the elapsed time, the cue button, the device line.
        ThemeManager::shared().setThemeID(ThemeID::selvane);
        changed->screen->recordAction();
        ASSERT_TRUE(engine.isRecording());
        drainEvents();
        ThemeManager::shared().setThemeID(look);
        drainEvents();
        QPushButton* cue = changed->screen->cueButton();
        const QImage taking =
            changed->window.grab(QRect(cue->mapTo(&changed->window, QPoint(0, 0)), cue->size())).toImage();
        changed->screen->recordAction();
        drainEvents();
        const auto opened = showScreenIn(look);
        opened->screen->recordAction();
        drainEvents();
        QPushButton* openedCue = opened->screen->cueButton();
        const QImage openedTaking =
            opened->window.grab(QRect(openedCue->mapTo(&opened->window, QPoint(0, 0)), openedCue->size()))
                .toImage();
        opened->screen->recordAction();
        drainEvents();
        // Only the cue button's rectangle is compared, in the two takes.
        Screenshots::expectDrawnAlike(taking, openedTaking, QStringLiteral("recording-look-cue"));
    }
}

// Pictures of the screen during a take of the virtual 12-channel input, with live captions and a phone
// camera, in the three looks and in the narrow variant.
TEST_F(RecordingViewsTest, screenshotsOfATakeInTheThreeLooks) {
    zephilTheme();
    useVirtualInput(speechLikeInput(12, 200));
    // Only the four loud channels are enabled, so they are the lanes pictured.
    RecordingSettings::setEnabledMics({0, 1, 2, 3});
    addTrack();
    // One caption result is queued for the first take. A new one is queued after each take for the
    // next look.
    speech->enqueueResults({captionResult()});
    // A plain drawn picture stands in as the phone camera's frame. The double keys frames by the
    // phone's display name.
    QImage phoneFrame(640, 360, QImage::Format_RGB32);
    {
        QPainter p(&phoneFrame);
        QLinearGradient g(0, 0, 640, 360);
        g.setColorAt(0, QColor(40, 70, 90));
        g.setColorAt(1, QColor(200, 150, 90));
        p.fillRect(phoneFrame.rect(), g);
        p.setBrush(QColor(240, 220, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(320, 170), 70, 85);
    }
    phones.connected = {{QStringLiteral("p1"), QStringLiteral("ゲストの iPhone")}};
    phones.frames.insert(QStringLiteral("ゲストの iPhone"), phoneFrame);

    for (const auto& [theme, name] :
         {std::pair{ThemeID::selvane, "selvane"}, std::pair{ThemeID::nimora, "nimora"},
          std::pair{ThemeID::velmar, "velmar"}}) {
        const auto shown = showScreenIn(theme);
        ForestBackground& window = shown->window;
        RecordingModeView* screen = shown->screen;
        Screenshots::save(window.grab(), QStringLiteral("recording-before-start-%1.png").arg(name));
        screen->recordAction();
        ASSERT_TRUE(engine.isRecording());
        // Frames counted from the start of the take, used below to find how much audio the take
        // holds.
        const qint64 startFrames = engine.processedFrames();
        for (int i = 0; i < 8; ++i) {
            deliver(engine, 10); // about 6.8 s in all: the live captions come every 6 s
        }
        screen->insertCue();
        // The virtual input delivers faster than the clock runs: the picture is taken once the clock has
        // caught up with the audio, so that the elapsed time and the lanes tell the same length.
        const double seconds = double(engine.processedFrames() - startFrames) /
                               engine.captureEngine().stream()->format().sampleRate;
        QElapsedTimer clock;
        clock.start();
        // Waits, for at most ten seconds, until a caption line has arrived and the engine's clock
        // has reached the audio's length.
        while ((live.lineCount() == 0 || engine.elapsed() < seconds) && clock.elapsed() < 10000) {
            drainEvents();
        }
        drainEvents();
        // The elapsed label shows the engine's elapsed time as formatted by the recording rules.
        EXPECT_EQ(screen->elapsedLabel()->text(), RecordingRules::formatHMS(engine.elapsed()));
        Screenshots::save(window.grab(), QStringLiteral("recording-take-%1.png").arg(name));
        if (theme == ThemeID::selvane) {
            // The narrow picture is taken in one look only, by resizing the same window during the
            // take.
            window.resize(560, 760);
            QTest::qWait(100);
            Screenshots::save(window.grab(), QStringLiteral("recording-take-narrow.png"));
        }
        screen->recordAction();
        drainEvents();
        speech->enqueueResults({captionResult()});
    }
    ThemeManager::shared().setThemeID(ThemeID::selvane);
    // A separate window with no take running gives the picture of the ready screen.
    ForestBackground idle(&ThemeManager::shared());
    auto* layout = new QVBoxLayout(&idle);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new RecordingModeView(context()));
    idle.resize(1000, 700);
    idle.show();
    QTest::qWait(100);
    Screenshots::save(idle.grab(), QStringLiteral("recording-ready.png"));

    // The wizard gets no expand callback here, since only its appearance is captured.
    RecordingStartWizard::Context c{&document, &engine,  &camera, &live, &phones,
                                    &undo,     &planner, nullptr, {}};
    RecordingStartWizard wizard(c);
    wizard.resize(560, 760);
    wizard.show();
    QTest::qWait(100);
    Screenshots::save(wizard.grab(), QStringLiteral("recording-wizard.png"));
    RecordingSetupSheet sheet({&document, &engine, &camera, &live, &phones});
    sheet.resize(520, 900);
    sheet.show();
    QTest::qWait(100);
    Screenshots::save(sheet.grab(), QStringLiteral("recording-setup.png"));
}
