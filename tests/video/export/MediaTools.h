#pragma once

// ffmpeg and ffprobe for the export tests: running a tool and reading a written file's streams.

#include <QByteArray>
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

} // namespace MediaTools
