#pragma once

// Failures of on-device transcription, with the Japanese text the user will see.
//
// A DomainError of the domain "TranscriptionError" whose code is a TranscriptionErrorCode, so that the app
// shell can recognise them without linking this library. Failures of the recogniser itself (a language
// without an installed engine, a decoding failure, a cancelled job) arrive as SpeechRecognizerError, and
// failures of reading the recording as MediaError; both are passed through unchanged.

#include "platform/DomainError.h"

namespace ErrorDomains {
inline const QString transcription = QStringLiteral("TranscriptionError");
} // namespace ErrorDomains

enum class TranscriptionErrorCode {
    // A file or range transcription is already running.
    busy = 1,
    // No on-device transcription on this system (kept for the shell's classification; not raised on Linux,
    // where a missing engine is a SpeechRecognizerError::languageUnavailable).
    requiresNewerOS = 2,
    // The recogniser knows no locale at all, or a needed audio format cannot be made.
    localeNotSupported = 3,
    // The file has no audio track, or its audio cannot be read.
    noAudioTrack = 4,
};

class TranscriptionError : public DomainError {
public:
    explicit TranscriptionError(TranscriptionErrorCode code, QVariantMap userInfo = {});

    TranscriptionErrorCode kind() const { return static_cast<TranscriptionErrorCode>(code()); }

    static QString description(TranscriptionErrorCode code);
};
