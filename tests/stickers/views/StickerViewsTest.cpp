/*
 * Exercises the sound-sticker studio widget end to end against a fake hosting server on localhost.
 * Each test gets a fresh fixture: the server starts and is installed as the hosting service, a
 * session token goes into an in-memory keychain, a sine WAV is set as the generated audio, and a
 * 432×680 studio is shown. Tests drive the studio's model directly with `generate` and `await`, or
 * click its widgets with QTest. They then check labels, enabled states, timeline geometry and the
 * JSON the server recorded. Audio devices are `ManualDevices`, advanced by explicit `step`/`tick`
 * calls so recording and playback times are exact.
 */
#include "app/ThemeID.h"
#include "app/ThemeManager.h"
#include "app/views/ZephilThemeRoot.h"
#include "hosting/HostingKeychain.h"
#include "hosting/SecretStore.h"
#include "mixer/SoundPresetStore.h"
#include "platform/Icons.h"
#include "stickers/StickerFixture.h"
#include "stickers/views/StickerGenerateSheet.h"
#include "stickers/views/StickerStudioView.h"
#include "support/AwaitFuture.h"
#include "support/FakeHostingServer.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using namespace StickerTest;
using TestSupport::await;

namespace {

// Owns one server, one studio and one scratch directory per test. The members are constructed in
// declaration order, so the temporary root exists before anything writes the served WAV into it.
class StickerViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture is rebuilt for every test, but installing the icon theme and the app theme
        // only needs to happen once per process, so a function-level static remembers it.
        static bool themed = false;
        if (!themed) {
            Icons::installTheme();
            zephilTheme();
            themed = true;
        }
        // The server listens on an OS-chosen localhost port, so `installAsService` must come after
        // `start` for the stored URLs to carry the real port.
        ASSERT_TRUE(server.start());
        server.installAsService();
        HostingKeychain::setStore(std::make_shared<MemorySecretStore>());
        ASSERT_FALSE(HostingKeychain::save(server.addAccount("identity-alice", "alice")));
        // Every test starts with 8 seconds of served audio; tests that need other lengths call
        // `serveSeconds` again before generating.
        serveSeconds(8.0);
        // A track area 400 points wide (the studio's 16-point insets on both sides).
        studio.resize(432, 680);
        studio.show();
        // A short event-loop pass lets the shown widget lay out before tests read geometry.
        QTest::qWait(20);
    }
    // Clears the in-memory store so no later test sees this fixture's session token.
    void TearDown() override { HostingKeychain::setStore(nullptr); }

    void serveSeconds(double seconds) {
        // One mono 220 Hz sine at amplitude 0.3; the sample count is seconds × 44100, so 8 s gives
        // 352800 samples and 0.1 s gives 4410.
        QVector<float> tone = sine(int(seconds * 44100), 220, 0.3f);
        const QString path = writeWav(root.path() + "/served.wav", {tone}, 44100, SampleEncoding::int16);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        server.setGeneratedAudio(f.readAll());
    }
    void generate(StickerLayerKind kind, const QString& provider, const QString& prompt) {
        // `await` pumps this thread's event loop, which the fake server also runs on, so the
        // request is answered while waiting. The extra `processEvents` delivers queued UI updates
        // that follow the finished future.
        await(studio.model().generate(kind, provider, prompt, 8));
        QApplication::processEvents();
    }
    // Waits until `done` holds, with the event loop running.
    template <class F> void waitFor(F done) {
        // Polls `done` every 10 ms for at most 20 s. Because the final ASSERT sits in a void
        // helper, a timeout fails the test but returns only from `waitFor`; the calling test keeps
        // running.
        QDeadlineTimer deadline(20000);
        while (!done() && !deadline.hasExpired()) {
            QTest::qWait(10);
        }
        ASSERT_TRUE(done());
    }

    TestSupport::ScopedTestRoot root;
    FakeHostingServer server;
    StickerStudioView studio;
};

// Uses plain TEST rather than the fixture because only static formatting functions are called.
// 65.3 s renders as one minute, 05.3 seconds, and negative or NaN input falls back to zero.
TEST(StickerStudioText, timesAndSliderValuesAreFormattedAsShown) {
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case c : {Case{0, "0:00.0"}, Case{4, "0:04.0"}, Case{65.3, "1:05.3"}, Case{600, "10:00.0"},
                         Case{-1, "0:00.0"}, Case{std::nan(""), "0:00.0"}}) {
        EXPECT_EQ(StickerStudioView::timeString(c.seconds), c.text) << c.seconds;
    }
    EXPECT_EQ(StickerStudioView::sliderValueText(1.0, ""), "100%");
    EXPECT_EQ(StickerStudioView::sliderValueText(1.5, ""), "150%");
    EXPECT_EQ(StickerStudioView::sliderValueText(2.8, "秒"), "2.8秒");
}

// With no layers, the time label reads zero over a 4-second total, and preview and save stay
// disabled.
TEST_F(StickerViewsTest, aNewStudioShowsTheEmptyState) {
    EXPECT_TRUE(studio.isShowingEmptyState());
    EXPECT_FALSE(studio.isShowingPanel());
    EXPECT_EQ(studio.timeLabelText(), "0:00.0 / 0:04.0");
    EXPECT_FALSE(studio.previewButton()->isEnabled());
    EXPECT_FALSE(studio.saveButton()->isEnabled());
    EXPECT_EQ(studio.generateButtonTitle(), "ベースを生成");
    EXPECT_EQ(studio.voiceButtonTitle(), "声を録音");
    EXPECT_TRUE(studio.statusLabel()->isHidden());
}

// Opens the generate sheet from the studio button, checks its defaults and prompt validation, then
// submits and checks the exact JSON the server received.
TEST_F(StickerViewsTest, theSheetAsksForTheRightKindAndSendsATrimmedPrompt) {
    QTest::mouseClick(studio.generateButton(), Qt::LeftButton);
    StickerGenerateSheet* sheet = studio.generateSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->kind(), StickerLayerKind::base);
    EXPECT_EQ(sheet->title(), "ベースを生成");
    EXPECT_EQ(sheet->provider(), "bgm");
    EXPECT_EQ(sheet->durationText(), "8秒");
    EXPECT_FALSE(sheet->generateButton()->isEnabled());
    sheet->setPrompt("   \n ");
    // A prompt of only whitespace counts as empty and keeps the button disabled.
    EXPECT_FALSE(sheet->generateButton()->isEnabled());

    // The length follows the kind: 45 s of music becomes 22 s of effect and stays 22 back on music.
    auto* slider = sheet->findChild<QSlider*>("lengthSlider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 60);
    // The slider runs from 1 to 60 for the music provider. Switching to the effect provider both
    // lowers the maximum and clamps the current value to 22, and switching back raises the maximum
    // without restoring 45.
    slider->setValue(45);
    EXPECT_EQ(sheet->durationSec(), 45);
    sheet->setProvider("se");
    EXPECT_EQ(sheet->durationSec(), 22);
    EXPECT_EQ(slider->maximum(), 22);
    EXPECT_EQ(sheet->footer(), "効果音・ジングルを生成します(ElevenLabs)。最大 22 秒。");
    sheet->setProvider("bgm");
    EXPECT_EQ(sheet->durationSec(), 22);
    EXPECT_EQ(slider->maximum(), 60);
    EXPECT_EQ(sheet->footer(), "BGM を生成します(Stable Audio)。最大 60 秒。");
    // Values below the slider minimum clamp up to 1, and 12.4 is shown as whole seconds.
    sheet->setDurationSec(0.2);
    EXPECT_EQ(sheet->durationSec(), 1);
    sheet->setDurationSec(12.4);
    EXPECT_EQ(sheet->durationText(), "12秒");

    sheet->setPrompt("  明るいオープニング \n");
    ASSERT_TRUE(sheet->generateButton()->isEnabled());
    QTest::mouseClick(sheet->generateButton(), Qt::LeftButton);
    waitFor([&] { return studio.generateSheet() == nullptr; });
    waitFor([&] { return studio.model().layers().size() == 1; });
    EXPECT_EQ(server.requestsTo("POST", "/api/v1/ai/generate-audio").last().json(),
              (QJsonObject{{"kind", "bgm"}, {"prompt", "明るいオープニング"}, {"durationSec", 12.0}}));
    waitFor([&] { return !studio.model().isGenerating(); });
    // After a base layer exists, the studio's button switches to offering an effect.
    EXPECT_EQ(studio.generateButtonTitle(), "SEを生成");
    EXPECT_EQ(studio.findChild<QLabel*>("statusLabel")->text(), "生成しました(今月あと 9 回)。");

    // The next opening asks for an effect, titled so whichever provider is picked.
    QTest::mouseClick(studio.generateButton(), Qt::LeftButton);
    ASSERT_NE(studio.generateSheet(), nullptr);
    EXPECT_EQ(studio.generateSheet()->kind(), StickerLayerKind::se);
    studio.generateSheet()->setProvider("bgm");
    EXPECT_EQ(studio.generateSheet()->title(), "SEを生成");
    studio.generateSheet()->reject();
}

// Generates a 10-second base and a 0.1-second effect, then checks bar geometry, row hit-testing
// and the layer panel's live edits.
TEST_F(StickerViewsTest, barsArePlacedAndSizedByTime) {
    serveSeconds(10.0);
    generate(StickerLayerKind::base, "bgm", "ベース");
    serveSeconds(0.1);
    generate(StickerLayerKind::se, "se", "ポン");
    StickerTimelineView* timeline = studio.timeline();
    // 432 minus 16 points of inset on each side leaves 400 for the track area. Two rows give a
    // height of 88 (44 per row, bars 38 tall).
    ASSERT_EQ(timeline->width(), 400);
    EXPECT_EQ(timeline->height(), 88);
    // The 10-second base spans the full 400 points because it sets the timeline length.
    EXPECT_EQ(timeline->layerBarRect(0), QRectF(0, 0, 400, 38));
    // 0.1 s on a 10-second timeline would be 4 points: drawn 28 wide, at 3.5 s.
    EXPECT_EQ(timeline->layerBarRect(1), QRectF(140, 44, 28, 38));

    // A click on a row selects its layer and shows its panel.
    QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(300, 10));
    EXPECT_EQ(studio.model().selectedLayerID(), studio.model().layers()[0].id);
    ASSERT_TRUE(studio.isShowingPanel());
    EXPECT_EQ(studio.findChild<QWidget*>("layerPanel")->findChildren<QLabel*>().at(1)->text(), "ベース");
    // The start slider is disabled for the base layer and enabled for the effect layer.
    EXPECT_FALSE(studio.startSlider()->isEnabled());
    QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(380, 60));
    EXPECT_EQ(studio.model().selectedLayerID(), studio.model().layers()[1].id);
    EXPECT_TRUE(studio.startSlider()->isEnabled());

    // The panel writes straight into the layer.
    studio.gainSlider()->setValue(studio.gainSlider()->maximum());
    // The slider's maximum maps to a gain of 1.5, shown as 150%.
    EXPECT_EQ(studio.model().layers()[1].gain, 1.5);
    EXPECT_EQ(studio.findChild<QWidget*>("layerPanel")->findChildren<QLabel*>().last()->text(), "150%");
    // Start-slider units are hundredths of a second: 280 becomes 2.8 s.
    studio.startSlider()->setValue(280);
    EXPECT_DOUBLE_EQ(studio.model().layers()[1].startTime, 2.8);
    EXPECT_EQ(studio.findChild<QWidget*>("layerPanel")->findChildren<QLabel*>().at(3)->text(), "2.8秒");
    EXPECT_EQ(studio.muteButton()->toolTip(), "ミュート");
    QTest::mouseClick(studio.muteButton(), Qt::LeftButton);
    EXPECT_TRUE(studio.model().layers()[1].isMuted);
    EXPECT_EQ(studio.muteButton()->toolTip(), "ミュートを解除");
    QTest::mouseClick(studio.deleteButton(), Qt::LeftButton);
    EXPECT_EQ(studio.model().layers().size(), 1);
    // With one layer left, the timeline shrinks back to a single 44-point row.
    EXPECT_EQ(timeline->height(), 44);
}

// Records a take from a 330 Hz virtual input over an 8-second base, checks the live labels and
// recording bar, then previews the result.
TEST_F(StickerViewsTest, aTakeShowsLiveAndBecomesAVoiceLayer) {
    ManualDevices devices(VirtualAudio::sineSource({330}, 0.4f, 44100));
    generate(StickerLayerKind::base, "bgm", "ベース");
    QTest::mouseClick(studio.voiceButton(), Qt::LeftButton);
    ASSERT_TRUE(studio.model().isRecordingTake());
    EXPECT_EQ(studio.voiceButtonTitle(), "録音を停止  0.0秒");
    EXPECT_EQ(studio.timeLabelText(), "録音中 0.0秒");
    EXPECT_FALSE(studio.previewButton()->isEnabled());
    EXPECT_FALSE(studio.generateButton()->isEnabled());
    // The timeline already reserves a second row for the take while recording.
    EXPECT_EQ(studio.timeline()->height(), 88);
    for (int i = 0; i < 4; ++i) {
        step(studio.model().recorder().inputStream(), 10);
        studio.model().recorder().tick();
    }
    // 40 buffers of 1024 frames: 0.93 s from 2.8 s on an 8-second timeline.
    EXPECT_EQ(studio.timeLabelText(), "録音中 0.9秒");
    // The recording bar starts at 2.8 / 8 × 400 = 140 points.
    EXPECT_EQ(studio.timeline()->recordingBarRect().left(), 140);
    EXPECT_FALSE(studio.timeline()->playheadX());
    QTest::mouseClick(studio.voiceButton(), Qt::LeftButton);
    ASSERT_EQ(studio.model().layers().size(), 2);
    EXPECT_EQ(studio.model().layers()[1].kind, StickerLayerKind::voice);
    EXPECT_EQ(studio.voiceButtonTitle(), "声を録音");
    EXPECT_EQ(studio.timeline()->height(), 88);

    // A preview played and stopped leaves the playhead where it stopped.
    QTest::mouseClick(studio.previewButton(), Qt::LeftButton);
    ASSERT_TRUE(studio.model().preview().isPlaying());
    step(studio.model().preview().outputStream(), 40);
    studio.model().preview().tick();
    QTest::mouseClick(studio.previewButton(), Qt::LeftButton);
    EXPECT_FALSE(studio.model().preview().isPlaying());
    // 40 output buffers of 512 frames is 20480 / 44100 ≈ 0.464 s, so the playhead sits at 400 ×
    // 0.464 / 8 ≈ 23.2 points.
    const double at = 40 * 512 / 44100.0;
    ASSERT_TRUE(studio.timeline()->playheadX());
    EXPECT_NEAR(*studio.timeline()->playheadX(), 400 * at / 8.0, 1e-9);
    EXPECT_EQ(studio.timeLabelText(), StickerStudioView::timeString(at) + " / 0:08.0");
}

// A base layer generated with the effect provider is saved, and the saved preset is expected to be
// a sound effect.
TEST_F(StickerViewsTest, theSavedAlertsDoneClosesTheStudio) {
    generate(StickerLayerKind::base, "se", "ドア");
    // Japanese is typed through the input method: its committed text.
    QInputMethodEvent typed;
    typed.setCommitString("ノック");
    QApplication::sendEvent(studio.nameField(), &typed);
    EXPECT_EQ(studio.model().name(), "ノック");
    QSignalSpy dismissed(&studio, &StickerStudioView::dismissRequested);
    QTest::mouseClick(studio.saveButton(), Qt::LeftButton);
    ASSERT_NE(studio.savedAlert(), nullptr);
    EXPECT_EQ(studio.savedAlert()->findChild<QLabel*>("savedMessage")->text(),
              "「ノック」を保存しました。番組の編集画面「サウンド」メニューから挿入できます。");
    QTest::mouseClick(studio.savedAlert()->findChild<QPushButton*>("doneButton"), Qt::LeftButton);
    // The done button clears the model's saved message and asks once for the studio to be
    // dismissed; the preset store then holds exactly one entry.
    EXPECT_EQ(studio.model().savedMessage(), std::nullopt);
    EXPECT_EQ(dismissed.size(), 1);
    ASSERT_EQ(SoundPresetStore::load().size(), 1);
    EXPECT_EQ(SoundPresetStore::load().first().kind, SoundPresetKind::soundEffect);

    // Closing the alert another way clears the message and keeps the studio open.
    QTest::mouseClick(studio.saveButton(), Qt::LeftButton);
    ASSERT_NE(studio.savedAlert(), nullptr);
    // Rejecting the alert also clears the message but emits no second dismissal.
    studio.savedAlert()->reject();
    EXPECT_EQ(studio.model().savedMessage(), std::nullopt);
    EXPECT_EQ(dismissed.size(), 1);
}

// `present` builds a dialog holding its own studio, empty even though the fixture's studio exists.
// Its close button destroys the dialog, which the QPointer observes as null.
TEST_F(StickerViewsTest, thePresentedStudioIsANewOneAndClosesItsSheet) {
    QWidget window;
    window.resize(800, 700);
    window.show();
    QPointer<QDialog> first = StickerStudioView::present(&window);
    ASSERT_TRUE(first);
    auto* studioInSheet = first->findChild<StickerStudioView*>();
    ASSERT_NE(studioInSheet, nullptr);
    EXPECT_TRUE(studioInSheet->model().layers().isEmpty());
    EXPECT_EQ(first->windowTitle(), "サウンドステッカー");
    QTest::mouseClick(studioInSheet->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
    waitFor([&] { return first.isNull(); });
}

// Builds a fixed three-layer project once, then for every theme saves screenshots of the studio, a
// recording in progress, an empty studio and the generate sheet.
TEST_F(StickerViewsTest, screenshotsInEachLook) {
    // A voice that swells and fades: a 330 Hz tone under a slow 1.3 Hz envelope.
    ManualDevices devices([](const AudioBufferView& b, qint64 at) {
        for (int i = 0; i < b.frameCount; ++i) {
            const double t = double(at + i) / 44100;
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 1.3 * t);
            for (int c = 0; c < b.channelCount; ++c) {
                b.channels[c][i] = float(0.7 * envelope * envelope * std::sin(2 * M_PI * 330 * t));
            }
        }
    });
    serveSeconds(8.0);
    generate(StickerLayerKind::base, "bgm", "明るいシンセのオープニング、ループ感のあるジングル");
    serveSeconds(1.2);
    generate(StickerLayerKind::se, "se", "キラキラ");
    studio.model().setName("番組オープニング");
    ASSERT_TRUE(studio.model().startVoiceRecording());
    // Alternating 1 and 2 steps over 60 ticks advances the input by 90 buffers in total.
    for (int i = 0; i < 60; ++i) {
        step(studio.model().recorder().inputStream(), 1 + i % 2);
        studio.model().recorder().tick();
    }
    studio.model().stopVoiceRecording();
    // Mutes the effect layer and selects the voice take at index 2, so the screenshots show both
    // states.
    studio.model().toggleLayerMute(studio.model().layers()[1].id);
    studio.model().setSelectedLayerID(studio.model().layers()[2].id);

    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        const QString look = ThemeIDs::rawValue(id);
        QTest::qWait(30);
        Screenshots::save(studio.grab(), "stickers-studio-" + look + ".png");

        ASSERT_TRUE(studio.model().startVoiceRecording());
        for (int i = 0; i < 90; ++i) { // about 6 s, spoken in bursts
            step(studio.model().recorder().inputStream(), 3);
            studio.model().recorder().tick();
        }
        QTest::qWait(30);
        Screenshots::save(studio.grab(), "stickers-recording-" + look + ".png");
        studio.model().stopVoiceRecording();
        studio.model().removeSelected();

        // A separate, fresh studio is built for the empty-state screenshot so the fixture's layers
        // are not disturbed.
        StickerStudioView empty;
        empty.resize(432, 680);
        empty.show();
        QTest::qWait(30);
        Screenshots::save(empty.grab(), "stickers-empty-" + look + ".png");

        StickerGenerateSheet sheet(&studio.model(), StickerLayerKind::base);
        sheet.setPrompt("明るいシンセのオープニング");
        sheet.show();
        QTest::qWait(30);
        Screenshots::save(sheet.grab(), "stickers-generate-" + look + ".png");
    }
}

} // namespace
