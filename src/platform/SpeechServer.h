#pragma once

// Speech recognition by a local speech server that the user runs and names in the settings: the
// OpenAI-compatible audio transcription endpoint ("<address>/v1/audio/transcriptions") with word
// timestamps that whisper.cpp's server and similar servers offer. With it, Japanese (and the other
// languages of Whisper-family models) is recognised on this computer; without it the built-in pocketsphinx
// backend serves English alone.
//
// Design note
// - Each request sends one piece of 16 kHz mono audio as a 16-bit WAV file in a multipart form with
//   "response_format" "verbose_json" and "timestamp_granularities[]" "word" and "segment". The reply's
//   segments give the results; word times come from the words inside each segment (whisper.cpp) or from
//   the top-level "words" list (OpenAI's form), each word going to the segment that holds its middle.
// - Decoding options go to the server where its form takes them: "language", "temperature",
//   "temperature_inc" (0 when no fallback is allowed), "entropy_thold" (whisper.cpp's stand-in for the
//   compression-ratio threshold), "logprob_thold", "no_speech_thold" and "translate". The token limit,
//   top-K and token prompts have no field in these servers and are not sent. A segment the reply marks as
//   silence (no-speech probability above the threshold while its average log-probability is below its
//   threshold) is dropped here as well, for servers that report the figures but do not apply them.
// - Files and ranges are sent in pieces of about 60 s, each cut at the quietest 100 ms of its last 10 s,
//   so progress is reported and a cancellation acts between pieces (and aborts the piece in flight).
// - Calls block (worker threads). Failures are SpeechRecognizerError: recognitionFailed with the Japanese
//   text "音声認識サーバー(…)に接続できませんでした。…" when the server does not answer or does not answer
//   in time, cancelled when the caller cancels.

#include "platform/FileRecognizer.h"
#include "platform/LiveSpeechEngine.h"

#include <QByteArray>
#include <QUrl>
#include <atomic>
#include <memory>
#include <optional>

struct SpeechServerConfiguration {
    // As the user typed it: "http://127.0.0.1:8080" (the part before "/v1").
    QString address;
    // Sent as "model"; empty sends "whisper-1".
    QString modelName;
    // For one request (one piece of audio).
    int timeoutMs = 300'000;
    // Length of the pieces files are sent in.
    double pieceSeconds = 60.0;
};

// What the server heard in one piece. Times in seconds from the piece's first sample.
struct SpeechServerReply {
    QString text;
    QString language;
    QList<LiveSpeechSegment> segments;
};

class SpeechServerClient {
public:
    explicit SpeechServerClient(SpeechServerConfiguration configuration);

    const SpeechServerConfiguration& configuration() const { return m_configuration; }
    // The transcription endpoint, or an invalid URL when the address is not acceptable.
    static QUrl endpoint(const QString& address);
    bool isUsable() const { return endpoint(m_configuration.address).isValid(); }

    // Sends 16 kHz mono samples. Throws SpeechRecognizerError.
    SpeechServerReply transcribe(std::span<const float> samples, const LiveDecodingOptions& options,
                                 const std::function<bool()>& isCancelled = {}) const;

    // The form fields sent for `options` (besides the file), in order.
    QList<std::pair<QString, QString>> formFields(const LiveDecodingOptions& options) const;
    // A reply body read into segments; silence marked by the figures dropped. Throws
    // SpeechRecognizerError::recognitionFailed for a body that is not such a reply.
    static SpeechServerReply parseReply(const QByteArray& body, const LiveDecodingOptions& options);
    // 16-bit PCM WAV of 16 kHz mono samples (clipped to -1…1).
    static QByteArray wavFile(std::span<const float> samples);
    // Where to cut `samples` into pieces of about `pieceSamples`: the start of the quietest 100 ms window
    // in the last 10 s of each piece. Ascending, excluding 0 and the end.
    static QList<qsizetype> cutPoints(std::span<const float> samples, qsizetype pieceSamples);

private:
    SpeechServerConfiguration m_configuration;
};

class SpeechServerFileRecognizer : public FileRecognizer {
public:
    explicit SpeechServerFileRecognizer(SpeechServerConfiguration configuration);

    // The locales of the languages Whisper-family models know well; all of them count as installed.
    QStringList supportedLocales() const override;
    QStringList installedLocales() const override;
    void installAssets(const QString& locale) override;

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

    // The results of one piece's reply, times shifted by `offset`.
    static QList<RecognitionResult> resultsOf(const SpeechServerReply& reply, double offset);

private:
    QList<RecognitionResult> recognize(std::span<const float> samples, double timeOffset,
                                       const QString& languageCode, const RecognitionCallbacks& callbacks);

    SpeechServerClient m_client;
};

class SpeechServerLiveEngine : public LiveSpeechEngine {
public:
    explicit SpeechServerLiveEngine(SpeechServerConfiguration configuration);

    bool supportsLanguage(const QString& languageCode) const override;
    // One request per chunk.
    QList<LiveSpeechResult> transcribe(std::span<const float> samples,
                                       const LiveDecodingOptions& options) override;
    // A stream that sends what it was fed once 6 s have gathered, and the rest at finish(); it has no
    // partial text.
    std::unique_ptr<LiveSpeechStream> startStream(const LiveDecodingOptions& options) override;

private:
    SpeechServerClient m_client;
};

namespace SpeechBackends {

// Preferences: the speech server's address and the model name sent with every request.
inline const QString serverURLKey = QStringLiteral("speechServerURL");
inline const QString modelNameKey = QStringLiteral("speechServerModel");

// The speech server the settings name, when an address is set.
std::optional<SpeechServerConfiguration> configuredServer();

// A file recogniser that asks the settings on every call: the speech server when one is named, else
// `builtIn` (the pocketsphinx one). A named address that is not acceptable refuses every language with
// languageUnavailable rather than falling back silently.
std::shared_ptr<FileRecognizer> configuredRecognizer(std::shared_ptr<FileRecognizer> builtIn);
// A maker of live engines that asks the settings whenever an engine is made: the speech server's engine
// when one is named, else `builtIn`.
LiveSpeechEngineFactory configuredLiveFactory(LiveSpeechEngineFactory builtIn);

} // namespace SpeechBackends
