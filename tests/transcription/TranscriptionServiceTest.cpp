/*
 * Tests of TranscriptionService: how it turns timed recogniser segments into transcript blocks,
 * runs one job at a time, picks a locale and publishes its status, plus the mono 16 kHz audio
 * conversion and the live speech engine cache. Most tests drive the service with a scripted file
 * recogniser whose results, locales and blocking hooks are set before each job, then await the
 * returned future. Several tests also use the real PocketSphinx recogniser on speech synthesised
 * into WAV files and compare against sox conversions. After each job the service resets its state
 * in a deferred step, so tests call settle() or spin the event loop before starting another job or
 * checking the idle state.
 */
#include "transcription/TranscriptionService.h"

#include "TranscriptionFixtures.h"
#include "platform/AppPaths.h"
#include "platform/PocketSphinxFileRecognizer.h"
#include "platform/ScriptedSpeech.h"
#include "platform/SpeechRecognizerError.h"
#include "transcription/SpeechInput.h"
#include "transcription/TranscriptionError.h"

#include <QFileInfo>
#include <QSemaphore>
#include <QSignalSpy>
#include <atomic>

using namespace TranscriptionFixtures;

namespace {

// Builds a recogniser segment from its text, start and end in seconds and its optional word list.
RecognitionResult result(const QString& text, double start, double end, QList<RecognizedWord> words = {}) {
    return RecognitionResult{text, start, end, std::move(words)};
}

// One block as the test expects it, compared field by field by expectBlocks.
struct Expected {
    BlockKind kind;
    double start;
    double end;
    QString text;
};

// Checks the count first with ASSERT so the indexed loop never reads past either list;
// SCOPED_TRACE names the failing block index.
void expectBlocks(const QList<TranscriptBlock>& blocks, const QList<Expected>& expected) {
    ASSERT_EQ(blocks.size(), expected.size());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i].kind, expected[i].kind);
        EXPECT_NEAR(blocks[i].start, expected[i].start, 1e-9);
        EXPECT_NEAR(blocks[i].end, expected[i].end, 1e-9);
        EXPECT_EQ(blocks[i].text, expected[i].text);
        // Every block produced by the service starts undeleted and with no speaker assigned.
        EXPECT_FALSE(blocks[i].isDeleted);
        EXPECT_FALSE(blocks[i].speaker);
    }
}

// Each test gets a fresh test root, a temporary folder for generated tones and a service wired to
// a scripted file recogniser and a scripted live engine factory.
class TranscriptionServiceTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
    QString folder = TestSupport::makeTemporaryFolder("stt");
    // Shared with the service so each test can script results and later read back the calls it
    // received.
    std::shared_ptr<ScriptedFileRecognizer> recognizer = std::make_shared<ScriptedFileRecognizer>();
    TranscriptionService service{
        recognizer, ScriptedLiveSpeechEngine::factory(std::make_shared<ScriptedLiveSpeechEngine>())};

    // Each tone gets a numbered file name from count, so several tones in one test never overwrite
    // each other.
    QString tone(double seconds, double rate = 48000, int channels = 2) {
        return writeTone(folder + QStringLiteral("/tone-%1.wav").arg(++count), seconds, rate, channels);
    }
    // Spins until the deferred reset has landed.
    void settle() {
        // Waits at most 200 rounds of 5 ms, about one second, for isWorking to turn false; the
        // final spin lets the queued reset and signals run after the flag drops.
        for (int i = 0; i < 200 && service.isWorking(); ++i) {
            TestSupport::spin(5);
        }
        TestSupport::spin(5);
    }
    // Declared after the other members but only read when tone() is called, by which time the
    // in-class initialiser has already run.
    int count = 0;
};

} // namespace

TEST_F(TranscriptionServiceTest, blocksAreFilteredSortedWidenedAndFilledToTheFileLength) {
    // The second, fifth and third segments are a listed hallucination, another listed phrase and a
    // blank, so only "Hello world" and "♪" survive.
    recognizer->setResults({
        result("Hello world", 1.0, 2.0,
               {{"Hello", 1.0, 0.4, {}}, {" ", 1.4, 0.1, {}}, {" world", 1.5, 0.5, {}}}),
        result("ご視聴ありがとうございました。", 3.0, 4.0),
        result("   ", 4.2, 4.4),
        result("♪", 5.0, 5.5),
        result("  Thanks for watching! ", 7.0, 8.0),
    });
    // Speech blocks are widened 0.3 s before and 0.6 s after: 1.0–2.0 becomes 0.7–2.6 and 5.0–5.5
    // becomes 4.7–6.1, and silence blocks fill 0–0.7, 2.6–4.7 and 6.1–10.
    const auto blocks = TestSupport::await(service.transcribe(tone(10), "en"));
    expectBlocks(blocks, {{BlockKind::silence, 0, 0.7, ""},
                          {BlockKind::speech, 0.7, 2.6, "Hello world"},
                          {BlockKind::silence, 2.6, 4.7, ""},
                          {BlockKind::speech, 4.7, 6.1, "♪"},
                          {BlockKind::silence, 6.1, 10, ""}});
    // Blank runs give no word but keep their time; word texts keep the recogniser's spaces.
    const QList<WordTimestamp> words{{"Hello", 1.0, 1.4}, {" world", 1.5, 2.0}};
    // Word starts and ends come from start and start plus duration: "Hello" at 1.0 lasting 0.4
    // ends at 1.4; the " " entry is dropped.
    EXPECT_EQ(blocks[1].words, words);
    ASSERT_EQ(recognizer->calls().size(), 1);
    // 10 s of 48 kHz stereo heard as 16 kHz mono.
    EXPECT_NEAR(double(recognizer->calls().first().sampleCount), 160000, 2);
    // The language code "en" reaches the recogniser as the locale "en-US", the scripted
    // recogniser's English locale.
    EXPECT_EQ(recognizer->calls().first().languageCode, "en-US");
}

TEST_F(TranscriptionServiceTest, equalStartsKeepTheRecognitionOrderAndLaterOnesAreSorted) {
    // "first" and "second" share the start 1.0 and must stay in the order they were recognised,
    // while "third" at 6.0 moves behind them.
    recognizer->setResults(
        {result("third", 6.0, 7.0), result("first", 1.0, 2.0), result("second", 1.0, 1.5)});
    const auto blocks = TestSupport::await(service.transcribe(tone(8), "en"));
    QStringList speech;
    for (const auto& block : blocks) {
        if (block.kind == BlockKind::speech) {
            speech.append(block.text);
        }
    }
    // Only speech block texts are compared, so the silence blocks between them do not matter here.
    EXPECT_EQ(speech, (QStringList{"first", "second", "third"}));
    EXPECT_DOUBLE_EQ(blocks.first().start, 0);
    EXPECT_DOUBLE_EQ(blocks.last().end, 8);
}

TEST_F(TranscriptionServiceTest, nothingRecognisedGivesOneSilenceBlockOrNothingForAVeryShortFile) {
    // With no segments at all, a 3 s file becomes one silence block covering 0–3.
    const auto blocks = TestSupport::await(service.transcribe(tone(3), "en"));
    expectBlocks(blocks, {{BlockKind::silence, 0, 3, ""}});
    settle();
    // A 0.3 s file with nothing recognised yields no blocks at all, not even silence.
    EXPECT_TRUE(TestSupport::await(service.transcribe(tone(0.3), "en")).isEmpty());
}

TEST_F(TranscriptionServiceTest, hallucinatedPhrasesAreDroppedOnlyAsWholeSegments) {
    struct Case {
        QString text;
        bool kept;
    };
    // A segment is dropped only when its whole trimmed text is a listed phrase; the lowercase
    // unpunctuated variant, a phrase followed by more words and the lone note are kept, and
    // whitespace alone is dropped.
    const Case cases[] = {
        {"ご視聴ありがとうございました。", false},
        {"  Thanks for watching! ", false},
        {"・…Please subscribe？", false},
        {"おわり", false},
        {"thanks for watching", true},
        {"ご視聴ありがとうございました、また来週", true},
        {"次回もお楽しみに です", true},
        {"♪", true},
        {" \n ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // blockFor is static, so each case is checked without running a job or touching the
        // recogniser.
        const auto block = TranscriptionService::blockFor({0, 1, c.text, {}});
        EXPECT_EQ(block.has_value(), c.kept);
        if (block) {
            EXPECT_EQ(block->text, c.text.trimmed());
            EXPECT_EQ(block->kind, BlockKind::speech);
        }
    }
    // Pins the list size so that adding or removing a phrase has to update this test.
    EXPECT_EQ(TranscriptionService::hallucinationPhrases().size(), 14);
}

TEST_F(TranscriptionServiceTest, publishedStateFollowsTheJobAndAssetInstallation) {
    // No installed locale forces the service to request an asset installation, which adds the
    // model-preparing statuses.
    recognizer->setInstalledLocales({});
    // Partial texts are reported while recognising; the final result text replaces them in
    // streamingText.
    recognizer->setPartialTexts({"hel", "hello"});
    recognizer->setResults({result("hello there", 0.5, 1.5)});
    QStringList statuses;
    QObject::connect(&service, &TranscriptionService::statusTextChanged,
                     [&] { statuses.append(service.statusText()); });
    QSignalSpy working(&service, &TranscriptionService::isWorkingChanged);

    auto future = service.transcribe(tone(2), "en");
    EXPECT_TRUE(service.isWorking());
    // The first status is set synchronously inside transcribe, before any work on another thread.
    EXPECT_EQ(service.statusText(), "モデルを準備中…");
    TestSupport::await(future);
    settle();

    // Status order: preparing, transcribing, installing the speech model, transcribing again, then
    // the empty status set by the reset.
    EXPECT_EQ(statuses,
              (QStringList{"モデルを準備中…", "文字起こし中…(オンデバイス音声認識・英語)",
                           "音声認識モデルを準備中…", "文字起こし中…(オンデバイス音声認識・英語)", ""}));
    // Exactly one installation request, even though the status passes through transcribing twice.
    EXPECT_EQ(recognizer->installRequests(), 1);
    EXPECT_FALSE(service.isWorking());
    // Two changes: on when the job starts and off when the deferred reset runs.
    EXPECT_EQ(working.count(), 2);
    EXPECT_EQ(service.streamingText(), "hello there"); // the last result's text stays after the job
    ASSERT_TRUE(service.progress());
    // A finished whole-file job leaves progress at 1.0; a range job instead clears it (see the
    // range test).
    EXPECT_DOUBLE_EQ(*service.progress(), 1.0);
}

TEST_F(TranscriptionServiceTest, aSecondJobIsRefusedWhileOneRunsAndTheFirstCarriesOn) {
    QSemaphore entered;
    QSemaphore release;
    // Blocks the recogniser's worker thread: it signals entered, then waits until the test
    // releases it, so the first job is certain to be running during the second calls.
    recognizer->setBeforeReturn([&] {
        entered.release();
        release.acquire();
    });
    recognizer->setResults({result("one", 0.5, 1.0)});
    const QString path = tone(2);
    auto first = service.transcribe(path, "en");
    // The main thread keeps spinning its event loop while waiting, so posted updates from the
    // running job are still delivered.
    while (!entered.tryAcquire(1, 10)) {
        TestSupport::spin(5);
    }
    // Both a whole-file job and a range job are refused with busy while the first job is blocked.
    for (auto second : {service.transcribe(path, "en"), service.transcribeRange(path, 0, 1, {0}, "en")}) {
        const auto error = failureOf(second);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), ErrorDomains::transcription);
        EXPECT_EQ(error->code(), int(TranscriptionErrorCode::busy));
        EXPECT_EQ(error->localizedDescription(),
                  "別の文字起こしを実行中です。完了してからもう一度お試しください。");
    }
    EXPECT_TRUE(service.isWorking());
    release.release();
    // The first job still finishes normally after release and yields a speech block and a trailing
    // silence block.
    EXPECT_EQ(TestSupport::await(first).size(), 2); // speech 0–1.6, silence 1.6–2
    settle();
    EXPECT_FALSE(service.isWorking());
    EXPECT_EQ(service.statusText(), "");
}

TEST_F(TranscriptionServiceTest, cancelEndsTheRunningJob) {
    QSemaphore release;
    // Keeps the recogniser blocked so cancel arrives while the job is inside the recognition call.
    recognizer->setBeforeReturn([&] { release.acquire(); });
    auto future = service.transcribe(tone(2), "en");
    // Gives the job 50 ms to start before it is cancelled.
    TestSupport::spin(50);
    service.cancel();
    // Releasing after cancel lets the recogniser thread return so the job can report its
    // cancellation.
    release.release();
    const auto error = failureOf(future);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), ErrorDomains::speechRecognizer);
    // A cancelled job fails with the speech recogniser domain's cancelled code, not with a
    // transcription error.
    EXPECT_EQ(error->code(), int(SpeechRecognizerCode::cancelled));
    settle();
    EXPECT_FALSE(service.isWorking());
}

// A project's language picks its own locale, else a Japanese one, else the first the recogniser has; the
// status and the note before a job name the language that is really heard.
TEST_F(TranscriptionServiceTest, aLanguageWithoutItsOwnLocaleFallsBackAndTheLanguageHeardIsNamed) {
    struct Case {
        QStringList supported;
        QString language;
        QString locale;
        QString status;
        QString note;
    };
    // Each case gives the supported locales in order, the project language, the locale the
    // recogniser must receive, a status that must appear and the note shown before a job.
    const QList<Case> cases{
        {{"en-US"},
         "ja",
         "en-US",
         "文字起こし中…(オンデバイス音声認識・英語)",
         "この端末には日本語の音声認識エンジンがないため、英語として聞き取ります。"},
        {{"en-US"},
         "",
         "en-US",
         "文字起こし中…(オンデバイス音声認識・英語)",
         "この端末には日本語の音声認識エンジンがないため、英語として聞き取ります。"},
        {{"fr-FR", "ja-JP", "en-US"},
         "de",
         "ja-JP",
         "文字起こし中…(オンデバイス音声認識・日本語)",
         "この端末にはドイツ語の音声認識エンジンがないため、日本語として聞き取ります。"},
        {{"fr-FR", "en-US"},
         "de",
         "fr-FR",
         "文字起こし中…(オンデバイス音声認識・フランス語)",
         "この端末にはドイツ語の音声認識エンジンがないため、フランス語として聞き取ります。"},
        {{"en-US", "ja-JP"},
         "ja",
         "ja-JP",
         "文字起こし中…(オンデバイス音声認識・日本語)",
         "この端末では日本語として聞き取ります。"},
        {{"xx-YY"},
         "ja",
         "xx-YY",
         "文字起こし中…(オンデバイス音声認識・xx-YY)",
         "この端末には日本語の音声認識エンジンがないため、xx-YYとして聞き取ります。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.supported.join(',') + " / " + c.language).toStdString());
        // Supported and installed locales are the same, so no case needs an asset installation.
        recognizer->setSupportedLocales(c.supported);
        // Installed equals supported here, which keeps the status list free of the
        // model-installing step.
        recognizer->setInstalledLocales(c.supported);
        QStringList statuses;
        const auto connection = QObject::connect(&service, &TranscriptionService::statusTextChanged,
                                                 [&] { statuses.append(service.statusText()); });
        TestSupport::await(service.transcribe(tone(1), c.language));
        settle();
        QObject::disconnect(connection);
        // calls().last() is the job just run, since every case appends one call per job.
        EXPECT_EQ(recognizer->calls().last().languageCode, c.locale);
        EXPECT_TRUE(statuses.contains(c.status)) << statuses.join('|').toStdString();
        EXPECT_TRUE(recognizer->canTranscribe(c.language));
        // heardLanguageNote is static and reads only the recogniser's locales, so it can be
        // checked without a job.
        EXPECT_EQ(TranscriptionService::heardLanguageNote(*recognizer, c.language), c.note);

        // A range job must pick the same locale as a whole-file job for the same language.
        TestSupport::await(service.transcribeRange(tone(1), 0, 1, {}, c.language));
        settle();
        EXPECT_EQ(recognizer->calls().last().languageCode, c.locale);
    }
}

TEST_F(TranscriptionServiceTest, onlyARecogniserWithoutAnyLocaleRefusesAndThenBeforeAnyAudioIsRead) {
    // With no supported and no installed locale, no fallback exists for any language, including an
    // empty one.
    recognizer->setSupportedLocales({});
    recognizer->setInstalledLocales({});
    EXPECT_FALSE(recognizer->canTranscribe("ja"));
    EXPECT_EQ(TranscriptionService::heardLanguageNote(*recognizer, "ja"),
              "この端末には音声認識エンジンがありません。");
    for (const QString& language : {QStringLiteral("ja"), QStringLiteral("en"), QString()}) {
        const std::function<QFuture<QList<TranscriptBlock>>()> jobs[] = {
            [&] { return service.transcribe(tone(1), language); },
            [&] { return service.transcribeRange(folder + "/missing.wav", 0, 1, {}, language); },
        };
        for (const auto& job : jobs) {
            // Each lambda builds a fresh tone or path per call, so each job runs against its own
            // input.
            const auto error = failureOf(job());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->domain(), ErrorDomains::transcription);
            // The range job's file does not exist, yet the error is localeNotSupported rather than
            // noAudioTrack, so the locale is checked before any audio is opened.
            EXPECT_EQ(error->code(), int(TranscriptionErrorCode::localeNotSupported));
            settle();
            EXPECT_FALSE(service.isWorking());
            EXPECT_EQ(service.statusText(), "");
        }
    }
    // Not one job reached the recogniser.
    EXPECT_TRUE(recognizer->calls().isEmpty());
}

TEST_F(TranscriptionServiceTest, languageCodesPickTheLocaleOfTheirFirstTwoLetters) {
    // en-GB is listed before en-US, so a match on the first two letters takes the first English
    // locale in list order.
    recognizer->setSupportedLocales({"ja-JP", "en-GB", "en-US"});
    for (const QString& language : {QStringLiteral("EN-us"), QStringLiteral("en")}) {
        TestSupport::await(service.transcribe(tone(1), language));
        settle();
        // "EN-us" also picks en-GB: only the first two letters count, regardless of case and of
        // the region.
        EXPECT_EQ(recognizer->calls().last().languageCode, "en-GB");
    }
    TestSupport::await(service.transcribe(tone(1), ""));
    // An empty language falls back to the Japanese locale when one is supported.
    EXPECT_EQ(recognizer->calls().last().languageCode, "ja-JP");
}

TEST_F(TranscriptionServiceTest, aFileWithoutReadableAudioFailsWithNoAudioTrack) {
    QFile text(folder + "/notes.wav");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not audio at all");
    text.close();
    // Both a file that is not audio and a path that does not exist fail with the same noAudioTrack
    // error.
    for (const QString& path : {text.fileName(), folder + "/missing.wav"}) {
        const auto error = failureOf(service.transcribe(path, "en"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), ErrorDomains::transcription);
        // The code is compared as an int because the error carries a plain integer code.
        EXPECT_EQ(error->code(), int(TranscriptionErrorCode::noAudioTrack));
        EXPECT_EQ(error->localizedDescription(), "このメディアに音声トラックが見つかりませんでした。");
        settle();
    }
}

TEST_F(TranscriptionServiceTest, aRangeIsReadAloneAndItsBlocksPlacedOnTheRecordingTimeLine) {
    // Times are relative to the range start: inside, too short at 0.05 s, long enough at 0.06 s,
    // one crossing the 10 s range end, one starting after it, and a listed hallucination.
    recognizer->setResults({
        result("inside", 2.0, 3.5, {{"inside", 2.0, 1.5, {}}}),
        result("past the end", 9.5, 11.0, {{"past", 9.5, 0.5, {}}, {"end", 10.5, 0.5, {}}}),
        result("after the end", 10.5, 11.0),
        result("short", 4.0, 4.05),
        result("just long enough", 5.0, 5.06),
        result("ありがとうございました！", 6.0, 7.0),
    });
    const QString path = tone(30, 48000, 4);
    // Reads 10–20 s of a four-channel 30 s tone; {2} is passed as the channel selection.
    const auto blocks = TestSupport::await(service.transcribeRange(path, 10, 20, {2}, "en"));
    // Three blocks remain and a range job adds no silence blocks; "short", "after the end" (start
    // 10.5 past the 10 s length) and the hallucination are dropped.
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0].text, "inside");
    EXPECT_DOUBLE_EQ(blocks[0].start, 12.0);
    EXPECT_DOUBLE_EQ(blocks[0].end, 13.5);
    EXPECT_EQ(blocks[0].words, (QList<WordTimestamp>{{"inside", 12.0, 13.5}}));
    // Blocks come back sorted by start: 12.0, 15.0, 19.5.
    EXPECT_EQ(blocks[1].text, "just long enough");
    EXPECT_EQ(blocks[2].text, "past the end");
    EXPECT_DOUBLE_EQ(blocks[2].start, 19.5);
    EXPECT_DOUBLE_EQ(blocks[2].end, 20.0);              // cut at the range end…
    // The block end is clipped to 20.0, but the word "end" keeps 10.5 + 0.5 + 10 = 21.0.
    EXPECT_DOUBLE_EQ(blocks[2].words.last().end, 21.0); // …its words are not
    // Only the range was heard: 10 s at 16 kHz.
    EXPECT_NEAR(double(recognizer->calls().last().sampleCount), 160000, 2);
    settle();
    // After a range job the reset leaves no progress value and an empty streaming text, unlike a
    // whole-file job.
    EXPECT_FALSE(service.progress());
    EXPECT_EQ(service.streamingText(), "");

    // A negative start reads from 0; an end before the start reads one frame.
    recognizer->setResults({result("from zero", 1.0, 2.0)});
    // The start −5 is clamped to 0, so the range is 0–4 s and block times stay unshifted.
    const auto fromZero = TestSupport::await(service.transcribeRange(path, -5, 4, {}, "en"));
    ASSERT_EQ(fromZero.size(), 1);
    EXPECT_DOUBLE_EQ(fromZero[0].start, 1.0);
    // 4 s × 16000 = 64000 samples.
    EXPECT_NEAR(double(recognizer->calls().last().sampleCount), 64000, 2);
    settle();
    recognizer->setResults({});
    // An end of 2 before a start of 5 reads at most about one frame, so the recogniser receives no
    // more than two samples.
    TestSupport::await(service.transcribeRange(path, 5, 2, {}, "en"));
    EXPECT_LE(recognizer->calls().last().sampleCount, 2);
}

TEST_F(TranscriptionServiceTest, rangeStatusAndReset) {
    QStringList statuses;
    QObject::connect(&service, &TranscriptionService::statusTextChanged,
                     [&] { statuses.append(service.statusText()); });
    TestSupport::await(service.transcribeRange(tone(3), 0, 2, {}, "en"));
    settle();
    EXPECT_EQ(statuses, (QStringList{"選択範囲を文字起こし中…", "選択範囲を文字起こし中…(英語)", ""}));
}

// Builds a 2 s stereo sine whose channels differ only in amplitude, checks the mono 16 kHz
// conversion and the gain that lifts the peak towards 0.9.
TEST(SpeechInputTest, channelsAreAveragedResampledAndRaisedTowardsTheTargetPeak) {
    TestSupport::ScopedTestRoot root;
    const QString folder = TestSupport::makeTemporaryFolder("input");
    // Left 0.5, right 0.3 of the same sine: the mono mix peaks at 0.4.
    const QString path = writeWav(folder + "/stereo.wav", 44100, 2, 44100 * 2, [](int c, int64_t i) {
        return float((c == 0 ? 0.5 : 0.3) * std::sin(2 * std::numbers::pi * 200.0 * double(i) / 44100));
    });
    AudioFileReader reader(path);
    std::vector<float> samples = SpeechInput::readMono16k(reader);
    EXPECT_NEAR(double(samples.size()), 32000, 2);
    float peak = 0;
    for (float s : samples) {
        peak = std::max(peak, std::abs(s));
    }
    EXPECT_NEAR(peak, 0.4, 0.01);
    // applyPeakGain returns the gain it applied: 0.9 / 0.4 = 2.25 for this mix.
    EXPECT_NEAR(SpeechInput::applyPeakGain(samples), 0.9 / peak, 1e-6);

    struct Case {
        double peak;
        double gain;
    };
    for (const Case& c :
         {Case{0.5, 1.8}, Case{0.001, 20}, Case{0.9, 1}, Case{1.5, 1}, Case{0, 1}, Case{0.89995, 1}}) {
        EXPECT_NEAR(SpeechInput::peakGainFor(c.peak), c.gain, 1e-9) << c.peak;
    }
}

// The conversion gives what a standard converter gives: sox's own 16 kHz mono version of the same speech,
// read back sample by sample, lines up with ours at the same instant (no delay, nothing lost at the start),
// at the same level and with the same content.
TEST(SpeechInputTest, speechIsConvertedAsSoxConvertsIt) {
    TestSupport::ScopedTestRoot root;
    const QString folder = TestSupport::makeTemporaryFolder("convert");
    struct Case {
        int rate;
        int channels;
    };
    for (const Case& c : {Case{48000, 2}, Case{44100, 1}, Case{16000, 2}}) {
        const QString name = QStringLiteral("take-%1-%2").arg(c.rate).arg(c.channels);
        // Two phrases of synthesised speech with 0.4 s lead-in and gap, at the case's rate and
        // channel count.
        const QString path =
            makeSpeech(folder, name, {"good morning everyone"}, 0.4, 0.4, c.rate, c.channels);
        const QString reference = folder + "/" + name + "-sox.wav";
        // sox writes the reference as 32-bit float mono at 16 kHz; -R asks for repeatable output.
        TestSupport::run(
            "sox", {"-R", path, "-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32", reference});
        AudioFileReader ours(path);
        const std::vector<float> a = SpeechInput::readMono16k(ours);
        AudioFileReader theirs(reference);
        const std::vector<float> b = SpeechInput::readMono16k(theirs);
        SCOPED_TRACE(name.toStdString());
        // The two conversions must differ in length by at most one sample.
        ASSERT_NEAR(double(a.size()), double(b.size()), 1);
        const size_t n = std::min(a.size(), b.size());
        // The correlation at a shift of -2…2 samples: it peaks at no shift.
        auto correlation = [&](int shift) {
            double ab = 0, aa = 0, bb = 0;
            // Skipping eight samples at each end keeps the shifted index a[i + shift] in range for
            // shifts of −2 to 2.
            for (size_t i = 8; i + 8 < n; ++i) {
                const double x = a[size_t(int(i) + shift)];
                const double y = b[i];
                ab += x * y;
                aa += x * x;
                bb += y * y;
            }
            return ab / std::sqrt(aa * bb);
        };
        EXPECT_GT(correlation(0), 0.999);
        for (int shift : {-2, -1, 1, 2}) {
            EXPECT_LT(correlation(shift), correlation(0)) << shift;
        }
        double ea = 0, eb = 0;
        for (size_t i = 0; i < n; ++i) {
            ea += double(a[i]) * a[i];
            eb += double(b[i]) * b[i];
        }
        // The energy ratio in decibels must lie within 0.1 dB of zero.
        EXPECT_NEAR(10 * std::log10(ea / eb), 0.0, 0.1) << "the same level";
    }
}

// The real English recogniser, through the whole service, on speech espeak-ng made in a 48 kHz stereo file.
TEST(TranscriptionServiceSpeechTest, englishSpeechComesBackAsBlocksWithWordsWhereItWasSpoken) {
    TestSupport::ScopedTestRoot root;
    const QString folder = TestSupport::makeTemporaryFolder("speech");
    const QString path = makeSpeech(
        folder, "take", {"hello world this is a test", "good morning everyone and welcome to the show"}, 2.0,
        1.5, 48000, 2);
    // soundSpans finds where the synthesised speech is audible; the two phrases must give exactly
    // two spans.
    const QList<Span> spans = soundSpans(path);
    ASSERT_EQ(spans.size(), 2);
    const double length = AudioFileReader(path).duration();

    TranscriptionService service(std::make_shared<PocketSphinxFileRecognizer>());
    // The timeout is raised to 120000 ms because the real recogniser decodes the whole file.
    const auto blocks = TestSupport::await(service.transcribe(path, "en"), 120'000);

    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_DOUBLE_EQ(blocks.first().start, 0);
    // The last block ends at the file's duration, so the blocks cover the file from start to end.
    EXPECT_NEAR(blocks.last().end, length, 1e-6);
    int words = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (i > 0) {
            // Each block begins where the previous one ended.
            EXPECT_NEAR(blocks[i].start, blocks[i - 1].end, 1e-9) << "no gaps, no overlaps";
        }
        for (const auto& word : blocks[i].words) {
            ++words;
            EXPECT_TRUE(
                std::any_of(spans.cbegin(), spans.cend(),
                            [&](const Span& s) { return s.contains(word.start) && s.contains(word.end); }))
                << word.text.toStdString() << " at " << word.start;
            EXPECT_GE(word.start, blocks[i].start - 1e-9);
            EXPECT_LE(word.end, blocks[i].end + 1e-9);
        }
    }
    EXPECT_GE(words, 6);
    // Both phrases were heard.
    for (const Span& span : spans) {
        EXPECT_TRUE(std::any_of(blocks.cbegin(), blocks.cend(), [&](const TranscriptBlock& b) {
            // A speech block counts for a phrase when its start lies within the span, allowing 0.4
            // s of widening.
            return b.kind == BlockKind::speech && span.contains(b.start, 0.4);
        }));
    }
    // Spins so updates posted by the job reach the service before streamingText and isWorking are
    // read.
    TestSupport::spin(50); // the posted updates
    EXPECT_FALSE(service.streamingText().isEmpty());
    EXPECT_FALSE(service.isWorking());
}

// A take recorded at 48 kHz is heard as the same take converted to 16 kHz by sox is heard, and both from
// the first words on: the recogniser takes its measure of the channel from the speech itself, not from a
// default that only a decode of the whole file used to correct.
TEST(TranscriptionServiceSpeechTest, aTakeIsHeardAsItsStandardConversionIsHeardFromTheFirstWord) {
    TestSupport::ScopedTestRoot root;
    const QString folder = TestSupport::makeTemporaryFolder("heard");
    struct Case {
        QStringList phrases;
        double gap;
        QStringList heard; // runs of words that must be found, in order
    };
    // Each case gives phrases, the silence between them and word runs that must appear in order in
    // what is heard.
    const QList<Case> cases{
        {{"hello world this is a test", "good morning everyone and welcome to the show"},
         0.7,
         {"hello world this is a", "good morning", "the show"}},
        {{"thank you for listening", "see you next week"},
         2.0,
         {"thank you for listening see you next week"}},
        {{"the price of bread at the market went up again"}, 1.0, {"market went up again"}},
    };
    TranscriptionService service(std::make_shared<PocketSphinxFileRecognizer>());
    auto heard = [&](const QString& path) {
        QStringList words;
        // The same service runs every job, so the spin after each job lets its reset land before
        // the next one.
        for (const TranscriptBlock& block : TestSupport::await(service.transcribe(path, "en"), 120'000)) {
            for (const WordTimestamp& word : block.words) {
                words.append(word.text.trimmed());
            }
        }
        TestSupport::spin(20); // the job's reset
        return words.join(' ');
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString take =
            makeSpeech(folder, QStringLiteral("take-%1").arg(index), c.phrases, c.gap, 1.0, 48000, 2);
        const QString converted = folder + QStringLiteral("/take-%1-16k.wav").arg(index++);
        TestSupport::run("sox", {"-R", take, "-r", "16000", "-c", "1", converted});
        const QString ours = heard(take);
        SCOPED_TRACE(ours.toStdString());
        // Our 48 kHz stereo take must be heard word for word as the sox 16 kHz mono conversion is
        // heard.
        EXPECT_EQ(ours.toStdString(), heard(converted).toStdString());
        qsizetype from = 0;
        for (const QString& run : c.heard) {
            // Padding both strings with spaces makes each run match only whole words.
            const qsizetype at = (QLatin1Char(' ') + ours + QLatin1Char(' '))
                                     .indexOf(QLatin1Char(' ') + run + QLatin1Char(' '), from);
            EXPECT_GE(at, 0) << run.toStdString();
            // from never moves back, so each run has to be found at or after the previous one.
            from = std::max<qsizetype>(from, at);
        }
    }
}

// The built-in recogniser knows English alone: a Japanese project is heard as English, and the status says
// so.
TEST(TranscriptionServiceSpeechTest, japaneseIsHeardByTheEnglishRecogniserAndTheStatusSaysSo) {
    TestSupport::ScopedTestRoot root;
    const QString folder = TestSupport::makeTemporaryFolder("ja");
    const QString path = writeTone(folder + "/tone.wav", 1.0);
    // The recogniser is kept in a variable so heardLanguageNote can be called on it after the job.
    auto recognizer = std::make_shared<PocketSphinxFileRecognizer>();
    TranscriptionService service(recognizer);
    QStringList statuses;
    QObject::connect(&service, &TranscriptionService::statusTextChanged,
                     [&] { statuses.append(service.statusText()); });
    const auto blocks = TestSupport::await(service.transcribe(path, "ja"), 120'000);
    TestSupport::spin(50);
    EXPECT_FALSE(blocks.isEmpty()); // at least the silence that covers the file
    EXPECT_TRUE(statuses.contains("文字起こし中…(オンデバイス音声認識・英語)"))
        << statuses.join('|').toStdString();
    EXPECT_EQ(TranscriptionService::heardLanguageNote(*recognizer, "ja"),
              "この端末には日本語の音声認識エンジンがないため、英語として聞き取ります。");
}

TEST(TranscriptionServiceLiveKit, theEngineIsMadeOnceKeptUntilClearedAndAFailureKeepsNothing) {
    TestSupport::ScopedTestRoot root;
    auto engine = std::make_shared<ScriptedLiveSpeechEngine>();
    // Atomic because the factory may be called from a thread other than the test's.
    std::atomic<int> made{0};
    std::atomic<bool> fail{true};
    QList<LiveSpeechEngineConfiguration> configurations;
    TranscriptionService service(
        std::make_shared<ScriptedFileRecognizer>(),
        [&](const LiveSpeechEngineConfiguration& c) -> std::shared_ptr<LiveSpeechEngine> {
            configurations.append(c);
            ++made;
            if (fail) {
                throw SpeechRecognizerError::modelUnavailable(c.modelFolder);
            }
            return engine;
        });
    // The first factory call throws; the error passes through sharedLiveKit and nothing is cached.
    EXPECT_THROW(service.sharedLiveKit(), SpeechRecognizerError);
    EXPECT_FALSE(service.liveKit());
    fail = false;
    EXPECT_EQ(service.sharedLiveKit(), engine);
    // The loader returns the cached engine without calling the factory again.
    EXPECT_EQ(service.liveKitLoader()(), engine);
    // Two factory calls so far: the failed one and the successful one.
    EXPECT_EQ(made, 2);
    service.clearLiveKit();
    EXPECT_FALSE(service.liveKit());
    EXPECT_EQ(service.sharedLiveKit(), engine);
    // After clearLiveKit, sharedLiveKit builds a new engine, the third factory call.
    EXPECT_EQ(made, 3);
    ASSERT_FALSE(configurations.isEmpty());
    // The configuration asks for the small model in the application support huggingface folder.
    EXPECT_EQ(configurations.last().modelSize, "small");
    EXPECT_EQ(configurations.last().modelFolder, AppPaths::applicationSupportFolder() + "/huggingface");
}

TEST(TranscriptionServiceLiveKit, releasingTheEnginesDropsTheLiveOneAndTheFileRecognisersModels) {
    TestSupport::ScopedTestRoot root;
    auto recognizer = std::make_shared<ScriptedFileRecognizer>();
    std::atomic<int> made{0};
    TranscriptionService service(recognizer, [&](const LiveSpeechEngineConfiguration&) {
        ++made;
        return std::make_shared<ScriptedLiveSpeechEngine>();
    });
    // With nothing loaded yet there is nothing to drop, and nothing is made by the release.
    service.releaseEngines();
    EXPECT_FALSE(service.liveKit());
    // The file recogniser is asked to release its models even when no live engine was ever made.
    EXPECT_EQ(recognizer->releaseRequests(), 1);
    EXPECT_EQ(made, 0);

    const std::shared_ptr<LiveSpeechEngine> first = service.sharedLiveKit();
    const std::weak_ptr<LiveSpeechEngine> watched = first;
    service.releaseEngines();
    EXPECT_FALSE(service.liveKit());
    EXPECT_EQ(recognizer->releaseRequests(), 2);
    // A holder of the old engine keeps it; the service no longer does.
    EXPECT_FALSE(watched.expired());
    EXPECT_NE(service.sharedLiveKit(), first);
    // One engine from the first sharedLiveKit and one from the call after the release.
    EXPECT_EQ(made, 2);
}

TEST(TranscriptionServiceLiveKit, aModelFolderLeftInDocumentsMovesToApplicationSupportOnce) {
    TestSupport::ScopedTestRoot root;
    const QString old = AppPaths::documentsFolder() + "/huggingface/models";
    ASSERT_TRUE(QDir().mkpath(old));
    QFile marker(old + "/marker");
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // modelsBase moves a models folder found in documents into application support as it computes
    // the path.
    const QString base = TranscriptionService::modelsBase();
    EXPECT_EQ(base, AppPaths::applicationSupportFolder() + "/huggingface");
    EXPECT_TRUE(QFile::exists(base + "/models/marker"));
    // The old documents folder no longer exists after the move.
    EXPECT_FALSE(QFile::exists(old));
    // A folder in both places: the one in Application Support wins, the other is left alone.
    ASSERT_TRUE(QDir().mkpath(old));
    // A second call with both folders present returns the same base and neither moves nor deletes
    // the documents copy.
    EXPECT_EQ(TranscriptionService::modelsBase(), base);
    EXPECT_TRUE(QFile::exists(base + "/models/marker"));
    EXPECT_TRUE(QFileInfo(old).isDir());
}
