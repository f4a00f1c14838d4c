/*
 * Picks which supported locale of the recogniser serves a language code and checks that its model
 * files are installed, built only on the virtual supportedLocales() and installedLocales().
 * localeFor accepts only a locale of the same language, while transcriptionLocale also falls back
 * to the first "ja" locale and then to the first supported one. isAvailable and canTranscribe pair
 * each pick with assetsInstalled.
 */
#include "platform/FileRecognizer.h"

QString FileRecognizer::localeFor(const QString& languageCode) const {
    const QString language = SpeechLanguage::languageOf(languageCode);
    for (const QString& locale : supportedLocales()) {
        if (SpeechLanguage::languageOf(locale) == language) {
            return locale;
        }
    }
    return {};
}

bool FileRecognizer::assetsInstalled(const QString& locale) const {
    for (const QString& installed : installedLocales()) {
        // Case is ignored, so an installed "en-us" counts for an asked "en-US".
        if (installed.compare(locale, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool FileRecognizer::isAvailable(const QString& languageCode) const {
    const QString locale = localeFor(languageCode);
    return !locale.isEmpty() && assetsInstalled(locale);
}

void FileRecognizer::requireAvailable(const QString& languageCode) const {
    if (!isAvailable(languageCode)) {
        throw SpeechRecognizerError::languageUnavailable(languageCode);
    }
}

QString FileRecognizer::transcriptionLocale(const QString& languageCode) const {
    const QStringList supported = supportedLocales();
    if (supported.isEmpty()) {
        return {};
    }
    const QString language = SpeechLanguage::languageOf(languageCode);
    // The asked language is tried against every supported locale before "ja" is tried at all, so a
    // later locale of the asked language beats an earlier Japanese one.
    for (const QString& wanted : {language, QStringLiteral("ja")}) {
        for (const QString& locale : supported) {
            if (SpeechLanguage::languageOf(locale) == wanted) {
                return locale;
            }
        }
    }
    return supported.first();
}

bool FileRecognizer::canTranscribe(const QString& languageCode) const {
    const QString locale = transcriptionLocale(languageCode);
    return !locale.isEmpty() && assetsInstalled(locale);
}

QString FileRecognizer::heardLanguageOf(const QString& languageCode) const {
    const QString locale = transcriptionLocale(languageCode);
    return locale.isEmpty() ? QString() : SpeechLanguage::languageOf(locale);
}
