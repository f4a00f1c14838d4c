#pragma once

// Media files made for a test with the ffmpeg program, and waiting for work handed to the main thread.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace Fixtures {

// Runs ffmpeg with `arguments` (output file last); returns whether it succeeded.
inline bool ffmpeg(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{"-hide_banner", "-loglevel", "error", "-y", "-nostdin"} + arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A sine WAV of `seconds` with `channels` channels (channel k at 440·(k+1) Hz, each at `amplitudes[k]`).
inline bool sineWav(const QString& path, int channels, double seconds, int rate = 48000,
                    const QList<double>& amplitudes = {}) {
    QStringList expressions;
    for (int k = 0; k < channels; ++k) {
        const double a = k < amplitudes.size() ? amplitudes[k] : 0.3;
        expressions << QStringLiteral("%1*sin(2*PI*%2*t)").arg(a).arg(440 * (k + 1));
    }
    return ffmpeg({"-f", "lavfi", "-i",
                   QStringLiteral("aevalsrc=%1:s=%2:d=%3").arg(expressions.join('|')).arg(rate).arg(seconds),
                   "-c:a", "pcm_s16le", path});
}

// A small H.264 movie of `width`×`height`, with a stereo AAC sound track when `withSound`.
inline bool movie(const QString& path, int width, int height, bool withSound, double seconds = 1.0) {
    QStringList args{
        "-f", "lavfi", "-i",
        QStringLiteral("testsrc=size=%1x%2:rate=10:duration=%3").arg(width).arg(height).arg(seconds)};
    if (withSound) {
        args << "-f"
             << "lavfi"
             << "-i" << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds)
             << "-ac"
             << "2"
             << "-c:a"
             << "aac";
    }
    args << "-c:v"
         << "libx264"
         << "-pix_fmt"
         << "yuv420p"
         << "-shortest" << path;
    return ffmpeg(args);
}

// Runs the event loop until `future` is finished (work of the document ends on the main thread).
template <typename T> bool waitFor(const QFuture<T>& future, int milliseconds = 60000) {
    QDeadlineTimer deadline(milliseconds);
    while (!future.isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return future.isFinished();
}

} // namespace Fixtures
