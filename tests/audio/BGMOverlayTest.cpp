// The background-music overlay: where music lands, fades, looping, channel mapping and ducking, checked at
// known sample positions and against a straightforward reference of the ducking rule.

#include "audio/BGMOverlay.h"

#include "AudioTestUtil.h"
#include "support/TestSupport.h"

#include <QDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace AudioTest;

namespace {

// 8000 Hz with times that are multiples of 1/64 s (125 frames), so every boundary is an exact frame.
constexpr int kRate = 8000;
// Clip times below are multiples of this step, so 4 × kStep is exactly 500 frames and 8 × kStep
// exactly 1000 frames.
constexpr double kStep = 1.0 / 64.0;

// Each test gets a fresh temporary folder with an Audio subfolder; that subfolder is handed to
// every BGMOverlay, and clip file names are given relative to it.
class BGMOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = TestSupport::makeTemporaryFolder(QStringLiteral("bgm"));
        audio = root + QStringLiteral("/Audio");
        // mkpath also creates any missing parent, so this succeeds even if the temporary folder
        // itself is not there yet.
        QDir().mkpath(audio);
    }
    // Source frame k of channel c holds (k + 1) × 1e-4 + c × 0.1: every frame can be told apart.
    QString writeRamp(const QString& name, int frames, int channels = 1) {
        // All channels get the same length, as writeWav requires.
        Channels data(size_t(channels), std::vector<float>(size_t(frames), 0.0f));
        for (int c = 0; c < channels; ++c) {
            for (int k = 0; k < frames; ++k) {
                // For example, frame 0 of channel 1 holds 1e-4 + 0.1 = 0.1001, and frame 1999 of
                // channel 0 holds 0.2. Values stay well inside ±1 for the sizes used here.
                data[size_t(c)][size_t(k)] = float((k + 1) * 1e-4 + c * 0.1);
            }
        }
        // The default of 32-bit float keeps these values exact enough for EXPECT_FLOAT_EQ.
        writeWav(audio + QStringLiteral("/") + name, data, kRate);
        // Only the bare name is returned, because clips name their file inside the Audio folder.
        return name;
    }
    QString writeConstant(const QString& name, int frames, float value) {
        writeWav(audio + QStringLiteral("/") + name, Channels{std::vector<float>(size_t(frames), value)},
                 kRate);
        return name;
    }
    // Repeats writeRamp's arithmetic, so an expected value is the same float that was written.
    static float ramp(int64_t k, int c = 0) { return float((k + 1) * 1e-4 + c * 0.1); }

    QString root;
    QString audio;
};

// Every other BGMClip field keeps its default (gain, fades, looping, ducking).
BGMClip clip(const QString& file, double start, double duration) {
    BGMClip c;
    c.fileName = file;
    c.startTime = start;
    c.duration = duration;
    return c;
}

// Planar test buffer: per-channel storage plus the array of channel pointers that mix() writes
// into. It starts at `value` (silence by default), so anything non-zero afterwards was added by
// the overlay.
struct Block {
    Channels data;
    std::vector<float*> pointers;
    Block(int channels, int frames, float value = 0)
        : data(size_t(channels), std::vector<float>(size_t(frames), value)) {
        for (auto& ch : data) {
            // These pointers stay valid only while `data` keeps its vectors; a test that assigns a
            // new `data` must rebuild them.
            pointers.push_back(ch.data());
        }
    }
    float* const* ptr() { return pointers.data(); }
    float at(int c, int64_t i) const { return data[size_t(c)][size_t(i)]; }
};

// Source frame 0 must land on clip frame 125, and the clip's last frame is the one before frame
// 625.
TEST_F(BGMOverlayTest, clipLandsBetweenCeilingOfStartAndFloorOfEnd) {
    const QString file = writeRamp(QStringLiteral("m.wav"), 2000);
    BGMOverlay overlay(audio);
    Block block(1, 1000);
    // Starts at frame 125 and ends at frame 625, read from its start.
    overlay.mix(block.ptr(), 1, 1000, 0, kRate, {clip(file, kStep, 4 * kStep)}, 1.0f);
    EXPECT_EQ(block.at(0, 124), 0.0f);
    EXPECT_FLOAT_EQ(block.at(0, 125), ramp(0));
    EXPECT_FLOAT_EQ(block.at(0, 624), ramp(499));
    EXPECT_EQ(block.at(0, 625), 0.0f);

    // A clip that began before the block is read from the middle.
    BGMOverlay later(audio);
    Block second(1, 100);
    // This block starts at 2 × kStep = frame 250, which is 125 frames into the clip, so its first
    // sample is source frame 125 and its 100th is frame 224.
    later.mix(second.ptr(), 1, 100, 2 * kStep, kRate, {clip(file, kStep, 4 * kStep)}, 1.0f);
    EXPECT_FLOAT_EQ(second.at(0, 0), ramp(125));
    EXPECT_FLOAT_EQ(second.at(0, 99), ramp(224));
}

TEST_F(BGMOverlayTest, loopingWrapsSeamlesslyAndAShortSourceEndsAClipThatDoesNotLoop) {
    const QString file = writeRamp(QStringLiteral("short.wav"), 300);
    // The clip is 8 × kStep = 1000 frames long over a 300-frame source; with looping the source
    // should restart at clip frames 300, 600 and 900.
    BGMClip looping = clip(file, 0, 8 * kStep); // 1000 frames from a 300-frame source
    looping.loops = true;
    BGMClip once = clip(file, 0, 8 * kStep);
    for (bool loops : {true, false}) {
        SCOPED_TRACE(loops);
        // The same result in one call and in uneven chunks.
        for (int chunk : {1000, 77}) {
            BGMOverlay overlay(audio);
            Block block(1, 1000);
            // With chunk 77 this makes twelve calls of 77 frames and a last call of 76, so the
            // overlay's position must carry across calls that split a loop boundary.
            for (int at = 0; at < 1000; at += chunk) {
                const int n = std::min(chunk, 1000 - at);
                // Each call writes into its own slice of the block and is told that slice's start
                // time (at / kRate).
                float* p[1] = {block.data[0].data() + at};
                overlay.mix(p, 1, n, double(at) / kRate, kRate, {loops ? looping : once}, 1.0f);
            }
            for (int i : {0, 299, 300, 599, 600, 998}) { // 999 may fall to the floor of an inexact clip end
                // Frames 300 and 600 are where a looping clip wraps back to ramp(0); a clip that
                // does not loop falls silent once its 300 source frames are used up.
                const float expected = loops ? ramp(i % 300) : (i < 300 ? ramp(i) : 0.0f);
                EXPECT_FLOAT_EQ(block.at(0, i), expected) << "frame " << i << " chunk " << chunk;
            }
        }
    }
}

TEST_F(BGMOverlayTest, channelMappingFollowsOutputAndSourceChannels) {
    struct Case {
        int out;
        int source;
    };
    // Covers a downmix to mono, an upmix from mono, a straight copy, and more outputs than source
    // channels.
    for (Case c : {Case{1, 2}, Case{2, 1}, Case{2, 2}, Case{3, 2}}) {
        SCOPED_TRACE(QStringLiteral("%1 from %2").arg(c.out).arg(c.source).toStdString());
        const QString file = writeRamp(QStringLiteral("m%1.wav").arg(c.source), 200, c.source);
        BGMOverlay overlay(audio);
        Block block(c.out, 100);
        // The clip lasts 1 s, but only the first 100 of its 200 source frames fall in this block,
        // so no looping or end-of-source case comes into play.
        overlay.mix(block.ptr(), c.out, 100, 0, kRate, {clip(file, 0, 1)}, 1.0f);
        for (int k : {0, 50, 99}) {
            if (c.out == 1) {
                float sum = 0;
                for (int s = 0; s < c.source; ++s) {
                    sum += ramp(k, s);
                }
                // Mono output takes the mean of the source channels; at k = 0 from two channels
                // that is (1e-4 + 0.1001) / 2 = 0.0501.
                EXPECT_FLOAT_EQ(block.at(0, k), sum / float(c.source));
            } else {
                for (int o = 0; o < c.out; ++o) {
                    // Each output channel takes the source channel of the same index, and the last
                    // source channel repeats for any extra outputs, so a third output fed from two
                    // source channels copies channel 1.
                    EXPECT_FLOAT_EQ(block.at(o, k), ramp(k, std::min(o, c.source - 1)));
                }
            }
        }
    }
}

TEST_F(BGMOverlayTest, fadesAreLinearOnTheClipTimeline) {
    const QString file = writeConstant(QStringLiteral("c.wav"), 16000, 0.5f);
    struct Case {
        const char* name;
        double duration, fadeIn, fadeOut;
        int frame;
        float expected; // the gain at that frame, before the source's 0.5
    };
    // Fade-ins and fade-outs of 0.25 s are 2000 frames long, so frame 1000 is half-way. In the
    // triangle cases the 2000-frame clip is wholly covered by both fades: at frame 1000 both terms
    // are 0.5, and at frame 500 the fade-in gives 0.25 while the fade-out gives 0.75. The smaller
    // term wins, so the peak is 0.5, not 1.
    const Case cases[] = {
        {"first frame of a fade-in gets nothing", 1.0, 0.25, 0, 0, 0.0f},
        {"half-way up the fade-in", 1.0, 0.25, 0, 1000, 0.5f},
        {"fade-in done", 1.0, 0.25, 0, 2000, 1.0f},
        {"half-way down the fade-out", 1.0, 0, 0.25, 7000, 0.5f},
        {"a fade of 0.01 s is no fade", 1.0, 0.01, 0.01, 0, 1.0f},
        {"triangle: peak where both terms meet", 0.25, 0.25, 0.25, 1000, 0.5f},
        {"triangle rises with the fade-in", 0.25, 0.25, 0.25, 500, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BGMOverlay overlay(audio);
        Block block(1, 8000);
        BGMClip music = clip(file, 0, c.duration);
        music.fadeIn = c.fadeIn;
        music.fadeOut = c.fadeOut;
        music.gain = 0.8;
        overlay.mix(block.ptr(), 1, 8000, 0, kRate, {music}, 0.5f);
        // Source 0.5 × clip gain 0.8 × overlay gain 0.5 gives 0.2 at full level.
        EXPECT_NEAR(block.at(0, c.frame), 0.5f * 0.8f * 0.5f * c.expected, 1e-6);
    }
}

TEST_F(BGMOverlayTest, clipsThatAddNothing) {
    const QString file = writeConstant(QStringLiteral("c.wav"), 8000, 0.5f);
    // The file really exists one level above the Audio folder, so the clip naming it must be
    // refused even though the file is there.
    writeConstant(QStringLiteral("../outside.wav"), 8000, 0.5f); // beside the audio folder
    BGMClip muted = clip(file, 0, 1);
    muted.isMuted = true;
    BGMClip quiet = clip(file, 0, 1);
    quiet.gain = 0.0001;
    // Each list must leave the buffer at exact zero: a muted clip, a gain of 0.0001, a 0.01 s
    // clip, a path outside the folder, a file that does not exist, and starts or durations far
    // beyond any block.
    const QList<BGMClip> nothing[] = {
        {muted},
        {quiet},
        {clip(file, 0, 0.01)},
        {clip(QStringLiteral("../outside.wav"), 0, 1)},
        {clip(QStringLiteral("missing.wav"), 0, 1)},
        {clip(file, 1e300, 1)},
        {clip(file, -1e300, 2e300)},
    };
    for (const QList<BGMClip>& clips : nothing) {
        BGMOverlay overlay(audio);
        Block block(2, 400);
        overlay.mix(block.ptr(), 2, 400, 0, kRate, clips, 1.0f);
        for (int c = 0; c < 2; ++c) {
            for (float v : block.data[size_t(c)]) {
                // ASSERT stops at the first non-zero sample; the message names which clip produced
                // it.
                ASSERT_EQ(v, 0.0f) << clips.first().fileName.toStdString();
            }
        }
    }
    // A missing file does not stop the other clips.
    BGMOverlay overlay(audio);
    Block block(1, 10);
    // With default settings and a gain of 1, the constant 0.5 arrives unchanged even though the
    // missing file comes first in the list.
    overlay.mix(block.ptr(), 1, 10, 0, kRate, {clip(QStringLiteral("missing.wav"), 0, 1), clip(file, 0, 1)},
                1.0f);
    EXPECT_FLOAT_EQ(block.at(0, 5), 0.5f);
}

// The ducking rule written out plainly: the envelope over the per-frame peak, presence, and the factor.
std::vector<float> referenceDuckedGain(const Channels& programme, double rate, float duckAmount, float* env) {
    // The envelope is a one-pole follower with time constants of 10 ms when rising and 280 ms when
    // falling. At 8000 Hz the coefficients are exp(−1/80) ≈ 0.988 and exp(−1/2240) ≈ 0.99955.
    const float attack = float(std::exp(-1.0 / (rate * 0.01)));
    const float release = float(std::exp(-1.0 / (rate * 0.28)));
    std::vector<float> gains;
    // Walks the frames of channel 0; all programme channels must be at least this long.
    for (size_t i = 0; i < programme[0].size(); ++i) {
        float peak = 0;
        for (const auto& ch : programme) {
            peak = std::max(peak, std::fabs(ch[i]));
        }
        *env = peak + (*env - peak) * (*env < peak ? attack : release);
        // Presence is 0 at an envelope of 0.015 or below and 1 at 0.08 or above, linear between;
        // an envelope of 0.0475 gives 0.5.
        const float p = std::clamp((*env - 0.015f) / 0.065f, 0.0f, 1.0f);
        // With full presence the factor is 1 − 0.82 × duckAmount: 0.426 for 0.7, and −0.066 for
        // 1.3, which the checks below treat as silence.
        gains.push_back((p * duckAmount) * -0.82f + 1.0f);
    }
    return gains;
}

TEST_F(BGMOverlayTest, musicDucksUnderSpeechAndReturnsOverTheRelease) {
    const QString file = writeConstant(QStringLiteral("c.wav"), 80000, 0.25f);
    // Speech (a 0.4 peak, alternating sign) from 0.25 s to 1 s, silence before and after; 2 s in chunks.
    constexpr int kFrames = 16000;
    Channels programme(2, std::vector<float>(kFrames, 0.0f));
    for (int i = 2000; i < 8000; ++i) {
        // Channel 0 carries the ±0.4 peak that drives the envelope; channel 1 holds a steady 0.1,
        // so the music added to it can be isolated by subtracting 0.1.
        programme[0][size_t(i)] = (i % 2 ? 0.4f : -0.4f);
        programme[1][size_t(i)] = 0.1f;
    }
    // A duck of 0 never ducks, and a duck of 1.3 pushes the factor below zero under speech.
    for (float duck : {0.7f, 0.0f, 1.3f}) {
        SCOPED_TRACE(duck);
        BGMClip music = clip(file, 0, 10);
        music.duckAmount = duck;
        BGMClip faded = clip(file, 0, 2); // fades in over the first half second and out over the last
        faded.duckAmount = duck;
        faded.fadeIn = 0.5;
        faded.fadeOut = 0.5;
        faded.gain = 2;
        BGMOverlay overlay(audio);
        Block block(2, kFrames);
        // The programme is copied in first: the overlay adds music onto the buffer's existing
        // contents, and the ducking is checked against that programme.
        block.data = programme;
        // Assigning `data` replaced the vectors, so the pointers must be taken again.
        block.pointers = {block.data[0].data(), block.data[1].data()};
        // Sixteen calls of 1000 frames; the envelope has to carry over from one call to the next.
        for (int at = 0; at < kFrames; at += 1000) {
            float* p[2] = {block.data[0].data() + at, block.data[1].data() + at};
            overlay.mix(p, 2, 1000, double(at) / kRate, kRate, {music, faded}, 1.0f);
        }
        float env = 0;
        const std::vector<float> gains = referenceDuckedGain(programme, kRate, duck, &env);
        // After all 16000 frames, the overlay's envelope must equal the reference computed from
        // scratch.
        EXPECT_FLOAT_EQ(overlay.duckEnvelope(), env);
        for (int i = 0; i < kFrames; ++i) {
            const double t = double(i) / kRate;
            // The 2 s clip's fade is min(t / 0.5, (2 − t) / 0.5) clamped to [0, 1]; at t = 0.125 s
            // it is 0.25.
            const float fade = float(std::clamp(std::min(t / 0.5, (2 - t) / 0.5), 0.0, 1.0));
            const float music1 = block.at(1, i) - programme[1][size_t(i)];
            const float d = gains[size_t(i)];
            const float expected =
                (d > 0 ? 0.25f * d : 0.0f) + (fade * 2.0f * d > 0 ? 0.25f * (fade * 2.0f * d) : 0.0f);
            ASSERT_NEAR(music1, expected, 1e-6) << "frame " << i;
        }
        // Known points: full level before speech, ducked under it, back to full after the release.
        EXPECT_FLOAT_EQ(block.at(1, 1000), 0.25f + 0.25f * 2 * 0.25f);
        // Above 1 / 0.82 ≈ 1.22, the factor under full presence is negative, so the music is
        // silent.
        const float underSpeech = duck > 1 / 0.82f ? 0.0f : 0.25f * (1 - 0.82f * duck);
        // Frame 7000 (t = 0.875 s) lies inside the speech, with the envelope near 0.4 and the fade
        // at 1, so the total music is u + 2u = 3u.
        EXPECT_NEAR(block.at(1, 7000) - 0.1f, underSpeech * 3, 1e-6);
        // By frame 15999 the envelope has decayed from about 0.4 to 0.4 × exp(−7999/2240) ≈ 0.011,
        // below the 0.015 threshold, so there is no ducking; the faded clip's fade-out is almost
        // at 0.
        EXPECT_NEAR(block.at(1, 15999), 0.25f + 0.25f * 2 * float((2 - 15999.0 / kRate) / 0.5), 1e-6);
    }

    // An empty clip list changes neither the buffer nor the envelope.
    BGMOverlay overlay(audio);
    Block block(1, 100, 0.5f);
    overlay.mix(block.ptr(), 1, 100, 0, kRate, {}, 1.0f);
    // With no clips the envelope stays at its initial 0, as well as the buffer staying untouched.
    EXPECT_EQ(overlay.duckEnvelope(), 0.0f);
    EXPECT_EQ(block.at(0, 0), 0.5f);
}

} // namespace
