#pragma once

// ffmpeg and ffprobe for the export tests: running a tool and reading a written file's streams.

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace MediaTools {

// Runs `program` to its end (two minutes at most) and gives its standard output; a failure fails the test.
inline QByteArray run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// ffprobe's streams and format of `path`.
inline QJsonObject probe(const QString& path) {
    return QJsonDocument::fromJson(
               run("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", path}))
        .object();
}

// The first stream of `type` ("video", "audio") in ffprobe's answer, or an empty object.
inline QJsonObject stream(const QJsonObject& info, const QString& type) {
    for (const auto& s : info["streams"].toArray()) {
        if (s.toObject()["codec_type"].toString() == type) {
            return s.toObject();
        }
    }
    return {};
}

inline QJsonObject stream(const QString& path, const QString& type) {
    return stream(probe(path), type);
}

// The types of the top-level boxes of an MP4 file, in file order ("ftyp", "moov", "mdat", …).
inline QStringList topLevelBoxes(const QString& path) {
    QFile file(path);
    QStringList boxes;
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    qint64 at = 0;
    while (at + 8 <= file.size()) {
        file.seek(at);
        const QByteArray header = file.read(16);
        quint64 size = 0;
        for (int i = 0; i < 4; ++i)
            size = (size << 8) | quint8(header[i]);
        if (size == 1 && header.size() == 16) { // a 64-bit size follows the type
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | quint8(header[i]);
        } else if (size == 0) {
            size = quint64(file.size() - at); // to the end of the file
        }
        boxes << QString::fromLatin1(header.mid(4, 4));
        if (size < 8)
            break;
        at += qint64(size);
    }
    return boxes;
}

} // namespace MediaTools
