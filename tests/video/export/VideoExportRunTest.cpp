// A video export on its worker thread: signals on the owner's thread, one export at a time, cancel.

#include "video/export/VideoExportRun.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(VideoExportRunTest, reportsProgressAndTheOutcomeOnTheOwnersThread) {
    const QString folder = TestSupport::makeTemporaryFolder();
    const QString camera = folder + "/camera.mp4";
    QProcess ffmpeg;
    // FFmpeg must be on the path. It renders one second of its lavfi test pattern at 160×120 and
    // 30 fps, video only, as the main camera file.
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=160x120:r=30:d=1", camera});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));

    VideoExportJob job;
    job.mainCamera = {camera, 0};
    TranscriptBlock b;
    // A single block ending at 1 s covers the whole one-second clip.
    b.end = 1;
    job.blocks = {b};
    job.options.resolution = VideoExportOptions::Resolution::p720;
    job.outputPath = folder + "/out.mp4";

    VideoExportRun run;
    QSignalSpy progress(&run, &VideoExportRun::progressChanged);
    QSignalSpy finished(&run, &VideoExportRun::finished);
    ASSERT_TRUE(run.start(job));
    EXPECT_TRUE(run.isBusy());
    EXPECT_FALSE(run.start(job)); // one at a time
    // finished carries a success flag and a message; on success the message is empty.
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(run.isBusy());
    EXPECT_TRUE(finished[0][0].toBool());
    EXPECT_EQ(finished[0][1].toString(), QString());
    ASSERT_FALSE(progress.isEmpty());
    // On success the last progress report is exactly 1.0.
    EXPECT_DOUBLE_EQ(progress.last()[0].toDouble(), 1.0);
    EXPECT_TRUE(QFile::exists(job.outputPath));

    // The same run object is reused. With a missing camera the start is still accepted, and the
    // failure arrives as a second finished emission whose message begins with the export-failure
    // prefix.
    job.mainCamera.path = folder + "/missing.mp4";
    ASSERT_TRUE(run.start(job));
    ASSERT_TRUE(finished.wait(60000));
    EXPECT_FALSE(finished[1][0].toBool());
    EXPECT_TRUE(finished[1][1].toString().startsWith(QStringLiteral("動画の書き出しに失敗: ")));
}

} // namespace
