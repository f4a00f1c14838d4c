/*
 * Checks the mixer records against the JSON codec: ChannelStrip defaults by channel count and its
 * written keys, Track's required and optional keys and kinds, and MixerMemoryStore saving to and
 * loading from Preferences. Reads go through the ModelTest helpers, which decode literal text,
 * expect failures, or re-parse encoded output to list its keys. The store case runs inside a
 * ScopedTestRoot, and it expects load to give an empty list for anything unreadable while leaving
 * the stored bytes unchanged.
 */
#include "ModelTestSupport.h"
#include "model/ChannelStrip.h"
#include "model/JsonCodec.h"
#include "model/MixerMemoryStore.h"
#include "model/Track.h"
#include "platform/Preferences.h"
#include "support/TestSupport.h"

using namespace ModelTest;

TEST(ChannelStrip, defaultStripsByChannelCount) {
    struct Expect {
        const char* name;
        double pan;
        bool muted;
    };
    // Checks each strip's index, name, pan and mute against the expected row; every other field
    // must keep its neutral default, with no denoiseAmount.
    auto check = [](int n, const std::vector<Expect>& expected) {
        SCOPED_TRACE(n);
        const auto strips = ChannelStrip::defaultStrips(n);
        ASSERT_EQ(strips.size(), qsizetype(expected.size()));
        for (int i = 0; i < n; ++i) {
            const ChannelStrip& s = strips[i];
            EXPECT_EQ(s.index, i);
            EXPECT_EQ(s.name, QString::fromUtf8(expected[size_t(i)].name));
            EXPECT_EQ(s.pan, expected[size_t(i)].pan);
            EXPECT_EQ(s.isMuted, expected[size_t(i)].muted);
            EXPECT_EQ(s.trim, 1.0);
            EXPECT_EQ(s.gain, 1.0);
            EXPECT_FALSE(s.isSolo);
            EXPECT_EQ(s.eqBass, 0.0);
            EXPECT_EQ(s.eqMid, 0.0);
            EXPECT_EQ(s.eqTreble, 0.0);
            EXPECT_FALSE(s.denoiseAmount);
        }
    };
    // Zero and negative counts give no strips; two channels give L and R panned hard left and
    // right, and other small counts use CH n at centre.
    check(0, {});
    check(-1, {});
    check(1, {{"CH 1", 0, false}});
    check(2, {{"L", -1, false}, {"R", 1, false}});
    check(3, {{"CH 1", 0, false}, {"CH 2", 0, false}, {"CH 3", 0, false}});
    // Twelve channels get a special layout: four unmuted Mic strips, six muted CH strips and a
    // muted Main L/R pair panned hard left and right.
    check(12, {{"Mic 1", 0, false},
               {"Mic 2", 0, false},
               {"Mic 3", 0, false},
               {"Mic 4", 0, false},
               {"CH 5", 0, true},
               {"CH 6", 0, true},
               {"CH 7", 0, true},
               {"CH 8", 0, true},
               {"CH 9", 0, true},
               {"CH 10", 0, true},
               {"Main L", -1, true},
               {"Main R", 1, true}});
    // Eleven channels fall back to plain CH n naming with nothing muted, so the twelve-channel
    // layout does not extend to neighbouring counts.
    const auto eleven = ChannelStrip::defaultStrips(11);
    EXPECT_EQ(eleven.last().name, "CH 11");
    EXPECT_TRUE(std::none_of(eleven.begin(), eleven.end(), [](const ChannelStrip& s) { return s.isMuted; }));
}

TEST(ChannelStrip, readsDefaultsAndWritesTenKeysWithoutDenoise) {
    // Only index and name are required; the rest take their defaults. The ten non-optional fields
    // are written in sorted order, and an empty denoiseAmount is left out.
    const auto s = read<ChannelStrip>(R"({"index": 3, "name": "Mic"})");
    ChannelStrip expected;
    expected.index = 3;
    expected.name = "Mic";
    EXPECT_EQ(s, expected);
    EXPECT_EQ(writtenKeys(s), QStringList({"eqBass", "eqMid", "eqTreble", "gain", "index", "isMuted",
                                           "isSolo", "name", "pan", "trim"}));
    ChannelStrip full = s;
    full.trim = 0.5;
    full.gain = 2;
    full.pan = -0.25;
    full.isMuted = true;
    full.isSolo = true;
    full.eqBass = -3;
    full.eqMid = 1.5;
    full.eqTreble = 6;
    full.denoiseAmount = 0.4;
    EXPECT_EQ(roundTrip(full), full);
    // Setting denoiseAmount adds it as the eleventh key.
    EXPECT_EQ(writtenKeys(full).size(), 11);

    // A missing name, a missing index, a fractional index and a number given for the boolean
    // isSolo each fail.
    for (const char* bad : {R"({"name": "a"})", R"({"index": 1})", R"({"index": 1.5, "name": "a"})",
                            R"({"index": 1, "name": "a", "isSolo": 1})"}) {
        EXPECT_TRUE(readFailure<ChannelStrip>(bad));
    }
}

TEST(Track, requiredKeysKindsAndOptionalFields) {
    // base has no closing brace, so cases can append extra keys before closing the object.
    const char* base = R"({"id": "9B2D7C1E-0000-4000-8000-000000000001", "name": "収録 1",
                          "fileName": "take.wav", "kind": "multichannel", "isMuted": false, "gain": 0.8)";
    const auto t = read<Track>((QByteArray(base) + "}").constData());
    EXPECT_EQ(t.kind, TrackKind::multichannel);
    EXPECT_EQ(t.name, QStringLiteral("収録 1"));
    EXPECT_FALSE(t.channelCount);
    EXPECT_FALSE(t.channels);
    EXPECT_EQ(writtenKeys(t), QStringList({"fileName", "gain", "id", "isMuted", "kind", "name"}));

    // Each of the four kind names reads to a TrackKind whose jsonCaseName gives back the same
    // text.
    for (const char* kind : {"mic", "soundPad", "stereoMix", "multichannel"}) {
        const QByteArray json = QByteArray(base).replace("multichannel", kind) + "}";
        EXPECT_EQ(jsonCaseName(JsonCodec::decode<Track>(json).kind), kind);
    }
    // Renaming one key to "other" removes it; each of the six is required.
    for (const char* missing :
         {"\"id\"", "\"name\"", "\"fileName\"", "\"kind\"", "\"isMuted\"", "\"gain\""}) {
        QByteArray json = QByteArray(base) + "}";
        json.replace(missing, "\"other\"");
        EXPECT_THROW(JsonCodec::decode<Track>(json), JsonDecodingError) << missing;
    }
    // stereo is not a kind name, and replace changes only the kind value because nothing else in
    // base contains multichannel.
    EXPECT_THROW(JsonCodec::decode<Track>(QByteArray(base).replace("multichannel", "stereo") + "}"),
                 JsonDecodingError);
    EXPECT_THROW(JsonCodec::decode<Track>(QByteArray(base) + R"(, "channelCount": 2.5})"), JsonDecodingError);
    EXPECT_THROW(JsonCodec::decode<Track>(QByteArray(base) + R"(, "micNames": [1]})"), JsonDecodingError);

    Track full = t;
    full.channelCount = 12;
    full.channels = ChannelStrip::defaultStrips(12);
    full.micNames = QStringList{"A", "B"};
    full.denoisedFromFileName = "take.wav";
    full.fileName = "take-denoised.wav";
    EXPECT_EQ(roundTrip(full), full);
    // Ten keys: the six required ones plus channelCount, channels, micNames and
    // denoisedFromFileName once they are set.
    EXPECT_EQ(writtenKeys(full).size(), 10);
    // An empty list stays an empty list.
    full.channels = QList<ChannelStrip>{};
    EXPECT_EQ(roundTrip(full).channels, QList<ChannelStrip>{});
}

TEST(MixerMemoryStore, savesLoadsAndIgnoresUnreadableValues) {
    TestSupport::ScopedTestRoot root;
    // Nothing is stored yet, so load gives an empty list.
    EXPECT_TRUE(MixerMemoryStore::load().isEmpty());

    MixerMemory a;
    a.name = "二人";
    a.channelCount = 2;
    a.strips = ChannelStrip::defaultStrips(2);
    a.masterGain = 0.9;
    MixerMemory b;
    b.name = "会議";
    b.channelCount = 12;
    b.strips = ChannelStrip::defaultStrips(12);
    MixerMemoryStore::save({a, b});
    EXPECT_EQ(MixerMemoryStore::load(), (QList<MixerMemory>{a, b}));

    // Stored as data holding a compact JSON array with the keys as written.
    const auto stored = Preferences::shared().dataValue(MixerMemoryStore::preferenceKey);
    ASSERT_TRUE(stored);
    // The stored text opens with the id key and no spaces, matching compact output.
    EXPECT_TRUE(stored->startsWith("[{\"id\":\"")) << stored->toStdString();

    // A value that cannot be written changes nothing.
    MixerMemory bad = a;
    bad.masterGain = std::numeric_limits<double>::quiet_NaN();
    // The NaN masterGain makes encoding fail, so the earlier value stays stored and load still
    // returns a and b.
    MixerMemoryStore::save({bad});
    EXPECT_EQ(MixerMemoryStore::load(), (QList<MixerMemory>{a, b}));

    // Unreadable values give an empty list and stay stored.
    for (const QByteArray& value :
         {QByteArray("{}"), QByteArray("[{\"name\":\"x\"}]"), QByteArray("not json")}) {
        // An object root, an array whose only entry lacks required keys, and text that is not JSON
        // each load as an empty list.
        Preferences::shared().setData(MixerMemoryStore::preferenceKey, value);
        EXPECT_TRUE(MixerMemoryStore::load().isEmpty());
        EXPECT_EQ(Preferences::shared().dataValue(MixerMemoryStore::preferenceKey), value);
    }
    // A string value of [] also loads as empty.
    Preferences::shared().setString(MixerMemoryStore::preferenceKey, "[]");
    EXPECT_TRUE(MixerMemoryStore::load().isEmpty());

    // One entry that cannot be read costs that entry only.
    QByteArray oneBad =
        JsonCodec::encode(QList<MixerMemory>{a, b}, JsonFormatting::compact, JsonKeyOrder::asWritten);
    // Inserting at index 1 places the bad entry right after the opening bracket, making it the
    // first element; the two good entries after it still load.
    oneBad.insert(1, R"({"id":"BAD","name":"x"},)");
    Preferences::shared().setData(MixerMemoryStore::preferenceKey, oneBad);
    EXPECT_EQ(MixerMemoryStore::load(), (QList<MixerMemory>{a, b}));

    // Saving an empty list stores the text [] rather than removing the key.
    MixerMemoryStore::save({});
    EXPECT_EQ(Preferences::shared().dataValue(MixerMemoryStore::preferenceKey), QByteArray("[]"));
}
