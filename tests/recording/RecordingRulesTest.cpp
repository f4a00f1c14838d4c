// The rules of the recording screens as tables: lanes and labels, the microphones of the sheets, the track
// a take becomes, the bars of a lane, the file name and size estimate, offsets and time texts.

#include "recording/RecordingRules.h"

#include "support/TestSupport.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace RecordingRules;

namespace {

class RecordingRulesTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
};

// Stores `count` default strips, so label tests can check that stored strips are preferred over
// names derived from the input count.
CorvaleProject withStrips(int count) {
    CorvaleProject p;
    p.mixerStrips = ChannelStrip::defaultStrips(count);
    return p;
}

} // namespace

TEST_F(RecordingRulesTest, laneChannelsFollowTheInputAndTheEnabledMicrophones) {
    struct Case {
        int inputs;
        QSet<int> enabled;
        QList<int> lanes;
    };
    // Besides the commented rows, below five inputs the enabled set becomes the lanes directly:
    // two inputs with {1} give only lane 1, and four inputs with {0, 2} give lanes 0 and 2.
    const Case cases[] = {
        {8, {0}, {0, 1, 2, 3, 4, 5}}, // five to eleven inputs: up to six lanes whatever is enabled
        {5, {}, {0, 1, 2, 3, 4}},     //
        {12, {1, 3}, {1, 3}},         // twelve: the enabled microphones among 0 to 3
        {12, {}, {0, 1, 2, 3}},       //
        {12, {7, 9}, {0, 1, 2, 3}},   // a stored set outside 0 to 3 counts as none
        {2, {1}, {1}},                //
        {0, {}, {0}},                 // no input known: one lane
        {4, {0, 2}, {0, 2}},          //
    };
    for (const Case& c : cases) {
        // laneChannels reads the enabled set from the stored settings rather than from a
        // parameter, so it is written before each lookup.
        RecordingSettings::setEnabledMics(c.enabled);
        EXPECT_EQ(laneChannels(c.inputs), c.lanes) << c.inputs << " inputs";
    }
}

TEST_F(RecordingRulesTest, lanesAndMicrophonesAreNamedFromTheStripsOrTheirNumber) {
    const CorvaleProject none;
    // Without strips, names follow the input count. Zero inputs give "CH n", twelve give "Mic n"
    // (channel 3 is "Mic 4"), and two give "L" and "R".
    EXPECT_EQ(laneLabels(none, 0, {0}), QStringList{QStringLiteral("CH 1")});
    EXPECT_EQ(laneLabels(none, 12, {0, 3}), QStringList({QStringLiteral("Mic 1"), QStringLiteral("Mic 4")}));
    EXPECT_EQ(laneLabels(none, 2, {0, 1}), QStringList({QStringLiteral("L"), QStringLiteral("R")}));
    // Stored strips win over the defaults; a channel past them is "CH n".
    EXPECT_EQ(laneLabels(withStrips(3), 8, {0, 4}),
              QStringList({QStringLiteral("CH 1"), QStringLiteral("CH 5")}));

    struct Case {
        int inputs;
        QList<int> pairing;
        QList<int> selectable;
    };
    // Both lists hold the first four channels on 8 or 12 inputs, both channels on stereo, and a
    // single channel 0 for one input or none.
    const Case cases[] = {
        {12, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {8, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {2, {0, 1}, {0, 1}},
        {1, {0}, {0}},
        {0, {0}, {0}},
    };
    // Enabling only microphone 2 shows that neither list is narrowed by the enabled set.
    RecordingSettings::setEnabledMics({2});
    for (const Case& c : cases) {
        QList<int> pairing, selectable;
        for (const MicChoice& m : pairingMics(none, c.inputs)) {
            pairing << m.index;
        }
        for (const MicChoice& m : selectableMics(none, c.inputs)) {
            selectable << m.index;
        }
        EXPECT_EQ(pairing, c.pairing) << c.inputs << " inputs: never reduced to the enabled microphones";
        EXPECT_EQ(selectable, c.selectable) << c.inputs;
    }
    // With a single stored strip, index 3 of a four-input list has no strip and falls back to its
    // number.
    EXPECT_EQ(selectableMics(withStrips(1), 4)[3].name, QStringLiteral("CH 4"));
}

TEST_F(RecordingRulesTest, microphoneSwitchesNeverLeaveNoneOn) {
    // An empty stored set means all are on. Turning 1 off therefore starts from every listed
    // microphone, leaving {0, 2}. Turning off the only one left returns nullopt to refuse. Index 7
    // is not in the list and is carried through unchanged.
    const QList<MicChoice> mics = {{0, "A"}, {1, "B"}, {2, "C"}};
    EXPECT_TRUE(micIsOn({}, 2)) << "nothing stored: every microphone is on";
    EXPECT_EQ(toggledMics({}, mics, 1, false), QSet<int>({0, 2}));
    EXPECT_EQ(toggledMics({0}, mics, 0, false), std::nullopt) << "the last one stays on";
    EXPECT_EQ(toggledMics({0, 7}, mics, 2, true), QSet<int>({0, 2, 7})) << "other devices' choices stay";
}

TEST_F(RecordingRulesTest, theTrackOfATakeFollowsItsRecordedChannels) {
    CorvaleProject p;
    // A micsOnly take that recorded just channel 1 of a stereo input becomes one mic track named
    // after that channel, "R". The name counts existing tracks, so an empty project gives take
    // number 1.
    const TakeTrack one = mainTakeTrack(p, 2, {1}, RecordingChannelMode::micsOnly);
    EXPECT_EQ(one.name, QStringLiteral("収録 1"));
    EXPECT_EQ(one.kind, TrackKind::mic);
    EXPECT_EQ(one.micNames, QStringList{QStringLiteral("R")});

    // Eight recorded channels make a multichannel track with eight names; without strips, channel
    // 4 is "CH 5".
    const TakeTrack eight = mainTakeTrack(p, 8, {0, 1, 2, 3, 4, 5, 6, 7}, RecordingChannelMode::micsOnly);
    EXPECT_EQ(eight.kind, TrackKind::multichannel);
    ASSERT_EQ(eight.micNames->size(), 8);
    EXPECT_EQ(eight.micNames->at(4), QStringLiteral("CH 5"));

    struct Case {
        RecordingChannelMode mode;
        int inputs;
        TrackKind kind;
    };
    // With no recorded channels passed, the kind follows mode and inputs. Twelve inputs give
    // multichannel unless the mode is stereoMix, two inputs give stereoMix, and no case carries
    // mic names.
    const Case cases[] = {
        {RecordingChannelMode::all, 12, TrackKind::multichannel},
        {RecordingChannelMode::all, 2, TrackKind::stereoMix},
        {RecordingChannelMode::micsOnly, 12, TrackKind::multichannel},
        {RecordingChannelMode::micsOnly, 2, TrackKind::stereoMix},
        {RecordingChannelMode::stereoMix, 12, TrackKind::stereoMix},
    };
    for (const Case& c : cases) {
        const TakeTrack t = mainTakeTrack(p, c.inputs, {}, c.mode);
        EXPECT_EQ(t.kind, c.kind) << RecordingChannelModes::rawValue(c.mode).toStdString() << " " << c.inputs;
        EXPECT_FALSE(t.micNames);
    }
    // After one track is appended, the safety copy's track takes number 2 in its name and is a
    // stereoMix track.
    p.tracks.append(Track{});
    EXPECT_EQ(safetyTakeTrack(p).name, QStringLiteral("収録 2(予備音声)"));
    EXPECT_EQ(safetyTakeTrack(p).kind, TrackKind::stereoMix);
}

TEST_F(RecordingRulesTest, theFileNameAndTheEstimateFollowTheFormatReallyWritten) {
    const QDateTime at(QDate(2026, 12, 16), QTime(2, 4, 0), Qt::UTC);
    struct Case {
        RecordingChannelMode mode;
        bool compressed;
        bool bits16;
        int inputs;
        QString name;
        double gbPerHour;
    };
    // Estimates are bytes per hour divided by 2^30. AAC at 2 × 96000 bits a second gives
    // 86,400,000 bytes, about 0.080. Twelve 24-bit PCM channels at 48 kHz give 48000 × 12 × 3 ×
    // 3600 bytes, about 5.79. Four 16-bit channels give about 1.29.
    const double aac2 = 2 * 96000.0 / 8 * 3600 / 1073741824.0;
    const double pcm12x24 = 48000.0 * 12 * 3 * 3600 / 1073741824.0;
    const double pcm4x16 = 48000.0 * 4 * 2 * 3600 / 1073741824.0;
    // stereoMix stays compressed on twelve inputs because only two channels are written. micsOnly
    // on twelve inputs writes the four microphones, so its 16-bit estimate counts 4 channels of 2
    // bytes.
    const Case cases[] = {
        {RecordingChannelMode::stereoMix, true, false, 12, "rec-2026-12-16T02-04-00Z.m4a", aac2},
        {RecordingChannelMode::all, false, false, 2, "rec-2026-12-16T02-04-00Z.wav",
         48000.0 * 2 * 3 * 3600 / 1073741824.0},
        // Compression is asked for, but three or more channels are written as PCM: name and size say so.
        {RecordingChannelMode::all, true, false, 12, "rec-2026-12-16T02-04-00Z.wav", pcm12x24},
        {RecordingChannelMode::micsOnly, true, true, 12, "rec-2026-12-16T02-04-00Z.wav", pcm4x16},
    };
    for (const Case& c : cases) {
        // Mode, compression and bit depth are settings read inside takeFileName and
        // estimatedGBPerHour, so each case sets all three before calling.
        RecordingSettings::setChannelMode(c.mode);
        Preferences::shared().setBool(RecordingSettings::compressedKey, c.compressed);
        Preferences::shared().setBool(RecordingSettings::bitDepth16Key, c.bits16);
        EXPECT_EQ(takeFileName(at, c.inputs), c.name);
        EXPECT_NEAR(estimatedGBPerHour(c.inputs, 48000), c.gbPerHour, 1e-9) << c.name.toStdString();
    }
    // The value is shown to one decimal, 1.234 as "1.2", with the input count in the same text.
    EXPECT_EQ(estimateLine(1.234, 4), QStringLiteral("約 1.2 GB/時(4ch入力時)"));
}

TEST_F(RecordingRulesTest, timeTextsCutTowardZeroAndNeverWrap) {
    // Fractions are dropped: 3725.9 s is 1 h 2 min 5 s. Hours never wrap, so 360000 s shows as
    // 100:00:00. formatMS keeps counting minutes past sixty, so 3725 s shows as 62:05.
    EXPECT_EQ(formatHMS(3725.9), QStringLiteral("01:02:05"));
    // Taking 30 s off with a floor of zero gives 3695.9, shown as 01:01:35.
    EXPECT_EQ(formatHMS(std::max(3725.9 - 30, 0.0)), QStringLiteral("01:01:35"));
    EXPECT_EQ(formatHMS(12.7), QStringLiteral("00:00:12"));
    EXPECT_EQ(formatHMS(360000), QStringLiteral("100:00:00"));
    EXPECT_EQ(formatMS(75.9), QStringLiteral("01:15"));
    EXPECT_EQ(formatMS(3725), QStringLiteral("62:05"));
    EXPECT_EQ(deviceChannelsLine(2), QStringLiteral("2ch 入力 / モニタリング中"));
}

TEST_F(RecordingRulesTest, cuesCountOnlyCueMarkersAndSortStably) {
    CorvaleProject p;
    EXPECT_EQ(cueButtonTitle(p), QStringLiteral("ここに目印"));
    Marker clap;
    clap.time = 5;
    clap.kind = MarkerKind::clap;
    p.markers = {clap};
    // The existing clap-kind marker is not counted. The cue at 5 is "Clap 1", and the cue at 2 is
    // "Clap 2" but sorts first. The cue at 5 lands after the clap marker at the same time. With
    // two cues counted, the next label is "Clap 3".
    addCue(p, 5);
    addCue(p, 2);
    ASSERT_EQ(p.markers.size(), 3);
    EXPECT_EQ(p.markers[0].label, QStringLiteral("Clap 2"));
    EXPECT_EQ(p.markers[1].kind, MarkerKind::clap) << "an equal time keeps the earlier marker first";
    EXPECT_EQ(p.markers[2].label, QStringLiteral("Clap 1"));
    EXPECT_EQ(nextCueLabel(p), QStringLiteral("Clap 3"));
}

TEST_F(RecordingRulesTest, videoOffsetsKeepTheirSign) {
    // The offset is audio start minus clip start. A clip starting 0.4 s after the audio gives
    // -0.4, one starting 1.5 s before gives +1.5, and a missing time on either side gives 0.
    EXPECT_DOUBLE_EQ(videoOffset(100.0, 100.4), 100.0 - 100.4);
    EXPECT_DOUBLE_EQ(videoOffset(100.0, 98.5), 1.5);
    EXPECT_EQ(videoOffset(std::nullopt, 98.5), 0);
    EXPECT_EQ(videoOffset(100.0, std::nullopt), 0);
}

TEST_F(RecordingRulesTest, laneBarsHaveTheirExactGeometry) {
    struct Case {
        QList<float> values;
        double window;
        double width;
        int bars;
        double firstX;
        double barWidth;
    };
    // Width 360 over a 30 s window at 12 points a second: one point per pixel.
    const Case cases[] = {
        {QList<float>(500, 0.1f), 30, 360, 360, 0, 0.5},   // more history than the window: the last 360
        {QList<float>(152, 0.1f), 30, 360, 152, 208, 0.5}, // 12.7 s of history: only the right part
        {QList<float>(10, 0.1f), 30, 7200, 10, 7000, 19.5},
        {QList<float>(10, 0.1f), 0, 360, 0, 0, 0}, // a window of 0 draws nothing
        {QList<float>{}, 30, 360, 0, 0, 0},        // no values: nothing, no marker either
    };
    // A slot is width / (window × points per second): 360 / (30 × 12) = 1 px. A bar is its slot
    // less 0.5, so 1 → 0.5 and 20 → 19.5. Values fill slots from the right edge: 152 values start
    // at 360 - 152 = 208, and 10 values at 20 px start at 7200 - 200 = 7000.
    for (const Case& c : cases) {
        const LaneBars bars = laneBars(c.values, c.window, 12, c.width, 46);
        ASSERT_EQ(bars.bars.size(), c.bars);
        EXPECT_EQ(bars.marker.has_value(), c.bars > 0);
        if (c.bars > 0) {
            EXPECT_DOUBLE_EQ(bars.bars[0].x(), c.firstX);
            EXPECT_DOUBLE_EQ(bars.bars[0].width(), c.barWidth);
            EXPECT_DOUBLE_EQ(bars.bars.last().right() + (c.width / (c.window * 12) - c.barWidth), c.width)
                << "the newest value ends at the right edge";
            // The marker is a 1.5-wide strip against the right edge, covering the full lane height
            // of 46.
            EXPECT_EQ(*bars.marker, QRectF(c.width - 1.5, 0, 1.5, 46));
        }
    }
    // Heights: 0 still draws one point; 1 / 2.2 and more fill the lane; bars are centred.
    const LaneBars heights = laneBars({0.0f, 0.25f, 1.0f / 2.2f, 3.0f}, 30, 12, 360, 40);
    EXPECT_EQ(heights.bars[0].height(), 1);
    EXPECT_NEAR(heights.bars[1].height(), 40 * 0.55, 1e-4);
    EXPECT_NEAR(heights.bars[2].height(), 40, 1e-4);
    EXPECT_EQ(heights.bars[3], QRectF(heights.bars[3].x(), 0, 0.5, 40));
    EXPECT_DOUBLE_EQ(heights.bars[1].center().y(), 20);
    // Fewer than one point a second counts as one.
    EXPECT_EQ(laneBars(QList<float>(100, 0.1f), 30, 0.2, 360, 40).bars.size(), 30);
}
