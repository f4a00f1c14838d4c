#pragma once

// Failures of a video export, with the texts the user sees.
//
// A failure inside FFmpeg (or the system) reads "動画の書き出しに失敗: ", then the Japanese text of the
// stage that failed, then the library's own words in brackets as a technical detail; userInfo["reason"]
// holds those words alone.

#include "platform/DomainError.h"

namespace ErrorDomains {
inline const QString videoExport = QStringLiteral("VideoExport");
} // namespace ErrorDomains

enum class VideoExportErrorCode {
    exportFailed = 1,     // "動画の書き出しに失敗: " and a detail
    noVideoTrack = 2,     // "動画トラックが見つかりません"
    compositionFailed = 3 // "動画の合成に失敗しました"
};

// Where an export failed, for the text that leads its detail.
enum class VideoExportStage {
    readStart,  // a file could not be opened for reading: "読み込みを開始できません"
    writeStart, // the output could not be started: "書き出しを開始できません"
    reading,    // decoding failed on the way: "読み込みに失敗しました"
    writing, // encoding or writing failed on the way: "ファイルに書き込めませんでした" (a full disk:
             // "ディスクの空き容量が足りません")
    unknown // "不明なエラー"
};

class VideoExportError : public DomainError {
public:
    // "動画の書き出しに失敗: " followed by `detail` (a Japanese text).
    static VideoExportError exportFailed(const QString& detail);
    // "動画の書き出しに失敗: " followed by the stage's text and, when there is one, the technical detail in
    // brackets. `ffmpegCode` (a negative FFmpeg result, or 0) tells a full disk apart.
    static VideoExportError failed(VideoExportStage stage, const QString& technicalDetail = {},
                                   int ffmpegCode = 0);
    static VideoExportError noVideoTrack();
    static VideoExportError compositionFailed();

    VideoExportErrorCode errorCode() const { return static_cast<VideoExportErrorCode>(code()); }
    // The library's own words of a failure inside FFmpeg or the system; empty otherwise.
    QString reason() const { return userInfo().value(QStringLiteral("reason")).toString(); }

private:
    VideoExportError(VideoExportErrorCode code, const QString& text, const QVariantMap& userInfo = {});
};
