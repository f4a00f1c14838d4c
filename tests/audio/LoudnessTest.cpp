// Integrated loudness against libebur128 on the same files, the exports' gain rule, and rewriting a file
// with a gain whole or not at all.

#include "AudioTestUtil.h"
#include "audio/AudioFileReader.h"
#include "audio/LoudnessNormalizer.h"
#include "audio/MediaError.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace loudness_test {

using namespace AudioTest;
namespace LN = LoudnessNormalizer;

namespace {

// The reference: libebur128's integrated loudness of a file read with libsndfile.
double referenceLoudness(const QString& path) {
    // libebur128 takes interleaved frames, but readWithSndfile returns one vector per channel, so
    // the loop builds a frame-major buffer where sample i of channel c sits at i × channels + c.
    // For example, frame 3 of the right channel of a stereo file lands at index 7. The rate comes
    // back through the pointer, and every channel is taken to be as long as channel 0.
    int rate = 0;
    const Channels ch = readWithSndfile(path, &rate);
    ebur128_state* st = ebur128_init(unsigned(ch.size()), unsigned(rate), EBUR128_MODE_I);
    std::vector<float> inter(ch.size() * ch[0].size());
    for (size_t i = 0; i < ch[0].size(); ++i) {
        for (size_t c = 0; c < ch.size(); ++c) {
            inter[i * ch.size() + c] = ch[c][i];
        }
    }
    // The count passed is in frames, not samples: ch[0].size() frames, each of ch.size()
    // interleaved values.
    ebur128_add_frames_float(st, inter.data(), ch[0].size());
    double lufs = 0;
    ebur128_loudness_global(st, &lufs);
    // ebur128_destroy takes the address of the pointer, so the state is released before the
    // loudness is returned.
    ebur128_destroy(&st);
    return lufs;
}

// Joins stretches end to end, so that one channel can hold parts at very different levels, one
// after another.
std::vector<float> concat(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

class LoudnessTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(m_dir).filePath(name); }
    // gtest builds a new fixture for each test, so this folder is made once per test, and path()
    // names every file inside it.
    QString m_dir = TestSupport::makeTemporaryFolder(QStringLiteral("loudness"));
};

} // namespace

TEST_F(LoudnessTest, referenceSineMeasuresMinus23AndAgreesWithLibebur128) {
    // A 1 kHz sine of amplitude 0.1 lasts 5 s at 48 kHz, so it fills many gating blocks. A
    // full-scale 1 kHz sine in one channel reads about −3.01 LUFS, so amplitude 0.1 (−20 dB) gives
    // about −23.01.
    writeWav(path("sine.wav"), {sine(1000, 0.1, 48000, 48000 * 5)}, 48000);
    const auto m = LN::measure(path("sine.wav"));
    EXPECT_NEAR(m.integratedLUFS, -23.0, 0.05);
    EXPECT_NEAR(m.integratedLUFS, referenceLoudness(path("sine.wav")), 0.1);
    // The peak of amplitude 0.1 is 20·log10(0.1) = −20 dB.
    EXPECT_NEAR(m.peakDB, -20.0, 0.01);
    // The exports raise it by about 7 dB; the peak bound would have allowed 19.
    EXPECT_NEAR(LN::normalizationGainDB(m), 7.0, 0.1);
}

TEST_F(LoudnessTest, gatedProgrammesAgreeWithLibebur128AtEveryRate) {
    // K-weighting coefficients depend on the sample rate, so the agreement is checked at three
    // rates.
    for (int rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        // Loud speech-like noise, a long near-silent stretch (absolute gate), a quiet stretch (relative
        // gate).
        const auto left = concat({noise(0.5, rate * 2, 1), noise(0.0003, rate * 3, 2),
                                  noise(0.03, rate * 2, 3), sine(300, 0.4, rate, rate)});
        // Both channels are 8 s long (2 + 3 + 2 + 1 s on the left, 2 + 3 + 2 + 1 s on the right),
        // as referenceLoudness needs, since it uses channel 0's length for all of them.
        const auto right =
            concat({sine(5000, 0.2, rate, rate * 2), std::vector<float>(size_t(rate) * 3, 0.0f),
                    noise(0.01, rate * 2, 4), noise(0.2, rate, 5)});
        const QString file = path(QStringLiteral("prog%1.wav").arg(rate));
        writeWav(file, {left, right}, rate);
        const auto m = LN::measure(file);
        EXPECT_NEAR(m.integratedLUFS, referenceLoudness(file), 0.1);
    }
}

TEST_F(LoudnessTest, bothChannelsCountWithWeightOne) {
    const int rate = 48000;
    writeWav(path("mono.wav"), {sine(1000, 0.1, rate, rate * 3)}, rate);
    // A silent second channel must add nothing, so left.wav measures the same as the mono file.
    writeWav(path("left.wav"), {sine(1000, 0.1, rate, rate * 3), std::vector<float>(size_t(rate) * 3, 0.0f)},
             rate);
    writeWav(path("both.wav"), {sine(1000, 0.1, rate, rate * 3), sine(1000, 0.1, rate, rate * 3)}, rate);
    const double mono = LN::measure(path("mono.wav")).integratedLUFS;
    EXPECT_NEAR(LN::measure(path("left.wav")).integratedLUFS, mono, 0.01);
    // Two equal channels double the summed power: 10·log10(2) ≈ 3.01 dB above the mono value.
    EXPECT_NEAR(LN::measure(path("both.wav")).integratedLUFS, mono + 3.01, 0.02);
}

// Silence is below every gate, so it gets the floor values of −70 LUFS and −120 dB peak, and no
// gain is proposed for it.
TEST_F(LoudnessTest, silenceAndShortFilesGiveTheFloorValues) {
    writeWav(path("silence.wav"), {std::vector<float>(48000 * 2, 0.0f)}, 48000);
    auto m = LN::measure(path("silence.wav"));
    EXPECT_EQ(m.integratedLUFS, -70.0);
    EXPECT_EQ(m.peakDB, -120.0);
    EXPECT_EQ(LN::normalizationGainDB(m), 0.0);

    auto shortClip = sine(1000, 0.5, 48000, 48000 * 3 / 10); // 300 ms: no whole block
    writeWav(path("short.wav"), {shortClip}, 48000);
    m = LN::measure(path("short.wav"));
    EXPECT_EQ(m.integratedLUFS, -70.0);
    // The peak needs no block, so the short clip still reports its true peak: 20·log10(0.5) ≈
    // −6.02 dB.
    EXPECT_NEAR(m.peakDB, 20 * std::log10(0.5), 0.01);

    // An empty channel of zero frames gives the same floors as silence.
    writeWav(path("empty.wav"), {std::vector<float>()}, 48000);
    m = LN::measure(path("empty.wav"));
    EXPECT_EQ(m.integratedLUFS, -70.0);
    EXPECT_EQ(m.peakDB, -120.0);

    // A file that does not exist throws MediaError instead of returning floor values.
    EXPECT_THROW(LN::measure(path("nothing.wav")), MediaError);
}

TEST(LoudnessRuleTest, gainTowardsMinus16WithinThePeakBound) {
    struct Case {
        double lufs, peak, gain;
        bool applied;
    };
    // With a −16 target and the peak bound at −1 dB: −30 LUFS wants +14 but its −6 dB peak allows
    // only 5; −20 wants +4 and gets 2, because −3 + 2 = −1; −10 needs −6. A 0.05 dB gain is not
    // worth applying, and at −60 and −61 LUFS no gain is given at all.
    for (const Case& c : {Case{-30, -6, 5, true}, Case{-10, -0.5, -6, true}, Case{-16.05, -10, 0.05, false},
                          Case{-61, -30, 0, false}, Case{-60, -30, 0, false}, Case{-20, -3, 2, true}}) {
        SCOPED_TRACE(c.lufs);
        const double gain = LN::normalizationGainDB({c.lufs, c.peak});
        EXPECT_NEAR(gain, c.gain, 1e-9);
        EXPECT_EQ(LN::isWorthApplying(gain), c.applied);
    }
}

// Stage 1 is compared on all five coefficients. Stage 2 is compared on its poles and its first two
// numerator terms only.
TEST(LoudnessRuleTest, kWeightingMatchesTheRecommendationAt48k) {
    const auto s1 = LN::Biquad::kWeightStage1(48000);
    const auto s2 = LN::Biquad::kWeightStage2(48000);
    EXPECT_NEAR(s1.b0, 1.53512485958697, 1e-9);
    EXPECT_NEAR(s1.b1, -2.69169618940638, 1e-9);
    EXPECT_NEAR(s1.b2, 1.19839281085285, 1e-9);
    EXPECT_NEAR(s1.a1, -1.69065929318241, 1e-9);
    EXPECT_NEAR(s1.a2, 0.73248077421585, 1e-9);
    EXPECT_NEAR(s2.a1, -1.99004745483398, 1e-9);
    EXPECT_NEAR(s2.a2, 0.99007225036621, 1e-9);
    EXPECT_EQ(s2.b0, 1.0);
    EXPECT_EQ(s2.b1, -2.0);
}

// +6 dB is a factor of 10^(6/20) ≈ 1.995, so the 0.25 sine peaks near 0.499, below full scale and
// without clipping.
TEST_F(LoudnessTest, applyGainKeepsA24BitWavAndItsName) {
    const auto signal = sine(440, 0.25, 48000, 48000);
    writeWav(path("export.wav"), {signal, signal}, 48000, 24);
    LN::applyGain(path("export.wav"), 6.0);
    SF_INFO info{};
    // QFile::encodeName gives the local 8-bit form of the name that sf_open expects.
    SNDFILE* f = sf_open(QFile::encodeName(path("export.wav")).constData(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, 48000);
    sf_close(f);
    const Channels back = readWithSndfile(path("export.wav"));
    const double g = std::pow(10.0, 6.0 / 20.0);
    for (size_t i = 0; i < 48000; i += 101) {
        // Every 101st frame of the right channel is checked, within three 24-bit steps (3 / 2^23).
        ASSERT_NEAR(back[1][i], signal[i] * g, 3.0 / 8388608) << i;
    }
    // Only the exported file remains, so the rewrite left no temporary file in the folder.
    EXPECT_EQ(QDir(m_dir).entryList(QDir::Files), QStringList{"export.wav"});
}

TEST_F(LoudnessTest, applyGainReencodesAnM4aWithItsOwnSettings) {
    // Tones the encoder keeps faithfully, so that a change of level is the gain and not the codec.
    writeWav(path("source.wav"), {sine(300, 0.2, 48000, 48000 * 3), sine(2000, 0.1, 48000, 48000 * 3)},
             48000);
    run("ffmpeg",
        {"-v", "error", "-y", "-i", path("source.wav"), "-c:a", "aac", "-b:a", "192k", path("clip.m4a")});
    // The frame count and loudness are taken before the gain, so the re-encoded file can be
    // compared against them afterwards.
    const int64_t frames = AudioFileReader(path("clip.m4a")).frameCount();
    const double before = LN::measure(path("clip.m4a")).integratedLUFS;
    LN::applyGain(path("clip.m4a"), -4.0);
    AudioFileReader after(path("clip.m4a"));
    EXPECT_EQ(after.fileSettings().container, AudioContainer::m4a);
    EXPECT_EQ(after.channelCount(), 2);
    EXPECT_EQ(after.frameCount(), frames);
    // A −4 dB gain should lower the integrated loudness by 4 LU, within 0.1.
    EXPECT_NEAR(LN::measure(path("clip.m4a")).integratedLUFS, before - 4.0, 0.1);
    // The two files are source.wav and clip.m4a; nothing else may be left behind.
    EXPECT_EQ(QDir(m_dir).entryList(QDir::Files).size(), 2);
}

TEST_F(LoudnessTest, aFailedGainStepLeavesTheFileUntouchedAndSaysSo) {
    // A damaged source: the read fails half way.
    writeWav(path("long.wav"), {noise(0.2, 48000 * 3, 3)}, 48000);
    // With +faststart the index sits at the front, so a file cut to two thirds still opens and
    // fails only once reading passes the cut.
    run("ffmpeg", {"-v", "error", "-y", "-i", path("long.wav"), "-c:a", "aac", "-movflags", "+faststart",
                   path("damaged.m4a")});
    QFile damaged(path("damaged.m4a"));
    ASSERT_TRUE(damaged.resize(damaged.size() * 2 / 3));
    // A format we cannot write back.
    run("ffmpeg", {"-v", "error", "-y", "-i", path("long.wav"), "-c:a", "libmp3lame", path("music.mp3")});
    for (const QString name : {"damaged.m4a", "music.mp3"}) {
        SCOPED_TRACE(name.toStdString());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The bytes are kept whole, so the later comparison proves the failed step changed nothing
        // at all.
        const QByteArray original = file.readAll();
        file.close();
        EXPECT_THROW(LN::applyGain(path(name), 3.0), MediaError);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), original);
    }
    // "norm-" is the temporary prefix that AudioFileOutput takes in the media tests. No file of
    // that kind may outlive a failed gain step.
    EXPECT_EQ(QDir(m_dir).entryList({"norm-*"}, QDir::Files), QStringList());
}

} // namespace loudness_test
