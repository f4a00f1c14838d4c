// The editor window's actions without a window: a real saved package with a generated recording, the real
// clap detector, converter, exporter and playback on the virtual output; the services from above (topics,
// sound presets) are test doubles that keep their interfaces' promises.

#include "editor/EditorController.h"

#include "EditorFixture.h"
#include "audio/AudioFileReader.h"
#include "audio/LoudnessNormalizer.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "platform/AppPaths.h"
#include "platform/AudioDevices.h"
#include "platform/Preferences.h"
#include "platform/VirtualAudio.h"
#include "support/AwaitFuture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace EditorFixture;

namespace {

// The virtual output runs as fast as possible, so jobs that play audio do not wait in real time;
// the playback test sets real time itself.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudio::setPace(VirtualPace::asFastAsPossible);
        folder = TestSupport::makeTemporaryFolder(QStringLiteral("editor"));
    }
    void TearDown() override {
        controller.reset();
        document.reset();
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }
    // Without arguments the project has no claps and a mono 48 kHz recording.
    void open(const std::vector<double>& claps = {}, double rate = 48000, int channels = 1) {
        document = makeProject(folder, claps, rate, channels);
        controller = std::make_unique<EditorController>(document.get(), &undo, &toasts);
        QObject::connect(controller.get(), &EditorController::errorOccurred,
                         [this](const QString& message) { errors.append(message); });
    }
    // Waits for the named long job to end; returns whether it changed the project.
    bool waitForJob(const QString& name) {
        QSignalSpy spy(controller.get(), &EditorController::jobFinished);
        // At most 300 waits of 100 ms, about 30 seconds, are made.
        for (int i = 0; i < 300; ++i) {
            for (const auto& args : spy) {
                if (args.at(0).toString() == name) {
                    return args.at(1).toBool();
                }
            }
            spy.wait(100);
        }
        ADD_FAILURE() << "job " << name.toStdString() << " did not finish";
        return false;
    }
    const CorvaleProject& project() const { return document->project(); }

    TestSupport::ScopedTestRoot root;
    QString folder;
    QUndoStack undo;
    ToastCenter toasts;
    std::unique_ptr<CorvaleDocument> document;
    std::unique_ptr<EditorController> controller;
    QStringList errors;
};

// --- The length beside the play button ----------------------------------------------------------------

TEST_F(ControllerTest, theLengthIsTheLastBlockEndOrBeforeAnyBlockTheRecordingsLength) {
    // The project has four 3-second blocks over a 12-second recording: resizing to two blocks ends
    // the last at 6.0, and clearing them falls back to the file's own length, hence the looser
    // 0.05 tolerance.
    open();
    EXPECT_NEAR(controller->sourceDuration(), 12.0, 1e-9);
    document->mutate(nullptr, [](CorvaleProject& p) { p.blocks.resize(2); });
    EXPECT_NEAR(controller->sourceDuration(), 6.0, 1e-9);
    // A take just made, not yet transcribed: the clock shows what was recorded, not 00:00:00.
    document->mutate(nullptr, [](CorvaleProject& p) { p.blocks.clear(); });
    EXPECT_NEAR(controller->sourceDuration(), 12.0, 0.05);
    // The recording gone from the package: nothing to measure.
    QFile::remove(*controller->primaryAudioPath());
    document->mutate(nullptr,
                     [](CorvaleProject& p) { p.tracks.first().fileName = QStringLiteral("なし.wav"); });
    // With the file gone and the track renamed, there is nothing to measure and the length is 0.
    EXPECT_EQ(controller->sourceDuration(), 0.0);
}

// --- Claps and markers -----------------------------------------------------------------------------------

TEST_F(ControllerTest, clapsAreFoundOffTheMainThreadAndReplaceTheOldClapMarkersInOneStep) {
    // The claps are generated at 2.0 and 7.5 seconds. The old clap marker at 1 must be replaced,
    // while the manual one at 4 stays first.
    open({2.0, 7.5});
    document->mutate(nullptr, [](CorvaleProject& p) {
        Marker old;
        old.kind = MarkerKind::clap;
        old.label = "Clap 1";
        old.time = 1;
        Marker manual;
        manual.kind = MarkerKind::manual;
        manual.label = "M1";
        manual.time = 4;
        p.markers = {old, manual};
    });
    controller->detectClaps();
    // Right after the call the job is still running, so the busy flag and status text are checked
    // before waiting.
    EXPECT_TRUE(controller->isDetectingClaps()) << "the job runs on a worker; the menu shows it busy";
    EXPECT_EQ(controller->status().text, "クラップを検出中…");
    ASSERT_TRUE(waitForJob("claps"));
    EXPECT_FALSE(controller->isDetectingClaps());
    ASSERT_EQ(project().markers.size(), 3);
    EXPECT_EQ(project().markers[0].label, "M1") << "other markers stay first, in their order";
    EXPECT_EQ(project().markers[1].label, "Clap 1");
    EXPECT_NEAR(project().markers[1].time, 2.0, 0.03);
    EXPECT_EQ(project().markers[2].label, "Clap 2");
    EXPECT_NEAR(project().markers[2].time, 7.5, 0.03);
    ASSERT_TRUE(toasts.current());
    EXPECT_EQ(toasts.current()->text, "2 箇所のクラップを検出しました");
    // A single undo removes both new clap markers and brings back the old clap marker and its
    // order.
    undo.undo();
    EXPECT_EQ(project().markers.size(), 2);
    EXPECT_EQ(project().markers[0].label, "Clap 1");
}

TEST_F(ControllerTest, aFailedClapDetectionSaysSoAndChangesNothing) {
    open({2.0});
    const QString recording = *controller->primaryAudioPath();
    QFile file(recording);
    // Overwriting the recording with text makes decoding fail; the job reports no change and adds
    // one error with its prefix.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("this is no audio file");
    file.close();
    const auto before = project();
    controller->detectClaps();
    EXPECT_FALSE(waitForJob("claps"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("クラップ検知に失敗: ")) << errors[0].toStdString();
    EXPECT_EQ(project().markers, before.markers);
    EXPECT_EQ(undo.count(), 0);
}

// Numbered markers count the manual ones: at 5.0 comes M1, then at 2.0 comes M2. The plain marker
// also at 2.0 goes after M2, giving M2, then the plain one, then M1 in time order.
TEST_F(ControllerTest, markersAtThePlayheadCountTheManualOnesAndKeepTimeOrder) {
    open();
    controller->player()->clock()->setSourceTime(SourceTime(5.0));
    controller->addNumberedMarker();
    controller->player()->clock()->setSourceTime(SourceTime(2.0));
    controller->addNumberedMarker();
    controller->addMarkerAtPlayhead();
    ASSERT_EQ(project().markers.size(), 3);
    EXPECT_EQ(project().markers[0].label, "M2");
    EXPECT_EQ(project().markers[1].label, "マーカー") << "same time: the later one comes after";
    EXPECT_EQ(project().markers[2].label, "M1");
    // Each of the three additions is its own undo step.
    EXPECT_EQ(undo.count(), 3);
}

TEST_F(ControllerTest, splitAtThePlayheadIsOneStepAndARefusalIsAnAlert) {
    open();
    QList<EditorRules::EditorAlert> alerts;
    QObject::connect(controller.get(), &EditorController::alertRaised,
                     [&](const EditorRules::EditorAlert& a) { alerts.append(a); });
    // 4.5 falls inside the block from 3 to 6, which splits into 3–4.5 and 4.5–6, so four blocks
    // become five.
    controller->player()->clock()->setSourceTime(SourceTime(4.5));
    controller->splitAtPlayhead();
    ASSERT_EQ(project().blocks.size(), 5);
    EXPECT_DOUBLE_EQ(project().blocks[1].end, 4.5);
    EXPECT_DOUBLE_EQ(project().blocks[2].start, 4.5);
    // 6.02 is only 0.02 seconds past the boundary at 6.0; the split is refused with one alert and
    // the five blocks stay.
    controller->player()->clock()->setSourceTime(SourceTime(6.02));
    controller->splitAtPlayhead();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, "分割できませんでした");
    EXPECT_EQ(project().blocks.size(), 5);
    // The refusal made no undo step, so undo removes the first split and leaves four blocks.
    undo.undo();
    EXPECT_EQ(project().blocks.size(), 4);
}

// --- Playback --------------------------------------------------------------------------------------------

TEST_F(ControllerTest, playAndStopOnTheVirtualOutputAndTheClockMoves) {
    // Real-time pace makes the clock advance with the wall clock, so 400 ms of spinning should
    // move it past 0.1 seconds.
    VirtualAudio::setPace(VirtualPace::realTime);
    open();
    controller->togglePlay();
    ASSERT_TRUE(controller->player()->isPlaying());
    ASSERT_NE(controller->player()->outputStream(), nullptr);
    EXPECT_TRUE(controller->player()->outputStream()->isVirtual());
    TestSupport::spin(400);
    EXPECT_GT(controller->player()->clock()->outputTime().seconds(), 0.1)
        << "the clock follows the played frames";
    controller->togglePlay();
    EXPECT_FALSE(controller->player()->isPlaying());
    const double stoppedAt = controller->player()->clock()->sourceTime().seconds();
    EXPECT_GT(stoppedAt, 0.1);
    // The floating play button plays on from the playhead.
    controller->togglePlayAtPlayhead();
    ASSERT_TRUE(controller->player()->isPlaying());
    EXPECT_NEAR(controller->player()->clock()->sourceTime().seconds(), stoppedAt, 0.15);
    controller->togglePlayAtPlayhead();
    EXPECT_FALSE(controller->player()->isPlaying());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ControllerTest, aRecordingThatCannotBeOpenedReportsThePlaybackFailure) {
    open();
    QFile::remove(*controller->primaryAudioPath());
    // With the recording deleted, the play toggle fails and reports once through errorOccurred
    // with its prefix.
    controller->togglePlay();
    EXPECT_FALSE(controller->player()->isPlaying());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("再生に失敗: "));

    // Playing from a time or a block: the alert of its own, titled for the failure, with its description.
    QList<AppError> alerts;
    // Seeking and then playing from a block each raise their own alert. The alert's cause is the
    // first error's text without the prefix, and errorOccurred is not emitted again.
    QObject::connect(controller.get(), &EditorController::appErrorRaised,
                     [&](const AppError& e) { alerts.append(e); });
    controller->seek(SourceTime(4.0));
    controller->playFrom(project().blocks[2].id);
    EXPECT_FALSE(controller->player()->isPlaying());
    ASSERT_EQ(alerts.size(), 2);
    for (const AppError& alert : alerts) {
        EXPECT_EQ(alert.category, AppError::Category::generic);
        EXPECT_EQ(alert.title, "再生に失敗しました");
        EXPECT_FALSE(alert.cause.isEmpty());
        EXPECT_FALSE(alert.cause.startsWith("再生に失敗")) << alert.cause.toStdString();
        EXPECT_EQ(alert.cause, errors[0].mid(QString("再生に失敗: ").size()));
        EXPECT_FALSE(alert.nextStep);
    }
    EXPECT_EQ(errors.size(), 1) << "no second message below a generic title";
}

// --- Topics ------------------------------------------------------------------------------------------------

class FakeDrafter : public OnDeviceTopicDrafter {
public:
    // The drafter answers at once with the prepared groups through a ready future, and it reports
    // whether it can be used.
    bool available = true;
    QList<BlockGroup> reply;
    bool isAvailable() const override { return available; }
    QFuture<QList<BlockGroup>> extractGroups(const QList<TranscriptBlock>&) override {
        return QtFuture::makeReadyFuture(reply);
    }
};

class FakeCloud : public CloudTopicEndpoint {
public:
    // Every request is recorded in sent, so the tests can check that nothing was sent and exactly
    // which blocks were.
    bool signedIn = true;
    QList<QList<IndexedTopicText>> sent;
    QList<IndexedTopicGroup> reply;
    bool isSignedIn() const override { return signedIn; }
    QFuture<QList<IndexedTopicGroup>> topics(const QList<IndexedTopicText>& blocks) override {
        sent.append(blocks);
        return QtFuture::makeReadyFuture(reply);
    }
};

TEST_F(ControllerTest, onDeviceTopicsReplaceTheGroupsWithTheirMarkersInOneStep) {
    open();
    // Setting a drafter makes the on-device path the one chosen.
    auto drafter = std::make_shared<FakeDrafter>();
    BlockGroup g;
    g.title = "オープニング";
    g.blockIDs = {project().blocks[0].id, project().blocks[1].id};
    drafter->reply = {g};
    controller->setTopicDrafter(drafter);
    EXPECT_EQ(controller->topicPath(), EditorController::TopicPath::onDevice);
    controller->extractTopics();
    ASSERT_TRUE(waitForJob("topics"));
    ASSERT_EQ(project().groups.size(), 1);
    EXPECT_EQ(project().groups[0].title, "オープニング");
    // The one group brings one topic marker, and groups and marker together are a single undo
    // step.
    ASSERT_EQ(project().markers.size(), 1);
    EXPECT_EQ(project().markers[0].kind, MarkerKind::topic);
    EXPECT_EQ(toasts.current()->text, "1 件のトピックにまとめました。");
    EXPECT_EQ(undo.count(), 1);
}

TEST_F(ControllerTest, theCloudPathSendsNothingBeforeConsentAndARefusalHidesIt) {
    open();
    auto cloud = std::make_shared<FakeCloud>();
    controller->setCloudTopics(cloud);
    int asked = 0;
    // The consent question answers no: it is asked once, nothing is sent, the refusal is stored,
    // and the path becomes unavailable so that a second attempt asks nothing.
    controller->setConsentQuestion([&] {
        ++asked;
        return false;
    });
    EXPECT_EQ(controller->topicPath(), EditorController::TopicPath::cloud);
    controller->extractTopics();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(cloud->sent.isEmpty()) << "no transcript text leaves without consent";
    EXPECT_EQ(CloudTopics::storedConsent(), std::optional<bool>(false));
    EXPECT_EQ(controller->topicPath(), EditorController::TopicPath::unavailable);
    EXPECT_FALSE(controller->canExtractTopics());
    controller->extractTopics();
    EXPECT_EQ(asked, 1) << "the answer is kept";
    EXPECT_TRUE(cloud->sent.isEmpty());
    EXPECT_TRUE(project().groups.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ControllerTest, cloudTopicsAskOnceThenMapTheReturnedIndexesBackToBlockIDs) {
    open();
    // After this change the list is block 0, deleted block 1, a silence at index 2, and two speech
    // blocks at 3 and 4, so only indexes 0, 3 and 4 are sent.
    document->mutate(nullptr, [](CorvaleProject& p) {
        p.blocks[1].isDeleted = true;
        TranscriptBlock silence;
        silence.kind = BlockKind::silence;
        silence.start = 12;
        silence.end = 13;
        p.blocks.insert(2, silence);
    });
    auto cloud = std::make_shared<FakeCloud>();
    // Index 99 falls outside the five blocks and is dropped, leaving blocks 0 and 3. The group of
    // only −1 and 42 keeps no block and disappears, and the group of index 4 stays.
    cloud->reply = {{"前半", {0, 3, 99}}, {"範囲外だけ", {-1, 42}}, {"後半", {4}}};
    controller->setCloudTopics(cloud);
    int asked = 0;
    controller->setConsentQuestion([&] {
        ++asked;
        return true;
    });
    controller->extractTopics();
    ASSERT_TRUE(waitForJob("topics"));
    // Extracting twice asks for consent only once, yet sends two requests.
    controller->extractTopics();
    ASSERT_TRUE(waitForJob("topics"));
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(cloud->sent.size(), 2);
    const QList<IndexedTopicText> expected = {
        {0, project().blocks[0].text}, {3, project().blocks[3].text}, {4, project().blocks[4].text}};
    EXPECT_EQ(cloud->sent[0], expected)
        << "deleted, silence and empty blocks are not sent but keep their index";
    ASSERT_EQ(project().groups.size(), 2) << "a group left without a block is dropped";
    EXPECT_EQ(project().groups[0].blockIDs, (QList<QUuid>{project().blocks[0].id, project().blocks[3].id}));
    EXPECT_EQ(project().groups[1].title, "後半");
}

TEST_F(ControllerTest, cloudTopicFailuresLeaveTheGroupsAlone) {
    open();
    // Consent is already stored, so the signed-out endpoint fails at once with the combined
    // message and sends nothing.
    CloudTopics::storeConsent(true);
    auto cloud = std::make_shared<FakeCloud>();
    cloud->signedIn = false;
    controller->setCloudTopics(cloud);
    BlockGroup kept;
    kept.title = "前からある";
    kept.blockIDs = {project().blocks[0].id};
    document->mutate(nullptr, [&](CorvaleProject& p) { p.groups = {kept}; });
    controller->extractTopics();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0],
              "トピック抽出に失敗: この端末はオンデバイス抽出に非対応です。クラウド抽出には、ホーム画面の"
              "「出す」タブでのサインインが必要です。");
    EXPECT_TRUE(cloud->sent.isEmpty());
    cloud->signedIn = true;
    // An empty reply makes the job end without a change and with its own message, and the earlier
    // group stays as it was.
    cloud->reply = {};
    controller->extractTopics();
    EXPECT_FALSE(waitForJob("topics"));
    EXPECT_EQ(errors.last(), "トピックを抽出できませんでした。");
    EXPECT_EQ(project().groups, QList<BlockGroup>{kept});
}

TEST(CloudTopicsRequest, atMostFiveHundredBlocksAreSent) {
    QList<TranscriptBlock> blocks;
    // Of 600 speech blocks only the first 500 are sent, the last at index 499.
    for (int i = 0; i < 600; ++i) {
        blocks.append(speech(i, i + 1, QString::number(i)));
    }
    const auto sent = CloudTopics::request(blocks);
    ASSERT_EQ(sent.size(), 500);
    EXPECT_EQ(sent.last().index, 499);
}

// --- Sound insertion ---------------------------------------------------------------------------------------

TEST_F(ControllerTest, aPresetIsConvertedOffTheMainThreadAndAppendedAsASoundBlock) {
    // The preset is a 1.5-second stereo file at 44.1 kHz, and the project is mono at 48 kHz. The
    // stored copy is converted to 48 kHz but keeps its two channels.
    open({}, 48000, 1);
    const QString presetFolder = TestSupport::makeTemporaryFolder("presets");
    const QString source = presetFolder + "/jingle.wav";
    writeRecording(source, 1.5, 44100, 2);
    auto library = std::make_shared<MemoryPresetLibrary>(presetFolder);
    library->add(source, "ジングル", EditorSoundPreset::Kind::soundEffect);
    controller->setSoundPresetLibrary(library);
    ASSERT_EQ(controller->soundPresets().size(), 1);
    const EditorSoundPreset preset = controller->soundPresets().first();

    controller->insertSoundAtEnd(preset);
    EXPECT_TRUE(controller->isInsertingSound());
    ASSERT_TRUE(waitForJob("sound"));
    controller->insertSoundAtEnd(preset);
    ASSERT_TRUE(waitForJob("sound"));
    // The four blocks plus two inserts make six. Each inserted block spans its own file from 0 to
    // 1.5 seconds, and each insert has a file of its own.
    ASSERT_EQ(project().blocks.size(), 6);
    const TranscriptBlock& first = project().blocks[4];
    EXPECT_EQ(first.kind, BlockKind::sound);
    EXPECT_EQ(first.text, "ジングル");
    EXPECT_EQ(first.start, 0);
    EXPECT_NEAR(first.end, 1.5, 0.001);
    ASSERT_TRUE(first.sourceFileName);
    ASSERT_TRUE(project().blocks[5].sourceFileName);
    EXPECT_NE(*first.sourceFileName, *project().blocks[5].sourceFileName) << "two inserts, two files";
    const auto stored = document->audioFilePath(*first.sourceFileName);
    ASSERT_TRUE(stored);
    AudioFileReader reader(*stored);
    EXPECT_EQ(reader.sampleRate(), 48000) << "at the main recording's rate";
    EXPECT_EQ(reader.channelCount(), 2);
    // The temporary folder must hold no leftover sound- file from the conversion.
    EXPECT_TRUE(QDir(AppPaths::temporaryFolder()).entryList({"sound-*"}).isEmpty())
        << "no temporary file stays";
    // Undo removes only the second insert, leaving five blocks.
    undo.undo();
    EXPECT_EQ(project().blocks.size(), 5);
}

TEST_F(ControllerTest, aPresetThatCannotBeConvertedSaysSoAndChangesNothing) {
    open();
    EditorSoundPreset broken;
    broken.id = QUuid::createUuid();
    broken.name = "壊れた音";
    // The preset points at a file that does not exist, so the conversion fails before anything is
    // stored.
    broken.filePath = folder + "/missing.wav";
    const auto before = project().blocks;
    controller->insertSoundAtEnd(broken);
    EXPECT_FALSE(waitForJob("sound"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("サウンド挿入に失敗: "));
    EXPECT_EQ(project().blocks, before);
    EXPECT_EQ(undo.count(), 0);
    EXPECT_TRUE(QDir(AppPaths::temporaryFolder()).entryList({"sound-*"}).isEmpty());
}

TEST_F(ControllerTest, registeringAPresetNamesItAfterTheFile) {
    // The preset is named after the file without its extension, and a file that does not exist
    // adds one error and no preset.
    open();
    const QString presetFolder = TestSupport::makeTemporaryFolder("presets");
    const QString source = folder + "/Intro Theme.wav";
    writeRecording(source, 0.5, 48000, 1);
    auto library = std::make_shared<MemoryPresetLibrary>(presetFolder);
    controller->setSoundPresetLibrary(library);
    controller->registerPreset(source, EditorSoundPreset::Kind::bgm);
    ASSERT_EQ(controller->soundPresets().size(), 1);
    EXPECT_EQ(controller->soundPresets()[0].name, "Intro Theme");
    EXPECT_EQ(controller->soundPresets()[0].kind, EditorSoundPreset::Kind::bgm);
    EXPECT_EQ(toasts.current()->text, "プリセット「Intro Theme」を登録しました");
    controller->registerPreset(folder + "/none.wav", EditorSoundPreset::Kind::soundEffect);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("プリセット登録に失敗: "));
    EXPECT_EQ(controller->soundPresets().size(), 1);
}

// --- Export and subtitles ----------------------------------------------------------------------------------

TEST_F(ControllerTest, theAudioExportRunsOnAWorkerAndNormalisesWhenAsked) {
    open();
    controller->setNormalizeLoudness(true);
    QSignalSpy exported(controller.get(), &EditorController::audioExported);
    controller->exportAudio(ExportFormat::wav);
    // Right after the call the export is still running, so the busy flag and status text are
    // checked before waiting.
    EXPECT_TRUE(controller->isExporting());
    EXPECT_EQ(controller->status().text, "書き出し中…");
    ASSERT_TRUE(waitForJob("export"));
    ASSERT_EQ(exported.size(), 1);
    const QString file = exported[0][0].toString();
    // The file name begins with the project name and a hyphen.
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith("第1回 週末の雑談ラジオ-"));
    AudioFileReader reader(file);
    EXPECT_NEAR(reader.duration(), 12.0, 0.01);
    const auto loudness = LoudnessNormalizer::measure(file);
    EXPECT_LT(loudness.integratedLUFS, -15.0);
    // The normalised loudness must fall between −17.5 and −15 LUFS.
    EXPECT_GT(loudness.integratedLUFS, -17.5) << "raised towards −16 LUFS";
}

TEST_F(ControllerTest, subtitlesNeedACueAndAreWrittenUnderTheProjectName) {
    open();
    QSignalSpy written(controller.get(), &EditorController::subtitleWritten);
    // The subtitle export emits at once with no job to wait for, and writes the project name with
    // .srt.
    controller->exportSRT();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(QFileInfo(written[0][0].toString()).fileName(), "第1回 週末の雑談ラジオ.srt");
    // With every block deleted there is no cue left, so the export adds one error and writes
    // nothing.
    document->mutate(nullptr, [](CorvaleProject& p) {
        for (auto& b : p.blocks) {
            b.isDeleted = true;
        }
    });
    controller->exportSRT();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], "字幕にできる文字起こしがありません。先に文字起こしをしてください。");
}

TEST_F(ControllerTest, theHandOverCarriesChaptersOnTheEditedTimeline) {
    open();
    document->mutate(nullptr, [](CorvaleProject& p) {
        p.name = "New Project";
        // Deleting the first 3-second block shortens the edited timeline to 9 seconds and moves
        // block 2, at 6 to 9 in the recording, to 3.0.
        p.blocks[0].isDeleted = true;
        BlockGroup g;
        g.title = "本題";
        g.blockIDs = {p.blocks[2].id};
        p.groups = {g};
        p.showTheme = "  マイクの話  ";
    });
    const EpisodeHandOver handOver = controller->makeHandOver("/x.wav");
    // A project still named "New Project" gives an empty suggested title, and the notes hold the
    // trimmed theme, a blank line, then each chapter's time and title.
    EXPECT_EQ(handOver.suggestedTitle, "");
    EXPECT_DOUBLE_EQ(handOver.durationSec, 9.0);
    ASSERT_EQ(handOver.chapters.size(), 1);
    EXPECT_DOUBLE_EQ(handOver.chapters[0].start, 3.0);
    EXPECT_EQ(handOver.notes, "マイクの話\n\n00:00:03 本題");
    // For a given moment the base name is a fixed prefix followed by the date and time as
    // yyyyMMdd-HHmmss.
    EXPECT_EQ(EditorController::exportBaseName("New Project", QDateTime(QDate(2026, 7, 1), QTime(9, 8, 7))),
              "ZephilStudio-20260701-090807");
}

} // namespace
