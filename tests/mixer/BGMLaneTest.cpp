// The music lane's rules on a real saved document: the time axis, live and committed edits as one undo
// step, deletion with its take-back toast, and adding music off the main thread.

#include "mixer/BGMLane.h"

#include "app/ToastCenter.h"
#include "audio/AudioFileReader.h"
#include "audio/EngineAudioServices.h"
#include "document/CorvaleDocument.h"
#include "document/DocumentTestSupport.h"
#include "document/Fixtures.h"
#include "mixer/SoundPresetStore.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

// Every clip made here has the same name and file name, and its sourceDuration equals its
// duration, so clips are told apart only by their times.
BGMClip clipAt(double start, double duration) {
    BGMClip c;
    c.name = "曲";
    c.fileName = "bgm-曲.wav";
    c.startTime = start;
    c.duration = duration;
    c.sourceDuration = duration;
    return c;
}

// Blocks are live unless deleted is passed as true; a deleted block's end is expected not to
// lengthen the timeline.
TranscriptBlock block(double start, double end, bool deleted = false) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    b.isDeleted = deleted;
    return b;
}

// Worked case: the blocks 0–300 and 300–600 are live, and the block 600–700 is deleted, so the
// length is 600. A clip starting at 600 and lasting 30 then pushes it to 630, the furthest end
// among live blocks and clips. An empty project still reports the one-second floor.
TEST(BGMLaneAxisTest, timelineDuration) {
    CorvaleProject p;
    EXPECT_DOUBLE_EQ(BGMLane::timelineDuration(p), 1.0) << "never below one second";
    p.blocks = {block(0, 300), block(300, 600), block(600, 700, true)};
    EXPECT_DOUBLE_EQ(BGMLane::timelineDuration(p), 600);
    p.bgm = {clipAt(600, 30)};
    EXPECT_DOUBLE_EQ(BGMLane::timelineDuration(p), 630);
    p.bgm.append(clipAt(std::nan(""), 5));
    EXPECT_DOUBLE_EQ(BGMLane::timelineDuration(p), 630) << "an unreadable clip end is passed over";
    // With 630 seconds over 630 points each point is one second. A zero width gives back the
    // duration itself, 10, rather than dividing by zero.
    EXPECT_DOUBLE_EQ(BGMLane::secondsPerPoint(630, 630), 1.0);
    EXPECT_DOUBLE_EQ(BGMLane::secondsPerPoint(10, 0), 10.0);
}

// Members are built in declaration order, so the test root and audio services exist before the
// document, and the lane is built last from the addresses of the document, undo stack and toast
// centre. Destruction runs in reverse, so the lane goes first.
class BGMLaneTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
    DocumentTestSupport::ScopedServices services{EngineAudioServices::make()};
    QString folder = TestSupport::makeTemporaryFolder("lane");
    CorvaleDocument document;
    QUndoStack undo;
    ToastCenter toasts;
    BGMLane lane{&document, nullptr, &undo, &toasts};
    QStringList errors;

    // Errors are collected rather than shown, so tests can check how many arrived and which prefix
    // each carries.
    void SetUp() override {
        lane.setOnError([this](const QString& e) { errors << e; });
    }
    // A saved project with a 44.1 kHz main recording.
    void savedWithRecording() {
        // Saving first gives the document a place on disk. The imported take is then looked up
        // through audioFilePath and handed to the lane as its primary audio. Clearing the undo
        // stack means every later undo count starts from zero.
        document.saveAs(folder + "/Show.corvale");
        const QString take = folder + "/take.wav";
        // Two channels, two seconds at 44100 Hz. The long-music test later expects converted music
        // to come out at this same rate.
        ASSERT_TRUE(Fixtures::sineWav(take, 2, 2.0, 44100));
        document.importAudio(take, TrackKind::stereoMix, "収録 1", nullptr);
        lane.setPrimaryAudioPath(document.audioFilePath(document.project().tracks.first().fileName));
        undo.clear();
    }
};

// Calls with false change the document at once but add no undo step. The call with true records a
// single step, and undoing that step returns to the start time from before the first live edit.
TEST_F(BGMLaneTest, aDragIsOneUndoStepAndAnUpdateForAGoneClipChangesNothing) {
    document.mutate(nullptr, [](CorvaleProject& p) { p.bgm = {clipAt(0, 40), clipAt(50, 10)}; });
    BGMClip c = document.project().bgm.first();
    for (double s : {1.0, 5.0, 12.0}) {
        c.startTime = s;
        lane.update(c, false);
        EXPECT_DOUBLE_EQ(document.project().bgm.first().startTime, s);
    }
    EXPECT_EQ(undo.count(), 0);
    lane.update(c, true);
    EXPECT_EQ(undo.count(), 1);
    undo.undo();
    // Undo lands on 0, the value before the drag, not on 1 or 5, the live values in between.
    EXPECT_DOUBLE_EQ(document.project().bgm.first().startTime, 0);
    undo.redo();
    EXPECT_DOUBLE_EQ(document.project().bgm.first().startTime, 12);

    // A committed change with no live value before it (a toggle) is one step too.
    c.loops = true;
    lane.update(c, true);
    EXPECT_EQ(undo.count(), 2);

    // This clip is not one the project holds, so committing it must leave the list unchanged.
    BGMClip gone = clipAt(3, 3);
    const auto before = document.project().bgm;
    lane.update(gone, true);
    EXPECT_EQ(document.project().bgm, before);
}

TEST_F(BGMLaneTest, deletingOffersATakeBackThatDoesNothingAfterAnUndo) {
    document.mutate(nullptr, [](CorvaleProject& p) { p.bgm = {clipAt(0, 40), clipAt(50, 10)}; });
    const BGMClip first = document.project().bgm.first();
    // Removing records one undo step and posts an info toast for 4.5 seconds with a take-back
    // action.
    lane.remove(first);
    EXPECT_EQ(document.project().bgm.size(), 1);
    EXPECT_EQ(undo.count(), 1);
    ASSERT_TRUE(toasts.current());
    EXPECT_EQ(toasts.current()->text, "BGM を削除しました");
    EXPECT_EQ(toasts.current()->actionLabel, "取り消す");
    EXPECT_DOUBLE_EQ(toasts.current()->duration, 4.5);
    EXPECT_EQ(toasts.current()->style, ToastMessage::Style::info);
    // The take-back appends the clip at the end of the list instead of putting it back in its
    // first slot.
    toasts.triggerAction();
    ASSERT_EQ(document.project().bgm.size(), 2);
    EXPECT_EQ(document.project().bgm.last(), first) << "back at the end of the list";

    // If undo has already restored the clip, the toast's action must see that and add nothing.
    lane.remove(first);
    undo.undo();
    const auto restored = document.project().bgm;
    toasts.triggerAction();
    EXPECT_EQ(document.project().bgm, restored) << "already back: nothing is added twice";
}

TEST_F(BGMLaneTest, aLongMusicFileIsConvertedOffTheMainThreadAndAddedAsOneStep) {
    savedWithRecording();
    // Ten minutes of stereo music at another rate.
    const QString music = folder + "/長い曲.mp3";
    // The mp3 encode is tried first. Because of ||, the AAC encode into a .m4a file runs only when
    // the first one fails. The source is 48 kHz, unlike the project's 44.1 kHz.
    ASSERT_TRUE(Fixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000:duration=600",
                                  "-ac", "2", "-c:a", "libmp3lame", "-b:a", "64k", music}) ||
                Fixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000:duration=600",
                                  "-ac", "2", "-c:a", "aac", "-b:a", "64k", music + ".m4a"}));
    const QString source = QFileInfo::exists(music) ? music : music + ".m4a";

    QElapsedTimer timer;
    timer.start();
    // addFile has to return within 500 ms while the lane reports it is still adding, and the music
    // list stays empty until the worker finishes.
    lane.addFile(source);
    const qint64 returnedAfter = timer.elapsed();
    EXPECT_TRUE(lane.isAdding()) << "the conversion runs on a worker";
    EXPECT_LT(returnedAfter, 500) << "the main thread is not held";
    EXPECT_TRUE(document.project().bgm.isEmpty());
    lane.addFile(source); // a second addition while one runs is ignored
    // qWaitFor keeps processing events while it polls, for up to two minutes. Exactly one clip and
    // one undo step afterwards show the second addFile was dropped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lane.isAdding(); }, 120000));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(" ").toStdString();
    ASSERT_EQ(document.project().bgm.size(), 1);
    EXPECT_EQ(undo.count(), 1);
    const BGMClip c = document.project().bgm.first();
    // The clip is named after the source file without its extension, and its stored file name
    // starts with the bgm- prefix.
    EXPECT_EQ(c.name, "長い曲");
    EXPECT_TRUE(c.fileName.startsWith("bgm-長い曲")) << c.fileName.toStdString();
    EXPECT_NEAR(c.duration, 600, 0.1);
    EXPECT_DOUBLE_EQ(c.sourceDuration, c.duration);
    // A new clip starts at 0 with gain 0.35, a 2 s fade-in, a 3 s fade-out and a duck amount of
    // 0.7.
    EXPECT_DOUBLE_EQ(c.gain, 0.35);
    EXPECT_DOUBLE_EQ(c.fadeIn, 2.0);
    EXPECT_DOUBLE_EQ(c.fadeOut, 3.0);
    EXPECT_DOUBLE_EQ(c.duckAmount, 0.7);
    EXPECT_DOUBLE_EQ(c.startTime, 0);
    const auto stored = document.audioFilePath(c.fileName);
    ASSERT_TRUE(stored);
    // The stored copy has the primary recording's rate, 44100, not the source's 48000.
    EXPECT_EQ(AudioFileReader(*stored).sampleRate(), 44100) << "at the programme's rate";
    undo.undo();
    EXPECT_TRUE(document.project().bgm.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(*stored)) << "undo leaves the file in the package";
}

// A missing source file still fails on the worker, which is why the wait is needed. A preset whose
// file is missing fails with a different prefix. A file name climbing out of the library with ..
// is refused synchronously, so the error count is already 3 with no work running, no clip added
// and no undo step.
TEST_F(BGMLaneTest, failuresReachTheWindowWithTheirPrefix) {
    savedWithRecording();
    lane.addFile(folder + "/missing.mp3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lane.isAdding(); }, 30000));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("BGM の取り込みに失敗: ")) << errors[0].toStdString();

    SoundPreset missing;
    missing.name = "消えた曲";
    missing.kind = SoundPresetKind::bgm;
    missing.fileName = "GONE.wav";
    lane.addPreset(missing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lane.isAdding(); }, 30000));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[1].startsWith("BGM の追加に失敗: "));

    SoundPreset outside = missing;
    outside.fileName = "../../secret.wav";
    lane.addPreset(outside);
    ASSERT_EQ(errors.size(), 3) << "a name that leads out of the library is refused at once";
    EXPECT_FALSE(lane.isAdding());
    EXPECT_TRUE(document.project().bgm.isEmpty());
    EXPECT_EQ(undo.count(), 0);
}

TEST_F(BGMLaneTest, presetsOfKindBgmAreAddedWithoutAMainRecordingNothingHappens) {
    const QString wav = folder + "/loop.wav";
    ASSERT_TRUE(Fixtures::sineWav(wav, 2, 1.5));
    // add copies the file into the library. Only the bgm-kind entry may show up in musicPresets.
    const SoundPreset music = SoundPresetStore::add(wav, "ループ", SoundPresetKind::bgm);
    SoundPresetStore::add(wav, "効果", SoundPresetKind::soundEffect);
    ASSERT_EQ(BGMLane::musicPresets().size(), 1);
    EXPECT_EQ(BGMLane::musicPresets().first().name, "ループ");

    // With no primary recording set, addPreset does nothing at all: no worker starts and no error
    // is reported.
    lane.addPreset(music); // no main recording yet
    EXPECT_FALSE(lane.isAdding());
    EXPECT_TRUE(errors.isEmpty());

    savedWithRecording();
    lane.addPreset(music);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lane.isAdding(); }, 30000));
    ASSERT_EQ(document.project().bgm.size(), 1);
    EXPECT_NEAR(document.project().bgm.first().duration, 1.5, 0.01);
}

} // namespace
