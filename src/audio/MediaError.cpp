#include "audio/MediaError.h"

#include <QFileInfo>

extern "C" {
#include <libavutil/error.h>
}

namespace {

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
    case MediaErrorCode::invalidArgument:
        break;
    }
    return QStringLiteral("音声ファイルを処理できませんでした（%1）").arg(name);
}

} // namespace

MediaError::MediaError(MediaErrorCode code, const QString& path, const QString& reason)
    : DomainError(ErrorDomains::media, static_cast<int>(code), textFor(code, path),
                  QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("reason"), reason}}) {}

QString ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}
