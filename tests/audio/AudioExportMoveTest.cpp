// The move of an exported file to where the user saves it: across file systems (a tmpfs of the test's own
// when this process may mount one) and when the target has no room or no folder.

#include "audio/AudioExport.h"
#include "platform/DomainError.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

// A tmpfs of its own at `path` (not mounted when this process may not mount).
class Tmpfs {
public:
    Tmpfs(const QString& path, const QByteArray& size) : m_path(path) {
        QDir().mkpath(path);
        m_mounted = ::mount("zs-move", QFile::encodeName(path).constData(), "tmpfs", 0, "size=" + size) == 0;
    }
    ~Tmpfs() {
        if (m_mounted) {
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
        }
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_path;
    bool m_mounted = false;
};

QByteArray content(int bytes) {
    QByteArray data(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i) {
        data[i] = char((i * 7919) & 0xff);
    }
    return data;
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(AudioExportMove, aMoveAcrossFileSystemsCopiesReplacesAndRemovesTheExport) {
    TestSupport::ScopedTestRoot root;
    const QString exports = TestSupport::makeTemporaryFolder(QStringLiteral("exports"));
    const QString disk = TestSupport::makeTemporaryFolder(QStringLiteral("disk"));
    Tmpfs other(disk, "16m");
    // Across a real mount the rename fails and the copy is taken; without one, the copy is forced.
    const AudioExport::MoveMode mode =
        other.mounted() ? AudioExport::MoveMode::automatic : AudioExport::MoveMode::copy;
    std::printf("target on %s\n", other.mounted() ? "a tmpfs" : "the same file system (copy forced)");
    const QByteArray data = content(3 << 20);
    const QString exported = exports + "/番組-20261217-101500.wav";
    writeFile(exported, data);
    writeFile(disk + "/番組.wav", "an older file of the same name");
    AudioExport::moveFile(exported, disk + "/番組.wav", mode);
    EXPECT_EQ(readFile(disk + "/番組.wav"), data);
    EXPECT_FALSE(QFileInfo::exists(exported));
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{"番組.wav"});
}

TEST(AudioExportMove, aFailedMoveKeepsTheExportAndTheFileAtTheTarget) {
    TestSupport::ScopedTestRoot root;
    const QString exports = TestSupport::makeTemporaryFolder(QStringLiteral("exports"));
    const QString small = TestSupport::makeTemporaryFolder(QStringLiteral("small"));
    Tmpfs tiny(small, "1m");
    if (!tiny.mounted()) {
        GTEST_SKIP() << "this process may not mount a tmpfs";
    }
    const QByteArray data = content(3 << 20);
    const QString exported = exports + "/番組.wav";
    writeFile(exported, data);
    writeFile(small + "/番組.wav", "kept");
    EXPECT_THROW(AudioExport::moveFile(exported, small + "/番組.wav"), DomainError);
    EXPECT_EQ(readFile(exported), data);
    EXPECT_EQ(readFile(small + "/番組.wav"), "kept");
    EXPECT_EQ(QDir(small).entryList(QDir::Files | QDir::Hidden), QStringList{"番組.wav"});
    // A folder that is not there: the same.
    EXPECT_THROW(AudioExport::moveFile(exported, exports + "/none/番組.wav"), DomainError);
    EXPECT_EQ(readFile(exported), data);
}
