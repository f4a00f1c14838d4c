// The spectral denoiser on generated tones and noise: how far the noise floor drops, what the voice print
// protects, seamless chunks, and that the destination is replaced only by a whole result.

#include "audio/SpectralDenoiser.h"

#include "AudioTestUtil.h"
#include "audio/AudioFileWriter.h"
#include "audio/MediaError.h"
#include "audio/RealFFT.h"
#include "audio/SpectralFrames.h"
#include "support/SanitizerPace.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace spectral_denoiser_test {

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

// The overlap-add written out the plain way, through RealFFT's packed layout: zero the output, add every
// processed frame into it, divide by the window-power sum (faded into the input where it is below 0.5).
std::vector<float> plainDenoise(const std::vector<float>& x, const SpectralFrames::Subtraction& s) {
    const int64_t n = int64_t(x.size());
    const std::vector<float> w = normalizedHannWindow(1024);
    RealFFT fft(10);
    std::vector<float> y(x.size(), 0.0f), q(x.size(), 0.0f), frame(1024), re(512), im(512);
    const auto gain = [](float m, float noiseAlpha, float floor) {
        return m > 1e-9f ? std::max(m - noiseAlpha, m * floor) / m : 0.0f;
    };
    for (int64_t start = 0; start + 1024 <= n; start += 256) {
        for (int i = 0; i < 1024; ++i) {
            frame[size_t(i)] = x[size_t(start + i)] * w[size_t(i)];
        }
        fft.forward(frame.data(), re.data(), im.data());
        const float dc = gain(std::fabs(re[0]), s.noiseTimesAlpha[0], s.floor[0]);
        const float nyquist = gain(std::fabs(im[0]), s.noiseTimesAlpha[512], s.floor[512]);
        for (size_t k = 1; k < 512; ++k) {
            const float g = gain(std::sqrt(re[k] * re[k] + im[k] * im[k]), s.noiseTimesAlpha[k], s.floor[k]);
            re[k] *= g;
            im[k] *= g;
        }
        re[0] *= dc;
        im[0] *= nyquist;
        fft.inverse(re.data(), im.data(), frame.data());
        for (int i = 0; i < 1024; ++i) {
            y[size_t(start + i)] += frame[size_t(i)] * (1.0f / 2048.0f) * w[size_t(i)];
            q[size_t(start + i)] += w[size_t(i)] * w[size_t(i)];
        }
    }
    for (size_t i = 0; i < x.size(); ++i) {
        y[i] = q[i] >= 0.5f ? y[i] / q[i] : y[i] / 0.5f + x[i] * (1.0f - q[i] / 0.5f);
    }
    return y;
}

// Frame by frame through a ring, the result is the plain overlap-add bit for bit: at every length (no
// whole frame, one, a partial hop after the last, several), for the whole signal and for any part of it.
TEST(SpectralFramesDenoise, equalsThePlainOverlapAddBitForBit) {
    SpectralFrames spectral;
    std::vector<float> noiseMag(513);
    for (size_t k = 0; k < noiseMag.size(); ++k) {
        noiseMag[k] = 0.5f + 0.002f * float(k % 97);
    }
    const QList<float> print(300, 0.4f);
    const auto subtraction = SpectralFrames::subtraction(0.6, noiseMag.data(), &print, 0.8);
    for (const long length : {700L, 1024L, 1024L + 255, 1024L + 256, 1024L + 3 * 256 + 17, 9000L}) {
        std::vector<float> x = toneOverNoise(length, unsigned(length));
        const std::vector<float> expected = plainDenoise(x, subtraction);
        std::vector<float> y(x.size(), -1.0f);
        spectral.denoise(x.data(), length, subtraction, y.data());
        for (long i = 0; i < length; ++i) {
            ASSERT_EQ(y[size_t(i)], expected[size_t(i)]) << length << " samples, at " << i;
        }
        for (const auto& [from, to] : {std::pair{0L, length}, std::pair{length / 3, length - length / 5},
                                       std::pair{length / 2, length / 2}, std::pair{length - 1, length}}) {
            std::vector<float> part(size_t(to - from) + 1, -1.0f);
            spectral.denoise(x.data(), length, subtraction, from, to, part.data());
            for (long i = from; i < to; ++i) {
                ASSERT_EQ(part[size_t(i - from)], expected[size_t(i)])
                    << length << " samples, part " << from << "…" << to << ", at " << i;
            }
            EXPECT_EQ(part.back(), -1.0f) << "written past the part";
        }
    }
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
    std::vector<float> expected(static_cast<size_t>(frames));
    spectral.denoise(x.data(), frames, SpectralFrames::subtraction(0.55, noiseMag.data(), nullptr, 0),
                     expected.data());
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
                         SpectralFrames::subtraction(amount, noiseMag.data(), nullptr, 0), y.data());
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

// A fixed result: two stereo files of a little over two chunks each, one with noise ranges, a voice print
// and a strength per channel, one estimating from the quietest frames, denoised to 24-bit WAV and their
// samples hashed. The hashes were taken from the plain frame-by-frame version of the denoiser; any faster
// arrangement of the same work must give the same files, bit for bit. FFTW's rounding depends on the
// processor's vector units, so the comparison runs only where a probe transform rounds as it did there.
std::vector<float> speechLike(long frames, uint64_t seed) {
    std::vector<float> x(static_cast<size_t>(frames));
    uint64_t state = seed;
    for (long i = 0; i < frames; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double hiss = double(int32_t(uint32_t(state))) / 2147483648.0 * 0.01;
        const long second = i / kRate;
        const bool voiced = second % 4 != 0 && (i / 9600) % 3 != 2;
        double v = hiss;
        if (voiced) {
            const double f0 = 100.0 + 15.0 * double(second % 7);
            for (int h = 1; h <= 8; ++h) {
                v += 0.15 / h * std::sin(2.0 * std::numbers::pi * f0 * h * double(i % kRate) / kRate);
            }
        }
        x[size_t(i)] = float(v);
    }
    return x;
}

std::string sampleHash(const Channels& channels) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto& channel : channels) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(channel.data()),
                                    qsizetype(channel.size() * sizeof(float))));
    }
    return hash.result().toHex().left(32).toStdString();
}

TEST_F(SpectralDenoiserTest, longFilesKeepTheirFixedResultBitForBit) {
    {
        RealFFT fft(10);
        const std::vector<float> probe = speechLike(1024, 99);
        std::vector<float> re(512), im(512), back(1024);
        fft.forward(probe.data(), re.data(), im.data());
        fft.inverse(re.data(), im.data(), back.data());
        const std::string rounding = sampleHash({re, im, back});
        if (rounding != "5050110ee1e5586d3ea7d6ab9dd654f7") {
            GTEST_SKIP() << "this processor's FFT rounds differently (" << rounding << ")";
        }
    }
    const long frames = 2 * SpectralDenoiser::chunkFrames + 3333;
    writeWav(path("in.wav"), {speechLike(frames, 17), speechLike(frames, 18)}, kRate, 16);

    SpectralDenoiser::Options withPrint;
    withPrint.amount = 0.3;
    withPrint.channelAmounts = QList<double>{0.65};
    QList<float> print;
    for (int k = 0; k < 513; ++k) {
        print.append(k < 40 ? 0.9f : k < 200 ? 0.5f * float(200 - k) / 160.0f : 0.0f);
    }
    withPrint.protectVoice = print;
    withPrint.protectAmount = 0.7;
    SpectralDenoiser::process(path("in.wav"), path("ranges.wav"), {{0.0, 1.0}, {12.2, 12.9}, {40.0, 41.5}},
                              withPrint);
    EXPECT_EQ(sampleHash(readWithSndfile(path("ranges.wav"))), "8c3701164e0afa6358e5e1381a5b8d54");

    SpectralDenoiser::Options quiet;
    quiet.amount = 0.5;
    SpectralDenoiser::process(path("in.wav"), path("quiet.wav"), {}, quiet);
    EXPECT_EQ(sampleHash(readWithSndfile(path("quiet.wav"))), "4d6d2faf7ca9c2f9f1ef305b851afc16");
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

// A source cut short while it is denoised (here once the first chunk is written, while later chunks are
// still to be read) is a read failure: no shorter result, no crash, the destination as it was.
TEST_F(SpectralDenoiserTest, aSourceCutShortWhileItIsDenoisedIsAReadFailure) {
    const QString source = path("long.wav");
    const QString destination = path("out.wav");
    writeWav(source, {noise(0.2, 8 * SpectralDenoiser::chunkFrames, 8)}, kRate, 16);
    {
        QFile f(destination);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous result");
    }
    SpectralDenoiser::Options options;
    options.amount = 0.5;
    try {
        SpectralDenoiser::process(source, destination, {}, options,
                                  [&](double) { QFile::resize(source, 44 + 2 * 1000); });
        ADD_FAILURE() << "no error";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.mediaCode(), MediaErrorCode::readFailed);
    }
    QFile f(destination);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("previous result"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
}

// Every frame's energy at once is energy() of each frame, bit for bit (the quietest fifth is chosen by
// them): any count, any alignment, over silence, tiny and loud stretches.
TEST(SpectralFramesEnergy, energiesOfManyFramesAreEachFramesEnergyBitForBit) {
    SpectralFrames spectral;
    std::vector<float> x = noise(0.7, 42 * 256 + 1024, 9);
    std::fill(x.begin() + 2000, x.begin() + 3500, 0.0f);
    for (size_t i = 5000; i < 6000; ++i) {
        x[i] *= 1e-20f;
    }
    for (size_t i = 7000; i < 8000; ++i) {
        x[i] *= 3e4f;
    }
    for (const int64_t count : {0, 1, 7, 8, 9, 17, 41}) {
        for (const int64_t offset : {0, 3}) {
            std::vector<float> all(size_t(count) + 1, -1.0f);
            spectral.energies(x.data() + offset, count, all.data());
            for (int64_t f = 0; f < count; ++f) {
                const float one = spectral.energy(x.data() + offset + f * SpectralFrames::hop);
                ASSERT_EQ(std::memcmp(&all[size_t(f)], &one, sizeof one), 0)
                    << count << " frames from " << offset << ", frame " << f << ": " << all[size_t(f)]
                    << " against " << one;
            }
            EXPECT_EQ(all.back(), -1.0f) << "written past the frames";
        }
    }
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
    if (TestSupport::underThreadSanitizer) {
        GTEST_SKIP() << "the thread sanitizer's build runs several times slower: its speed says nothing";
    }
    const double factor = SpectralDenoiser::benchmarkRealtimeFactor();
    EXPECT_GT(factor, 0.0);
    EXPECT_LT(factor, 0.2);
}

} // namespace

} // namespace spectral_denoiser_test
