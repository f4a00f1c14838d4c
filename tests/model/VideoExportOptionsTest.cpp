/*
 * Tests VideoExportOptions through JSON and through the numbers it derives. Reading fills in
 * defaults for absent or null keys and rejects unknown values, and writing emits every key and
 * survives a round trip. outputSize, videoBitrate, audioBitrate and estimatedBytes are checked
 * against fixed tables. read, readFailure, writtenKeys and roundTrip come from the shared model
 * test support, and jsonCaseName comes from JsonCodec.
 */
#include "model/VideoExportOptions.h"

#include "ModelTestSupport.h"
#include "model/JsonCodec.h"

using namespace ModelTest;
using O = VideoExportOptions;

TEST(VideoExportOptions, readsDefaultsAndFailsOnUnknownNames) {
    EXPECT_EQ(read<O>("{}"), O{});
    EXPECT_EQ(read<O>(R"({"aspect": null, "captions": null})"), O{});
    // An unknown key such as "extra" is ignored, while an unknown value for a known key fails
    // below. hevc at the default resolution and quality gives 3000000.
    const auto hevc = read<O>(R"({"codec": "hevc", "extra": 1})");
    O expected;
    expected.codec = O::Codec::hevc;
    EXPECT_EQ(hevc, expected);
    EXPECT_EQ(hevc.videoBitrate(), 3000000);
    EXPECT_FALSE(read<O>(R"({"captions": false})").captions);

    // Value names must match exactly, so "HEVC" fails. captions must be a JSON bool, an enum must
    // be a string, and the top level must be an object.
    const char* failing[] = {
        R"({"codec": "HEVC"})",    R"({"aspect": "wide"})",   R"({"layout": "stretch"})",
        R"({"resolution": "4k"})", R"({"quality": "best"})",  R"({"audio": "low"})",
        R"({"captions": "true"})", R"({"resolution": 1080})", R"([])",
    };
    for (const char* json : failing) {
        EXPECT_TRUE(readFailure<O>(json));
    }

    // Even an object that holds only defaults writes all seven keys.
    EXPECT_EQ(writtenKeys(O{}),
              QStringList({"aspect", "audio", "captions", "codec", "layout", "quality", "resolution"}));
    // Every field is set, so each key takes part in both writing and reading during the round
    // trip.
    O all;
    all.aspect = O::Aspect::square;
    all.layout = O::Layout::fit;
    all.captions = false;
    all.resolution = O::Resolution::p2160;
    all.quality = O::Quality::high;
    all.audio = O::AudioQuality::high;
    all.codec = O::Codec::hevc;
    EXPECT_EQ(roundTrip(all), all);
    EXPECT_EQ(roundTrip(O{}), O{});
}

TEST(VideoExportOptions, outputSizesForEveryAspectAndResolution) {
    struct Case {
        O::Aspect aspect;
        O::Resolution resolution;
        double w, h;
    };
    // The resolution names the short side. Landscape puts it in the height with a width of 16/9 of
    // it (1080 gives 1920), portrait swaps the two, and square uses it for both.
    const Case cases[] = {
        {O::Aspect::landscape, O::Resolution::p720, 1280, 720},
        {O::Aspect::landscape, O::Resolution::p1080, 1920, 1080},
        {O::Aspect::landscape, O::Resolution::p2160, 3840, 2160},
        {O::Aspect::portrait, O::Resolution::p720, 720, 1280},
        {O::Aspect::portrait, O::Resolution::p1080, 1080, 1920},
        {O::Aspect::portrait, O::Resolution::p2160, 2160, 3840},
        {O::Aspect::square, O::Resolution::p720, 720, 720},
        {O::Aspect::square, O::Resolution::p1080, 1080, 1080},
        {O::Aspect::square, O::Resolution::p2160, 2160, 2160},
    };
    for (const Case& c : cases) {
        O o;
        o.aspect = c.aspect;
        o.resolution = c.resolution;
        EXPECT_EQ(o.outputSize(), QSizeF(c.w, c.h))
            << jsonCaseName(c.aspect).toStdString() << " " << jsonCaseName(c.resolution).toStdString();
    }
}

TEST(VideoExportOptions, bitRatesAndSizeEstimate) {
    struct Case {
        O::Resolution resolution;
        O::Quality quality;
        O::Codec codec;
        qint64 bitrate;
    };
    // The rows fit a base rate per resolution (2500000, 5000000, 20000000), scaled by quality
    // (light 0.6, high 1.6) and by 0.6 for hevc. For example, 20000000 × 1.6 × 0.6 = 19200000.
    const Case cases[] = {
        {O::Resolution::p720, O::Quality::light, O::Codec::hevc, 900000},
        {O::Resolution::p720, O::Quality::standard, O::Codec::h264, 2500000},
        {O::Resolution::p1080, O::Quality::high, O::Codec::h264, 8000000},
        {O::Resolution::p1080, O::Quality::light, O::Codec::h264, 3000000},
        {O::Resolution::p2160, O::Quality::high, O::Codec::hevc, 19200000},
        {O::Resolution::p2160, O::Quality::standard, O::Codec::h264, 20000000},
    };
    for (const Case& c : cases) {
        O o;
        o.resolution = c.resolution;
        o.quality = c.quality;
        o.codec = c.codec;
        EXPECT_EQ(o.videoBitrate(), c.bitrate);
    }
    EXPECT_EQ(O::audioBitrate(O::AudioQuality::standard), 128000);
    EXPECT_EQ(O::audioBitrate(O::AudioQuality::high), 256000);

    const O defaults;
    // The estimate adds the video and audio bit rates, multiplies by the seconds and divides by 8.
    // The defaults give 60 × 5128000 / 8 = 38460000 bytes, and zero or negative durations give 0.
    EXPECT_EQ(defaults.estimatedBytes(60), 60 * (5000000 + 128000) / 8);
    EXPECT_EQ(defaults.estimatedBytes(0), 0);
    EXPECT_EQ(defaults.estimatedBytes(-5), 0);
    O small;
    small.resolution = O::Resolution::p720;
    small.quality = O::Quality::light;
    small.codec = O::Codec::hevc;
    EXPECT_EQ(small.estimatedBytes(1), (900000 + 128000) / 8);
    EXPECT_EQ(small.estimatedBytes(0.001), 128); // 128.5 truncated
    O loud;
    loud.audio = O::AudioQuality::high;
    // Eight seconds cancel the division by 8, which leaves the sum of the bit rates, 5256000.
    EXPECT_EQ(loud.estimatedBytes(8), 5000000 + 256000);
}
