// Pictures of the mixer console (expanded, with live meters, a cue and stored strips; and collapsed) and
// of the music lane with a few clips and the playhead, in each look: <build>/screenshots/mixer-*.png.

#include "app/Brand.h"
#include "app/ThemeID.h"
#include "app/ThemeManager.h"
#include "app/ToastCenter.h"
#include "app/views/ZephilThemeRoot.h"
#include "audio/PlaybackEngine.h"
#include "audio/RecordingEngine.h"
#include "document/CorvaleDocument.h"
#include "mixer/views/BGMLaneView.h"
#include "mixer/views/MixerView.h"
#include "platform/AppPaths.h"
#include "platform/Icons.h"
#include "platform/VirtualAudio.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QUndoStack>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Fades, gain and ducking are fixed for every clip. A looping clip gets a source one third of its
// duration, so the duration spans three passes; otherwise the source lasts the whole duration.
BGMClip clip(const QString& name, double start, double duration, bool muted = false, bool loops = false) {
    BGMClip c;
    c.name = name;
    c.fileName = "bgm-" + name + ".wav";
    c.startTime = start;
    c.duration = duration;
    c.sourceDuration = loops ? duration / 3 : duration;
    c.fadeIn = 2;
    c.fadeOut = 3;
    c.isMuted = muted;
    c.loops = loops;
    c.gain = 0.35;
    c.duckAmount = 0.7;
    return c;
}

TEST(MixerScreenshots, consoleAndLaneInEachLook) {
    // Virtual devices: a four-channel default input with one sine per channel at 48 kHz, and a
    // stereo default output.
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    VirtualAudioDevice input;
    input.info.id = 21;
    input.info.name = "USB Audio 4in";
    input.info.inputChannels = 4;
    input.info.isDefaultInput = true;
    input.info.preferredSampleRate = 48000;
    input.source = VirtualAudio::sineSource({220, 330, 440, 550}, 0.6f, 48000);
    VirtualAudioDevice output;
    output.info.id = 22;
    output.info.name = "仮想出力";
    output.info.outputChannels = 2;
    output.info.isDefaultOutput = true;
    VirtualAudio::setDevices({input, output});

    CorvaleDocument document;
    RecordingEngine recorder;
    PlaybackEngine player;
    QUndoStack undo;
    ToastCenter toasts;
    // Reads the virtual device list set just above.
    recorder.refreshDevices();
    // The strips vary name, gain, EQ, pan, mute, solo and trim, so each control is drawn in a
    // non-default state.
    document.mutate(nullptr, [](CorvaleProject& p) {
        Track t;
        t.fileName = "main.wav";
        t.channelCount = 4;
        p.tracks = {t};
        QList<ChannelStrip> strips = ChannelStrip::defaultStrips(4);
        strips[0].name = "ホスト";
        strips[1].name = "ゲスト";
        strips[1].gain = 1.4;
        strips[1].eqTreble = 3;
        strips[1].pan = -0.3;
        strips[2].isMuted = true;
        strips[2].trim = 1.6;
        strips[3].isSolo = true;
        strips[3].gain = 0.6;
        strips[3].eqBass = -5;
        strips[3].pan = 0.5;
        p.mixerStrips = strips;
        p.masterGain = 0.85;
        TranscriptBlock b;
        b.start = 0;
        b.end = 600;
        p.blocks = {b};
        p.bgm = {clip("オープニング", 0, 45), clip("トーク中のBGM", 60, 300, false, true),
                 clip("エンディング", 540, 90, true)};
    });

    // The lane sits at the top inside margins, followed by a stretch and then the expanded console
    // at the bottom.
    QWidget window;
    window.resize(1000, 520);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* lane = new BGMLaneView(&document, &player, &undo, &toasts, &window);
    auto* laneHolder = new QWidget(&window);
    auto* laneLayout = new QVBoxLayout(laneHolder);
    laneLayout->setContentsMargins(14, 10, 14, 10);
    laneLayout->addWidget(lane);
    column->addWidget(laneHolder);
    column->addStretch();
    auto* console = new MixerView(&document, &recorder, &undo, &toasts, &window);
    console->setExpanded(true);
    column->addWidget(console);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    recorder.startMonitoring();
    recorder.setMonitor(MonitorSelection::single(1));
    // Monitoring strip 1 and waiting up to 5 s for a nonzero mix level gives the meters signal
    // before any picture is taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.mixLevel() > 0; }, 5000));

    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, Brand::canvasBottom());
        window.setPalette(pal);
        window.setAutoFillBackground(true);
        // Both views are told of the change, and 300 ms of event processing lets them and the
        // meters redraw before the grab.
        console->console()->changed();
        lane->lane()->changed();
        QTest::qWait(300);
        window.update();
        Screenshots::save(window.grab(), "mixer-console-" + ThemeIDs::rawValue(id) + ".png");
        Screenshots::save(lane->grab(), "mixer-lane-" + ThemeIDs::rawValue(id) + ".png");
    }
    // Monitoring stops before the collapsed picture is taken.
    recorder.stopMonitoring();
    console->setExpanded(false);
    QTest::qWait(50);
    Screenshots::save(console->grab(), "mixer-console-collapsed.png");
    // The shared theme is left on selvane after the loop.
    ThemeManager::shared().setThemeID(ThemeID::selvane);
}

} // namespace

int main(int argc, char** argv) {
    // Picks offscreen without a display and xcb with one, and only when no platform is already
    // set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    }
    ::testing::InitGoogleTest(&argc, argv);
    // QApplication is built after InitGoogleTest, which has already removed its own flags from
    // argv.
    QApplication app(argc, argv);
    // Application paths point at a temporary folder, which is removed after the run. The process
    // returns gtest's result.
    const QString root = TestSupport::makeTemporaryFolder(QStringLiteral("screenshots"));
    AppPaths::setRoot(root);
    Icons::installTheme();
    zephilTheme();
    const int result = RUN_ALL_TESTS();
    QDir(root).removeRecursively();
    return result;
}
