/*
 * Sends speech to an HTTP transcription server and turns its replies into recognition results for
 * three users. A file recogniser cuts long audio into pieces at quiet points, a live engine and
 * stream batch samples before each request, and a settings-driven wrapper chooses between the
 * server and the built-in recogniser. SpeechServerClient does the shared work: it encodes samples
 * as 16-bit WAV, builds the multipart form from decoding options, posts through LocalServer, maps
 * each outcome to a SpeechRecognizerError and parses the JSON reply into segments and words. Times
 * in a reply are relative to the piece sent, so each caller adds that piece's offset.
 */
#include "platform/SpeechServer.h"

#include "platform/LocalServer.h"
#include "platform/Preferences.h"
#include "platform/SoundFileOpen.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <sndfile.h>

namespace {

// Keeps scheme, host and port for the message the user sees, dropping path, credentials and query.
QString shownAddress(const QUrl& url) {
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString();
}

// All server failures use the recognitionFailed code; the connection reason goes only into
// userInfo, not into the shown text.
SpeechRecognizerError serverUnreachable(const QString& address, const QString& reason) {
    return SpeechRecognizerError(
        SpeechRecognizerCode::recognitionFailed,
        QStringLiteral(
            "音声認識サーバー(%1)に接続できませんでした。サーバーが起動しているか、設定のアドレスを"
            "確かめてください。")
            .arg(address),
        {{"reason", reason}});
}

SpeechRecognizerError serverTimedOut(const QString& address) {
    return SpeechRecognizerError(
        SpeechRecognizerCode::recognitionFailed,
        QStringLiteral("音声認識サーバー(%1)が時間内に応答しませんでした。").arg(address));
}

// The HTTP status is shown, while the server's own message is kept only in userInfo.
SpeechRecognizerError serverRefused(int status, const QString& message) {
    return SpeechRecognizerError(
        SpeechRecognizerCode::recognitionFailed,
        QStringLiteral("音声認識サーバーがエラーを返しました(HTTP %1)。").arg(status),
        {{"status", status}, {"serverMessage", message}});
}

SpeechRecognizerError unreadableReply(const QString& reason) {
    return SpeechRecognizerError(SpeechRecognizerCode::recognitionFailed,
                                 QStringLiteral("音声認識サーバーの返答を読み取れませんでした。"),
                                 {{"reason", reason}});
}

// These are the locales offered while a server is configured; the server itself is never asked
// which languages it knows.
const QStringList& serverLocales() {
    static const QStringList locales = {"ja-JP", "en-US", "zh-CN", "ko-KR", "fr-FR", "de-DE", "es-ES",
                                        "it-IT", "pt-BR", "ru-RU", "nl-NL", "vi-VN", "th-TH", "id-ID"};
    return locales;
}

// Compares two-letter languages, so "ja_JP", "JA" and "ja-JP" all match, and an empty code becomes
// "ja" and matches too.
bool serverKnowsLanguage(const QString& languageCode) {
    const QString language = SpeechLanguage::languageOf(languageCode);
    return std::any_of(serverLocales().begin(), serverLocales().end(),
                       [&](const QString& locale) { return SpeechLanguage::languageOf(locale) == language; });
}

// Anything that is not a finite JSON number, whether a string, null or a missing key, gives
// nullopt.
std::optional<double> finiteNumber(const QJsonValue& value) {
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return std::nullopt;
    }
    return value.toDouble();
}

// A missing start becomes 0 and a missing end equals the start, giving duration 0. For example,
// start -0.2 and end 0.5 give start 0 and duration 0.5. An end before the start gives duration 0,
// and a missing probability leaves confidence empty.
RecognizedWord wordOf(const QJsonObject& object) {
    RecognizedWord word;
    word.text = object.value(QStringLiteral("word")).toString().trimmed();
    const double start = finiteNumber(object.value(QStringLiteral("start"))).value_or(0);
    const double end = finiteNumber(object.value(QStringLiteral("end"))).value_or(start);
    word.start = std::max(0.0, start);
    word.duration = std::max(0.0, end - word.start);
    word.confidence = finiteNumber(object.value(QStringLiteral("probability")));
    return word;
}

// An empty function means the job cannot be cancelled; otherwise a true answer throws the
// cancelled error, which unwinds the caller's loop.
void checkCancelled(const std::function<bool()>& isCancelled) {
    if (isCancelled && isCancelled()) {
        throw SpeechRecognizerError::cancelled();
    }
}

} // namespace

// ---- Client -------------------------------------------------------------------------------------------

SpeechServerClient::SpeechServerClient(SpeechServerConfiguration configuration)
    : m_configuration(std::move(configuration)) {}

// transcribe reports an address that yields no valid URL as languageUnavailable.
QUrl SpeechServerClient::endpoint(const QString& address) {
    return LocalServer::endpoint(address, QStringLiteral("/audio/transcriptions"));
}

// Builds the form fields from the options. The repeated timestamp_granularities[] field is sent
// once for words, only when word timestamps are wanted and not switched off, and always once for
// segments. Numbers use up to six significant digits, and the language field is left out when
// detection is on.
QList<std::pair<QString, QString>> SpeechServerClient::formFields(const LiveDecodingOptions& options) const {
    const auto number = [](double value) { return QString::number(value, 'g', 6); };
    QList<std::pair<QString, QString>> fields;
    const auto add = [&fields](const QString& name, const QString& value) {
        fields.append(std::pair<QString, QString>(name, value));
    };
    // An empty configured model name is replaced by a fixed default name.
    add("model",
        m_configuration.modelName.isEmpty() ? QStringLiteral("whisper-1") : m_configuration.modelName);
    if (!options.detectLanguage) {
        add("language", SpeechLanguage::languageOf(options.language));
    }
    add("response_format", "verbose_json");
    if (options.wordTimestamps && !options.withoutTimestamps) {
        add("timestamp_granularities[]", "word");
    }
    add("timestamp_granularities[]", "segment");
    add("temperature", number(options.temperature));
    // The temperature step is sent as 0 whenever temperatureFallbackCount is 0 or less, whatever
    // the increment option holds.
    add("temperature_inc",
        number(options.temperatureFallbackCount > 0 ? options.temperatureIncrementOnFallback : 0.0));
    // The compression-ratio threshold is sent under the entropy field name.
    add("entropy_thold", number(options.compressionRatioThreshold));
    add("logprob_thold", number(options.logProbThreshold));
    add("no_speech_thold", number(options.noSpeechThreshold));
    if (options.task == LiveDecodingOptions::Task::translate) {
        add("translate", "true");
    }
    return fields;
}

// Builds a 44-byte RIFF/WAVE header followed by little-endian 16-bit mono PCM at
// FileRecognizer::sampleRate. n samples give 2n data bytes and a RIFF size field of 36 + 2n.
QByteArray SpeechServerClient::wavFile(std::span<const float> samples) {
    const quint32 dataBytes = static_cast<quint32>(samples.size() * 2);
    QByteArray wav;
    wav.reserve(44 + dataBytes);
    const auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    const auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    // The RIFF size counts everything after this field: the 36 remaining header bytes plus the
    // data.
    u32(36 + dataBytes);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(FileRecognizer::sampleRate);
    // The byte rate is the sample rate times 2 bytes per frame; the next two fields are block
    // align 2 and 16 bits per sample.
    u32(FileRecognizer::sampleRate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(dataBytes);
    for (float sample : samples) {
        // Non-finite samples become silence and others are clipped to [-1, 1] before scaling, so
        // 1.5 gives 32767 and -1 gives -32767. The cast through qint16 keeps the two's-complement
        // bits of a negative value.
        const float clipped = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
        u16(static_cast<quint16>(static_cast<qint16>(std::lround(clipped * 32767.0f))));
    }
    return wav;
}

// Returns cut positions that split the samples into pieces no longer than pieceSamples, each
// placed at the quietest spot near the nominal end. Windows are a tenth of a second long and
// stepped by half a window over the last half piece or ten seconds, whichever is shorter. For
// example, 70 s in 30 s pieces gives a 10 s search span: the first cut falls in 20–30 s, say at 24
// s, the next in 44–54 s, and then the rest fits.
QList<qsizetype> SpeechServerClient::cutPoints(std::span<const float> samples, qsizetype pieceSamples) {
    QList<qsizetype> cuts;
    const qsizetype total = static_cast<qsizetype>(samples.size());
    const qsizetype window = FileRecognizer::sampleRate / 10;
    const qsizetype searchSpan = std::min<qsizetype>(pieceSamples / 2, FileRecognizer::sampleRate * 10);
    qsizetype start = 0;
    // The loop stops once the rest fits in one piece, and a non-positive piece size gives no cuts
    // at all rather than looping forever.
    while (pieceSamples > 0 && total - start > pieceSamples) {
        const qsizetype end = start + pieceSamples;
        qsizetype best = end;
        // Starting at infinity lets the first window win; when the search span is shorter than one
        // window no window is tried and the cut stays at the nominal end.
        double bestEnergy = std::numeric_limits<double>::infinity();
        for (qsizetype at = end - searchSpan; at + window <= end; at += window / 2) {
            double energy = 0;
            for (qsizetype i = at; i < at + window; ++i) {
                energy += double(samples[i]) * samples[i];
            }
            if (energy < bestEnergy) {
                bestEnergy = energy;
                // The cut is the window's middle, so a piece whose cut came from a window is at
                // most pieceSamples minus half a window long.
                best = at + window / 2;
            }
        }
        cuts.append(best);
        start = best;
    }
    return cuts;
}

// Accepts only a JSON object with a string text and throws unreadableReply otherwise. Segments
// that have numeric start and end are kept unless both silence measures cross their thresholds. A
// reply without a segments array but with text becomes one segment holding the whole text. An
// empty text with no segments array gives no segments at all.
SpeechServerReply SpeechServerClient::parseReply(const QByteArray& body, const LiveDecodingOptions& options) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw unreadableReply(QStringLiteral("not a JSON object"));
    }
    const QJsonObject root = document.object();
    if (!root.value(QStringLiteral("text")).isString()) {
        throw unreadableReply(QStringLiteral("no text"));
    }
    SpeechServerReply reply;
    reply.text = root.value(QStringLiteral("text")).toString().trimmed();
    reply.language = root.value(QStringLiteral("language")).toString();

    QList<RecognizedWord> looseWords;
    for (const QJsonValue& value : root.value(QStringLiteral("words")).toArray()) {
        if (value.isObject()) {
            looseWords.append(wordOf(value.toObject()));
        }
    }

    const QJsonValue segmentsValue = root.value(QStringLiteral("segments"));
    if (segmentsValue.isArray()) {
        for (const QJsonValue& value : segmentsValue.toArray()) {
            const QJsonObject object = value.toObject();
            const auto start = finiteNumber(object.value(QStringLiteral("start")));
            const auto end = finiteNumber(object.value(QStringLiteral("end")));
            // A segment without numeric times is skipped rather than given invented times.
            if (!start || !end) {
                continue;
            }
            const auto noSpeech = finiteNumber(object.value(QStringLiteral("no_speech_prob")));
            const auto logProb = finiteNumber(object.value(QStringLiteral("avg_logprob")));
            // Both values must be present and both past their thresholds. With thresholds 0.6 and
            // -1.0, no-speech 0.8 together with log-probability -1.5 drops the segment, while
            // either one alone keeps it.
            if (noSpeech && logProb && *noSpeech > options.noSpeechThreshold &&
                *logProb < options.logProbThreshold) {
                continue;
            }
            LiveSpeechSegment segment;
            segment.start = std::max(0.0, *start);
            // The end is raised to the start, so a reversed segment gets zero length.
            segment.end = std::max(segment.start, *end);
            segment.text = object.value(QStringLiteral("text")).toString().trimmed();
            for (const QJsonValue& word : object.value(QStringLiteral("words")).toArray()) {
                if (word.isObject()) {
                    segment.words.append(wordOf(word.toObject()));
                }
            }
            reply.segments.append(segment);
        }
        // OpenAI's form: one list of words for the whole piece.
        for (const RecognizedWord& word : looseWords) {
            // The word goes to the first segment whose span holds its midpoint: a word at 1.9–2.3
            // s goes to the one holding 2.1 s. On a shared boundary the earlier segment wins, and
            // a word in no segment is dropped.
            const double middle = word.start + word.duration / 2;
            for (LiveSpeechSegment& segment : reply.segments) {
                if (middle >= segment.start && middle <= segment.end) {
                    segment.words.append(word);
                    break;
                }
            }
        }
    } else if (!reply.text.isEmpty()) {
        // A plain reply: the whole text as one segment, over the span of its words when there are any.
        LiveSpeechSegment segment;
        segment.text = reply.text;
        segment.words = looseWords;
        // Without words the segment keeps its default start and end.
        if (!looseWords.isEmpty()) {
            // From the earliest start to the latest end: a server need not list the words in time order.
            segment.start = looseWords.first().start;
            segment.end = looseWords.first().end();
            for (const RecognizedWord& word : looseWords) {
                segment.start = std::min(segment.start, word.start);
                segment.end = std::max(segment.end, word.end());
            }
        }
        reply.segments.append(segment);
    }
    // Words whose text is empty after trimming are removed from every segment, whichever path
    // added them; in the plain-reply case they have already been counted in the span.
    for (LiveSpeechSegment& segment : reply.segments) {
        segment.words.erase(std::remove_if(segment.words.begin(), segment.words.end(),
                                           [](const RecognizedWord& w) { return w.text.isEmpty(); }),
                            segment.words.end());
    }
    return reply;
}

// Posts one piece as multipart form data and returns the parsed reply, throwing a
// SpeechRecognizerError for every failure. Cancellation is checked before the WAV is built and is
// also handed to the post, which can report a cancelled outcome.
SpeechServerReply SpeechServerClient::transcribe(std::span<const float> samples,
                                                 const LiveDecodingOptions& options,
                                                 const std::function<bool()>& isCancelled) const {
    const QUrl url = endpoint(m_configuration.address);
    if (!url.isValid()) {
        throw SpeechRecognizerError::languageUnavailable(options.language);
    }
    checkCancelled(isCancelled);
    LocalServer::FormData form;
    form.addFile(QStringLiteral("file"), QStringLiteral("audio.wav"), "audio/wav", wavFile(samples));
    for (const auto& [name, value] : formFields(options)) {
        form.addField(name, value);
    }
    LocalServer::PostOptions post;
    post.timeoutMs = m_configuration.timeoutMs;
    post.isCancelled = isCancelled;
    const LocalServer::PostResult result = LocalServer::post(url, form.contentType(), form.body(), post);
    // Each outcome other than replied throws. A cancel becomes cancelled, a timeout or connection
    // failure names the shown address, and an oversized reply counts as unreadable.
    switch (result.outcome) {
    case LocalServer::PostResult::Outcome::replied:
        break;
    case LocalServer::PostResult::Outcome::cancelled:
        throw SpeechRecognizerError::cancelled();
    case LocalServer::PostResult::Outcome::timedOut:
        throw serverTimedOut(shownAddress(url));
    case LocalServer::PostResult::Outcome::tooLarge:
        throw unreadableReply(QStringLiteral("reply too large"));
    case LocalServer::PostResult::Outcome::connection:
        throw serverUnreachable(shownAddress(url), result.reason);
    }
    // A status outside 200–299 is refused. Its message is read from "error" as a string or from
    // error.message, and stays empty when the body is not such JSON.
    if (result.status < 200 || result.status > 299) {
        const QJsonValue error = QJsonDocument::fromJson(result.body).object().value(QStringLiteral("error"));
        throw serverRefused(result.status,
                            error.isString() ? error.toString()
                                             : error.toObject().value(QStringLiteral("message")).toString());
    }
    return parseReply(result.body, options);
}

// ---- File recogniser ----------------------------------------------------------------------------------

SpeechServerFileRecognizer::SpeechServerFileRecognizer(SpeechServerConfiguration configuration)
    : m_client(std::move(configuration)) {}

// The fixed server locale list is offered while the client is usable, and nothing otherwise.
// Installed locales equal supported ones, and installAssets installs nothing: it only throws
// languageUnavailable when assetsInstalled says no.
QStringList SpeechServerFileRecognizer::supportedLocales() const {
    return m_client.isUsable() ? serverLocales() : QStringList();
}

QStringList SpeechServerFileRecognizer::installedLocales() const {
    return supportedLocales();
}

void SpeechServerFileRecognizer::installAssets(const QString& locale) {
    if (!assetsInstalled(locale)) {
        throw SpeechRecognizerError::languageUnavailable(locale);
    }
}

// Shifts segment and word starts by the piece's offset in seconds and drops segments with empty
// text; word durations are relative and need no shift.
QList<RecognitionResult> SpeechServerFileRecognizer::resultsOf(const SpeechServerReply& reply,
                                                               double offset) {
    QList<RecognitionResult> results;
    for (const LiveSpeechSegment& segment : reply.segments) {
        if (segment.text.isEmpty()) {
            continue;
        }
        RecognitionResult result;
        result.text = segment.text;
        result.start = offset + segment.start;
        result.end = offset + segment.end;
        for (RecognizedWord word : segment.words) {
            word.start += offset;
            result.words.append(word);
        }
        results.append(result);
    }
    return results;
}

// Cuts the whole buffer up front and sends each piece in order, reporting each result as it comes
// and progress as the share of samples passed. Times are offset by timeOffset plus the piece
// start, so with a cut at 24 s, a word at 1.5 s in the second piece lands at timeOffset + 25.5 s.
QList<RecognitionResult> SpeechServerFileRecognizer::recognize(std::span<const float> samples,
                                                               double timeOffset, const QString& languageCode,
                                                               const RecognitionCallbacks& callbacks) {
    requireAvailable(languageCode);
    LiveDecodingOptions options = LiveDecodingOptions::captions(SpeechLanguage::languageOf(languageCode));
    const qsizetype pieceSamples =
        static_cast<qsizetype>(m_client.configuration().pieceSeconds * FileRecognizer::sampleRate);
    QList<qsizetype> bounds = SpeechServerClient::cutPoints(samples, pieceSamples);
    // The final bound closes the last piece; with no cuts the whole buffer goes in one request.
    bounds.append(static_cast<qsizetype>(samples.size()));
    QList<RecognitionResult> all;
    qsizetype start = 0;
    for (qsizetype end : bounds) {
        checkCancelled(callbacks.isCancelled);
        const auto piece = samples.subspan(start, end - start);
        // An empty buffer sends nothing but still reports progress 1.0 once.
        if (!piece.empty()) {
            const SpeechServerReply reply = m_client.transcribe(piece, options, callbacks.isCancelled);
            for (const RecognitionResult& result :
                 resultsOf(reply, timeOffset + static_cast<double>(start) / FileRecognizer::sampleRate)) {
                if (callbacks.onResult) {
                    callbacks.onResult(result);
                }
                all.append(result);
            }
        }
        start = end;
        if (callbacks.onProgress) {
            callbacks.onProgress(samples.empty() ? 1.0 : static_cast<double>(end) / samples.size());
        }
    }
    return all;
}

QList<RecognitionResult> SpeechServerFileRecognizer::recognizeSamples(std::span<const float> samples,
                                                                      double timeOffset,
                                                                      const QString& languageCode,
                                                                      const RecognitionCallbacks& callbacks) {
    return recognize(samples, timeOffset, languageCode, callbacks);
}

QList<RecognitionResult> SpeechServerFileRecognizer::recognizeSamples(std::span<const std::int16_t> samples,
                                                                      double timeOffset,
                                                                      const QString& languageCode,
                                                                      const RecognitionCallbacks& callbacks) {
    // Int16 samples are scaled by 1/32768, so -32768 maps to -1.0 and 32767 to just under 1.0.
    std::vector<float> floats(samples.size());
    std::transform(samples.begin(), samples.end(), floats.begin(),
                   [](std::int16_t s) { return s / 32768.0f; });
    return recognize(floats, timeOffset, languageCode, callbacks);
}

QList<RecognitionResult> SpeechServerFileRecognizer::recognizeFile(const QString& path,
                                                                   const QString& languageCode,
                                                                   const RecognitionCallbacks& callbacks) {
    // max() as the duration means "to the file's end"; recognizeFileRange never multiplies it,
    // because it is far past the file length.
    return recognizeFileRange(path, 0, std::numeric_limits<double>::max(), languageCode, callbacks);
}

// Reads the range a bit at a time instead of all at once. Each round tops the pending buffer up to
// pieceSamples + 1 frames, sends everything before the first cut and keeps the rest. The file must
// already be at sampleRate and mono; anything else throws audioFormatUnsupported and is not
// converted here.
QList<RecognitionResult>
SpeechServerFileRecognizer::recognizeFileRange(const QString& path, double start, double duration,
                                               const QString& languageCode,
                                               const RecognitionCallbacks& callbacks) {
    requireAvailable(languageCode);
    // A NaN or non-positive duration returns no results, but only after the availability check has
    // passed.
    if (std::isnan(duration) || duration <= 0) {
        return {};
    }
    SF_INFO info{};
    const SoundFileOpen::Result opened = SoundFileOpen::open(path, SFM_READ, &info);
    SNDFILE* handle = opened.file;
    if (!handle) {
        throw SpeechRecognizerError::audioUnreadable(path, opened.reason);
    }
    // sf_close runs on every exit from here on, including the throws below.
    const std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> closer(handle, sf_close);
    if (info.samplerate != sampleRate || info.channels != 1) {
        throw SpeechRecognizerError::audioFormatUnsupported(path);
    }
    // A negative, NaN or infinite start reads from the beginning; a start past the end makes first
    // equal frames and count 0.
    const double safeStart = std::isfinite(start) && start > 0 ? start : 0.0;
    const std::int64_t first =
        std::min<std::int64_t>(info.frames, static_cast<std::int64_t>(safeStart * sampleRate));
    std::int64_t count = info.frames - first;
    // The count is only capped when the duration ends before the file's length plus one second,
    // which keeps a huge duration out of the llround multiplication.
    if (duration < double(info.frames) / sampleRate + 1) {
        count = std::min<std::int64_t>(count, static_cast<std::int64_t>(std::llround(duration * sampleRate)));
    }
    if (count <= 0) {
        return {};
    }
    if (first > 0 && sf_seek(handle, first, SEEK_SET) != first) {
        throw SpeechRecognizerError::audioUnreadable(path, QString::fromUtf8(sf_strerror(handle)));
    }
    // The range is read a piece at a time; the part after each cut waits for the next piece.
    const qsizetype pieceSamples = static_cast<qsizetype>(m_client.configuration().pieceSeconds * sampleRate);
    const LiveDecodingOptions options =
        LiveDecodingOptions::captions(SpeechLanguage::languageOf(languageCode));
    std::vector<float> pending;
    std::int64_t read = 0;
    double pendingStart = double(first) / sampleRate;
    QList<RecognitionResult> all;
    while (read < count || !pending.empty()) {
        checkCancelled(callbacks.isCancelled);
        // Tops pending up to one frame more than a piece, so cutPoints finds a cut whenever more
        // remains than a piece holds.
        const std::int64_t want =
            std::min<std::int64_t>(count - read, pieceSamples + 1 - qsizetype(pending.size()));
        if (want > 0) {
            const std::size_t old = pending.size();
            pending.resize(old + want);
            const sf_count_t got = sf_readf_float(handle, pending.data() + old, want);
            if (got < want && sf_error(handle) != SF_ERR_NO_ERROR) {
                throw SpeechRecognizerError::audioUnreadable(path, QString::fromUtf8(sf_strerror(handle)));
            }
            pending.resize(old + std::max<sf_count_t>(0, got));
            read += got > 0 ? got : 0;
            // A short read without an error is taken as the end of data, and count shrinks to what
            // was read, which ends the loop.
            if (got < want) {
                count = read; // shorter than its header said
            }
        }
        const QList<qsizetype> cuts = SpeechServerClient::cutPoints(pending, pieceSamples);
        // While more remains to read, only the part before the first cut is sent; once everything
        // is read, the whole pending buffer goes in one request.
        const qsizetype take = read < count && !cuts.isEmpty() ? cuts.first() : qsizetype(pending.size());
        if (take > 0) {
            const SpeechServerReply reply = m_client.transcribe(std::span<const float>(pending.data(), take),
                                                                options, callbacks.isCancelled);
            for (const RecognitionResult& result : resultsOf(reply, pendingStart)) {
                if (callbacks.onResult) {
                    callbacks.onResult(result);
                }
                all.append(result);
            }
        }
        pending.erase(pending.begin(), pending.begin() + take);
        // pendingStart advances by what was sent, so the next piece's results land at the right
        // file time.
        pendingStart += double(take) / sampleRate;
        if (callbacks.onProgress) {
            // Progress counts frames already sent: frames read minus those still pending, over the
            // range length.
            callbacks.onProgress(static_cast<double>(read - std::int64_t(pending.size())) /
                                 std::max<std::int64_t>(1, count));
        }
        // Ends the loop when nothing was sent and nothing remains to read.
        if (take == 0 && read >= count) {
            break;
        }
    }
    return all;
}

// ---- Live engine --------------------------------------------------------------------------------------

namespace {

// Buffers fed samples and sends them once at least six seconds are waiting, so each request is one
// batch and there is never partial text. finish sends what remains unless it is under a tenth of a
// second, which is discarded. Results are offset by the time of the first buffered sample.
class SpeechServerStream : public LiveSpeechStream {
public:
    SpeechServerStream(const SpeechServerClient& client, LiveDecodingOptions options)
        : m_client(client), m_options(std::move(options)) {}

    QList<LiveSpeechSegment> feed(std::span<const float> samples) override {
        if (m_finished) {
            throw SpeechRecognizerError::recognitionFailed(QStringLiteral("fed after finish"));
        }
        m_pending.insert(m_pending.end(), samples.begin(), samples.end());
        m_total += samples.size();
        if (m_pending.size() < std::size_t(6 * LiveSpeechEngine::sampleRate)) {
            return {};
        }
        return send();
    }
    QString partialText() override { return {}; }
    QList<LiveSpeechSegment> finish() override {
        m_finished = true;
        if (m_pending.size() < std::size_t(LiveSpeechEngine::sampleRate / 10)) {
            m_pending.clear();
            return {};
        }
        return send();
    }
    double duration() const override { return double(m_total) / LiveSpeechEngine::sampleRate; }

private:
    QList<LiveSpeechSegment> send() {
        // The offset covers samples already sent: with 20 s fed and 6.5 s pending, replies start
        // at 13.5 s.
        const double offset = double(m_total - m_pending.size()) / LiveSpeechEngine::sampleRate;
        const SpeechServerReply reply = m_client.transcribe(m_pending, m_options);
        m_pending.clear();
        QList<LiveSpeechSegment> segments;
        for (LiveSpeechSegment segment : reply.segments) {
            segment.start += offset;
            segment.end += offset;
            for (RecognizedWord& word : segment.words) {
                word.start += offset;
            }
            segments.append(segment);
        }
        return segments;
    }

    // Held by value, so the stream keeps its own client apart from the engine that made it.
    SpeechServerClient m_client;
    LiveDecodingOptions m_options;
    std::vector<float> m_pending;
    // Every sample ever fed, used for duration() and for the offsets in send().
    std::size_t m_total = 0;
    bool m_finished = false;
};

} // namespace

SpeechServerLiveEngine::SpeechServerLiveEngine(SpeechServerConfiguration configuration)
    : m_client(std::move(configuration)) {}

// Server locales are matched by language only, and only while the client is usable.
bool SpeechServerLiveEngine::supportsLanguage(const QString& languageCode) const {
    return m_client.isUsable() && serverKnowsLanguage(languageCode);
}

QList<LiveSpeechResult> SpeechServerLiveEngine::transcribe(std::span<const float> samples,
                                                           const LiveDecodingOptions& options) {
    // With language detection on, no language check is made and the request carries no language.
    if (!options.detectLanguage && !supportsLanguage(options.language)) {
        throw SpeechRecognizerError::languageUnavailable(options.language);
    }
    const SpeechServerReply reply = m_client.transcribe(samples, options);
    LiveSpeechResult result;
    result.segments = reply.segments;
    QStringList texts;
    for (const LiveSpeechSegment& segment : reply.segments) {
        texts.append(segment.text);
    }
    // Segment texts are joined with spaces, and the reply's language is used when given, else the
    // requested two-letter code.
    result.text = texts.join(QLatin1Char(' '));
    result.language =
        reply.language.isEmpty() ? SpeechLanguage::languageOf(options.language) : reply.language;
    return {result};
}

std::unique_ptr<LiveSpeechStream> SpeechServerLiveEngine::startStream(const LiveDecodingOptions& options) {
    if (!options.detectLanguage && !supportsLanguage(options.language)) {
        throw SpeechRecognizerError::languageUnavailable(options.language);
    }
    return std::make_unique<SpeechServerStream>(m_client, options);
}

// ---- Choice by the settings ----------------------------------------------------------------------------

namespace SpeechBackends {

// A blank server address means no server is configured; a blank model name is kept and replaced
// later in formFields.
std::optional<SpeechServerConfiguration> configuredServer() {
    const QString address = Preferences::shared().stringValue(serverURLKey).value_or(QString()).trimmed();
    if (address.isEmpty()) {
        return std::nullopt;
    }
    SpeechServerConfiguration configuration;
    configuration.address = address;
    configuration.modelName = Preferences::shared().stringValue(modelNameKey).value_or(QString()).trimmed();
    return configuration;
}

namespace {

// Forwards each call to a recogniser chosen at call time, so a change to the server setting
// applies on the next call. releaseModels always goes to the built-in recogniser.
class ConfiguredRecognizer : public FileRecognizer {
public:
    explicit ConfiguredRecognizer(std::shared_ptr<FileRecognizer> builtIn) : m_builtIn(std::move(builtIn)) {}

    QStringList supportedLocales() const override { return current()->supportedLocales(); }
    QStringList installedLocales() const override { return current()->installedLocales(); }
    void installAssets(const QString& locale) override { current()->installAssets(locale); }
    void releaseModels() override { m_builtIn->releaseModels(); }
    using FileRecognizer::recognizeSamples;
    QList<RecognitionResult> recognizeSamples(std::span<const float> samples, double timeOffset,
                                              const QString& languageCode,
                                              const RecognitionCallbacks& callbacks = {}) override {
        return current()->recognizeSamples(samples, timeOffset, languageCode, callbacks);
    }
    QList<RecognitionResult> recognizeSamples(std::span<const std::int16_t> samples, double timeOffset,
                                              const QString& languageCode,
                                              const RecognitionCallbacks& callbacks = {}) override {
        return current()->recognizeSamples(samples, timeOffset, languageCode, callbacks);
    }
    QList<RecognitionResult> recognizeFile(const QString& path, const QString& languageCode,
                                           const RecognitionCallbacks& callbacks = {}) override {
        return current()->recognizeFile(path, languageCode, callbacks);
    }
    QList<RecognitionResult> recognizeFileRange(const QString& path, double start, double duration,
                                                const QString& languageCode,
                                                const RecognitionCallbacks& callbacks = {}) override {
        return current()->recognizeFileRange(path, start, duration, languageCode, callbacks);
    }

private:
    std::shared_ptr<FileRecognizer> current() const {
        if (const auto server = configuredServer()) {
            // A new server recogniser is built for each call from the current settings; nothing is
            // cached between calls.
            return std::make_shared<SpeechServerFileRecognizer>(*server);
        }
        return m_builtIn;
    }

    std::shared_ptr<FileRecognizer> m_builtIn;
};

} // namespace

std::shared_ptr<FileRecognizer> configuredRecognizer(std::shared_ptr<FileRecognizer> builtIn) {
    return std::make_shared<ConfiguredRecognizer>(std::move(builtIn));
}

// The preference is read each time the returned factory runs, so each new engine follows the
// current setting while engines already made keep theirs.
LiveSpeechEngineFactory configuredLiveFactory(LiveSpeechEngineFactory builtIn) {
    return [builtIn = std::move(builtIn)](
               const LiveSpeechEngineConfiguration& configuration) -> std::shared_ptr<LiveSpeechEngine> {
        if (const auto server = configuredServer()) {
            return std::make_shared<SpeechServerLiveEngine>(*server);
        }
        return builtIn(configuration);
    };
}

} // namespace SpeechBackends
