// Conversion of imported sounds, channel levels and clap onsets, on files made here.

#include "AudioTestUtil.h"
#include "audio/AudioFileConverter.h"
#include "audio/AudioFileReader.h"
#include "audio/ChannelLeveler.h"
#include "audio/ClapDetector.h"
#include "audio/MediaError.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <sndfile.h>

using namespace AudioTest;

namespace {

class AnalysisTest : public ::testing::Test {
protected:
    // Each test gets its own temporary folder, and path joins a file name onto it.
    QString path(const QString& name) const { return QDir(m_dir).filePath(name); }
    QString m_dir = TestSupport::makeTemporaryFolder(QStringLiteral("analysis"));
};

// Reads only the header through libsndfile. A file that fails to open is recorded as a test
// failure, and the zeroed info is returned.
SF_INFO infoOf(const QString& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    EXPECT_NE(f, nullptr);
    if (f) {
        sf_close(f);
    }
    return info;
}

// A damaged M4A: the index promises more than the file holds.
void makeDamagedM4a(const QString& wav, const QString& m4a) {
    // Three seconds of stereo noise is encoded to AAC. +faststart places the index at the front,
    // so it survives when the second half of the file is cut off.
    writeWav(wav, {noise(0.2, 48000 * 3, 3), noise(0.2, 48000 * 3, 4)}, 48000);
    run("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "aac", "-movflags", "+faststart", m4a});
    QFile file(m4a);
    ASSERT_TRUE(file.resize(file.size() / 2));
}

// Silence with a faint hiss, and a clap (a noise burst dying away within about 0.1 s) at each time.
std::vector<float> clapTrack(int rate, double seconds, const std::vector<double>& claps, unsigned seed = 5) {
    // For example, at 48 kHz the burst is 9600 samples, or 0.2 s. Its envelope has a time constant
    // of 720 samples, 15 ms, and samples past the track's end are skipped.
    auto out = noise(0.0005, long(rate * seconds), seed);
    const auto burst = noise(0.9, rate / 5, seed + 1);
    for (double t : claps) {
        const auto start = size_t(t * rate);
        for (size_t i = 0; i < burst.size() && start + i < out.size(); ++i) {
            out[start + i] += burst[i] * float(std::exp(-double(i) / (0.015 * rate)));
        }
    }
    return out;
}

} // namespace

// --- conversion -------------------------------------------------------------------------------------------

TEST_F(AnalysisTest, convertingAtTheSameRateCopiesFrameForFrame) {
    const Channels signal{sine(440, 0.5, 48000, 30000), noise(0.5, 30000)};
    writeWav(path("stereo.wav"), signal, 48000, 24);
    // 30000 frames at 48 kHz is 0.625 s. At the same rate the samples and the 24-bit format come
    // through unchanged.
    const double seconds = AudioFileConverter::convertToWav(path("stereo.wav"), path("out.wav"), 48000);
    EXPECT_DOUBLE_EQ(seconds, 30000.0 / 48000.0);
    const SF_INFO info = infoOf(path("out.wav"));
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(readWithSndfile(path("out.wav")), readWithSndfile(path("stereo.wav")));
}

TEST_F(AnalysisTest, convertingAnMp3ResamplesAndKeepsItsDuration) {
    // 88500 frames at 44.1 kHz. The duration after the MP3 round trip must be within two output
    // samples of 88500 / 44100 s.
    const long frames = 44100 * 2 + 300;
    writeWav(path("effect.wav"), {sine(1000, 0.5, 44100, frames)}, 44100, 16);
    run("ffmpeg", {"-v", "error", "-y", "-i", path("effect.wav"), "-c:a", "libmp3lame", path("effect.mp3")});
    const double seconds = AudioFileConverter::convertToWav(path("effect.mp3"), path("effect48.wav"), 48000);
    EXPECT_NEAR(seconds, double(frames) / 44100, 2.0 / 48000);
    const SF_INFO info = infoOf(path("effect48.wav"));
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, std::lround(seconds * 48000));
    // The same tone at the new rate: a zero-crossing count of a 1 kHz sine over one second.
    const auto out = readWithSndfile(path("effect48.wav"))[0];
    int crossings = 0;
    // A 1 kHz sine changes sign 2000 times a second. Over 47999 sample steps that is about
    // 1999.96, within 3.
    for (size_t i = 48001; i < 96000; ++i) {
        crossings += (out[i - 1] >= 0) != (out[i] >= 0);
    }
    EXPECT_NEAR(crossings, 2000 * 47999.0 / 48000, 3);
}

TEST_F(AnalysisTest, convertingKeepsMonoAndTakesTheFirstTwoOfManyChannels) {
    Channels six;
    // Six constant channels at 0.1 to 0.6, each 4800 frames, which is 0.1 s. Only the first two,
    // 0.1 and 0.2, come through.
    for (int c = 0; c < 6; ++c) {
        six.push_back(std::vector<float>(4800, 0.1f * float(c + 1)));
    }
    writeWav(path("six.wav"), six, 48000, 24);
    EXPECT_NEAR(AudioFileConverter::convertToWav(path("six.wav"), path("two.wav"), 48000), 0.1, 1e-12);
    const Channels two = readWithSndfile(path("two.wav"));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[0][100], 0.1f, 1e-6);
    EXPECT_NEAR(two[1][100], 0.2f, 1e-6);

    writeWav(path("six44.wav"), six, 44100, 24);
    AudioFileConverter::convertToWav(path("six44.wav"), path("two48.wav"), 48000);
    const Channels resampled = readWithSndfile(path("two48.wav"));
    ASSERT_EQ(resampled.size(), 2u);
    // Resampling from 44.1 kHz keeps the constant level of the second channel.
    EXPECT_NEAR(resampled[1][2000], 0.2f, 1e-3);

    writeWav(path("mono.wav"), {std::vector<float>(1000, 0.3f)}, 22050, 16);
    AudioFileConverter::convertToWav(path("mono.wav"), path("mono48.wav"), 48000);
    EXPECT_EQ(infoOf(path("mono48.wav")).channels, 1);
}

TEST_F(AnalysisTest, convertingAnEmptyFileGivesAnEmptyWavAndReplacesTheDestination) {
    // An empty stereo source still gives a stereo, 48 kHz file with no frames, which replaces the
    // 999 frames already at the destination.
    writeWav(path("empty.wav"), {std::vector<float>(), std::vector<float>()}, 44100);
    writeWav(path("dest.wav"), {std::vector<float>(999, 0.5f)}, 48000);
    EXPECT_EQ(AudioFileConverter::convertToWav(path("empty.wav"), path("dest.wav"), 48000), 0.0);
    const SF_INFO info = infoOf(path("dest.wav"));
    EXPECT_EQ(info.frames, 0);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
}

TEST_F(AnalysisTest, conversionFailuresAreThrownAndLeaveTheDestinationAsItWas) {
    makeDamagedM4a(path("src.wav"), path("damaged.m4a"));
    writeWav(path("dest.wav"), {std::vector<float>(999, 0.5f)}, 48000);
    // A read error during resampling is an error, not the end of the source.
    try {
        AudioFileConverter::convertToWav(path("damaged.m4a"), path("dest.wav"), 44100);
        ADD_FAILURE() << "a damaged source converted";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.mediaCode(), MediaErrorCode::readFailed);
    }
    // The destination keeps its 999 frames after a failed conversion.
    EXPECT_EQ(infoOf(path("dest.wav")).frames, 999);
    EXPECT_THROW(AudioFileConverter::convertToWav(path("missing.wav"), path("dest.wav"), 48000), MediaError);
    try {
        AudioFileConverter::convertToWav(path("src.wav"), path("dest.wav"), 44100.5);
        ADD_FAILURE() << "converted to a fractional rate";
    } catch (const DomainError& e) {
        EXPECT_EQ(e.domain(), ErrorDomains::corvale);
        EXPECT_EQ(e.code(), 10);
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("コンバーターを初期化できません"));
    }
    EXPECT_EQ(infoOf(path("dest.wav")).frames, 999);
    // No file matching convert-* is left in the folder after these failures.
    EXPECT_EQ(QDir(m_dir).entryList({"convert-*"}, QDir::Files), QStringList());
}

// --- channel levels ---------------------------------------------------------------------------------------

TEST_F(AnalysisTest, channelLevelsGateSilencePausesAndQuietChannels) {
    const int rate = 48000;
    const long frames = rate * 4;
    std::vector<float> speech(static_cast<size_t>(frames));
    std::vector<float> quiet(static_cast<size_t>(frames));
    std::vector<float> tail(static_cast<size_t>(rate + rate * 3 / 100), 0.0f);
    // An amplitude of 0.1·√2 gives an RMS of 0.1, which is 20·log10(0.1) = −20 dB.
    const auto loud = sine(500, 0.1 * std::sqrt(2.0), rate, frames);       // RMS 0.1: −20 dB
    const auto pause = sine(500, 0.000316 * std::sqrt(2.0), rate, frames); // −70 dB
    const auto faint = sine(500, 0.001 * std::sqrt(2.0), rate, frames);    // −60 dB
    for (long i = 0; i < frames; ++i) {
        // Half a second loud, then half a second at −70 dB, alternating. Averaging the pauses in
        // would give about 10·log10((0.01 + 1e-7) / 2) ≈ −23 dB. The expected −20 dB shows the
        // pauses are left out.
        speech[size_t(i)] = (i / (rate / 2)) % 2 == 0 ? loud[size_t(i)] : pause[size_t(i)];
        quiet[size_t(i)] = faint[size_t(i)];
    }
    writeWav(path("mics.wav"), {std::vector<float>(size_t(frames), 0.0f), speech, quiet}, rate);
    const auto levels = ChannelLeveler::measure(path("mics.wav"));
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[0].rmsDB, -120.0);
    EXPECT_FALSE(levels[0].active);
    EXPECT_NEAR(levels[1].rmsDB, -20.0, 0.05);
    EXPECT_TRUE(levels[1].active);
    // A steady −60 dB channel is measured correctly but counts as inactive. The all-zero channel
    // reads as −120 dB.
    EXPECT_NEAR(levels[2].rmsDB, -60.0, 0.05);
    EXPECT_FALSE(levels[2].active);

    // A final 30 ms of loud audio is averaged over its own length.
    const auto burst = sine(1000, 0.1 * std::sqrt(2.0), rate, rate * 3 / 100);
    std::copy(burst.begin(), burst.end(), tail.end() - long(burst.size()));
    writeWav(path("tail.wav"), {tail}, rate);
    const auto tailLevels = ChannelLeveler::measure(path("tail.wav"));
    ASSERT_EQ(tailLevels.size(), 1u);
    EXPECT_NEAR(tailLevels[0].rmsDB, -20.0, 0.1);
    EXPECT_TRUE(tailLevels[0].active);
}

TEST_F(AnalysisTest, channelLevelsOfEmptyMissingAndDamagedFiles) {
    writeWav(path("empty.wav"), {std::vector<float>()}, 48000);
    // A file with no frames reports no channels at all, rather than throwing.
    EXPECT_TRUE(ChannelLeveler::measure(path("empty.wav")).empty());
    EXPECT_THROW(ChannelLeveler::measure(path("missing.wav")), MediaError);
    makeDamagedM4a(path("src.wav"), path("damaged.m4a"));
    EXPECT_THROW(ChannelLeveler::measure(path("damaged.m4a")), MediaError);
}

// --- claps ------------------------------------------------------------------------------------------------

TEST_F(AnalysisTest, findsASingleClapOnAFrameBoundaryNearItsStart) {
    const int rate = 48000;
    writeWav(path("clap.wav"), {clapTrack(rate, 4, {1.5})}, rate);
    const auto claps = ClapDetector::detectClaps(path("clap.wav"));
    ASSERT_EQ(claps.size(), 1u);
    // One hop is 1024 samples, about 21.3 ms at 48 kHz. 1.5 s is 70.3125 hops, so the clap must be
    // reported at a whole number of hops, within one hop of 1.5 s.
    const double hop = 1024.0 / rate;
    EXPECT_NEAR(claps[0], 1.5, hop);
    EXPECT_NEAR(claps[0] / hop, std::round(claps[0] / hop), 1e-9);
}

TEST_F(AnalysisTest, clapsCloserThanTheGapCountOnce) {
    const int rate = 48000;
    struct Case {
        double second;
        size_t expected;
    };
    // Claps 0.8 s apart count once and 1.2 s apart count twice, so the minimum gap lies between
    // those two spacings.
    for (const Case& c : {Case{2.8, 1}, Case{3.2, 2}}) {
        SCOPED_TRACE(c.second);
        writeWav(path("two.wav"), {clapTrack(rate, 5, {2.0, c.second})}, rate);
        EXPECT_EQ(ClapDetector::detectClaps(path("two.wav")).size(), c.expected);
    }
}

TEST_F(AnalysisTest, tonesSpeechLikeOnsetsAndOtherChannelsAreNotClaps) {
    const int rate = 48000;
    // A loud tone starting abruptly and going on: low zero-crossing rate, no decay.
    auto tone = noise(0.0005, rate * 4, 8);
    const auto sustained = sine(1000, 0.8, rate, rate * 2);
    std::copy(sustained.begin(), sustained.end(), tone.begin() + rate);
    // A loud low vowel-like burst that dies away: decays, but has little noise. It starts on a frame
    // boundary, so its onset frame holds none of the hiss before it.
    auto vowel = noise(0.0005, rate * 4, 9);
    // 47 × 1024 = 48128 samples, so the burst begins exactly on a hop boundary.
    const auto low = sine(180, 0.9, rate, rate / 10);
    std::copy(low.begin(), low.end(), vowel.begin() + 47 * 1024);
    writeWav(path("tone.wav"), {tone}, rate);
    writeWav(path("vowel.wav"), {vowel}, rate);
    // A clap on the second channel only.
    writeWav(path("second.wav"), {noise(0.0005, rate * 4, 10), clapTrack(rate, 4, {1.0})}, rate);
    // Every file yields no clap. For the third file this means a clap on the second channel alone
    // is not found.
    for (const QString name : {"tone.wav", "vowel.wav", "second.wav"}) {
        EXPECT_TRUE(ClapDetector::detectClaps(path(name)).empty()) << name.toStdString();
    }
}

TEST_F(AnalysisTest, clapsAtTheVeryEndAreJudgedOnAShortenedDecayWindow) {
    const int rate = 48000;
    // 120 hops of 1024 samples is 122880 samples, about 2.56 s.
    const long frames = 1024 * 120;
    struct Case {
        long framesBeforeEnd;
        size_t expected;
    };
    for (const Case& c : {Case{9, 0}, Case{12, 1}}) {
        SCOPED_TRACE(c.framesBeforeEnd);
        // For example, 9 hops before the end puts the clap at 111 × 1024 / 48000 ≈ 2.368 s, where
        // it is not found. At 12 hops before the end it is found.
        const double at = double((120 - c.framesBeforeEnd) * 1024) / rate;
        writeWav(path("end.wav"), {clapTrack(rate, double(frames) / rate, {at})}, rate);
        EXPECT_EQ(ClapDetector::detectClaps(path("end.wav")).size(), c.expected);
    }
}

TEST_F(AnalysisTest, clapDetectionFailsLoudlyOnBadFiles) {
    EXPECT_THROW(ClapDetector::detectClaps(path("missing.wav")), MediaError);
    makeDamagedM4a(path("src.wav"), path("damaged.m4a"));
    EXPECT_THROW(ClapDetector::detectClaps(path("damaged.m4a")), MediaError);
    // Half a second with a clap at 0.3 s gives an empty result, not an error.
    writeWav(path("short.wav"), {clapTrack(48000, 0.5, {0.3})}, 48000);
    EXPECT_TRUE(ClapDetector::detectClaps(path("short.wav")).empty());
}

TEST(ClapDecisionTest, everyThresholdIsStrict) {
    ClapDetector::Config config;
    config.historyFrames = 2;
    config.decayStartFrame = 1;
    config.decayEndFrame = 2;
    config.minGap = 0;
    // With a hop of 1024 samples at this rate, frame n is reported as n seconds, so frame 2 gives
    // 2.0.
    const double rate = 1024; // one frame per second
    // History mean 0.1; onset 0.8 is exactly 8× the mean: not a clap. 0.81 is.
    const std::vector<float> zcr(6, 0.5f);
    EXPECT_TRUE(ClapDetector::decide({0.1f, 0.1f, 0.8f, 0.1f, 0.1f, 0.1f}, zcr, rate, config).empty());
    EXPECT_EQ(ClapDetector::decide({0.1f, 0.1f, 0.81f, 0.1f, 0.1f, 0.1f}, zcr, rate, config),
              std::vector<double>{2.0});
    // Zero-crossing rate exactly at the threshold fails.
    std::vector<float> atThreshold(6, 0.12f);
    EXPECT_TRUE(
        ClapDetector::decide({0.1f, 0.1f, 0.81f, 0.1f, 0.1f, 0.1f}, atThreshold, rate, config).empty());
    // RMS exactly minRMS fails even with a silent history.
    EXPECT_TRUE(ClapDetector::decide({0.0f, 0.0f, 0.2f, 0.0f, 0.0f, 0.0f}, zcr, rate, config).empty());
}
