#pragma once

// Projects with camera video for the video menu, the export run and the sheets: the editor's generated
// project (a saved package with a 12-second recording and four speech blocks) and camera files made by
// FFmpeg's test sources, with a hand clap in the camera's own sound where asked.

#include "EditorFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace VideoFixture {

template <class Predicate> bool waitFor(Predicate done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

// A camera file of `seconds` at 160×120, 30 frames per second, colour bars with a frame counter, and its own
// sound: a faint hiss with a clap (a noise burst dying away within 80 ms) at `clapAt`.
inline QString makeCamera(const QString& path, double seconds, std::optional<double> clapAt = std::nullopt) {
    const QString clap =
        clapAt
            ? QStringLiteral("+if(between(t,%1,%1+0.08),0.9*(2*random(0)-1)*exp(-(t-%1)*40),0)").arg(*clapAt)
            : QString();
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-v", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("testsrc2=s=160x120:r=30:d=%1").arg(seconds), "-f", "lavfi", "-i",
                  QStringLiteral("aevalsrc='0.001*(2*random(1)-1)%1':s=48000:d=%2").arg(clap).arg(seconds),
                  "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", path});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
    return path;
}

// "key=value" lines of ffprobe for the streams and format of `path`.
inline QString probe(const QString& path) {
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-show_entries",
                              "stream=codec_name,codec_type,width,height:format=duration", "-of",
                              "default=noprint_wrappers=1", path});
    ffprobe.waitForFinished(30000);
    return QString::fromUtf8(ffprobe.readAllStandardOutput());
}

} // namespace VideoFixture
