#pragma once

// Failures of a video export, with the texts the user sees.

#include "platform/DomainError.h"

namespace ErrorDomains {
inline const QString videoExport = QStringLiteral("VideoExport");
} // namespace ErrorDomains

enum class VideoExportErrorCode {
    exportFailed = 1,     // "動画の書き出しに失敗: " and a detail
    noVideoTrack = 2,     // "動画トラックが見つかりません"
    compositionFailed = 3 // "動画の合成に失敗しました"
};

class VideoExportError : public DomainError {
public:
    static VideoExportError exportFailed(const QString& detail);
    static VideoExportError noVideoTrack();
    static VideoExportError compositionFailed();

    VideoExportErrorCode errorCode() const { return static_cast<VideoExportErrorCode>(code()); }

private:
    VideoExportError(VideoExportErrorCode code, const QString& text);
};
