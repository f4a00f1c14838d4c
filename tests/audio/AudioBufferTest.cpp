#include "audio/AudioBuffer.h"

#include <gtest/gtest.h>
#include <memory>
#include <utility>

namespace {

std::unique_ptr<AudioBuffer> rampBuffer() {
    auto buffer = std::make_unique<AudioBuffer>(2, 4, 48000);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 4; ++i) {
            buffer->channel(c)[i] = static_cast<float>(c * 10 + i);
        }
    }
    buffer->setFrameLength(3);
    return buffer;
}

void expectRamp(const AudioBuffer& buffer) {
    ASSERT_EQ(buffer.channelCount(), 2);
    EXPECT_EQ(buffer.frameLength(), 3);
    EXPECT_EQ(buffer.sampleRate(), 48000);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(buffer.channel(c)[i], static_cast<float>(c * 10 + i)) << c << "/" << i;
        }
    }
}

} // namespace

// A copied buffer used to keep the original's channel pointers: writing the copy changed the original, and
// reading it after the original was gone read freed memory.
TEST(AudioBufferTest, copiesOwnTheirSamplesAndOutliveTheOriginal) {
    auto original = rampBuffer();
    AudioBuffer constructed(*original);
    AudioBuffer assigned(1, 1);
    assigned = *original;
    constructed.channel(1)[0] = -1.0f;
    EXPECT_EQ(original->channel(1)[0], 10.0f);
    original.reset();
    constructed.channel(1)[0] = 10.0f;
    expectRamp(constructed);
    expectRamp(assigned);
    EXPECT_NE(constructed.channel(0), assigned.channel(0));

    AudioBuffer moved(std::move(constructed));
    expectRamp(moved);
}
