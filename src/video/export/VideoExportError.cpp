/*
 * Builds the export errors the user sees. Each factory joins the fixed failure prefix with a
 * detail and hands the code and text to DomainError under the videoExport domain. failed() takes
 * the stage's text from stageText and adds the library's words in full-width brackets when there
 * are any. It also keeps those words alone under userInfo["reason"], which reason() reads back;
 * the other factories leave userInfo empty.
 */
#include "video/export/VideoExportError.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace {

// Maps a stage to the text that leads the detail. Only the writing stage looks at the FFmpeg code.
QString stageText(VideoExportStage stage, int ffmpegCode) {
    switch (stage) {
    case VideoExportStage::readStart:
        return QStringLiteral("読み込みを開始できません");
    case VideoExportStage::writeStart:
        return QStringLiteral("書き出しを開始できません");
    case VideoExportStage::reading:
        return QStringLiteral("読み込みに失敗しました");
    // ENOSPC or EDQUOT wrapped by AVERROR gets the full-disk text; any other code, 0 included,
    // gets the plain write text.
    case VideoExportStage::writing:
        if (ffmpegCode == AVERROR(ENOSPC) || ffmpegCode == AVERROR(EDQUOT))
            return QStringLiteral("ディスクの空き容量が足りません");
        return QStringLiteral("ファイルに書き込めませんでした");
    // unknown leaves the switch for the shared fallback text, which also answers any value outside
    // the enum.
    case VideoExportStage::unknown:
        break;
    }
    return QStringLiteral("不明なエラー");
}

} // namespace

VideoExportError::VideoExportError(VideoExportErrorCode code, const QString& text,
                                   const QVariantMap& userInfo)
    : DomainError(ErrorDomains::videoExport, int(code), text, userInfo) {}

VideoExportError VideoExportError::exportFailed(const QString& detail) {
    return VideoExportError(VideoExportErrorCode::exportFailed,
                            QStringLiteral("動画の書き出しに失敗: ") + detail);
}

VideoExportError VideoExportError::failed(VideoExportStage stage, const QString& technicalDetail,
                                          int ffmpegCode) {
    QString detail = stageText(stage, ffmpegCode);
    if (!technicalDetail.isEmpty())
        detail += QStringLiteral("（") + technicalDetail + QStringLiteral("）");
    return VideoExportError(VideoExportErrorCode::exportFailed,
                            QStringLiteral("動画の書き出しに失敗: ") + detail,
                            {{QStringLiteral("reason"), technicalDetail}});
}

VideoExportError VideoExportError::noVideoTrack() {
    return VideoExportError(VideoExportErrorCode::noVideoTrack,
                            QStringLiteral("動画トラックが見つかりません"));
}

VideoExportError VideoExportError::compositionFailed() {
    return VideoExportError(VideoExportErrorCode::compositionFailed,
                            QStringLiteral("動画の合成に失敗しました"));
}
