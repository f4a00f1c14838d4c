// The camera layer on FFmpeg's lavfi source: the test backend's list, a camera that stops delivering
// frames in the middle of a file (the file keeps what was recorded, the pipeline reports the failure), file
// timing that follows the source's own time stamps, and an encoder that falls behind (capture keeps its
// pace, the frames that find the queue full are dropped and counted).

#include "platform/CameraBackend.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

// What ffprobe reads from a camera file: frames, duration, and each frame's time in seconds.
struct Probe {
    int frames = 0;
    double duration = 0;
    QList<double> times;
};

Probe probe(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"), QStringLiteral("json"),
             QStringLiteral("-show_streams"), QStringLiteral("-show_entries"),
             QStringLiteral("packet=pts_time:stream=nb_frames,duration"), path});
    p.waitForFinished(30'000);
    const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    Probe result;
    const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
    if (!streams.isEmpty()) {
        const QJsonObject s = streams[0].toObject();
        result.frames = s.value(QStringLiteral("nb_frames")).toString().toInt();
        result.duration = s.value(QStringLiteral("duration")).toString().toDouble();
    }
    for (const QJsonValue& packet : root.value(QStringLiteral("packets")).toArray()) {
        result.times.append(packet.toObject().value(QStringLiteral("pts_time")).toString().toDouble());
    }
    std::sort(result.times.begin(), result.times.end());
    return result;
}

// Callbacks that keep the file's result and the failure, and wait for them.
struct Outcome {
    std::mutex m;
    std::condition_variable changed;
    std::optional<CameraFileResult> result;
    QString failure;

    CameraPipeline::Callbacks callbacks() {
        CameraPipeline::Callbacks c;
        c.fileFinished = [this](const CameraFileResult& r) {
            std::lock_guard lock(m);
            result = r;
            changed.notify_all();
        };
        c.failed = [this](const QString& reason) {
            std::lock_guard lock(m);
            failure = reason;
            changed.notify_all();
        };
        return c;
    }
    bool awaitResult(bool andFailure) {
        std::unique_lock lock(m);
        return changed.wait_for(lock, std::chrono::seconds(30),
                                [&] { return result && (!andFailure || !failure.isEmpty()); });
    }
};

// Waits (at most long enough for any loaded machine) until `done` holds.
template <typename F> bool eventually(F done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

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

// Sources read as fast as FFmpeg makes them (no pacing): a file placed by the reading time would squeeze
// them together; placed by the source's time stamps it lasts as long as the source, with a gap where the
// source skipped frames (and those count as dropped).
TEST(CameraBackend, FileTimingFollowsTheSourceTimeStamps) {
    const struct {
        const char* name;
        QString graph;
        int frames;
        qint64 dropped;
        double duration;
        QList<std::pair<int, double>> times; // frame index in the file, its time
    } cases[] = {
        {"steady",
         QStringLiteral("testsrc2=size=160x120:rate=30:duration=2,format=yuv420p"),
         60,
         0,
         2.0,
         {{0, 0.0}, {30, 1.0}, {59, 59.0 / 30}}},
        {"skipping",
         QStringLiteral("testsrc2=size=160x120:rate=30:duration=2,format=yuv420p,"
                        "select='not(between(n,10,19))'"),
         50,
         10,
         2.0,
         {{9, 9.0 / 30}, {10, 20.0 / 30}, {49, 59.0 / 30}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Outcome outcome;
        CameraPipelineOptions options;
        options.queueFrames = 200; // the whole source fits: only the time stamps are tested here
        const CameraSource source{QStringLiteral("test:fast"), QStringLiteral("fast"),
                                  QStringLiteral("lavfi"), c.graph};
        // The first frame waits in the preview sink until the file is asked for, so the file begins there.
        std::mutex startMutex;
        std::condition_variable startChanged;
        bool asked = false;
        auto callbacks = outcome.callbacks();
        callbacks.preview = [&](const QImage&) {
            std::unique_lock lock(startMutex);
            startChanged.wait(lock, [&] { return asked; });
        };
        auto pipeline = CameraPipeline::open(source, callbacks, options);
        const QString path = dir.filePath(QStringLiteral("camera-fast.mov"));
        ASSERT_TRUE(pipeline->startFile(path, 0));
        {
            std::lock_guard lock(startMutex);
            asked = true;
            startChanged.notify_all();
        }
        ASSERT_TRUE(outcome.awaitResult(true));
        pipeline.reset();
        const CameraFileResult result = *outcome.result;
        ASSERT_EQ(result.path, path);
        EXPECT_EQ(result.frames, c.frames);
        EXPECT_EQ(result.dropped, c.dropped);
        const Probe p = probe(path);
        EXPECT_EQ(p.frames, c.frames);
        EXPECT_NEAR(p.duration, c.duration, 0.5 / 30);
        ASSERT_EQ(p.times.size(), c.frames);
        for (const auto& [index, time] : c.times) {
            EXPECT_NEAR(p.times[index], time, 0.5 / 30) << index;
        }
    }
}

// The encoder is held on its first frame: the capture thread reads on at the camera's pace, the queue
// fills and the frames that find it full are dropped and counted; once the encoder runs again, the
// file holds the queued frames and those after, each at its own time, the dropped ones as gaps.
TEST(CameraBackend, ASlowEncoderDropsFramesWithoutHoldingCaptureBack) {
    QTemporaryDir dir;
    Outcome outcome;
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool held = false;
    bool released = false;
    CameraPipelineOptions options;
    options.queueFrames = 4;
    options.beforeEncode = [&] {
        std::unique_lock lock(gateMutex);
        held = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [&] { return released; });
    };
    const CameraSource source{QStringLiteral("test:slow"), QStringLiteral("slow"), QStringLiteral("lavfi"),
                              QStringLiteral("testsrc2=size=160x120:rate=30,format=yuv420p,realtime")};
    auto pipeline = CameraPipeline::open(source, outcome.callbacks(), options);
    const auto release = [&] {
        std::lock_guard lock(gateMutex);
        released = true;
        gateChanged.notify_all();
    };
    const QString path = dir.filePath(QStringLiteral("camera-slow.mov"));
    ASSERT_TRUE(pipeline->startFile(path, 0));
    {
        std::unique_lock lock(gateMutex);
        ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(30), [&] { return held; }));
    }
    const qint64 whenHeld = pipeline->framesCaptured();
    const bool captureWentOn = eventually([&] { return pipeline->framesCaptured() >= whenHeld + 40; });
    release();
    ASSERT_TRUE(captureWentOn) << "capture waited for the encoder";
    const qint64 whenReleased = pipeline->framesCaptured();
    ASSERT_TRUE(eventually([&] { return pipeline->framesCaptured() >= whenReleased + 15; }));
    pipeline->stopFile();
    ASSERT_TRUE(outcome.awaitResult(false));
    pipeline.reset();

    const CameraFileResult result = *outcome.result;
    ASSERT_EQ(result.path, path);
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_GE(result.dropped, 40 - 1 - options.queueFrames);
    EXPECT_GT(result.frames, 1 + options.queueFrames);
    const Probe p = probe(path);
    EXPECT_EQ(p.frames, result.frames);
    // Every frame the source gave is either in the file or dropped, and the file lasts as long as all of
    // them: the kept frames are at their own times.
    EXPECT_NEAR(p.duration, double(result.frames + result.dropped) / 30, 0.5 / 30);
    // The first frame after the held one and the queue's is one the encoder took after the wait.
    ASSERT_GT(p.times.size(), 1 + options.queueFrames);
    EXPECT_GT(p.times[1 + options.queueFrames], double(40 - 1) / 30);
}

// A file the encoder cannot write ends with the reason and leaves nothing behind; the camera goes on and
// the next file is recorded.
TEST(CameraBackend, AFileThatCannotBeWrittenEndsAndTheNextOneRecords) {
    QTemporaryDir dir;
    Outcome outcome;
    const CameraSource source{QStringLiteral("test:again"), QStringLiteral("again"), QStringLiteral("lavfi"),
                              QStringLiteral("testsrc2=size=160x120:rate=30,format=yuv420p,realtime")};
    auto pipeline = CameraPipeline::open(source, outcome.callbacks());
    const QString missing = dir.filePath(QStringLiteral("missing/camera-a.mov"));
    ASSERT_TRUE(pipeline->startFile(missing, 0));
    ASSERT_TRUE(outcome.awaitResult(false));
    EXPECT_TRUE(outcome.result->path.isEmpty());
    EXPECT_FALSE(outcome.result->error.isEmpty());
    EXPECT_FALSE(QFile::exists(missing + QStringLiteral(".part")));
    EXPECT_TRUE(pipeline->isRunning());

    {
        std::lock_guard lock(outcome.m);
        outcome.result.reset();
    }
    const QString path = dir.filePath(QStringLiteral("camera-b.mov"));
    ASSERT_TRUE(pipeline->startFile(path, 0));
    const qint64 at = pipeline->framesCaptured();
    ASSERT_TRUE(eventually([&] { return pipeline->framesCaptured() >= at + 10; }));
    pipeline->stopFile();
    ASSERT_TRUE(outcome.awaitResult(false));
    EXPECT_EQ(outcome.result->path, path);
    EXPECT_TRUE(outcome.result->error.isEmpty());
    EXPECT_EQ(probe(path).frames, outcome.result->frames);
}

} // namespace
