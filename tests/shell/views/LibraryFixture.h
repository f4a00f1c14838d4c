#pragma once

// A throw-away library for the home window's tests: packages written as the library writes them, with
// chosen block counts, audio and modification dates.

#include "document/CorvaleDocument.h"
#include "document/LibraryStore.h"
#include "model/CorvaleProject.h"
#include "platform/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <sys/time.h>

namespace LibraryFixture {

// A package named `name` with `blocks` transcript blocks and, when `withAudio`, one track whose file
// lies in "Audio"; its folder dated `modified`. Returns its path.
inline QString addProject(const QString& name, int blocks, bool withAudio, const QDateTime& modified) {
    AppPaths::ensureFolder(AppPaths::libraryFolder());
    CorvaleProject project;
    project.name = name;
    for (int i = 0; i < blocks; ++i) {
        TranscriptBlock b;
        b.start = i * 2.0;
        b.end = i * 2.0 + 1.5;
        b.text = QStringLiteral("ブロック %1").arg(i + 1);
        project.blocks.append(b);
    }
    if (withAudio) {
        Track t;
        t.name = QStringLiteral("収録 1");
        t.fileName = QStringLiteral("take.wav");
        project.tracks.append(t);
    }
    const QString path = LibraryStore::writeNewPackage(
        AppPaths::libraryFolder(), name, project, [withAudio](const QString& package) {
            if (withAudio) {
                QFile f(QDir(package).filePath("Audio/take.wav"));
                QDir(package).mkpath("Audio");
                if (f.open(QIODevice::WriteOnly)) {
                    f.write(QByteArray(64, '\0'));
                }
            }
        });
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = modified.toSecsSinceEpoch();
    times[0].tv_usec = times[1].tv_usec = 0;
    ::utimes(QFile::encodeName(path).constData(), times);
    return path;
}

} // namespace LibraryFixture
