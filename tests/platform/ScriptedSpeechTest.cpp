#include "platform/ScriptedSpeech.h"

#include <QSemaphore>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// The one word spans the whole result; for start 2.0 and end 3.5 its duration is 1.5.
RecognitionResult result(const QString& text, double start, double end,
                         std::optional<double> confidence = {}) {
    RecognitionResult r;
    r.text = text;
    r.start = start;
    r.end = end;
    r.words = {RecognizedWord{text, start, end - start, confidence}};
    return r;
}

LiveSpeechSegment segment(const QString& text, double start, double end) {
    return LiveSpeechSegment{start, end, text, {}};
}

// Exceptions other than SpeechRecognizerError pass through. When nothing is thrown, the test is
// marked failed and recognitionFailed is returned only so the function has a value.
SpeechRecognizerCode codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const SpeechRecognizerError& error) {
        return error.recognizerCode();
    }
    ADD_FAILURE() << "did not fail";
    return SpeechRecognizerCode::recognitionFailed;
}

} // namespace

TEST(ScriptedFileRecognizer, resultsComeBackOnTheCallersTimeLineWithEveryCallRecorded) {
    ScriptedFileRecognizer recognizer;
    recognizer.setResults({result("こんにちは", 2.0, 3.5, 0.9), result("ありがとう", 4.0, 4.6)});
    recognizer.setPartialTexts({"こん", "こんにちは"});

    QStringList partials;
    QList<RecognitionResult> delivered;
    double progress = 0;
    RecognitionCallbacks callbacks;
    callbacks.onPartialText = [&](const QString& t) { partials.append(t); };
    callbacks.onResult = [&](const RecognitionResult& r) { delivered.append(r); };
    callbacks.onProgress = [&](double f) { progress = f; };

    // Whole-file results keep their own times, and each also reaches onResult. Partial texts
    // arrive in order, and progress ends at 1.0.
    const auto whole = recognizer.recognizeFile("/a.wav", "ja", callbacks);
    ASSERT_EQ(whole.size(), 2);
    EXPECT_DOUBLE_EQ(whole.at(0).start, 2.0);
    EXPECT_EQ(delivered, whole);
    EXPECT_EQ(partials, (QStringList{"こん", "こんにちは"}));
    EXPECT_DOUBLE_EQ(progress, 1.0);

    struct Case {
        double start;
        double expectedOffset;
    };
    // A start of 10 shifts every time by 10, while negative and NaN starts shift by 0. Word
    // durations and confidence stay unchanged.
    for (const Case c : {Case{10.0, 10.0}, Case{-4.0, 0.0}, Case{NAN, 0.0}}) {
        const auto range = recognizer.recognizeFileRange("/a.wav", c.start, 10.0, "ja");
        ASSERT_EQ(range.size(), 2);
        EXPECT_DOUBLE_EQ(range.at(0).start, 2.0 + c.expectedOffset);
        EXPECT_DOUBLE_EQ(range.at(0).end, 3.5 + c.expectedOffset);
        EXPECT_DOUBLE_EQ(range.at(0).words.first().start, 2.0 + c.expectedOffset);
        EXPECT_DOUBLE_EQ(range.at(0).words.first().duration, 1.5);
        EXPECT_EQ(range.at(0).words.first().confidence, 0.9);
    }
    const std::vector<float> samples(1600);
    // The start offset of 100.0 moves the second result from 4.0 to 104.0.
    const auto fromSamples = recognizer.recognizeSamples(std::span<const float>(samples), 100.0, "ja-JP");
    EXPECT_DOUBLE_EQ(fromSamples.at(1).start, 104.0);

    const auto calls = recognizer.calls();
    // Five calls in order: one file, three ranges and the samples call.
    ASSERT_EQ(calls.size(), 5);
    EXPECT_EQ(calls.at(0).kind, ScriptedFileRecognizer::Call::Kind::file);
    EXPECT_EQ(calls.at(0).path, "/a.wav");
    EXPECT_EQ(calls.at(1).kind, ScriptedFileRecognizer::Call::Kind::range);
    EXPECT_DOUBLE_EQ(calls.at(1).start, 10.0);
    EXPECT_EQ(calls.at(1).duration, 10.0);
    EXPECT_EQ(calls.at(4).kind, ScriptedFileRecognizer::Call::Kind::samples);
    EXPECT_EQ(calls.at(4).sampleCount, 1600);
    EXPECT_EQ(calls.at(4).languageCode, "ja-JP");
}

TEST(ScriptedFileRecognizer, canBeUnavailableMissingAssetsFailingOrCancelled) {
    ScriptedFileRecognizer recognizer;
    recognizer.setResults({result("hello", 0, 1)});

    recognizer.setSupportedLocales({"en-US"});
    recognizer.setInstalledLocales({"en-US"});
    // Only en-US is supported, so "ja" resolves to no locale and both recognition and installing
    // fail with languageUnavailable.
    EXPECT_FALSE(recognizer.isAvailable("ja"));
    EXPECT_EQ(codeOf([&] { recognizer.recognizeFile("/a.wav", "ja"); }),
              SpeechRecognizerCode::languageUnavailable);
    EXPECT_EQ(codeOf([&] { recognizer.installAssets("ja-JP"); }), SpeechRecognizerCode::languageUnavailable);

    // Supported but not installed: installing makes it available.
    recognizer.setSupportedLocales({"en-US", "ja-JP"});
    EXPECT_EQ(recognizer.localeFor("ja"), "ja-JP");
    EXPECT_FALSE(recognizer.assetsInstalled("ja-JP"));
    EXPECT_FALSE(recognizer.isAvailable("ja"));
    recognizer.installAssets("ja-JP");
    // Two install requests: the refused one above counts as well as this one.
    EXPECT_EQ(recognizer.installRequests(), 2);
    EXPECT_TRUE(recognizer.isAvailable("ja"));
    EXPECT_EQ(recognizer.recognizeFile("/a.wav", "ja").size(), 1);

    recognizer.setFailure(
        std::make_exception_ptr(SpeechRecognizerError::audioUnreadable("/a.wav", "broken")));
    // The set failure is thrown by recognition calls until it is cleared with nullptr.
    EXPECT_EQ(codeOf([&] { recognizer.recognizeFileRange("/a.wav", 0, 1, "ja"); }),
              SpeechRecognizerCode::audioUnreadable);
    recognizer.setFailure(nullptr);

    RecognitionCallbacks cancelled;
    cancelled.isCancelled = [] { return true; };
    // Cancellation wins even though scripted results are there to return.
    EXPECT_EQ(codeOf([&] { recognizer.recognizeFile("/a.wav", "ja", cancelled); }),
              SpeechRecognizerCode::cancelled);
}

TEST(ScriptedFileRecognizer, aJobCanBeHeldOpenWhileTheTestLooksOn) {
    ScriptedFileRecognizer recognizer;
    recognizer.setResults({result("hello", 0, 1)});
    QSemaphore entered;
    QSemaphore release;
    // The hook runs on the job thread before results are returned; entered tells the test it got
    // there, and release holds the job until the test lets go.
    recognizer.setBeforeReturn([&] {
        entered.release();
        release.acquire();
    });
    QList<RecognitionResult> results;
    std::thread job([&] { results = recognizer.recognizeFile("/a.wav", "en"); });
    // The 5000 ms bound keeps a hook that is never reached from hanging the test.
    ASSERT_TRUE(entered.tryAcquire(1, 5000));
    EXPECT_TRUE(results.isEmpty());
    EXPECT_EQ(recognizer.calls().size(), 1); // the recogniser stays usable from other threads meanwhile
    release.release();
    job.join();
    EXPECT_EQ(results.size(), 1);
}

TEST(ScriptedLiveSpeechEngine, answersEachCallWithTheNextQueuedResults) {
    auto engine = std::make_shared<ScriptedLiveSpeechEngine>();
    LiveSpeechResult first{
        "<|ja|>こんにちは<|endoftext|>", {segment("<|ja|>こんにちは<|endoftext|>", 0.0, 1.2)}, "ja"};
    LiveSpeechResult second{"はい", {segment("はい", 0.5, 0.9)}, "ja"};
    engine->enqueueResults({first});
    engine->enqueueResults({second});

    const std::vector<float> chunk(16000 * 6);
    const auto options = LiveDecodingOptions::captions("ja");
    EXPECT_EQ(engine->transcribe(chunk, options), QList<LiveSpeechResult>{first});
    EXPECT_EQ(engine->transcribe(chunk, options), QList<LiveSpeechResult>{second});
    // Once both queued batches are used, a call gets an empty list but is still recorded, which
    // makes three calls.
    EXPECT_TRUE(engine->transcribe(chunk, options).isEmpty());
    const auto calls = engine->calls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls.at(0).sampleCount, 16000 * 6);
    EXPECT_EQ(calls.at(0).options, options);

    engine->setSupportedLanguages({"en"});
    // The options ask for "ja", which is not among the supported languages.
    EXPECT_EQ(codeOf([&] { engine->transcribe(chunk, options); }), SpeechRecognizerCode::languageUnavailable);
    engine->setSupportedLanguages({"ja"});
    engine->setFailure(std::make_exception_ptr(SpeechRecognizerError::recognitionFailed("scripted")));
    EXPECT_EQ(codeOf([&] { engine->transcribe(chunk, options); }), SpeechRecognizerCode::recognitionFailed);
    // The failure applies to starting a stream as well as to transcribe.
    EXPECT_EQ(codeOf([&] { engine->startStream(options); }), SpeechRecognizerCode::recognitionFailed);
}

TEST(ScriptedLiveSpeechEngine, theFactoryHandsOutTheEngineOrFailsToLoad) {
    auto engine = std::make_shared<ScriptedLiveSpeechEngine>();
    // The factory ignores the configuration and returns the same engine, or throws the given
    // exception.
    EXPECT_EQ(ScriptedLiveSpeechEngine::factory(engine)(LiveSpeechEngineConfiguration{}), engine);
    const auto failing = ScriptedLiveSpeechEngine::factory(
        engine, std::make_exception_ptr(SpeechRecognizerError::modelUnavailable("/models")));
    EXPECT_EQ(codeOf([&] { failing(LiveSpeechEngineConfiguration{}); }),
              SpeechRecognizerCode::modelUnavailable);
}

// Fed in chunks taken to be 0.1 s, as the loop's 3.0 s total shows. A segment is returned by feed
// once fed audio reaches its end, so "one" arrives at 1.0 and "two" at 2.5. "three" ends at 3.8,
// past the 3.0 s fed, so only finish returns it. partialText shows the segment in progress, and
// after finish a feed throws recognitionFailed.
TEST(ScriptedLiveSpeechEngine, aStreamReleasesEachSegmentOnceItsEndHasBeenFed) {
    auto engine = std::make_shared<ScriptedLiveSpeechEngine>();
    engine->setStreamSegments(
        {segment("one", 0.2, 1.0), segment("two", 1.5, 2.5), segment("three", 3.0, 3.8)});
    auto stream = engine->startStream(LiveDecodingOptions::captions("ja"));
    const std::vector<float> tenth(1600);

    QList<QPair<double, QString>> arrivals;
    QStringList partials;
    for (int i = 0; i < 30; ++i) { // 3.0 s
        for (const auto& s : stream->feed(tenth)) {
            arrivals.append({stream->duration(), s.text});
        }
        if (const QString p = stream->partialText();
            !p.isEmpty() && (partials.isEmpty() || partials.last() != p)) {
            partials.append(p);
        }
    }
    ASSERT_EQ(arrivals.size(), 2);
    // EXPECT_NEAR allows for rounding from summing 0.1 s steps.
    EXPECT_NEAR(arrivals.at(0).first, 1.0, 1e-9);
    EXPECT_EQ(arrivals.at(0).second, "one");
    EXPECT_NEAR(arrivals.at(1).first, 2.5, 1e-9);
    EXPECT_EQ(partials, (QStringList{"one", "two", "three"}));
    const auto rest = stream->finish();
    ASSERT_EQ(rest.size(), 1);
    EXPECT_EQ(rest.first().text, "three");
    EXPECT_EQ(codeOf([&] { stream->feed(tenth); }), SpeechRecognizerCode::recognitionFailed);
}
