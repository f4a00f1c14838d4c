/*
 * Adapts PocketSphinxStream to the live caption interfaces. The engine builds PocketSphinxModels
 * over the configured folder; at construction it requires at least one locale and loads one
 * decoder for the first. transcribe decodes a whole buffer in a single call, with no callbacks or
 * cancellation. startStream moves a leased decoder into a PocketSphinxLiveStream, which keeps it
 * for the stream's life. Both paths turn each RecognitionResult into a LiveSpeechSegment carrying
 * its start, end, text and words.
 */
#include "platform/PocketSphinxLiveEngine.h"

namespace {

LiveSpeechSegment toSegment(const RecognitionResult& result) {
    return LiveSpeechSegment{result.start, result.end, result.text, result.words};
}

QList<LiveSpeechSegment> toSegments(const QList<RecognitionResult>& results) {
    QList<LiveSpeechSegment> segments;
    segments.reserve(results.size());
    for (const auto& result : results) {
        segments.append(toSegment(result));
    }
    return segments;
}

class PocketSphinxLiveStream : public LiveSpeechStream {
public:
    // Built with PocketSphinxStream::captionPriming at time offset 0; primeFrom is never called on
    // a live stream.
    explicit PocketSphinxLiveStream(PocketSphinxDecoderPool::Lease lease)
        : m_lease(std::move(lease)), m_stream(m_lease.decoder(), 0.0, PocketSphinxStream::captionPriming) {}

    QList<LiveSpeechSegment> feed(std::span<const float> samples) override {
        // Feeding after finish is an error, while a second finish simply returns no segments.
        if (m_finished) {
            throw SpeechRecognizerError::recognitionFailed(QStringLiteral("feed after finish"));
        }
        return toSegments(m_stream.feed(samples));
    }
    QString partialText() override { return m_stream.partialText(); }
    QList<LiveSpeechSegment> finish() override {
        if (m_finished) {
            return {};
        }
        m_finished = true;
        return toSegments(m_stream.finish());
    }
    // The seconds of audio fed so far, taken from the stream's sample count.
    double duration() const override {
        return static_cast<double>(m_stream.sampleCount()) / PocketSphinxStream::sampleRate;
    }

private:
    // Declared first so the decoder outlives the stream that uses it.
    PocketSphinxDecoderPool::Lease m_lease;
    PocketSphinxStream m_stream;
    bool m_finished = false;
};

} // namespace

PocketSphinxLiveEngine::PocketSphinxLiveEngine(const LiveSpeechEngineConfiguration& configuration)
    : m_configuration(configuration), m_models(configuration.modelFolder) {
    const QStringList locales = m_models.locales();
    if (locales.isEmpty()) {
        throw SpeechRecognizerError::modelUnavailable(configuration.modelFolder);
    }
    // Load one decoder now; it goes back to the pool and serves the first chunk.
    const auto pool = m_models.poolFor(locales.first());
    pool->acquire();
}

// Matches on the language part from SpeechLanguage::languageOf, so a code whose region differs
// from an installed locale still counts as supported.
bool PocketSphinxLiveEngine::supportsLanguage(const QString& languageCode) const {
    const QString language = SpeechLanguage::languageOf(languageCode);
    for (const QString& locale : m_models.locales()) {
        if (SpeechLanguage::languageOf(locale) == language) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<PocketSphinxDecoderPool> PocketSphinxLiveEngine::poolFor(const QString& languageCode) const {
    auto pool = m_models.poolFor(languageCode);
    if (!pool) {
        throw SpeechRecognizerError::languageUnavailable(languageCode);
    }
    return pool;
}

QList<LiveSpeechResult> PocketSphinxLiveEngine::transcribe(std::span<const float> samples,
                                                           const LiveDecodingOptions& options) {
    auto lease = poolFor(options.language)->acquire();
    PocketSphinxStream stream(lease.decoder(), 0.0);
    stream.primeFrom(samples);
    // Same step size as the file recogniser. The steps exist only to feed the stream; nothing is
    // reported between them.
    constexpr std::size_t step = 8000;
    QList<RecognitionResult> results;
    for (std::size_t at = 0; at < samples.size(); at += step) {
        results += stream.feed(samples.subspan(at, std::min(step, samples.size() - at)));
    }
    results += stream.finish();

    LiveSpeechResult result;
    result.language = SpeechLanguage::languageOf(options.language);
    result.segments = toSegments(results);
    QStringList texts;
    for (const auto& segment : result.segments) {
        texts.append(segment.text);
    }
    // Segment texts are joined with single spaces; the one result carries the language part of the
    // requested code.
    result.text = texts.join(' ');
    return {result};
}

std::unique_ptr<LiveSpeechStream> PocketSphinxLiveEngine::startStream(const LiveDecodingOptions& options) {
    return std::make_unique<PocketSphinxLiveStream>(poolFor(options.language)->acquire());
}
