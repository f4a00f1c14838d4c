/*
 * Makes takes left by an interrupted recording readable and decides which file stands for each.
 * While a take records, a small JSON marker beside its main file names the main file and its
 * safety copy. unfinishedTakes() turns the markers still in a folder into takes, oldest first.
 * recoverUnfinishedTakes() fixes the files that still exist. A WAV gets its header sizes rewritten
 * from the file's length, and becomes RF64 when too large. An M4A is remuxed from its whole
 * fragments and swapped into place. A marker is removed once its take is settled.
 */
#include "audio/RecordingRecovery.h"

#include "audio/AudioFileReader.h"
#include "audio/MediaError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

const QString kMarkerSuffix = QStringLiteral(".recording");

// Little-endian read: bytes 01 02 00 00 give 0x201. put32 and put64 write the same order; be()
// reads big-endian, as MP4 box headers use.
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

uint64_t be(const char* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | uint8_t(p[i]);
    }
    return v;
}

bool writeAt(QFile& file, qint64 offset, const char* data, qint64 size) {
    return file.seek(offset) && file.write(data, size) == size;
}

// Puts the file `part` in place of `path`, but only while `path` exists: a take removed meanwhile is
// never made again. The exchange is one step; on a filesystem that cannot exchange, the check and the
// rename are two.
bool replaceExisting(const QByteArray& part, const QByteArray& path, QString* failure) {
    // The exchange fails when `path` does not exist, so a removed take is not recreated.
    // Afterwards the old file sits at the `part` name.
    if (::renameat2(AT_FDCWD, part.constData(), AT_FDCWD, path.constData(), RENAME_EXCHANGE) == 0) {
        ::unlink(part.constData()); // the file that was at `path`
        return true;
    }
    // These errors mean the filesystem or kernel cannot exchange; anything else is a real failure.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        *failure = errno == ENOENT ? QStringLiteral("the file is gone")
                                   : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!QFileInfo::exists(QFile::decodeName(path))) {
        *failure = QStringLiteral("the file is gone");
        return false;
    }
    if (std::rename(part.constData(), path.constData()) != 0) {
        *failure = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

// Whether `path` opens as audio with frames, and its last frames read.
bool readsToItsEnd(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return false;
    }
    try {
        AudioFileReader reader(path);
        const int64_t frames = reader.frameCount();
        if (frames <= 0) {
            return false;
        }
        constexpr int64_t kTail = 4096;
        // Only the last 4096 frames are decoded, which is enough to show the file reads to its
        // end. A take of 10000 frames seeks to frame 5904; a shorter one reads from frame 0.
        reader.seek(std::max<int64_t>(0, frames - kTail));
        AudioBuffer buffer(reader.channelCount(), kTail);
        while (reader.read(buffer) > 0) {
        }
        return true;
    } catch (const std::exception&) {
        // A reader that throws at any step counts as unreadable, not as an error for the caller.
        return false;
    }
}

// Whether `path` holds usable audio: big enough, and it reads to its end.
bool isUsable(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).size() >= RecordingRecovery::minimumUsableBytes &&
           readsToItsEnd(path);
}

} // namespace

namespace RecordingRecovery {

QString safetyCopyPath(const QString& mainPath) {
    const QFileInfo info(mainPath);
    // take.wav and take without a suffix both give take.safety.wav; a.b.m4a gives a.b.safety.wav.
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(base + QStringLiteral(".safety.wav"));
}

QString markerPath(const QString& mainPath) {
    // take.m4a gets the marker take.m4a.recording; unfinishedTakes() strips the suffix to get the
    // main path back.
    return mainPath + kMarkerSuffix;
}

QString writeMarker(const QString& mainPath, const QString& safetyPath) {
    const QString path = markerPath(mainPath);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return {};
    }
    // Only file names are stored, so the marker stays valid if the folder is moved.
    const QJsonObject object{{QStringLiteral("main"), QFileInfo(mainPath).fileName()},
                             {QStringLiteral("safety"), QFileInfo(safetyPath).fileName()}};
    const QByteArray data = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (file.write(data) != data.size() || !file.flush()) {
        file.close();
        // A marker that could not be written completely is removed, and the empty result tells the
        // caller no marker exists.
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

QString safetyCopyNotice() {
    return QStringLiteral(
        "主音声の保存に問題がありましたが、予備録音から復元しました。音は残っています(ステレオ音声)。");
}

TakeAudio usableAudio(const QString& mainPath, const QString& safetyPath, bool mainWritesHealthy) {
    // The main file wins only if its writes were healthy and it is usable; otherwise the safety
    // copy is tried.
    if (mainWritesHealthy && isUsable(mainPath)) {
        return TakeAudio::mainFile;
    }
    if (isUsable(safetyPath)) {
        return TakeAudio::safetyCopy;
    }
    return TakeAudio::none;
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
            // At most 4096 bytes are parsed. Unreadable or malformed JSON gives an empty object,
            // so the derived safety name is used.
            const QJsonObject object = QJsonDocument::fromJson(file.read(4096)).object();
            // Only plain names inside this folder count; anything else falls back to the derived names.
            const QString safety = object.value(QStringLiteral("safety")).toString();
            if (!safety.isEmpty() && QFileInfo(safety).fileName() == safety &&
                safety != QStringLiteral("..") && safety != QStringLiteral(".")) {
                take.safetyPath = dir.filePath(safety);
            }
        }
        // The derived safety path is kept only if that file exists, so a take may have no safety
        // path.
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
        QStringList problems;
        bool anyFile = false;
        // Each file is repaired in place. Other extensions are left as they are, but still count
        // toward anyFile.
        for (const QString& path : {take.mainPath, take.safetyPath}) {
            if (path.isEmpty() || !QFileInfo::exists(path)) {
                continue; // gone: skipped, never made again
            }
            anyFile = true;
            QString problem;
            if (path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) {
                if (repairWav(path, &problem) < 0 && !problem.isEmpty()) {
                    problems.append(QFileInfo(path).fileName() + QStringLiteral(": ") + problem);
                }
            } else if (path.endsWith(QStringLiteral(".m4a"), Qt::CaseInsensitive)) {
                // Its whole fragments are readable as they are; a plain M4A without the priming is better.
                if (!finalizeM4a(path, &problem) && !problem.isEmpty()) {
                    problems.append(QFileInfo(path).fileName() + QStringLiteral(": ") + problem);
                }
            }
        }
        take.repaired = anyFile;
        for (const QString& path : {take.mainPath, take.safetyPath}) {
            // Any existing file that still does not read to its end marks the take as not
            // repaired.
            if (!path.isEmpty() && QFileInfo::exists(path) && !readsToItsEnd(path)) {
                take.repaired = false;
            }
        }
        // A killed take's writes count as healthy: the main file is taken whenever it is usable.
        take.usable = usableAudio(take.mainPath, take.safetyPath, true);
        if (take.usable == TakeAudio::safetyCopy) {
            problems.prepend(
                QStringLiteral("the main file holds no usable audio; the safety copy stands in"));
        } else if (take.usable == TakeAudio::none && anyFile) {
            problems.prepend(QStringLiteral("no file of the take holds usable audio"));
        }
        take.problem = problems.join(QStringLiteral("; "));
        // Done with: the take's audio reads, or nothing of it is left to repair.
        if (take.repaired || take.usable != TakeAudio::none || !anyFile) {
            removeMarker(markerPath(take.mainPath));
        }
    }
    return takes;
}

// Walks the top-level MP4 boxes and returns the byte length of the part a reader can use. Boxes
// before the movie box are not counted. After it, each box but a fragment header moves the end
// forward. With ftyp(24), moov(700), moof(100) and a cut-short mdat, the result is 724. The result
// is 0 without a movie box.
int64_t wholeFragmentsSize(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::ExistingOnly)) {
        return 0;
    }
    const qint64 size = file.size();
    qint64 at = 0;
    qint64 whole = 0;
    bool movie = false;
    while (at + 8 <= size) {
        if (!file.seek(at)) {
            break;
        }
        const QByteArray head = file.read(16);
        if (head.size() < 8) {
            break;
        }
        uint64_t boxSize = be(head.constData(), 4);
        // A size of 1 means a 64-bit size follows the type, in bytes 8 to 15.
        if (boxSize == 1) {
            if (head.size() < 16) {
                break;
            }
            boxSize = be(head.constData() + 8, 8);
        } else if (boxSize == 0) {
            boxSize = uint64_t(size - at); // to the end of the file
        }
        if (boxSize < 8 || boxSize > uint64_t(size - at)) {
            break; // cut short
        }
        const QByteArray type = head.mid(4, 4);
        at += qint64(boxSize);
        movie = movie || type == "moov";
        // A fragment's header counts only with the media data that follows it.
        if (movie && type != "moof") {
            whole = at;
        }
    }
    return whole;
}

// Remuxes the audio stream of `path` into a plain M4A written beside it as path.part. It then
// swaps that file into place only if `path` still exists. check() keeps the first failure's text,
// and later steps are skipped once one fails. On any failure the part file is removed and the
// original is left untouched.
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
    // Packets that reach past the whole fragments (a fragment cut short) are left out.
    const int64_t whole = wholeFragmentsSize(path);
    int audio = -1;
    if (whole <= 0) {
        failure =
            QFileInfo::exists(path) ? QStringLiteral("no whole fragment") : QStringLiteral("no such file");
    } else if (packet && check(avformat_open_input(&in, inName.constData(), nullptr, nullptr), "open") &&
               check(avformat_find_stream_info(in, nullptr), "stream info") &&
               check(audio = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0), "no audio") &&
               check(avformat_alloc_output_context2(&out, nullptr, "ipod", outName.constData()), "output")) {
        AVStream* source = in->streams[audio];
        AVStream* target = avformat_new_stream(out, nullptr);
        if (target && check(avcodec_parameters_copy(target->codecpar, source->codecpar), "parameters")) {
            // A zero tag lets the muxer choose the tag for the container.
            target->codecpar->codec_tag = 0;
            target->time_base = source->time_base;
            AVDictionary* options = nullptr;
            // The movie timescale equals the sample rate, so sample-accurate times survive.
            av_dict_set_int(&options, "movie_timescale", source->codecpar->sample_rate, 0);
            if (check(avio_open(&out->pb, outName.constData(), AVIO_FLAG_WRITE), "create") &&
                check(avformat_write_header(out, &options), "header")) {
                // The packets as they are, with their times: the priming's negative start makes the edit
                // list.
                while (av_read_frame(in, packet) >= 0) {
                    // The first packet without a file position, or one reaching past the whole
                    // fragments, ends the copy.
                    if (packet->pos < 0 || packet->pos + packet->size > whole) {
                        av_packet_unref(packet);
                        break;
                    }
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
                    // The trailer is written only after a clean copy; a failed copy's part file is
                    // discarded anyway.
                    check(av_write_trailer(out), "trailer");
                }
            }
            av_dict_free(&options);
        }
    } else if (!packet && failure.isEmpty()) {
        failure = QStringLiteral("out of memory");
    }
    // The output is closed and freed on every path; both free calls are also made when their
    // pointers are null.
    if (out && out->pb) {
        check(avio_closep(&out->pb), "close");
    }
    avformat_free_context(out);
    avformat_close_input(&in);
    av_packet_free(&packet);
    // A file that opened but yielded no packets counts as failed, so an empty file never replaces
    // the original.
    if (failure.isEmpty() && written == 0) {
        failure = QStringLiteral("no audio packets");
    }
    if (failure.isEmpty()) {
        replaceExisting(outName, inName, &failure);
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

// Rewrites the size fields of a WAV in place, so they match how many whole frames the file holds.
// Returns that frame count, or -1 with `problem` set. A trailing partial frame is left outside the
// data size.
int64_t repairWav(const QString& path, QString* problem) {
    const auto fail = [problem](const QString& text) {
        if (problem) {
            *problem = text;
        }
        return int64_t(-1);
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) { // never creates the file
        return fail(QFileInfo::exists(path) ? file.errorString() : QStringLiteral("no such file"));
    }
    const qint64 fileSize = file.size();
    // Only the first 64 KiB are searched for chunks, so a data chunk starting later is not found.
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
            // Block align is the 16-bit little-endian field 12 bytes into the fmt body.
            blockAlign = int(uint8_t(head[pos + 8 + 12]) | (uint8_t(head[pos + 8 + 13]) << 8));
        }
        // Chunk bodies of odd size are followed by one padding byte.
        pos += 8 + qint64(size) + (size & 1);
    }
    if (dataChunk < 0 || blockAlign <= 0) {
        return fail(QStringLiteral("no format or data chunk"));
    }
    const qint64 dataStart = dataChunk + 8;
    // With data at 36, the samples start at 44. A 1000046-byte file with block align 4 gives
    // 250000 frames, 1000000 data bytes and a RIFF size of 1000036.
    const qint64 frames = std::max<qint64>(0, (fileSize - dataStart) / blockAlign);
    const uint64_t dataBytes = uint64_t(frames) * uint64_t(blockAlign);
    const uint64_t riffSize = uint64_t(dataStart) + dataBytes - 8;
    char word[8];
    bool ok = true;
    // A file that fits 32-bit sizes keeps its plain RIFF header; only the two sizes change.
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
            // The new layout must fill the room before the data exactly, or leave at least 8 bytes
            // for a JUNK header. Data at 72 gives 60 bytes of room and fits ds64 plus a 24-byte
            // fmt chunk exactly. Data at 36 leaves no room.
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
            // The old header bytes, and any fact chunk among them, are overwritten by the new
            // layout.
            fact = -1;
        }
        if (ds64 < 0) {
            return fail(QStringLiteral("RF64 without ds64"));
        }
        // RF64 marks both 32-bit sizes as all ones; readers take the real sizes from ds64.
        put32(word, 0xFFFFFFFFu);
        ok = ok && writeAt(file, 4, word, 4) && writeAt(file, dataChunk + 4, word, 4);
        put64(word, riffSize);
        // ds64 holds the RIFF size, data size and frame count as 64-bit values, starting right
        // after its 8-byte header.
        ok = ok && writeAt(file, ds64 + 8, word, 8);
        put64(word, dataBytes);
        ok = ok && writeAt(file, ds64 + 16, word, 8);
        put64(word, uint64_t(frames));
        ok = ok && writeAt(file, ds64 + 24, word, 8);
    }
    if (fact >= 0 && le32(head.constData() + fact + 4) >= 4) {
        // The fact frame count is 32 bits, so it is capped there. It is written only when the
        // chunk has room for it.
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
