/*
 * Builds MediaError values: each one stores its code, the user-facing text, and userInfo holding
 * the path and the library's reason. textFor picks the text from the code, naming only the file
 * name. The two named constructors supply texts of their own that also name the count or the
 * damage. writeFailure sorts a failed write into diskFull or writeFailed, from errno first and
 * then from the free space of the target's folder.
 */
#include "audio/MediaError.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/statvfs.h>

extern "C" {
#include <libavutil/error.h>
}

namespace {

// Below this, a disk on which a write failed counts as full.
constexpr qint64 kNearlyFullBytes = 1024 * 1024;

// Only the file's own name goes into the text, never its folder. invalidArgument falls through to
// the generic text.
QString textFor(MediaErrorCode code, const QString& path) {
    const QString name = QFileInfo(path).fileName();
    switch (code) {
    case MediaErrorCode::openFailed:
        return QStringLiteral("音声ファイルを開けませんでした（%1）").arg(name);
    case MediaErrorCode::readFailed:
        return QStringLiteral("音声ファイルを読み込めませんでした（%1）").arg(name);
    case MediaErrorCode::writeFailed:
        return QStringLiteral("音声ファイルを書き込めませんでした（%1）").arg(name);
    case MediaErrorCode::unsupported:
        return QStringLiteral("この形式の音声ファイルには書き込めません（%1）").arg(name);
    case MediaErrorCode::diskFull:
        return QStringLiteral("ディスクの空き容量が足りないため保存できませんでした。");
    case MediaErrorCode::invalidArgument:
        break;
    }
    return QStringLiteral("音声ファイルを処理できませんでした（%1）").arg(name);
}

} // namespace

MediaError::MediaError(MediaErrorCode code, const QString& path, const QString& reason)
    : DomainError(ErrorDomains::media, static_cast<int>(code), textFor(code, path),
                  QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("reason"), reason}}) {}

MediaError::MediaError(MediaErrorCode code, const QString& path, const QString& reason, const QString& text)
    : DomainError(ErrorDomains::media, static_cast<int>(code), text,
                  QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("reason"), reason}}) {}

MediaError MediaError::tooManyChannels(const QString& path, int channels, int limit) {
    return MediaError(MediaErrorCode::openFailed, path,
                      QStringLiteral("%1 channels, more than %2").arg(channels).arg(limit),
                      QStringLiteral("音声ファイルを開けませんでした（%1）。チャンネル数が %2 あり、"
                                     "読み込める上限の %3 を超えています。")
                          .arg(QFileInfo(path).fileName())
                          .arg(channels)
                          .arg(limit));
}

MediaError MediaError::lengthBeyondFile(const QString& path, int64_t frames) {
    return MediaError(
        MediaErrorCode::openFailed, path,
        QStringLiteral("the header states %1 frames, more than the file can hold").arg(frames),
        QStringLiteral("音声ファイルを開けませんでした（%1）。記録されている長さがファイルの大きさに"
                       "見合わないため、ファイルが壊れている可能性があります。")
            .arg(QFileInfo(path).fileName()));
}

// The buffer has FFmpeg's maximum error-string size and starts zeroed.
QString ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// ENOSPC or EDQUOT count as full right away. Otherwise the folder's free space is probed: 200 free
// blocks of 4096 bytes is 819200 bytes, below 1 MiB, so the failure is diskFull. If statvfs fails,
// the failure stays writeFailed.
MediaError writeFailure(const QString& path, const QString& reason, int systemError) {
    bool full = systemError == ENOSPC || systemError == EDQUOT;
    if (!full) {
        struct statvfs info {};
        const QString folder = QFileInfo(path).absolutePath();
        if (::statvfs(QFile::encodeName(folder).constData(), &info) == 0) {
            full = qint64(info.f_bavail) * qint64(info.f_frsize) < kNearlyFullBytes;
        }
    }
    return MediaError(full ? MediaErrorCode::diskFull : MediaErrorCode::writeFailed, path, reason);
}
