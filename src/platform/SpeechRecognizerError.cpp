/*
 * Builds the Japanese errors of the on-device recognisers and the language helpers their texts
 * use. languageOf reduces a code to two lowercase letters, and japaneseName looks that up in a
 * fixed table. unavailableText puts the name, or a generic "this language" phrase, into the
 * languageUnavailable message. Each factory pairs a code with its message and keeps the raw detail
 * (path, reason, language) in userInfo.
 */
#include "platform/SpeechRecognizerError.h"

#include <QHash>

namespace SpeechLanguage {

QString languageOf(const QString& languageCodeOrLocale) {
    const QString trimmed = languageCodeOrLocale.trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("ja");
    }
    // Takes the first two characters whatever follows, so "ZH-Hant" gives "zh" and a one-letter
    // code stays one letter.
    return trimmed.left(2).toLower();
}

QString japaneseName(const QString& languageCode) {
    static const QHash<QString, QString> names = {
        {"ja", "日本語"},       {"en", "英語"},           {"zh", "中国語"},     {"ko", "韓国語"},
        {"fr", "フランス語"},   {"de", "ドイツ語"},       {"es", "スペイン語"}, {"it", "イタリア語"},
        {"pt", "ポルトガル語"}, {"ru", "ロシア語"},       {"nl", "オランダ語"}, {"vi", "ベトナム語"},
        {"th", "タイ語"},       {"id", "インドネシア語"},
    };
    // The code is normalised first, so "en-US" and "EN" both find "en"; an unlisted language gives
    // QHash's default, an empty string.
    return names.value(languageOf(languageCode));
}

QString unavailableText(const QString& languageCode) {
    const QString name = japaneseName(languageCode);
    // An empty name is replaced by a generic phrase so the sentence never has a gap where the
    // language goes.
    return QStringLiteral(
               "この端末には%1の音声認識エンジンがありません。クラウド文字起こしを使ってください。")
        .arg(name.isEmpty() ? QStringLiteral("この言語") : name);
}

} // namespace SpeechLanguage

SpeechRecognizerError SpeechRecognizerError::languageUnavailable(const QString& languageCode) {
    return SpeechRecognizerError(SpeechRecognizerCode::languageUnavailable,
                                 SpeechLanguage::unavailableText(languageCode), {{"language", languageCode}});
}

SpeechRecognizerError SpeechRecognizerError::modelUnavailable(const QString& path) {
    return SpeechRecognizerError(SpeechRecognizerCode::modelUnavailable,
                                 QStringLiteral("音声認識モデルを読み込めませんでした。"), {{"path", path}});
}

SpeechRecognizerError SpeechRecognizerError::audioUnreadable(const QString& path, const QString& reason) {
    return SpeechRecognizerError(SpeechRecognizerCode::audioUnreadable,
                                 QStringLiteral("音声ファイルを読み込めませんでした。"),
                                 {{"path", path}, {"reason", reason}});
}

SpeechRecognizerError SpeechRecognizerError::audioFormatUnsupported(const QString& path) {
    return SpeechRecognizerError(SpeechRecognizerCode::audioFormatUnsupported,
                                 QStringLiteral("音声認識には 16 kHz モノラルの音声ファイルが必要です。"),
                                 {{"path", path}});
}

SpeechRecognizerError SpeechRecognizerError::recognitionFailed(const QString& reason) {
    return SpeechRecognizerError(SpeechRecognizerCode::recognitionFailed,
                                 QStringLiteral("音声認識に失敗しました。"), {{"reason", reason}});
}

SpeechRecognizerError SpeechRecognizerError::cancelled() {
    return SpeechRecognizerError(SpeechRecognizerCode::cancelled, QStringLiteral("音声認識を中止しました。"));
}
