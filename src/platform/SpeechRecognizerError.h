#pragma once

// Failures of the on-device speech recognisers (files, ranges and live captions), with the Japanese text
// the user will see, and the language names those texts use.

#include "platform/DomainError.h"

#include <QString>

namespace ErrorDomains {
// A failure of an on-device speech recogniser. code: a SpeechRecognizerCode.
inline const QString speechRecognizer = QStringLiteral("SpeechRecognizer");
} // namespace ErrorDomains

enum class SpeechRecognizerCode {
    // No recogniser for the language is installed on this machine.
    languageUnavailable = 1,
    // The model files of an installed language are missing or cannot be loaded.
    modelUnavailable = 2,
    // The audio file cannot be opened or read.
    audioUnreadable = 3,
    // The audio is not 16 kHz mono; callers convert first.
    audioFormatUnsupported = 4,
    // The recogniser failed while decoding.
    recognitionFailed = 5,
    // The caller cancelled the job.
    cancelled = 6,
};

class SpeechRecognizerError : public DomainError {
public:
    SpeechRecognizerError(SpeechRecognizerCode code, QString localizedDescription, QVariantMap userInfo = {})
        : DomainError(ErrorDomains::speechRecognizer, static_cast<int>(code), std::move(localizedDescription),
                      std::move(userInfo)) {}

    SpeechRecognizerCode recognizerCode() const { return static_cast<SpeechRecognizerCode>(code()); }

    // "この端末には日本語の音声認識エンジンがありません。クラウド文字起こしを使ってください。" and the same
    // wording for other languages. userInfo["language"] holds the code as given.
    static SpeechRecognizerError languageUnavailable(const QString& languageCode);
    // userInfo["path"] names what could not be loaded (for the log, never shown).
    static SpeechRecognizerError modelUnavailable(const QString& path);
    static SpeechRecognizerError audioUnreadable(const QString& path, const QString& reason);
    static SpeechRecognizerError audioFormatUnsupported(const QString& path);
    static SpeechRecognizerError recognitionFailed(const QString& reason);
    static SpeechRecognizerError cancelled();
};

namespace SpeechLanguage {

// The two-letter language of a language code or locale: "ja" for "ja", "JA-jp" or "ja_JP"; "ja" for an empty
// code (projects are Japanese unless they say otherwise).
QString languageOf(const QString& languageCodeOrLocale);

// The Japanese name of a language ("日本語", "英語", …), or an empty string for one we have no name for.
QString japaneseName(const QString& languageCode);

// The text of SpeechRecognizerError::languageUnavailable.
QString unavailableText(const QString& languageCode);

} // namespace SpeechLanguage
