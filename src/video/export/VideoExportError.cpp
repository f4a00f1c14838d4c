#include "video/export/VideoExportError.h"

VideoExportError::VideoExportError(VideoExportErrorCode code, const QString& text)
    : DomainError(ErrorDomains::videoExport, int(code), text) {}

VideoExportError VideoExportError::exportFailed(const QString& detail) {
    return VideoExportError(VideoExportErrorCode::exportFailed,
                            QStringLiteral("動画の書き出しに失敗: ") + detail);
}

VideoExportError VideoExportError::noVideoTrack() {
    return VideoExportError(VideoExportErrorCode::noVideoTrack,
                            QStringLiteral("動画トラックが見つかりません"));
}

VideoExportError VideoExportError::compositionFailed() {
    return VideoExportError(VideoExportErrorCode::compositionFailed,
                            QStringLiteral("動画の合成に失敗しました"));
}
