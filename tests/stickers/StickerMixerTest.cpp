#include "stickers/StickerMixer.h"

#include "StickerFixture.h"
#include "audio/AudioFileReader.h"
#include "audio/VectorOps.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <sys/resource.h>

using namespace StickerTest;

namespace {

class StickerMixerTest : public ::testing::Test {
protected:
    QString file(const QString& name) const { return root.path() + "/" + name; }
    StickerLayer layer(const QString& path, double start, double gain = 1.0, bool muted = false) const {
        StickerLayer l = StickerLayer::make(StickerLayerKind::se, "x", path, start, 0);
        l.gain = gain;
        l.isMuted = muted;
        return l;
    }
    // A ramp that differs per channel and per sample, so any misplaced sample shows.
    static QVector<float> ramp(int n, float scale, float offset) {
        QVector<float> out(n);
        for (int i = 0; i < n; ++i) {
            out[i] = offset + scale * float((i * 37) % 101) / 101.0f;
        }
        return out;
    }

    TestSupport::ScopedTestRoot root;
};

TEST(StickerLayerKinds, rawValuesReadBackExactly) {
    EXPECT_EQ(StickerLayerKinds::fromRawValue("voice"), StickerLayerKind::voice);
    EXPECT_EQ(StickerLayerKinds::fromRawValue("base"), StickerLayerKind::base);
    EXPECT_EQ(StickerLayerKinds::fromRawValue("se"), StickerLayerKind::se);
    EXPECT_EQ(StickerLayerKinds::fromRawValue("Voice"), std::nullopt);
    EXPECT_EQ(StickerLayerKinds::fromRawValue("bgm"), std::nullopt);
    const StickerLayer a = StickerLayer::make(StickerLayerKind::voice, "a", "/f.m4a", 0, 1);
    const StickerLayer b = StickerLayer::make(StickerLayerKind::voice, "a", "/f.m4a", 0, 1);
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.gain, 1.0);
    EXPECT_FALSE(a.isMuted);
}

TEST_F(StickerMixerTest, layersAreSummedAtTheirStartFramesWithTheirGains) {
    const QString a = writeWav(file("a.wav"), {ramp(1000, 0.2f, 0.0f), ramp(1000, -0.2f, 0.05f)});
    const QString b = writeWav(file("b.wav"), {ramp(500, 0.3f, 0.1f), ramp(500, 0.1f, -0.1f)});
    const QString muted = writeWav(file("m.wav"), {constant(200000, 0.5f), constant(200000, 0.5f)});
    const QString unreadable = file("broken.mp3");
    {
        QFile f(unreadable);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not audio at all");
    }
    // 1.00001 s truncates to frame 44,100; a negative start plays from frame 0 whole.
    const auto mixed =
        StickerMixer::mix({layer(a, -0.7, 0.5), layer(muted, 0, 1.0, true), layer(b, 1.00001, 1.2),
                           layer(unreadable, 0), layer(a, 0.01, 0.25)});
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->channelCount(), 2);
    EXPECT_EQ(mixed->sampleRate(), 44100);
    ASSERT_EQ(mixed->frameLength(), 44100 + 500); // the muted layer adds nothing, not even length

    AudioFileReader ra(a), rb(b);
    AudioBuffer sa(2, 1000), sb(2, 500);
    ra.read(sa);
    rb.read(sb);
    const int64_t offsetA2 = 441; // 0.01 s
    for (int c = 0; c < 2; ++c) {
        for (int64_t i = 0; i < mixed->frameLength(); ++i) {
            float expected = 0;
            if (i < 1000) {
                expected += 0.5f * sa.channel(c)[i];
            }
            if (i >= offsetA2 && i < offsetA2 + 1000) {
                expected += 0.25f * sa.channel(c)[i - offsetA2];
            }
            if (i >= 44100) {
                expected += 1.2f * sb.channel(c)[i - 44100];
            }
            ASSERT_NEAR(mixed->channel(c)[i], expected, 1e-6) << "channel " << c << " frame " << i;
        }
    }
}

TEST_F(StickerMixerTest, theMixIsScaledOnlyWhenItsPeakExceedsFullScale) {
    struct Case {
        const char* what;
        float left, right; // each layer's constant value; two layers are summed
        float expectedScale;
    };
    const Case cases[] = {
        {"a peak of exactly 1.0 is left alone", 0.5f, 0.25f, 1.0f},
        {"a peak of 2.0 is halved and scaled by 0.98", 1.0f, 0.5f, 0.98f / 2.0f},
        {"a clip on the right channel alone scales the left too", 0.1f, 0.75f, 0.98f / 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = writeWav(file("peak.wav"), {constant(300, c.left), constant(300, c.right)});
        const auto mixed = StickerMixer::mix({layer(path, 0), layer(path, 0)});
        ASSERT_TRUE(mixed);
        for (int64_t i = 0; i < 300; ++i) {
            ASSERT_NEAR(mixed->channel(0)[i], 2 * c.left * c.expectedScale, 1e-6);
            ASSERT_NEAR(mixed->channel(1)[i], 2 * c.right * c.expectedScale, 1e-6);
        }
    }
}

TEST_F(StickerMixerTest, nothingToMixGivesNothing) {
    const QString path = writeWav(file("a.wav"), {constant(100, 0.1f), constant(100, 0.1f)});
    EXPECT_FALSE(StickerMixer::mix({}));
    EXPECT_FALSE(StickerMixer::mix({layer(path, 0, 1, true)}));
    EXPECT_FALSE(StickerMixer::mix({layer(file("missing.wav"), 0), layer(root.path(), 0)}));
    // A single 3-second layer mixes to exactly its own length (no 4-second timeline padding).
    const QString three = writeWav(file("three.wav"), {constant(3 * 44100, 0.1f)});
    const auto mixed = StickerMixer::mix({layer(three, 0)});
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->frameLength(), 3 * 44100);
}

TEST_F(StickerMixerTest, filesAreBroughtToStereoAt44100Hz) {
    // Mono is copied to both channels, sample for sample.
    const QVector<float> mono = ramp(777, 0.4f, -0.2f);
    const auto fromMono = StickerMixer::loadCanonical(writeWav(file("mono.wav"), {mono}));
    ASSERT_TRUE(fromMono);
    ASSERT_EQ(fromMono->frameLength(), 777);
    for (int i = 0; i < 777; ++i) {
        ASSERT_EQ(fromMono->channel(0)[i], mono[i]);
        ASSERT_EQ(fromMono->channel(1)[i], mono[i]);
    }
    // 48 kHz becomes 44.1 kHz: one second stays one second, and a sine keeps its level.
    const auto from48k = StickerMixer::loadCanonical(
        writeWav(file("48k.wav"), {sine(48000, 440, 0.5f, 48000), sine(48000, 660, 0.25f, 48000)}, 48000));
    ASSERT_TRUE(from48k);
    EXPECT_EQ(from48k->sampleRate(), 44100);
    EXPECT_NEAR(double(from48k->frameLength()), 44100, 2);
    const int64_t middle = 10000;
    EXPECT_NEAR(VectorOps::rms(from48k->channel(0) + middle, 20000), 0.5 / std::sqrt(2.0), 0.005);
    EXPECT_NEAR(VectorOps::rms(from48k->channel(1) + middle, 20000), 0.25 / std::sqrt(2.0), 0.005);
    // Three channels keep their first two.
    const auto fromThree = StickerMixer::loadCanonical(
        writeWav(file("three.wav"), {constant(10, 0.1f), constant(10, 0.2f), constant(10, 0.3f)}));
    ASSERT_TRUE(fromThree);
    EXPECT_FLOAT_EQ(fromThree->channel(0)[5], 0.1f);
    EXPECT_FLOAT_EQ(fromThree->channel(1)[5], 0.2f);
}

TEST_F(StickerMixerTest, aLayerWhoseHeaderStatesFarMoreThanItHoldsIsLeftOutWithoutRoomForIt) {
    // Two seconds of AAC whose boxes (movie, track, media, edit list and sample table) state twenty
    // minutes, which a file of its size could still hold: the reader states twenty minutes, the data ends
    // long before. The layer is left out, and nothing the size of twenty minutes of samples (200 MB for
    // mono) is ever allocated.
    const QString path = file("stated.m4a");
    {
        AudioFileWriter writer(path, AudioFileSettings::m4a(44100, 1, 64000));
        const QVector<float> tone = sine(2 * 44100, 440, 0.5f);
        const float* channel = tone.constData();
        writer.write(&channel, tone.size());
        writer.finish();
    }
    constexpr quint32 seconds = 20 * 60;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const auto put32 = [&](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
        }
    };
    const auto get32 = [&](qsizetype at) {
        return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 |
               quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3]));
    };
    const auto box = [&](const char* name) {
        const qsizetype at = bytes.indexOf(name);
        EXPECT_GT(at, 0) << name;
        EXPECT_EQ(bytes[at + 4], '\0') << name << " is not of version 0";
        return at;
    };
    const qsizetype mvhd = box("mvhd");
    const quint32 movieScale = get32(mvhd + 16);
    ASSERT_GT(movieScale, 0u);
    put32(mvhd + 20, seconds * movieScale);
    put32(box("tkhd") + 24, seconds * movieScale);
    put32(box("mdhd") + 20, seconds * 44100);
    put32(box("elst") + 12, seconds * movieScale);
    // The sample table too: its last run of packets lasts the rest.
    const qsizetype stts = box("stts");
    const quint32 runs = get32(stts + 8);
    ASSERT_GT(runs, 0u);
    const qsizetype last = stts + 12 + 8 * qsizetype(runs - 1);
    put32(last + 4, seconds * 44100 / get32(last));
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    ASSERT_GT(AudioFileReader(path).frameCount(), int64_t(seconds - 60) * 44100);

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_FALSE(StickerMixer::loadCanonical(path));
    EXPECT_FALSE(StickerMixer::mix({layer(path, 0)}));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "KB more at the peak";
}

TEST_F(StickerMixerTest, aDamagedFloatLayerWithSamplesNoSoundHasMixesToFiniteSamples) {
    // 48 kHz, so the layer goes through the resampler, whose filter summed a few samples of 1e38 to
    // infinity; mixed with a quiet layer, the peak was infinite and the whole mix became NaN.
    QVector<float> damaged = sine(4800, 440, 0.5f, 48000);
    for (int i = 1000; i < 1010; ++i) {
        damaged[i] = i % 2 ? 3e38f : -3e38f;
    }
    const QString path = writeWav(file("damaged.wav"), {damaged}, 48000);
    const QString quiet = writeWav(file("quiet.wav"), {constant(4410, 0.1f)});
    const auto loaded = StickerMixer::loadCanonical(path);
    ASSERT_TRUE(loaded);
    const auto mixed = StickerMixer::mix({layer(path, 0), layer(quiet, 0)});
    ASSERT_TRUE(mixed);
    for (int c = 0; c < 2; ++c) {
        for (int64_t i = 0; i < loaded->frameLength(); ++i) {
            ASSERT_TRUE(std::isfinite(loaded->channel(c)[i])) << c << " " << i;
        }
        for (int64_t i = 0; i < mixed->frameLength(); ++i) {
            ASSERT_TRUE(std::isfinite(mixed->channel(c)[i])) << c << " " << i;
        }
        // The rest of the layer is still there.
        EXPECT_NEAR(VectorOps::maxMagnitude(mixed->channel(c), 800), 0.6f, 0.02f);
    }
}

TEST_F(StickerMixerTest, theWavIs24BitStereoAndReplacesAnEarlierFileWhole) {
    const QString source = writeWav(file("src.wav"), {ramp(4410, 0.9f, -0.45f), ramp(4410, -0.9f, 0.45f)});
    const auto mixed = StickerMixer::mix({layer(source, 0)});
    ASSERT_TRUE(mixed);
    const QString target = file("out.wav");
    {
        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write(QByteArray(100000, 'x'));
    }
    StickerMixer::writeWav(*mixed, target);

    const QJsonObject info = probe(target);
    EXPECT_EQ(info.value("codec_name").toString(), "pcm_s24le");
    EXPECT_EQ(info.value("sample_rate").toString(), "44100");
    EXPECT_EQ(info.value("channels").toInt(), 2);
    EXPECT_EQ(info.value("format").toObject().value("format_name").toString(), "wav");

    AudioFileReader reader(target);
    ASSERT_EQ(reader.frameCount(), 4410);
    AudioBuffer back(2, 4410);
    reader.read(back);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 4410; ++i) {
            ASSERT_NEAR(back.channel(c)[i], mixed->channel(c)[i], 1.0 / (1 << 23));
        }
    }
    // Only the file itself is left: the hidden temporary name was renamed over it.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden).filter(".sticker-").size(), 0);

    // A destination that cannot be written throws and leaves nothing behind.
    EXPECT_THROW(StickerMixer::writeWav(*mixed, file("no-such-folder/out.wav")), std::exception);
}

TEST_F(StickerMixerTest, durationIsMeasuredFromTheFile) {
    EXPECT_EQ(StickerMixer::duration(file("missing.wav")), 0.0);
    EXPECT_DOUBLE_EQ(StickerMixer::duration(writeWav(file("a.wav"), {constant(66150, 0)})), 1.5);
    EXPECT_DOUBLE_EQ(StickerMixer::duration(writeWav(file("b.wav"), {constant(2400, 0)}, 48000)), 0.05);
}

} // namespace
