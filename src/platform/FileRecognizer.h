#pragma once

// The on-device speech recogniser for recorded audio: whole files, time ranges of a file, or samples held in
// memory, turned into final results with timed word runs.
//
// Design note
// - Input is 16 kHz mono. A caller with float samples in memory passes them straight to recognizeSamples;
//   the file entry points read a 16 kHz mono sound file (WAV, or any other form libsndfile reads) in chunks
//   and never hold the whole file. Audio in any other form (other rates, several channels, compressed
//   media) is converted by the caller first; the file entry points refuse it with audioFormatUnsupported.
// - Every time is in seconds on the time line of the audio given: the file's own time line for files and
//   ranges (a word 2 s into a range that starts at 10 s is at 12 s), and the caller's `timeOffset` plus
//   the position in the buffer for samples.
// - Calls block and belong on a worker thread. A recogniser may be used from several threads at once.
//   Callbacks run on the calling thread, between chunks of work; a true `isCancelled` ends the job with
//   SpeechRecognizerError::cancelled().
// - The entry points refuse a locale with no installed recogniser with
//   SpeechRecognizerError::languageUnavailable ("この端末には日本語の音声認識エンジンがありません。…").
//   Nothing is downloaded: the installed models are all there is. Which locale serves a project's language
//   is the caller's choice: transcriptionLocale() gives the one a whole-file transcription uses.

#include "platform/SpeechRecognizerError.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// One recognised word. Times in seconds on the time line of the recognised audio.
struct RecognizedWord {
    QString text;
    double start = 0;
    double duration = 0;
    // The recogniser's posterior probability of the word, 0…1, when it gives one.
    std::optional<double> confidence;

    double end() const { return start + duration; }
    bool operator==(const RecognizedWord&) const = default;
};

// One final recognition result: a stretch of speech between two pauses.
struct RecognitionResult {
    // The words joined as the recogniser writes them (one space between English words).
    QString text;
    // From the first word's start to the last word's end.
    double start = 0;
    double end = 0;
    QList<RecognizedWord> words;

    bool operator==(const RecognitionResult&) const = default;
};

struct RecognitionCallbacks {
    // The text heard so far in the stretch being recognised (not final; replaced by the next call).
    std::function<void(const QString& text)> onPartialText;
    // Each final result as soon as it is known, in time order.
    std::function<void(const RecognitionResult& result)> onResult;
    // Fraction 0…1 of the audio handled so far.
    std::function<void(double fraction)> onProgress;
    // Asked between chunks of work; true ends the job with SpeechRecognizerError::cancelled().
    std::function<bool()> isCancelled;
};

class FileRecognizer {
public:
    // Recognisers take 16 kHz mono audio.
    static constexpr int sampleRate = 16000;

    virtual ~FileRecognizer() = default;

    // Locales ("en-US") this recogniser knows, and those whose model files are on this machine. Nothing is
    // downloaded here, so for the real backend both lists are the same.
    virtual QStringList supportedLocales() const = 0;
    virtual QStringList installedLocales() const = 0;

    // Makes the model files of `locale` present. Nothing can be downloaded: an installed locale is left
    // alone, any other fails with languageUnavailable.
    virtual void installAssets(const QString& locale) = 0;

    // Frees the models kept loaded between jobs; the next job loads what it needs again. A job that is
    // running keeps its model until it ends.
    virtual void releaseModels() {}

    // The supported locale that serves a language code ("en", "EN-us", "ja_JP"; empty means Japanese): the
    // first supported locale of the same language, or an empty string when there is none.
    QString localeFor(const QString& languageCode) const;
    // Whether `languageCode` can be recognised here, and the model files of its locale are installed.
    bool isAvailable(const QString& languageCode) const;

    // The locale that transcribes a recording in `languageCode`: the first supported locale of that
    // language, else the first Japanese one, else the first supported locale. Empty only when nothing is
    // supported. The locale may differ from the language: callers say so to the user (heardLanguageOf).
    QString transcriptionLocale(const QString& languageCode) const;
    // Whether a recording in `languageCode` can be transcribed here at all: some locale serves it and its
    // model files are installed.
    bool canTranscribe(const QString& languageCode) const;
    // The two-letter language the recogniser will hear for `languageCode` ("en" when only English is
    // installed), or an empty string when nothing can be transcribed.
    QString heardLanguageOf(const QString& languageCode) const;
    bool assetsInstalled(const QString& locale) const;
    // Fails with languageUnavailable for a language that cannot be recognised here.
    void requireAvailable(const QString& languageCode) const;

    // Recognises 16 kHz mono samples (float in -1…1, or 16-bit); times are `timeOffset` + the position in
    // the buffer.
    virtual QList<RecognitionResult> recognizeSamples(std::span<const float> samples, double timeOffset,
                                                      const QString& languageCode,
                                                      const RecognitionCallbacks& callbacks = {}) = 0;
    virtual QList<RecognitionResult> recognizeSamples(std::span<const std::int16_t> samples,
                                                      double timeOffset, const QString& languageCode,
                                                      const RecognitionCallbacks& callbacks = {}) = 0;

    // Recognises a whole 16 kHz mono sound file.
    virtual QList<RecognitionResult> recognizeFile(const QString& path, const QString& languageCode,
                                                   const RecognitionCallbacks& callbacks = {}) = 0;

    // Recognises `duration` seconds of a 16 kHz mono sound file from `start` (seconds on the file's time
    // line); only that range is read. A start that is negative or not finite counts as 0; a range past the
    // end of the file stops there; a duration that is not above 0 (or not finite) gives no results.
    virtual QList<RecognitionResult> recognizeFileRange(const QString& path, double start, double duration,
                                                        const QString& languageCode,
                                                        const RecognitionCallbacks& callbacks = {}) = 0;
};
