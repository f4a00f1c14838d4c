/*
 * Makes the benchmarks' input files: one temporary folder per run, created on the first call to
 * folder(), and audio written through libsndfile one second at a time from a caller's fill
 * function.
 */
#include "BenchFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <sndfile.h>

namespace BenchFiles {

QString folder() {
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-XXXXXX"));
    return dir.path();
}

QString writeAudio(const QString& path, int rate, int channels, int seconds, int format,
                   const SecondFill& fill) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) {
        qFatal("cannot write %s", qPrintable(path));
    }
    std::vector<float> second(size_t(rate) * size_t(channels));
    for (int s = 0; s < seconds; ++s) {
        fill(s, second);
        // Anything short of the second's rate frames stops the program rather than leaving a
        // truncated file.
        if (sf_writef_float(f, second.data(), rate) != rate) {
            qFatal("cannot write %s", qPrintable(path));
        }
    }
    sf_close(f);
    return path;
}

} // namespace BenchFiles
