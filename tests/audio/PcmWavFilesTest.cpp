// Straight PCM reading and writing: the samples AudioFileReader reads, bit for bit, for every encoding it
// takes (and no source at all for files it leaves to the shared reader); the bytes AudioFileOutput writes;
// failures as the media layer's errors.

#include "audio/PcmWavFiles.h"

#include "AudioTestUtil.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "audio/MediaError.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sndfile.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace pcm_wav_files_test {

using namespace AudioTest;

namespace {

constexpr int kRate = 44100;

// Samples that reach every corner of a conversion: both full scales and beyond, the smallest steps,
// values half way between two 24-bit steps, and noise.
std::vector<float> edgeSamples(long frames, unsigned seed) {
    std::vector<float> x = noise(0.9, frames, seed);
    const float corners[] = {1.0f,
                             -1.0f,
                             1.5f,
                             -1.5f,
                             0.0f,
                             -0.0f,
                             1.0f / 32768.0f,
                             -1.0f / 8388608.0f,
                             2.5f / 8388608.0f,
                             -3.5f / 8388608.0f,
                             0.99999994f,
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
    for (size_t i = 0; i < std::size(corners) && i < x.size(); ++i) {
        x[i * 7 % x.size()] = corners[i];
    }
    return x;
}

// Writes interleaved frames with libsndfile in `format`, as another program would have made the file.
void writeWithSndfile(const QString& path, int format, const Channels& channels) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = int(channels.size());
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const size_t frames = channels.front().size();
    std::vector<float> interleaved(frames * channels.size());
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < channels.size(); ++c) {
            interleaved[i * channels.size() + c] = channels[c][i];
        }
    }
    ASSERT_EQ(sf_writef_float(file, interleaved.data(), sf_count_t(frames)), sf_count_t(frames));
    sf_close(file);
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PcmWavFilesTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(m_dir).filePath(name); }
    QString m_dir = TestSupport::makeTemporaryFolder(QStringLiteral("pcm-wav"));
};

struct ReadCase {
    const char* name;
    int format;
    int channels;
};

// Every encoding taken, in plain, extensible and RF64 WAV files: the whole file and a window inside it
// read straight give the shared reader's floats, bit for bit (float samples beyond ±65536, NaN and
// infinities as silence, as the reader has them).
TEST_F(PcmWavFilesTest, readsEveryEncodingItTakesAsTheSharedReaderDoes) {
    const ReadCase cases[] = {
        {"16-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        {"24-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2},
        {"32-bit three channels", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 3},
        {"float stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
        {"extensible 24-bit, six channels", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6},
        {"extensible float mono", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 1},
        {"RF64 16-bit stereo", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2},
    };
    const long frames = 20000;
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Channels x;
        for (int ch = 0; ch < c.channels; ++ch) {
            x.push_back(edgeSamples(frames, unsigned(ch + 1)));
        }
        if ((c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
            x[0][11] = std::numeric_limits<float>::quiet_NaN();
            x[0][12] = 1e30f;
            x[0][13] = -70000.0f;
            x[0][14] = 65536.0f;
        }
        const QString file = path(QStringLiteral("in.wav"));
        writeWithSndfile(file, c.format, x);
        AudioFileReader reader(file);
        const auto source = PcmWavSource::open(file, reader);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->channelCount(), c.channels);
        ASSERT_EQ(source->frameCount(), frames);
        EXPECT_EQ(reader.position(), 0);

        for (const auto& [from, to] : {std::pair{0L, frames}, std::pair{4321L, 9999L}}) {
            AudioBuffer theirs(c.channels, to - from);
            reader.seek(from);
            ASSERT_EQ(reader.read(theirs.data(), to - from), to - from);
            AudioBuffer ours(c.channels, to - from);
            std::vector<unsigned char> scratch;
            source->read(from, to, ours.data(), scratch);
            for (int ch = 0; ch < c.channels; ++ch) {
                for (long i = 0; i < to - from; ++i) {
                    const float a = ours.channel(ch)[i];
                    const float b = theirs.channel(ch)[i];
                    ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0)
                        << "channel " << ch << ", frame " << from + i << ": " << a << " against " << b;
                }
            }
        }
    }
}

// What it does not take, the shared reader keeps: other containers, other encodings.
TEST_F(PcmWavFilesTest, leavesOtherFilesToTheSharedReader) {
    const struct {
        const char* name;
        int format;
    } cases[] = {
        {"AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"unsigned 8-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
        {"double WAV", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {"A-law WAV", SF_FORMAT_WAV | SF_FORMAT_ALAW},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("other"));
        writeWithSndfile(file, c.format, {noise(0.5, 5000, 3)});
        AudioFileReader reader(file);
        EXPECT_EQ(PcmWavSource::open(file, reader), nullptr);
    }
}

// A file cut short after it was opened is a read failure naming it, not a shorter result or a crash.
TEST_F(PcmWavFilesTest, aFileCutShortWhileReadIsAReadFailure) {
    const QString file = path(QStringLiteral("in.wav"));
    writeWithSndfile(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {noise(0.5, 50000, 3)});
    AudioFileReader reader(file);
    const auto source = PcmWavSource::open(file, reader);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(QFile::resize(file, 44 + 2 * 20000));
    AudioBuffer buffer(1, 50000);
    std::vector<unsigned char> scratch;
    source->read(0, 20000, buffer.data(), scratch);
    try {
        source->read(10000, 50000, buffer.data(), scratch);
        ADD_FAILURE() << "no error";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.mediaCode(), MediaErrorCode::readFailed);
        EXPECT_EQ(e.path(), file);
    }
}

// A 24-bit WAV holds each sample as the shared writer's integer conversion gives it (× 2^23, rounded half to
// even, clipped), whatever the blocks it was written in: with one and several channels, clipped samples,
// steps rounded half to even, and blocks of any length (the same file as one written whole, header included).
TEST_F(PcmWavFilesTest, writesTheBytesOfTheSharedWriter) {
    for (const int channels : {1, 2, 5}) {
        SCOPED_TRACE(channels);
        Channels x;
        for (int c = 0; c < channels; ++c) {
            x.push_back(edgeSamples(9000, unsigned(10 + c)));
        }
        const auto pointersFrom = [&](long offset) {
            std::vector<const float*> p;
            for (const auto& channel : x) {
                p.push_back(channel.data() + offset);
            }
            return p;
        };
        const auto settings = AudioFileSettings::wav(kRate, channels, SampleEncoding::int24);
        {
            AudioFileOutput theirs(path(QStringLiteral("theirs.wav")), settings, QStringLiteral("part-"));
            theirs.writer().write(pointersFrom(0).data(), 9000);
            theirs.commit();
        }
        {
            AudioFileOutput ours(path(QStringLiteral("ours.wav")), settings, QStringLiteral("part-"));
            long done = 0;
            for (const long block : {1L, 4096L, 0L, 2047L, 2856L}) {
                ours.writer().write(pointersFrom(done).data(), block);
                done += block;
            }
            ASSERT_EQ(done, 9000);
            ours.commit();
        }
        const QByteArray expected = bytesOf(path(QStringLiteral("theirs.wav")));
        ASSERT_GT(expected.size(), 9000 * 3 * channels);
        EXPECT_TRUE(bytesOf(path(QStringLiteral("ours.wav"))) == expected);

        QByteArray samples;
        for (long i = 0; i < 9000; ++i) {
            for (int c = 0; c < channels; ++c) {
                const double scaled = std::nearbyint(double(x[size_t(c)][size_t(i)]) * 8388608.0);
                const auto v = uint32_t(int32_t(std::clamp(scaled, -8388608.0, 8388607.0)));
                samples.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)).append(char((v >> 16) & 0xFF));
            }
        }
        EXPECT_TRUE(expected.endsWith(samples)) << "the samples end the file, as the conversion gives them";
    }
    EXPECT_TRUE(QDir(m_dir).entryList({QStringLiteral("part-*")}, QDir::Files).isEmpty());
}

// Until commit() the target keeps what it held; without commit() nothing of the new file stays behind.
// A full disk is the media layer's disk-full failure, naming the target.
TEST_F(PcmWavFilesTest, theTargetChangesOnlyWhenTheFileIsWhole) {
    const QString target = path(QStringLiteral("out.wav"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    const std::vector<float> x = noise(0.5, 1000, 5);
    const float* p = x.data();
    {
        AudioFileOutput output(target, AudioFileSettings::wav(kRate, 1, SampleEncoding::int24),
                               QStringLiteral("part-"));
        output.writer().write(&p, 1000);
        EXPECT_TRUE(QFile::exists(output.temporaryPath()));
        EXPECT_EQ(bytesOf(target), QByteArray("earlier"));
    }
    EXPECT_EQ(bytesOf(target), QByteArray("earlier"));
    EXPECT_TRUE(QDir(m_dir).entryList({QStringLiteral("part-*")}, QDir::Files).isEmpty());

    const QString tiny = path(QStringLiteral("tiny"));
    QDir().mkpath(tiny);
    TinyFilesystem fs(tiny, QStringLiteral("256k"));
    if (!fs.mounted()) {
        GTEST_SKIP() << "no permission to mount a small filesystem here";
    }
    const std::vector<float> big = noise(0.5, 200000, 6); // 600 KB
    const float* b = big.data();
    try {
        AudioFileOutput output(tiny + QStringLiteral("/out.wav"),
                               AudioFileSettings::wav(kRate, 1, SampleEncoding::int24),
                               QStringLiteral("part-"));
        output.writer().write(&b, 200000);
        output.commit();
        ADD_FAILURE() << "no error";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.mediaCode(), MediaErrorCode::diskFull);
        EXPECT_EQ(e.path(), tiny + QStringLiteral("/out.wav"));
    }
    EXPECT_TRUE(QDir(tiny).entryList(QDir::Files).isEmpty());
}

} // namespace

} // namespace pcm_wav_files_test
