/*
 * Implements the scripted file recogniser and the scripted live engine, each keeping its scripted
 * state under its own mutex. Every file-recogniser entry point builds a Call and passes it to
 * run(). run() snapshots the state and records the call, then, outside the lock, runs the hook,
 * fails, or replays the results shifted onto the caller's time line. The live engine's
 * transcribe() takes one queued result list per call. startStream() hands each stream its own copy
 * of the scripted segments, released as the fed audio reaches their ends.
 */
#include "platform/ScriptedSpeech.h"

#include <cmath>

namespace {

// A result at 1.0–2.5 with offset 10 becomes 11.0–12.5; each word's start moves by the same
// amount.
RecognitionResult shifted(RecognitionResult result, double offset) {
    result.start += offset;
    result.end += offset;
    for (auto& word : result.words) {
        word.start += offset;
    }
    return result;
}

} // namespace

// MARK: file recogniser

ScriptedFileRecognizer::ScriptedFileRecognizer()
    : m_supported{QStringLiteral("en-US"), QStringLiteral("ja-JP")}, m_installed{QStringLiteral("en-US"),
                                                                                 QStringLiteral("ja-JP")} {}

void ScriptedFileRecognizer::setSupportedLocales(const QStringList& locales) {
    std::lock_guard lock(m_mutex);
    m_supported = locales;
}

void ScriptedFileRecognizer::setInstalledLocales(const QStringList& locales) {
    std::lock_guard lock(m_mutex);
    m_installed = locales;
}

void ScriptedFileRecognizer::setResults(const QList<RecognitionResult>& results) {
    std::lock_guard lock(m_mutex);
    m_results = results;
}

void ScriptedFileRecognizer::setPartialTexts(const QStringList& texts) {
    std::lock_guard lock(m_mutex);
    m_partialTexts = texts;
}

void ScriptedFileRecognizer::setFailure(std::exception_ptr error) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(error);
}

void ScriptedFileRecognizer::setBeforeReturn(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_beforeReturn = std::move(hook);
}

QList<ScriptedFileRecognizer::Call> ScriptedFileRecognizer::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

int ScriptedFileRecognizer::installRequests() const {
    std::lock_guard lock(m_mutex);
    return m_installRequests;
}

int ScriptedFileRecognizer::releaseRequests() const {
    std::lock_guard lock(m_mutex);
    return m_releaseRequests;
}

void ScriptedFileRecognizer::releaseModels() {
    std::lock_guard lock(m_mutex);
    ++m_releaseRequests;
}

QStringList ScriptedFileRecognizer::supportedLocales() const {
    std::lock_guard lock(m_mutex);
    return m_supported;
}

QStringList ScriptedFileRecognizer::installedLocales() const {
    std::lock_guard lock(m_mutex);
    return m_installed;
}

// Counts the request before any check, so failed requests count too. A scripted failure wins over
// the locale check, and locales compare case-insensitively. A locale already installed is not
// appended again.
void ScriptedFileRecognizer::installAssets(const QString& locale) {
    std::lock_guard lock(m_mutex);
    ++m_installRequests;
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    if (!m_supported.contains(locale, Qt::CaseInsensitive)) {
        throw SpeechRecognizerError::languageUnavailable(locale);
    }
    if (!m_installed.contains(locale, Qt::CaseInsensitive)) {
        m_installed.append(locale);
    }
}

QList<RecognitionResult> ScriptedFileRecognizer::recognizeSamples(std::span<const float> samples,
                                                                  double timeOffset,
                                                                  const QString& languageCode,
                                                                  const RecognitionCallbacks& callbacks) {
    // Samples are recorded by count and offset only, with no path or duration; the results are
    // shifted by timeOffset as given, even when it is negative.
    Call call{Call::Kind::samples, {}, timeOffset, std::nullopt, static_cast<qsizetype>(samples.size()),
              languageCode};
    return run(call, timeOffset, callbacks);
}

QList<RecognitionResult> ScriptedFileRecognizer::recognizeSamples(std::span<const std::int16_t> samples,
                                                                  double timeOffset,
                                                                  const QString& languageCode,
                                                                  const RecognitionCallbacks& callbacks) {
    Call call{Call::Kind::samples, {}, timeOffset, std::nullopt, static_cast<qsizetype>(samples.size()),
              languageCode};
    return run(call, timeOffset, callbacks);
}

QList<RecognitionResult> ScriptedFileRecognizer::recognizeFile(const QString& path,
                                                               const QString& languageCode,
                                                               const RecognitionCallbacks& callbacks) {
    Call call{Call::Kind::file, path, 0, std::nullopt, 0, languageCode};
    return run(call, 0, callbacks);
}

QList<RecognitionResult> ScriptedFileRecognizer::recognizeFileRange(const QString& path, double start,
                                                                    double duration,
                                                                    const QString& languageCode,
                                                                    const RecognitionCallbacks& callbacks) {
    Call call{Call::Kind::range, path, start, duration, 0, languageCode};
    // The call records the raw start, but the shift uses it only when it is finite and positive:
    // start 4.5 shifts results by 4.5, while -2 or NaN leaves them unshifted.
    return run(call, std::isfinite(start) && start > 0 ? start : 0.0, callbacks);
}

// Everything is copied under the lock and used after it, so the hook and the callbacks may call
// back into this object. The call is recorded first, so calls that then fail or are cancelled
// still appear in calls().
QList<RecognitionResult> ScriptedFileRecognizer::run(const Call& call, double offset,
                                                     const RecognitionCallbacks& callbacks) {
    QList<RecognitionResult> results;
    QStringList partialTexts;
    std::exception_ptr failure;
    std::function<void()> beforeReturn;
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(call);
        results = m_results;
        partialTexts = m_partialTexts;
        failure = m_failure;
        beforeReturn = m_beforeReturn;
    }
    // The hook runs before the failure, language and cancellation checks, so a test blocking in it
    // sees the call recorded but nothing delivered yet.
    if (beforeReturn) {
        beforeReturn();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    requireAvailable(call.languageCode);
    // Cancellation is polled once, before any callback; a cancel requested after this point does
    // not stop the replay.
    if (callbacks.isCancelled && callbacks.isCancelled()) {
        throw SpeechRecognizerError::cancelled();
    }
    for (const QString& text : partialTexts) {
        if (callbacks.onPartialText) {
            callbacks.onPartialText(text);
        }
    }
    QList<RecognitionResult> out;
    for (const auto& result : results) {
        out.append(shifted(result, offset));
        if (callbacks.onResult) {
            callbacks.onResult(out.back());
        }
    }
    // Progress is reported once, as 1.0, and only when the whole replay got this far without
    // throwing.
    if (callbacks.onProgress) {
        callbacks.onProgress(1.0);
    }
    return out;
}

// MARK: live engine

namespace {

class ScriptedLiveStream : public LiveSpeechStream {
public:
    explicit ScriptedLiveStream(QList<LiveSpeechSegment> segments) : m_segments(std::move(segments)) {}

    // Feeding adds to the sample count, then releases leading segments whose end the duration has
    // reached, stopping at the first one not reached. A later segment listed behind it waits even
    // if its own end has passed. At r samples per second, feeding r/2 samples twice reaches 1.0 s
    // and releases a segment ending at 1.0.
    QList<LiveSpeechSegment> feed(std::span<const float> samples) override {
        if (m_finished) {
            throw SpeechRecognizerError::recognitionFailed(QStringLiteral("feed after finish"));
        }
        m_samples += static_cast<qint64>(samples.size());
        QList<LiveSpeechSegment> out;
        while (!m_segments.isEmpty() && m_segments.first().end <= duration()) {
            out.append(m_segments.takeFirst());
        }
        return out;
    }
    // Gives the text of the first pending segment once the duration has reached its start, empty
    // before that or when none remain; the segment is not consumed.
    QString partialText() override {
        return !m_segments.isEmpty() && m_segments.first().start <= duration() ? m_segments.first().text
                                                                               : QString();
    }
    // Returns every pending segment and empties the list, so a second finish() returns nothing and
    // any later feed() throws.
    QList<LiveSpeechSegment> finish() override {
        m_finished = true;
        return std::exchange(m_segments, {});
    }
    double duration() const override { return static_cast<double>(m_samples) / LiveSpeechEngine::sampleRate; }

private:
    QList<LiveSpeechSegment> m_segments;
    qint64 m_samples = 0;
    bool m_finished = false;
};

} // namespace

ScriptedLiveSpeechEngine::ScriptedLiveSpeechEngine()
    : m_languages{QStringLiteral("ja"), QStringLiteral("en")} {}

void ScriptedLiveSpeechEngine::setSupportedLanguages(const QStringList& languages) {
    std::lock_guard lock(m_mutex);
    m_languages = languages;
}

// One call adds one queue entry, however many results it holds; an empty list is still an entry
// and makes one transcribe() return nothing.
void ScriptedLiveSpeechEngine::enqueueResults(const QList<LiveSpeechResult>& results) {
    std::lock_guard lock(m_mutex);
    m_queue.append(results);
}

void ScriptedLiveSpeechEngine::setFailure(std::exception_ptr error) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(error);
}

void ScriptedLiveSpeechEngine::setBeforeReturn(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_beforeReturn = std::move(hook);
}

void ScriptedLiveSpeechEngine::setStreamSegments(const QList<LiveSpeechSegment>& segments) {
    std::lock_guard lock(m_mutex);
    m_streamSegments = segments;
}

QList<ScriptedLiveSpeechEngine::Call> ScriptedLiveSpeechEngine::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// The returned factory ignores its configuration and hands out the same engine each time, or
// rethrows creationError on every call.
LiveSpeechEngineFactory ScriptedLiveSpeechEngine::factory(std::shared_ptr<ScriptedLiveSpeechEngine> engine,
                                                          std::exception_ptr creationError) {
    return
        [engine, creationError](const LiveSpeechEngineConfiguration&) -> std::shared_ptr<LiveSpeechEngine> {
            if (creationError) {
                std::rethrow_exception(creationError);
            }
            return engine;
        };
}

// Both sides go through SpeechLanguage::languageOf before comparing, so two codes match whenever
// that function maps them to the same value.
bool ScriptedLiveSpeechEngine::supportsLanguage(const QString& languageCode) const {
    std::lock_guard lock(m_mutex);
    const QString language = SpeechLanguage::languageOf(languageCode);
    for (const QString& supported : m_languages) {
        if (SpeechLanguage::languageOf(supported) == language) {
            return true;
        }
    }
    return false;
}

// The failure is copied under the lock, and the lock is released before supportsLanguage(). That
// method locks the same non-recursive mutex and would deadlock if called while it is held. The
// scripted failure is rethrown ahead of the language check.
void ScriptedLiveSpeechEngine::checkLanguageAndFailure(const QString& languageCode) const {
    std::exception_ptr failure;
    {
        std::lock_guard lock(m_mutex);
        failure = m_failure;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (!supportsLanguage(languageCode)) {
        throw SpeechRecognizerError::languageUnavailable(languageCode);
    }
}

// The call is recorded and a queued entry consumed before the checks, so a transcribe() that fails
// still uses up one entry. With the queue empty it returns no results.
QList<LiveSpeechResult> ScriptedLiveSpeechEngine::transcribe(std::span<const float> samples,
                                                             const LiveDecodingOptions& options) {
    QList<LiveSpeechResult> results;
    std::function<void()> beforeReturn;
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(Call{static_cast<qsizetype>(samples.size()), options});
        if (!m_queue.isEmpty()) {
            results = m_queue.takeFirst();
        }
        beforeReturn = m_beforeReturn;
    }
    if (beforeReturn) {
        beforeReturn();
    }
    checkLanguageAndFailure(options.language);
    return results;
}

// Checks come first, so a failing start yields no stream and, unlike transcribe(), records no
// call. The lock is taken only afterwards, to avoid the same self-deadlock. Each stream gets its
// own copy of the segments, so every stream replays the full list.
std::unique_ptr<LiveSpeechStream> ScriptedLiveSpeechEngine::startStream(const LiveDecodingOptions& options) {
    checkLanguageAndFailure(options.language);
    std::lock_guard lock(m_mutex);
    return std::make_unique<ScriptedLiveStream>(m_streamSegments);
}
