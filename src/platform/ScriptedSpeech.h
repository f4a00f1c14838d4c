#pragma once

// Scripted stand-ins for the speech recognisers, for tests of the code above them: they return results set
// beforehand, can be told to fail or to have no recogniser for a language, and record every call.
//
// Times of scripted results are as heard in the audio given (from its first sample); like the real
// recognisers they come back on the caller's time line: shifted by a range's start, or by `timeOffset`.
// Both are thread-safe; `beforeReturn` hooks run on the calling thread, outside the lock, so a test can hold
// a job open (with a semaphore, say) while it checks what happens meanwhile.

#include "platform/FileRecognizer.h"
#include "platform/LiveSpeechEngine.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ScriptedFileRecognizer : public FileRecognizer {
public:
    struct Call {
        enum class Kind { samples, file, range };
        Kind kind = Kind::samples;
        QString path;
        // The range asked for (file: 0 and none), or the samples' time offset.
        double start = 0;
        std::optional<double> duration;
        qsizetype sampleCount = 0;
        QString languageCode;
    };

    ScriptedFileRecognizer();

    // Locales known and installed ("en-US" and "ja-JP" at first). installAssets() adds a supported locale
    // to the installed ones.
    void setSupportedLocales(const QStringList& locales);
    void setInstalledLocales(const QStringList& locales);
    // Results of every later call, as heard from the audio's first sample.
    void setResults(const QList<RecognitionResult>& results);
    // Partial texts passed to onPartialText before the results.
    void setPartialTexts(const QStringList& texts);
    // Every later call fails with this error (a null pointer stops failing).
    void setFailure(std::exception_ptr error);
    // Runs inside every call before it returns (or fails).
    void setBeforeReturn(std::function<void()> hook);

    QList<Call> calls() const;
    int installRequests() const;
    // Calls of releaseModels().
    int releaseRequests() const;

    QStringList supportedLocales() const override;
    QStringList installedLocales() const override;
    void installAssets(const QString& locale) override;
    void releaseModels() override;
    using FileRecognizer::recognizeSamples;
    QList<RecognitionResult> recognizeSamples(std::span<const float> samples, double timeOffset,
                                              const QString& languageCode,
                                              const RecognitionCallbacks& callbacks = {}) override;
    QList<RecognitionResult> recognizeSamples(std::span<const std::int16_t> samples, double timeOffset,
                                              const QString& languageCode,
                                              const RecognitionCallbacks& callbacks = {}) override;
    QList<RecognitionResult> recognizeFile(const QString& path, const QString& languageCode,
                                           const RecognitionCallbacks& callbacks = {}) override;
    QList<RecognitionResult> recognizeFileRange(const QString& path, double start, double duration,
                                                const QString& languageCode,
                                                const RecognitionCallbacks& callbacks = {}) override;

private:
    QList<RecognitionResult> run(const Call& call, double offset, const RecognitionCallbacks& callbacks);

    mutable std::mutex m_mutex;
    QStringList m_supported;
    QStringList m_installed;
    QList<RecognitionResult> m_results;
    QStringList m_partialTexts;
    std::exception_ptr m_failure;
    std::function<void()> m_beforeReturn;
    QList<Call> m_calls;
    int m_installRequests = 0;
    int m_releaseRequests = 0;
};

class ScriptedLiveSpeechEngine : public LiveSpeechEngine {
public:
    struct Call {
        qsizetype sampleCount = 0;
        LiveDecodingOptions options;
    };

    ScriptedLiveSpeechEngine();

    // Languages with a model ("ja" and "en" at first).
    void setSupportedLanguages(const QStringList& languages);
    // Each transcribe() call takes the next entry; once they are used up, calls return no results.
    void enqueueResults(const QList<LiveSpeechResult>& results);
    // Every later transcribe() and startStream() fails with this error (a null pointer stops failing).
    void setFailure(std::exception_ptr error);
    void setBeforeReturn(std::function<void()> hook);
    // Segments of the next streams, times from the stream's first sample: each comes out of the feed()
    // that reaches its end, the rest out of finish().
    void setStreamSegments(const QList<LiveSpeechSegment>& segments);

    QList<Call> calls() const;

    // A factory that hands out `engine`, or fails with `creationError` when one is given.
    static LiveSpeechEngineFactory factory(std::shared_ptr<ScriptedLiveSpeechEngine> engine,
                                           std::exception_ptr creationError = nullptr);

    bool supportsLanguage(const QString& languageCode) const override;
    QList<LiveSpeechResult> transcribe(std::span<const float> samples,
                                       const LiveDecodingOptions& options) override;
    std::unique_ptr<LiveSpeechStream> startStream(const LiveDecodingOptions& options) override;

private:
    void checkLanguageAndFailure(const QString& languageCode) const;

    mutable std::mutex m_mutex;
    QStringList m_languages;
    QList<QList<LiveSpeechResult>> m_queue;
    std::exception_ptr m_failure;
    std::function<void()> m_beforeReturn;
    QList<LiveSpeechSegment> m_streamSegments;
    QList<Call> m_calls;
};
