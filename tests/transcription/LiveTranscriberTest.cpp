/*
 * Drives a LiveTranscriber with synthetic sine captures against a scripted live speech engine. The
 * tests check that pending audio becomes chunks, that each chunk's segments become cleaned lines
 * named after the loudest microphone, and that the status text follows the engine's loading. They
 * also check how finish() and a second begin() treat work already in flight. The fixture wires a
 * TranscriptionService whose factory hands out one shared scripted engine and sets a 20 ms loop.
 * The tests wait by polling while the event loop turns, so queued results reach the main thread.
 */
#include "transcription/LiveTranscriber.h"

#include "platform/ScriptedSpeech.h"
#include "platform/SpeechRecognizerError.h"
#include "support/AwaitFuture.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

using namespace std::chrono_literals;

// Checks the condition before the deadline, so a condition that already holds returns true at
// once. Each 5 ms spin lets queued signals from the transcriber's loop be handled.
bool waitFor(const std::function<bool()>& condition, int ms = 10'000) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        TestSupport::spin(5);
    }
    return true;
}

// Every scripted result reports Japanese, whatever the segments say.
LiveSpeechResult resultOf(QList<LiveSpeechSegment> segments) {
    LiveSpeechResult result;
    result.segments = std::move(segments);
    result.language = "ja";
    return result;
}

// Feeds `seconds` of a take in capture-sized buffers: a sine on every channel with the given amplitudes.
class Capture {
public:
    // m_frame runs on across feed() calls, so a second feed continues both the sine's phase and
    // the take's clock: after feed(3.0) the next buffer is stamped 3.0 s.
    Capture(LiveTranscriber& transcriber, double rate, int channels)
        : m_transcriber(transcriber), m_rate(rate), m_channels(channels) {}

    // Feeds `seconds` of tones in buffers of at most `blockFrames` (one buffer arrives whole, so the loop
    // never sees part of it).
    void feed(double seconds, const std::vector<float>& amplitudes, int64_t blockFrames = 4096) {
        // Frames are rounded from seconds: 5.9 s at 48000 Hz is 283200 frames.
        const int64_t total = int64_t(std::llround(seconds * m_rate));
        // One buffer is filled again for every block; setFrameLength shrinks the last, shorter
        // block instead of a new buffer being made.
        AudioBuffer buffer(m_channels, int(blockFrames), m_rate);
        for (int64_t done = 0; done < total;) {
            const int64_t n = std::min<int64_t>(blockFrames, total - done);
            for (int c = 0; c < m_channels; ++c) {
                for (int64_t i = 0; i < n; ++i) {
                    // amplitudes needs one entry per capture channel; every channel carries the
                    // same 300 Hz tone, only louder or softer.
                    buffer.channel(c)[i] =
                        amplitudes[size_t(c)] *
                        float(std::sin(2 * std::numbers::pi * 300 * double(m_frame + i) / m_rate));
                }
            }
            buffer.setFrameLength(n);
            // Each buffer is stamped with the time of its first frame on the take's clock.
            m_transcriber.ingest(buffer, double(m_frame) / m_rate);
            m_frame += n;
            done += n;
        }
    }

private:
    LiveTranscriber& m_transcriber;
    double m_rate;
    int m_channels;
    int64_t m_frame = 0;
};

// Members are built in order: engine before the service whose factory holds it. The transcriber is
// declared last, so it is destroyed before the service it points to.
class LiveTranscriberTest : public ::testing::Test {
protected:
    void SetUp() override {
        transcriber.setService(&service);
        transcriber.setLoopInterval(20ms);
    }

    TestSupport::ScopedTestRoot root;
    std::shared_ptr<ScriptedLiveSpeechEngine> engine = std::make_shared<ScriptedLiveSpeechEngine>();
    TranscriptionService service{std::make_shared<ScriptedFileRecognizer>(),
                                 ScriptedLiveSpeechEngine::factory(engine)};
    LiveTranscriber transcriber;
};

} // namespace

TEST_F(LiveTranscriberTest, chunksBecomeCleanedLinesWithTheSpeakingMicrophone) {
    // Of these four segments only the first and last become lines. The token markup is stripped
    // from the first. A segment that is only the sign-off phrase is dropped, as is one of tokens
    // and spaces alone. A segment that merely contains the phrase stays.
    engine->enqueueResults({resultOf({
        {0.5, 2.0, "<|ja|><|0.00|>こんにちは<|2.00|>", {}},
        {2.0, 2.5, " ご視聴ありがとうございました。 ", {}},
        {2.5, 3.0, "<|3.00|>  <|3.50|>", {}},
        {4.0, 5.5, "元気です、ご視聴ありがとうございました", {}},
    })});
    // This is the second engine call's result; results are handed out in queue order.
    engine->enqueueResults({resultOf({{1.0, 2.0, "二つ目", {}}})});
    // Microphones on input channels 2 and 0 of a three-channel input; channel 1 is not a microphone.
    transcriber.begin(48000, {2, 0}, {"Aさん", "Bさん"}, "ja");
    EXPECT_TRUE(transcriber.isActive());
    EXPECT_EQ(transcriber.statusText(), "モデルを準備中…");
    ASSERT_TRUE(waitFor([&] { return transcriber.statusText() == "ライブ文字起こし中"; }));

    Capture capture(transcriber, 48000, 3);
    // Input 1 is loudest of all but is not in the microphone list, so the choice is only between
    // inputs 2 and 0.
    capture.feed(3.0, {0.1f, 0.9f, 0.5f}); // input 2 (Aさん) loud
    capture.feed(3.0, {0.6f, 0.9f, 0.1f}); // input 0 (Bさん) loud
    // Six seconds pending reaches the chunk length, so one engine call takes all of it, resampled
    // to 16 kHz.
    ASSERT_TRUE(waitFor([&] { return transcriber.lineCount() == 2; }));
    const auto& lines = transcriber.lines();
    EXPECT_EQ(lines[0].text, "こんにちは");
    // A line's time is the chunk's start on the take's clock (0 here) plus the segment's start.
    EXPECT_DOUBLE_EQ(lines[0].time, 0.5);
    EXPECT_EQ(lines[0].channelIndex, 0);
    EXPECT_EQ(lines[0].channelName, "Aさん");
    EXPECT_EQ(lines[1].text, "元気です、ご視聴ありがとうございました");
    EXPECT_EQ(lines[1].channelIndex, 1);
    EXPECT_EQ(lines[1].channelName, "Bさん");
    ASSERT_EQ(engine->calls().size(), 1);
    EXPECT_NEAR(double(engine->calls().first().sampleCount), 96000, 2); // 6 s at 16 kHz
    EXPECT_EQ(engine->calls().first().options, LiveDecodingOptions::captions("ja"));

    // 5.9 s waits; at 6 s all pending audio is one chunk, placed after the first.
    capture.feed(5.9, {0.5f, 0, 0});
    // Gives the 20 ms loop several turns to show that 5.9 s is not yet sent.
    TestSupport::spin(150);
    EXPECT_EQ(engine->calls().size(), 1);
    EXPECT_NEAR(double(transcriber.pendingSampleCount()), 5.9 * 48000, 1);
    capture.feed(0.2, {0.5f, 0, 0}, 9600); // one buffer: 5.9 s pending becomes 6.1 s at once
    ASSERT_TRUE(waitFor([&] { return transcriber.lineCount() == 3; }));
    // The chunk starts at 6.0 s on the take's clock, and its segment starts at 1.0 s, making 7.0.
    EXPECT_DOUBLE_EQ(transcriber.lines()[2].time, 7.0);
    EXPECT_NEAR(double(engine->calls().last().sampleCount), 6.1 * 16000, 2);

    transcriber.finish();
    EXPECT_FALSE(transcriber.isActive());
    EXPECT_EQ(transcriber.statusText(), "");
    // After finish(), ingest() takes nothing in.
    capture.feed(1.0, {0.5f, 0, 0});
    EXPECT_EQ(transcriber.pendingSampleCount(), 0);
    EXPECT_EQ(transcriber.lineCount(), 3); // lines outlive the take
}

TEST_F(LiveTranscriberTest, aSingleMicrophoneNamesNoChannelAndSixteenKilohertzIsTakenAsItIs) {
    engine->enqueueResults({resultOf({{0.0, 1.0, "ひとり", {}}})});
    transcriber.begin(16000, {0}, {"Aさん"}, "ja");
    Capture capture(transcriber, 16000, 1);
    capture.feed(6.0, {0.5f});
    ASSERT_TRUE(waitFor([&] { return transcriber.lineCount() == 1; }));
    // With one microphone, both the line channel index and the line channel name stay unset.
    EXPECT_FALSE(transcriber.lines()[0].channelIndex);
    EXPECT_FALSE(transcriber.lines()[0].channelName);
    // At 16 kHz nothing is resampled, so the count is exact rather than near.
    EXPECT_EQ(engine->calls().first().sampleCount, 96000);
    transcriber.finish();
}

TEST_F(LiveTranscriberTest, anEngineThatCannotLoadStopsIntakeSoNothingPilesUp) {
    // This test builds its own transcriber and service, because the fixture's factory always
    // succeeds.
    LiveTranscriber failing;
    TranscriptionService broken(
        std::make_shared<ScriptedFileRecognizer>(),
        ScriptedLiveSpeechEngine::factory(
            engine, std::make_exception_ptr(SpeechRecognizerError::modelUnavailable("x"))));
    failing.setService(&broken);
    failing.setLoopInterval(20ms);
    failing.begin(48000, {0}, {}, "ja");
    ASSERT_TRUE(waitFor([&] { return failing.statusText() == "モデルを読み込めませんでした"; }));
    EXPECT_TRUE(failing.isActive()); // until finish()
    Capture capture(failing, 48000, 1);
    // While the engine cannot load, 30 s of input leaves nothing pending.
    capture.feed(30.0, {0.5f});
    EXPECT_EQ(failing.pendingSampleCount(), 0);
    EXPECT_FALSE(broken.liveKit()); // no engine kept, the next take tries again
    failing.finish();
    EXPECT_EQ(failing.statusText(), "");
}

TEST_F(LiveTranscriberTest, aNewTakeCancelsThePreviousLoopAndItsLinesStayOut) {
    QSemaphore entered;
    QSemaphore release;
    std::atomic<int> call{0};
    // Only the first engine call blocks. It holds the old loop inside the engine until the second
    // take has begun.
    engine->setBeforeReturn([&] {
        if (call++ == 0) {
            entered.release();
            release.acquire();
        }
    });
    engine->enqueueResults({resultOf({{0.0, 1.0, "古いテイク", {}}})});
    engine->enqueueResults({resultOf({{0.0, 1.0, "新しいテイク", {}}})});

    transcriber.begin(48000, {0}, {}, "ja");
    Capture first(transcriber, 48000, 1);
    first.feed(6.0, {0.5f});
    // tryAcquire takes the hook's release, so this holds once the first call has entered the
    // engine.
    ASSERT_TRUE(waitFor([&] { return entered.tryAcquire(); }));

    transcriber.begin(48000, {0}, {}, "ja"); // no finish() in between
    // Lets the old call return the first queued result, which belongs to a take that has been
    // replaced.
    release.release();
    Capture second(transcriber, 48000, 1);
    second.feed(6.0, {0.5f});
    ASSERT_TRUE(waitFor([&] { return transcriber.lineCount() >= 1; }));
    // Leaves time for a late line from the old call to show up, had it been let through.
    TestSupport::spin(150);
    ASSERT_EQ(transcriber.lineCount(), 1);
    EXPECT_EQ(transcriber.lines()[0].text, "新しいテイク");
    EXPECT_EQ(engine->calls().size(), 2); // the old loop took nothing of the new take
    transcriber.finish();
}

TEST_F(LiveTranscriberTest, linesOfAChunkInFlightAtFinishStillArrive) {
    QSemaphore entered;
    QSemaphore release;
    // Every engine call blocks until released, so finish() comes while the chunk is still being
    // decoded.
    engine->setBeforeReturn([&] {
        entered.release();
        release.acquire();
    });
    engine->enqueueResults({resultOf({{0.0, 1.0, "最後のひとこと", {}}})});
    transcriber.begin(48000, {0}, {}, "ja");
    Capture capture(transcriber, 48000, 1);
    capture.feed(6.0, {0.5f});
    ASSERT_TRUE(waitFor([&] { return entered.tryAcquire(); }));
    transcriber.finish();
    release.release();
    // The result returned after finish() still becomes a line.
    ASSERT_TRUE(waitFor([&] { return transcriber.lineCount() == 1; }));
    EXPECT_EQ(transcriber.lines()[0].text, "最後のひとこと");
    EXPECT_FALSE(transcriber.isActive());
}

TEST_F(LiveTranscriberTest, finishWhileTheEngineLoadsNeverShowsTheRunningStatus) {
    QSemaphore release;
    // The factory blocks until released, so finish() runs while the engine is still loading.
    TranscriptionService slow(std::make_shared<ScriptedFileRecognizer>(),
                              [&](const LiveSpeechEngineConfiguration&) -> std::shared_ptr<LiveSpeechEngine> {
                                  release.acquire();
                                  return engine;
                              });
    LiveTranscriber live;
    live.setService(&slow);
    live.setLoopInterval(20ms);
    QStringList statuses;
    QObject::connect(&live, &LiveTranscriber::statusTextChanged, [&] { statuses.append(live.statusText()); });
    live.begin(48000, {0}, {}, "ja");
    live.finish();
    release.release();
    // Once the service holds the engine, loading has ended; the spin then leaves room for any late
    // status change.
    ASSERT_TRUE(waitFor([&] { return bool(slow.liveKit()); }));
    TestSupport::spin(100);
    // Only two status changes occur, preparing and empty; the running status never appears.
    EXPECT_EQ(statuses, (QStringList{"モデルを準備中…", ""}));
    EXPECT_EQ(live.statusText(), "");
}

TEST_F(LiveTranscriberTest, beginDoesNothingWhenDisabledOrWithoutAService) {
    engine->enqueueResults({resultOf({{0.0, 1.0, "残る", {}}})});
    transcriber.begin(16000, {0}, {}, "ja");
    Capture(transcriber, 16000, 1).feed(6.0, {0.5f});
    ASSERT_TRUE(waitFor([&] { return transcriber.lineCount() == 1; }));
    transcriber.finish();

    transcriber.setEnabled(false);
    transcriber.begin(16000, {0}, {}, "ja");
    EXPECT_FALSE(transcriber.isActive());
    // A begin() that is refused leaves the earlier take's lines in place.
    EXPECT_EQ(transcriber.lineCount(), 1);

    // A transcriber with no service cannot begin at all.
    LiveTranscriber orphan;
    orphan.begin(16000, {0}, {}, "ja");
    EXPECT_FALSE(orphan.isActive());
    EXPECT_EQ(orphan.statusText(), "");
}

TEST(LiveTranscriberHelpers, dominantChannelTextCleaningAndResampling) {
    using Entry = LiveTranscriber::LevelEntry;
    // Each entry is a time paired with one level for each microphone.
    const std::vector<Entry> history{{0.0, {0.2f, 0.2f}}, {1.0, {0.1f, 0.3f}}, {5.0, {0.9f, 0.0f}}};
    EXPECT_EQ(LiveTranscriber::dominantChannel(history, 0.0, 0.05), 0); // a tie goes to the first
    // Both entries count, and channel 1 is the louder in them.
    EXPECT_EQ(LiveTranscriber::dominantChannel(history, 0.1, 1.0), 1);  // 0.1 − 0.1 reaches the entry at 0
    // No entry lies within reach of the window between 2 and 3 s.
    EXPECT_FALSE(LiveTranscriber::dominantChannel(history, 2.0, 3.0));
    // All-silent levels name no channel.
    EXPECT_FALSE(LiveTranscriber::dominantChannel({{0.0, {0.0f, 0.0f}}}, 0, 1));
    // A single channel names no channel, as with one microphone.
    EXPECT_FALSE(LiveTranscriber::dominantChannel({{0.0, {0.7f}}}, 0, 1));

    EXPECT_EQ(LiveTranscriber::cleanedText("<|ja|><|transcribe|><|0.00|> こんにちは <|1.20|>"), "こんにちは");
    // Only the tokens are removed: ordinary angle brackets stay.
    EXPECT_EQ(LiveTranscriber::cleanedText("a <b> c"), "a <b> c");

    std::vector<float> samples(48000, 0.25f);
    // Input already at 16 kHz comes back at its own length.
    const auto same = LiveTranscriber::resampleTo16k(std::span<const float>(samples.data(), 16000), 16000);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->size(), 16000u);
    const auto down = LiveTranscriber::resampleTo16k(samples, 48000);
    ASSERT_TRUE(down);
    EXPECT_NEAR(double(down->size()), 16000, 2);
    // A negative rate gives no result rather than samples.
    EXPECT_FALSE(LiveTranscriber::resampleTo16k(samples, -1));
}
