// The export's frame pipeline: pictures drawn on several threads come out in frame order whatever thread
// drew them, a picture handed on as decoded is never drawn into later, a failure of reading or drawing
// reaches the caller, and a pipeline left early stops.

#include "video/export/FramePipeline.h"

#include "video/export/Mp4Output.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

struct Number : FramePipeline::Input {
    explicit Number(int64_t v) : value(v) {}
    int64_t value;
};

// A pipeline whose picture n holds n in its first two luma bytes; `failAt` fails reading or drawing there.
std::unique_ptr<FramePipeline> numbered(int64_t count, int workers, int64_t failAt = -1,
                                        bool failInRead = false) {
    return std::make_unique<FramePipeline>(
        count, QSize(16, 16), workers,
        [=](int64_t n) {
            if (failInRead && n == failAt)
                throw std::runtime_error("read failed");
            return std::make_unique<Number>(n);
        },
        [=](int64_t n, FramePipeline::Input* input, AVFrame* out, int) {
            if (!failInRead && n == failAt)
                throw std::runtime_error("draw failed");
            const int64_t v = static_cast<Number*>(input)->value;
            // Uneven work, so that later frames are often drawn before earlier ones.
            volatile int64_t spin = 0;
            for (int64_t i = 0; i < (v % 3) * 20000; ++i)
                spin = spin + i;
            out->data[0][0] = uint8_t(v & 0xFF);
            out->data[0][1] = uint8_t(v >> 8);
        });
}

TEST(FramePipelineTest, picturesComeOutInFrameOrder) {
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        const auto pipeline = numbered(300, workers);
        for (int64_t n = 0; n < 300; ++n) {
            const AVFrame* f = pipeline->next();
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(f->data[0][0] | (f->data[0][1] << 8), n);
        }
        EXPECT_EQ(pipeline->next(), nullptr);
    }
}

// Every other frame shares the planes of a camera picture instead of being drawn; the pictures come back
// for reuse, and a drawing must never land in planes someone else still holds.
TEST(FramePipelineTest, aSharedPictureIsNeverDrawnInto) {
    const QSize size(16, 16);
    AVFrame* camera = Mp4Output::makePictureFrame(size);
    Mp4Output::fillBlack(camera);
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        FramePipeline pipeline(
            200, size, workers, [](int64_t n) { return std::make_unique<Number>(n); },
            [&](int64_t n, FramePipeline::Input*, AVFrame* out, int) {
                if (n % 2 == 0) {
                    Mp4Output::sharePicture(camera, out);
                    return;
                }
                for (int y = 0; y < size.height(); ++y)
                    std::fill_n(out->data[0] + ptrdiff_t(y) * out->linesize[0], size.width(), uint8_t(n));
            });
        for (int64_t n = 0; n < 200; ++n) {
            const AVFrame* f = pipeline.next();
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->data[0][0], n % 2 == 0 ? 16 : uint8_t(n)) << "frame " << n;
        }
    }
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            ASSERT_EQ(camera->data[0][ptrdiff_t(y) * camera->linesize[0] + x], 16) << x << "," << y;
    av_frame_free(&camera);
}

TEST(FramePipelineTest, aFailureReachesTheCallerAndAnUnfinishedPipelineStops) {
    for (bool inRead : {true, false}) {
        SCOPED_TRACE(inRead ? "reading" : "drawing");
        const auto pipeline = numbered(100, 3, 20, inRead);
        try {
            for (int n = 0; n < 100; ++n)
                pipeline->next();
            ADD_FAILURE() << "the failure was lost";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), inRead ? "read failed" : "draw failed");
        }
    }
    // Left after three pictures of a million: the destructor stops and joins every stage.
    auto pipeline = numbered(1000000, 4);
    for (int n = 0; n < 3; ++n)
        ASSERT_NE(pipeline->next(), nullptr);
    pipeline.reset();
}

} // namespace
