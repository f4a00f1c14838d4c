#include "AudioTestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <sndfile.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace AudioTest {

void run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAll().toStdString();
}

void writeWav(const QString& path, const Channels& channels, int sampleRate, int bits) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | (bits == 16   ? SF_FORMAT_PCM_16
                                   : bits == 24 ? SF_FORMAT_PCM_24
                                                : SF_FORMAT_FLOAT);
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<float> inter(frames * channels.size());
    for (size_t c = 0; c < channels.size(); ++c) {
        for (size_t i = 0; i < frames; ++i) {
            inter[i * channels.size() + c] = channels[c][i];
        }
    }
    ASSERT_EQ(sf_writef_float(f, inter.data(), static_cast<sf_count_t>(frames)),
              static_cast<sf_count_t>(frames));
    sf_close(f);
}

Channels readWithSndfile(const QString& path, int* sampleRate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << path.toStdString();
    if (!f) {
        return {};
    }
    std::vector<float> inter(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, inter.data(), info.frames);
    sf_close(f);
    Channels out(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(info.frames)));
    for (sf_count_t i = 0; i < info.frames; ++i) {
        for (int c = 0; c < info.channels; ++c) {
            out[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                inter[static_cast<size_t>(i * info.channels + c)];
        }
    }
    if (sampleRate) {
        *sampleRate = info.samplerate;
    }
    return out;
}

std::vector<float> sine(double frequency, double peak, int sampleRate, long frames, double phase) {
    std::vector<float> out(static_cast<size_t>(frames));
    for (long i = 0; i < frames; ++i) {
        out[static_cast<size_t>(i)] =
            static_cast<float>(peak * std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate + phase));
    }
    return out;
}

QString ffprobeComplaints(const QString& path) {
    // The frame count goes to stdout, the complaints to stderr.
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("warning"), QStringLiteral("-count_frames"),
                   QStringLiteral("-select_streams"), QStringLiteral("a"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                   path});
    EXPECT_TRUE(process.waitForFinished(120000));
    return QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
}

TinyFilesystem::TinyFilesystem(const QString& path, const QString& size) : m_path(path) {
    QDir().mkpath(path);
    const QByteArray options = "size=" + size.toUtf8();
    m_mounted = ::mount("zs-tiny", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
}

TinyFilesystem::~TinyFilesystem() {
    if (m_mounted) {
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
}

qint64 TinyFilesystem::freeBytes() const {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(m_path).constData(), &info) != 0) {
        return -1;
    }
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

void TinyFilesystem::fill(qint64 leave) {
    QFile filler(QDir(m_path).filePath(QStringLiteral(".filler-%1").arg(++m_fillers)));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray page(4096, '\0');
    while (freeBytes() > leave) {
        const qint64 n = std::min<qint64>(page.size(), freeBytes() - leave);
        if (filler.write(page.constData(), n) != n || !filler.flush()) {
            break;
        }
    }
}

void TinyFilesystem::removeFillers() {
    for (; m_fillers > 0; --m_fillers) {
        QFile::remove(QDir(m_path).filePath(QStringLiteral(".filler-%1").arg(m_fillers)));
    }
}

std::vector<float> noise(double peak, long frames, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-peak, peak);
    std::vector<float> out(static_cast<size_t>(frames));
    for (auto& v : out) {
        v = static_cast<float>(dist(gen));
    }
    return out;
}

} // namespace AudioTest
