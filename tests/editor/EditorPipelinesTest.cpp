// The editor's pipelines on real engines: a take recorded from the virtual input with English speech made by
// espeak-ng, handed over by a stand-in for the recording screen, transcribed on this computer by
// pocketsphinx; range transcription of a silence block; the input-device hooks; the adoption of live
// captions.

#include "EditorFixture.h"
#include "PipelineFixture.h"
#include "audio/RecordingEngine.h"
#include "editor/EditorController.h"
#include "editor/InputDeviceWatcher.h"
#include "platform/AudioDevices.h"
#include "platform/Preferences.h"
#include "platform/VirtualAudio.h"
#include "support/AwaitFuture.h"
#include "support/TestSupport.h"
#include "transcription/LiveTranscriber.h"
#include "transcription/TranscriptionService.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace EditorFixture;
using namespace PipelineFixture;

namespace {

// Each test gets virtual audio devices that play in real time and a fresh temporary folder. The
// document and controller are built by the test itself, through openEmpty, makeProject or
// makeController.
class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The virtual backend is chosen before any engine or watcher exists, so recording and
        // device checks see only the devices the tests set.
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudio::setPace(VirtualPace::realTime);
        folder = TestSupport::makeTemporaryFolder(QStringLiteral("pipeline"));
    }
    void TearDown() override {
        // The controller goes first because it holds the raw `document.get()` pointer from
        // makeController. Both go before the virtual audio is reset.
        controller.reset();
        document.reset();
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }
    // A saved package without a track, in English.
    void openEmpty() {
        // Services are installed before the document is made. The package is saved at once so it
        // has a path to copy takes into, and English is set because English is the recogniser
        // these tests expect on this computer.
        installServices();
        document = std::make_unique<CorvaleDocument>();
        document->setAutosaveDelay(0);
        document->saveAs(folder + "/英語の回.corvale");
        document->mutate(nullptr, [](CorvaleProject& p) { p.transcriptionLanguage = QStringLiteral("en"); });
        makeController();
    }
    // This can run again on the same document, as the once-per-window test does; the new
    // controller replaces the old one. The recorded lists belong to the fixture, so they keep
    // growing across controllers until a test clears them.
    void makeController() {
        controller = std::make_unique<EditorController>(document.get(), &undo, &toasts);
        QObject::connect(controller.get(), &EditorController::appErrorRaised,
                         [this](const AppError& e) { alerts.append(e); });
        QObject::connect(controller.get(), &EditorController::errorOccurred,
                         [this](const QString& m) { errors.append(m); });
        QObject::connect(&toasts, &ToastCenter::currentChanged, [this] {
            // A toast that goes away also changes `current` to nothing; only real toasts are
            // recorded.
            if (toasts.current()) {
                toastTexts.append(toasts.current()->text);
            }
        });
        controller->setNoticePoster(
            [this](const QString& t, const QString& b) { notices.append(t + "|" + b); });
    }
    bool waitForJob(const QString& name, int ms = 120000) {
        // The spy starts when this call starts, so a jobFinished emitted before the call is not
        // seen. Jobs in these tests finish asynchronously, after the call.
        QSignalSpy spy(controller.get(), &EditorController::jobFinished);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            // The spy is searched before each wait, so a signal caught during the previous 100 ms
            // wait is found on the next pass. The result is the success flag of the first job with
            // this name.
            for (const auto& args : spy) {
                if (args.at(0).toString() == name) {
                    return args.at(1).toBool();
                }
            }
            spy.wait(100);
        }
        // After the timeout, default 120 s, the test is marked failed here and false is returned,
        // so callers that only EXPECT the result still carry on.
        ADD_FAILURE() << "job " << name.toStdString() << " did not finish";
        return false;
    }
    QString spokenText() const {
        // Only speech blocks count, lower-cased, so checks can look for lower-case words whatever
        // casing the recogniser used.
        QStringList texts;
        for (const TranscriptBlock& b : document->project().blocks) {
            if (b.kind == BlockKind::speech) {
                texts.append(b.text.toLower());
            }
        }
        return texts.join(' ');
    }

    // Declared first, so of all members it is destroyed last.
    TestSupport::ScopedTestRoot root;
    QString folder;
    // The controller takes the addresses of these two, so they must live at least as long as it
    // does.
    QUndoStack undo;
    ToastCenter toasts;
    std::unique_ptr<CorvaleDocument> document;
    std::unique_ptr<EditorController> controller;
    QList<AppError> alerts;
    QStringList errors;
    QStringList toastTexts;
    QStringList notices;
};

TEST_F(PipelineTest, aRecordedTakeIsImportedAndTranscribedOnThisComputerByItself) {
    // The speaker's phrases are what the virtual input plays while the take is recorded.
    VirtualSpeaker speaker(folder, {"hello world this is a test", "good morning everyone"});
    openEmpty();
    RecordedTakes takes(controller.get());
    // With no track yet, the window opens in recording mode and nothing can be transcribed.
    controller->windowAppeared();
    EXPECT_TRUE(controller->isRecordingMode());
    EXPECT_FALSE(controller->hasAutoTranscribed()) << "no recording yet";

    // The spy is made before the take so that both the start and the end of the pipeline are
    // counted; hence at least two changes.
    QSignalSpy pipeline(controller.get(), &EditorController::pipelineChanged);
    takes.record(TestSupport::makeTemporaryFolder("takes"), speaker);
    ASSERT_EQ(document->project().tracks.size(), 1) << "the take became the first track";
    EXPECT_EQ(document->project().tracks[0].name, "テイク 1");
    EXPECT_FALSE(controller->isRecordingMode());
    EXPECT_TRUE(controller->hasAutoTranscribed());
    EXPECT_TRUE(controller->isPipelineRunning());
    EXPECT_TRUE(waitForJob("pipeline"));
    EXPECT_FALSE(controller->isPipelineRunning());
    EXPECT_GE(pipeline.count(), 2);

    const CorvaleProject& project = document->project();
    ASSERT_FALSE(project.blocks.isEmpty());
    const QString text = spokenText();
    // The recogniser's words are not exact, so any one of three expected words is enough.
    EXPECT_TRUE(text.contains("hello") || text.contains("world") || text.contains("morning"))
        << text.toStdString();
    EXPECT_DOUBLE_EQ(project.blocks.first().start, 0) << "the blocks cover the take";
    EXPECT_TRUE(project.groups.isEmpty()) << "no language model here";
    EXPECT_FALSE(std::any_of(project.markers.begin(), project.markers.end(),
                             [](const Marker& m) { return m.kind == MarkerKind::clap; }));
    // The count is taken from the final blocks, so both the toast and the notice must name the
    // same number.
    const QString count = QString::number(project.blocks.size());
    EXPECT_TRUE(toastTexts.contains("文字起こしが完了しました(" + count + " ブロック)"))
        << toastTexts.join(",").toStdString();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0], "文字起こしが完了しました|ブロック編集を始められます(" + count + " ブロック)");
    EXPECT_TRUE(alerts.isEmpty());

    // One undo step took the import, one the blocks; undoing the blocks brings the empty transcript back.
    undo.undo();
    EXPECT_TRUE(document->project().blocks.isEmpty());
    EXPECT_EQ(document->project().tracks.size(), 1);

    // Once per window: another track does not start it again.
    controller->maybeAutoTranscribe();
    EXPECT_FALSE(controller->isPipelineRunning());
}

// The once-per-window flag must only go up when the pipeline really starts. A missing recording
// file leaves it down so a later call can start, and a new controller starts with it down.
TEST_F(PipelineTest, automaticTranscriptionWaitsForTheRecordingAndRunsOncePerWindow) {
    document = makeProject(folder);
    document->mutate(nullptr, [](CorvaleProject& p) {
        p.blocks.clear();
        p.transcriptionLanguage = QStringLiteral("en");
    });
    // This is the file the track points at inside the package, not the recording written into the
    // test folder.
    const QString audio =
        QDir(document->packagePath()).filePath("Audio/" + document->project().tracks[0].fileName);
    const QString aside = audio + ".aside";
    ASSERT_TRUE(QFile::rename(audio, aside));
    makeController();
    controller->maybeAutoTranscribe();
    EXPECT_FALSE(controller->hasAutoTranscribed()) << "the file is missing: the flag stays down";
    ASSERT_TRUE(QFile::rename(aside, audio));
    controller->maybeAutoTranscribe();
    EXPECT_TRUE(controller->hasAutoTranscribed());
    EXPECT_TRUE(waitForJob("pipeline"));
    EXPECT_FALSE(document->project().blocks.isEmpty()) << "a tone is transcribed as silence";

    // A new window on the same project without blocks starts again.
    document->mutate(nullptr, [](CorvaleProject& p) { p.blocks.clear(); });
    // A new controller means a new window, so the flag starts down and a project without blocks is
    // transcribed again.
    makeController();
    controller->maybeAutoTranscribe();
    EXPECT_TRUE(controller->isPipelineRunning());
    EXPECT_TRUE(waitForJob("pipeline"));
}

TEST_F(PipelineTest, aJapaneseShowIsHeardByTheRecogniserThereIsAndAFailureOffersTheServerSettings) {
    // The project's language is left at the makeProject default, so the recogniser is chosen by
    // what is there, and the status text names it.
    document = makeProject(folder); // Japanese: only the English recogniser on this computer
    document->mutate(nullptr, [](CorvaleProject& p) { p.blocks.clear(); });
    makeController();
    QStringList statuses;
    QObject::connect(controller->transcription(), &TranscriptionService::statusTextChanged,
                     [&] { statuses.append(controller->transcription()->statusText()); });
    controller->runTranscriptionPipeline(false);
    EXPECT_TRUE(waitForJob("pipeline"));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_FALSE(document->project().blocks.isEmpty());
    EXPECT_TRUE(statuses.contains("文字起こし中…(オンデバイス音声認識・英語)"))
        << statuses.join('|').toStdString();

    // A speech server that does not answer: the alert retries, or opens the server settings.
    QTcpServer probe;
    // Port 0 lets the system pick a free port; once it is closed, nothing answers at that address.
    probe.listen(QHostAddress::LocalHost, 0);
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    // With this preference set, the pipeline should go to the server instead of the on-device
    // recogniser.
    Preferences::shared().setString("speechServerURL", closed);
    document->mutate(nullptr, [](CorvaleProject& p) { p.blocks.clear(); });
    // Cleared so the later check sees only what this failed run posted.
    notices.clear();
    controller->runTranscriptionPipeline(false);
    EXPECT_FALSE(waitForJob("pipeline"));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, "文字起こしに失敗しました");
    EXPECT_TRUE(alerts[0].cause.contains("127.0.0.1")) << alerts[0].cause.toStdString();
    EXPECT_TRUE(bool(alerts[0].retry));
    ASSERT_TRUE(alerts[0].offersRecovery());
    EXPECT_EQ(alerts[0].recoveryLabel, "音声認識サーバーを設定");
    QSignalSpy settings(controller.get(), &EditorController::serverSettingsRequested);
    // Recovery only asks for the server settings; it does not start the pipeline again or touch
    // the blocks.
    alerts[0].recovery();
    EXPECT_EQ(settings.count(), 1);
    EXPECT_TRUE(document->project().blocks.isEmpty());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(controller->isPipelineRunning());
    Preferences::shared().remove("speechServerURL");
}

// Cloud transcription is refused before anything starts when there is no sign-in. The consent
// question is never asked and no alert is raised, only a plain error message.
TEST_F(PipelineTest, cloudTranscriptionWithoutASignInSaysWhereToSignInAndStartsNothing) {
    document = makeProject(folder);
    document->mutate(nullptr, [](CorvaleProject& p) { p.blocks.clear(); });
    makeController();
    int asked = 0;
    // The question answers yes, so if it were reached the run would go on; the counter shows
    // whether it was reached.
    controller->setTranscriptionConsentQuestion([&] {
        ++asked;
        return true;
    });
    controller->transcribe(true);
    EXPECT_EQ(errors, QStringList{"文字起こしには、ホーム画面の「出す」タブでのサインインが必要です。"});
    EXPECT_EQ(asked, 0) << "the sign-in is checked first";
    EXPECT_FALSE(controller->isPipelineRunning());
    EXPECT_FALSE(controller->isTranscribing());
    EXPECT_TRUE(alerts.isEmpty());
}

// The audio-file importer: a stereo mix named after the file, then transcription by itself; a file it
// cannot read is the importer's alert with the supported formats, and the project stays as it was.
TEST_F(PipelineTest, anImportedFileBecomesAStereoMixAndARefusedOneNamesTheFormats) {
    // A file with an audio extension but text bytes, and a path that does not exist, both raise
    // the importer's alert and change nothing. A readable 2-channel WAV becomes one stereo-mix
    // track named after the file without its extension.
    openEmpty();
    const QString talk = folder + "/対談 第3回.wav";
    writeRecording(talk, 3.0, 48000, 2);
    // Only the extension looks like audio; the content is plain text.
    QFile notes(folder + "/notes.mp3");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not audio");
    notes.close();

    controller->importAudioFile(notes.fileName());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].category, AppError::Category::validation);
    EXPECT_EQ(alerts[0].title, "取り込みに失敗しました");
    EXPECT_EQ(alerts[0].cause, "「notes.mp3」は音声ファイルとして読み込めませんでした。");
    EXPECT_EQ(alerts[0].nextStep, "対応形式(WAV / MP3 / M4A / AIFF)のファイルか確認してください。");
    EXPECT_TRUE(document->project().tracks.isEmpty());
    // A refused import leaves no undo step and copies no audio into the package.
    EXPECT_EQ(undo.count(), 0);
    EXPECT_TRUE(document->audioFiles().isEmpty()) << "nothing was copied in";
    controller->importAudioFile(folder + "/missing.wav");
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[1].title, "取り込みに失敗しました");
    // Cleared so the last check sees only alerts from the good import and the transcription it
    // starts.
    alerts.clear();

    controller->importAudioFile(talk);
    ASSERT_EQ(document->project().tracks.size(), 1);
    EXPECT_EQ(document->project().tracks[0].kind, TrackKind::stereoMix);
    EXPECT_EQ(document->project().tracks[0].name, "対談 第3回");
    EXPECT_TRUE(controller->hasAutoTranscribed()) << "a project without blocks is transcribed at once";
    EXPECT_TRUE(waitForJob("pipeline"));
    EXPECT_TRUE(alerts.isEmpty());
}

// A silence block is replaced in place by the recogniser's blocks for its range. The block before
// it is kept, the new blocks fill the silence's old span without gaps, and the whole change is one
// undo step.
TEST_F(PipelineTest, aSilenceBlockIsTranscribedInPlace) {
    // 2 s of speech after 1 s of silence, then 1 s: the whole file stands as one silence block.
    const QString speech =
        TestSupport::makeSpeech(folder, "range", {"good morning everyone"}, 1.0, 1.0, 48000, 1);
    installServices();
    document = std::make_unique<CorvaleDocument>();
    document->setAutosaveDelay(0);
    document->saveAs(folder + "/範囲.corvale");
    document->importAudio(speech, TrackKind::mic, QStringLiteral("収録"), nullptr);
    // The length is read from the written file, since the synthesised phrase does not have a fixed
    // duration.
    const double length = AudioFileReader(speech).duration();
    TranscriptBlock before = EditorFixture::speech(0, 0.5, QStringLiteral("before"));
    TranscriptBlock silence;
    silence.kind = BlockKind::silence;
    silence.start = 0.5;
    silence.end = length;
    document->mutate(nullptr, [&](CorvaleProject& p) {
        p.transcriptionLanguage = QStringLiteral("en");
        p.blocks = {before, silence};
    });
    makeController();
    QSignalSpy marked(controller.get(), &EditorController::transcribingBlockIDsChanged);
    // The silence's id is marked before the call returns and unmarked when the range job ends;
    // that is two emissions.
    controller->transcribeSilence(silence);
    EXPECT_TRUE(controller->transcribingBlockIDs().contains(silence.id));
    EXPECT_TRUE(waitForJob("range"));
    EXPECT_TRUE(controller->transcribingBlockIDs().isEmpty());
    EXPECT_EQ(marked.count(), 2);

    const QList<TranscriptBlock>& blocks = document->project().blocks;
    ASSERT_GE(blocks.size(), 2);
    EXPECT_EQ(blocks[0].id, before.id) << "the block before stays";
    EXPECT_FALSE(
        std::any_of(blocks.begin(), blocks.end(), [&](const auto& b) { return b.id == silence.id; }));
    EXPECT_NEAR(blocks[1].start, 0.5, 1e-9) << "the range starts where the silence did";
    EXPECT_NEAR(blocks.last().end, length, 1e-6) << "and ends where it ended";
    // The recogniser heard something where the phrase was spoken (1 s after the start, padded by 0.3 s).
    EXPECT_TRUE(std::any_of(blocks.begin() + 1, blocks.end(), [](const TranscriptBlock& b) {
        return b.kind == BlockKind::speech && !b.text.isEmpty() && b.start >= 0.5 && b.start < 1.5;
    })) << spokenText().toStdString();
    // From the second new block on, each starts exactly where the one before ended, so the range
    // is covered without gaps or overlaps.
    for (qsizetype i = 2; i < blocks.size(); ++i) {
        EXPECT_NEAR(blocks[i].start, blocks[i - 1].end, 1e-9);
    }
    undo.undo();
    EXPECT_EQ(document->project().blocks.size(), 2) << "one undo step";
}

// The makeProject recording is a quiet tone, so the range 3–6 s holds no speech. The job reports
// failure with a validation alert, the silence block stays, and no id is left marked.
TEST_F(PipelineTest, aRangeWithoutSpeechSaysSoAndKeepsTheSilence) {
    document = makeProject(folder);
    TranscriptBlock silence;
    silence.kind = BlockKind::silence;
    silence.start = 3;
    silence.end = 6;
    document->mutate(nullptr, [&](CorvaleProject& p) {
        p.transcriptionLanguage = QStringLiteral("en");
        p.blocks = {silence};
    });
    makeController();
    controller->transcribeSilence(silence);
    EXPECT_FALSE(waitForJob("range"));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, "発話が見つかりませんでした");
    EXPECT_EQ(alerts[0].category, AppError::Category::validation);
    EXPECT_EQ(document->project().blocks.size(), 1);
    EXPECT_TRUE(controller->transcribingBlockIDs().isEmpty());
}

// A device change seen by the watcher reaches the controller through refreshAudioInput. The mixer
// strips it raises are saved with the project, marking it modified but adding no undo step. An
// unchanged device list changes nothing.
TEST_F(PipelineTest, anInputPluggedInRaisesTheStripsAndMarksTheDocumentChanged) {
    document = makeProject(folder);
    document->save();
    ASSERT_FALSE(document->isModified());
    makeController();
    VirtualAudioDevice interface;
    interface.info.id = 21;
    interface.info.name = QStringLiteral("4ch インターフェース");
    interface.info.inputChannels = 4;
    interface.info.isDefaultInput = true;
    interface.info.preferredSampleRate = 48000;
    VirtualAudioDevice out;
    out.info.id = 22;
    out.info.name = QStringLiteral("仮想出力");
    out.info.outputChannels = 2;
    out.info.isDefaultOutput = true;

    InputDeviceWatcher watcher;
    // The test calls check() itself, so the changes below come from those calls rather than the
    // timer.
    watcher.start(60000);
    QSignalSpy changed(&watcher, &InputDeviceWatcher::inputsChanged);
    QObject::connect(&watcher, &InputDeviceWatcher::inputsChanged, controller.get(),
                     &EditorController::refreshAudioInput);
    EXPECT_FALSE(watcher.check()) << "nothing changed yet";
    // The default input here has four channels, so four strips are expected.
    VirtualAudio::setDevices({interface, out});
    EXPECT_TRUE(watcher.check());
    EXPECT_EQ(changed.count(), 1);

    ASSERT_TRUE(document->project().mixerStrips.has_value());
    EXPECT_EQ(document->project().mixerStrips->size(), 4);
    EXPECT_TRUE(document->isModified()) << "the raised strips are saved with the project";
    EXPECT_EQ(undo.count(), 0) << "without an undo step";

    // The same inputs again change nothing.
    EXPECT_FALSE(watcher.check());
    document->save();
    // Called directly, with strips already there, it must not mark the document again.
    controller->refreshAudioInput();
    EXPECT_FALSE(document->isModified()) << "strips already there: not marked again";
}

// A clip that began 2 s before the audio gets an offset of 2 s. A clip that began after the audio,
// or any clip when the audio start time is unknown, gets 0.
TEST_F(PipelineTest, aPhoneClipIsOffsetByTheCamerasHeadStart) {
    const QDateTime audio = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    const struct {
        std::optional<QDateTime> audioStartedAt;
        QDateTime clip;
        double offset;
    } cases[] = {
        {audio, audio.addSecs(-2), 2.0},
        {audio, audio.addMSecs(400), 0.0},
        {std::nullopt, audio.addSecs(-5), 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(EditorController::clipOffset(c.audioStartedAt, c.clip), c.offset);
    }
}

} // namespace
