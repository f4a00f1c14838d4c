// The recording choices in the preferences store: defaults, the microphone rules and the size estimate.

#include "audio/RecordingSettings.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace recording_settings_test {

namespace {

class RecordingSettingsTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
    // Every RecordingSettings call reads and writes this shared store, and the tests also write it
    // directly to plant values that the setters would never store.
    Preferences& prefs = Preferences::shared();
};

// Wraps each value as qlonglong, so a list built here compares equal with the array read back from
// the store after setEnabledMics.
QVariantList ints(std::initializer_list<int> values) {
    QVariantList list;
    for (int v : values) {
        list.append(QVariant::fromValue<qlonglong>(v));
    }
    return list;
}

} // namespace

TEST_F(RecordingSettingsTest, nothingStoredGivesTheDefaults) {
    EXPECT_EQ(RecordingSettings::channelMode(), RecordingChannelMode::micsOnly);
    EXPECT_TRUE(RecordingSettings::enabledMics().isEmpty());
    EXPECT_TRUE(RecordingSettings::useCompressed());
    EXPECT_FALSE(RecordingSettings::bitDepth16());
    // With no stored selection and eight inputs, the first four channels are enabled.
    EXPECT_EQ(RecordingSettings::enabledMicChannels(8), (QList<int>{0, 1, 2, 3}));
    EXPECT_NEAR(RecordingSettings::estimatedGBPerHour(8, 48000), 0.16093254, 1e-8);
}

TEST_F(RecordingSettingsTest, modesRoundTripAndUnknownStringsFallBack) {
    // Each of the three modes is stored as its raw string and reads back as the same mode.
    EXPECT_EQ(RecordingChannelModes::allCases().size(), 3);
    for (RecordingChannelMode mode : RecordingChannelModes::allCases()) {
        RecordingSettings::setChannelMode(mode);
        EXPECT_EQ(prefs.stringValue(RecordingSettings::channelModeKey),
                  RecordingChannelModes::rawValue(mode));
        EXPECT_EQ(RecordingSettings::channelMode(), mode);
    }
    EXPECT_FALSE(RecordingChannelModes::fromRawValue(QStringLiteral("mono")).has_value());
    // An unknown string and a value of the wrong type both fall back to micsOnly instead of
    // failing.
    prefs.setString(RecordingSettings::channelModeKey, QStringLiteral("mono"));
    EXPECT_EQ(RecordingSettings::channelMode(), RecordingChannelMode::micsOnly);
    prefs.setInteger(RecordingSettings::channelModeKey, 2);
    EXPECT_EQ(RecordingSettings::channelMode(), RecordingChannelMode::micsOnly);
}

TEST_F(RecordingSettingsTest, enabledMicrophonesFollowTheCandidates) {
    struct Case {
        QVariantList stored;
        int inputs;
        QList<int> expected;
    };
    // Traced: stored indices that are not candidates for the input count are dropped and the rest
    // sorted ({2,0} with 8 inputs gives {0,2}; {1,5} with 2 gives {1}). When nothing is left, the
    // candidates are used ({7} with 8 gives {0,1,2,3}, {3} with 1 gives {0}). Zero inputs still
    // yield channel 0, and a list holding a string is ignored as a whole.
    const Case cases[] = {
        {ints({2, 0}), 8, {0, 2}},
        {ints({7}), 8, {0, 1, 2, 3}},
        {ints({1, 5}), 2, {1}},
        {ints({}), 0, {0}},
        {ints({3}), 1, {0}},
        {ints({0, 1, 2, 3}), 12, {0, 1, 2, 3}},
        {QVariantList{QStringLiteral("1")}, 4, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        prefs.setValue(RecordingSettings::enabledMicsKey, c.stored);
        EXPECT_EQ(RecordingSettings::enabledMicChannels(c.inputs), c.expected) << c.inputs;
    }
    // A negative input count still gives channel 0.
    EXPECT_EQ(RecordingSettings::micChannels(-3), QList<int>{0});
    RecordingSettings::setEnabledMics({3, 1});
    // The set is stored as an ascending array.
    EXPECT_EQ(prefs.arrayValue(RecordingSettings::enabledMicsKey), ints({1, 3}));
    EXPECT_EQ(RecordingSettings::enabledMics(), (QSet<int>{1, 3}));
}

TEST_F(RecordingSettingsTest, sizeEstimate) {
    struct Case {
        RecordingChannelMode mode;
        bool compressed;
        bool bits16;
        int inputs;
        double expected;
    };
    // The expected sizes scale by channels and sample width: 8 uncompressed 24-bit channels give
    // 3.862 and 16-bit gives two thirds of that (2.575). Compressed, 8 channels give 0.322, and
    // stereoMix gives half the four-mic default (0.080 against 0.161) whatever the input count.
    // Zero inputs count as one channel (3.862 / 8 = 0.483).
    const Case cases[] = {
        {RecordingChannelMode::all, false, false, 8, 3.86238098},
        {RecordingChannelMode::all, false, true, 8, 2.57492065},
        {RecordingChannelMode::stereoMix, true, false, 12, 0.08046627},
        {RecordingChannelMode::stereoMix, true, false, 1, 0.08046627},
        {RecordingChannelMode::all, true, false, 8, 0.32186508},
        {RecordingChannelMode::all, false, false, 0, 0.48279762},
    };
    for (const Case& c : cases) {
        RecordingSettings::setChannelMode(c.mode);
        prefs.setBool(RecordingSettings::compressedKey, c.compressed);
        prefs.setBool(RecordingSettings::bitDepth16Key, c.bits16);
        EXPECT_NEAR(RecordingSettings::estimatedGBPerHour(c.inputs, 48000), c.expected, 1e-8)
            << RecordingChannelModes::rawValue(c.mode).toStdString() << " " << c.inputs;
    }
    prefs.setString(RecordingSettings::compressedKey, QStringLiteral("no"));
    EXPECT_TRUE(RecordingSettings::useCompressed()) << "a value that is not a Bool reads as the default";
}

} // namespace recording_settings_test
