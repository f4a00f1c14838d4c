// The voice registration sheet on a virtual input: the 2- and 6-second limits, when "保存" is offered,
// what saving stores, and that the sample files go when the sheet closes.

#include "audio/views/VoiceRegistrationView.h"

#include "audio/RecordingTestUtil.h"
#include "audio/VoiceProfileStore.h"
#include "platform/AppPaths.h"
#include "platform/Icons.h"
#include "support/AwaitFuture.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace RecordingTest;

namespace {

// Eight seconds of a harmonic "voice" in syllables, or silence.
std::vector<std::vector<float>> sample(bool voiced) {
    const long frames = long(8 * kRate);
    std::vector<float> x(size_t(frames), 0.0f);
    if (voiced) {
        for (long i = 0; i < frames; ++i) {
            // Frames alternate in blocks of 9600: frames 0 to 9599 carry the tone, 9600 to 19199
            // stay silent, and so on. The voice therefore comes and goes like syllables, and the
            // unvoiced case stays all zeros.
            if ((i / 9600) % 2 == 0) {
                double v = 0;
                // Fifteen harmonics of 160 Hz with amplitude 0.3/h peak at no more than 0.3 × (1 +
                // 1/2 + … + 1/15) ≈ 0.995, so the samples stay within ±1.
                for (int h = 1; h <= 15; ++h) {
                    v += 0.3 / h * std::sin(2.0 * std::numbers::pi * 160.0 * h * double(i) / kRate);
                }
                x[size_t(i)] = float(v);
            }
        }
    }
    // A single inner vector means a one-channel input.
    return {x};
}

// Polls the condition while letting queued events run in slices of at most 10 ms, so the engine's
// signals reach the sheet. Returns false once `ms` has passed with the condition still unmet.
template <class Condition> bool waitFor(Condition condition, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class VoiceRegistrationViewTest : public ::testing::Test {
protected:
    // The sheet is destroyed before the engine because it was given the engine's raw pointer in
    // open(). The virtual devices are then reset so the next case starts with none.
    void TearDown() override {
        sheet.reset();
        engine.reset();
        resetVirtualAudio();
    }
    // The input is installed before the engine is made, and the engine before the sheet, which
    // receives engine.get(). The callback counts accepted saves, so tests can check that it ran
    // exactly once or never.
    void open(bool voiced = true) {
        useVirtualInput(sample(voiced));
        engine = std::make_unique<RecordingEngine>();
        sheet = std::make_unique<VoiceRegistrationView>([this] { ++saved; }, engine.get());
    }
    // Relies on the name field being the first QLineEdit found among the sheet's children.
    void setName(const QString& name) { sheet->findChild<QLineEdit*>()->setText(name); }
    // Records `seconds` of the input: the take's length the sheet shows follows what was written.
    void record(double seconds) {
        // Rounded up to whole blocks, so at least `seconds` of audio reaches the engine.
        const int buffers = int(std::ceil(seconds * kRate / kBlock));
        deliver(*engine, buffers);
        // The second condition matters when the sheet stops the take by itself at its limit. The
        // written frames may then never reach the target.
        ASSERT_TRUE(waitFor(
            [&] { return engine->writtenFrames() >= qint64(buffers) * kBlock || !sheet->isRecording(); }));
        TestSupport::spin(150); // a tick of the sheet's timer
    }
    QStringList samplesOnDisk() const {
        // Samples are the files named voice-* in the temporary folder. An empty list means every
        // sample was deleted.
        return QDir(AppPaths::temporaryFolder()).entryList({QStringLiteral("voice-*")}, QDir::Files);
    }

    TestSupport::ScopedTestRoot root;
    std::unique_ptr<RecordingEngine> engine;
    std::unique_ptr<VoiceRegistrationView> sheet;
    int saved = 0;
};

TEST_F(VoiceRegistrationViewTest, aTakeUnderTwoSecondsIsDiscarded) {
    open();
    setName(QStringLiteral("森野"));
    EXPECT_EQ(sheet->statusLine(), QStringLiteral("タップして録音"));
    sheet->toggleRecording();
    ASSERT_TRUE(sheet->isRecording()) << sheet->status().toStdString();
    // 1.5 s is under the 2-second minimum, so stopping discards the take.
    record(1.5);
    EXPECT_TRUE(sheet->statusLine().startsWith(QStringLiteral("録音中… ")))
        << sheet->statusLine().toStdString();
    sheet->toggleRecording();
    EXPECT_FALSE(sheet->isRecording());
    // status() carries the reason while statusLine() has already returned to the idle prompt.
    EXPECT_EQ(sheet->status(), QStringLiteral("もう少し長く話してください(2秒以上)。"));
    EXPECT_EQ(sheet->statusLine(), QStringLiteral("タップして録音"));
    EXPECT_FALSE(sheet->canSave());
    EXPECT_TRUE(samplesOnDisk().isEmpty()) << samplesOnDisk().join(", ").toStdString();
}

TEST_F(VoiceRegistrationViewTest, aTakeStopsAtSixSecondsAndSavingStoresThePrint) {
    open();
    // Leading ideographic space and trailing space; the stored name at the end of this case is the
    // trimmed "森野".
    setName(QStringLiteral("\u3000森野 "));
    sheet->toggleRecording();
    record(3.0);
    EXPECT_TRUE(sheet->isRecording());
    EXPECT_EQ(sheet->statusLine(), QStringLiteral("録音中… 3秒"));
    EXPECT_FALSE(sheet->canSave()) << "not while the take is being written";
    // 3.0 + 3.5 = 6.5 s passes the 6-second limit. The sheet ends the take on its own, and the
    // wait below sees it stop.
    record(3.5);
    ASSERT_TRUE(waitFor([&] { return !sheet->isRecording(); }));
    EXPECT_GE(sheet->elapsed(), 6.0);
    EXPECT_EQ(sheet->statusLine(), QStringLiteral("録音できました(録り直しも可)"));
    ASSERT_TRUE(sheet->recordedPath());
    EXPECT_TRUE(QFile::exists(*sheet->recordedPath()));

    // Empty, spaces only, and an ideographic space with a tab all count as no name.
    for (const QString& blank : {QString(), QStringLiteral("  "), QStringLiteral("\u3000\t")}) {
        setName(blank);
        EXPECT_FALSE(sheet->canSave()) << blank.toStdString();
    }
    setName(QStringLiteral("\u3000森野 "));
    ASSERT_TRUE(sheet->canSave());

    // An earlier print under the same name, so the single stored entry afterwards shows it was
    // replaced.
    VoiceProfileStore::add(
        VoiceProfile{QUuid::createUuid(), QStringLiteral("森野"), {1.0f}, QDateTime::currentDateTimeUtc()});
    sheet->save();
    // Saving runs in the background: the sheet reports it at once and refuses a second save until
    // it finishes.
    EXPECT_TRUE(sheet->isSaving());
    EXPECT_EQ(sheet->status(), QStringLiteral("解析中…"));
    EXPECT_FALSE(sheet->canSave());
    ASSERT_TRUE(waitFor([&] { return saved > 0; }));
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    const auto stored = VoiceProfileStore::load();
    ASSERT_EQ(stored.size(), 1) << "the same name replaces the earlier print";
    EXPECT_EQ(stored[0].name, QStringLiteral("森野"));
    // The stored print has 513 weights, unlike the single weight of the entry added above.
    EXPECT_EQ(stored[0].weights.size(), 513);
    EXPECT_TRUE(samplesOnDisk().isEmpty()) << samplesOnDisk().join(", ").toStdString();
}

TEST_F(VoiceRegistrationViewTest, aSilentSampleCannotBeAnalysedAndTheSheetStaysOpen) {
    // Silence throughout, so the take is long enough yet yields nothing to analyse.
    open(false);
    setName(QStringLiteral("山田"));
    sheet->toggleRecording();
    record(2.5);
    sheet->toggleRecording();
    ASSERT_TRUE(sheet->canSave());
    sheet->save();
    ASSERT_TRUE(waitFor([&] { return !sheet->isSaving(); }));
    // On an analysis failure the callback is not called, nothing is stored, and the sample is kept
    // so save can be retried.
    EXPECT_EQ(sheet->status(), QStringLiteral("声をうまく解析できませんでした。録り直してください。"));
    EXPECT_EQ(saved, 0);
    EXPECT_TRUE(VoiceProfileStore::load().isEmpty());
    ASSERT_TRUE(sheet->recordedPath());
    EXPECT_TRUE(QFile::exists(*sheet->recordedPath()));
    EXPECT_TRUE(sheet->canSave()) << "the sample stays for another try";
}

TEST_F(VoiceRegistrationViewTest, cancellingDeletesTheSampleAndStoresNothing) {
    open();
    setName(QStringLiteral("森野"));
    sheet->toggleRecording();
    record(2.5);
    sheet->toggleRecording();
    const QString first = *sheet->recordedPath();
    // A new take replaces the first sample.
    sheet->toggleRecording();
    // The earlier sample is deleted as soon as the new take starts, not when it ends.
    EXPECT_FALSE(QFile::exists(first));
    record(2.5);
    sheet->toggleRecording();
    ASSERT_FALSE(samplesOnDisk().isEmpty());
    // Cancelling rejects the dialog and removes every sample still on disk.
    sheet->cancel();
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_TRUE(samplesOnDisk().isEmpty()) << samplesOnDisk().join(", ").toStdString();
    EXPECT_EQ(saved, 0);
    EXPECT_TRUE(VoiceProfileStore::load().isEmpty());
}

TEST_F(VoiceRegistrationViewTest, aTakeThatCannotStartSaysWhy) {
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    VirtualAudio::reset();
    // An empty device list makes starting fail. The sheet here is built with only the callback,
    // without the fixture's engine.
    VirtualAudio::setDevices({});
    VoiceRegistrationView lone([] {});
    lone.toggleRecording();
    EXPECT_FALSE(lone.isRecording());
    EXPECT_TRUE(lone.status().startsWith(QStringLiteral("録音を開始できませんでした: ")))
        << lone.status().toStdString();
    EXPECT_EQ(lone.statusLine(), QStringLiteral("タップして録音"));
}

// The sheet as the user sees it; ZS_SCREENSHOT_DIR keeps the pictures for a look.
TEST_F(VoiceRegistrationViewTest, screenshot) {
    Icons::installTheme(); // as the program does at start-up
    open();
    setName(QStringLiteral("森野"));
    // A fixed size gives the two pictures the same frame.
    sheet->resize(440, 640);
    sheet->show();
    sheet->toggleRecording();
    record(3.0);
    const QImage recording = sheet->grab().toImage();
    sheet->toggleRecording();
    // Without focus the name field is drawn as at rest in the second picture; processEvents lets
    // it repaint first.
    sheet->findChild<QLineEdit*>()->clearFocus();
    QCoreApplication::processEvents();
    const QImage ready = sheet->grab().toImage();
    ASSERT_FALSE(recording.isNull());
    ASSERT_FALSE(ready.isNull());
    // The pictures are written only when the variable names a folder; otherwise the case just
    // checks that grabbing works.
    if (const QString dir = qEnvironmentVariable("ZS_SCREENSHOT_DIR"); !dir.isEmpty()) {
        recording.save(dir + QStringLiteral("/voice-registration-recording.png"));
        ready.save(dir + QStringLiteral("/voice-registration-ready.png"));
    }
}

} // namespace
