// The mixer's widgets driven with synthetic mouse events: the fader's pointer rules, a strip's live
// reports and single commit, the console's one undo step per drag, the music lane's bar drags.

#include "app/ToastCenter.h"
#include "audio/PlaybackEngine.h"
#include "audio/RecordingEngine.h"
#include "document/CorvaleDocument.h"
#include "mixer/views/BGMClipBar.h"
#include "mixer/views/BGMClipSettingsView.h"
#include "mixer/views/BGMLaneView.h"
#include "mixer/views/ChannelDenoiseSheet.h"
#include "mixer/views/ChannelStripView.h"
#include "mixer/views/MiniSlider.h"
#include "mixer/views/MixerButton.h"
#include "mixer/views/MixerView.h"
#include "mixer/views/VerticalFader.h"
#include "platform/VirtualAudio.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

// Pointer events with screen positions taken from where the widget stood when the gesture began: a bar
// that moves under the pointer must not move the pointer with it.
void send(QWidget* w, QEvent::Type type, QPointF at, QPointF origin, Qt::MouseButtons buttons) {
    // The changed button is LeftButton for a press or release and NoButton for a move, matching
    // how Qt reports it. `buttons` is the held state. The screen position is `origin + at`, so the
    // caller decides which widget origin it is measured from.
    QMouseEvent e(type, at, origin + at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  {});
    // sendEvent delivers synchronously. The widget has handled the event, and any signal it
    // emitted has reached the test's lambdas, before the helper returns, without running an event
    // loop.
    QApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPointF at) {
    send(w, QEvent::MouseButtonPress, at, w->mapToGlobal(QPointF(0, 0)), Qt::LeftButton);
}
void moveTo(QWidget* w, QPointF at) {
    send(w, QEvent::MouseMove, at, w->mapToGlobal(QPointF(0, 0)), Qt::LeftButton);
}
void release(QWidget* w, QPointF at) {
    send(w, QEvent::MouseButtonRelease, at, w->mapToGlobal(QPointF(0, 0)), Qt::NoButton);
}
// A drag in steps, in the widget's coordinates at the press.
void drag(QWidget* w, QPointF from, QPointF to, int steps = 5) {
    const QPointF origin = w->mapToGlobal(QPointF(0, 0));
    // Turns a point given in press-time coordinates into the widget's coordinates now. If the
    // widget has moved 10 points right since the press, (30, 15) becomes (20, 15).
    auto local = [&](QPointF p) { return p + origin - w->mapToGlobal(QPointF(0, 0)); };
    send(w, QEvent::MouseButtonPress, from, origin, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        // Linear steps. Going from y = 50 to y = 30 in 8 steps moves 2.5 points each time.
        const QPointF p = from + (to - from) * (double(i) / steps);
        // The local position is local(p), and the screen position works out to origin + p. The
        // pointer's path on screen therefore never depends on how the widget moved; only its local
        // coordinates change.
        send(w, QEvent::MouseMove, local(p), origin - (local(p) - p), Qt::LeftButton);
    }
    send(w, QEvent::MouseButtonRelease, local(to), origin - (local(to) - to), Qt::NoButton);
}

TEST(VerticalFaderTest, aPressWritesTheValueUnderThePointerAndOneGestureReportsOnce) {
    VerticalFader fader;
    // The checks below put 2.0 at y = 0 and 0.0 at y = 100 on this 100-point fader. A press at y =
    // 25 therefore gives 2 − 0.25 × 2 = 1.5.
    fader.resize(26, 100);
    QList<QVariant> events;
    QObject::connect(&fader, &VerticalFader::editingChanged, [&](bool e) { events << e; });
    QObject::connect(&fader, &VerticalFader::valueEdited, [&](double v) { events << v; });
    press(&fader, {13, 25});
    release(&fader, {13, 25});
    // A press and release in place give exactly one value, framed by editingChanged(true) and
    // editingChanged(false). The release adds no value of its own.
    EXPECT_EQ(events, (QList<QVariant>{true, 1.5, false}));
    struct Case {
        double y;
        double value;
    };
    // Each gesture presses at y = 90 and moves to c.y. y = 50 is the middle, 1.0. y = 48 also
    // gives 1.0 where a straight line would give 1.04, while y = 46 gives the linear 1.08, so a
    // small snap zone surrounds the middle. y = −20 and y = 130 lie off the track and clamp to 2.0
    // and 0.0.
    for (const Case c : {Case{50, 1.0}, {48, 1.0}, {46, 1.08}, {-20, 2.0}, {130, 0.0}}) {
        events.clear();
        press(&fader, {13, 90});
        moveTo(&fader, {13, c.y});
        release(&fader, {13, c.y});
        // Four events: editing on, the value from the press at y = 90, the value from the move,
        // and editing off. events[2] is the value at c.y.
        ASSERT_EQ(events.size(), 4);
        EXPECT_NEAR(events[2].toDouble(), c.value, 1e-9) << c.y;
        EXPECT_EQ(events.last(), QVariant(false));
    }
    fader.setValue(0);
    EXPECT_DOUBLE_EQ(fader.thumbCentre().y(), 100);
    fader.setValue(2);
    EXPECT_DOUBLE_EQ(fader.thumbCentre().y(), 0);
}

TEST(ChannelStripViewTest, aSliderDragReportsLiveValuesThenOneCommit) {
    ChannelStripView view;
    // The third of four default strips. The name "CH 3" and index 2 are checked in every report
    // below.
    ChannelStrip s = ChannelStrip::defaultStrips(4)[2];
    // A denoise amount that no slider touches shows that each report carries the rest of the strip
    // unchanged.
    s.denoiseAmount = 0.35;
    view.setStrip(s);
    view.resize(view.sizeHint());
    view.show();
    QList<std::pair<ChannelStrip, bool>> reports;
    QObject::connect(&view, &ChannelStripView::stripChanged, [&](const ChannelStrip& c, bool live) {
        reports.append({c, live});
        // Feeding each report back makes the view redraw from the value it reported.
        view.setStrip(c); // the owner applies it and redraws
    });
    MiniSlider* trim = view.trimSlider();
    const QRectF track = trim->trackRect();
    // The drag runs from half to five eighths of the trim track. The expected 1.25 puts the
    // track's midpoint at 1.0 and one eighth of its width at 0.25.
    const QPointF from(track.left() + track.width() * 0.5, track.center().y());
    const QPointF to(track.left() + track.width() * 0.625, track.center().y());
    drag(trim, from, to);
    // The five moves give live reports and the release gives one commit, so there are at least
    // three reports in all.
    ASSERT_GE(reports.size(), 3);
    for (qsizetype i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_TRUE(reports[i].second);
    }
    EXPECT_FALSE(reports.last().second);
    EXPECT_NEAR(reports.last().first.trim, 1.25, 1e-9);
    // The commit repeats the last live value because the release itself moves nothing.
    EXPECT_EQ(reports.last().first.trim, reports[reports.size() - 2].first.trim);
    for (const auto& r : reports) {
        EXPECT_EQ(r.first.name, "CH 3");
        EXPECT_EQ(r.first.index, 2);
        EXPECT_EQ(r.first.denoiseAmount, 0.35);
    }

    // A press without movement still ends with one commit.
    reports.clear();
    press(view.panSlider(), view.panSlider()->trackRect().center());
    release(view.panSlider(), view.panSlider()->trackRect().center());
    ASSERT_EQ(reports.size(), 2);
    // The press alone reports pan exactly 0 as a live value, and the release then commits.
    EXPECT_DOUBLE_EQ(reports[0].first.pan, 0.0) << "the middle snaps to centre";
    EXPECT_FALSE(reports[1].second);

    // Mute is one commit with no live phase; the cue changes no strip.
    reports.clear();
    QSignalSpy cue(&view, &ChannelStripView::cueToggled);
    QTest::mouseClick(view.muteButton(), Qt::LeftButton);
    // Mute reports once, and that report is already a commit.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].first.isMuted);
    EXPECT_FALSE(reports[0].second);
    QTest::mouseClick(view.cueButton(), Qt::LeftButton);
    EXPECT_EQ(cue.count(), 1);
    // The cue click emitted cueToggled and added no strip report.
    EXPECT_EQ(reports.size(), 1);
}

// Each test gets the virtual audio backend with its devices reset, and the destructor restores the
// default backend. Members are built in declaration order and destroyed in reverse, so the test
// root outlives the document, recorder, undo stack and toasts.
class MixerViewTest : public ::testing::Test {
protected:
    MixerViewTest() {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudio::reset();
    }
    ~MixerViewTest() override { AudioDevices::resetBackend(); }
    TestSupport::ScopedTestRoot root;
    CorvaleDocument document;
    RecordingEngine recorder;
    QUndoStack undo;
    ToastCenter toasts;

    // Replaces the tracks with one track of `channels` channels. The undo stack is not passed in,
    // so the undo counts below start from zero.
    void setTrack(int channels) {
        document.mutate(nullptr, [&](CorvaleProject& p) {
            Track t;
            t.fileName = "main.wav";
            t.channelCount = channels;
            p.tracks = {t};
        });
    }
};

TEST_F(MixerViewTest, aFaderDragOnTheConsoleIsOneUndoStep) {
    setTrack(4);
    MixerView view(&document, &recorder, &undo, &toasts);
    EXPECT_FALSE(view.isExpanded()) << "a new window shows it collapsed";
    EXPECT_EQ(view.channelCountText(), "4ch");
    view.setExpanded(true);
    view.resize(900, 420);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(view.strips().size(), 4);
    ChannelStripView* strip = view.strips()[1];
    VerticalFader* fader = strip->fader();
    // From 1.00 up to 1.40 (y = 30 on a 100-point fader), in steps.
    drag(fader, {13, 50}, {13, 30}, 8);
    // Eight moves still make one undo step.
    EXPECT_EQ(undo.count(), 1);
    EXPECT_NEAR(document.project().mixerStrips->at(1).gain, 1.4, 1e-9);
    // The widget pointer is unchanged: the console updated the existing strip instead of building
    // a new one.
    EXPECT_EQ(view.strips()[1], strip) << "the strip widget survives its own drag";
    EXPECT_EQ(strip->faderReadout(), "1.40");
    undo.undo();
    // The project had no stored strips before the drag, so undo brings back their absence rather
    // than a list of defaults.
    EXPECT_FALSE(document.project().mixerStrips);
    EXPECT_EQ(strip->faderReadout(), "1.00");

    // The master fader: 0.50 shown during the drag, one step at its end.
    VerticalFader* master = view.masterFader();
    // y = 75 on the 100-point master fader gives 2 − 0.75 × 2 = 0.50, which the readout shows
    // before the release.
    press(master, {13, 50});
    moveTo(master, {13, 75});
    EXPECT_EQ(view.masterReadout(), "0.50");
    release(master, {13, 75});
    // The earlier step was undone, and a new push drops it from the QUndoStack, so the count is 1
    // and not 2.
    EXPECT_EQ(undo.count(), 1);
    undo.undo();
    EXPECT_EQ(view.masterReadout(), "1.00");

    // Cue: the volume control appears, the title says so; 停止 hides it again.
    QTest::mouseClick(strip->cueButton(), Qt::LeftButton);
    // Cueing strip 1 sets the recorder to monitor that channel alone.
    EXPECT_EQ(recorder.monitor(), MonitorSelection::single(1));
    EXPECT_TRUE(view.monitorVolumeControl()->isVisible());
    EXPECT_TRUE(view.titleStatus().contains("キュー中"));
    EXPECT_TRUE(strip->cueButton()->isOn());
    // The main cue button returns monitoring to the mix and turns off the strip's cue light.
    QTest::mouseClick(view.mainCueButton(), Qt::LeftButton);
    EXPECT_EQ(recorder.monitor(), MonitorSelection::mix());
    EXPECT_FALSE(strip->cueButton()->isOn());
    view.monitorVolumeSlider()->setValue(100);
    // A slider value of 100 maps to a monitor volume of 1.0.
    EXPECT_DOUBLE_EQ(recorder.monitorVolume(), 1.0);
    QTest::mouseClick(view.mainCueButton(), Qt::LeftButton);
    EXPECT_FALSE(view.monitorVolumeControl()->isVisible());
}

TEST_F(MixerViewTest, channelCountRulesOfThePanel) {
    MixerView view(&document, &recorder, &undo, &toasts);
    view.setExpanded(true);
    view.show();
    // With zero channels the count text is empty, the no-input label shows and the memory button
    // is disabled.
    EXPECT_EQ(view.channelCountText(), "") << "no input device read yet: 0 channels";
    EXPECT_TRUE(view.noInputLabel()->isVisible());
    EXPECT_FALSE(view.memoryButton()->isEnabled());
    setTrack(1);
    // The open view follows document changes. With one channel the label and the flatten button
    // both hide.
    EXPECT_FALSE(view.noInputLabel()->isVisible());
    EXPECT_FALSE(view.flattenButton()->isVisible()) << "one channel: no flatten button";
    setTrack(12);
    // Twelve channels on the track still leave four strip widgets here, and the flatten button
    // appears.
    EXPECT_EQ(view.strips().size(), 4);
    EXPECT_TRUE(view.flattenButton()->isVisible());
}

TEST(BGMViewsTest, aBarDragIsOneStepAndAClickOpensTheSettings) {
    TestSupport::ScopedTestRoot root;
    CorvaleDocument document;
    PlaybackEngine player;
    QUndoStack undo;
    ToastCenter toasts;
    BGMClip c;
    c.name = "テーマ曲";
    c.fileName = "bgm-テーマ曲.wav";
    // A 60-second clip at 100 s whose 60-second source does not loop, so a resize cannot make it
    // longer.
    c.startTime = 100;
    c.duration = 60;
    c.sourceDuration = 60;
    c.fadeIn = 2;
    c.fadeOut = 3;
    document.mutate(nullptr, [&](CorvaleProject& p) {
        TranscriptBlock b;
        b.start = 0;
        // One block from 0 to 600 s. On a lane 600 points wide, the expected bar geometry below
        // works out to one point per second.
        b.end = 600;
        p.blocks = {b};
        p.bgm = {c};
    });
    BGMLaneView lane(&document, &player, &undo, &toasts);
    lane.resize(600, 44);
    lane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&lane));
    // There are blocks but no track, and the add button is disabled.
    EXPECT_FALSE(lane.addButton()->isEnabled()) << "no main recording: nothing can be added";
    ASSERT_EQ(lane.bars().size(), 1);
    BGMClipBar* bar = lane.bars().first();
    // x = 100 is the start time and the width of 60 is the duration, at one point per second.
    EXPECT_EQ(bar->geometry(), QRect(100, 9, 60, 30));

    // Less than 4 points does not move; 50 points to the right is 50 seconds.
    drag(bar, {20, 15}, {23, 15}, 3);
    // Three points stay under the move threshold, so no undo step is made.
    EXPECT_EQ(undo.count(), 0);
    // A gesture that never became a move can end as a click, which opens the settings popup as the
    // click test below shows. Closing it keeps the popup from taking the next drag's events.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
    drag(bar, {20, 15}, {70, 15}, 10);
    EXPECT_EQ(undo.count(), 1);
    // 50 points move the start from 100 s to 150 s.
    EXPECT_DOUBLE_EQ(document.project().bgm.first().startTime, 150);
    undo.undo();
    EXPECT_DOUBLE_EQ(document.project().bgm.first().startTime, 100);

    // The handle resizes from 2 points, never past a non-looping source.
    bar = lane.bars().first();
    const QPointF handle = bar->handleArea().center();
    // Widening by 40 points would need 100 s from a 60-second source that does not loop, so the
    // duration stays at 60.
    drag(bar, handle, handle + QPointF(40, 0), 4);
    EXPECT_DOUBLE_EQ(document.project().bgm.first().duration, 60);
    drag(bar, handle, handle - QPointF(30, 0), 4);
    EXPECT_DOUBLE_EQ(document.project().bgm.first().duration, 30);
    // The undone move was dropped by the next push, so both counted steps come from the handle
    // drags.
    EXPECT_EQ(undo.count(), 2);

    // A click opens the settings; delete closes them and leaves a take-back toast.
    bar = lane.bars().first();
    // A click at x = 10, away from the handle, opens the settings.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(10, 15));
    ASSERT_TRUE(bar->isSettingsPresented());
    BGMClipSettingsView* settings = bar->settingsView();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->readout(0), "100%");
    EXPECT_EQ(settings->durationText(), "30 秒");
    QTest::mouseClick(settings->muteButton(), Qt::LeftButton);
    EXPECT_TRUE(document.project().bgm.first().isMuted);
    EXPECT_EQ(settings->muteButton()->text(), "ミュート解除");
    QTest::mouseClick(settings->deleteButton(), Qt::LeftButton);
    // Delete removes the clip and leaves a toast whose action puts it back.
    EXPECT_TRUE(document.project().bgm.isEmpty());
    ASSERT_TRUE(toasts.current());
    EXPECT_EQ(toasts.current()->text, "BGM を削除しました");
    toasts.triggerAction();
    EXPECT_EQ(document.project().bgm.size(), 1);
    // Triggering the toast restores the clip, and the lane builds one bar for it again.
    EXPECT_EQ(lane.bars().size(), 1);
}

TEST(ChannelDenoiseSheetTest, stepsBulkButtonsAndApply) {
    QList<double> applied;
    // Three rows, the first stored at 0.6, not busy. The callback records the list that apply
    // hands over.
    ChannelDenoiseSheet sheet({"Mic 1", "Mic 2", "Mic 3"}, {0.6, 0.0, 0.0}, false,
                              [&](const QList<double>& a) { applied = a; });
    // A stored 0.6 is shown as the 0.55 step.
    EXPECT_DOUBLE_EQ(sheet.shownStep(0), 0.55);
    EXPECT_TRUE(sheet.applyButton()->isEnabled());
    sheet.setAllNone();
    // With every row at none, apply is disabled.
    EXPECT_FALSE(sheet.applyButton()->isEnabled());
    sheet.setAllMedium();
    sheet.pick(1, 0.8);
    sheet.pick(7, 0.8); // beyond the list: ignored
    QTest::mouseClick(sheet.applyButton(), Qt::LeftButton);
    // Medium is 0.55 for each row, row 1 was then picked as 0.8, and the pick at row 7 changed
    // nothing.
    EXPECT_EQ(applied, (QList<double>{0.55, 0.8, 0.55}));

    ChannelDenoiseSheet untouched({"A"}, {0.6}, false, [&](const QList<double>& a) { applied = a; });
    QTest::mouseClick(untouched.applyButton(), Qt::LeftButton);
    // Apply sends the stored 0.6 rather than the shown 0.55 for a row that was never touched.
    EXPECT_EQ(applied, QList<double>{0.6}) << "a row left alone keeps its value";
    ChannelDenoiseSheet busy({"A"}, {0.6}, true, {});
    // With the busy flag set, apply starts disabled.
    EXPECT_FALSE(busy.applyButton()->isEnabled());
}

} // namespace
