// The camera layer on FFmpeg's lavfi source: the test backend's list, and a camera that stops delivering
// frames in the middle of a file (the file keeps what was recorded, the pipeline reports the failure).

#include "platform/CameraBackend.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace {

TEST(CameraBackend, TestBackendListsLavfiCameras) {
    qputenv("ZS_TEST_CAMERAS", "3");
    setCameraBackend(CameraBackendKind::test);
    const QList<CameraSource> sources = listCameraSources();
    setCameraBackend(std::nullopt);
    qunsetenv("ZS_TEST_CAMERAS");
    ASSERT_EQ(sources.size(), 3);
    EXPECT_EQ(sources[0].id, QStringLiteral("test:1"));
    EXPECT_EQ(sources[2].format, QStringLiteral("lavfi"));
}

TEST(CameraBackend, ACameraThatEndsMidFileKeepsWhatItRecorded) {
    QTemporaryDir dir;
    const CameraSource source{
        QStringLiteral("test:end"), QStringLiteral("end"), QStringLiteral("lavfi"),
        QStringLiteral("testsrc2=size=160x120:rate=30:duration=1,format=yuv420p,realtime")};
    std::mutex m;
    std::condition_variable done;
    std::optional<CameraFileResult> result;
    QString failure;
    CameraPipeline::Callbacks callbacks;
    callbacks.fileFinished = [&](const CameraFileResult& r) {
        std::lock_guard lock(m);
        result = r;
        done.notify_all();
    };
    callbacks.failed = [&](const QString& reason) {
        std::lock_guard lock(m);
        failure = reason;
        done.notify_all();
    };
    auto pipeline = CameraPipeline::open(source, callbacks);
    const QString path = dir.filePath(QStringLiteral("camera-x.mov"));
    ASSERT_TRUE(pipeline->startFile(path, 0));
    std::unique_lock lock(m);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return result && !failure.isEmpty(); }));
    EXPECT_EQ(result->path, path);
    EXPECT_FALSE(result->error.isEmpty());
    EXPECT_GT(result->frames, 15);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".part")));
    lock.unlock();
    EXPECT_FALSE(pipeline->isRunning());
    EXPECT_FALSE(pipeline->startFile(dir.filePath(QStringLiteral("again.mov")), 0));
}

} // namespace
