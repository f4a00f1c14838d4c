// The audio export of the edit: contents checked sample by sample against the mix computed here from the
// sources, the block-edge fades, the music and its tail, and what a failure or a cancel leaves behind.

#include "audio/ExportEngine.h"

#include "AudioTestUtil.h"
#include "audio/AudioFileReader.h"
#include "audio/ExportJob.h"
#include "audio/MediaError.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace export_engine_test {

using namespace AudioTest;

namespace {

// Every timestamp used below multiplies to a whole frame count at this rate: 0.125 s is 6000
// frames, 0.25 s is 12000 and 1.5 s is 72000.
constexpr int kRate = 48000;

// A block of the main recording from `start` to `end` seconds; every other TranscriptBlock field
// keeps its default.
TranscriptBlock block(double start, double end) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    return b;
}

class ExportEngineTest : public ::testing::Test {
protected:
    // Writes a 3 s stereo 32-bit float source whose two channels differ in frequency and level
    // (440 Hz at 0.5, 660 Hz at 0.25), so a swapped or mixed channel shows up.
    void SetUp() override {
        root = TestSupport::makeTemporaryFolder(QStringLiteral("export"));
        audio = root + QStringLiteral("/Audio");
        QDir().mkpath(audio);
        source = audio + QStringLiteral("/main.wav");
        left = sine(440, 0.5, kRate, 3 * kRate);
        right = sine(660, 0.25, kRate, 3 * kRate);
        writeWav(source, {left, right}, kRate);
    }
    // Lists plain files only, so the Audio subfolder never appears in it.
    QStringList filesIn(const QString& folder) const { return QDir(folder).entryList(QDir::Files); }

    QString root, audio, source;
    std::vector<float> left, right;
};

// The fade factor of frame i of a block of n frames.
float fade(int64_t i, int64_t n, int64_t ramp) {
    float f = i < ramp ? float(i) / float(ramp) : 1.0f;
    const int64_t j = n - i - 1;
    if (j < ramp) {
        f = std::min(f, float(j) / float(ramp));
    }
    return f;
}

TEST_F(ExportEngineTest, wavHoldsTheKeptBlocksWithFadesStripsGainsAndMusicTail) {
    // A sound with its own file, and music whose frames can be told apart.
    writeWav(audio + QStringLiteral("/sfx.wav"),
             {std::vector<float>(kRate, 0.3f), std::vector<float>(kRate, -0.2f)}, kRate);
    // Each music frame is distinct: 0.05 + k × 1e-7, so a frame read from the wrong position fails
    // the comparison.
    std::vector<float> music(size_t(4 * kRate));
    for (size_t k = 0; k < music.size(); ++k) {
        music[k] = 0.05f + float(k) * 1e-7f;
    }
    writeWav(audio + QStringLiteral("/music.wav"), {music}, kRate);

    // Frames 6000 to 30000 (24000 frames); its right channel has a gain of 0.
    TranscriptBlock a = block(0.125, 0.625);
    a.channelGains = QList<double>{2.0, 0.0};
    TranscriptBlock deleted = block(0.625, 1.0);
    deleted.isDeleted = true;
    // 480 frames; the expected total below leaves it out of the export entirely.
    TranscriptBlock tooShort = block(0, 0.01);
    // 12000 frames taken from the start of sfx.wav.
    TranscriptBlock sound = block(0, 0.25);
    sound.sourceFileName = QStringLiteral("sfx.wav");
    sound.channelGains = QList<double>{0.0, 0.0}; // not applied to a sound
    TranscriptBlock d = block(1.5, 2.5);
    const QList<TranscriptBlock> blocks{a, deleted, tooShort, sound, d};

    // Strip gains apply to blocks of the main recording only: the sound block is expected at
    // master gain alone.
    QList<ChannelStrip> strips = ChannelStrip::defaultStrips(2);
    for (ChannelStrip& s : strips) {
        s.gain = 0.5;
    }
    BGMClip clip;
    clip.fileName = QStringLiteral("music.wav");
    clip.startTime = 0.5;
    // The programme totals 24000 + 12000 + 48000 = 84000 frames (1.75 s). The clip starts at frame
    // 24000 and runs for 84000 frames, so the output has to grow to 108000 frames, with music
    // alone at the end.
    clip.duration = 1.75; // ends 0.5 s after the programme's 1.75 s
    clip.gain = 0.5;
    const float master = 0.8f;

    // The expected programme, frame by frame.
    Channels expected(2);
    // 5 ms at 48 kHz.
    const int64_t ramp = 240;
    auto appendBlock = [&](const std::vector<float>& l, const std::vector<float>& r, int64_t first, int64_t n,
                           float gl, float gr) {
        for (int64_t i = 0; i < n; ++i) {
            const float f = fade(i, n, ramp);
            expected[0].push_back(l[size_t(first + i)] * gl * f);
            expected[1].push_back(r[size_t(first + i)] * gr * f);
        }
    };
    // Left is scaled by master × strip gain 0.5 × the block's channel gain of 2; the right
    // channel's gain of 0 removes it.
    appendBlock(left, right, 6000, 24000, master * 0.5f * 2.0f, 0.0f);
    appendBlock(std::vector<float>(kRate, 0.3f), std::vector<float>(kRate, -0.2f), 0, 12000, master, master);
    appendBlock(left, right, 72000, 48000, master * 0.5f, master * 0.5f);
    ASSERT_EQ(expected[0].size(), 84000u);
    expected[0].resize(108000, 0.0f);
    expected[1].resize(108000, 0.0f);
    // Music is added by output position: output frame w reads music frame w − 24000, at master ×
    // clip gain. With this clip's default settings it is neither faded nor ducked here.
    for (int64_t w = 24000; w < 108000; ++w) {
        for (auto& ch : expected) {
            ch[size_t(w)] += master * 0.5f * music[size_t(w - 24000)];
        }
    }

    const QString target = root + QStringLiteral("/out.wav");
    QFile::remove(target);
    std::vector<double> progress;
    ExportControl control;
    control.progress = [&](double f) { progress.push_back(f); };
    // The arguments are: source, blocks, format, target, strips, master gain, music clips, the
    // folder for sounds and music, and the controls.
    ASSERT_EQ(ExportEngine::exportAudio(source, blocks, ExportFormat::wav, target, strips, master, {clip},
                                        audio, control),
              ExportOutcome::completed);

    int rate = 0;
    const Channels written = readWithSndfile(target, &rate);
    EXPECT_EQ(rate, kRate);
    ASSERT_EQ(written.size(), 2u);
    ASSERT_EQ(written[0].size(), expected[0].size());
    for (int c = 0; c < 2; ++c) {
        for (size_t i = 0; i < expected[0].size(); ++i) {
            // The tolerance is a little above one step of 24-bit samples (2^-23 ≈ 1.2e-7).
            ASSERT_NEAR(written[size_t(c)][i], expected[size_t(c)][i], 2e-7)
                << "channel " << c << " frame " << i;
        }
    }
    ASSERT_FALSE(progress.empty());
    // Progress never goes backwards, and its last report is exactly 1.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_EQ(filesIn(root), QStringList{QStringLiteral("out.wav")}); // no temporary file left
}

TEST_F(ExportEngineTest, blockEdgesFadeOverFiveMilliseconds) {
    // A constant source shows the factors directly.
    writeWav(source, {std::vector<float>(kRate, 0.5f), std::vector<float>(kRate, 0.5f)}, kRate);
    const QString target = root + QStringLiteral("/fades.wav");
    // With no strips and a master of 1, only the fades change the constant 0.5.
    ExportEngine::exportAudio(source, {block(0, 0.25), block(0.5, 0.75)}, ExportFormat::wav, target,
                              std::nullopt, 1.0, {}, std::nullopt);
    const Channels out = readWithSndfile(target);
    // Two blocks of 0.25 s each give 12000 + 12000 frames, laid end to end.
    ASSERT_EQ(out[0].size(), 24000u);
    for (int64_t start : {0, 12000}) {
        const auto at = [&](int64_t i) { return out[0][size_t(start + i)]; };
        EXPECT_EQ(at(0), 0.0f);
        EXPECT_EQ(at(11999), 0.0f);
        // 120 of 240 frames into the ramp: 0.5 × 0.5 = 0.25.
        EXPECT_NEAR(at(120), 0.25f, 2e-7);
        EXPECT_NEAR(at(11999 - 120), 0.25f, 2e-7);
        // Frames 240 to 11759 of each block are at full level.
        for (int64_t i = 240; i <= 12000 - 241; ++i) {
            ASSERT_NEAR(at(i), 0.5f, 2e-7) << i;
        }
    }
}

TEST_F(ExportEngineTest, musicDucksUnderSpeechAndRunsOnAlone) {
    writeWav(source, {std::vector<float>(2 * kRate, 0.5f), std::vector<float>(2 * kRate, 0.5f)}, kRate);
    writeWav(audio + QStringLiteral("/m.wav"), {std::vector<float>(4 * kRate, 0.1f)}, kRate);
    BGMClip clip;
    clip.fileName = QStringLiteral("m.wav");
    clip.duration = 3;
    clip.duckAmount = 0.7;
    const QString target = root + QStringLiteral("/duck.wav");
    // The programme is one 1 s block, but the 3 s clip makes the output 3 s long.
    ExportEngine::exportAudio(source, {block(0, 1)}, ExportFormat::wav, target, std::nullopt, 1.0, {clip},
                              audio);
    const Channels out = readWithSndfile(target);
    ASSERT_EQ(out[0].size(), size_t(3 * kRate));
    // At 0.5 s the steady 0.5 programme has driven presence to 1, so the music is 0.1 × (1 − 0.82
    // × 0.7) = 0.0426 on top of the programme.
    EXPECT_NEAR(out[0][24000], 0.5f + 0.1f * (1 - 0.82f * 0.7f), 1e-6); // under speech
    // 1.5 s after the programme ends the envelope has released fully, so the mono music reaches
    // both channels at full level.
    EXPECT_NEAR(out[1][size_t(2.5 * kRate)], 0.1f, 1e-6);               // after the release
    // The block's fade makes frame 0 of the programme silent, so nothing has ducked the music yet.
    EXPECT_NEAR(out[0][0], 0.1f, 1e-6);                                 // before the attack
}

TEST_F(ExportEngineTest, editsWithoutSpeech) {
    writeWav(audio + QStringLiteral("/m.wav"), {std::vector<float>(kRate, 0.1f)}, kRate);
    TranscriptBlock gone = block(0, 1);
    gone.isDeleted = true;
    BGMClip clip;
    clip.fileName = QStringLiteral("m.wav");
    clip.startTime = 0.25;
    clip.duration = 0.5;
    BGMClip muted = clip;
    muted.isMuted = true;
    muted.duration = 2;

    const QString empty = root + QStringLiteral("/empty.wav");
    ExportEngine::exportAudio(source, {gone}, ExportFormat::wav, empty, std::nullopt, 1.0, {}, std::nullopt);
    // With every block deleted and no music, the file exists but has no frames.
    EXPECT_EQ(AudioFileReader(empty).frameCount(), 0);

    const QString onlyMusic = root + QStringLiteral("/music.wav");
    ExportEngine::exportAudio(source, {gone}, ExportFormat::wav, onlyMusic, std::nullopt, 1.0, {clip, muted},
                              audio);
    const Channels out = readWithSndfile(onlyMusic);
    // The live clip ends at 0.75 s = 36000 frames. The muted clip lasts 2 s but does not lengthen
    // the output.
    ASSERT_EQ(out[0].size(), size_t(0.75 * kRate));
    // Nothing plays before the clip starts at 0.25 s (frame 12000).
    EXPECT_EQ(out[0][11999], 0.0f);
    EXPECT_NEAR(out[1][12000], 0.1f, 1e-6);
}

TEST_F(ExportEngineTest, monoRecordingGivesMonoFile) {
    writeWav(source, {left}, kRate);
    const QString target = root + QStringLiteral("/mono.wav");
    ExportEngine::exportAudio(source, {block(0, 1)}, ExportFormat::wav, target, std::nullopt, 1.0, {},
                              std::nullopt);
    const Channels out = readWithSndfile(target);
    ASSERT_EQ(out.size(), 1u);
    // Frame 1000 is past the 240-frame fade-in, so it equals the source sample.
    EXPECT_NEAR(out[0][1000], left[1000], 2e-7);
}

TEST_F(ExportEngineTest, m4aHasTheSameFramesAsTheWav) {
    const QList<TranscriptBlock> blocks{block(0.125, 0.625), block(1.5, 2.5)};
    const QString wav = root + QStringLiteral("/a.wav");
    const QString m4a = root + QStringLiteral("/a.m4a");
    ExportEngine::exportAudio(source, blocks, ExportFormat::wav, wav, std::nullopt, 1.0, {}, std::nullopt);
    ExportEngine::exportAudio(source, blocks, ExportFormat::m4a, m4a, std::nullopt, 1.0, {}, std::nullopt);
    AudioFileReader reference(wav);
    AudioFileReader coded(m4a);
    EXPECT_EQ(coded.fileSettings().container, AudioContainer::m4a);
    EXPECT_EQ(coded.sampleRate(), kRate);
    EXPECT_EQ(coded.channelCount(), 2);
    // The AAC file must decode to exactly as many frames as the WAV, so the sample-by-sample
    // comparison below lines up.
    ASSERT_EQ(coded.frameCount(), reference.frameCount());
    AudioBuffer x(2, reference.frameCount()), y(2, reference.frameCount());
    reference.read(x);
    coded.read(y);
    double error = 0, signal = 0;
    for (int c = 0; c < 2; ++c) {
        for (int64_t i = 0; i < x.frameLength(); ++i) {
            const double d = double(x.channel(c)[i]) - y.channel(c)[i];
            error += d * d;
            signal += double(x.channel(c)[i]) * x.channel(c)[i];
        }
    }
    // A signal-to-error ratio above 20 dB means the error energy is under 1 % of the signal
    // energy.
    EXPECT_GT(10 * std::log10(signal / error), 20.0); // AAC at 192 kbit/s keeps the mix
}

TEST_F(ExportEngineTest, soundBlocksAreOpenedOnlyInsideTheAudioFolder) {
    writeWav(root + QStringLiteral("/outside.wav"), {std::vector<float>(kRate, 0.5f)}, kRate);
    TranscriptBlock escape = block(0, 0.5);
    escape.sourceFileName = QStringLiteral("../outside.wav");
    TranscriptBlock missing = block(0, 0.5);
    missing.sourceFileName = QStringLiteral("missing.wav");
    const QString target = root + QStringLiteral("/safe.wav");
    ExportEngine::exportAudio(source, {escape, missing, block(0, 0.25)}, ExportFormat::wav, target,
                              std::nullopt, 1.0, {}, audio);
    // The block pointing outside the folder and the one naming a missing file are both dropped,
    // leaving 0.25 s = 12000 frames.
    EXPECT_EQ(readWithSndfile(target)[0].size(), 12000u); // only the block of the main recording
}

TEST_F(ExportEngineTest, cancelAndFailureLeaveNothingHalfWritten) {
    const QString target = root + QStringLiteral("/keep.wav");
    writeWav(target, {std::vector<float>(100, 0.25f)}, kRate);
    const QList<TranscriptBlock> blocks{block(0, 2.5)};

    std::atomic<bool> cancel{false};
    ExportControl control;
    control.cancel = &cancel;
    // The first progress report raises the cancel flag, so the export stops after it has started.
    control.progress = [&](double) { cancel = true; };
    EXPECT_EQ(ExportEngine::exportAudio(source, blocks, ExportFormat::wav, target, std::nullopt, 1.0, {},
                                        std::nullopt, control),
              ExportOutcome::cancelled);
    // The target already held a 100-frame file; a cancelled export must leave it as it was.
    EXPECT_EQ(readWithSndfile(target)[0].size(), 100u); // the earlier file is untouched
    EXPECT_EQ(filesIn(root), QStringList{QStringLiteral("keep.wav")});

    // An unreadable source and a folder that does not exist fail with the media layer's error.
    EXPECT_THROW(ExportEngine::exportAudio(root + QStringLiteral("/none.wav"), blocks, ExportFormat::wav,
                                           target, std::nullopt, 1.0, {}, std::nullopt),
                 MediaError);
    // The folder `no` does not exist, so the target cannot be written.
    EXPECT_THROW(ExportEngine::exportAudio(source, blocks, ExportFormat::m4a,
                                           root + QStringLiteral("/no/x.m4a"), std::nullopt, 1.0, {},
                                           std::nullopt),
                 MediaError);
    // Neither failure left a temporary file or a target behind.
    EXPECT_EQ(filesIn(root), QStringList{QStringLiteral("keep.wav")});

    // A whole export replaces it.
    ExportEngine::exportAudio(source, blocks, ExportFormat::wav, target, std::nullopt, 1.0, {}, std::nullopt);
    // 2.5 s = 120000 frames, replacing the 100-frame file.
    EXPECT_EQ(readWithSndfile(target)[0].size(), size_t(2.5 * kRate));
}

// A source that fails while the export is under way (cut short behind its header, while chunks read before
// are still being mixed and written): the failure of reading reaches the caller as the media error, after
// the chunks before it, and the target and the folder are as they were.
TEST_F(ExportEngineTest, aReadFailureInTheMiddleFailsTheExportAndLeavesNothingBehind) {
    // Twenty buffers of mono at 8 kHz: far more than the stages hold between them.
    const int rate = 8000;
    // Sized from the engine's own buffer length, so the file outlasts whatever the stages have
    // read ahead when the cut happens.
    const int64_t frames = 20 * ExportEngine::bufferFrames;
    const QString long16 = audio + QStringLiteral("/long.wav");
    writeWav(long16, {noise(0.3, long(frames), 9)}, rate, 16);
    const QString target = root + QStringLiteral("/keep.wav");
    writeWav(target, {std::vector<float>(100, 0.25f)}, kRate);
    const QStringList before = filesIn(root);

    bool cut = false;
    ExportControl control;
    // The first progress report truncates the source to 4096 bytes, just past its header; `cut`
    // records whether the truncation succeeded. Reads after that point then fail.
    control.progress = [&](double) {
        if (!cut) {
            cut = QFile::resize(long16, 4096);
        }
    };
    try {
        ExportEngine::exportAudio(long16, {block(0, double(frames) / rate)}, ExportFormat::wav, target,
                                  std::nullopt, 1.0, {}, std::nullopt, control);
        // Reached only if exportAudio returned instead of throwing.
        ADD_FAILURE() << "the export did not fail";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.code(), int(MediaErrorCode::readFailed));
    }
    // Confirms the file really was truncated, so the failure came from the cut.
    EXPECT_TRUE(cut);
    EXPECT_EQ(readWithSndfile(target)[0].size(), 100u);
    // Compared with the listing taken before the export, so no temporary file is left.
    EXPECT_EQ(filesIn(root), before);
}

// Runs `job` to its end on the main thread's event loop; returns the outcome and the error text.
std::pair<ExportJob::Outcome, QString> runToEnd(ExportJob& job, ExportJob::Request request,
                                                std::vector<double>* progress = nullptr) {
    std::optional<std::pair<ExportJob::Outcome, QString>> result;
    // Connected before start() so that a finished signal delivered through the event loop is
    // caught.
    QObject::connect(&job, &ExportJob::finished, [&](ExportJob::Outcome o, const QString& e) {
        result = {o, e};
    });
    if (progress) {
        QObject::connect(&job, &ExportJob::progressChanged, [=](double f) { progress->push_back(f); });
    }
    // The request has to be accepted and the job has to report running at once; a second start
    // while it runs is refused.
    EXPECT_TRUE(job.start(std::move(request)));
    EXPECT_TRUE(job.isRunning());
    EXPECT_FALSE(job.start({})); // one run at a time
    QElapsedTimer timer;
    timer.start();
    // Spins the event loop (up to 20 ms a call) for at most 20 s; finished and progress signals
    // reach these lambdas through it.
    while (!result && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(result.has_value());
    EXPECT_FALSE(job.isRunning());
    // On a timeout this reports failed with an empty text, so the caller's checks fail as well.
    return result.value_or(std::pair{ExportJob::Outcome::failed, QString()});
}

TEST_F(ExportEngineTest, aFullDiskIsSaidToBeFullAndLeavesNothingBehind) {
    // The target's disk is full from the start, or fills up during the export.
    const QString tiny = root + QStringLiteral("/tiny");
    // A 512k tmpfs: a 3 s stereo export is larger than the whole filesystem.
    TinyFilesystem fs(tiny, QStringLiteral("512k"));
    if (!fs.mounted()) {
        GTEST_SKIP() << "no permission to mount a small filesystem here";
    }
    struct Case {
        ExportFormat format;
        qint64 room;
    };
    const QString target = tiny + QStringLiteral("/programme");
    // Each format is tried with no room at all and with some room (96 KiB for WAV, 16 KiB for
    // M4A), so the disk fills either at the start or part-way through.
    for (const Case& c : {Case{ExportFormat::wav, 0}, Case{ExportFormat::wav, 96 * 1024},
                          Case{ExportFormat::m4a, 0}, Case{ExportFormat::m4a, 16 * 1024}}) {
        const QString to = target + QLatin1Char('.') + ExportFormats::rawValue(c.format);
        SCOPED_TRACE(to.toStdString());
        SCOPED_TRACE(c.room);
        // Clears the previous case's filler first, so the earlier file can be written.
        fs.removeFillers();
        writeWav(to, {std::vector<float>(100, 0.25f)}, kRate); // an earlier export of the same name
        // The filler goes in after the earlier file, so exactly `room` bytes at most remain for
        // the export.
        fs.fill(c.room);
        ExportJob::Request request;
        request.source = source;
        request.blocks = {block(0, 3)};
        request.format = c.format;
        request.target = to;
        ExportJob job;
        const auto [outcome, error] = runToEnd(job, request);
        EXPECT_EQ(outcome, ExportJob::Outcome::failed);
        // The job's error text has to be the fixed message for a full disk, not a generic failure.
        EXPECT_EQ(error.toStdString(), "ディスクの空き容量が足りないため保存できませんでした。");
        EXPECT_EQ(readWithSndfile(to)[0].size(), 100u) << "the earlier file is untouched";
        // The names in the folder, joined by spaces, must be exactly the target's name alone.
        EXPECT_EQ(filesIn(tiny).join(QLatin1Char(' ')).toStdString(), QFileInfo(to).fileName().toStdString())
            << "no temporary file is left";
        // Removes the target so the next case starts with an empty filesystem apart from its own
        // files.
        QFile::remove(to);
    }
}

TEST_F(ExportEngineTest, jobReportsProgressOnTheMainThreadAndCanBeCancelled) {
    ExportJob::Request request;
    request.source = source;
    request.blocks = {block(0, 3)};
    request.target = root + QStringLiteral("/job.wav");
    request.audioDirectory = audio;
    std::vector<double> progress;
    {
        ExportJob job;
        const auto [outcome, error] = runToEnd(job, request, &progress);
        EXPECT_EQ(outcome, ExportJob::Outcome::completed) << error.toStdString();
        // The job's own progress property also ends at 1.
        EXPECT_EQ(job.progress(), 1.0);
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(readWithSndfile(request.target)[0].size(), size_t(3 * kRate));

    ExportJob failing;
    request.source = root + QStringLiteral("/none.wav");
    // A source that does not exist makes the job fail with a non-empty message.
    const auto [outcome, error] = runToEnd(failing, request);
    EXPECT_EQ(outcome, ExportJob::Outcome::failed);
    EXPECT_FALSE(error.isEmpty());

    // Cancelled before it starts writing: nothing new at the target, no temporary file.
    QFile::remove(request.target);
    request.source = source;
    ExportJob cancelled;
    // Cancels as soon as the job reports that it is running, before it can write anything.
    QObject::connect(&cancelled, &ExportJob::isRunningChanged, [&](bool running) {
        if (running) {
            cancelled.cancel();
        }
    });
    EXPECT_EQ(runToEnd(cancelled, request).first, ExportJob::Outcome::cancelled);
    EXPECT_FALSE(QFile::exists(request.target));
    // Only the Audio folder is left in root, and filesIn lists files only.
    EXPECT_EQ(filesIn(root), QStringList{});
}

// The job takes the editor's request: one that asks for loudness normalisation is normalised here as well,
// and the gain applied is told.
TEST_F(ExportEngineTest, jobNormalisesWhenTheRequestAsks) {
    ExportJob::Request request;
    request.source = source;
    request.blocks = {block(0, 3)};
    request.target = root + QStringLiteral("/plain.wav");
    ExportJob plain;
    EXPECT_EQ(runToEnd(plain, request).first, ExportJob::Outcome::completed);
    // Without normalisation the reported gain is exactly 0 dB.
    EXPECT_EQ(plain.lastResult().appliedGainDB, 0.0);

    request.target = root + QStringLiteral("/normalised.wav");
    request.normalizeLoudness = true;
    ExportJob normalised;
    EXPECT_EQ(runToEnd(normalised, request).first, ExportJob::Outcome::completed);
    const double gain = normalised.lastResult().appliedGainDB;
    EXPECT_FALSE(normalised.lastResult().loudnessFailure);
    // The normalised export applied a cut of more than 1 dB.
    ASSERT_LT(gain, -1.0) << "a sine at half scale is far above the target";
    const auto before = readWithSndfile(root + QStringLiteral("/plain.wav"));
    const auto after = readWithSndfile(request.target);
    ASSERT_EQ(after[0].size(), before[0].size());
    // Frame 48007 lies inside the single 3 s block, far from its 240-frame fades.
    const size_t frame = kRate + 7; // away from the block's fades
    // Every sample is scaled by 10^(gain/20); for example, −6 dB multiplies by about 0.501.
    EXPECT_NEAR(after[0][frame], before[0][frame] * std::pow(10.0, gain / 20), 1e-4);
}

// Exports whose every sample is pinned by a digest: blocks several buffers long, the equaliser's memories
// carried across buffers and blocks (a channel left out of one block by its gain keeps them), sounds of
// another channel count, ducked and faded music running on after the programme, two lane groups of
// equalisers with solo, two groups filtered side by side on two threads, and the mono mix. Any change in the
// order of the arithmetic changes a digest.
TEST_F(ExportEngineTest, exportedSamplesMatchTheirPinnedDigests) {
    // Speech-like bursts: channel c speaks in every fourth half second, a quiet room tone otherwise.
    const auto microphones = [](int channels, int seconds) {
        Channels out;
        for (int c = 0; c < channels; ++c) {
            std::vector<float> loud = noise(0.3, long(seconds) * kRate, unsigned(11 + c));
            for (size_t i = 0; i < loud.size(); ++i) {
                const size_t half = i / size_t(kRate / 2);
                if (half % size_t(channels) != size_t(c)) {
                    loud[i] *= 0.01f;
                }
            }
            out.push_back(std::move(loud));
        }
        return out;
    };
    // The sound and music sources use other sample widths and channel counts than the recordings:
    // a 0.5 s mono 24-bit sound, a 1 s stereo 16-bit bed and a 1 s mono 24-bit sting.
    writeWav(audio + QStringLiteral("/sfx.wav"), {noise(0.4, kRate / 2, 5)}, kRate, 24);
    writeWav(audio + QStringLiteral("/bed.wav"), {sine(220, 0.2, kRate, kRate), sine(330, 0.2, kRate, kRate)},
             kRate, 16);
    writeWav(audio + QStringLiteral("/sting.wav"), {sine(880, 0.3, kRate, kRate)}, kRate, 24);

    const auto strips = [](int channels, const std::vector<int>& soloed) {
        QList<ChannelStrip> list = ChannelStrip::defaultStrips(channels);
        for (int c = 0; c < channels; ++c) {
            // Pans spread evenly from −0.8 to 0.8; four channels give −0.8, −0.27, 0.27 and 0.8.
            // The max() keeps a single channel from dividing by zero, so it is panned to −0.8.
            list[c].pan = -0.8 + 1.6 * c / std::max(channels - 1, 1);
            list[c].gain = 0.7 + 0.1 * c;
            // Bass is 3, 2, 0, 0, −1 … for channels 0 to 4; mid runs −2, −1, 0, …; treble is 0 on
            // channels 1, 4 and 7, and 4 elsewhere.
            list[c].eqBass = c == 2 ? 0 : 3 - c;
            list[c].eqMid = -2 + c;
            list[c].eqTreble = c % 3 == 1 ? 0 : 4;
            list[c].isSolo = std::find(soloed.begin(), soloed.end(), c) != soloed.end();
        }
        return list;
    };
    // The 1 s stereo bed loops over 7.5 s from 0.2 s, with a 0.5 s fade-in and a 1 s fade-out, and
    // is ducked by 0.7.
    BGMClip bed;
    bed.fileName = QStringLiteral("bed.wav");
    bed.startTime = 0.2;
    bed.duration = 7.5;
    bed.loops = true;
    bed.gain = 0.4;
    bed.fadeIn = 0.5;
    bed.fadeOut = 1.0;
    bed.duckAmount = 0.7;
    BGMClip sting;
    sting.fileName = QStringLiteral("sting.wav");
    sting.startTime = 2.0;
    sting.duration = 1.0;
    sting.gain = 0.8;
    sting.duckAmount = 1.0;

    // Channel 1 has a gain of 0 in this block only, and is back in `second`.
    TranscriptBlock first = block(0, 3.2);
    first.channelGains = QList<double>{1.2, 0.0, 1.0, 0.9};
    TranscriptBlock cut = block(3.2, 3.5);
    cut.isDeleted = true;
    // A mono sound placed into multi-channel programmes.
    TranscriptBlock sound = block(0, 0.5);
    sound.sourceFileName = QStringLiteral("sfx.wav");
    // Starts at 3.0 s, before the 3.2 s where `first` ends, so these source frames are exported
    // twice.
    TranscriptBlock second = block(3.0, 4.0);
    second.channelGains = QList<double>{0.5, 1.5, 1.0, 1.0};

    struct Case {
        const char* name;
        Channels source;
        QList<TranscriptBlock> blocks;
        std::optional<QList<ChannelStrip>> strips;
        QList<BGMClip> music;
        bool withFolder;
        const char* digest;
    };
    const Case cases[] = {
        {"four microphones, a sound and ducked music",
         microphones(4, 4),
         {first, cut, sound, second},
         strips(4, {}),
         {bed, sting},
         true,
         "475726a7f87477eb65e6d1fed73d32c79d8526a6bce59a62bf5b8b3958e53ad8"},
        {"six channels, two soloed, no music",
         microphones(6, 3),
         {block(0.1, 2.9), block(0.5, 1.0)},
         strips(6, {1, 4}),
         {},
         false,
         "9de861571eb2f73c794a91f8495092090fc570da8313dc2135838cb18c1ab72b"},
        {"mono with music",
         microphones(1, 4),
         {block(0, 1.6), block(2.0, 3.8)},
         strips(1, {}),
         {bed},
         true,
         "b64df77eb0af639fdf5388c3ec8154ffa7a9c48be9096aa941708804ce8ee0ef"},
        {"eight channels, all equalised, two groups at once",
         microphones(8, 3),
         {block(0.0, 2.9)},
         strips(8, {}),
         {bed},
         true,
         "08f38878fa49c10cce583c72d4610700474007839183457094441d8c8501542b"},
        {"no strips stored",
         microphones(2, 2),
         {block(0.25, 1.75)},
         std::nullopt,
         {},
         false,
         "934458cc8f3cf0254611858c51e0bbd86b4629d815bcbb6f4a19a12a99b1bf66"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the source with its own 24-bit recording.
        writeWav(source, c.source, kRate, 24);
        const QString target = root + QStringLiteral("/pinned.wav");
        // The music folder is passed only in the cases that need it; without it there is no music
        // at all.
        ASSERT_EQ(ExportEngine::exportAudio(source, c.blocks, ExportFormat::wav, target, c.strips, 0.9,
                                            c.music, c.withFolder ? std::optional(audio) : std::nullopt),
                  ExportOutcome::completed);
        const Channels written = readWithSndfile(target);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // The digest covers each channel's float samples as stored in memory, channel after
        // channel.
        for (const std::vector<float>& channel : written) {
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(channel.data()),
                                        qsizetype(channel.size() * sizeof(float))));
        }
        EXPECT_EQ(hash.result().toHex().toStdString(), c.digest)
            << written.size() << " channels of " << written[0].size() << " frames";
    }
}

TEST(ExportFormatTest, rawValuesAndLabels) {
    EXPECT_EQ(ExportFormats::allCases(), (QList<ExportFormat>{ExportFormat::wav, ExportFormat::m4a}));
    EXPECT_EQ(ExportFormats::rawValue(ExportFormat::m4a), QStringLiteral("m4a"));
    EXPECT_EQ(ExportFormats::fromRawValue(QStringLiteral("wav")), ExportFormat::wav);
    // An unknown raw value gives no format rather than a default.
    EXPECT_EQ(ExportFormats::fromRawValue(QStringLiteral("mp3")), std::nullopt);
    EXPECT_EQ(ExportFormats::label(ExportFormat::wav), QStringLiteral("WAV(無圧縮 24bit)"));
    EXPECT_EQ(ExportFormats::label(ExportFormat::m4a), QStringLiteral("M4A(AAC 192kbps)"));
    EXPECT_EQ(ExportError(ExportErrorCode::bufferAllocation).localizedDescription(),
              QStringLiteral("バッファを確保できません"));
}

TEST(ExportEngineDurationTest, editedDurationCountsEveryBlockNotDeleted) {
    TranscriptBlock deleted = block(0, 5);
    deleted.isDeleted = true;
    TranscriptBlock backwards = block(3, 2);
    EXPECT_DOUBLE_EQ(
        ExportEngine::editedDuration({block(0, 2), deleted, block(5, 5.01), backwards, block(7, 8)}), 3.01);
    // An empty list gives 0.
    EXPECT_EQ(ExportEngine::editedDuration({}), 0.0);
}

} // namespace

} // namespace export_engine_test
