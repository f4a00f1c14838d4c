#pragma once

// The on-device live caption engine: 16 kHz mono float samples in, timed segments out.
//
// Design note
// - Two ways in. transcribe() takes one chunk of audio and returns what was said in it, times in seconds
//   from the chunk's first sample; this is what rolling captions use, one call per few seconds of a take.
//   startStream() gives a stream that is fed chunk by chunk and hands back each segment as soon as the
//   speaker pauses, with the text heard so far in between; times from the stream's first sample.
// - The decoding options are kept whole in LiveDecodingOptions so callers state what they ask for. The
//   pocketsphinx backend honours `language` (the model is chosen by it) and ignores the options that
//   belong to neural decoders (temperature, top-K, token prompts, thresholds).
// - Engines are made by a LiveSpeechEngineFactory from a configuration naming the model folder under
//   Application Support. Making one loads its model and may fail; nothing is downloaded at run time.
// - An engine may be used from several threads at once; one stream belongs to one thread at a time.

#include "platform/FileRecognizer.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>

// One piece of speech. Seconds from the first sample of the chunk or stream.
struct LiveSpeechSegment {
    double start = 0;
    double end = 0;
    QString text;
    // Word runs, when the engine gives them.
    QList<RecognizedWord> words;

    bool operator==(const LiveSpeechSegment&) const = default;
};

// What one transcription call found.
struct LiveSpeechResult {
    // The segments' texts joined with single spaces.
    QString text;
    QList<LiveSpeechSegment> segments;
    // The language the engine used.
    QString language;

    bool operator==(const LiveSpeechResult&) const = default;
};

struct LiveDecodingOptions {
    enum class Task { transcribe, translate };

    Task task = Task::transcribe;
    QString language = QStringLiteral("ja");
    bool detectLanguage = false;
    // Sampling temperature, raised by the increment on each fallback, at most fallbackCount times.
    double temperature = 0.0;
    double temperatureIncrementOnFallback = 0.2;
    int temperatureFallbackCount = 3;
    // Tokens decoded per window.
    int sampleLength = 224;
    int topK = 5;
    bool usePrefillPrompt = true;
    bool usePrefillCache = true;
    // Special tokens (language, task, timestamp markers) stay in the text when false.
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = true;
    double windowClipTime = 1.0;
    QList<double> clipTimestamps;
    std::optional<double> maxInitialTimestamp;
    std::optional<int> windowSeekLimit;
    std::optional<QList<int>> promptTokens;
    std::optional<QList<int>> prefixTokens;
    std::optional<QList<int>> suppressTokens;
    bool suppressBlank = true;
    double compressionRatioThreshold = 2.4;
    double logProbThreshold = -1.0;
    double firstTokenLogProbThreshold = -1.5;
    double noSpeechThreshold = 0.6;
    // Engine defaults when absent.
    std::optional<int> concurrentWorkerCount;
    std::optional<QString> chunkingStrategy;

    // The fixed options of rolling captions for a language code (the defaults above with that language).
    static LiveDecodingOptions captions(const QString& language);

    bool operator==(const LiveDecodingOptions&) const = default;
};

// A stream of audio being recognised as it arrives. For one thread at a time.
class LiveSpeechStream {
public:
    virtual ~LiveSpeechStream() = default;
    // Appends 16 kHz mono samples; returns the segments that ended within them, in time order.
    virtual QList<LiveSpeechSegment> feed(std::span<const float> samples) = 0;
    // The text heard since the last segment ended (not final).
    virtual QString partialText() = 0;
    // Ends the stream and returns the segments still open. Feeding after this is an error.
    virtual QList<LiveSpeechSegment> finish() = 0;
    // Seconds of audio fed so far.
    virtual double duration() const = 0;
};

class LiveSpeechEngine {
public:
    static constexpr int sampleRate = 16000;

    virtual ~LiveSpeechEngine() = default;

    // Whether a model for the language of `languageCode` is loaded or installed.
    virtual bool supportsLanguage(const QString& languageCode) const = 0;

    // Recognises one chunk of 16 kHz mono samples. Fails with languageUnavailable for a language without a
    // model, and with recognitionFailed when decoding fails.
    virtual QList<LiveSpeechResult> transcribe(std::span<const float> samples,
                                               const LiveDecodingOptions& options) = 0;

    // A new stream in the language of the options (fails like transcribe).
    virtual std::unique_ptr<LiveSpeechStream> startStream(const LiveDecodingOptions& options) = 0;
};

// How an engine is made.
struct LiveSpeechEngineConfiguration {
    // The size of model wanted; backends with one model per language ignore it.
    QString modelSize = QStringLiteral("small");
    // Where the engine looks for model files before the installed ones.
    QString modelFolder = defaultModelFolder();
    // Kept for callers that state it: nothing is ever downloaded.
    bool downloadAllowed = true;

    // Application Support + "huggingface".
    static QString defaultModelFolder();
};

// Makes an engine (blocking; loads the model). Throws SpeechRecognizerError when it cannot.
using LiveSpeechEngineFactory =
    std::function<std::shared_ptr<LiveSpeechEngine>(const LiveSpeechEngineConfiguration&)>;

namespace LiveSpeech {
// The pocketsphinx engine.
LiveSpeechEngineFactory defaultFactory();
} // namespace LiveSpeech
