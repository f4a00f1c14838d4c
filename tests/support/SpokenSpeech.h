#pragma once

// English speech for the recognition tests: phrases spoken by espeak-ng and laid out with sox, and the
// stretches of a file where the speech lies.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace TestSupport {

// A stretch of audio that holds sound, in seconds.
struct Span {
    double start = 0;
    double end = 0;
    bool contains(double time, double slack = 0.15) const {
        return time >= start - slack && time <= end + slack;
    }
};

// Runs a tool to its end; the test fails when it fails.
inline void run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
}

// English phrases spoken by espeak-ng, each after `gap` seconds of silence, then `trailing` seconds, as a
// 16-bit WAV "<folder>/<name>.wav" at `rate` with `channels` channels (the same speech in each). The same
// phrases give the same file every run: sox dithers what it writes with new random noise each time unless
// told to repeat itself (-R), and the recogniser hears some words differently under another dither.
inline QString makeSpeech(const QString& folder, const QString& name, const QStringList& phrases, double gap,
                          double trailing, int rate = 16000, int channels = 1) {
    QStringList parts;
    for (int i = 0; i < phrases.size(); ++i) {
        const QString raw = QStringLiteral("%1/%2-raw-%3.wav").arg(folder, name).arg(i);
        const QString part = QStringLiteral("%1/%2-part-%3.wav").arg(folder, name).arg(i);
        run("espeak-ng", {"-v", "en-us", "-s", "150", "-w", raw, phrases.at(i)});
        const double after = i + 1 == phrases.size() ? trailing : 0.0;
        run("sox", {"-R", raw, "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16", part,
                    "pad", QString::number(gap), QString::number(after)});
        parts.append(part);
    }
    const QString path = QStringLiteral("%1/%2.wav").arg(folder, name);
    if (parts.size() == 1) {
        QFile::rename(parts.first(), path);
    } else {
        run("sox", QStringList{"-R"} + parts + QStringList{path});
    }
    return path;
}

} // namespace TestSupport
