// The spectral denoiser on generated tones and noise: how far the noise floor drops, what the voice print
// protects, seamless chunks, and that the destination is replaced only by a whole result.

#include "audio/SpectralDenoiser.h"

#include "AudioTestUtil.h"
#include "audio/AudioFileWriter.h"
#include "audio/MediaError.h"
#include "audio/SpectralFrames.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace AudioTest;

namespace {

constexpr int kRate = 48000;
constexpr double k24BitStep = 1.0 / 8388608.0;

double db(double ratio) {
    return 20.0 * std::log10(ratio);
}

double rmsOf(const std::vector<float>& x, long from, long to) {
    double sum = 0;
    for (long i = from; i < to; ++i) {
        sum += double(x[size_t(i)]) * x[size_t(i)];
    }
    return std::sqrt(sum / double(to - from));
}

// Amplitude of the sine of `frequency` in x[from, to) (projection on sine and cosine).
double toneAmplitude(const std::vector<float>& x, double frequency, long from, long to) {
    double s = 0, c = 0;
    for (long i = from; i < to; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * double(i) / kRate;
        s += x[size_t(i)] * std::sin(phase);
        c += x[size_t(i)] * std::cos(phase);
    }
    return 2.0 * std::hypot(s, c) / double(to - from);
}

// One second of noise alone, then a 1 kHz tone of peak 0.3 over the same noise.
std::vector<float> toneOverNoise(long frames, unsigned seed = 7) {
    std::vector<float> x = noise(0.02, frames, seed);
    const std::vector<float> tone = sine(1000.0, 0.3, kRate, frames);
    for (long i = kRate; i < frames; ++i) {
        x[size_t(i)] += tone[size_t(i)];
    }
    return x;
}

class SpectralDenoiserTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(m_dir).filePath(name); }
    std::vector<float> denoiseMono(const std::vector<float>& x, const SpectralDenoiser::Options& options,
                                   const QList<SpectralDenoiser::NoiseRange>& ranges = {}) {
        writeWav(path("in.wav"), {x}, kRate);
        SpectralDenoiser::process(path("in.wav"), path("out.wav"), ranges, options);
        int rate = 0;
        Channels out = readWithSndfile(path("out.wav"), &rate);
        EXPECT_EQ(rate, kRate);
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? std::vector<float>{} : out[0];
    }
    QStringList leftovers() const {
        return QDir(m_dir).entryList({QStringLiteral("denoise-part-*")}, QDir::Files);
    }
    QString m_dir = TestSupport::makeTemporaryFolder(QStringLiteral("denoiser"));
};

struct StrengthCase {
    double amount;
    bool withRanges;
};

class NoiseFloorTest : public SpectralDenoiserTest, public ::testing::WithParamInterface<StrengthCase> {};

// Most noise bins fall to the spectral floor β = 0.15 − 0.1·a, so the floor drops by about −20·log10 β dB;
// the tone, far above the noise, keeps its level.
TEST_P(NoiseFloorTest, noiseFloorDropsToTheSpectralFloorAndTheToneIsKept) {
    const auto [amount, withRanges] = GetParam();
    const long frames = 4 * kRate;
    const std::vector<float> x = toneOverNoise(frames);
    SpectralDenoiser::Options options;
    options.amount = amount;
    QList<SpectralDenoiser::NoiseRange> ranges;
    if (withRanges) {
        ranges = {{0.0, 1.0}};
    }
    const std::vector<float> y = denoiseMono(x, options, ranges);
    ASSERT_EQ(y.size(), x.size());

    const double expectedDrop = -db(0.15 - 0.1 * amount);
    const double floorDrop = db(rmsOf(x, 4800, 43200) / rmsOf(y, 4800, 43200));
    EXPECT_GT(floorDrop, expectedDrop - 2.5) << "amount " << amount;
    EXPECT_LT(floorDrop, expectedDrop + 1.0) << "amount " << amount;

    const double toneBefore = toneAmplitude(x, 1000.0, 2 * kRate, 3 * kRate);
    const double toneAfter = toneAmplitude(y, 1000.0, 2 * kRate, 3 * kRate);
    EXPECT_NEAR(db(toneAfter / toneBefore), 0.0, 0.3);

    // Under the tone the noise drops as well: what is left after taking the tone out.
    std::vector<float> residualIn(x.begin() + 2 * kRate, x.begin() + 3 * kRate);
    std::vector<float> residualOut(y.begin() + 2 * kRate, y.begin() + 3 * kRate);
    const std::vector<float> tone = sine(1000.0, 0.3, kRate, 4 * kRate);
    for (size_t i = 0; i < residualIn.size(); ++i) {
        residualIn[i] -= tone[i + 2 * kRate];
        residualOut[i] -= tone[i + 2 * kRate];
    }
    // (less than in the pauses: the bins beside the tone keep their noise)
    EXPECT_GT(db(rmsOf(residualIn, 0, kRate) / rmsOf(residualOut, 0, kRate)), 10.0);
}

INSTANTIATE_TEST_SUITE_P(Strengths, NoiseFloorTest,
                         ::testing::Values(StrengthCase{0.35, false}, StrengthCase{0.5, false},
                                           StrengthCase{0.55, true}, StrengthCase{0.8, true}),
                         [](const ::testing::TestParamInfo<StrengthCase>& info) {
                             return "amount" + std::to_string(int(info.param.amount * 100 + 0.5)) +
                                    (info.param.withRanges ? "WithVoiceRanges" : "");
                         });

TEST_F(SpectralDenoiserTest, firstSampleAndTheSamplesAfterTheLastWholeFrameAreKept) {
    const long frames = kRate + 700; // 700 samples after the last frame's start + 1024 grid
    const std::vector<float> x = noise(0.1, frames, 3);
    SpectralDenoiser::Options options;
    options.amount = 0.8;
    const std::vector<float> y = denoiseMono(x, options);
    ASSERT_EQ(y.size(), x.size());
    EXPECT_NEAR(y[0], x[0], k24BitStep);
    const long lastFrameEnd = SpectralFrames::frameCount(frames) * 256 - 256 + 1024;
    ASSERT_LT(lastFrameEnd, frames);
    for (long i = lastFrameEnd; i < frames; ++i) {
        ASSERT_NEAR(y[size_t(i)], x[size_t(i)], k24BitStep) << i;
    }
    EXPECT_GT(std::fabs(y[5000] - x[5000]), 1e-3); // and the middle was processed
}

// Where only the tapering edge of the first or last frame covers a sample, the result fades between input
// and processed signal: no click larger than the signal itself at either end of a file.
TEST_F(SpectralDenoiserTest, noClickAtEitherEndOfTheFile) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        const std::vector<float> x = toneOverNoise(2 * kRate + 300, seed);
        SpectralDenoiser::Options options;
        options.amount = 0.8;
        const std::vector<float> y = denoiseMono(x, options, {{0.0, 1.0}});
        const float peak = *std::max_element(x.begin(), x.end());
        float worstEdge = 0;
        for (size_t i = 0; i < 1024; ++i) {
            worstEdge = std::max({worstEdge, std::fabs(y[i]), std::fabs(y[y.size() - 1 - i])});
        }
        EXPECT_LE(worstEdge, peak * 1.05f) << "seed " << seed;
    }
}

TEST_F(SpectralDenoiserTest, zeroStrengthAndShortFilesAreCopied) {
    for (const long frames : {1000L, long(kRate)}) {
        const std::vector<float> x = noise(0.3, frames, 5);
        SpectralDenoiser::Options options;
        options.amount = frames < 1024 ? 0.8 : 0.0;
        const std::vector<float> y = denoiseMono(x, options);
        ASSERT_EQ(y.size(), x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            ASSERT_NEAR(y[i], x[i], k24BitStep) << frames << " frames, sample " << i;
        }
    }
}

TEST_F(SpectralDenoiserTest, channelAmountsApplyByIndexAndTheRestUseAmount) {
    const long frames = 2 * kRate;
    writeWav(path("in.wav"), {noise(0.1, frames, 1), noise(0.1, frames, 2)}, kRate);
    SpectralDenoiser::Options options;
    options.amount = 0.0;
    options.channelAmounts = QList<double>{0.8};
    SpectralDenoiser::process(path("in.wav"), path("out.wav"), {}, options);
    const Channels in = readWithSndfile(path("in.wav"));
    const Channels out = readWithSndfile(path("out.wav"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_GT(db(rmsOf(in[0], 0, frames) / rmsOf(out[0], 0, frames)), 15.0);
    for (long i = 0; i < frames; i += 97) {
        ASSERT_NEAR(out[1][size_t(i)], in[1][size_t(i)], k24BitStep);
    }
}

// Band energy of x: mean magnitude of bins [from, to) over all frames.
double bandLevel(const std::vector<float>& x, int from, int to) {
    SpectralFrames frames;
    std::vector<float> sum(SpectralFrames::binCount, 0.0f);
    const int64_t count = SpectralFrames::frameCount(int64_t(x.size()));
    for (int64_t f = 0; f < count; ++f) {
        frames.addMagnitudes(x.data() + f * SpectralFrames::hop, sum.data());
    }
    double total = 0;
    for (int k = from; k < to; ++k) {
        total += sum[size_t(k)];
    }
    return total / double(count) / double(to - from);
}

TEST_F(SpectralDenoiserTest, voicePrintProtectsTheBinsItCovers) {
    const std::vector<float> x = noise(0.1, 2 * kRate, 11);
    SpectralDenoiser::Options options;
    options.amount = 0.5;
    options.protectAmount = 1.0;

    // Full weights at full protection: every bin keeps its magnitude, the signal passes.
    options.protectVoice = QList<float>(513, 1.0f);
    std::vector<float> y = denoiseMono(x, options);
    for (size_t i = 0; i < x.size(); i += 7) {
        ASSERT_NEAR(y[i], x[i], 2e-5) << i;
    }

    // A print of 256 values protects bins 0…255 only.
    options.protectVoice = QList<float>(256, 1.0f);
    y = denoiseMono(x, options);
    EXPECT_NEAR(db(bandLevel(y, 10, 246) / bandLevel(x, 10, 246)), 0.0, 0.5);
    EXPECT_LT(db(bandLevel(y, 266, 500) / bandLevel(x, 266, 500)), -15.0);

    // Half the weight at protectAmount 0.5: v = 0.25, so α·0.75 and β + 0.9·0.25 = 0.325 at least.
    options.protectVoice = QList<float>(513, 0.5f);
    options.protectAmount = 0.5;
    y = denoiseMono(x, options);
    const double drop = db(bandLevel(y, 10, 500) / bandLevel(x, 10, 500));
    EXPECT_GT(drop, db(0.325) - 0.5);
    EXPECT_LT(drop, -3.0);

    // protectAmount 0 ignores the print: the same file as without one.
    options.protectAmount = 0.0;
    const std::vector<float> ignored = denoiseMono(x, options);
    options.protectVoice.reset();
    const std::vector<float> plain = denoiseMono(x, options);
    EXPECT_EQ(ignored, plain);
}

TEST_F(SpectralDenoiserTest, subtractionFactorsFollowTheStrengthAndThePrint) {
    std::vector<float> noiseMag(513, 2.0f);
    const QList<float> print = {1.0f, 0.5f};
    const auto s = SpectralFrames::subtraction(0.5, noiseMag.data(), &print, 1.0);
    EXPECT_FLOAT_EQ(s.noiseTimesAlpha[0], 0.0f); // α·(1 − 1)
    EXPECT_FLOAT_EQ(s.floor[0], 1.0f);
    EXPECT_FLOAT_EQ(s.noiseTimesAlpha[1], 2.0f * 2.25f * 0.5f);
    EXPECT_FLOAT_EQ(s.floor[1], 0.1f + 0.9f * 0.5f);
    EXPECT_FLOAT_EQ(s.noiseTimesAlpha[2], 2.0f * 2.25f);
    EXPECT_FLOAT_EQ(s.floor[512], 0.1f);
}

// Chunks of 1,024,000 frames with 1024 frames of context: the file's result equals processing the whole
// signal at once, across the boundary (up to the 24-bit output step).
TEST_F(SpectralDenoiserTest, chunkBoundariesLeaveNoSeam) {
    const long frames = 2 * SpectralDenoiser::chunkFrames + 5000;
    std::vector<float> x = toneOverNoise(frames, 21);
    writeWav(path("in.wav"), {x}, kRate);
    QList<double> progress;
    SpectralDenoiser::Options options;
    options.amount = 0.55;
    SpectralDenoiser::process(path("in.wav"), path("out.wav"), {{0.0, 1.0}}, options,
                              [&](double p) { progress.append(p); });
    const Channels out = readWithSndfile(path("out.wav"));
    ASSERT_EQ(out[0].size(), size_t(frames));
    ASSERT_EQ(progress.size(), 3);
    EXPECT_DOUBLE_EQ(progress[0], double(SpectralDenoiser::chunkFrames) / frames);
    EXPECT_DOUBLE_EQ(progress[2], 1.0);

    SpectralFrames spectral;
    std::vector<float> noiseMag(513, 0.0f);
    int count = 0;
    for (int64_t p = 0; (p + 1024) <= kRate; p += 256, ++count) {
        spectral.addMagnitudes(x.data() + p, noiseMag.data());
    }
    for (float& v : noiseMag) {
        v /= float(count);
    }
    std::vector<float> q(static_cast<size_t>(frames)), expected(static_cast<size_t>(frames));
    spectral.windowPowerSum(frames, q.data());
    spectral.denoise(x.data(), frames, SpectralFrames::subtraction(0.55, noiseMag.data(), nullptr, 0),
                     q.data(), expected.data());
    double worst = 0;
    long where = -1;
    for (long i = 0; i < frames; ++i) {
        const double d = std::fabs(out[0][size_t(i)] - expected[size_t(i)]);
        if (d > worst) {
            worst = d;
            where = i;
        }
    }
    EXPECT_LE(worst, k24BitStep) << "at frame " << where;
}

// The file is read and written on threads of their own while the chunks are transformed: the result is
// still sample for sample the whole signal denoised at once, written through the same 24-bit writer, on
// every channel (a channel at strength 0 is the input itself), and progress still comes once per chunk.
TEST_F(SpectralDenoiserTest, readingAndWritingAlongsideLeaveTheResultSampleIdentical) {
    const long frames = 3 * SpectralDenoiser::chunkFrames + 777;
    const Channels x{toneOverNoise(frames, 31), noise(0.05, frames, 32), toneOverNoise(frames, 33)};
    writeWav(path("in.wav"), x, kRate);
    SpectralDenoiser::Options options;
    options.amount = 0.4;
    options.channelAmounts = QList<double>{0.8, 0.0};
    QList<double> progress;
    SpectralDenoiser::process(path("in.wav"), path("out.wav"), {{0.0, 1.0}}, options,
                              [&](double p) { progress.append(p); });
    EXPECT_EQ(progress, (QList<double>{double(SpectralDenoiser::chunkFrames) / double(frames),
                                       double(2 * SpectralDenoiser::chunkFrames) / double(frames),
                                       double(3 * SpectralDenoiser::chunkFrames) / double(frames), 1.0}));

    SpectralFrames spectral;
    std::vector<float> q(static_cast<size_t>(frames));
    spectral.windowPowerSum(frames, q.data());
    Channels expected;
    for (size_t c = 0; c < x.size(); ++c) {
        const double amount = options.amountFor(int(c));
        if (amount <= 0) {
            expected.push_back(x[c]);
            continue;
        }
        std::vector<float> noiseMag(513, 0.0f);
        int count = 0;
        for (int64_t p = 0; (p + 1024) <= kRate; p += 256, ++count) {
            spectral.addMagnitudes(x[c].data() + p, noiseMag.data());
        }
        for (float& v : noiseMag) {
            v /= float(count);
        }
        std::vector<float> y(static_cast<size_t>(frames));
        spectral.denoise(x[c].data(), frames,
                         SpectralFrames::subtraction(amount, noiseMag.data(), nullptr, 0), q.data(),
                         y.data());
        expected.push_back(std::move(y));
    }
    {
        AudioFileWriter writer(path("expected.wav"),
                               AudioFileSettings::wav(kRate, int(x.size()), SampleEncoding::int24));
        std::vector<const float*> pointers;
        for (const auto& channel : expected) {
            pointers.push_back(channel.data());
        }
        writer.write(pointers.data(), frames);
        writer.finish();
    }
    const Channels out = readWithSndfile(path("out.wav"));
    const Channels reference = readWithSndfile(path("expected.wav"));
    ASSERT_EQ(out.size(), reference.size());
    for (size_t c = 0; c < out.size(); ++c) {
        ASSERT_EQ(out[c].size(), size_t(frames));
        long differing = 0;
        long first = -1;
        for (long i = 0; i < frames; ++i) {
            if (out[c][size_t(i)] != reference[c][size_t(i)]) {
                first = first < 0 ? i : first;
                ++differing;
            }
        }
        EXPECT_EQ(differing, 0) << "channel " << c << ", first at frame " << first;
    }
}

TEST_F(SpectralDenoiserTest, aFileOfExactlyOneChunkReportsProgressOnce) {
    writeWav(path("in.wav"), {noise(0.1, SpectralDenoiser::chunkFrames, 4)}, kRate);
    QList<double> progress;
    SpectralDenoiser::Options options;
    options.amount = 0.5;
    SpectralDenoiser::process(path("in.wav"), path("out.wav"), {}, options,
                              [&](double p) { progress.append(p); });
    EXPECT_EQ(progress, QList<double>{1.0});
}

TEST_F(SpectralDenoiserTest, noiseRangesWithoutAWholeFrameActLikeNone) {
    const std::vector<float> x = toneOverNoise(2 * kRate);
    SpectralDenoiser::Options options;
    options.amount = 0.5;
    const std::vector<float> none = denoiseMono(x, options);
    const std::vector<float> tiny = denoiseMono(x, options, {{0.1, 0.1 + 1000.0 / kRate}, {1.5, 1.2}});
    EXPECT_EQ(none, tiny);
}

TEST_F(SpectralDenoiserTest, failuresLeaveTheDestinationAsItWas) {
    const QString destination = path("out.wav");
    const auto writeOld = [&] {
        QFile f(destination);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous result");
    };
    const auto expectOld = [&] {
        QFile f(destination);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("previous result"));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    };
    SpectralDenoiser::Options options;
    options.amount = 0.5;
    writeOld();

    // Missing source.
    EXPECT_THROW(SpectralDenoiser::process(path("missing.wav"), destination, {}, options), MediaError);
    expectOld();

    // A source without frames.
    writeWav(path("empty.wav"), {std::vector<float>{}}, kRate);
    try {
        SpectralDenoiser::process(path("empty.wav"), destination, {}, options);
        ADD_FAILURE() << "no error";
    } catch (const DenoiserError& e) {
        EXPECT_EQ(e.domain(), QStringLiteral("Corvale.Denoiser"));
        EXPECT_EQ(e.code(), 1);
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("音声を読み込めませんでした"));
    }
    expectOld();

    // A source that breaks off in the middle: a read error, not a shorter result.
    writeWav(path("long.wav"), {noise(0.2, 30 * kRate, 3)}, kRate);
    run("ffmpeg", {"-v", "error", "-y", "-i", path("long.wav"), "-c:a", "aac", "-movflags", "+faststart",
                   path("damaged.m4a")});
    {
        QFile f(path("damaged.m4a"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.resize(f.size() / 2);
    }
    EXPECT_THROW(SpectralDenoiser::process(path("damaged.m4a"), destination, {}, options), MediaError);
    expectOld();

    // Cancelled after the first chunk.
    writeWav(path("two-chunks.wav"), {noise(0.1, SpectralDenoiser::chunkFrames + 10000, 4)}, kRate);
    bool cancel = false;
    try {
        SpectralDenoiser::process(
            path("two-chunks.wav"), destination, {}, options, [&](double) { cancel = true; },
            [&] { return cancel; });
        ADD_FAILURE() << "not cancelled";
    } catch (const DenoiserError& e) {
        EXPECT_TRUE(e.isCancelled());
    }
    expectOld();

    // A destination that cannot be created.
    writeWav(path("in.wav"), {noise(0.1, kRate, 4)}, kRate);
    EXPECT_THROW(SpectralDenoiser::process(path("in.wav"), path("no-such-folder/out.wav"), {}, options),
                 MediaError);

    // And a run that succeeds replaces the old file.
    SpectralDenoiser::process(path("in.wav"), destination, {}, options);
    EXPECT_EQ(readWithSndfile(destination)[0].size(), size_t(kRate));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST(SpectralDenoiserQuietFrames, picksTheQuietestFifthInAStableOrder) {
    std::vector<float> x(1024 * 10, 0.0f);
    std::vector<int64_t> starts;
    const float levels[10] = {0.5f, 0.1f, 0.3f, 0.1f, 0.9f, 0.7f, 0.2f, 0.8f, 0.6f, 0.4f};
    for (int f = 0; f < 10; ++f) {
        std::fill(x.begin() + f * 1024, x.begin() + (f + 1) * 1024, levels[f]);
        starts.push_back(f * 1024);
    }
    EXPECT_EQ(SpectralDenoiser::autoNoiseFrames(x.data(), starts), (std::vector<int64_t>{1024, 3072}));
    EXPECT_EQ(SpectralDenoiser::autoNoiseFrames(x.data(), {0, 1024, 2048}), (std::vector<int64_t>{1024}));
    EXPECT_TRUE(SpectralDenoiser::autoNoiseFrames(x.data(), {}).empty());
}

TEST(SpectralDenoiserSpeedCheck, reportsAFactorWellBelowRealTime) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer's build runs several times slower: its speed says nothing";
#endif
    const double factor = SpectralDenoiser::benchmarkRealtimeFactor();
    EXPECT_GT(factor, 0.0);
    EXPECT_LT(factor, 0.2);
}

} // namespace
