// A take from the record button to the imported project, on the virtual 12-channel input: its files, its
// track, cue markers, cameras and phones, and every way the audio or a clip can fail.

#include "recording/TakeSession.h"

#include "../audio/RecordingTestUtil.h"
#include "FakeCameras.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "audio/MediaError.h"
#include "document/CorvaleDocument.h"
#include "recording/RecordingRules.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUndoStack>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

using namespace RecordingTest;

namespace {

// Seeded with 7, so every run gets the same uniform noise within ±0.3. Each channel is sized in
// whole kBlock buffers.
std::vector<std::vector<float>> noiseInput(int channels, int blocks) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-0.3f, 0.3f);
    std::vector<std::vector<float>> out(size_t(channels), std::vector<float>(size_t(blocks) * kBlock));
    for (auto& c : out) {
        for (float& s : c) {
            s = sample(random);
        }
    }
    return out;
}

// Wall-clock seconds since the epoch as a double: the scale of audioStartedAt and of the clip
// start times compared with it here.
double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A main file that fails from its `failFrom`-th write on; what came before stays readable.
class FailingAfterSink final : public RecordingFileSink {
public:
    FailingAfterSink(const QString& path, const AudioFileSettings& settings, int failFrom)
        : m_writer(path, settings, true), m_failFrom(failFrom) {}
    void write(const float* const* channels, int64_t frames) override {
        // m_writes counts calls, not frames. With failFrom 4, writes one to three go through and
        // every write from the fourth on throws writeFailed. With failFrom 1 nothing ever reaches
        // the file, and 1 << 30 does not fail within a test.
        if (++m_writes >= m_failFrom) {
            throw MediaError(MediaErrorCode::writeFailed, QStringLiteral("main"), QStringLiteral("test"));
        }
        m_writer.write(channels, frames);
    }
    // checkpoint and finish still reach the writer after a throw, so the frames written before it
    // stay in a readable file.
    void checkpoint() override { m_writer.checkpoint(); }
    void finish() override { m_writer.finish(); }

private:
    AudioFileWriter m_writer;
    int m_failFrom;
    int m_writes = 0;
};

class TakeSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Compression is off so takes are WAV, which the suffix check and the frame counts rely
        // on. saveAs gives the document a package, which the import of camera clips needs.
        Preferences::shared().setBool(RecordingSettings::compressedKey, false);
        document.setAutosaveDelay(0);
        document.saveAs(root.path() + QStringLiteral("/Show.corvale"));
        // Two cameras are available, but none is selected until a test sets camera.selected.
        camera.devices = {{QStringLiteral("cam-a"), QStringLiteral("USB Camera A")},
                          {QStringLiteral("cam-b"), QStringLiteral("USB Camera B")}};
    }
    void TearDown() override { resetVirtualAudio(); }

    std::unique_ptr<TakeSession> makeSession() {
        TakeSession::Context context;
        context.document = &document;
        context.recorder = &engine;
        context.liveTranscriber = &live;
        context.camera = &camera;
        context.phones = &phones;
        context.undoManager = &undo;
        // onWarning also stores the track count at that moment, which tells a test whether the
        // warning came before or after the import added its track.
        context.onError = [this](const QString& text) { errors << text; };
        context.onWarning = [this](const QString& text) {
            warnings << text;
            tracksAtWarning = int(document.project().tracks.size());
        };
        auto session = std::make_unique<TakeSession>(context);
        // The recordings folder lies under the test root so takeFiles() can list what was left
        // behind. A 50 ms cue flash lets the final flash loop end quickly.
        session->setRecordingsFolder(folder());
        session->setCueFlashMilliseconds(50);
        return session;
    }
    QString folder() const { return root.path() + QStringLiteral("/CorvaleRecordings"); }
    QStringList takeFiles() const { return QDir(folder()).entryList(QDir::Files); }
    // Spins the event loop until the future finishes or 10 s pass. It then drains once more so
    // work queued by the finish runs before the test checks results.
    void waitFor(const QFuture<void>& future) {
        QElapsedTimer clock;
        clock.start();
        while (!future.isFinished() && clock.elapsed() < 10000) {
            drainEvents();
        }
        ASSERT_TRUE(future.isFinished());
        drainEvents();
    }
    // A take of `blocks` buffers, or the errors when it could not start.
    void record(TakeSession& session, int blocks) {
        // If start() fails, the collected errors are printed. Waiting on cameraImport after
        // stopAndImport covers the audio import as well as the clips.
        ASSERT_TRUE(session.start()) << errors.join('\n').toStdString();
        deliver(engine, blocks);
        session.stopAndImport();
        waitFor(session.cameraImport());
    }

    TestSupport::ScopedTestRoot root;
    CorvaleDocument document;
    QUndoStack undo;
    RecordingEngine engine;
    LiveTranscriber live;
    FakeLocalCameras camera;
    FakePhoneCameras phones;
    QStringList errors;
    QStringList warnings;
    int tracksAtWarning = -1;
};

} // namespace

TEST_F(TakeSessionTest, aTakeOnTheTwelveChannelInputBecomesTheFirstTrackWithItsCues) {
    // Of the 24 blocks of noise, 8 + 3 × 4 = 20 are delivered during the take, which is where the
    // 20 × kBlock frames expected in the file come from.
    useVirtualInput(noiseInput(12, 24));
    auto session = makeSession();
    ASSERT_TRUE(session->start());
    EXPECT_TRUE(engine.isRecording());
    EXPECT_EQ(QFileInfo(engine.currentFilePath()).suffix(), QStringLiteral("wav"));
    EXPECT_TRUE(QFileInfo(engine.currentFilePath()).fileName().startsWith(QStringLiteral("rec-")));
    EXPECT_TRUE(live.isActive() || !live.service()) << "live captions begin when a service is there";

    // A manual marker at time 0 stays first in the list and is not counted as a cue.
    document.mutate(nullptr, [](CorvaleProject& p) {
        Marker manual;
        manual.time = 0;
        manual.label = QStringLiteral("手動");
        manual.kind = MarkerKind::manual;
        p.markers.append(manual);
    });
    deliver(engine, 8);
    drainEvents();
    // Three cues spaced four buffers apart become Clap 1 to 3 after the manual marker, in time
    // order.
    for (int i = 0; i < 3; ++i) {
        session->insertCue();
        // The flash shows from the cue on; it goes after a moment, which a busy machine may let pass
        // while the events are drained, so it is looked at right away.
        EXPECT_TRUE(session->cueFlashTime().has_value());
        deliver(engine, 4);
        drainEvents();
    }
    const QString mainPath = engine.currentFilePath();
    const QString safetyPath = engine.backupFilePath();
    session->stopAndImport();
    waitFor(session->cameraImport());

    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(warnings.isEmpty());
    const CorvaleProject& p = document.project();
    ASSERT_EQ(p.tracks.size(), 1);
    const Track& track = p.tracks[0];
    EXPECT_EQ(track.name, QStringLiteral("収録 1"));
    EXPECT_EQ(track.kind, TrackKind::multichannel);
    EXPECT_EQ(track.channelCount, 4) << "the four microphones of a 12-channel input";
    EXPECT_EQ(track.micNames, QStringList({QStringLiteral("Mic 1"), QStringLiteral("Mic 2"),
                                           QStringLiteral("Mic 3"), QStringLiteral("Mic 4")}));
    const std::optional<QString> stored = document.audioFilePath(track.fileName);
    ASSERT_TRUE(stored);
    EXPECT_EQ(AudioFileReader(*stored).frameCount(), qint64(20) * kBlock);
    EXPECT_FALSE(QFileInfo::exists(mainPath)) << "the take left the recordings folder once imported";
    EXPECT_FALSE(QFileInfo::exists(safetyPath));

    QStringList labels;
    for (const Marker& m : p.markers) {
        labels << m.label;
    }
    EXPECT_EQ(labels, QStringList({QStringLiteral("手動"), QStringLiteral("Clap 1"), QStringLiteral("Clap 2"),
                                   QStringLiteral("Clap 3")}));
    EXPECT_EQ(RecordingRules::cueButtonTitle(p), QStringLiteral("目印(3)"));
    EXPECT_TRUE(std::is_sorted(p.markers.begin(), p.markers.end(),
                               [](const Marker& a, const Marker& b) { return a.time < b.time; }));

    // One undo step for the import, one per cue.
    undo.undo();
    EXPECT_TRUE(document.project().tracks.isEmpty());
    EXPECT_EQ(RecordingRules::cueCount(document.project()), 3);
    undo.undo();
    EXPECT_EQ(RecordingRules::cueCount(document.project()), 2);
    EXPECT_TRUE(document.isModified() || !document.packagePath().isEmpty());

    // The confirmation of the last cue goes after its time.
    QElapsedTimer clock;
    clock.start();
    // The flash ends 50 ms after the last cue, so this loop normally exits long before its 2 s
    // limit.
    while (session->cueFlashTime() && clock.elapsed() < 2000) {
        drainEvents();
    }
    EXPECT_FALSE(session->cueFlashTime());
}

TEST_F(TakeSessionTest, storedStripsNameTheMicrophonesAndASecondTakeIsTrackTwo) {
    useVirtualInput(noiseInput(2, 40));
    // Only channel 1 is enabled on a stereo input, and its stored strip carries a custom name, so
    // the take becomes a mic track named from that strip.
    RecordingSettings::setEnabledMics({1});
    document.mutate(nullptr, [](CorvaleProject& p) {
        p.mixerStrips = ChannelStrip::defaultStrips(2);
        (*p.mixerStrips)[1].name = QStringLiteral("ゲスト");
    });
    auto session = makeSession();
    record(*session, 6);
    // The second take on the same session is numbered 2 in its track name. An empty folder
    // afterwards shows that both takes' main and safety files were removed after import.
    record(*session, 6);
    ASSERT_EQ(document.project().tracks.size(), 2);
    EXPECT_EQ(document.project().tracks[1].name, QStringLiteral("収録 2"));
    EXPECT_EQ(document.project().tracks[1].kind, TrackKind::mic);
    EXPECT_EQ(document.project().tracks[1].micNames, QStringList{QStringLiteral("ゲスト")});
    EXPECT_TRUE(takeFiles().isEmpty()) << takeFiles().join(' ').toStdString();
}

TEST_F(TakeSessionTest, theSafetyCopyStandsInAndItsNoticeIsAWarningAfterTheImport) {
    useVirtualInput(noiseInput(2, 24));
    RecordingSettings::setChannelMode(RecordingChannelMode::all);
    // The opener is called for both files. The safety copy's limit of 1 << 30 writes never trips,
    // while the main file fails from its fourth write onward.
    engine.setFileOpener([](const QString& path,
                            const AudioFileSettings& settings) -> std::unique_ptr<RecordingFileSink> {
        return std::make_unique<FailingAfterSink>(path, settings, path.endsWith(".safety.wav") ? 1 << 30 : 4);
    });
    auto session = makeSession();
    ASSERT_TRUE(session->start());
    const QString mainPath = engine.currentFilePath();
    const QString safetyPath = engine.backupFilePath();
    deliver(engine, 16);
    session->stopAndImport();
    waitFor(session->cameraImport());

    EXPECT_TRUE(errors.isEmpty()) << "the notice is no error: " << errors.join('\n').toStdString();
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(RecordingRecovery::safetyCopyNotice()));
    // A count of 1 shows the safety track was already in the project when the warning arrived.
    EXPECT_EQ(tracksAtWarning, 1) << "told after the import, not before";
    ASSERT_EQ(document.project().tracks.size(), 1);
    EXPECT_EQ(document.project().tracks[0].name, QStringLiteral("収録 1(予備音声)"));
    EXPECT_EQ(document.project().tracks[0].kind, TrackKind::stereoMix);
    // The imported safety copy is deleted. The partial main file is kept, and the warning names
    // its folder.
    EXPECT_FALSE(QFileInfo::exists(safetyPath)) << "imported, so removed";
    // The main file holds every channel up to its failure: it is kept, and the warning says where.
    EXPECT_TRUE(QFileInfo::exists(mainPath));
    EXPECT_GT(AudioFileReader(mainPath).frameCount(), 0);
    EXPECT_TRUE(warnings[0].contains(QDir::toNativeSeparators(folder())));
}

TEST_F(TakeSessionTest, aReadableMainFileIsImportedWhenNoSafetyCopyCanStandIn) {
    useVirtualInput(noiseInput(2, 24));
    RecordingSettings::setChannelMode(RecordingChannelMode::all);
    // The safety file cannot be opened at all and the main file fails from its sixth write. The
    // engine reports unhealthy writing, yet the readable part is imported as a normal take with
    // one warning, and the main file is then removed.
    engine.setFileOpener(
        [](const QString& path, const AudioFileSettings& settings) -> std::unique_ptr<RecordingFileSink> {
            if (path.endsWith(".safety.wav")) {
                throw DomainError(ErrorDomains::corvale, 9, QStringLiteral("no safety copy"));
            }
            return std::make_unique<FailingAfterSink>(path, settings, 6);
        });
    auto session = makeSession();
    ASSERT_TRUE(session->start());
    const QString mainPath = engine.currentFilePath();
    deliver(engine, 16);
    session->stopAndImport();
    waitFor(session->cameraImport());

    EXPECT_FALSE(engine.audioWriteHealthy());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_EQ(document.project().tracks.size(), 1) << "the readable part of the take is not thrown away";
    EXPECT_EQ(document.project().tracks[0].name, QStringLiteral("収録 1"));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(mainPath));
}

TEST_F(TakeSessionTest, aTakeThatFailsToImportStaysInTheRecordingsFolderAndTheUserIsToldWhere) {
    useVirtualInput(noiseInput(2, 24));
    // The package's audio folder leads out of the package: the document refuses to file into it.
    const QString audio = document.packagePath() + QStringLiteral("/Audio");
    QDir(audio).removeRecursively();
    QDir().mkpath(root.path() + QStringLiteral("/elsewhere"));
    // The package's Audio folder is replaced by a link to a folder outside it. The assertion stops
    // the test where such a link cannot be made.
    ASSERT_TRUE(QFile::link(root.path() + QStringLiteral("/elsewhere"), audio));
    auto session = makeSession();
    ASSERT_TRUE(session->start());
    const QString mainPath = engine.currentFilePath();
    const QString safetyPath = engine.backupFilePath();
    deliver(engine, 16);
    session->stopAndImport();
    waitFor(session->cameraImport());

    // One error, starting with the import-failure prefix and naming the recordings folder. No
    // track is added, and both files are kept.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("収録の取り込みに失敗: ")));
    EXPECT_TRUE(errors[0].contains(QDir::toNativeSeparators(folder())));
    EXPECT_TRUE(document.project().tracks.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(mainPath));
    EXPECT_TRUE(QFileInfo::exists(safetyPath))
        << "the safety copy goes only after the main file was imported";
}

TEST_F(TakeSessionTest, anEngineThatCannotStartStartsNothingElse) {
    // The virtual backend with no devices leaves the engine without input. start() fails with a
    // single error, the selected camera and the phones are never started, and no audio start time
    // is set.
    AudioDevices::setBackend(AudioBackend::virtualDevices);
    VirtualAudio::setDevices({});
    camera.selected = {QStringLiteral("cam-a")};
    auto session = makeSession();
    EXPECT_FALSE(session->start());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("収録を開始できません: 入力デバイスが見つかりません"));
    EXPECT_FALSE(camera.calls.contains(QStringLiteral("startRecording")));
    EXPECT_TRUE(phones.calls.isEmpty());
    EXPECT_FALSE(session->audioStartedAt());
}

TEST_F(TakeSessionTest, camerasAndPhonesStopAndTheirClipsComeInEvenWithoutUsableAudio) {
    useVirtualInput(noiseInput(2, 8));
    camera.selected = {QStringLiteral("cam-a")};
    // The clip starts now, and its last field becomes the video track's micChannel, 1.
    camera.makeClips = [this] {
        return QList<CameraClip>{{QStringLiteral("カメラA"), writeClip(root.path() + "/a.mov"), now(), 1}};
    };
    auto session = makeSession();
    ASSERT_TRUE(session->start());
    EXPECT_EQ(camera.calls.filter(QStringLiteral("startRecording")).size(), 1);
    EXPECT_EQ(phones.calls, QStringList{QStringLiteral("startRemote")});
    EXPECT_TRUE(phones.audioStart.has_value());
    // With no audio, the error still states that camera video will be imported. The phones get
    // stopRemote last, and the clip becomes a video track whose file moves into the package.
    session->stopAndImport(); // no buffer reached the take: nothing to import
    waitFor(session->cameraImport());

    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("音声が保存されていません(空の録音)。")));
    EXPECT_TRUE(errors[0].contains(QStringLiteral("カメラ映像は取り込みます。")));
    EXPECT_TRUE(document.project().tracks.isEmpty());
    EXPECT_EQ(phones.calls.last(), QStringLiteral("stopRemote"));
    ASSERT_EQ(document.project().videoTracks.size(), 1);
    EXPECT_EQ(document.project().videoTracks[0].name, QStringLiteral("カメラA"));
    EXPECT_EQ(document.project().videoTracks[0].micChannel, 1);
    EXPECT_FALSE(QFileInfo::exists(root.path() + "/a.mov")) << "the clip moved into the package";
}

TEST_F(TakeSessionTest, camerasStopEvenWhenTheEngineHadAlreadyStopped) {
    useVirtualInput(noiseInput(2, 30));
    camera.selected = {QStringLiteral("cam-a")};
    camera.makeClips = [this] {
        return QList<CameraClip>{
            {QStringLiteral("A"), writeClip(root.path() + "/a.mov"), std::nullopt, std::nullopt}};
    };
    auto session = makeSession();
    ASSERT_TRUE(session->start());
    deliver(engine, 4);
    // The engine is stopped directly, yet stopAndImport still stops the cameras and phones and
    // imports the clip.
    engine.stop(); // the take ended under the screen
    session->stopAndImport();
    waitFor(session->cameraImport());
    EXPECT_FALSE(camera.isRecording());
    EXPECT_EQ(phones.calls.last(), QStringLiteral("stopRemote"));
    EXPECT_EQ(document.project().videoTracks.size(), 1);
}

// A safety copy that got only a few hundred frames before its disk failed.
class ShortSink final : public RecordingFileSink {
public:
    // The first write stores at most 300 frames and every later write throws, which keeps the
    // safety file below RecordingRecovery::minimumUsableBytes.
    ShortSink(const QString& path, const AudioFileSettings& settings) : m_writer(path, settings, true) {}
    void write(const float* const* channels, int64_t frames) override {
        if (m_done) {
            throw MediaError(MediaErrorCode::writeFailed, QStringLiteral("safety"), QStringLiteral("test"));
        }
        m_writer.write(channels, std::min<int64_t>(frames, 300));
        m_done = true;
    }
    void checkpoint() override { m_writer.checkpoint(); }
    void finish() override { m_writer.finish(); }

private:
    AudioFileWriter m_writer;
    bool m_done = false;
};

TEST_F(TakeSessionTest, aSmallSafetyCopyIsKeptWhenNothingCouldBeImported) {
    useVirtualInput(noiseInput(2, 24));
    RecordingSettings::setChannelMode(RecordingChannelMode::all);
    engine.setFileOpener(
        [](const QString& path, const AudioFileSettings& settings) -> std::unique_ptr<RecordingFileSink> {
            if (path.endsWith(".safety.wav")) {
                return std::make_unique<ShortSink>(path, settings);
            }
            // The main file fails on its first write and stays empty. Nothing can be imported: the
            // single error names the recordings folder, the small safety copy is kept and the
            // empty main file is removed.
            return std::make_unique<FailingAfterSink>(path, settings, 1);
        });
    auto session = makeSession();
    ASSERT_TRUE(session->start());
    const QString mainPath = engine.currentFilePath();
    const QString safetyPath = engine.backupFilePath();
    deliver(engine, 8);
    session->stopAndImport();
    waitFor(session->cameraImport());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("音声が保存されていません(空の録音)。")));
    EXPECT_TRUE(errors[0].contains(QDir::toNativeSeparators(folder())));
    EXPECT_TRUE(document.project().tracks.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(safetyPath)) << "what the safety copy holds is kept";
    EXPECT_LT(QFileInfo(safetyPath).size(), RecordingRecovery::minimumUsableBytes);
    EXPECT_FALSE(QFileInfo::exists(mainPath)) << "an empty main file goes";
}

TEST_F(TakeSessionTest, clipOffsetsAreSignedAndLaterTakesAppendTheirVideoTracks) {
    useVirtualInput(noiseInput(2, 60));
    camera.selected = {QStringLiteral("cam-a"), QStringLiteral("cam-b")};
    TakeSession* current = nullptr;
    // Clips are made at stop time, so they read the session's audio start through `current`, which
    // is set right after makeSession. The late camera at audio + 0.4 gets offset -0.4, the early
    // one at audio - 1.5 gets +1.5, and the clip with no time gets 0.
    camera.makeClips = [this, &current] {
        const double audio = *current->audioStartedAt();
        return QList<CameraClip>{
            {QStringLiteral("遅れたカメラ"), writeClip(root.path() + "/late.mov"), audio + 0.4, std::nullopt},
            {QStringLiteral("早いカメラ"), writeClip(root.path() + "/early.mov"), audio - 1.5, 0},
            {QStringLiteral("時刻なし"), writeClip(root.path() + "/none.mov"), std::nullopt, std::nullopt},
        };
    };
    auto session = makeSession();
    current = session.get();
    // The audio start must lie within a second of the span around start(), which places it on the
    // same wall-clock scale as now().
    const double before = now();
    ASSERT_TRUE(session->start());
    const double after = now();
    deliver(engine, 8);
    session->stopAndImport();
    waitFor(session->cameraImport());
    ASSERT_TRUE(session->audioStartedAt());
    EXPECT_GT(*session->audioStartedAt(), before - 1.0);
    EXPECT_LT(*session->audioStartedAt(), after + 1.0);
    EXPECT_EQ(phones.audioStart, session->audioStartedAt())
        << "the phones place their clips by the same time";

    ASSERT_EQ(document.project().videoTracks.size(), 3);
    EXPECT_NEAR(document.project().videoTracks[0].offset, -0.4, 1e-6) << "a late camera keeps its delay";
    EXPECT_NEAR(document.project().videoTracks[1].offset, 1.5, 1e-6);
    EXPECT_EQ(document.project().videoTracks[2].offset, 0);

    // A second take appends its clips: the first take's video stays.
    camera.makeClips = [this] {
        return QList<CameraClip>{
            {QStringLiteral("二本目"), writeClip(root.path() + "/second.mov"), std::nullopt, std::nullopt}};
    };
    record(*session, 8);
    ASSERT_EQ(document.project().videoTracks.size(), 4);
    EXPECT_EQ(document.project().videoTracks[0].name, QStringLiteral("遅れたカメラ"));
    EXPECT_EQ(document.project().videoTracks[3].name, QStringLiteral("二本目"));
    // Each clip is one undo step with its paired microphone.
    undo.undo();
    EXPECT_EQ(document.project().videoTracks.size(), 3);
}

TEST_F(TakeSessionTest, aClipThatFailsToImportStaysWhereItIsAndTheNextOneFollows) {
    useVirtualInput(noiseInput(2, 30));
    camera.selected = {QStringLiteral("cam-a")};
    camera.makeClips = [this] {
        // The first clip's file does not exist. Its error names missing.mov and it is skipped,
        // while the second clip still becomes the only video track.
        return QList<CameraClip>{
            {QStringLiteral("消えた"), root.path() + "/missing.mov", std::nullopt, std::nullopt},
            {QStringLiteral("残る"), writeClip(root.path() + "/ok.mov"), std::nullopt, std::nullopt},
        };
    };
    auto session = makeSession();
    record(*session, 8);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("カメラ映像の取り込みに失敗: ")));
    EXPECT_TRUE(errors[0].contains(QStringLiteral("missing.mov")));
    ASSERT_EQ(document.project().videoTracks.size(), 1);
    EXPECT_EQ(document.project().videoTracks[0].name, QStringLiteral("残る"));
}

TEST_F(TakeSessionTest, anUnsavedProjectTakesTheAudioButKeepsTheClips) {
    useVirtualInput(noiseInput(2, 30));
    // This document is never saved. The audio still becomes a track, but the clip import fails
    // with an error asking for a save first, and a.mov stays where it is. The context leaves the
    // transcriber, phones and undo manager unset.
    CorvaleDocument untitled;
    untitled.setAutosaveDelay(0);
    camera.selected = {QStringLiteral("cam-a")};
    camera.makeClips = [this] {
        return QList<CameraClip>{
            {QStringLiteral("A"), writeClip(root.path() + "/a.mov"), std::nullopt, std::nullopt}};
    };
    TakeSession::Context context;
    context.document = &untitled;
    context.recorder = &engine;
    context.camera = &camera;
    context.onError = [this](const QString& text) { errors << text; };
    TakeSession session(context);
    session.setRecordingsFolder(folder());
    record(session, 8);
    EXPECT_EQ(untitled.project().tracks.size(), 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(
        QStringLiteral("カメラ映像の取り込みに失敗: 先にプロジェクトを保存してください")));
    EXPECT_TRUE(QFileInfo::exists(root.path() + "/a.mov"));
}

TEST_F(TakeSessionTest, phoneClipsArePlacedByTheAudioStartOfTheTake) {
    phones.audioStart = 1000.0;
    // After importPhoneClips is set up, the clip from clipReceived is imported through the event
    // loop, hence the wait below. A clip starting 0.25 s after the 1000.0 audio start gets offset
    // -0.25.
    TakeImport::importPhoneClips(&phones, &document, &undo, nullptr,
                                 [this](const QString& e) { errors << e; });
    emit phones.clipReceived(
        {QStringLiteral("iPhone"), writeClip(root.path() + "/phone.mov"), 1000.25, std::nullopt});
    QElapsedTimer clock;
    clock.start();
    while (document.project().videoTracks.isEmpty() && clock.elapsed() < 5000) {
        drainEvents();
    }
    ASSERT_EQ(document.project().videoTracks.size(), 1);
    EXPECT_NEAR(document.project().videoTracks[0].offset, -0.25, 1e-9);
}
