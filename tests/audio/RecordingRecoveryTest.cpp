// Takes that never ended: a recorder killed mid-take leaves both files readable up to about the last
// second, and the repair on the next start brings the headers up to everything on disk.

#include "audio/RecordingRecovery.h"

#include "AudioTestUtil.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "support/SanitizerPace.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// Reads the frame count the file's header states, so comparing it before and after a repair shows
// whether the header was updated.
int64_t framesOf(const QString& path) {
    return AudioFileReader(path).frameCount();
}

// Writes `frames` frames of a ramp as 16-bit stereo through checkpoints, never finishing the file, as a
// killed recorder would leave it.
void writeInterrupted(const QString& path, int64_t frames, int64_t checkpointAt) {
    // Left channel is a ramp i % 1000 / 2000, from 0 up to 0.4995, repeating every 1000 frames;
    // the right channel is its negative. For example, frame 3999 gives 999 / 2000 = 0.4995 on the
    // left.
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) {
        left[size_t(i)] = float(i % 1000) / 2000.0f;
        right[size_t(i)] = -left[size_t(i)];
    }
    // 16-bit stereo makes each frame 4 bytes, which the header arithmetic in the tests relies on.
    AudioFileWriter writer(path, AudioFileSettings::wav(48000, 2, SampleEncoding::int16), true);
    const float* first[2] = {left.data(), right.data()};
    writer.write(first, checkpointAt);
    // The checkpoint between the two writes makes the header state checkpointAt frames before the
    // rest is written.
    writer.checkpoint();
    const float* rest[2] = {left.data() + checkpointAt, right.data() + checkpointAt};
    writer.write(rest, frames - checkpointAt);
    writer.checkpoint();
}

} // namespace

TEST(RecordingRecovery, repairStatesEveryWholeFrameOnDisk) {
    const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("repair"));
    const QString path = folder + QStringLiteral("/rec-1.wav");
    // A file whose header states 1000 frames, followed by 3000 more frames and half a frame.
    writeInterrupted(path, 4000, 1000);
    // Now cut the header back to what the first checkpoint stated.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray head = file.read(512);
        // Finds the data chunk's id in the first 512 bytes; its 32-bit little-endian byte count
        // follows the four id bytes.
        const qsizetype data = head.indexOf("data");
        ASSERT_GT(data, 0);
        // 1000 frames × 2 channels × 2 bytes = 4000 bytes, the size the first checkpoint stated.
        const uint32_t bytes = 1000 * 4;
        // Little-endian bytes of the count, as RIFF stores sizes.
        char word[4] = {char(bytes), char(bytes >> 8), char(bytes >> 16), char(bytes >> 24)};
        file.seek(data + 4);
        file.write(word, 4);
        file.seek(file.size());
        // Two bytes are half of a 4-byte frame, so the repair must drop them and count 4000 whole
        // frames, not round up.
        file.write("\x01\x02", 2); // half a frame
    }
    // The header now understates the file: 1000 frames stated, 4000 whole frames on disk.
    EXPECT_EQ(framesOf(path), 1000);
    QString problem;
    // repairWav returns the frame count it wrote into the header; on failure `problem` holds the
    // reason, printed with the failure.
    EXPECT_EQ(RecordingRecovery::repairWav(path, &problem), 4000) << problem.toStdString();
    EXPECT_EQ(framesOf(path), 4000);
    const AudioTest::Channels got = AudioTest::readWithSndfile(path);
    // The tolerance is one 16-bit step (1/32768); frame 3999 of the ramp is 0.4995 on the left.
    EXPECT_NEAR(got[0][3999], float(3999 % 1000) / 2000.0f, 1.0 / 32768);
    EXPECT_NEAR(got[1][3999], -float(3999 % 1000) / 2000.0f, 1.0 / 32768);

    // Not a WAV: left alone.
    const QString text = folder + QStringLiteral("/note.wav");
    QFile note(text);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("hello, this is no audio");
    note.close();
    // A file without a RIFF/WAV header yields -1.
    EXPECT_EQ(RecordingRecovery::repairWav(text), -1);
    // 23 is the length of the text written, so the file was neither truncated nor extended.
    EXPECT_EQ(QFileInfo(text).size(), 23);
}

TEST(RecordingRecovery, aRiffTakeThatOutgrewFourGigabytesBecomesRf64) {
    const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("rf64"));
    const QString path = folder + QStringLiteral("/rec-big.wav");
    {
        // 12 channels of 24-bit samples make each frame 36 bytes.
        AudioFileWriter writer(path, AudioFileSettings::wav(48000, 12, SampleEncoding::int24), true);
        std::vector<float> samples(4800, 0.1f);
        std::vector<const float*> channels(12, samples.data());
        writer.write(channels.data(), 4800);
        writer.checkpoint();
        writer.finish();
    }
    // The take went on past 4 GiB before the process died: a sparse tail stands in for the samples.
    const qint64 big = (qint64(1) << 32) + 36 * 1000 + 7;
    ASSERT_TRUE(QFile::resize(path, big));
    ASSERT_EQ(QFileInfo(path).size(), big);
    const int64_t frames = RecordingRecovery::repairWav(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(512);
    const qsizetype data = head.indexOf("data");
    // Whole frames after the data chunk's 8-byte id and size, with integer division dropping the
    // trailing 7 bytes.
    EXPECT_EQ((big - (data + 8)) / 36, frames);
    EXPECT_TRUE(head.startsWith("RF64"));
    EXPECT_EQ(framesOf(path), frames) << "libsndfile reads the repaired RF64 header";
    // Truncates the multi-gigabyte file so it does not outlive the test.
    QFile::resize(path, 0);
}

TEST(RecordingRecovery, markersListTheUnfinishedTakesAndRecoveryKeepsEveryFile) {
    const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("markers"));
    const QString main = folder + QStringLiteral("/rec-2.wav");
    // The safety copy's name swaps the take's extension for .safety.wav, whatever the main format
    // is.
    EXPECT_EQ(RecordingRecovery::safetyCopyPath(folder + QStringLiteral("/rec-1.m4a")),
              folder + QStringLiteral("/rec-1.safety.wav"));
    // With checkpointAt equal to frames the second write is empty, so the header states all 2000
    // frames.
    writeInterrupted(main, 2000, 2000);
    writeInterrupted(RecordingRecovery::safetyCopyPath(main), 2000, 2000);
    // writeMarker returns the marker's path, or an empty string if it could not be written.
    const QString marker = RecordingRecovery::writeMarker(main, RecordingRecovery::safetyCopyPath(main));
    ASSERT_FALSE(marker.isEmpty());
    const QList<RecoveredTake> found = RecordingRecovery::unfinishedTakes(folder);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].mainPath, main);
    EXPECT_EQ(found[0].safetyPath, RecordingRecovery::safetyCopyPath(main));
    // Recovery repairs the take and removes its marker, while both audio files stay in place.
    const QList<RecoveredTake> recovered = RecordingRecovery::recoverUnfinishedTakes(folder);
    ASSERT_EQ(recovered.size(), 1);
    EXPECT_TRUE(recovered[0].repaired);
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(QFileInfo::exists(main));
    EXPECT_TRUE(QFileInfo::exists(RecordingRecovery::safetyCopyPath(main)));
    // With the marker gone, the take is no longer listed as unfinished.
    EXPECT_TRUE(RecordingRecovery::unfinishedTakes(folder).isEmpty());
}

TEST(RecordingRecovery, theRepairNeverCreatesAFile) {
    // A take whose files were removed (imported and deleted, or removed by hand) after its marker was left:
    // the repair skips what is missing and makes nothing in its place.
    const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("gone"));
    // One WAV and one M4A name, so both repair paths are checked against files that do not exist.
    for (const QString& name : {QStringLiteral("rec-gone.wav"), QStringLiteral("rec-gone.m4a")}) {
        SCOPED_TRACE(name.toStdString());
        const QString main = folder + QLatin1Char('/') + name;
        const QString safety = RecordingRecovery::safetyCopyPath(main);
        QString problem;
        EXPECT_EQ(RecordingRecovery::repairWav(main, &problem), -1);
        EXPECT_FALSE(problem.isEmpty());
        EXPECT_FALSE(RecordingRecovery::finalizeM4a(main));
        EXPECT_FALSE(QFileInfo::exists(main));
        // Neither repair leaves a temporary .part file behind.
        EXPECT_FALSE(QFileInfo::exists(main + QStringLiteral(".part")));

        // A marker naming two files that are absent, as left after the files were removed.
        ASSERT_FALSE(RecordingRecovery::writeMarker(main, safety).isEmpty());
        const QList<RecoveredTake> recovered = RecordingRecovery::recoverUnfinishedTakes(folder);
        ASSERT_EQ(recovered.size(), 1);
        EXPECT_EQ(recovered[0].usable, TakeAudio::none);
        EXPECT_FALSE(QFileInfo::exists(main));
        EXPECT_FALSE(QFileInfo::exists(safety));
        EXPECT_FALSE(QFileInfo::exists(RecordingRecovery::markerPath(main)))
            << "a take with nothing left to repair is done with";
    }
    // After both rounds nothing at all remains in the folder, markers included.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

namespace {

// The recorder's input: channel c is a sine of 220 × (c + 1) Hz at peak 0.5, from frame 0.
float recorderSample(int channel, int64_t frame) {
    // Phase advance per frame in radians; for channel 0, 2π × 220 / 48000 ≈ 0.0288.
    const double step = 2.0 * std::numbers::pi * 220.0 * (channel + 1) / 48000.0;
    // The phase is reduced to one period before the sine, keeping the argument small for large
    // frame numbers.
    return 0.5f * float(std::sin(std::fmod(step * double(frame), 2.0 * std::numbers::pi)));
}

} // namespace

TEST(RecordingRecovery, aRecorderKilledMidTakeLeavesReadableFiles) {
    if (TestSupport::underThreadSanitizer) {
        GTEST_SKIP()
            << "the recorder must keep the real pace of its input for three seconds, which the thread "
               "sanitizer's build does not";
    }
    struct Case {
        const char* format;
        int channels;
    };
    // WAV is checked with four channels, M4A with two.
    for (const Case& c : {Case{"wav", 4}, Case{"m4a", 2}}) {
        SCOPED_TRACE(c.format);
        const QString root = TestSupport::makeTemporaryFolder(QStringLiteral("killed"));
        QProcess recorder;
        // The recorder is a separate helper program, run with the folder, channel count and format
        // so it can be killed like a real process.
        recorder.start(QStringLiteral(ZS_RECORDING_TEST_RECORDER),
                       {root, QString::number(c.channels), QString::fromLatin1(c.format)});
        ASSERT_TRUE(recorder.waitForStarted(10000));
        // The helper prints the take's main path as its first line; if none comes, its standard
        // error explains why.
        ASSERT_TRUE(recorder.waitForReadyRead(10000)) << recorder.readAllStandardError().toStdString();
        const QString main = QString::fromLocal8Bit(recorder.readLine()).trimmed();
        ASSERT_FALSE(main.isEmpty());
        QElapsedTimer clock;
        clock.start();
        QThread::msleep(3200);
        // Elapsed time is measured rather than assumed, since the sleep can overshoot.
        const double ranSeconds = double(clock.elapsed()) / 1000.0;
        ::kill(pid_t(recorder.processId()), SIGKILL);
        recorder.waitForFinished(10000);
        EXPECT_EQ(recorder.exitStatus(), QProcess::CrashExit);

        const QString safety = RecordingRecovery::safetyCopyPath(main);
        EXPECT_TRUE(QFileInfo::exists(RecordingRecovery::markerPath(main))) << "the take is known unfinished";
        // Readable as the kill left them, up to about the last second.
        for (const QString& path : {main, safety}) {
            SCOPED_TRACE(path.toStdString());
            AudioFileReader reader(path);
            // For a 3.2 s run, each file must hold between 1.2 s and 3.7 s, that is 57600 to
            // 177600 frames.
            EXPECT_GE(double(reader.frameCount()) / 48000.0, ranSeconds - 2.0);
            EXPECT_LE(double(reader.frameCount()) / 48000.0, ranSeconds + 0.5);
        }
        if (QByteArray(c.format) == "wav") {
            // The take starts at a block boundary of the input, whichever block the engine began with.
            const AudioTest::Channels got = AudioTest::readWithSndfile(main);
            ASSERT_EQ(int(got.size()), c.channels);
            ASSERT_GT(got[0].size(), 4096u);
            int64_t start = -1;
            // Tries starts at multiples of 4096 frames, up to 200 blocks (about 17 s), matching
            // the first 64 samples of channel 0 within 1e-6.
            for (int64_t k = 0; k < 200 && start < 0; ++k) {
                bool same = true;
                for (size_t i = 0; i < 64 && same; ++i) {
                    same = std::abs(double(got[0][i]) - recorderSample(0, k * 4096 + int64_t(i))) < 1e-6;
                }
                // A mismatch resets start to -1 so the search goes on to the next block.
                start = same ? k * 4096 : -1;
            }
            ASSERT_GE(start, 0) << "the recorded signal is not the input's";
            double worst = 0;
            for (int ch = 0; ch < c.channels; ++ch) {
                for (size_t i = 0; i < got[size_t(ch)].size(); ++i) {
                    const double want = recorderSample(ch, start + int64_t(i));
                    worst = std::max(worst, std::abs(double(got[size_t(ch)][i]) - want));
                }
            }
            // The bound is one 24-bit step (2^-23) plus a little float rounding.
            EXPECT_LE(worst, 1.0 / 8388608 + 1e-7) << "every sample as fed";
        }
        // Frame count as the kill left the header, the baseline the repair may only grow (or, for
        // M4A, shrink by the priming).
        const int64_t before = framesOf(main);
        const QList<RecoveredTake> recovered =
            RecordingRecovery::recoverUnfinishedTakes(QFileInfo(main).absolutePath());
        ASSERT_EQ(recovered.size(), 1);
        EXPECT_TRUE(recovered[0].repaired) << recovered[0].problem.toStdString();
        // A WAV keeps every frame; an M4A loses only the encoder's priming (1024 frames) in front.
        EXPECT_GE(framesOf(main), QByteArray(c.format) == "wav" ? before : before - 1024);
        // The safety copy is kept and still holds audio after recovery.
        EXPECT_GT(framesOf(safety), 0);
        EXPECT_FALSE(QFileInfo::exists(RecordingRecovery::markerPath(main)));
    }
}
