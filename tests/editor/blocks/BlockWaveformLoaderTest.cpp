/*
 * Checks BlockWaveformLoader's peaks against a reference built here, using ffmpeg both to make
 * test audio from expressions and to decode it to raw floats. Each peak is the largest absolute
 * sample over all channels in a slice of frames. The tests cover range clipping, slice counts,
 * nearby requests sharing a cache entry, failures left uncached, same-named files in different
 * folders, and long ranges read in parts. The fixture clears the loader's cache before each test
 * and gives it a fresh temporary folder.
 */
#include "editor/blocks/BlockWaveformLoader.h"

#include "support/AwaitFuture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Runs ffmpeg quietly and overwrites outputs; a timeout, a crash or a non-zero exit returns false
// and leaves output untouched.
bool ffmpeg(const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess p;
    p.start("ffmpeg", QStringList{"-v", "error", "-y"} + arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        return false;
    }
    if (output) {
        *output = p.readAllStandardOutput();
    }
    return true;
}

// A file made by ffmpeg from an expression per channel.
QString makeAudio(const QString& path, const QString& expression, double seconds, const QStringList& codec) {
    // aevalsrc takes one expression per channel, separated by |, at 48 kHz for the given seconds;
    // the codec arguments choose the stored format.
    const bool ok = ffmpeg(
        QStringList{"-f", "lavfi", "-i", QString("aevalsrc=%1:s=48000:d=%2").arg(expression).arg(seconds)} +
        codec + QStringList{path});
    EXPECT_TRUE(ok) << path.toStdString();
    return path;
}

// Peaks computed here from ffmpeg's own decode of the file to 32-bit float samples. The command-line decode
// of an M4A keeps the padding of the last AAC packet: only the file's `seconds` are counted.
QList<float> referencePeaks(const QString& path, int channels, double seconds, double start, double end,
                            int bins) {
    QByteArray raw;
    EXPECT_TRUE(ffmpeg({"-i", path, "-f", "f32le", "-acodec", "pcm_f32le", "-"}, &raw));
    // The bytes are interleaved 32-bit floats, so frame f of channel c is at index f * channels +
    // c.
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    const int64_t frames =
        std::min<int64_t>(raw.size() / int64_t(sizeof(float)) / channels, int64_t(seconds * 48000));
    // The range is clipped to the file: a negative start begins at frame 0, and an end past the
    // file stops at its last frame.
    const int64_t first = std::max<int64_t>(0, int64_t(start * 48000));
    const int64_t last = std::min<int64_t>(frames, int64_t(end * 48000));
    const int64_t count = last - first;
    // Slice length is count / bins, at least 1. For 2.5 to 9.0 s in a 3 s file, the range is
    // 120000 to 144000, so 24000 frames give 171 per slice: 140 full slices and a remainder of 60.
    const int64_t per = std::max<int64_t>(1, count / bins);
    QList<float> out;
    float m = 0;
    int64_t in = 0;
    for (int64_t f = first; f < last; ++f) {
        for (int c = 0; c < channels; ++c) {
            m = std::max(m, std::fabs(samples[f * channels + c]));
        }
        if (++in == per) {
            out << m;
            m = 0;
            in = 0;
        }
    }
    // A leftover shorter than one slice becomes one more value, so the result can hold bins + 1
    // values.
    if (in > 0) {
        out << m;
    }
    return out;
}

void expectNear(const QList<float>& a, const QList<float>& b, float tolerance) {
    ASSERT_EQ(a.size(), b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        ASSERT_NEAR(a[i], b[i], tolerance) << "value " << i;
    }
}

QList<float> peaks(const QString& path, double start, double end, int bins) {
    return TestSupport::await(BlockWaveformLoader::peaks(path, SourceTime(start), SourceTime(end), bins));
}

} // namespace

class BlockWaveformLoaderTest : public ::testing::Test {
protected:
    // The loader's cache is static and outlives each test, so it is cleared to keep one test's
    // entries from answering another's requests.
    void SetUp() override { BlockWaveformLoader::clearCache(); }
    QString folder = TestSupport::makeTemporaryFolder("peaks");
};

TEST_F(BlockWaveformLoaderTest, wavAndM4APeaksMatchADirectDecode) {
    // Left channel silent, right channel a swelling tone; a negative spike of -0.7 at 1.5 s on the left.
    const QString expr = "'if(between(t,1.5,1.5001),-0.7,0)|0.5*sin(2*PI*330*t)*t/3'";
    const QString wav = makeAudio(folder + "/take.wav", expr, 3.0, {"-c:a", "pcm_f32le"});
    const QString m4a = makeAudio(folder + "/take.m4a", expr, 3.0, {"-c:a", "aac", "-b:a", "192k"});
    struct Case {
        double start;
        double end;
        int bins;
    };
    // The cases are the whole file, an inner range, an end past the file and a start before it.
    for (const Case& c :
         {Case{0.0, 3.0, 140}, Case{0.37, 2.61, 120}, Case{2.5, 9.0, 140}, Case{-1.0, 0.4, 7}}) {
        SCOPED_TRACE(testing::Message() << c.start << " … " << c.end << " in " << c.bins);
        expectNear(peaks(wav, c.start, c.end, c.bins), referencePeaks(wav, 2, 3.0, c.start, c.end, c.bins),
                   1e-6f);
        // The AAC-coded file is compared with a looser tolerance than the float WAV.
        expectNear(peaks(m4a, c.start, c.end, c.bins), referencePeaks(m4a, 2, 3.0, c.start, c.end, c.bins),
                   1e-4f);
    }
    // One bin over 1.45 to 1.55 s must catch the -0.7 spike on the left channel as its absolute
    // value; the right channel stays below it there.
    const QList<float> around = peaks(wav, 1.45, 1.55, 1);
    ASSERT_EQ(around.size(), 1);
    EXPECT_NEAR(around[0], 0.7f, 1e-6f);
}

TEST_F(BlockWaveformLoaderTest, sliceCountsOfTheShortRemainder) {
    const QString wav = makeAudio(folder + "/count.wav", "0.25", 4.0, {"-c:a", "pcm_s16le"});
    // 144000 frames with 140 bins: 1028 per slice, 140 full slices and one of 80 frames.
    EXPECT_EQ(peaks(wav, 0.0, 3.0, 140).size(), 141);
    // 100 frames and 250 frames with 140 bins: one value per frame.
    EXPECT_EQ(peaks(wav, 1.0, 1.0 + 100 / 48000.0 + 1e-9, 140).size(), 100);
    EXPECT_EQ(peaks(wav, 2.0, 2.0 + 250 / 48000.0 + 1e-9, 140).size(), 250)
        << "1.0 … 1.005 would share the entry of 1.0 … 1.002";
    EXPECT_TRUE(peaks(wav, 2.0, 1.0, 140).isEmpty()) << "an end before the start";
    EXPECT_TRUE(peaks(wav, 5.0, 6.0, 140).isEmpty()) << "after the end of the file";
}

TEST_F(BlockWaveformLoaderTest, nearbyRequestsShareOneEntryAndFailuresAreNotCached) {
    const QString wav = makeAudio(folder + "/share.wav", "0.5*sin(2*PI*100*t)", 5.0, {"-c:a", "pcm_s16le"});
    // Starts of 2.51 and 2.59 and ends of 4.0 and 4.05 fall close enough to share one cache entry,
    // which the equal result and the unchanged count confirm.
    const QList<float> first = peaks(wav, 2.51, 4.0, 50);
    EXPECT_EQ(BlockWaveformLoader::cachedEntryCount(), 1);
    EXPECT_EQ(peaks(wav, 2.59, 4.05, 50), first) << "answered from the cache";
    EXPECT_EQ(BlockWaveformLoader::cachedEntryCount(), 1);

    QFile broken(folder + "/broken.wav");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("RIFF not really");
    broken.close();
    // Neither a file that isn't audio nor a missing file adds an entry, so the count stays at 1.
    EXPECT_TRUE(peaks(broken.fileName(), 0, 1, 10).isEmpty());
    EXPECT_TRUE(peaks(folder + "/missing.wav", 0, 1, 10).isEmpty());
    EXPECT_EQ(BlockWaveformLoader::cachedEntryCount(), 1);
}

// The cache used to be keyed on the file name alone: a second project's "take.wav" showed the first one's
// peaks.
TEST_F(BlockWaveformLoaderTest, twoFilesOfTheSameNameNeverSharePeaks) {
    QDir().mkpath(folder + "/a.corvale/Audio");
    QDir().mkpath(folder + "/b.corvale/Audio");
    const QString loud = makeAudio(folder + "/a.corvale/Audio/take.wav", "0.9", 2.0, {"-c:a", "pcm_s16le"});
    const QString quiet = makeAudio(folder + "/b.corvale/Audio/take.wav", "0.1", 2.0, {"-c:a", "pcm_s16le"});
    // With the same name, range and bins, the keys must still differ, so the key depends on more
    // than the file name.
    EXPECT_NE(BlockWaveformLoader::cacheKey(loud, SourceTime(0), SourceTime(1), 10),
              BlockWaveformLoader::cacheKey(quiet, SourceTime(0), SourceTime(1), 10));
    const QList<float> a = peaks(loud, 0, 1, 10);
    const QList<float> b = peaks(quiet, 0, 1, 10);
    ASSERT_EQ(a.size(), 10);
    ASSERT_EQ(b.size(), 10);
    EXPECT_NEAR(a[0], 0.9f, 1e-3f);
    EXPECT_NEAR(b[0], 0.1f, 1e-3f);
}

TEST_F(BlockWaveformLoaderTest, longRangesReadInPartsGiveTheSameValues) {
    // Longer than the range that is divided between readers (8 Mi frames at 48 kHz is about 175 s).
    const QString wav =
        makeAudio(folder + "/long.wav", "'0.8*sin(2*PI*3*t)*sin(2*PI*0.01*t)'", 200.0, {"-c:a", "pcm_s16le"});
    // Both a full read and an offset start with an odd bin count must match the single sequential
    // reference decode to 1e-6.
    expectNear(peaks(wav, 0.0, 200.0, 2400), referencePeaks(wav, 1, 200.0, 0.0, 200.0, 2400), 1e-6f);
    expectNear(peaks(wav, 3.3, 199.0, 997), referencePeaks(wav, 1, 200.0, 3.3, 199.0, 997), 1e-6f);
}
