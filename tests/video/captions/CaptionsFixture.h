#pragma once

// Clips made with the ffmpeg program for the camera tests, and waiting on the event loop.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>

namespace CaptionsFixture {

inline bool ffmpeg(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{"-hide_banner", "-loglevel", "error", "-y", "-nostdin"} + arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Frames per second of the counting clip.
constexpr int countingRate = 30;

// A lossless H.264 clip of grey frames whose brightness counts the frames (frame n has luma 16 + 2·n), with
// a key frame every second and a sound track the view must never touch.
inline bool countingClip(const QString& path, double seconds = 3.6) {
    return ffmpeg({"-f",
                   "lavfi",
                   "-i",
                   QStringLiteral("color=c=black:s=64x48:r=%1:d=%2,geq=lum='16+2*N':cb=128:cr=128")
                       .arg(countingRate)
                       .arg(seconds),
                   "-f",
                   "lavfi",
                   "-i",
                   QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                   "-c:v",
                   "libx264",
                   "-qp",
                   "0",
                   "-pix_fmt",
                   "yuv420p",
                   "-g",
                   QString::number(countingRate),
                   "-c:a",
                   "aac",
                   "-shortest",
                   path});
}

// The frame number a grey value of the counting clip stands for (limited-range luma expanded to 0…255).
inline double frameOfGrey(int grey) {
    return (double(grey) * 219.0 / 255.0) / 2.0;
}

// Colour bars with a moving test pattern, for pictures a person looks at.
inline bool barsClip(const QString& path, int width, int height, double seconds = 3) {
    return ffmpeg(
        {"-f", "lavfi", "-i",
         QStringLiteral("smptehdbars=size=%1x%2:rate=25:duration=%3").arg(width).arg(height).arg(seconds),
         "-c:v", "libx264", "-pix_fmt", "yuv420p", path});
}

// Runs the event loop until `done` holds or `milliseconds` pass.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds = 10000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace CaptionsFixture
