// The console's rules on a real document, undo stack and capture engine (virtual devices): which strips
// it shows, one undo step per gesture, cueing, the capped headphone volume, device switches, memories and
// flattening a generated 4-channel take.

#include "mixer/MixerConsole.h"

#include "app/ToastCenter.h"
#include "audio/EngineAudioServices.h"
#include "audio/RecordingEngine.h"
#include "document/CorvaleDocument.h"
#include "document/DocumentTestSupport.h"
#include "document/Fixtures.h"
#include "mixer/MixerMemories.h"
#include "model/JsonCodec.h"
#include "model/MixerMemoryStore.h"
#include "model/StoredList.h"
#include "platform/Preferences.h"
#include "platform/VirtualAudio.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

// Each test selects the virtual device backend and starts it fresh. The destructor restores the
// backend and resets again, so no device state leaks into the next test.
class MixerConsoleTest : public ::testing::Test {
protected:
    MixerConsoleTest() {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudio::reset();
    }
    ~MixerConsoleTest() override {
        AudioDevices::resetBackend();
        VirtualAudio::reset();
    }

    TestSupport::ScopedTestRoot root;
    CorvaleDocument document;
    RecordingEngine recorder;
    QUndoStack undo;
    ToastCenter toasts;

    // Each call builds a new console on the shared document, recorder, undo stack and toasts, so
    // two consoles can run side by side.
    std::unique_ptr<MixerConsole> console() {
        return std::make_unique<MixerConsole>(&document, &recorder, &undo, &toasts);
    }
    // The project gets one main.wav track with the given channel count (nullopt means unknown) and
    // the given stored strips (nullopt means none). Passing no undo stack to mutate keeps the undo
    // count at zero, which later checks depend on.
    void setTrack(std::optional<int> channels, std::optional<QList<ChannelStrip>> strips = std::nullopt) {
        document.mutate(nullptr, [&](CorvaleProject& p) {
            Track t;
            t.fileName = "main.wav";
            t.channelCount = channels;
            p.tracks = {t};
            p.mixerStrips = strips;
        });
    }
    QString toastText() const { return toasts.current() ? toasts.current()->text : QString(); }
};

TEST_F(MixerConsoleTest, channelCountAndStripGroups) {
    auto c = console();
    recorder.refreshDevices();
    // With no track, the count comes from the virtual input device, here two channels shown as an
    // L group and an R group panned hard left and hard right.
    EXPECT_EQ(c->channelCount(), 2) << "no track: the input device's channels";
    auto groups = c->stripGroups();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].title, "L");
    EXPECT_EQ(c->currentStrip(0).pan, -1.0);
    EXPECT_EQ(c->currentStrip(1).pan, 1.0);

    // Twelve channels show just four groups, and working this out writes no strips into the
    // project.
    setTrack(12);
    groups = c->stripGroups();
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[3].title, "Mic 4");
    EXPECT_EQ(c->channelCount(), 12);
    EXPECT_FALSE(document.project().mixerStrips) << "reading stores nothing";

    setTrack(std::nullopt);
    EXPECT_EQ(c->channelCount(), 2);
    // With no channel count on the track, the stored strips decide: six strips give six channels
    // and six groups.
    setTrack(std::nullopt, ChannelStrip::defaultStrips(6));
    EXPECT_EQ(c->channelCount(), 6);
    EXPECT_EQ(c->stripGroups().size(), 6);
}

TEST_F(MixerConsoleTest, aDragIsOneUndoStepAndTheFirstEditStoresEveryStrip) {
    setTrack(4);
    auto c = console();
    const auto group = c->stripGroups().at(1);
    ChannelStrip s = c->currentStrip(1);
    s.denoiseAmount = 0.8; // carried by the view, but the console keeps the project's own
    for (double g : {1.1, 1.25, 1.4}) {
        s.gain = g;
        // true marks a live edit. Each one is written to the project at once, and the first edit
        // fills in all four strips.
        c->applyGroup(s, group, true);
        EXPECT_DOUBLE_EQ(document.project().mixerStrips->at(1).gain, g);
    }
    EXPECT_EQ(undo.count(), 0);
    // false closes the gesture with one undo step. Undoing it returns to having no stored strips
    // at all, not to the defaults.
    c->applyGroup(s, group, false);
    EXPECT_EQ(undo.count(), 1);
    ASSERT_EQ(document.project().mixerStrips->size(), 4);
    EXPECT_EQ(document.project().mixerStrips->at(1).name, "CH 2");
    // The console keeps the project's own denoise value rather than the 0.8 the view passed in.
    EXPECT_FALSE(document.project().mixerStrips->at(1).denoiseAmount);
    EXPECT_EQ(document.project().mixerStrips->at(2), ChannelStrip::defaultStrips(4)[2]);
    undo.undo();
    EXPECT_FALSE(document.project().mixerStrips) << "back to no stored strips in one step";
    undo.redo();
    EXPECT_DOUBLE_EQ(document.project().mixerStrips->at(1).gain, 1.4);

    // A mute press is a step of its own; a drag then a press are two.
    ChannelStrip muted = c->currentStrip(0);
    muted.isMuted = true;
    // A commit with no live edit before it is a step of its own, and no gesture is left open
    // afterwards.
    c->applyGroup(muted, c->stripGroups().at(0), false);
    EXPECT_EQ(undo.count(), 2);
    EXPECT_FALSE(c->hasGestureSnapshot());
}

// With twelve channels, an edit to group 1 changes the trim of strip 1 only. The stored strips 4
// to 11 come out muted with trim 1.
TEST_F(MixerConsoleTest, twelveChannelsEditOnlyTheMicrophoneStrip) {
    setTrack(12);
    auto c = console();
    ChannelStrip s = c->currentStrip(1);
    s.trim = 1.7;
    c->applyGroup(s, c->stripGroups().at(1), false);
    const auto& strips = *document.project().mixerStrips;
    EXPECT_DOUBLE_EQ(strips[1].trim, 1.7);
    for (int i = 4; i < 12; ++i) {
        EXPECT_TRUE(strips[i].isMuted) << i;
        EXPECT_DOUBLE_EQ(strips[i].trim, 1.0);
    }
}

TEST_F(MixerConsoleTest, masterDragIsOneStep) {
    auto c = console();
    for (double g : {0.9, 0.7, 0.5}) {
        // Live master changes move the gain but add no undo step until endMasterGesture.
        c->setMasterGainLive(g);
    }
    EXPECT_DOUBLE_EQ(c->masterGain(), 0.5);
    EXPECT_EQ(undo.count(), 0);
    c->endMasterGesture();
    c->endMasterGesture(); // a second end without a drag does nothing
    EXPECT_EQ(undo.count(), 1);
    undo.undo();
    // Undo returns to the gain from before the drag, 1.0.
    EXPECT_DOUBLE_EQ(c->masterGain(), 1.0);
}

TEST_F(MixerConsoleTest, cueingAndTheCappedHeadphoneVolume) {
    setTrack(4);
    auto c = console();
    const auto groups = c->stripGroups();
    // With four channels, group 1 cues channel 1 alone, and cueing group 2 replaces that cue.
    c->toggleCue(groups[1]);
    EXPECT_EQ(recorder.monitor(), MonitorSelection::single(1));
    EXPECT_EQ(c->monitorStatus(), MixerConsole::MonitorStatus::cued);
    c->toggleCue(groups[2]);
    EXPECT_EQ(recorder.monitor(), MonitorSelection::single(2));
    // Cueing the main mix clears the channel cue, and pressing it again turns monitoring off.
    c->toggleMainCue();
    EXPECT_EQ(recorder.monitor(), MonitorSelection::mix());
    EXPECT_FALSE(c->isCued(groups[2]));
    c->toggleMainCue();
    EXPECT_TRUE(recorder.monitor().isOff());
    c->toggleCue(groups[0]);
    // stopMonitor turns off any cue and leaves the status at none.
    c->stopMonitor();
    EXPECT_TRUE(recorder.monitor().isOff());
    EXPECT_EQ(c->monitorStatus(), MixerConsole::MonitorStatus::none);

    // The monitor output multiplies without a limiter: above unity a full-scale input would clip.
    for (const auto& [asked, stored] :
         std::vector<std::pair<double, double>>{{0.5, 0.5}, {1.0, 1.0}, {2.0, 1.0}, {1.6, 1.0}, {-1, 0}}) {
        c->setMonitorVolume(asked);
        EXPECT_DOUBLE_EQ(recorder.monitorVolume(), stored) << asked;
    }
    c->setMonitorVolume(std::nan(""));
    EXPECT_DOUBLE_EQ(recorder.monitorVolume(), 0);
}

TEST_F(MixerConsoleTest, aRefusedDeviceSwitchShowsAWarningAndKeepsTheDevice) {
    recorder.refreshDevices();
    auto c = console();
    const quint32 before = recorder.selectedDeviceID();
    ASSERT_NE(before, 0u);
    recorder.startMonitoring();
    ASSERT_TRUE(recorder.isMonitoring());
    // The unknown id 4242 is refused: the selected device stays, monitoring is running again, and
    // a 3-second warning toast carries the underlying reason after its prefix.
    c->selectInputDevice(4242); // no such input
    EXPECT_EQ(recorder.selectedDeviceID(), before);
    EXPECT_TRUE(recorder.isMonitoring()) << "the input runs again";
    ASSERT_TRUE(toasts.current());
    EXPECT_EQ(toasts.current()->style, ToastMessage::Style::warning);
    EXPECT_TRUE(
        toastText().startsWith("入力デバイスを切り替えられませんでした: 入力デバイスを切り替えられません ("));
    EXPECT_DOUBLE_EQ(toasts.current()->duration, 3.0);
    recorder.stopMonitoring();

    // The toast is cleared first so the next check can see that selecting id 0 posts none.
    toasts.dismiss();
    c->selectInputDevice(0);
    EXPECT_FALSE(toasts.current()) << "id 0 is ignored";
    // A device title is its name followed by its channel count.
    EXPECT_EQ(MixerConsole::deviceTitle({7, "USB Audio", 2}), "USB Audio(2ch)");
}

TEST_F(MixerConsoleTest, memoriesSaveApplyByPositionDeleteAndReset) {
    setTrack(4);
    auto c = console();
    c->setMasterGainLive(0.8);
    c->endMasterGesture();
    // Surrounding spaces, including the full-width U+3000 space, are trimmed. A name that is blank
    // after trimming is replaced by a default numbered by its position. The name ending in a
    // newline keeps that newline.
    c->saveMemory(QStringLiteral("\u3000通常収録\u3000"));
    c->saveMemory(" \t ");
    c->saveMemory("改行\n");
    ASSERT_EQ(c->memories().size(), 3);
    EXPECT_EQ(c->memories()[0].name, "通常収録");
    EXPECT_EQ(c->memories()[1].name, "メモリー 2");
    EXPECT_EQ(c->memories()[2].name, "改行\n");
    EXPECT_EQ(MixerMemories::menuTitle(c->memories()[0]), "通常収録(4ch)");
    EXPECT_EQ(c->memories()[0].strips, ChannelStrip::defaultStrips(4));
    // A memory captures the current strips, here the defaults for four channels, without writing
    // them into the project.
    EXPECT_FALSE(document.project().mixerStrips) << "saving leaves the project alone";
    EXPECT_EQ(MixerMemoryStore::load(), c->memories()) << "the stored form is the model's own";

    // A memory of 12 strips with odd indices, applied to a 4-channel project.
    MixerMemory twelve;
    twelve.name = "大";
    twelve.channelCount = 12;
    twelve.strips = ChannelStrip::defaultStrips(12);
    for (int i = 0; i < 12; ++i) {
        twelve.strips[i].index = 99;
        twelve.strips[i].gain = 0.5;
    }
    twelve.masterGain = 1.5;
    const int steps = undo.count();
    // Applying a twelve-strip memory to four channels takes only the first four strips and
    // renumbers them 0 to 3 whatever their stored index. Strips and master gain change together as
    // one undo step.
    c->applyMemory(twelve);
    EXPECT_EQ(undo.count(), steps + 1);
    const auto& strips = *document.project().mixerStrips;
    ASSERT_EQ(strips.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(strips[i].index, i);
        EXPECT_DOUBLE_EQ(strips[i].gain, 0.5);
    }
    EXPECT_DOUBLE_EQ(document.project().masterGain, 1.5);
    // A memory of 2 strips changes strips 0 and 1 only.
    MixerMemory two = twelve;
    two.strips = ChannelStrip::defaultStrips(2);
    // Strips 0 and 1 return to gain 1.0, while strip 2 keeps 0.5 from the earlier memory.
    c->applyMemory(two);
    EXPECT_DOUBLE_EQ(document.project().mixerStrips->at(0).gain, 1.0);
    EXPECT_DOUBLE_EQ(document.project().mixerStrips->at(2).gain, 0.5);
    undo.undo();
    EXPECT_DOUBLE_EQ(document.project().mixerStrips->at(0).gain, 0.5);

    // The reset sets default strips and master gain 1.0 as an undoable step.
    c->resetMix();
    EXPECT_EQ(*document.project().mixerStrips, ChannelStrip::defaultStrips(4));
    EXPECT_DOUBLE_EQ(document.project().masterGain, 1.0);
    undo.undo();
    EXPECT_DOUBLE_EQ(document.project().masterGain, 1.5);

    const int before = undo.count();
    c->deleteMemory(c->memories()[1]);
    EXPECT_EQ(c->memories().size(), 2);
    EXPECT_EQ(MixerMemories::load().size(), 2);
    EXPECT_EQ(undo.count(), before) << "deleting is not undoable";
}

// The second console is built before the first one saves, so the stored list ends up with both
// entries only if each save merges with what is already stored.
TEST_F(MixerConsoleTest, anotherWindowsMemoriesAreKeptWhenSaving) {
    setTrack(2);
    auto first = console();
    auto second = console();
    first->saveMemory("一");
    second->saveMemory("二");
    EXPECT_EQ(MixerMemories::load().size(), 2);
}

TEST_F(MixerConsoleTest, aMemoryListWithOneBadEntryKeepsTheRestAndIsCopiedBeforeItIsReplaced) {
    MixerMemory good;
    good.name = "良";
    good.channelCount = 2;
    good.strips = ChannelStrip::defaultStrips(2);
    QByteArray list =
        JsonCodec::encode(QList<MixerMemory>{good}, JsonFormatting::compact, JsonKeyOrder::asWritten);
    // The bad entry is placed just after the opening bracket, at the front of the list.
    list.insert(1, R"({"id":"BAD","name":"壊れ"},)");
    Preferences::shared().setData(MixerMemoryStore::preferenceKey, list);
    EXPECT_EQ(MixerMemoryStore::load().size(), 1) << "the bad entry costs only itself";

    setTrack(2);
    auto c = console();
    ASSERT_EQ(c->memories().size(), 1);
    EXPECT_EQ(c->memories()[0].name, "良");
    // The first save after reading a damaged list writes the original bytes, unchanged, as a
    // single copy before it replaces them.
    c->saveMemory("新");
    EXPECT_EQ(MixerMemories::load().size(), 2);
    const QStringList copies = QDir(StoredList::unreadableCopiesFolder()).entryList(QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    QFile copy(StoredList::unreadableCopiesFolder() + "/" + copies.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), list);
}

// waitForRun polls for up to 30 seconds while events are processed, and reports whether the run
// ended in time.
class FlattenTest : public MixerConsoleTest {
protected:
    DocumentTestSupport::ScopedServices services{EngineAudioServices::make()};
    QString folder = TestSupport::makeTemporaryFolder("flatten");

    bool waitForRun(MixerConsole& c) {
        return QTest::qWaitFor([&] { return !c.isFlattening(); }, 30000);
    }
};

TEST_F(FlattenTest, aGenerated4ChannelTakeIsEvenedOutInOneStepWithAToast) {
    document.saveAs(folder + "/Show.corvale");
    const QString take = folder + "/take.wav";
    // Three speaking channels at different levels and one silent one.
    ASSERT_TRUE(Fixtures::sineWav(take, 4, 3.0, 48000, {0.5, 0.125, 0.25, 0.0}));
    document.importAudio(take, TrackKind::multichannel, "収録 1", nullptr);
    auto c = console();
    ASSERT_EQ(c->channelCount(), 4);
    ASSERT_TRUE(c->showsFlattenButton());
    QSignalSpy busy(c.get(), &MixerConsole::flatteningChanged);
    c->runFlatten();
    c->runFlatten(); // a second press while running does nothing
    EXPECT_TRUE(c->isFlattening());
    ASSERT_TRUE(waitForRun(*c));
    // The second press emits nothing, so the two signals are the start and the end of the one run.
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(undo.count(), 1);
    const auto& strips = *document.project().mixerStrips;
    EXPECT_NEAR(strips[0].trim, 1.0, 1e-3);
    EXPECT_NEAR(strips[1].trim, 2.0, 1e-2) << "−12 dB lifted, capped at 2";
    EXPECT_NEAR(strips[2].trim, 2.0, 1e-2);
    EXPECT_DOUBLE_EQ(strips[3].trim, 1.0) << "silent: not active";
    EXPECT_EQ(toastText(), "2 chの音量を揃えました");
    EXPECT_EQ(toasts.current()->style, ToastMessage::Style::success);

    // The trims are already capped, so the second run changes nothing but still records a step and
    // posts an info toast.
    c->runFlatten();
    ASSERT_TRUE(waitForRun(*c));
    EXPECT_EQ(toastText(), "調整の必要はありませんでした");
    EXPECT_EQ(toasts.current()->style, ToastMessage::Style::info);
    EXPECT_EQ(undo.count(), 2) << "a step also when nothing changed";
    undo.undo();
    undo.undo();
    // The strips flattening added stay (they are defaults); the trims are back.
    for (const ChannelStrip& s : *document.project().mixerStrips) {
        EXPECT_DOUBLE_EQ(s.trim, 1.0);
    }
}

TEST_F(FlattenTest, failuresAreWarningToasts) {
    // Without a track, the run fails with a warning toast. With a track but an unsaved document,
    // it fails with a save-first message. Neither run records an undo step.
    auto c = console();
    c->runFlatten();
    ASSERT_TRUE(waitForRun(*c));
    EXPECT_EQ(toastText(), "フラット化に失敗: 音声トラックがありません。");
    EXPECT_EQ(toasts.current()->style, ToastMessage::Style::warning);
    setTrack(2);
    c->runFlatten();
    ASSERT_TRUE(waitForRun(*c));
    EXPECT_TRUE(toastText().startsWith("フラット化に失敗: 先にプロジェクトを保存してください"));
    EXPECT_EQ(undo.count(), 0);
}

} // namespace
