// Speech recognition by a local speech server, against a loopback stand-in that speaks the
// OpenAI-compatible audio transcription format with word timestamps (whisper.cpp's form and OpenAI's).

#include "platform/SpeechServer.h"

#include "LocalServerStandIn.h"
#include "platform/Preferences.h"
#include "platform/ScriptedSpeech.h"
#include "support/SanitizerPace.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace speech_server_test {

namespace {

// Each loopback server in these tests registers its scripted reply under this path, the one the
// recognizer is expected to post its form to.
const QByteArray transcriptionPath = "/v1/audio/transcriptions";

// whisper.cpp's verbose_json: words inside each segment.
QJsonObject whisperCppReply() {
    // Two segments with their words inside each one. The text fields start with a space that the
    // tests expect removed ("こんにちは"), the comma word has zero length (start = end = 1.0), and only
    // some words carry a probability or extra fields such as t_dtw, so the parser has to accept
    // words with fields absent.
    return QJsonObject{
        {"task", "transcribe"},
        {"language", "japanese"},
        {"duration", 4.0},
        {"text", "こんにちは、今日は 晴れです。"},
        {"segments",
         QJsonArray{
             QJsonObject{
                 {"id", 0},
                 {"text", " こんにちは、今日は"},
                 {"start", 0.2},
                 {"end", 1.8},
                 {"avg_logprob", -0.3},
                 {"no_speech_prob", 0.01},
                 {"words",
                  QJsonArray{
                      QJsonObject{{"word", " こんにちは"},
                                  {"start", 0.2},
                                  {"end", 1.0},
                                  {"t_dtw", -1},
                                  {"probability", 0.93}},
                      QJsonObject{{"word", "、"}, {"start", 1.0}, {"end", 1.0}},
                      QJsonObject{{"word", "今日は"}, {"start", 1.1}, {"end", 1.8}, {"probability", 0.88}}}}},
             QJsonObject{
                 {"id", 1},
                 {"text", " 晴れです。"},
                 {"start", 2.0},
                 {"end", 3.1},
                 {"words", QJsonArray{QJsonObject{{"word", " 晴れ"}, {"start", 2.0}, {"end", 2.5}},
                                      QJsonObject{{"word", "です。"}, {"start", 2.5}, {"end", 3.1}}}}},
         }}};
}

// OpenAI's form: the words in one list beside the segments.
QJsonObject openAIReply() {
    // The top-level words carry no segment, and each segment is a little wider than its word
    // (0.4–1.2 holds 0.5–1.0, 2.9–3.7 holds 3.0–3.6); the test expects each word to end up in the
    // segment whose span holds it. The language comes as a code here, not the name "japanese".
    return QJsonObject{
        {"task", "transcribe"},
        {"language", "ja"},
        {"text", "おはよう ございます"},
        {"words", QJsonArray{QJsonObject{{"word", "おはよう"}, {"start", 0.5}, {"end", 1.0}},
                             QJsonObject{{"word", "ございます"}, {"start", 3.0}, {"end", 3.6}}}},
        {"segments", QJsonArray{QJsonObject{{"text", "おはよう"}, {"start", 0.4}, {"end", 1.2}},
                                QJsonObject{{"text", "ございます"}, {"start", 2.9}, {"end", 3.7}}}}};
}

std::vector<float> tone(double seconds, double amplitude = 0.3) {
    std::vector<float> samples(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = float(amplitude * std::sin(2 * M_PI * 440 * double(i) / 16000));
    }
    return samples;
}

// Only address and timeout are set; every other field keeps its default, which the tests rely on,
// e.g. the model is sent as "whisper-1" when no name is given.
SpeechServerConfiguration configurationFor(const QString& address, int timeoutMs = 5000) {
    SpeechServerConfiguration configuration;
    configuration.address = address;
    configuration.timeoutMs = timeoutMs;
    return configuration;
}

// Skips the 44-byte header of a canonical WAV and reads each following pair of bytes as a
// little-endian 16-bit sample; the i + 1 bound drops a trailing odd byte. A WAV with extra chunks
// before its data would be read wrongly, so this is only used on files the client itself writes.
std::vector<qint16> pcmOf(const QByteArray& wav) {
    std::vector<qint16> samples;
    for (qsizetype i = 44; i + 1 < wav.size(); i += 2) {
        samples.push_back(qFromLittleEndian<qint16>(wav.constData() + i));
    }
    return samples;
}

} // namespace

// One request for 4 s of audio placed at 10 s on the caller's time line: every server time comes
// back shifted by that offset, so segment 0.2–1.8 becomes 10.2–11.8 and word 0.2–1.0 starts at
// 10.2 with duration 0.8.
TEST(SpeechServer, sendsTheAudioAndOptionsAsAFormAndReadsJapaneseWordTimes) {
    LocalServerStandIn server;
    server.setReply(transcriptionPath, LocalServerStandIn::json(whisperCppReply()));
    SpeechServerFileRecognizer recognizer(configurationFor(server.address()));
    const std::vector<float> audio = tone(4.0);

    const QList<RecognitionResult> results = recognizer.recognizeSamples(audio, 10.0, "ja");

    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].text, "こんにちは、今日は");
    EXPECT_DOUBLE_EQ(results[0].start, 10.2);
    EXPECT_DOUBLE_EQ(results[0].end, 11.8);
    ASSERT_EQ(results[0].words.size(), 3);
    EXPECT_EQ(results[0].words[0].text, "こんにちは");
    EXPECT_DOUBLE_EQ(results[0].words[0].start, 10.2);
    // 1.0 − 0.2 in doubles is not exactly 0.8, hence a tolerance instead of an exact comparison.
    EXPECT_NEAR(results[0].words[0].duration, 0.8, 1e-9);
    EXPECT_NEAR(*results[0].words[0].confidence, 0.93, 1e-9);
    EXPECT_EQ(results[1].words[1].text, "です。");

    ASSERT_EQ(server.requests().size(), 1);
    const auto request = server.requests().first();
    // The request goes out as a multipart form, not JSON, with the audio as one of its parts.
    EXPECT_TRUE(request.headers.value("content-type").startsWith("multipart/form-data; boundary="));
    EXPECT_EQ(request.formValue("model"), "whisper-1");
    EXPECT_EQ(request.formValue("language"), "ja");
    EXPECT_EQ(request.formValue("response_format"), "verbose_json");
    // Both granularities are asked for, so the reply carries words as well as segments; the order
    // word, segment is part of what is checked.
    EXPECT_EQ(request.formValues("timestamp_granularities[]"), (QList<QByteArray>{"word", "segment"}));
    // The audio: a 16 kHz mono 16-bit WAV of exactly the samples given.
    const QByteArray wav = request.formValue("file");
    ASSERT_GE(wav.size(), 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    // In the canonical WAV header the channel count is the 2 bytes at offset 22 and the sample
    // rate the 4 bytes at offset 24.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 24), 16000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 22), 1u);
    const std::vector<qint16> pcm = pcmOf(wav);
    ASSERT_EQ(pcm.size(), audio.size());
    // Sample 100 scaled back by 32767; one 16-bit step is about 3e-5, so 1e-4 covers the rounding
    // made when the floats were written.
    EXPECT_NEAR(pcm[100] / 32767.0, audio[100], 1e-4);
}

// parseReply is called directly on the bytes, with no server, to check the OpenAI layout on its
// own.
TEST(SpeechServer, readsOpenAIsWordListIntoItsSegments) {
    const SpeechServerReply reply = SpeechServerClient::parseReply(QJsonDocument(openAIReply()).toJson(),
                                                                   LiveDecodingOptions::captions("ja"));
    ASSERT_EQ(reply.segments.size(), 2);
    ASSERT_EQ(reply.segments[0].words.size(), 1);
    EXPECT_EQ(reply.segments[0].words[0].text, "おはよう");
    ASSERT_EQ(reply.segments[1].words.size(), 1);
    EXPECT_EQ(reply.segments[1].words[0].text, "ございます");
    EXPECT_EQ(reply.language, "ja");
}

// Taking the first word's start and the last word's end in list order would give 1.2 to 0.9, an
// inverted span; the parser is expected to take the minimum start (0.5, "hi") and maximum end
// (1.6, "there") instead, and resultsOf with offset 10 keeps start ≤ end.
TEST(SpeechServer, aPlainReplySpansItsWordsInWhateverOrderTheyCome) {
    // No segments: the text is one segment from the earliest word's start to the latest word's end.
    const QJsonObject reply{{"text", "hi there"},
                            {"words", QJsonArray{QJsonObject{{"word", "there"}, {"start", 1.2}, {"end", 1.6}},
                                                 QJsonObject{{"word", "hi"}, {"start", 0.5}, {"end", 0.9}}}}};
    const SpeechServerReply parsed =
        SpeechServerClient::parseReply(QJsonDocument(reply).toJson(), LiveDecodingOptions::captions("en"));
    ASSERT_EQ(parsed.segments.size(), 1);
    EXPECT_DOUBLE_EQ(parsed.segments[0].start, 0.5);
    EXPECT_DOUBLE_EQ(parsed.segments[0].end, 1.6);
    const auto results = SpeechServerFileRecognizer::resultsOf(parsed, 10.0);
    ASSERT_EQ(results.size(), 1);
    EXPECT_LE(results[0].start, results[0].end);
}

// The address on port 1 is never contacted: formFields only builds the name/value pairs, and the
// lambda returns "(absent)" for a name with no pair.
TEST(SpeechServer, decodingOptionsGoWhereTheServerTakesThem) {
    SpeechServerConfiguration configuration = configurationFor("http://127.0.0.1:1");
    configuration.modelName = "large-v3";
    const SpeechServerClient client(configuration);
    LiveDecodingOptions options = LiveDecodingOptions::captions("ja");
    const auto fields = client.formFields(options);
    const auto value = [&fields](const QString& name) {
        for (const auto& [n, v] : fields) {
            if (n == name) {
                return v;
            }
        }
        return QString("(absent)");
    };
    // Caption defaults as sent: temperature 0 with a fallback step of 0.2, thresholds 2.4, −1 and
    // 0.6, and no translate field for a plain transcription.
    EXPECT_EQ(value("model"), "large-v3");
    EXPECT_EQ(value("temperature"), "0");
    EXPECT_EQ(value("temperature_inc"), "0.2");
    EXPECT_EQ(value("entropy_thold"), "2.4");
    EXPECT_EQ(value("logprob_thold"), "-1");
    EXPECT_EQ(value("no_speech_thold"), "0.6");
    EXPECT_EQ(value("translate"), "(absent)");

    // Turning off temperature fallback sends a step of "0"; detecting the language leaves the
    // language field out so the server decides; the translate task adds translate=true.
    options.temperatureFallbackCount = 0;
    options.detectLanguage = true;
    options.task = LiveDecodingOptions::Task::translate;
    const auto changed = client.formFields(options);
    EXPECT_TRUE(
        std::count(changed.begin(), changed.end(), std::pair<QString, QString>("temperature_inc", "0")));
    EXPECT_TRUE(
        std::none_of(changed.begin(), changed.end(), [](const auto& f) { return f.first == "language"; }));
    EXPECT_TRUE(std::count(changed.begin(), changed.end(), std::pair<QString, QString>("translate", "true")));
}

// Segment 1 is given no_speech_prob 0.9 and avg_logprob −1.5, past the caption options' no-speech
// threshold of 0.6 and below their log-probability threshold of −1, so it is dropped; segment 0
// (0.01, −0.3) stays.
TEST(SpeechServer, dropsSegmentsTheFiguresMarkAsSilence) {
    QJsonObject reply = whisperCppReply();
    QJsonArray segments = reply.value("segments").toArray();
    QJsonObject silent = segments[1].toObject();
    silent.insert("no_speech_prob", 0.9);
    silent.insert("avg_logprob", -1.5);
    segments[1] = silent;
    reply.insert("segments", segments);
    const SpeechServerReply parsed =
        SpeechServerClient::parseReply(QJsonDocument(reply).toJson(), LiveDecodingOptions::captions("ja"));
    ASSERT_EQ(parsed.segments.size(), 1);
    EXPECT_EQ(parsed.segments[0].text, "こんにちは、今日は");
}

// With 4 s pieces, 10 s of audio goes out as three requests, and the cuts are expected inside the
// quiet stretches rather than at exactly 4 s and 8 s.
TEST(SpeechServer, sendsLongAudioInPiecesCutAtQuietPlaces) {
    LocalServerStandIn server;
    server.setReply(
        transcriptionPath,
        LocalServerStandIn::json(QJsonObject{
            {"text", "はい"},
            {"segments", QJsonArray{QJsonObject{{"text", "はい"}, {"start", 0.5}, {"end", 1.0}}}}}));
    SpeechServerConfiguration configuration = configurationFor(server.address());
    configuration.pieceSeconds = 4.0;
    // 10 s of tone with a quiet stretch at 3.2–3.5 s and another at 6.5–6.8 s.
    std::vector<float> audio = tone(10.0);
    // Sample 51200 / 16000 = 3.2 s to 56000 / 16000 = 3.5 s, and 104000 to 108800 is 6.5–6.8 s.
    std::fill(audio.begin() + 51200, audio.begin() + 56000, 0.0f);
    std::fill(audio.begin() + 104000, audio.begin() + 108800, 0.0f);
    const QString path = TestSupport::makeTemporaryFolder() + "/take.wav";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file goes through the client's own WAV writer, so recognizeFile reads back 16 kHz
        // samples with no resampling.
        file.write(SpeechServerClient::wavFile(audio));
    }
    SpeechServerFileRecognizer recognizer(configuration);
    QList<double> progress;
    RecognitionCallbacks callbacks;
    callbacks.onProgress = [&progress](double f) { progress.append(f); };

    const QList<RecognitionResult> results = recognizer.recognizeFile(path, "ja-JP", callbacks);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    qsizetype total = 0;
    QList<double> pieceStarts;
    for (const auto& request : requests) {
        // Each piece's start is the count of samples sent before it, since the requests arrive in
        // order; a first piece of 52000 samples would put the second at 3.25 s.
        pieceStarts.append(total / 16000.0);
        total += qsizetype(pcmOf(request.formValue("file")).size());
    }
    EXPECT_EQ(total, qsizetype(audio.size())); // every sample sent once
    EXPECT_GT(pieceStarts[1], 3.15);           // cut inside the first quiet stretch
    EXPECT_LT(pieceStarts[1], 3.55);
    EXPECT_GT(pieceStarts[2], 6.45);
    EXPECT_LT(pieceStarts[2], 6.85);
    ASSERT_EQ(results.size(), 3);
    // Every reply has its segment at 0.5 s in its piece, so each result is shifted by its piece's
    // start.
    EXPECT_NEAR(results[1].start, pieceStarts[1] + 0.5, 1e-9); // on the file's time line
    ASSERT_FALSE(progress.isEmpty());
    // Progress is reported as a fraction and is expected to end at exactly 1.0 once the last piece
    // is done.
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);

    // A range: only its samples are sent, times on the file's time line.
    const QList<RecognitionResult> range = recognizer.recognizeFileRange(path, 2.0, 1.5, "ja", {});
    ASSERT_EQ(server.requests().size(), 4);
    EXPECT_EQ(pcmOf(server.requests().last().formValue("file")).size(), 24000u);
    ASSERT_EQ(range.size(), 1);
    EXPECT_DOUBLE_EQ(range[0].start, 2.5);
}

// Four ways a request can fail; each is expected as a recognitionFailed error whose localized text
// contains the case's text part, so the user sees which failure it was.
TEST(SpeechServer, failuresAreClearAndCancellationStopsTheRequest) {
    struct Case {
        const char* name;
        LocalServerStandIn::Reply reply;
        const char* textPart;
    };
    const QList<Case> cases = {
        {"refused", LocalServerStandIn::json({{"error", QJsonObject{{"message", "bad model"}}}}, 400),
         "HTTP 400"},
        {"not a reply",
         LocalServerStandIn::Reply{LocalServerStandIn::Behaviour::reply, 200, "<html>", "text/html"},
         "読み取れませんでした"},
        {"dropped", LocalServerStandIn::dropped(), "接続できませんでした"},
        {"no answer in time", LocalServerStandIn::silent(), "時間内に応答しませんでした"},
    };
    const std::vector<float> audio = tone(1.0);
    for (const Case& c : cases) {
        LocalServerStandIn server;
        server.setReply(transcriptionPath, c.reply);
        SpeechServerFileRecognizer recognizer(
            configurationFor(server.address(), 400 * TestSupport::paceScale));
        try {
            recognizer.recognizeSamples(audio, 0, "ja");
            // ADD_FAILURE rather than FAIL, so the loop still runs the remaining cases after one
            // that wrongly succeeds.
            ADD_FAILURE() << c.name;
        } catch (const SpeechRecognizerError& error) {
            EXPECT_EQ(error.recognizerCode(), SpeechRecognizerCode::recognitionFailed) << c.name;
            EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(c.textPart)))
                << c.name << ": " << error.localizedDescription().toStdString();
        }
    }

    // The timeout is 60 s, so only cancellation can end this request; isCancelled turns true after
    // 200 ms, and finishing under 5 s shows the wait is abandoned once cancelled rather than at
    // the timeout, with the cancelled code instead of a failure.
    LocalServerStandIn server;
    server.setReply(transcriptionPath, LocalServerStandIn::silent());
    SpeechServerFileRecognizer recognizer(configurationFor(server.address(), 60'000));
    RecognitionCallbacks callbacks;
    QElapsedTimer clock;
    clock.start();
    callbacks.isCancelled = [&clock] { return clock.elapsed() > 200; };
    try {
        recognizer.recognizeSamples(audio, 0, "ja", callbacks);
        FAIL() << "not cancelled";
    } catch (const SpeechRecognizerError& error) {
        EXPECT_EQ(error.recognizerCode(), SpeechRecognizerCode::cancelled);
    }
    EXPECT_LT(clock.elapsed(), 5000 * TestSupport::paceScale);
}

// transcribe sends one chunk and joins its segments into one result. The stream sends only once 6
// s have gathered: 4 s gives nothing, 4 + 3 = 7 s goes out (times as sent, 0.2), 2 more stay below
// 6, and finish sends those with times shifted by the 7 s before, so 0.2 becomes 7.2, for three
// requests and 9 s in all.
TEST(SpeechServer, liveEngineSendsEachChunkAndAStreamGathersSixSeconds) {
    LocalServerStandIn server;
    server.setReply(transcriptionPath, LocalServerStandIn::json(whisperCppReply()));
    SpeechServerLiveEngine engine(configurationFor(server.address()));
    EXPECT_TRUE(engine.supportsLanguage("ja"));
    EXPECT_FALSE(engine.supportsLanguage("xx"));

    const QList<LiveSpeechResult> results = engine.transcribe(tone(6.0), LiveDecodingOptions::captions("ja"));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].text, "こんにちは、今日は 晴れです。");
    EXPECT_EQ(results[0].segments.size(), 2);

    auto stream = engine.startStream(LiveDecodingOptions::captions("ja"));
    EXPECT_TRUE(stream->feed(tone(4.0)).isEmpty());
    const QList<LiveSpeechSegment> first = stream->feed(tone(3.0));
    ASSERT_EQ(first.size(), 2);
    EXPECT_DOUBLE_EQ(first[0].start, 0.2);
    const QList<LiveSpeechSegment> rest = stream->feed(tone(2.0));
    EXPECT_TRUE(rest.isEmpty());
    const QList<LiveSpeechSegment> last = stream->finish();
    ASSERT_EQ(last.size(), 2);
    EXPECT_DOUBLE_EQ(last[0].start, 7.2); // after the 7 s sent before
    EXPECT_DOUBLE_EQ(stream->duration(), 9.0);
    EXPECT_EQ(server.requests().size(), 3);
}

// With no server address set, the configured recognizer answers through the built-in one, which
// here supports only en-US.
TEST(SpeechBackends, theSettingsChooseTheServerOrTheBuiltInRecognizer) {
    TestSupport::ScopedTestRoot root;
    auto builtIn = std::make_shared<ScriptedFileRecognizer>();
    builtIn->setSupportedLocales({"en-US"});
    builtIn->setInstalledLocales({"en-US"});
    const auto recognizer = SpeechBackends::configuredRecognizer(builtIn);
    // The same recognizer object gives different answers after the setting changes, so it consults
    // the setting when asked, not when created.
    EXPECT_FALSE(recognizer->isAvailable("ja"));
    EXPECT_TRUE(recognizer->isAvailable("en"));

    LocalServerStandIn server;
    server.setReply(transcriptionPath, LocalServerStandIn::json(whisperCppReply()));
    Preferences::shared().setString(SpeechBackends::serverURLKey, server.address());
    EXPECT_TRUE(recognizer->isAvailable("ja"));
    EXPECT_EQ(recognizer->recognizeSamples(tone(1.0), 0, "ja").size(), 2);
    // While a server is set, recognition goes to it alone and the built-in recognizer is never
    // called.
    EXPECT_TRUE(builtIn->calls().isEmpty());

    // A named address off this computer without https is refused, never a silent fall-back.
    Preferences::shared().setString(SpeechBackends::serverURLKey, "http://192.168.0.9:8080");
    // Even "en", which the built-in recognizer supports, is refused while this address is set.
    EXPECT_FALSE(recognizer->isAvailable("ja"));
    EXPECT_FALSE(recognizer->isAvailable("en"));

    bool builtInMade = false;
    const auto factory =
        SpeechBackends::configuredLiveFactory([&builtInMade](const LiveSpeechEngineConfiguration&) {
            builtInMade = true;
            return std::make_shared<ScriptedLiveSpeechEngine>();
        });
    Preferences::shared().setString(SpeechBackends::serverURLKey, server.address());
    // With a server address set the factory returns a server engine without calling the built-in
    // factory; once the key is removed it does call it.
    EXPECT_NE(std::dynamic_pointer_cast<SpeechServerLiveEngine>(factory({})), nullptr);
    EXPECT_FALSE(builtInMade);
    Preferences::shared().remove(SpeechBackends::serverURLKey);
    factory({});
    EXPECT_TRUE(builtInMade);
}

} // namespace speech_server_test
