/*
 * Exercises the document's audio treatments: channel flattening, adding music and sounds, and
 * noise cutting with its revert. Each test builds a saved document in a temporary folder and
 * imports a generated sine recording. It then runs a treatment, often asynchronously and awaited
 * through result, and checks the project model, the undo stack, the files in the package's Audio
 * folder and the temporary folder. The error tests check the domain error code and the localized
 * message for unsaved documents, unreachable track files, empty audio and a missing denoiser.
 * Services are installed per test through ScopedServices, and one test installs its own denoiser
 * to observe the requests it receives.
 */
#include "audio/AudioFileReader.h"
#include "audio/EngineAudioServices.h"
#include "document/CorvaleDocument.h"
#include "document/DocumentErrors.h"
#include "document/DocumentTestSupport.h"
#include "document/Fixtures.h"
#include "document/MediaProbe.h"

#include <QMutex>
#include <gtest/gtest.h>

using namespace DocumentTestSupport;

namespace {

class DocumentTreatmentsTest : public ::testing::Test {
protected:
    // Declared first, so it is constructed before the services and the temporary folder and
    // destroyed after them.
    TestSupport::ScopedTestRoot root;
    ScopedServices services{EngineAudioServices::make()};
    QString folder = TestSupport::makeTemporaryFolder("treat");

    // The treatments read and write files inside the package, so they need a saved document;
    // flatteningErrors and noiseCutErrors show that an unsaved one is refused.
    std::unique_ptr<CorvaleDocument> savedDocument(const QString& name = "Show") {
        return DocumentTestSupport::savedDocument(folder, name);
    }

    // A recording with one sine per channel at the given amplitudes, imported as the first track.
    void importRecording(CorvaleDocument& document, const QList<double>& amplitudes) {
        const QString path = folder + "/main.wav";
        // Three seconds at 48000 Hz, so any copy of this recording has 3 × 48000 = 144000 frames,
        // which the last test checks on the treated file.
        ASSERT_TRUE(Fixtures::sineWav(path, int(amplitudes.size()), 3.0, 48000, amplitudes));
        // The import gets no undo stack, so the stacks the tests create later hold only the
        // treatment's steps.
        document.importAudio(path, TrackKind::multichannel, "main", nullptr);
    }

    // Waits for the future, then rethrows its failure for void or returns its value; a timeout
    // only marks the test failed before the value is read.
    template <typename T> static T result(const QFuture<T>& future) {
        EXPECT_TRUE(Fixtures::waitFor(future));
        if constexpr (std::is_void_v<T>) {
            QFuture<void>(future).waitForFinished(); // rethrows a failure
        } else {
            return future.result();
        }
    }
};

} // namespace

TEST_F(DocumentTreatmentsTest, flatteningLiftsAQuietChannelTowardsTheLoudest) {
    auto document = savedDocument();
    importRecording(*document, {0.5, 0.25}); // the second channel about 6 dB below the first
    QUndoStack stack;
    // The channels measure 0.5 and 0.25, so the quieter one gets a trim of 0.5 / 0.25 = 2.0 and
    // the loudest stays at 1.0; only that one strip changes, which gives a count of 1 and a single
    // undo step.
    const int changed = result(document->flattenChannels(&stack));
    const auto& strips = *document->project().mixerStrips;
    ASSERT_EQ(strips.size(), 2);
    EXPECT_NEAR(strips[0].trim, 1.0, 1e-6);
    EXPECT_NEAR(strips[1].trim, 2.0, 0.02);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(stack.count(), 1);

    // Again: nothing moves.
    EXPECT_EQ(result(document->flattenChannels(&stack)), 0);
}

TEST_F(DocumentTreatmentsTest, flatteningAddsMissingStripsAndUndoKeepsThem) {
    auto document = savedDocument();
    importRecording(*document, {0.4, 0.2, 0.1, 0.4});
    // Two strips for four channels and no stored channel count, so flattening has to measure the
    // file to find four channels and add strips 3 and 4.
    document->mutate(nullptr, [](CorvaleProject& p) {
        p.mixerStrips = ChannelStrip::defaultStrips(2);
        p.tracks.first().channelCount.reset();
    });
    QUndoStack stack;
    result(document->flattenChannels(&stack));
    const auto& strips = *document->project().mixerStrips;
    // Channel 3 at 0.1 against the loudest at 0.4 would ask for a trim of 4.0, yet the test
    // expects 2.0.
    ASSERT_EQ(strips.size(), 4);
    EXPECT_EQ(strips[2].name, "CH 3");
    EXPECT_EQ(strips[3].name, "CH 4");
    EXPECT_EQ(strips[2].index, 2);
    EXPECT_NEAR(strips[2].trim, 2.0, 1e-6); // capped
    // Undo puts every trim back to 1.0 but keeps the two strips that were added, so the count
    // stays 4.
    stack.undo();
    ASSERT_EQ(document->project().mixerStrips->size(), 4);
    for (const auto& strip : *document->project().mixerStrips) {
        EXPECT_EQ(strip.trim, 1.0);
    }
}

TEST_F(DocumentTreatmentsTest, flatteningWithEveryChannelMutedChangesNothingButStillMakesAStep) {
    auto document = savedDocument();
    importRecording(*document, {0.5, 0.1});
    document->mutate(nullptr, [](CorvaleProject& p) {
        p.mixerStrips = ChannelStrip::defaultStrips(2);
        for (auto& s : *p.mixerStrips) {
            s.isMuted = true;
        }
    });
    QUndoStack stack;
    EXPECT_EQ(result(document->flattenChannels(&stack)), 0);
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(DocumentTreatmentsTest, flatteningErrors) {
    CorvaleDocument unsaved;
    // Without tracks the unsaved document fails with code 40; once it holds a track it fails with
    // code 41.
    EXPECT_EQ(errorOf([&] { unsaved.flattenChannels(nullptr); }).code(), 40);
    unsaved.mutate(nullptr, [](CorvaleProject& p) { p.tracks.append(Track()); });
    EXPECT_EQ(errorOf([&] { unsaved.flattenChannels(nullptr); }).code(), 41);

    auto document = savedDocument();
    document->mutate(nullptr, [](CorvaleProject& p) {
        Track t;
        t.fileName = "../../elsewhere.wav"; // a stored name pointing outside "Audio"
        p.tracks.append(t);
    });
    // A saved document whose track name leads outside the package's Audio folder is refused with
    // the same code 41 and the same save message.
    const DomainError outside = errorOf([&] { document->flattenChannels(nullptr); });
    EXPECT_EQ(outside.code(), 41);
    EXPECT_EQ(outside.localizedDescription(), QStringLiteral("先にプロジェクトを保存してください(Ctrl+S)。"));

    // A file without frames measures no channels.
    auto empty = savedDocument("Empty");
    const QString silent = folder + "/empty.wav";
    // ffmpeg writes a stereo file of zero duration, so there are no frames to measure and the
    // future fails with code 42.
    ASSERT_TRUE(Fixtures::ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "0", silent}));
    empty->importAudio(silent, TrackKind::mic, "empty", nullptr);
    auto future = empty->flattenChannels(nullptr);
    ASSERT_TRUE(Fixtures::waitFor(future));
    // The failure arrives through the future, so it is read inside try; reaching ADD_FAILURE means
    // nothing was thrown.
    try {
        future.waitForFinished();
        future.result();
        ADD_FAILURE() << "no error";
    } catch (const DomainError& e) {
        EXPECT_EQ(e.code(), 42);
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("音声を解析できませんでした。"));
    }
}

TEST_F(DocumentTreatmentsTest, musicAndSoundsAreConvertedToTheMainRate) {
    auto document = savedDocument();
    const QString main = folder + "/main.wav";
    ASSERT_TRUE(Fixtures::sineWav(main, 2, 1.0, 48000));
    const QString music = folder + "/theme song.wav";
    ASSERT_TRUE(Fixtures::sineWav(music, 1, 2.0, 44100));
    QUndoStack stack;

    // The 2-second, 44100 Hz music is converted to the main recording's 48000 Hz and stored as
    // "bgm-" plus its file name. The clip starts at 0 and carries the fixed gain, fade and ducking
    // values checked below.
    document->addBGM(music, main, -3.0, &stack);
    ASSERT_EQ(document->project().bgm.size(), 1);
    const BGMClip& clip = document->project().bgm.first();
    EXPECT_EQ(clip.fileName, "bgm-theme song.wav");
    EXPECT_EQ(clip.name, "theme song");
    EXPECT_EQ(clip.startTime, 0.0);
    EXPECT_NEAR(clip.duration, 2.0, 0.01);
    EXPECT_EQ(clip.gain, 0.35);
    EXPECT_EQ(clip.fadeIn, 2.0);
    EXPECT_EQ(clip.fadeOut, 3.0);
    EXPECT_EQ(clip.duckAmount, 0.7);
    EXPECT_EQ(MediaProbe::probe(document->packagePath() + "/Audio/" + clip.fileName).sampleRate, 48000);

    // Sounds: after a given block, at the end for an unknown id, numbered the second time; a preset name
    // with a separator becomes one safe name.
    document->mutate(nullptr, [](CorvaleProject& p) { p.blocks = {TranscriptBlock(), TranscriptBlock()}; });
    // The two empty blocks give insertSound an anchor. The first sound lands at index 1, right
    // after the first block; the second, given an unknown id, goes to the end at index 3 of 4.
    const QUuid firstBlock = document->project().blocks.first().id;
    document->insertSound("拍手/大", music, firstBlock, main, &stack);
    document->insertSound("拍手/大", music, QUuid::createUuid(), main, &stack);
    const auto& blocks = document->project().blocks;
    ASSERT_EQ(blocks.size(), 4);
    EXPECT_EQ(blocks[1].kind, BlockKind::sound);
    EXPECT_EQ(blocks[1].text, "拍手/大");
    // The "/" in the preset name becomes "-", and a second sound from the same name gets "-2"
    // rather than replacing the first file.
    EXPECT_EQ(blocks[1].sourceFileName, "sound-拍手-大.wav");
    EXPECT_EQ(blocks[3].sourceFileName, "sound-拍手-大-2.wav");
    EXPECT_NEAR(blocks[3].end, 2.0, 0.01);
    // The conversions go through temporary files, and none of them may remain afterwards.
    EXPECT_TRUE(QDir(AppPaths::temporaryFolder()).entryList({"bgm-*", "sound-*"}, QDir::Files).isEmpty());

    // An unreadable main recording stops before anything changes.
    const auto before = document->project();
    // The project copy taken before the call proves that the failing call changed nothing.
    EXPECT_THROW(document->addBGM(music, folder + "/nothing.wav", 0, &stack), DomainError);
    EXPECT_EQ(document->project(), before);
}

TEST_F(DocumentTreatmentsTest, noiseCutStartsFromTheUntreatedFileAndRevertGoesBack) {
    // A stand-in denoiser copies the file and records what it was asked.
    QMutex mutex;
    // Filled by the denoiser callback, which may run off the test thread, hence the mutex.
    QList<DocumentServices::DenoiseRequest> requests;
    auto audio = EngineAudioServices::make();
    audio.denoise = [&](const DocumentServices::DenoiseRequest& request) {
        {
            QMutexLocker lock(&mutex);
            requests.append(request);
        }
        // Reports full progress when a callback is given, then writes the treated copy as a plain
        // byte copy of the source.
        if (request.progress) {
            request.progress(1.0);
        }
        QFile::copy(request.source, request.destination);
    };
    ScopedServices withDenoiser(audio);

    auto document = savedDocument();
    importRecording(*document, {0.3, 0.3});
    // One deleted silence block from 0.5 to 1.0 s; its range is expected to be the only noise
    // range sent to the denoiser.
    document->mutate(nullptr, [](CorvaleProject& p) {
        TranscriptBlock silence;
        silence.kind = BlockKind::silence;
        silence.start = 0.5;
        silence.end = 1.0;
        silence.isDeleted = true;
        p.blocks = {TranscriptBlock(), silence};
    });
    QUndoStack stack;
    // With these arguments the request carries voiceProtection 0.7. The treated file becomes
    // "main-denoised.wav", and the track keeps "main.wav" as its untreated source.
    result(document->applyDenoise(0.8, std::nullopt, QList<float>(513, 0.5f), &stack));
    EXPECT_TRUE(document->isDenoiseApplied());
    EXPECT_EQ(document->project().tracks.first().fileName, "main-denoised.wav");
    EXPECT_EQ(document->project().tracks.first().denoisedFromFileName, "main.wav");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].noiseRanges, (QList<QPair<double, double>>{{0.5, 1.0}}));
    EXPECT_EQ(requests[0].voiceProtection, 0.7);
    EXPECT_TRUE(requests[0].source.endsWith("/Audio/main.wav"));

    // The second cut again reads main.wav, not the treated copy. Because "main-denoised.wav"
    // already exists, the new copy is numbered "-2", and these arguments give voiceProtection 0.0.
    result(document->applyDenoise(0.5, QList<double>{0.2, 0.4}, std::nullopt, &stack));
    EXPECT_EQ(document->project().tracks.first().fileName, "main-denoised-2.wav");
    EXPECT_EQ(document->project().tracks.first().denoisedFromFileName, "main.wav");
    EXPECT_TRUE(requests[1].source.endsWith("/Audio/main.wav"));
    EXPECT_EQ(requests[1].voiceProtection, 0.0);
    EXPECT_TRUE(QDir(AppPaths::temporaryFolder()).entryList({"denoise-*"}, QDir::Files).isEmpty());

    // Revert points the track back at main.wav, but the treated file stays in the package.
    document->revertDenoise(&stack);
    EXPECT_FALSE(document->isDenoiseApplied());
    EXPECT_EQ(document->project().tracks.first().fileName, "main.wav");
    EXPECT_TRUE(QFile::exists(document->packagePath() + "/Audio/main-denoised-2.wav"));
}

TEST_F(DocumentTreatmentsTest, noiseCutErrors) {
    CorvaleDocument unsaved;
    // An unsaved document fails the noise cut with code 30, unlike the 40 that flattening gives.
    EXPECT_EQ(errorOf([&] { unsaved.applyDenoise(1, std::nullopt, std::nullopt, nullptr); }).code(), 30);
    auto document = savedDocument();
    importRecording(*document, {0.3});
    // Without a denoiser installed the cut is refused with a clear message and nothing changes.
    auto withoutDenoiser = EngineAudioServices::make();
    withoutDenoiser.denoise = nullptr;
    ScopedServices scoped(withoutDenoiser);
    const DomainError missing =
        errorOf([&] { document->applyDenoise(1, std::nullopt, std::nullopt, nullptr); });
    EXPECT_TRUE(missing.localizedDescription().startsWith(QStringLiteral("ノイズ除去")));
    EXPECT_FALSE(document->isDenoiseApplied());
}

TEST_F(DocumentTreatmentsTest, theProgramsDenoiserWritesTheTreatedCopyIntoThePackage) {
    auto document = savedDocument();
    importRecording(*document, {0.3});
    QUndoStack stack;
    // Runs the denoiser from the fixture's services; the treated copy must keep the full length of
    // the source.
    result(document->applyDenoise(0.5, std::nullopt, std::nullopt, &stack));
    ASSERT_TRUE(document->isDenoiseApplied());
    const QString treated = document->packagePath() + "/Audio/" + document->project().tracks.first().fileName;
    EXPECT_TRUE(treated.endsWith("main-denoised.wav"));
    EXPECT_EQ(AudioFileReader(treated).frameCount(), 3 * 48000);
}
