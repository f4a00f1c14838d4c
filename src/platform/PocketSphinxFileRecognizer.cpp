/*
 * Recognises speech in sample buffers held in memory and in mono audio files. Each job leases a
 * pooled decoder for the requested language and drives a PocketSphinxStream over it in steps of
 * chunkFrames. Both paths follow the same sequence: prime the stream with the start of the audio,
 * check for cancellation before each step, feed the step, pass its results and any changed partial
 * text to the callbacks through deliver, then finish the stream and report progress 1.0. For
 * files, a start and duration in seconds become a frame range, and the priming stretch is read
 * ahead before seeking back to the first frame. The lease lives until the method returns.
 */
#include "platform/PocketSphinxFileRecognizer.h"

#include "platform/LiveSpeechEngine.h"
#include "platform/SoundFileOpen.h"

#include <QFile>
#include <cmath>
#include <sndfile.h>

namespace {

// Audio handed to the decoder per step: half a second, so callbacks and cancellation come often.
constexpr std::int64_t chunkFrames = 8000;

// Throws the cancelled error only when isCancelled is set and returns true; an unset callback
// never cancels. It runs before every step and before finish, so a cancel waits for at most one
// step of decoding.
void checkCancelled(const RecognitionCallbacks& callbacks) {
    if (callbacks.isCancelled && callbacks.isCancelled()) {
        throw SpeechRecognizerError::cancelled();
    }
}

// Passes results and the partial text of one step to the callbacks and collects the results.
void deliver(const QList<RecognitionResult>& results, PocketSphinxStream& stream,
             const RecognitionCallbacks& callbacks, QList<RecognitionResult>& all, QString& lastPartial) {
    for (const auto& result : results) {
        if (callbacks.onResult) {
            callbacks.onResult(result);
        }
        all.append(result);
    }
    if (callbacks.onPartialText) {
        const QString partial = stream.partialText();
        // Only non-empty text that differs from the last text sent reaches the callback.
        // lastPartial is updated even when the text is empty, so text that vanishes and then comes
        // back is sent again.
        if (!partial.isEmpty() && partial != lastPartial) {
            callbacks.onPartialText(partial);
        }
        lastPartial = partial;
    }
}

// Shared by the float and int16 overloads of recognizeSamples. The whole buffer is passed to
// primeFrom, and the stream decides how much of it to use.
template <typename Sample>
QList<RecognitionResult> recognizeBuffer(PocketSphinxDecoder& decoder, std::span<const Sample> samples,
                                         double timeOffset, const RecognitionCallbacks& callbacks) {
    PocketSphinxStream stream(decoder, timeOffset);
    stream.primeFrom(samples);
    QList<RecognitionResult> all;
    QString lastPartial;
    // Example: 20000 samples are fed as 8000, 8000 and 4000, with progress 0.4, 0.8 and 1.0, and
    // then 1.0 again after finish. An empty buffer skips the loop, but finish is still called and
    // progress still reaches 1.0.
    for (std::size_t at = 0; at < samples.size(); at += chunkFrames) {
        checkCancelled(callbacks);
        const std::size_t count = std::min<std::size_t>(chunkFrames, samples.size() - at);
        deliver(stream.feed(samples.subspan(at, count)), stream, callbacks, all, lastPartial);
        if (callbacks.onProgress) {
            callbacks.onProgress(static_cast<double>(at + count) / samples.size());
        }
    }
    checkCancelled(callbacks);
    deliver(stream.finish(), stream, callbacks, all, lastPartial);
    if (callbacks.onProgress) {
        callbacks.onProgress(1.0);
    }
    return all;
}

// Owns the libsndfile handle, so every throw after a successful open still closes the file.
struct SoundFile {
    SNDFILE* handle = nullptr;
    SF_INFO info{};
    ~SoundFile() {
        if (handle) {
            sf_close(handle);
        }
    }
};

} // namespace

PocketSphinxFileRecognizer::PocketSphinxFileRecognizer(const QString& modelFolder) : m_models(modelFolder) {}

QString PocketSphinxFileRecognizer::defaultModelFolder() {
    return LiveSpeechEngineConfiguration::defaultModelFolder();
}

QStringList PocketSphinxFileRecognizer::supportedLocales() const {
    return m_models.locales();
}

QStringList PocketSphinxFileRecognizer::installedLocales() const {
    // Returns the same list as supportedLocales: every locale the models report counts as
    // installed.
    return m_models.locales();
}

// Installs nothing. It only throws languageUnavailable when assetsInstalled says the locale is
// missing.
void PocketSphinxFileRecognizer::installAssets(const QString& locale) {
    if (!assetsInstalled(locale)) {
        throw SpeechRecognizerError::languageUnavailable(locale);
    }
}

void PocketSphinxFileRecognizer::releaseModels() {
    m_models.releaseIdle();
}

int PocketSphinxFileRecognizer::idleDecoderCount() const {
    return m_models.idleCount();
}

// A language with no pool throws languageUnavailable; otherwise a decoder is acquired from that
// language's pool.
PocketSphinxDecoderPool::Lease PocketSphinxFileRecognizer::leaseFor(const QString& languageCode) {
    const auto pool = m_models.poolFor(languageCode);
    if (!pool) {
        throw SpeechRecognizerError::languageUnavailable(languageCode);
    }
    return pool->acquire();
}

QList<RecognitionResult> PocketSphinxFileRecognizer::recognizeSamples(std::span<const float> samples,
                                                                      double timeOffset,
                                                                      const QString& languageCode,
                                                                      const RecognitionCallbacks& callbacks) {
    auto lease = leaseFor(languageCode);
    return recognizeBuffer(lease.decoder(), samples, timeOffset, callbacks);
}

QList<RecognitionResult> PocketSphinxFileRecognizer::recognizeSamples(std::span<const std::int16_t> samples,
                                                                      double timeOffset,
                                                                      const QString& languageCode,
                                                                      const RecognitionCallbacks& callbacks) {
    auto lease = leaseFor(languageCode);
    return recognizeBuffer(lease.decoder(), samples, timeOffset, callbacks);
}

QList<RecognitionResult> PocketSphinxFileRecognizer::recognizeFile(const QString& path,
                                                                   const QString& languageCode,
                                                                   const RecognitionCallbacks& callbacks) {
    return readAndRecognize(path, 0, std::nullopt, languageCode, callbacks);
}

QList<RecognitionResult>
PocketSphinxFileRecognizer::recognizeFileRange(const QString& path, double start, double duration,
                                               const QString& languageCode,
                                               const RecognitionCallbacks& callbacks) {
    // A non-finite, zero or negative duration returns no results without opening the file, but
    // requireAvailable still checks the language.
    if (!std::isfinite(duration) || duration <= 0) {
        requireAvailable(languageCode);
        return {};
    }
    return readAndRecognize(path, start, duration, languageCode, callbacks);
}

QList<RecognitionResult> PocketSphinxFileRecognizer::readAndRecognize(const QString& path, double start,
                                                                      std::optional<double> duration,
                                                                      const QString& languageCode,
                                                                      const RecognitionCallbacks& callbacks) {
    // The language first: an unavailable language is the answer whatever the file.
    auto lease = leaseFor(languageCode);

    // Declared before the open so that its destructor closes the handle on any later throw.
    SoundFile file;
    const SoundFileOpen::Result opened = SoundFileOpen::open(path, SFM_READ, &file.info);
    file.handle = opened.file;
    if (!file.handle) {
        throw SpeechRecognizerError::audioUnreadable(path, opened.reason);
    }
    // The file must already be mono at the decoder's sampleRate; this code neither resamples nor
    // mixes channels.
    if (file.info.samplerate != sampleRate || file.info.channels != 1) {
        throw SpeechRecognizerError::audioFormatUnsupported(path);
    }

    const std::int64_t length = file.info.frames;
    // A negative, NaN or infinite start counts as 0.
    const double safeStart = std::isfinite(start) && start > 0 ? start : 0.0;
    // A start past the end clamps first to length, so count becomes 0 and the method returns
    // empty. The start converts to frames by truncation, while the duration converts by rounding.
    const std::int64_t first =
        std::min<std::int64_t>(length, static_cast<std::int64_t>(safeStart * sampleRate));
    std::int64_t count = length - first;
    // recognizeFile passes no duration, so the range runs to the end of the file; otherwise the
    // request is capped at the frames left after first.
    if (duration) {
        count =
            std::min<std::int64_t>(count, static_cast<std::int64_t>(std::llround(*duration * sampleRate)));
    }
    // An empty range returns before any callback runs, so no progress is reported.
    if (count <= 0) {
        return {};
    }
    if (first > 0 && sf_seek(file.handle, first, SEEK_SET) != first) {
        throw SpeechRecognizerError::audioUnreadable(path, QString::fromUtf8(sf_strerror(file.handle)));
    }

    // The time offset of first / sampleRate puts result times on the file's own timeline rather
    // than the range's.
    PocketSphinxStream stream(lease.decoder(), static_cast<double>(first) / sampleRate);
    {
        // The stream's first stretch, read ahead to prime it, then read again from its start.
        const auto ahead = static_cast<std::int64_t>(PocketSphinxStream::maximumHeldSeconds * sampleRate);
        // The lookahead holds min(count, maximumHeldSeconds × sampleRate) frames, so priming never
        // reads past the requested range. A short or failed read clamps got to zero frames.
        std::vector<float> lookahead(static_cast<std::size_t>(std::min(count, ahead)));
        const sf_count_t got = sf_readf_float(file.handle, lookahead.data(), std::ssize(lookahead));
        stream.primeFrom(
            std::span<const float>(lookahead.data(), static_cast<std::size_t>(std::max<sf_count_t>(0, got))));
        // Seeking back means the chunk loop feeds the primed frames as well, starting again from
        // first.
        if (sf_seek(file.handle, first, SEEK_SET) != first) {
            throw SpeechRecognizerError::audioUnreadable(path, QString::fromUtf8(sf_strerror(file.handle)));
        }
    }
    QList<RecognitionResult> all;
    QString lastPartial;
    std::vector<float> buffer(chunkFrames);
    std::int64_t done = 0;
    while (done < count) {
        checkCancelled(callbacks);
        const std::int64_t want = std::min(chunkFrames, count - done);
        // want never exceeds chunkFrames, so the read fits the buffer.
        const sf_count_t got = sf_readf_float(file.handle, buffer.data(), want);
        // A short read with a libsndfile error throws. A short read without an error is fed, and
        // the next read then returns 0 and ends the loop. In that case progress stays below 1
        // until the final 1.0.
        if (got < want && sf_error(file.handle) != SF_ERR_NO_ERROR) {
            throw SpeechRecognizerError::audioUnreadable(path, QString::fromUtf8(sf_strerror(file.handle)));
        }
        if (got <= 0) {
            break; // the file is shorter than its header said
        }
        deliver(stream.feed(std::span<const float>(buffer.data(), got)), stream, callbacks, all, lastPartial);
        done += got;
        if (callbacks.onProgress) {
            callbacks.onProgress(static_cast<double>(done) / count);
        }
    }
    // A cancel during the last step is noticed here, before finish does its decoding.
    checkCancelled(callbacks);
    deliver(stream.finish(), stream, callbacks, all, lastPartial);
    if (callbacks.onProgress) {
        callbacks.onProgress(1.0);
    }
    return all;
}
