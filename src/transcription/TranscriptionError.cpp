/*
 * Builds TranscriptionError values. The constructor puts each code into the TranscriptionError
 * domain with its numeric value, the user-facing message chosen by description, and any user info
 * given.
 */
#include "transcription/TranscriptionError.h"

TranscriptionError::TranscriptionError(TranscriptionErrorCode code, QVariantMap userInfo)
    : DomainError(ErrorDomains::transcription, static_cast<int>(code), description(code),
                  std::move(userInfo)) {}

QString TranscriptionError::description(TranscriptionErrorCode code) {
    switch (code) {
    case TranscriptionErrorCode::busy:
        return QStringLiteral("別の文字起こしを実行中です。完了してからもう一度お試しください。");
    case TranscriptionErrorCode::requiresNewerOS:
        return QStringLiteral(
            "この端末ではオンデバイス文字起こしを使えません。クラウド文字起こしをご利用ください。");
    case TranscriptionErrorCode::localeNotSupported:
        return QStringLiteral(
            "この言語のオンデバイス文字起こしに対応していません。クラウド文字起こしをご利用ください。");
    case TranscriptionErrorCode::noAudioTrack:
        return QStringLiteral("このメディアに音声トラックが見つかりませんでした。");
    }
    // Reached only for a value outside the enum, which gets an empty message.
    return {};
}
