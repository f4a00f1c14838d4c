// Reading and writing audio files: exact lengths, exact positions, formats kept, errors reported.

#include "AudioTestUtil.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "audio/MediaError.h"
#include "audio/RealFFT.h"
#include "audio/Resampler.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>
#include <sndfile.h>
#include <sys/resource.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace media_layer_test {

using namespace AudioTest;

namespace {

// Reads the whole file through AudioFileReader in blocks of `block` frames.
Channels readAll(const QString& path, int64_t block = 4096) {
    // Reads until read() returns 0. Each call fills at most `block` frames, and only the first n
    // of each channel are appended.
    AudioFileReader reader(path);
    Channels out(static_cast<size_t>(reader.channelCount()));
    AudioBuffer buffer(reader.channelCount(), block);
    while (const int64_t n = reader.read(buffer)) {
        for (int c = 0; c < reader.channelCount(); ++c) {
            out[static_cast<size_t>(c)].insert(out[static_cast<size_t>(c)].end(), buffer.channel(c),
                                               buffer.channel(c) + n);
        }
    }
    // Every test that uses readAll also checks that the frames actually read equal the length the
    // reader states.
    EXPECT_EQ(static_cast<int64_t>(out[0].size()), reader.frameCount());
    return out;
}

// The lag (in −range … range) at which `decoded` best matches `original`, by the squared error.
int bestLag(const std::vector<float>& original, const std::vector<float>& decoded, int range, size_t from,
            size_t count) {
    // Sums the squared error over [from, from + count) for each lag, and keeps the smallest.
    // Because of the strict <, a tie keeps the more negative lag. The original is indexed from
    // from − range to from + count + range, so that span must lie inside it. For example, from =
    // 10000 and range = 2200 read original[7800 … 16200).
    double best = 1e300;
    int bestLag = 0;
    for (int lag = -range; lag <= range; ++lag) {
        double err = 0;
        for (size_t i = from; i < from + count; ++i) {
            const double d = double(decoded[i]) - double(original[static_cast<size_t>(long(i) + lag)]);
            err += d * d;
        }
        if (err < best) {
            best = err;
            bestLag = lag;
        }
    }
    return bestLag;
}

// This is the root of the mean squared difference over the same index range of both signals, with
// no lag applied.
double rmsError(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t count) {
    double err = 0;
    for (size_t i = from; i < from + count; ++i) {
        err += (double(a[i]) - double(b[i])) * (double(a[i]) - double(b[i]));
    }
    return std::sqrt(err / double(count));
}

// A test signal whose every stretch looks different: a gliding tone plus a little noise.
std::vector<float> chirp(int rate, long frames, unsigned seed = 7) {
    std::vector<float> out(static_cast<size_t>(frames));
    const auto n = noise(0.05, frames, seed);
    double phase = 0;
    for (long i = 0; i < frames; ++i) {
        // The frequency rises linearly from 200 Hz to 2000 Hz over the whole length, for example
        // 1100 Hz halfway. The phase is accumulated, so the tone never jumps.
        const double f = 200.0 + 1800.0 * double(i) / double(frames);
        phase += 2.0 * std::numbers::pi * f / rate;
        out[static_cast<size_t>(i)] = static_cast<float>(0.4 * std::sin(phase)) + n[static_cast<size_t>(i)];
    }
    return out;
}

class MediaLayerTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(m_dir).filePath(name); }
    QString m_dir = TestSupport::makeTemporaryFolder(QStringLiteral("media"));
};

} // namespace

// 32-bit fixtures are expected to read back as float32, and 16 and 24 bit as integer encodings.
TEST_F(MediaLayerTest, readsPcmWavExactlyWithEveryBitDepth) {
    const int rate = 44100;
    const Channels signal{sine(440, 0.5, rate, 12345), noise(0.9, 12345)};
    for (int bits : {16, 24, 32}) {
        SCOPED_TRACE(bits);
        const QString file = path(QStringLiteral("pcm%1.wav").arg(bits));
        writeWav(file, signal, rate, bits);
        AudioFileReader reader(file);
        EXPECT_EQ(reader.sampleRate(), rate);
        EXPECT_EQ(reader.channelCount(), 2);
        EXPECT_EQ(reader.frameCount(), 12345);
        const auto settings = reader.fileSettings();
        EXPECT_EQ(settings.container, AudioContainer::wav);
        EXPECT_EQ(settings.encoding, bits == 16   ? SampleEncoding::int16
                                     : bits == 24 ? SampleEncoding::int24
                                                  : SampleEncoding::float32);
        const Channels got = readAll(file, 1000);
        // libsndfile writes the fixture at 2^(bits−1) − 1 full scale; we read at 2^(bits−1).
        const double step = bits == 16 ? 2.0 / 32768 : bits == 24 ? 2.0 / 8388608 : 1e-9;
        for (int c = 0; c < 2; ++c) {
            // Every 37th frame of both channels is compared.
            for (size_t i = 0; i < 12345; i += 37) {
                ASSERT_NEAR(got[c][i], signal[c][i], step) << c << " " << i;
            }
        }
        reader.seek(10000);
        AudioBuffer buffer(2, 5000);
        // The seek leaves 12345 − 10000 = 2345 frames, fewer than the buffer's 5000, so the read
        // is short. The next read returns 0 and marks the end.
        EXPECT_EQ(reader.read(buffer), 2345);
        // The first sample after the seek must be the one a read from the start gives at frame
        // 10000.
        EXPECT_FLOAT_EQ(buffer.channel(1)[0], got[1][10000]);
        EXPECT_EQ(reader.read(buffer), 0);
        EXPECT_TRUE(reader.atEnd());
    }
}

// 24-bit PCM is read to the bit as libsndfile reads it (value ÷ 2^23), in every container and channel count,
// across the reader's internal chunks and after a seek; the extremes of the range included.
TEST_F(MediaLayerTest, packed24BitSamplesReadExactlyInEveryContainer) {
    struct Case {
        const char* name;
        int format;
        int channels;
    };
    const Case cases[] = {
        {"wav mono", SF_FORMAT_WAV, 1},
        {"wav three channels", SF_FORMAT_WAV, 3},
        {"rf64 stereo", SF_FORMAT_RF64, 2},
        {"w64 five channels", SF_FORMAT_W64, 5},
        {"aiff (big-endian) stereo", SF_FORMAT_AIFF, 2},
    };
    const int64_t frames = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole 24-bit values, as libsndfile takes them in the top bits of an int: the extremes, ±1 and
        // noise.
        std::mt19937 gen(3);
        // The values are interleaved, frames × channels of them, as sf_writef_int takes them.
        std::vector<int> values(size_t(frames * c.channels));
        for (size_t i = 0; i < values.size(); ++i) {
            // The first six interleaved samples are fixed: both extremes, 0, ±1 and 4. The rest
            // are drawn from −8388608 … 8388607.
            const int v24 =
                i < 6 ? std::array{-8388608, 8388607, 0, 1, -1, 4}[i] : int(gen() % 16777216u) - 8388608;
            // The shift goes through uint32_t so that negative values shift without signed
            // overflow. For example, −1 becomes −256, with the 24-bit value in the top bits.
            values[i] = int(uint32_t(v24) << 8);
        }
        // The file is named packed-0.bin, packed-1.bin and so on from the case's index in the
        // array.
        const QString file = path(QStringLiteral("packed-%1.bin").arg(&c - cases));
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = c.channels;
        info.format = c.format | SF_FORMAT_PCM_24;
        SNDFILE* out = sf_open(QFile::encodeName(file).constData(), SFM_WRITE, &info);
        // sf_strerror(nullptr) reports the error of the last failed open.
        ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
        ASSERT_EQ(sf_writef_int(out, values.data(), frames), frames);
        sf_close(out);

        const Channels expected = readWithSndfile(file);
        // The block of 7777 frames divides neither 20000 nor the channel layouts, so reads cross
        // the reader's internal chunk edges. memcmp then demands bit-identical floats.
        const Channels got = readAll(file, 7777);
        ASSERT_EQ(got.size(), size_t(c.channels));
        for (int ch = 0; ch < c.channels; ++ch) {
            ASSERT_EQ(got[ch].size(), size_t(frames));
            EXPECT_EQ(std::memcmp(got[ch].data(), expected[ch].data(), size_t(frames) * sizeof(float)), 0)
                << "channel " << ch;
        }
        // The first interleaved value is −8388608, which reads as exactly −1.
        EXPECT_EQ(got[0][0], -1.0f);
        // The second interleaved value, 8388607, is frame 1 of the only channel in a mono file and
        // frame 0 of channel 1 otherwise.
        EXPECT_EQ(got[c.channels == 1 ? 0 : 1][c.channels == 1 ? 1 : 0], 8388607.0f / 8388608.0f);

        AudioFileReader reader(file);
        reader.seek(12345);
        AudioBuffer buffer(c.channels, 9000);
        // After the seek to 12345, 20000 − 12345 = 7655 frames remain, fewer than the 9000-frame
        // buffer holds.
        ASSERT_EQ(reader.read(buffer), frames - 12345);
        for (int ch = 0; ch < c.channels; ++ch) {
            EXPECT_EQ(std::memcmp(buffer.channel(ch), expected[ch].data() + 12345, 7655 * sizeof(float)), 0);
        }
    }
}

TEST_F(MediaLayerTest, m4aFromFfmpegIsAlignedWithItsSourceAndSeeksSampleExactly) {
    const int rate = 48000;
    // 3 × 48000 + 480 = 144480 frames, which is 3.01 s.
    const long frames = 3 * rate + 480; // a whole number of milliseconds: ffmpeg's edit list is exact then
    const Channels signal{chirp(rate, frames), chirp(rate, frames, 11)};
    writeWav(path("source.wav"), signal, rate, 24);
    run("ffmpeg",
        {"-v", "error", "-y", "-i", path("source.wav"), "-c:a", "aac", "-b:a", "256k", path("take.m4a")});

    AudioFileReader reader(path("take.m4a"));
    EXPECT_EQ(reader.sampleRate(), rate);
    EXPECT_EQ(reader.channelCount(), 2);
    EXPECT_EQ(reader.frameCount(), frames);
    EXPECT_EQ(reader.fileSettings().container, AudioContainer::m4a);

    // A block of 3001 frames never lines up with AAC's 1024-frame packets.
    const Channels whole = readAll(path("take.m4a"), 3001);
    ASSERT_EQ(static_cast<long>(whole[0].size()), frames);
    // The encoder's priming is gone: the decoded sound lines up with the source at lag 0.
    EXPECT_EQ(bestLag(signal[0], whole[0], 2200, 10000, 4000), 0);
    EXPECT_EQ(bestLag(signal[1], whole[1], 2200, 90000, 4000), 0);
    // The first and last 2048 frames are left out of the error, so the comparison covers frames −
    // 4096 of them.
    EXPECT_LT(rmsError(signal[1], whole[1], 2048, size_t(frames) - 4096), 0.03);

    // Any position gives the samples a read from the start gives there, in any order of seeks.
    for (int64_t at :
         {int64_t(100000), int64_t(1), int64_t(1023), int64_t(1024), int64_t(1025), int64_t(47999),
          int64_t(70001), int64_t(0), int64_t(frames - 100), int64_t(frames - 1), int64_t(5)}) {
        SCOPED_TRACE(at);
        reader.seek(at);
        EXPECT_EQ(reader.position(), at);
        AudioBuffer buffer(2, 2500);
        const int64_t n = reader.read(buffer);
        ASSERT_EQ(n, std::min<int64_t>(2500, frames - at));
        for (int c = 0; c < 2; ++c) {
            for (int64_t i = 0; i < n; ++i) {
                ASSERT_NEAR(buffer.channel(c)[i], whole[c][size_t(at + i)], 1e-6)
                    << "channel " << c << " +" << i;
            }
        }
        EXPECT_EQ(reader.position(), at + n);
    }
    // A seek past the end is held at the frame count, and a read there returns nothing.
    reader.seek(frames + 1000);
    EXPECT_EQ(reader.position(), frames);
    AudioBuffer buffer(2, 16);
    EXPECT_EQ(reader.read(buffer), 0);
}

TEST_F(MediaLayerTest, mp3LengthAndSeeksMatchAReadFromTheStart) {
    const int rate = 44100;
    // 2 × 44100 + 777 = 88977 frames, which is not a whole number of MP3 frames.
    const long frames = 2 * rate + 777;
    writeWav(path("music.wav"), {chirp(rate, frames)}, rate, 16);
    run("ffmpeg", {"-v", "error", "-y", "-i", path("music.wav"), "-c:a", "libmp3lame", "-b:a", "192k",
                   path("music.mp3")});

    const Channels whole = readAll(path("music.mp3"));
    AudioFileReader reader(path("music.mp3"));
    EXPECT_EQ(reader.channelCount(), 1);
    // LAME records its delay and padding; the decoded length is the source's.
    EXPECT_EQ(reader.frameCount(), frames);
    const Channels source = readWithSndfile(path("music.wav"));
    EXPECT_EQ(bestLag(source[0], whole[0], 2000, 20000, 4000), 0);
    // The positions are not in order, so each seek may go backwards. The 1000 frames read after
    // each must equal the whole-file read exactly.
    for (int64_t at : {int64_t(60000), int64_t(3), int64_t(44100), int64_t(60001)}) {
        reader.seek(at);
        AudioBuffer buffer(1, 1000);
        ASSERT_EQ(reader.read(buffer), 1000);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_FLOAT_EQ(buffer.channel(0)[i], whole[0][size_t(at + i)]) << at << "+" << i;
        }
    }
}

TEST_F(MediaLayerTest, readsTheSoundOfAVideoFile) {
    // The video lasts 2 s and the 500 Hz sine 2 s; -shortest ends the file with the shorter
    // stream.
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f",
                   "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=2", "-c:v", "libx264",
                   "-c:a", "aac", "-shortest", path("camera.mp4")});
    AudioFileReader reader(path("camera.mp4"));
    EXPECT_EQ(reader.sampleRate(), 48000);
    EXPECT_EQ(reader.channelCount(), 1);
    // The duration and start time are in seconds, allowed 50 ms and 30 ms of container slack.
    EXPECT_NEAR(reader.duration(), 2.0, 0.05);
    EXPECT_NEAR(reader.startTime(), 0.0, 0.03);
    const Channels whole = readAll(path("camera.mp4"));
    float peak = 0;
    for (float v : whole[0]) {
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_NEAR(peak, 0.125, 0.02); // the lavfi sine's amplitude is 1/8
}

TEST_F(MediaLayerTest, aiffFlacAndRf64ReadLikeTheWavTheyWereMadeFrom) {
    const Channels signal{noise(0.8, 9000, 4), sine(300, 0.5, 44100, 9000)};
    writeWav(path("ref.wav"), signal, 44100, 24);
    const Channels reference = readAll(path("ref.wav"));
    // The AIFF and FLAC files are made by sox and the RF64 file by ffmpeg, all from the same
    // 24-bit WAV.
    run("sox", {path("ref.wav"), path("ref.aiff")});
    run("sox", {path("ref.wav"), path("ref.flac")});
    run("ffmpeg", {"-v", "error", "-y", "-i", path("ref.wav"), "-c:a", "pcm_s24le", "-rf64", "always",
                   path("ref64.wav")});
    for (const QString name : {"ref.aiff", "ref.flac", "ref64.wav"}) {
        SCOPED_TRACE(name.toStdString());
        AudioFileReader reader(path(name));
        EXPECT_EQ(reader.frameCount(), 9000);
        EXPECT_EQ(reader.sampleRate(), 44100);
        EXPECT_EQ(reader.fileSettings().encoding, SampleEncoding::int24);
        // Each file must give exactly the floats the WAV gave, not merely close values.
        EXPECT_EQ(readAll(path(name)), reference);
    }
}

TEST_F(MediaLayerTest, theSoundOfAVideoStartingLateKnowsItsOffset) {
    // -itsoffset shifts the input that follows it, the sine, so the sound starts 0.5 s into a
    // 3-second video.
    run("ffmpeg", {"-v",
                   "error",
                   "-y",
                   "-f",
                   "lavfi",
                   "-i",
                   "testsrc=size=160x120:rate=25:duration=3",
                   "-itsoffset",
                   "0.5",
                   "-f",
                   "lavfi",
                   "-i",
                   "sine=frequency=500:sample_rate=48000:duration=2",
                   "-map",
                   "0:v",
                   "-map",
                   "1:a",
                   "-c:v",
                   "libx264",
                   "-c:a",
                   "aac",
                   path("late.mp4")});
    AudioFileReader reader(path("late.mp4"));
    EXPECT_NEAR(reader.startTime(), 0.5, 0.03);
    const Channels whole = readAll(path("late.mp4"));
    // Even with the late start, the frames read equal the stated frame count.
    EXPECT_EQ(int64_t(whole[0].size()), reader.frameCount());
}

TEST_F(MediaLayerTest, openFailuresAreMediaErrors) {
    QFile text(path("notes.wav"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not audio at all, just words");
    text.close();
    // A missing file and a text file named .wav must both fail as openFailed in the media domain,
    // with the fixed open-failure text at the start of the description.
    for (const QString& file : {path("missing.m4a"), path("notes.wav")}) {
        try {
            AudioFileReader reader(file);
            ADD_FAILURE() << "opened " << file.toStdString();
        } catch (const MediaError& e) {
            EXPECT_EQ(e.mediaCode(), MediaErrorCode::openFailed);
            EXPECT_EQ(e.domain(), ErrorDomains::media);
            EXPECT_TRUE(
                e.localizedDescription().startsWith(QStringLiteral("音声ファイルを開けませんでした")));
        }
    }
}

TEST_F(MediaLayerTest, aFileStatingMoreChannelsThanTheLimitIsRefusedWithItsOwnText) {
    // A header of a few bytes may state hundreds of channels, and every reader and buffer holds one array
    // per channel: a 254-channel WAV (libsndfile) and Sun AU (FFmpeg) are refused at open, the limit
    // itself opens and reads.
    const auto le16 = [](QByteArray& b, int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    const auto le32 = [&](QByteArray& b, quint32 v) {
        le16(b, int(v & 0xFFFF));
        le16(b, int(v >> 16));
    };
    // be32 appends the highest byte first, as the AU header is big-endian.
    const auto be32 = [](QByteArray& b, quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            b.append(char((v >> shift) & 0xFF));
        }
    };
    // This builds a 16-bit PCM WAV at 48 kHz. For 254 channels the byte rate is 48000 × 2 × 254 =
    // 24384000, the block align is 508, and 10 frames take 5080 data bytes. The RIFF size counts
    // everything after its own 8-byte header.
    const auto wav = [&](int channels, int frames) {
        QByteArray fmt;
        le16(fmt, 1); // PCM
        le16(fmt, channels);
        le32(fmt, 48000);
        le32(fmt, quint32(48000 * 2 * channels));
        le16(fmt, 2 * channels);
        le16(fmt, 16);
        const QByteArray data(2 * channels * frames, '\0');
        // "fmt " is four characters with its trailing space, so "WAVE" and the chunk id fit in one
        // literal.
        QByteArray body = "WAVEfmt ";
        le32(body, quint32(fmt.size()));
        body += fmt + "data";
        le32(body, quint32(data.size()));
        body += data;
        QByteArray file = "RIFF";
        le32(file, quint32(body.size()));
        return file + body;
    };
    QByteArray au = ".snd";
    // These are the header words after ".snd": data offset 24 (six 4-byte words), data size 5080,
    // encoding 3, 48000 Hz, and 254 channels.
    for (const quint32 v : {24u, quint32(2 * 254 * 10), 3u, 48000u, 254u}) {
        be32(au, v);
    }
    au += QByteArray(2 * 254 * 10, '\0');
    const struct {
        const char* name;
        QByteArray bytes;
        int channels;
    } cases[] = {
        {"wide.wav", wav(254, 10), 254},
        {"wide.au", au, 254},
        {"over.wav", wav(AudioFileReader::maxChannelCount + 1, 10), AudioFileReader::maxChannelCount + 1},
        {"limit.wav", wav(AudioFileReader::maxChannelCount, 10), AudioFileReader::maxChannelCount}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path(QString::fromLatin1(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        // A file at or below the limit must open and read 10 frames per channel. One above it must
        // be refused.
        if (c.channels <= AudioFileReader::maxChannelCount) {
            const Channels got = readAll(file.fileName());
            EXPECT_EQ(int(got.size()), c.channels);
            EXPECT_EQ(got[0].size(), 10u);
            continue;
        }
        try {
            AudioFileReader reader(file.fileName());
            ADD_FAILURE() << "opened with " << reader.channelCount() << " channels";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.mediaCode(), MediaErrorCode::openFailed);
            // The text must name the file, its stated channel count and the limit, in that order.
            EXPECT_EQ(e.localizedDescription(),
                      QStringLiteral("音声ファイルを開けませんでした（%1）。チャンネル数が %2 あり、"
                                     "読み込める上限の %3 を超えています。")
                          .arg(QString::fromLatin1(c.name))
                          .arg(c.channels)
                          .arg(AudioFileReader::maxChannelCount));
        }
    }
}

TEST_F(MediaLayerTest, aHeaderStatingMoreThanItsFileCouldHoldIsRefusedWithItsOwnText) {
    // A minute of silence in FLAC (its lightest form, about 200 frames a byte) opens; the same file whose
    // STREAMINFO states 2^36 - 1 frames (16 days) is refused, and so is a second of M4A whose boxes state
    // twenty hours.
    run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "60", "-c:a",
                   "flac", path("silent.flac")});
    // 60 × 48000 = 2880000 frames, all of which the FLAC file stores.
    EXPECT_EQ(AudioFileReader(path("silent.flac")).frameCount(), 60 * 48000);
    QFile flac(path("silent.flac"));
    ASSERT_TRUE(flac.open(QIODevice::ReadOnly));
    QByteArray bytes = flac.readAll();
    ASSERT_TRUE(bytes.startsWith("fLaC"));
    // STREAMINFO follows its 4-byte block header; the total is the low 4 bits of byte 13 and bytes 14-17.
    bytes[8 + 13] = char(quint8(bytes[8 + 13]) | 0x0F);
    bytes.replace(8 + 14, 4, QByteArray(4, char(0xFF)));
    QFile stated(path("stated.flac"));
    ASSERT_TRUE(stated.open(QIODevice::WriteOnly));
    stated.write(bytes);
    stated.close();

    writeWav(path("short.wav"), {chirp(48000, 48000)}, 48000, 16);
    run("ffmpeg",
        {"-v", "error", "-y", "-i", path("short.wav"), "-c:a", "aac", "-b:a", "64k", path("hours.m4a")});
    QFile m4a(path("hours.m4a"));
    // The file is opened for reading and writing, because the edited bytes, the same length as
    // before, are written back over it at offset 0.
    ASSERT_TRUE(m4a.open(QIODevice::ReadWrite));
    bytes = m4a.readAll();
    const auto put32 = [&](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
        }
    };
    const qsizetype mdhd = bytes.indexOf("mdhd");
    ASSERT_GT(mdhd, 0);
    // A version-0 mdhd box has 32-bit times. After the type come version and flags (+4), creation
    // (+8), modification (+12), timescale (+16) and duration (+20).
    ASSERT_EQ(bytes[mdhd + 4], '\0');
    const quint32 scale = quint32(quint8(bytes[mdhd + 16])) << 24 | quint32(quint8(bytes[mdhd + 17])) << 16 |
                          quint32(quint8(bytes[mdhd + 18])) << 8 | quint32(quint8(bytes[mdhd + 19]));
    const quint32 hours = 20u * 3600 * scale; // 3.5e9 at 48 kHz, within the box's 32 bits
    put32(mdhd + 20, hours);
    // The sample table's last run carries the whole length, and the edit list and movie do not cut it.
    const qsizetype stts = bytes.indexOf("stts");
    const auto get32 = [&](qsizetype at) {
        return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 |
               quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3]));
    };
    // stts holds the entry count at +8 and 8-byte entries from +12. The last entry's delta is set
    // so that its sample count × delta reaches the twenty hours.
    const qsizetype last = stts + 12 + 8 * qsizetype(get32(stts + 8) - 1);
    put32(last + 4, hours / get32(last));
    for (const char* name : {"elst", "mvhd", "tkhd"}) {
        const qsizetype at = bytes.indexOf(name);
        if (at > 0) {
            // The 32-bit durations in version-0 boxes sit at +12 in elst (the first entry), +20 in
            // mvhd and +24 in tkhd. They are raised to 0x7FFFFFFF, the largest positive 32-bit
            // value.
            put32(at + (name[0] == 'e' ? 12 : name[0] == 'm' ? 20 : 24), 0x7FFFFFFF);
        }
    }
    ASSERT_TRUE(m4a.seek(0));
    m4a.write(bytes);
    m4a.close();

    for (const char* name : {"stated.flac", "hours.m4a"}) {
        SCOPED_TRACE(name);
        try {
            AudioFileReader reader(path(QString::fromLatin1(name)));
            // If either file did open, the failure message shows the stated frames beside the
            // file's real size.
            ADD_FAILURE() << "opened, stating " << reader.frameCount() << " frames in "
                          << QFileInfo(reader.path()).size() << " bytes";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.mediaCode(), MediaErrorCode::openFailed);
            // Both files must be refused with the text for a stated length that the file's size
            // cannot back, which names the file.
            EXPECT_EQ(
                e.localizedDescription(),
                QStringLiteral("音声ファイルを開けませんでした（%1）。記録されている長さがファイルの大きさに"
                               "見合わないため、ファイルが壊れている可能性があります。")
                    .arg(QString::fromLatin1(name)));
        }
    }
}

TEST_F(MediaLayerTest, aWavWhoseInfoEntryStatesGigabytesOpensNoRoomForThem) {
    // Found by fuzzing: libsndfile refuses this WAV (its data chunk hides inside a LIST chunk that states
    // 2.3 GB), FFmpeg reads the LIST's INFO entries and took "data" for one of 1.6 GB, which it allocated
    // and cleared before refusing the file.
    QByteArray wav = QByteArray::fromHex("52494646660300005741564566"
                                         "6d7420100000000100010040"
                                         "1f0000803e0000020010004c4953541a00028a494e464f49534654"
                                         "0e0000004c61766635392e32372e3130300064617461646973616c65");
    wav += QByteArray(600, char(0x11));
    QFile file(path("info.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav);
    file.close();
    // ru_maxrss is the process's peak resident size in kilobytes. Only growth above the earlier
    // peak shows, so the bound is 300 × 1024 KB of new peak.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_THROW(AudioFileReader reader(path("info.wav")), MediaError);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 300 * 1024) << "KB more at the peak";
}

TEST_F(MediaLayerTest, aTruncatedM4aIsAReadErrorNotAShortFile) {
    const int rate = 48000;
    writeWav(path("long.wav"), {chirp(rate, 5 * rate)}, rate, 16);
    run("ffmpeg", {"-v", "error", "-y", "-i", path("long.wav"), "-c:a", "aac", "-b:a", "128k", "-movflags",
                   "+faststart", path("cut.m4a")});
    QFile file(path("cut.m4a"));
    // With +faststart the index sits at the front, so half the file still opens, and the damage
    // appears only while reading.
    ASSERT_TRUE(file.resize(file.size() / 2));
    AudioFileReader reader(path("cut.m4a"));
    AudioBuffer buffer(1, 65536);
    try {
        // Reading to the end must throw readFailed; a plain end of file would mean the damage went
        // unseen.
        while (reader.read(buffer) > 0) {
        }
        ADD_FAILURE() << "the damaged file read to its end";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.mediaCode(), MediaErrorCode::readFailed);
    }
}

TEST_F(MediaLayerTest, nonFiniteSamplesOfADamagedFloatFileReadAsSilence) {
    // A float file whose samples were damaged holds NaN and infinities; nothing downstream (mixing,
    // meters, playback, export) may ever see them. The same file read through libsndfile (WAV) and
    // through FFmpeg (the samples copied unchanged into a MOV), mono and stereo.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const long frames = 20000;
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        Channels signal;
        for (int c = 0; c < channels; ++c) {
            signal.push_back(sine(300.0 * (c + 1), 0.5, 48000, frames));
        }
        const std::vector<size_t> damaged{0, 7, 4095, 4096, 9999, size_t(frames) - 1};
        for (size_t k = 0; k < damaged.size(); ++k) {
            // Damaged sample k goes to channel k mod channels and cycles NaN, +inf, −inf. In
            // stereo, frame 0 of channel 0 is NaN, frame 7 of channel 1 is +inf, and so on. Frames
            // 4095 and 4096 sit on either side of a 4096 boundary.
            signal[k % size_t(channels)][damaged[k]] = k % 3 == 0 ? nan : k % 3 == 1 ? inf : -inf;
        }
        const QString wav = path(QStringLiteral("damaged%1.wav").arg(channels));
        const QString mov = path(QStringLiteral("damaged%1.mov").arg(channels));
        writeWav(wav, signal, 48000, 32);
        // -c:a copy puts the same float samples into the MOV, so the damage reaches FFmpeg's path
        // unchanged.
        run("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "copy", mov});
        for (const QString& file : {wav, mov}) {
            SCOPED_TRACE(file.toStdString());
            const Channels got = readAll(file, 3000);
            ASSERT_EQ(int(got.size()), channels);
            ASSERT_EQ(long(got[0].size()), frames);
            for (int c = 0; c < channels; ++c) {
                for (size_t i = 0; i < size_t(frames); ++i) {
                    // Finite samples must come back exactly; any that are not finite must read as
                    // 0.
                    const float want = std::isfinite(signal[size_t(c)][i]) ? signal[size_t(c)][i] : 0.0f;
                    ASSERT_EQ(got[size_t(c)][i], want) << "channel " << c << " frame " << i;
                }
            }
        }
    }
}

TEST_F(MediaLayerTest, samplesNoSoundHasReadAsSilenceAndLoudOnesStay) {
    // Finite numbers far beyond full scale in a damaged float file overflow a sum of a few of them (a
    // resampler's filter, a mix) or their square (a meter) to infinity. Read through libsndfile (WAV) and
    // FFmpeg (the samples copied into a MOV).
    const struct {
        float stored;
        float read;
    } cases[] = {{1e30f, 0},           {-3e38f, 0},          {65537.0f, 0}, {-70000.0f, 0},
                 {65536.0f, 65536.0f}, {-1000.0f, -1000.0f}, {4.0f, 4.0f},  {-0.5f, -0.5f}};
    std::vector<float> signal(4096, 0.25f);
    for (size_t k = 0; k < std::size(cases); ++k) {
        // The values sit at frames 100, 107, …, 149, each with 0.25 around it.
        signal[100 + 7 * k] = cases[k].stored;
    }
    writeWav(path("huge.wav"), {signal}, 48000, 32);
    run("ffmpeg", {"-v", "error", "-y", "-i", path("huge.wav"), "-c:a", "copy", path("huge.mov")});
    for (const QString& file : {path("huge.wav"), path("huge.mov")}) {
        SCOPED_TRACE(file.toStdString());
        const Channels got = readAll(file, 1000);
        ASSERT_EQ(got[0].size(), signal.size());
        for (size_t k = 0; k < std::size(cases); ++k) {
            EXPECT_EQ(got[0][100 + 7 * k], cases[k].read) << cases[k].stored;
        }
        // Frame 99, just before the first damaged value, keeps its 0.25, so zeroing touches only
        // the values out of range.
        EXPECT_EQ(got[0][99], 0.25f);
    }
}

TEST_F(MediaLayerTest, wavWriterKeepsBitDepthClipsAndStaysPlainRiffWhenSmall) {
    const int rate = 48000;
    std::vector<float> left = sine(100, 0.8, rate, 5000);
    std::vector<float> right(5000, 0.25f);
    left[10] = 1.5f;
    right[11] = -3.0f;
    for (auto encoding : {SampleEncoding::int16, SampleEncoding::int24}) {
        const QString file = path(encoding == SampleEncoding::int16 ? "w16.wav" : "w24.wav");
        {
            AudioFileWriter writer(file, AudioFileSettings::wav(rate, 2, encoding));
            const float* data[] = {left.data(), right.data()};
            writer.write(data, 3000);
            // The frames are written in two calls of 3000 and 2000, so the writer must join calls
            // without a gap.
            writer.write(std::array<const float*, 2>{left.data() + 3000, right.data() + 3000}.data(), 2000);
            EXPECT_EQ(writer.framesWritten(), 5000);
            writer.finish();
        }
        SF_INFO info{};
        SNDFILE* f = sf_open(QFile::encodeName(file).constData(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        // libsndfile may report either WAV or WAVEX here; both are accepted.
        EXPECT_TRUE((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV ||
                    (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK,
                  encoding == SampleEncoding::int16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
        sf_close(f);
        QFile raw(file);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        // Only the first four bytes are checked: a small file must begin with "RIFF", not an RF64
        // header.
        EXPECT_EQ(raw.read(4), QByteArray("RIFF"));
        const Channels back = readWithSndfile(file);
        ASSERT_EQ(back[0].size(), 5000u);
        EXPECT_NEAR(back[0][10], 1.0, 1e-4); // clipped, not wrapped
        EXPECT_NEAR(back[1][11], -1.0, 1e-4);
        // The tolerance is half a 16-bit step.
        EXPECT_NEAR(back[0][4000], left[4000], 0.5 / 32768);
        // 0.25 × 32768 = 8192, a whole number, so the value comes back exactly at either depth.
        EXPECT_EQ(back[1][4999], 0.25f); // exact: full scale is 2^(bits−1)
    }
}

// Integer samples are the float times 2^(bits−1) rounded to the nearest integer, halves to the even one,
// and clipped to the range: checked sample by sample against nearbyint for values around every rounding
// case, halves, the clip limits and far beyond them.
TEST_F(MediaLayerTest, wavWriterRoundsHalvesToEvenAndClipsLikeNearbyint) {
    for (auto encoding : {SampleEncoding::int16, SampleEncoding::int24}) {
        const double scale = encoding == SampleEncoding::int16 ? 32768.0 : 8388608.0;
        std::vector<float> values;
        // The values cover whole numbers near zero, near 100, at half scale and just below the
        // clip, each plus 0, ¼, ½ and ¾ of a step, in both signs. For example, 2.5 steps must
        // become 2 and 3.5 steps 4.
        for (double k : {0.0, 1.0, 2.0, 3.0, 100.0, 101.0, scale / 2, scale - 2, scale - 1}) {
            for (double frac : {0.0, 0.25, 0.5, 0.75}) {
                values.push_back(float((k + frac) / scale));
                values.push_back(float(-(k + frac) / scale));
            }
        }
        // These values lie at or beyond full scale. 1.0 scales to 32768 at 16 bit and must clip to
        // 32767, while −1.0 gives −32768 and fits.
        for (float v : {1.0f, -1.0f, 1.0000001f, -1.0000001f, 2.5f, -7.0f, 1e30f, -1e30f}) {
            values.push_back(v);
        }
        const QString file = path(QStringLiteral("round%1.wav").arg(int(scale)));
        {
            AudioFileWriter writer(file, AudioFileSettings::wav(48000, 1, encoding));
            const float* data[] = {values.data()};
            writer.write(data, int64_t(values.size()));
            writer.finish();
        }
        const Channels back = readWithSndfile(file);
        ASSERT_EQ(back[0].size(), values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            const double expected =
                std::clamp(std::nearbyint(double(values[i]) * scale), -scale, scale - 1.0);
            // The read value times the scale gives back the stored integer, which must equal
            // nearbyint of the scaled value after clamping to [−scale, scale − 1].
            EXPECT_EQ(double(back[0][i]) * scale, expected) << "value " << values[i] << " at " << scale;
        }
    }
}

TEST_F(MediaLayerTest, m4aWriterGivesBackExactlyTheFramesWrittenInPlace) {
    const int rate = 44100;
    // The file is written in blocks of 4000 frames, the last of which holds only 3 (100003 −
    // 100000).
    const long frames = 100003; // not a whole number of AAC packets nor of milliseconds
    const Channels signal{chirp(rate, frames), sine(3000, 0.2, rate, frames)};
    {
        AudioFileWriter writer(path("export.m4a"), AudioFileSettings::m4a(rate, 2, 192000));
        for (long at = 0; at < frames; at += 4000) {
            const long n = std::min<long>(4000, frames - at);
            const float* data[] = {signal[0].data() + at, signal[1].data() + at};
            writer.write(data, n);
        }
        writer.finish();
    }
    AudioFileReader reader(path("export.m4a"));
    EXPECT_EQ(reader.frameCount(), frames);
    EXPECT_EQ(reader.fileSettings().container, AudioContainer::m4a);
    // The stated bit rate may stray 40 kbit/s from the 192 kbit/s that was asked for.
    EXPECT_NEAR(reader.fileSettings().bitRate, 192000, 40000);
    const Channels back = readAll(path("export.m4a"));
    EXPECT_EQ(bestLag(signal[0], back[0], 2200, 30000, 4000), 0);
    EXPECT_LT(rmsError(signal[1], back[1], 2048, size_t(frames) - 4096), 0.01);
}

TEST_F(MediaLayerTest, ourNoisyAacSeeksSampleExactly) {
    // Noise is what an AAC encoder likes to code as "noise here" (perceptual noise substitution), which a
    // decoder fills from its own random generator: a decode started at a seek would then differ from one
    // started at the beginning. Our files must not use it. Takes (96 kbit/s per channel) and exports
    // (192 kbit/s in total), mono and stereo, at random positions in random order.
    struct Case {
        int channels;
        int bitRate;
    };
    const int rate = 48000;
    // 8 × 48000 + 123 = 384123 frames.
    const long frames = 8 * rate + 123;
    for (const Case& c : {Case{2, 192000}, Case{1, 96000}, Case{2, 2 * 96000}}) {
        SCOPED_TRACE(c.bitRate);
        SCOPED_TRACE(c.channels);
        const QString file = path(QStringLiteral("noise-%1-%2.m4a").arg(c.channels).arg(c.bitRate));
        Channels signal;
        for (int ch = 0; ch < c.channels; ++ch) {
            signal.push_back(noise(0.5, frames, unsigned(3 + ch)));
        }
        {
            AudioFileWriter writer(file, AudioFileSettings::m4a(rate, c.channels, c.bitRate));
            std::vector<const float*> data;
            for (const auto& ch : signal) {
                data.push_back(ch.data());
            }
            writer.write(data.data(), frames);
            writer.finish();
        }
        const Channels whole = readAll(file, 5000);
        ASSERT_EQ(static_cast<long>(whole[0].size()), frames);
        AudioFileReader reader(file);
        std::mt19937 random(1234);
        // Positions are drawn uniformly over the whole file from a fixed seed, so a failure
        // repeats at the same positions.
        std::uniform_int_distribution<int64_t> anywhere(0, frames - 1);
        AudioBuffer buffer(c.channels, 3000);
        // The decoder is deterministic once it no longer draws random numbers: the same packets decoded
        // after the same warm-up give the same floats, so equality is exact.
        for (int round = 0; round < 60; ++round) {
            const int64_t at = anywhere(random);
            SCOPED_TRACE(at);
            reader.seek(at);
            const int64_t n = reader.read(buffer);
            // Near the end the read is short: min(3000, frames − at).
            ASSERT_EQ(n, std::min<int64_t>(3000, frames - at));
            for (int ch = 0; ch < c.channels; ++ch) {
                for (int64_t i = 0; i < n; ++i) {
                    ASSERT_EQ(buffer.channel(ch)[i], whole[size_t(ch)][size_t(at + i)])
                        << "channel " << ch << " +" << i;
                }
            }
        }
    }
}

TEST_F(MediaLayerTest, audioFileOutputReplacesTheTargetOnlyWhenCommitted) {
    const QString target = path("programme.wav");
    writeWav(target, {std::vector<float>(100, 0.5f)}, 48000, 16);
    const std::vector<float> ones(300, 0.25f);
    const float* data[] = {ones.data()};
    QString temporary;
    {
        // The temporary file takes the "norm-" prefix and the target's extension, and the test
        // waits to see what happens when the output goes out of scope.
        AudioFileOutput output(target, AudioFileSettings::wav(48000, 1, SampleEncoding::int24), "norm-");
        temporary = output.temporaryPath();
        EXPECT_TRUE(QFileInfo(temporary).fileName().startsWith("norm-"));
        EXPECT_TRUE(temporary.endsWith(".wav"));
        output.writer().write(data, 300);
        // abandoned without commit
    }
    // Destroying the output without a commit must delete the temporary file and leave the
    // 100-frame target as it was.
    EXPECT_FALSE(QFile::exists(temporary));
    EXPECT_EQ(readWithSndfile(target)[0].size(), 100u);
    {
        AudioFileOutput output(target, AudioFileSettings::wav(48000, 1, SampleEncoding::int24), "norm-");
        output.writer().write(data, 300);
        output.commit();
    }
    // After commit() the target holds the 300 new frames, and the folder holds only that one file.
    EXPECT_EQ(readWithSndfile(target)[0].size(), 300u);
    EXPECT_EQ(QDir(m_dir).entryList(QDir::Files).size(), 1);
}

TEST_F(MediaLayerTest, resamplerKeepsLengthTimingAndPitch) {
    struct Case {
        int from, to, channels;
    };
    // The three cases resample up, down and by a factor of three down, with one, two and twelve
    // channels.
    for (const Case& c : {Case{44100, 48000, 1}, Case{48000, 44100, 2}, Case{48000, 16000, 12}}) {
        SCOPED_TRACE(c.from);
        const long inFrames = c.from * 2;
        std::vector<std::vector<float>> in;
        for (int ch = 0; ch < c.channels; ++ch) {
            in.push_back(sine(440 + 100 * ch, 0.5, c.from, inFrames));
        }
        Resampler resampler(c.from, c.to, c.channels);
        std::vector<std::vector<float>> out(size_t(c.channels));
        const long block = 1000;
        std::vector<std::vector<float>> chunk(size_t(c.channels),
                                              std::vector<float>(size_t(resampler.outputCapacityFor(block))));
        std::vector<float*> outPtrs;
        for (auto& v : chunk) {
            outPtrs.push_back(v.data());
        }
        auto collect = [&](int64_t n) {
            for (int ch = 0; ch < c.channels; ++ch) {
                out[size_t(ch)].insert(out[size_t(ch)].end(), chunk[size_t(ch)].begin(),
                                       chunk[size_t(ch)].begin() + n);
            }
        };
        for (long at = 0; at < inFrames; at += block) {
            std::vector<const float*> inPtrs;
            for (auto& v : in) {
                inPtrs.push_back(v.data() + at);
            }
            // process() returns the frames it wrote, and only that many are collected. The last
            // input block may be short.
            collect(resampler.process(inPtrs.data(), std::min(block, inFrames - at), outPtrs.data(),
                                      long(chunk[0].size())));
        }
        // flush() is called until it returns 0, draining the frames the filter still holds.
        while (const int64_t n = resampler.flush(outPtrs.data(), long(chunk[0].size()))) {
            collect(n);
        }
        // The expected lengths are 88200 × 48000 / 44100 = 96000, 96000 × 44100 / 48000 = 88200
        // and 96000 × 16000 / 48000 = 32000. Each must come within 2 frames.
        const double expected = double(inFrames) * c.to / c.from;
        EXPECT_NEAR(double(out[0].size()), expected, 2.0);
        for (int ch = 0; ch < c.channels; ++ch) {
            const auto ideal = sine(440 + 100 * ch, 0.5, c.to, long(out[0].size()));
            // Each channel is compared with a sine made directly at the output rate, over one
            // second starting 100 ms in. A time shift or a pitch change would show up as error.
            EXPECT_LT(rmsError(ideal, out[size_t(ch)], size_t(c.to / 10), size_t(c.to)), 2e-3)
                << "channel " << ch;
        }
    }
}

TEST(RealFFTTest, keepsThePackedLayoutAndTheDoubledScale) {
    const int n = 1024;
    // RealFFT(10) is a 2^10 = 1024-point transform, as the size check confirms.
    RealFFT fft(10);
    ASSERT_EQ(fft.size(), n);
    std::vector<float> x(n), re(n / 2), im(n / 2), back(n), mags(n / 2 + 1);

    // DC, Nyquist and one bin, each of amplitude 1.
    for (int i = 0; i < n; ++i) {
        // (−1)^i × 0.5 puts 0.5 at Nyquist. The cosine sits in bin 37 and the sine in bin 100,
        // each with amplitude 1.
        x[size_t(i)] = 1.0f + (i % 2 ? -0.5f : 0.5f) + float(std::cos(2 * std::numbers::pi * 37 * i / n)) +
                       float(std::sin(2 * std::numbers::pi * 100 * i / n));
    }
    fft.forward(x.data(), re.data(), im.data());
    EXPECT_NEAR(re[0], 2.0 * n, 1e-2);       // 2 × DFT of the constant 1
    EXPECT_NEAR(im[0], 2.0 * 0.5 * n, 1e-2); // Nyquist, real, in imag[0]
    EXPECT_NEAR(re[37], n, 1e-2);            // 2 × N/2 for a unit cosine
    EXPECT_NEAR(im[37], 0, 1e-2);
    EXPECT_NEAR(im[100], -n, 1e-2); // a unit sine
    EXPECT_NEAR(re[5], 0, 1e-2);
    // The magnitudes have n/2 + 1 = 513 entries. Index 512 is the Nyquist value that the packed
    // layout keeps in im[0].
    RealFFT::magnitudes(re.data(), im.data(), n, mags.data());
    EXPECT_NEAR(mags[0], 2.0 * n, 1e-2);
    EXPECT_NEAR(mags[512], n, 1e-2);
    EXPECT_NEAR(mags[100], n, 1e-2);

    fft.inverse(re.data(), im.data(), back.data());
    for (int i = 0; i < n; i += 11) {
        // The inverse of the doubled-scale spectrum returns x times 2n, so dividing by 2n gives
        // back the input.
        ASSERT_NEAR(back[size_t(i)] / (2.0 * n), x[size_t(i)], 1e-4);
    }

    const auto w = normalizedHannWindow(n);
    EXPECT_FLOAT_EQ(w[0], 0.0f);
    EXPECT_NEAR(w[512], 1.633, 1e-6);
    // A quarter of the way in, a Hann window is half its peak: 0.8165 × 2 = 1.633.
    EXPECT_NEAR(w[256], 0.8165, 1e-6);
    // An order of 0 is refused with std::invalid_argument.
    EXPECT_THROW(RealFFT(0), std::invalid_argument);
}

} // namespace media_layer_test
