/*
 * Helpers for the audio tests: running external programs, writing and reading WAV files through
 * libsndfile, making sine and noise signals, and a small tmpfs that can be filled to a chosen free
 * space. `run` and `ffprobeComplaints` both go through `spawnAndWait`, which sends the child's
 * stdout and stderr to temporary files and reads them back once it has exited. `TinyFilesystem`
 * mounts only when the process may mount; `fill` adds numbered filler files, which `removeFillers`
 * deletes by counting back down.
 */
#include "AudioTestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <sndfile.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace AudioTest {

namespace {

// What a finished program left: whether it exited normally, its exit code, what it wrote to stdout and
// stderr.
struct ProgramRun {
    // Left false, with `code` at -1, when the temporary files cannot open or the spawn fails.
    bool exited = false;
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end with posix_spawn. Not QProcess: QProcess starts its child with a vfork-like
// clone whose child runs library code on the parent's memory, where ThreadSanitizer cannot follow it; in
// a sanitizer build every report after such a start is then false (properly locked code included).
ProgramRun spawnAndWait(const QString& program, const QStringList& arguments) {
    ProgramRun result;
    QTemporaryFile out;
    QTemporaryFile err;
    if (!out.open() || !err.open()) {
        return result;
    }
    // `words` owns the bytes `argv` points into, so it must live until the spawn returns.
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& a : arguments) {
        words.push_back(a.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin is /dev/null, so a child that reads input sees end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.handle(), 1);
    posix_spawn_file_actions_adddup2(&actions, err.handle(), 2);
    pid_t pid = -1;
    // `posix_spawnp` searches PATH for a bare name such as "ffprobe"; the child gets this
    // process's environment.
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        result.err = QByteArray("cannot start: ") + std::strerror(started);
        return result;
    }
    int status = 0;
    // A signal can interrupt `waitpid`; it is retried until it reaps the child.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exited = WIFEXITED(status);
    result.code = result.exited ? WEXITSTATUS(status) : -1;
    // The child wrote through copies of these descriptors, so both files are rewound before they
    // are read.
    out.seek(0);
    err.seek(0);
    result.out = out.readAll();
    result.err = err.readAll();
    return result;
}

} // namespace

void run(const QString& program, const QStringList& arguments) {
    const ProgramRun ran = spawnAndWait(program, arguments);
    ASSERT_TRUE(ran.exited) << program.toStdString() << ": " << ran.err.toStdString();
    ASSERT_EQ(ran.code, 0) << program.toStdString() << ": " << ran.out.toStdString() << ran.err.toStdString();
}

void writeWav(const QString& path, const Channels& channels, int sampleRate, int bits) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = static_cast<int>(channels.size());
    // 16 and 24 give integer PCM; any other value writes 32-bit float.
    info.format = SF_FORMAT_WAV | (bits == 16   ? SF_FORMAT_PCM_16
                                   : bits == 24 ? SF_FORMAT_PCM_24
                                                : SF_FORMAT_FLOAT);
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // The frame count comes from channel 0, so every other channel must hold at least that many
    // samples.
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<float> inter(frames * channels.size());
    for (size_t c = 0; c < channels.size(); ++c) {
        for (size_t i = 0; i < frames; ++i) {
            // Interleaved: frame i of channel c goes to i × channels + c, e.g. frame 3 of channel
            // 1 in a stereo file lands at 7.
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
    // The whole file is read in one call and then split back into one vector per channel.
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
    // `sampleRate` is optional; a null pointer skips it.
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
    const ProgramRun ran = spawnAndWait(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("warning"), QStringLiteral("-count_frames"),
         QStringLiteral("-select_streams"), QStringLiteral("a"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    EXPECT_TRUE(ran.exited);
    // Only stderr is returned; at "-v warning" an empty string means ffprobe had nothing to
    // complain of.
    return QString::fromLocal8Bit(ran.err).trimmed();
}

TinyFilesystem::TinyFilesystem(const QString& path, const QString& size) : m_path(path) {
    QDir().mkpath(path);
    const QByteArray options = "size=" + size.toUtf8();
    // Mounting needs privilege; without it `m_mounted` stays false and the folder is an ordinary
    // one.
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
    // Blocks free to unprivileged users times the fragment size; -1 when `statvfs` fails.
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

void TinyFilesystem::fill(qint64 leave) {
    // Each call writes a new file, ".filler-1", ".filler-2" and so on, so that `removeFillers` can
    // find them all.
    QFile filler(QDir(m_path).filePath(QStringLiteral(".filler-%1").arg(++m_fillers)));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray page(4096, '\0');
    while (freeBytes() > leave) {
        // At most a page per write, less near the target: with 5000 bytes free and `leave` at
        // 1000, one 4000-byte write ends the loop. A short write or failed flush means the disk is
        // full.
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
    // The same seed always gives the same samples.
    std::uniform_real_distribution<double> dist(-peak, peak);
    std::vector<float> out(static_cast<size_t>(frames));
    for (auto& v : out) {
        v = static_cast<float>(dist(gen));
    }
    return out;
}

} // namespace AudioTest
