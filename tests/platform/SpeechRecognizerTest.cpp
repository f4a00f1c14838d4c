/*
 * Tests the PocketSphinx file recognizer and live speech engine against English speech made in a
 * temporary folder with espeak-ng and sox. SpeechAudio creates and reads the audio and finds from
 * its samples the stretches that hold sound. expectWordsInside then checks that every recognized
 * word and result lies within those stretches, in order and with consistent times. Each fixture
 * test has its own ScopedTestRoot and SpeechAudio, and the audio folder is removed when the
 * fixture is destroyed. The tests cover files, ranges, in-memory samples, live chunks and streams,
 * plus failure paths: unknown languages, unreadable files and cancellation.
 */
#include "platform/AppPaths.h"
#include "platform/FileRecognizer.h"
#include "platform/LiveSpeechEngine.h"
#include "platform/PocketSphinxFileRecognizer.h"
#include "platform/PocketSphinxLiveEngine.h"
#include "support/SpokenSpeech.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace speech_recognizer_test {

namespace {

using TestSupport::run;
using TestSupport::Span;

// English speech as the system speaks it: 16 kHz mono 16-bit WAV files made with espeak-ng and sox.
class SpeechAudio {
public:
    // The folder is created once per SpeechAudio and removed recursively by the destructor, taking
    // with it every file made by make, withNoise and samples.
    SpeechAudio() : m_folder(TestSupport::makeTemporaryFolder("speech")) {}
    ~SpeechAudio() { QDir(m_folder).removeRecursively(); }

    // `phrases` spoken in turn, each after `gap` seconds of silence, then `trailing` seconds of silence.
    QString make(const QStringList& phrases, double gap, double trailing, int rate = 16000) {
        // m_count gives each file its own name: speech-0, speech-1 and so on.
        return TestSupport::makeSpeech(m_folder, QStringLiteral("speech-%1").arg(m_count++), phrases, gap,
                                       trailing, rate);
    }

    // The file at `path` with white noise of `volume` (peak) mixed in, as a new file.
    QString withNoise(const QString& path, double volume) {
        // soxi -D prints the file's length in seconds, which then sets the length of the
        // synthesized noise so the mix keeps the original length.
        QProcess info;
        info.start("soxi", {"-D", path});
        info.waitForFinished();
        const QString seconds = QString::fromUtf8(info.readAllStandardOutput().trimmed());
        // Both names take the same m_count, which is incremented only on the second, so noise-N
        // and noisy-N form a pair.
        const QString noise = QStringLiteral("%1/noise-%2.wav").arg(m_folder).arg(m_count);
        const QString noisy = QStringLiteral("%1/noisy-%2.wav").arg(m_folder).arg(m_count++);
        // -R makes sox run in repeatable mode, so the white noise is the same on every run; the
        // rate, channels and bit depth match the speech files.
        run("sox", {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", noise, "synth", seconds, "whitenoise",
                    "vol", QString::number(volume)});
        // -m mixes both inputs, each at unchanged volume (-v 1), into a 16-bit file.
        run("sox", {"-R", "-m", "-v", "1", path, "-v", "1", noise, "-b", "16", noisy});
        return noisy;
    }

    // The samples of a 16 kHz file as floats.
    std::vector<float> samples(const QString& path) {
        // The raw file is written next to the source as headerless little-endian 32-bit floats, so
        // its byte count divided by four is the sample count.
        const QString raw = path + ".f32";
        run("sox", {path, "-t", "raw", "-e", "floating-point", "-b", "32", "-L", raw});
        QFile file(raw);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Integer division keeps only whole floats, dropping any trailing partial bytes.
        std::vector<float> out(bytes.size() / sizeof(float));
        std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
        return out;
    }

    // Where the samples hold sound: runs above -34 dBFS, merged over gaps shorter than 0.8 s.
    static QList<Span> speechSpans(const std::vector<float>& samples, double offset = 0) {
        QList<Span> spans;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (std::abs(samples[i]) < 0.02f) {
                continue;
            }
            const double t = offset + static_cast<double>(i) / 16000;
            // The gap is measured from the end of the last span, so it is extended only while the
            // quiet between loud samples stays under 0.8 s.
            if (!spans.isEmpty() && t - spans.last().end < 0.8) {
                spans.last().end = t;
            } else {
                // A lone loud sample opens a span of zero length.
                spans.append({t, t});
            }
        }
        return spans;
    }

    const QString& folder() const { return m_folder; }

private:
    QString m_folder;
    int m_count = 0;
};

int countWords(const QList<RecognitionResult>& results) {
    int n = 0;
    for (const auto& result : results) {
        n += result.words.size();
    }
    return n;
}

// Every word lies inside one of `spans`, results hold their words in order, and their times agree.
void expectWordsInside(const QList<RecognitionResult>& results, const QList<Span>& spans,
                       double slack = 0.15) {
    // Starting at −1 lets the first result pass the order check whatever its start.
    double previousEnd = -1;
    for (const auto& result : results) {
        // An empty result ends this helper through ASSERT, so later results go unchecked.
        ASSERT_FALSE(result.words.isEmpty());
        // A result starts exactly at its first word but may end after its last one; the 1e-9
        // allows for rounding.
        EXPECT_DOUBLE_EQ(result.start, result.words.first().start);
        EXPECT_GE(result.end, result.words.last().end() - 1e-9);
        EXPECT_GE(result.start, previousEnd - 1e-9) << "results out of order";
        previousEnd = result.end;
        QStringList texts;
        for (const auto& word : result.words) {
            texts.append(word.text);
            EXPECT_GT(word.duration, 0);
            // Both ends of a word must fall in the same span, within `slack` seconds.
            const bool inside = std::any_of(spans.cbegin(), spans.cend(), [&](const Span& span) {
                return span.contains(word.start, slack) && span.contains(word.end(), slack);
            });
            EXPECT_TRUE(inside) << word.text.toStdString() << " at " << word.start << "–" << word.end();
            // Confidence is optional; when given it must lie in [0, 1].
            if (word.confidence) {
                EXPECT_GE(*word.confidence, 0.0);
                EXPECT_LE(*word.confidence, 1.0);
            }
        }
        // A result's text is its words joined by single spaces, in order.
        EXPECT_EQ(result.text, texts.join(' '));
    }
}

// Members are built in declaration order, so the test root exists before SpeechAudio makes its
// folder and still exists when that folder is removed.
class PocketSphinxRecognizerTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
    SpeechAudio audio;
};

} // namespace

TEST_F(PocketSphinxRecognizerTest, wordsOfAFileComeBackInsideTheSpokenStretches) {
    // Each phrase follows 2 s of silence and 1 s trails the end, so the first span starts near 2.0
    // s. The 2 s gap exceeds the 0.8 s merge limit, which keeps the two phrases as two spans.
    const QString path =
        audio.make({"hello world this is a test", "good morning everyone and welcome to the show"}, 2.0, 1.0);
    const QList<Span> spans = SpeechAudio::speechSpans(audio.samples(path));
    ASSERT_EQ(spans.size(), 2);
    ASSERT_NEAR(spans.first().start, 2.0, 0.2);

    PocketSphinxFileRecognizer recognizer;
    QStringList partials;
    QList<RecognitionResult> delivered;
    double lastProgress = 0;
    bool progressMonotonic = true;
    RecognitionCallbacks callbacks;
    callbacks.onPartialText = [&](const QString& text) { partials.append(text); };
    callbacks.onResult = [&](const RecognitionResult& result) { delivered.append(result); };
    // Progress must never go down between calls; the last value reported must be exactly 1.0.
    callbacks.onProgress = [&](double fraction) {
        progressMonotonic = progressMonotonic && fraction >= lastProgress;
        lastProgress = fraction;
    };
    const QList<RecognitionResult> results = recognizer.recognizeFile(path, "en", callbacks);

    ASSERT_GE(results.size(), 2) << "one result per phrase, cut at the pause";
    EXPECT_GE(countWords(results), 4);
    expectWordsInside(results, spans);
    // Both phrases were heard.
    for (const Span& span : spans) {
        EXPECT_TRUE(std::any_of(results.cbegin(), results.cend(),
                                [&](const RecognitionResult& r) { return span.contains(r.start); }));
    }
    // Results passed to onResult equal the returned list, in the same order.
    EXPECT_EQ(delivered, results);
    EXPECT_FALSE(partials.isEmpty());
    EXPECT_TRUE(progressMonotonic);
    EXPECT_DOUBLE_EQ(lastProgress, 1.0);
}

TEST_F(PocketSphinxRecognizerTest, aRangeIsHeardAloneAndPlacedOnTheFileTimeLine) {
    const QString path =
        audio.make({"hello world this is a test", "good morning everyone and welcome to the show"}, 2.0, 1.0);
    const QList<Span> spans = SpeechAudio::speechSpans(audio.samples(path));
    ASSERT_EQ(spans.size(), 2);
    PocketSphinxFileRecognizer recognizer;

    // The range opens 0.8 s before the second phrase and closes 0.6 s after it. If that span were
    // 6.0–8.5 s, the range would be start 5.2 with duration 3.9. The words must still carry file
    // times inside the second span.
    const double start = spans.at(1).start - 0.8;
    const double duration = spans.at(1).end - start + 0.6;
    const QList<RecognitionResult> results = recognizer.recognizeFileRange(path, start, duration, "en-US");
    ASSERT_FALSE(results.isEmpty());
    expectWordsInside(results, {spans.at(1)});

    // The first phrase alone, cut off before the second.
    const QList<RecognitionResult> first =
        recognizer.recognizeFileRange(path, 0, spans.at(0).end + 0.5, "en");
    ASSERT_FALSE(first.isEmpty());
    expectWordsInside(first, {spans.at(0)});

    struct Case {
        double start;
        double duration;
    };
    // A zero, negative, NaN or infinite duration, or a start far past the end, each gives an empty
    // list rather than an error.
    const Case empty[] = {{0, 0}, {0, -1}, {0, NAN}, {1e6, 5}, {spans.at(0).start, INFINITY}};
    for (const auto& c : empty) {
        EXPECT_TRUE(recognizer.recognizeFileRange(path, c.start, c.duration, "en").isEmpty())
            << c.start << " " << c.duration;
    }
    // A negative start reads from the beginning.
    const QList<RecognitionResult> fromNegative =
        recognizer.recognizeFileRange(path, -3, spans.at(0).end + 0.5, "en");
    ASSERT_FALSE(fromNegative.isEmpty());
    expectWordsInside(fromNegative, {spans.at(0)});
}

TEST_F(PocketSphinxRecognizerTest, samplesInMemoryAreHeardLikeTheFileWithTheCallersOffset) {
    const QString path = audio.make({"hello world this is a test"}, 1.0, 0.8);
    const std::vector<float> samples = audio.samples(path);
    std::vector<std::int16_t> whole(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Scaling by 32768 and clamping to [−32768, 32767] keeps full scale from overflowing: 0.5
        // becomes 16384, and 1.0 gives 32768, which is clamped to 32767.
        whole[i] = static_cast<std::int16_t>(std::clamp(std::lrint(samples[i] * 32768.0f), -32768L, 32767L));
    }
    PocketSphinxFileRecognizer recognizer;

    const QList<RecognitionResult> fromFile = recognizer.recognizeFile(path, "en");
    // An offset of 100 s moves every time by 100. The expected spans are computed with the same
    // offset.
    const QList<RecognitionResult> fromFloat =
        recognizer.recognizeSamples(std::span<const float>(samples), 100.0, "en");
    const QList<RecognitionResult> fromInt =
        recognizer.recognizeSamples(std::span<const std::int16_t>(whole), 100.0, "en");

    ASSERT_FALSE(fromFile.isEmpty());
    expectWordsInside(fromFloat, SpeechAudio::speechSpans(samples, 100.0));
    // In-memory floats give the same results and texts as the file, with each start shifted by
    // exactly the offset.
    ASSERT_EQ(fromFloat.size(), fromFile.size());
    for (qsizetype i = 0; i < fromFile.size(); ++i) {
        EXPECT_EQ(fromFloat.at(i).text, fromFile.at(i).text);
        EXPECT_NEAR(fromFloat.at(i).start, fromFile.at(i).start + 100.0, 1e-6);
    }
    // 16-bit and float input of the same audio give identical results.
    EXPECT_EQ(fromInt, fromFloat);
    EXPECT_TRUE(recognizer.recognizeSamples(std::span<const float>(), 0, "en").isEmpty());
}

TEST_F(PocketSphinxRecognizerTest, releasedModelsAreLoadedAgainOnTheNextJobAndHearTheSame) {
    const QString path = audio.make({"good morning everyone"}, 0.8, 0.8);
    PocketSphinxFileRecognizer recognizer;
    // No decoder exists before the first job; after it, one is kept idle for reuse.
    EXPECT_EQ(recognizer.idleDecoderCount(), 0);
    const QList<RecognitionResult> before = recognizer.recognizeFile(path, "en");
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(recognizer.idleDecoderCount(), 1); // kept loaded for the next job

    // Releasing drops the idle decoder; the next job loads the models again and must hear exactly
    // the same words.
    recognizer.releaseModels();
    EXPECT_EQ(recognizer.idleDecoderCount(), 0);
    EXPECT_EQ(recognizer.recognizeFile(path, "en"), before);
    EXPECT_EQ(recognizer.idleDecoderCount(), 1);

    // A decoder on loan while the models are released finishes its job and is kept afterwards.
    const auto pool = PocketSphinxDecoderPool::create(PocketSphinxModel::systemEnglish());
    {
        // The leased decoder is not idle, so releaseIdle leaves it alone. When the lease ends it
        // goes back to the pool, which then holds one idle decoder. An utterance fed no audio ends
        // with no text.
        auto lease = pool->acquire();
        pool->releaseIdle();
        lease.decoder().startUtterance();
        EXPECT_TRUE(lease.decoder().endUtterance(0).isEmpty());
    }
    EXPECT_EQ(pool->idleCount(), 1);
    pool->releaseIdle();
    EXPECT_EQ(pool->idleCount(), 0);
}

// The first words do not depend on how loud the take is, nor on whether the audio comes whole or piece by
// piece as captions hear it: each stream measures the channel on its own first speech before it decodes.
TEST_F(PocketSphinxRecognizerTest, theFirstWordsAreHeardAtAnyLevelAndStepByStep) {
    const QString path = audio.make({"hello world this is a test", "good morning everyone"}, 0.7, 0.8);
    const std::vector<float> samples = audio.samples(path);
    PocketSphinxFileRecognizer recognizer;
    const auto engine = LiveSpeech::defaultFactory()(LiveSpeechEngineConfiguration{});
    // Levels of 1.0, 0.25 and 0.05 scale the same take by 0 dB, about −12 dB and about −26 dB.
    for (const float level : {1.0f, 0.25f, 0.05f}) {
        std::vector<float> scaled(samples);
        for (float& s : scaled) {
            s *= level;
        }
        QStringList whole;
        for (const auto& result : recognizer.recognizeSamples(std::span<const float>(scaled), 0, "en")) {
            whole.append(result.text);
        }
        // Captions: fed a tenth of a second at a time.
        auto stream = engine->startStream(LiveDecodingOptions::captions("en"));
        QStringList live;
        // 1600 samples are 0.1 s at 16 kHz; the last piece is shorter when the length is not a
        // multiple of 1600.
        constexpr std::size_t step = 1600;
        for (std::size_t at = 0; at < scaled.size(); at += step) {
            for (const auto& segment : stream->feed(
                     std::span<const float>(scaled).subspan(at, std::min(step, scaled.size() - at)))) {
                live.append(segment.text);
            }
        }
        // finish gives back whatever the stream still held after the last feed.
        for (const auto& segment : stream->finish()) {
            live.append(segment.text);
        }
        // The whole-buffer text and the streamed text must both begin with the first words and
        // contain the second phrase.
        for (const QString& heard : {whole.join(' '), live.join(' ')}) {
            EXPECT_TRUE(heard.startsWith("hello world ")) << level << ": " << heard.toStdString();
            EXPECT_TRUE(heard.contains("good morning")) << level << ": " << heard.toStdString();
        }
    }
}

TEST_F(PocketSphinxRecognizerTest, aLanguageWithoutAModelIsRefusedWithItsOwnWording) {
    PocketSphinxFileRecognizer recognizer;
    // Without a model folder, en-US is the only locale, and it counts as installed.
    EXPECT_EQ(recognizer.supportedLocales(), QStringList{"en-US"});
    EXPECT_EQ(recognizer.installedLocales(), QStringList{"en-US"});
    EXPECT_TRUE(recognizer.assetsInstalled("en-US"));
    EXPECT_NO_THROW(recognizer.installAssets("en-US"));

    struct Case {
        QString language;
        bool available;
        QString locale;
        QString text;
    };
    // Language tags are matched without regard to case and with "_" or "-": "EN-us" and "en_GB"
    // both resolve to en-US. An empty tag and "ja-JP" get the Japanese wording, and French is
    // named. An unknown tag like "xx" gets the generic "この言語" wording.
    const Case cases[] = {
        {"en", true, "en-US", {}},
        {"EN-us", true, "en-US", {}},
        {"en_GB", true, "en-US", {}},
        {"ja",
         false,
         {},
         "この端末には日本語の音声認識エンジンがありません。クラウド文字起こしを使ってください。"},
        {"",
         false,
         {},
         "この端末には日本語の音声認識エンジンがありません。クラウド文字起こしを使ってください。"},
        {"ja-JP",
         false,
         {},
         "この端末には日本語の音声認識エンジンがありません。クラウド文字起こしを使ってください。"},
        {"fr",
         false,
         {},
         "この端末にはフランス語の音声認識エンジンがありません。クラウド文字起こしを使ってください。"},
        {"xx",
         false,
         {},
         "この端末にはこの言語の音声認識エンジンがありません。クラウド文字起こしを使ってください。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        EXPECT_EQ(recognizer.isAvailable(c.language), c.available);
        EXPECT_EQ(recognizer.localeFor(c.language), c.locale);
        if (c.available) {
            EXPECT_NO_THROW(recognizer.requireAvailable(c.language));
            continue;
        }
        // Every entry point refuses the language before touching the file, so even a nonexistent
        // path gives languageUnavailable rather than audioUnreadable.
        for (const auto& attempt : std::vector<std::function<void()>>{
                 [&] { recognizer.requireAvailable(c.language); },
                 [&] { recognizer.recognizeFile("/nonexistent.wav", c.language); },
                 [&] { recognizer.recognizeFileRange("/nonexistent.wav", 0, 0, c.language); },
                 [&] { recognizer.recognizeSamples(std::span<const float>(), 0, c.language); },
             }) {
            try {
                attempt();
                ADD_FAILURE() << "not refused";
            } catch (const SpeechRecognizerError& error) {
                EXPECT_EQ(error.recognizerCode(), SpeechRecognizerCode::languageUnavailable);
                EXPECT_EQ(error.domain(), ErrorDomains::speechRecognizer);
                EXPECT_EQ(error.localizedDescription(), c.text);
            }
        }
    }
    EXPECT_THROW(recognizer.installAssets("ja-JP"), SpeechRecognizerError);
}

TEST_F(PocketSphinxRecognizerTest, filesThatCannotBeHeardFailWithTheirReason) {
    PocketSphinxFileRecognizer recognizer;
    // A missing file and one holding text are unreadable; a 44.1 kHz file and a 16 kHz stereo copy
    // are readable but in an unsupported format.
    const QString at44k = audio.make({"hello"}, 0.2, 0.2, 44100);
    const QString notAudio = audio.folder() + "/notes.wav";
    QFile file(notAudio);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a sound file");
    file.close();
    const QString stereo = audio.folder() + "/stereo.wav";
    run("sox", {"-R", at44k, "-r", "16000", "-c", "2", stereo});

    struct Case {
        QString path;
        SpeechRecognizerCode code;
    };
    const Case cases[] = {
        {audio.folder() + "/missing.wav", SpeechRecognizerCode::audioUnreadable},
        {notAudio, SpeechRecognizerCode::audioUnreadable},
        {at44k, SpeechRecognizerCode::audioFormatUnsupported},
        {stereo, SpeechRecognizerCode::audioFormatUnsupported},
    };
    for (const auto& c : cases) {
        try {
            recognizer.recognizeFile(c.path, "en");
            ADD_FAILURE() << c.path.toStdString() << " was accepted";
        } catch (const SpeechRecognizerError& error) {
            EXPECT_EQ(error.recognizerCode(), c.code) << c.path.toStdString();
            EXPECT_FALSE(error.localizedDescription().isEmpty());
        }
    }
}

TEST_F(PocketSphinxRecognizerTest, cancellingEndsTheJobWithCancelled) {
    const QString path = audio.make({"hello world this is a test"}, 0.5, 0.5);
    PocketSphinxFileRecognizer recognizer;
    int asked = 0;
    RecognitionCallbacks callbacks;
    // isCancelled answers false on its first two calls and true from the third, so the job is
    // stopped partway through.
    callbacks.isCancelled = [&] { return ++asked > 2; };
    try {
        recognizer.recognizeFile(path, "en", callbacks);
        ADD_FAILURE() << "not cancelled";
    } catch (const SpeechRecognizerError& error) {
        EXPECT_EQ(error.recognizerCode(), SpeechRecognizerCode::cancelled);
    }
    // The decoder that was in the middle of an utterance serves the next job normally.
    EXPECT_FALSE(recognizer.recognizeFile(path, "en").isEmpty());
}

TEST_F(PocketSphinxRecognizerTest, aModelPlacedInTheModelFolderMakesItsLanguageAvailable) {
    // A Japanese model folder (the English files stand in for its contents: only finding it is tested).
    const QString modelFolder = TestSupport::makeTemporaryFolder("models");
    const QString ja = modelFolder + "/pocketsphinx/ja-jp";
    ASSERT_TRUE(QDir().mkpath(ja));
    const QString system = "/usr/share/pocketsphinx/model/en-us";
    ASSERT_TRUE(QFile::link(system + "/en-us", ja + "/ja-jp"));
    ASSERT_TRUE(QFile::link(system + "/en-us.lm.bin", ja + "/ja-jp.lm.bin"));
    ASSERT_TRUE(QFile::link(system + "/cmudict-en-us.dict", ja + "/ja-jp.dict"));
    // An incomplete folder is passed over.
    ASSERT_TRUE(QDir().mkpath(modelFolder + "/pocketsphinx/de-de"));

    PocketSphinxFileRecognizer recognizer(modelFolder);
    // A model found in the folder is listed before the built-in en-US, and the empty de-de folder
    // is skipped.
    EXPECT_EQ(recognizer.supportedLocales(), (QStringList{"ja-JP", "en-US"}));
    EXPECT_TRUE(recognizer.isAvailable("ja"));
    EXPECT_FALSE(recognizer.isAvailable("de"));
    const QString path = audio.make({"hello world"}, 0.5, 0.5);
    // Under "ja" the linked English files are loaded; only that no error is raised is checked.
    EXPECT_NO_THROW(recognizer.recognizeFile(path, "ja"));

    const PocketSphinxLiveEngine engine(LiveSpeechEngineConfiguration{"small", modelFolder, true});
    EXPECT_TRUE(engine.supportsLanguage("ja"));
    // This folder was not made through SpeechAudio, so the test removes it itself.
    QDir(modelFolder).removeRecursively();
}

TEST_F(PocketSphinxRecognizerTest, liveChunksGiveSegmentsTimedFromTheChunkStart) {
    const QString path =
        audio.make({"hello world this is a test", "good morning everyone and welcome to the show"}, 1.5, 0.5);
    const std::vector<float> samples = audio.samples(path);
    const QList<Span> spans = SpeechAudio::speechSpans(samples);
    ASSERT_EQ(spans.size(), 2);

    const auto engine = LiveSpeech::defaultFactory()(LiveSpeechEngineConfiguration{});
    EXPECT_TRUE(engine->supportsLanguage("en"));
    EXPECT_FALSE(engine->supportsLanguage("ja"));

    const QList<LiveSpeechResult> results =
        engine->transcribe(std::span<const float>(samples), LiveDecodingOptions::captions("en"));
    // One chunk gives one result, and its segment times count from the chunk's first sample. Here
    // that coincides with the file's time line.
    ASSERT_EQ(results.size(), 1);
    const LiveSpeechResult& result = results.first();
    EXPECT_EQ(result.language, "en");
    ASSERT_GE(result.segments.size(), 2);
    QStringList texts;
    for (const auto& segment : result.segments) {
        texts.append(segment.text);
        EXPECT_LT(segment.start, segment.end);
        EXPECT_TRUE(std::any_of(
            spans.cbegin(), spans.cend(),
            [&](const Span& span) { return span.contains(segment.start) && span.contains(segment.end); }))
            << segment.start << "–" << segment.end;
    }
    EXPECT_EQ(result.text, texts.join(' '));

    // A chunk of silence gives no segments.
    const std::vector<float> silence(16000 * 2, 0.0f);
    const auto quiet =
        engine->transcribe(std::span<const float>(silence), LiveDecodingOptions::captions("en"));
    ASSERT_EQ(quiet.size(), 1);
    EXPECT_TRUE(quiet.first().segments.isEmpty());

    try {
        engine->transcribe(std::span<const float>(samples), LiveDecodingOptions::captions("ja"));
        ADD_FAILURE() << "Japanese was accepted";
    } catch (const SpeechRecognizerError& error) {
        EXPECT_EQ(error.recognizerCode(), SpeechRecognizerCode::languageUnavailable);
        EXPECT_EQ(error.localizedDescription(),
                  "この端末には日本語の音声認識エンジンがありません。クラウド文字起こしを使ってください。");
    }
    // Starting a stream in an unsupported language is refused in the same way.
    EXPECT_THROW(engine->startStream(LiveDecodingOptions::captions("ja")), SpeechRecognizerError);
}

TEST_F(PocketSphinxRecognizerTest, aStreamHandsBackEachSegmentOnceTheSpeakerPauses) {
    const QString path =
        audio.make({"hello world this is a test", "good morning everyone and welcome to the show"}, 1.5, 0.3);
    const std::vector<float> samples = audio.samples(path);
    const QList<Span> spans = SpeechAudio::speechSpans(samples);
    ASSERT_EQ(spans.size(), 2);

    const auto engine = LiveSpeech::defaultFactory()(LiveSpeechEngineConfiguration{});
    auto stream = engine->startStream(LiveDecodingOptions::captions("en"));
    // fedUntil records how many seconds had been fed when a segment came out; segments given only
    // by finish get INFINITY.
    struct Arrival {
        LiveSpeechSegment segment;
        double fedUntil;
    };
    QList<Arrival> arrivals;
    bool partialDuringFirst = false;
    constexpr std::size_t step = 1600; // 0.1 s
    for (std::size_t at = 0; at < samples.size(); at += step) {
        const auto piece = std::span<const float>(samples).subspan(at, std::min(step, samples.size() - at));
        for (const auto& segment : stream->feed(piece)) {
            arrivals.append({segment, stream->duration()});
        }
        // Set once the fed position is inside the first phrase and the stream already shows
        // partial text.
        if (spans.first().contains(stream->duration(), 0) && !stream->partialText().isEmpty()) {
            partialDuringFirst = true;
        }
    }
    // duration is the fed sample count divided by 16000.
    EXPECT_NEAR(stream->duration(), samples.size() / 16000.0, 1e-9);
    for (const auto& segment : stream->finish()) {
        arrivals.append({segment, INFINITY});
    }
    // A second finish gives nothing, and feeding after finish throws.
    EXPECT_TRUE(stream->finish().isEmpty());
    EXPECT_THROW(stream->feed(std::span<const float>(samples).first(10)), SpeechRecognizerError);

    ASSERT_GE(arrivals.size(), 2);
    EXPECT_TRUE(partialDuringFirst);
    // The first phrase came out during the pause after it, long before the end of the audio.
    const Arrival& first = arrivals.first();
    EXPECT_TRUE(spans.first().contains(first.segment.start));
    EXPECT_TRUE(spans.first().contains(first.segment.end));
    // The first segment must arrive after its phrase ends and before the second phrase begins,
    // that is, within the 1.5 s pause.
    EXPECT_GT(first.fedUntil, spans.first().end);
    EXPECT_LT(first.fedUntil, spans.at(1).start);
    EXPECT_TRUE(spans.at(1).contains(arrivals.last().segment.start));
    for (const auto& arrival : arrivals) {
        for (const auto& word : arrival.segment.words) {
            EXPECT_GE(word.start, arrival.segment.start - 1e-9);
            EXPECT_LE(word.end(), arrival.segment.end + 1e-9);
        }
    }
}

// The captions preset fixes every decoding choice except the language it is given.
TEST(LiveDecodingOptions, captionsKeepTheFixedDecodingChoices) {
    const LiveDecodingOptions options = LiveDecodingOptions::captions("ja");
    EXPECT_EQ(options.language, "ja");
    EXPECT_EQ(options.task, LiveDecodingOptions::Task::transcribe);
    EXPECT_FALSE(options.detectLanguage);
    EXPECT_EQ(options.temperatureFallbackCount, 3);
    EXPECT_EQ(options.sampleLength, 224);
    EXPECT_FALSE(options.skipSpecialTokens);
    EXPECT_TRUE(options.wordTimestamps);
    EXPECT_FALSE(options.concurrentWorkerCount.has_value());
    // The model folder lives under Application Support.
    const TestSupport::ScopedTestRoot root;
    EXPECT_EQ(LiveSpeechEngineConfiguration{}.modelFolder,
              AppPaths::applicationSupportFolder() + "/huggingface");
    EXPECT_TRUE(LiveSpeechEngineConfiguration{}.modelFolder.startsWith(root.path()));
}

TEST_F(PocketSphinxRecognizerTest, jobsOnSeveralThreadsAtOnceHearWhatOneJobHears) {
    const QString path = audio.make({"hello world this is a test"}, 0.5, 0.5);
    PocketSphinxFileRecognizer recognizer;
    const QList<RecognitionResult> alone = recognizer.recognizeFile(path, "en");
    ASSERT_FALSE(alone.isEmpty());

    // Three threads share one recognizer and one path; each writes only its own slot, and all are
    // joined before the results are read.
    QList<RecognitionResult> fromThreads[3];
    std::vector<std::thread> threads;
    for (auto& out : fromThreads) {
        threads.emplace_back([&recognizer, &path, &out] { out = recognizer.recognizeFile(path, "en"); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& out : fromThreads) {
        EXPECT_EQ(out, alone);
    }
}

TEST_F(PocketSphinxRecognizerTest, steadyBackgroundNoiseDoesNotHideThePauses) {
    // About -45 dBFS of hiss under the speech, as a room and a microphone preamplifier give.
    const QString clean =
        audio.make({"hello world this is a test", "good morning everyone and welcome to the show"}, 2.0, 1.0);
    // The spans come from the clean file, before the noise is added.
    const QList<Span> spans = SpeechAudio::speechSpans(audio.samples(clean));
    ASSERT_EQ(spans.size(), 2);
    // A noise peak of 0.01 stays under speechSpans' 0.02 threshold.
    const QString noisy = audio.withNoise(clean, 0.01);

    PocketSphinxFileRecognizer recognizer;
    const QList<RecognitionResult> results = recognizer.recognizeFile(noisy, "en");
    ASSERT_GE(results.size(), 2) << "the pause between the phrases was heard";
    // Hiss sounds like an "h": a word may take in up to the 0.3 s of noise given before the speech.
    constexpr double slack = 0.3;
    expectWordsInside(results, spans, slack);
    // Each whole result, not only its words, must fit within one span, so a result that runs
    // across the pause fails.
    for (const auto& result : results) {
        EXPECT_TRUE(std::any_of(spans.cbegin(), spans.cend(),
                                [&](const Span& span) {
                                    return span.contains(result.start, slack) &&
                                           span.contains(result.end, slack);
                                }))
            << "one result across the pause: " << result.start << "–" << result.end;
    }
}

} // namespace speech_recognizer_test
