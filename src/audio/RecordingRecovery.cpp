#include "audio/RecordingRecovery.h"

#include "audio/MediaError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

const QString kMarkerSuffix = QStringLiteral(".recording");

uint32_t le32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | uint8_t(p[i]);
    }
    return v;
}

void put32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = char(v >> (8 * i));
    }
}

void put64(char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        p[i] = char(v >> (8 * i));
    }
}

bool writeAt(QFile& file, qint64 offset, const char* data, qint64 size) {
    return file.seek(offset) && file.write(data, size) == size;
}

} // namespace

namespace RecordingRecovery {

QString safetyCopyPath(const QString& mainPath) {
    const QFileInfo info(mainPath);
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(base + QStringLiteral(".safety.wav"));
}

QString markerPath(const QString& mainPath) {
    return mainPath + kMarkerSuffix;
}

QString writeMarker(const QString& mainPath, const QString& safetyPath) {
    const QString path = markerPath(mainPath);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return {};
    }
    const QJsonObject object{{QStringLiteral("main"), QFileInfo(mainPath).fileName()},
                             {QStringLiteral("safety"), QFileInfo(safetyPath).fileName()}};
    const QByteArray data = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (file.write(data) != data.size() || !file.flush()) {
        file.close();
        QFile::remove(path);
        return {};
    }
    return path;
}

void removeMarker(const QString& path) {
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

QList<RecoveredTake> unfinishedTakes(const QString& folder) {
    QList<RecoveredTake> takes;
    const QDir dir(folder);
    const QFileInfoList markers =
        dir.entryInfoList({QStringLiteral("*") + kMarkerSuffix}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& marker : markers) {
        QFile file(marker.filePath());
        RecoveredTake take;
        take.mainPath = marker.filePath().chopped(kMarkerSuffix.size());
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject object = QJsonDocument::fromJson(file.read(4096)).object();
            // Only plain names inside this folder count; anything else falls back to the derived names.
            const QString safety = object.value(QStringLiteral("safety")).toString();
            if (!safety.isEmpty() && QFileInfo(safety).fileName() == safety &&
                safety != QStringLiteral("..") && safety != QStringLiteral(".")) {
                take.safetyPath = dir.filePath(safety);
            }
        }
        if (take.safetyPath.isEmpty() && QFileInfo::exists(safetyCopyPath(take.mainPath))) {
            take.safetyPath = safetyCopyPath(take.mainPath);
        }
        takes.append(take);
    }
    return takes;
}

QList<RecoveredTake> recoverUnfinishedTakes(const QString& folder) {
    QList<RecoveredTake> takes = unfinishedTakes(folder);
    for (RecoveredTake& take : takes) {
        take.repaired = true;
        for (const QString& path : {take.mainPath, take.safetyPath}) {
            if (path.isEmpty() || !QFileInfo::exists(path)) {
                continue;
            }
            QString problem;
            if (path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) {
                if (repairWav(path, &problem) < 0) {
                    take.repaired = false;
                    take.problem = problem;
                }
            } else if (path.endsWith(QStringLiteral(".m4a"), Qt::CaseInsensitive)) {
                // Readable as it is; a plain M4A without the priming is only better.
                finalizeM4a(path, &problem);
            }
        }
        if (take.repaired) {
            removeMarker(markerPath(take.mainPath));
        }
    }
    return takes;
}

bool finalizeM4a(const QString& path, QString* problem) {
    const QString part = path + QStringLiteral(".part");
    const QByteArray inName = QFile::encodeName(path);
    const QByteArray outName = QFile::encodeName(part);
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVPacket* packet = av_packet_alloc();
    QString failure;
    int64_t written = 0;
    const auto check = [&failure](int r, const char* what) {
        if (r < 0 && failure.isEmpty()) {
            failure = QStringLiteral("%1: %2").arg(QLatin1String(what), ffmpegErrorText(r));
        }
        return r >= 0;
    };
    int audio = -1;
    if (packet && check(avformat_open_input(&in, inName.constData(), nullptr, nullptr), "open") &&
        check(avformat_find_stream_info(in, nullptr), "stream info") &&
        check(audio = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0), "no audio") &&
        check(avformat_alloc_output_context2(&out, nullptr, "ipod", outName.constData()), "output")) {
        AVStream* source = in->streams[audio];
        AVStream* target = avformat_new_stream(out, nullptr);
        if (target && check(avcodec_parameters_copy(target->codecpar, source->codecpar), "parameters")) {
            target->codecpar->codec_tag = 0;
            target->time_base = source->time_base;
            AVDictionary* options = nullptr;
            av_dict_set_int(&options, "movie_timescale", source->codecpar->sample_rate, 0);
            if (check(avio_open(&out->pb, outName.constData(), AVIO_FLAG_WRITE), "create") &&
                check(avformat_write_header(out, &options), "header")) {
                // The packets as they are, with their times: the priming's negative start makes the edit
                // list.
                while (av_read_frame(in, packet) >= 0) {
                    if (packet->stream_index == audio) {
                        av_packet_rescale_ts(packet, source->time_base, target->time_base);
                        packet->stream_index = target->index;
                        packet->pos = -1;
                        if (!check(av_write_frame(out, packet), "write")) {
                            av_packet_unref(packet);
                            break;
                        }
                        ++written;
                    }
                    av_packet_unref(packet);
                }
                if (failure.isEmpty()) {
                    check(av_write_trailer(out), "trailer");
                }
            }
            av_dict_free(&options);
        }
    } else if (!packet) {
        failure = QStringLiteral("out of memory");
    }
    if (out && out->pb) {
        check(avio_closep(&out->pb), "close");
    }
    avformat_free_context(out);
    avformat_close_input(&in);
    av_packet_free(&packet);
    if (failure.isEmpty() && written == 0) {
        failure = QStringLiteral("no audio packets");
    }
    if (failure.isEmpty() && std::rename(outName.constData(), inName.constData()) != 0) {
        failure = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!failure.isEmpty()) {
        QFile::remove(part);
        if (problem) {
            *problem = failure;
        }
        return false;
    }
    return true;
}

int64_t repairWav(const QString& path, QString* problem) {
    const auto fail = [problem](const QString& text) {
        if (problem) {
            *problem = text;
        }
        return int64_t(-1);
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        return fail(file.errorString());
    }
    const qint64 fileSize = file.size();
    const QByteArray head = file.read(std::min<qint64>(fileSize, 64 * 1024));
    if (head.size() < 12 || (!head.startsWith("RIFF") && !head.startsWith("RF64")) ||
        head.mid(8, 4) != "WAVE") {
        return fail(QStringLiteral("not a WAV file"));
    }
    const bool isRf64 = head.startsWith("RF64");
    qint64 ds64 = -1, fact = -1, fmt = -1, dataChunk = -1;
    int blockAlign = 0;
    qint64 pos = 12;
    while (pos + 8 <= head.size()) {
        const QByteArray id = head.mid(pos, 4);
        const uint32_t size = le32(head.constData() + pos + 4);
        if (id == "data") {
            dataChunk = pos;
            break;
        }
        if (id == "ds64") {
            ds64 = pos;
        } else if (id == "fact") {
            fact = pos;
        } else if (id == "fmt " && pos + 8 + 14 <= head.size()) {
            fmt = pos;
            blockAlign = int(uint8_t(head[pos + 8 + 12]) | (uint8_t(head[pos + 8 + 13]) << 8));
        }
        pos += 8 + qint64(size) + (size & 1);
    }
    if (dataChunk < 0 || blockAlign <= 0) {
        return fail(QStringLiteral("no format or data chunk"));
    }
    const qint64 dataStart = dataChunk + 8;
    const qint64 frames = std::max<qint64>(0, (fileSize - dataStart) / blockAlign);
    const uint64_t dataBytes = uint64_t(frames) * uint64_t(blockAlign);
    const uint64_t riffSize = uint64_t(dataStart) + dataBytes - 8;
    char word[8];
    bool ok = true;
    if (!isRf64 && riffSize <= 0xFFFFFFFFull) {
        put32(word, uint32_t(riffSize));
        ok = ok && writeAt(file, 4, word, 4);
        put32(word, uint32_t(dataBytes));
        ok = ok && writeAt(file, dataChunk + 4, word, 4);
    } else {
        if (!isRf64) {
            // RF64 wants a ds64 chunk of 28 bytes first. The header is laid out again in the room the
            // RIFF header had before the data: ds64, the format chunk, then padding (a JUNK chunk).
            if (fmt < 0) {
                return fail(QStringLiteral("too large for RIFF and no room for an RF64 header"));
            }
            const QByteArray fmtChunk = head.mid(fmt, 8 + qint64(le32(head.constData() + fmt + 4)));
            QByteArray layout("ds64", 4);
            layout.append(QByteArray("\x1c\0\0\0", 4));
            layout.append(QByteArray(28, '\0'));
            layout.append(fmtChunk);
            const qint64 room = dataChunk - 12;
            const qint64 left = room - layout.size();
            if (left != 0 && left < 8) {
                return fail(QStringLiteral("no room for an RF64 header"));
            }
            if (left >= 8) {
                char size[4];
                put32(size, uint32_t(left - 8));
                layout.append("JUNK", 4);
                layout.append(size, 4);
                layout.append(QByteArray(left - 8, '\0'));
            }
            ok = ok && writeAt(file, 0, "RF64", 4) && writeAt(file, 12, layout.constData(), layout.size());
            ds64 = 12;
            fact = -1;
        }
        if (ds64 < 0) {
            return fail(QStringLiteral("RF64 without ds64"));
        }
        put32(word, 0xFFFFFFFFu);
        ok = ok && writeAt(file, 4, word, 4) && writeAt(file, dataChunk + 4, word, 4);
        put64(word, riffSize);
        ok = ok && writeAt(file, ds64 + 8, word, 8);
        put64(word, dataBytes);
        ok = ok && writeAt(file, ds64 + 16, word, 8);
        put64(word, uint64_t(frames));
        ok = ok && writeAt(file, ds64 + 24, word, 8);
    }
    if (fact >= 0 && le32(head.constData() + fact + 4) >= 4) {
        put32(word, uint32_t(std::min<qint64>(frames, 0xFFFFFFFF)));
        ok = ok && writeAt(file, fact + 8, word, 4);
    }
    ok = ok && file.flush();
    if (!ok) {
        return fail(file.errorString());
    }
    return frames;
}

} // namespace RecordingRecovery
