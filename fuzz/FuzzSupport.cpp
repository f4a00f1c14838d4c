/*
 * Helpers for the fuzz targets: setUp() runs once per process, pointing the home and XDG folders
 * into a scratch folder and making a QCoreApplication; writeMediaFile() turns a fuzz input into a
 * media file; fail() reports a broken check and aborts.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace FuzzSupport {

QString writeMediaFile(const uint8_t* data, std::size_t size, const char* label) {
    static const char* const extensions[] = {"wav", "m4a", "mp3", "aiff", "flac", "mov", "ogg", "caf"};
    // An empty input has no byte to choose an extension from and gets an empty path.
    if (size < 1) {
        return {};
    }
    // The first byte picks one of the eight extensions (byte 10 gives 10 % 8 = 2, mp3) and the
    // remaining bytes become the content; the name holds only the label and process id, so each
    // call with one label overwrites the same file.
    const QString path = QDir::tempPath() + QStringLiteral("/zs-fuzz-%1-%2.%3")
                                                .arg(QLatin1String(label))
                                                .arg(QCoreApplication::applicationPid())
                                                .arg(QLatin1String(extensions[data[0] % 8]));
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
    return path;
}

void setUp() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    // Nothing a target does may reach the user's own folders.
    static QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/zs-fuzz-XXXXXX"));
    const QByteArray root = scratch.path().toUtf8();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR"}) {
        const QByteArray dir = root + '/' + name;
        QDir().mkpath(QString::fromUtf8(dir));
        qputenv(name, dir);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps references to argc and argv, so they are static like the application object.
    static int argc = 1;
    static char name[] = "zs-fuzz";
    static char* argv[] = {name, nullptr};
    static auto app = std::make_unique<QCoreApplication>(argc, argv);
}

void fail(const char* what, const QString& detail) {
    std::fprintf(stderr, "broken promise: %s %s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

} // namespace FuzzSupport
