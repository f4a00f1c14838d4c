/*
 * Checks how a CorvaleProject is read from and written to JSON. An empty or null-valued file reads
 * as the default project. Absent mixer strips are taken from the first track's channels only. A
 * bad member anywhere throws JsonDecodingError naming its path, and a value JSON cannot hold
 * throws JsonEncodingError in the same way. populatedProject sets every field away from its
 * default and feeds the round-trip, write-failure and damaged-file tests. The damaged-file test
 * uses JsonMutator to change a written file at random, and each result must read as a project or
 * fail with the decoding error.
 */
#include "model/CorvaleProject.h"

#include "ModelTestSupport.h"
#include "model/JsonCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <iterator>
#include <limits>

using namespace ModelTest;

namespace {

// Three track records: the first has two channels with pans of −1 and 1, the second has no
// channels, and the third has one channel. Together they show that strip migration looks only at
// the first track.
const char* const firstTrack = R"({"id": "11111111-2222-4333-8444-555555555555", "name": "収録 1",
    "fileName": "a.wav", "kind": "stereoMix", "isMuted": false, "gain": 1,
    "channels": [{"index": 0, "name": "L", "pan": -1}, {"index": 1, "name": "R", "pan": 1}]})";
const char* const plainTrack = R"({"id": "11111111-2222-4333-8444-666666666666", "name": "収録 2",
    "fileName": "b.wav", "kind": "mic", "isMuted": true, "gain": 0.5})";
const char* const secondWithStrips = R"({"id": "11111111-2222-4333-8444-777777777777", "name": "収録 3",
    "fileName": "c.wav", "kind": "mic", "isMuted": false, "gain": 1,
    "channels": [{"index": 0, "name": "Solo"}]})";

// Throws JsonDecodingError on a bad member, which several tests below catch to check the reported
// path.
CorvaleProject readProject(const QByteArray& json) {
    return CorvaleProject::fromJsonData(json);
}

// Every field away from its default, every optional present, at least one of every nested record.
CorvaleProject populatedProject() {
    CorvaleProject p;
    p.name = "第12回 / ゲスト回";
    p.sampleRate = 44100;
    Track t;
    t.name = "収録 1";
    t.fileName = "take.wav";
    t.kind = TrackKind::multichannel;
    t.gain = 0.9;
    t.channelCount = 12;
    t.channels = ChannelStrip::defaultStrips(12);
    t.micNames = QStringList{"A", "B", "C", "D"};
    t.denoisedFromFileName = "raw.wav";
    p.tracks = {t};
    for (int i = 0; i < 3; ++i) {
        TranscriptBlock b;
        b.start = i * 2.5;
        b.end = i * 2.5 + 2;
        b.text = QStringLiteral("ブロック%1 \"引用\"").arg(i);
        b.words = {{"ブロック", b.start, b.start + 1}, {QString::number(i), b.start + 1, b.end}};
        // Block 1 is deleted and block 2 is a sound block, so both values of each flag are written
        // and read back.
        b.isDeleted = i == 1;
        b.speaker = "田中";
        b.kind = i == 2 ? BlockKind::sound : BlockKind::speech;
        b.sourceFileName = "se.m4a";
        b.channelGains = QList<double>{1, 0.25};
        // A fresh random id each call. Comparisons are always made between one project and its own
        // reread copy, never between two calls.
        b.focusRegionID = QUuid::createUuid();
        p.blocks.append(b);
    }
    p.markers = {Marker{QUuid::createUuid(), 1.5, "拍手", MarkerKind::clap}};
    p.transcriptionLanguage = "en";
    p.masterGain = 0.8;
    auto strips = ChannelStrip::defaultStrips(2);
    strips[0].denoiseAmount = 0.3;
    p.mixerStrips = strips;
    // The group refers to the ids the first two blocks already carry. No id is assigned to them
    // above.
    p.groups = {BlockGroup{QUuid::createUuid(), "導入", {p.blocks[0].id, p.blocks[1].id}}};
    p.showTheme = "旅";
    PlannedTopic topic;
    topic.title = "近況";
    topic.note = "短く";
    topic.isDone = true;
    topic.isSuggested = true;
    topic.keyPhrases = {"京都"};
    p.plannedTopics = {topic};
    BGMClip clip;
    clip.name = "BGM";
    clip.fileName = "bgm.m4a";
    clip.startTime = 3;
    clip.duration = 60;
    clip.sourceDuration = 30;
    clip.gain = 0.3;
    clip.fadeIn = 1;
    clip.fadeOut = 2;
    clip.loops = true;
    clip.duckAmount = 0.6;
    p.bgm = {clip};
    VideoTrack v;
    v.name = "カメラ";
    v.fileName = "cam.mov";
    v.offset = -0.75;
    v.width = 1920;
    v.height = 1080;
    v.micChannel = 1;
    p.videoTracks = {v};
    p.videoExport.aspect = VideoExportOptions::Aspect::portrait;
    p.videoExport.codec = VideoExportOptions::Codec::hevc;
    VideoDesign& d = p.videoDesign;
    d.backgroundImageName = "bg.png";
    d.frameImageName = "frame.png";
    d.video = LayerPlacement{{0.1, 0.1, 0.8, 0.8}, {0.05, 0.05, 0.9, 0.9}, 0.04, true};
    d.foregroundItems = {OverlayItem{QUuid::createUuid(), "logo.png", LayerPlacement{}, 0.8, 15}};
    // The overlay points at the video track's own id, so a cross-reference between records is part
    // of the round trip.
    d.videoOverlays = {VideoOverlay{QUuid::createUuid(), v.id, VideoOverlay::defaultPlacement(), 0.9, -5}};
    d.telop.karaoke = true;
    d.telop.bandImageName = "band.png";
    d.topicTitle.enabled = true;
    d.topicTitle.alwaysOn = true;
    FocusRegion region;
    region.name = "左";
    region.speaker = "田中";
    region.videoTrackID = v.id;
    region.shape = FocusShape::tall;
    region.faceTrack = QList<FocusKeyframe>{{0, 0.4, 0.5}, {2, 0.6, 0.5}};
    d.focusRegions = {region};
    d.focusMode = FocusMode::automatic;
    d.focusTransition = FocusTransition::cut;
    d.emphasisWords = {"重要", "a/b"};
    d.emphasisMarker = true;
    d.emphasisMarkerGradient = true;
    d.emphasisScale = 1.5;
    d.emphasisBold = false;
    d.emphasisMotion = EmphasisMotion::bounce;
    p.normalizeLoudness = true;
    return p;
}

} // namespace

TEST(CorvaleProject, anEmptyObjectReadsAsANewProject) {
    const CorvaleProject p = readProject("{}");
    // Reading "{}" yields exactly the default-constructed project. The checks after this one pin
    // down what those defaults are.
    EXPECT_EQ(p, CorvaleProject{});
    EXPECT_EQ(p.name, "New Project");
    EXPECT_EQ(p.sampleRate, 48000);
    EXPECT_EQ(p.transcriptionLanguage, "ja");
    EXPECT_EQ(p.masterGain, 1.0);
    EXPECT_FALSE(p.mixerStrips);
    EXPECT_FALSE(p.normalizeLoudness);
    EXPECT_EQ(p.videoExport, VideoExportOptions{});
    EXPECT_EQ(p.videoDesign, VideoDesign{});
    // Nulls are the same as missing keys.
    EXPECT_EQ(readProject(R"({"name": null, "blocks": null, "videoDesign": null, "videoExport": null})"), p);

    // The default project writes fifteen keys in sorted order. mixerStrips is missing because an
    // empty optional is not written at all.
    const QStringList keys = writtenKeys(CorvaleProject{});
    EXPECT_EQ(keys, QStringList({"bgm", "blocks", "groups", "markers", "masterGain", "name",
                                 "normalizeLoudness", "plannedTopics", "sampleRate", "showTheme", "tracks",
                                 "transcriptionLanguage", "videoDesign", "videoExport", "videoTracks"}));
}

TEST(CorvaleProject, missingMixerStripsComeFromTheFirstTrackOnly) {
    struct Case {
        const char* what;
        QByteArray json;
        std::optional<qsizetype> strips; // count, or absent
    };
    // A first track with channels supplies the strips, and null counts as missing. If the first
    // track has none, strips stay absent even though the second track has one. An explicit empty
    // list stays as zero strips, and a project's own strips win over the track's.
    const Case cases[] = {
        {"first track with channels", QByteArray(R"({"tracks": [)") + firstTrack + "]}", 2},
        {"null strips", QByteArray(R"({"mixerStrips": null, "tracks": [)") + firstTrack + "]}", 2},
        {"first track without channels",
         QByteArray(R"({"tracks": [)") + plainTrack + "," + secondWithStrips + "]}", std::nullopt},
        {"no tracks", "{}", std::nullopt},
        {"empty strips stay empty", QByteArray(R"({"mixerStrips": [], "tracks": [)") + firstTrack + "]}", 0},
        {"own strips win",
         QByteArray(R"({"mixerStrips": [{"index": 0, "name": "M"}], "tracks": [)") + firstTrack + "]}", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CorvaleProject p = readProject(c.json);
        ASSERT_EQ(p.mixerStrips.has_value(), c.strips.has_value());
        if (c.strips) {
            EXPECT_EQ(p.mixerStrips->size(), *c.strips);
        }
        // The key is written exactly when strips are present, so a migrated project writes its
        // strips out from then on.
        EXPECT_EQ(writtenKeys(p).contains("mixerStrips"), c.strips.has_value());
    }
    const CorvaleProject migrated = readProject(QByteArray(R"({"tracks": [)") + firstTrack + "]}");
    // The migrated list equals the first track's channels, so strip 0 keeps the L channel's pan of
    // −1.
    EXPECT_EQ(migrated.mixerStrips, migrated.tracks[0].channels);
    EXPECT_EQ((*migrated.mixerStrips)[0].pan, -1);
}

TEST(CorvaleProject, anyBadMemberFailsTheWholeFile) {
    struct Case {
        QByteArray json;
        const char* path;
    };
    // Each path names the first failing member. Examples are a second block missing "start", an
    // unknown track kind, a marker without a label, a fractional video width, a sample rate given
    // as a string, a group id that is not a UUID, a clip missing its id, a topic without a title
    // and a strip without a name. A top-level value that is not an object reports an empty path.
    const Case cases[] = {
        {R"({"blocks": [{"start": 1, "end": 2}, {"end": 2}]})", "blocks[1].start"},
        {R"({"blocks": [{"start": 1}]})", "blocks[0].end"},
        {QByteArray(R"({"tracks": [)") + QByteArray(plainTrack).replace("\"mic\"", "\"guitar\"") + "]}",
         "tracks[0].kind"},
        {R"({"markers": [{"id": "11111111-2222-4333-8444-555555555555", "time": 1, "kind": "cue"}]})",
         "markers[0].label"},
        {R"({"videoExport": {"aspect": "cinema"}})", "videoExport.aspect"},
        {R"({"videoDesign": {"telop": {"textReveal": "spin"}}})", "videoDesign.telop.textReveal"},
        {R"({"videoTracks": [{"id": "11111111-2222-4333-8444-555555555555", "name": "c", "fileName": "c.mov",
             "offset": 0, "width": 1920.5, "height": 1080}]})",
         "videoTracks[0].width"},
        {R"({"sampleRate": "48000"})", "sampleRate"},
        {R"({"groups": [{"id": "11111111-2222-4333-8444-555555555555", "title": "t", "blockIDs": ["x"]}]})",
         "groups[0].blockIDs[0]"},
        {R"({"bgm": [{}]})", "bgm[0].id"},
        {R"({"plannedTopics": [{"note": "n"}]})", "plannedTopics[0].title"},
        {R"({"mixerStrips": [{"index": 0}]})", "mixerStrips[0].name"},
        {R"("project")", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        try {
            (void)readProject(c.json);
            // Reaching this line means nothing was thrown, which counts as a failure.
            ADD_FAILURE() << "read succeeded";
        } catch (const JsonDecodingError& e) {
            EXPECT_EQ(e.path(), QString::fromUtf8(c.path));
        }
    }
}

TEST(CorvaleProject, unknownKeysAreReadAndDroppedOnTheNextWrite) {
    // Unknown keys are accepted at the top level and inside nested records such as videoDesign.
    const CorvaleProject p = readProject(R"({"name": "A", "version": 3, "futureField": {"x": [1]},
                                             "videoDesign": {"newThing": true}})");
    EXPECT_EQ(p.name, "A");
    // None of the unknown keys appear in the output, because writing starts from the typed fields
    // only.
    const QByteArray written = p.toJsonData();
    EXPECT_FALSE(written.contains("version"));
    EXPECT_FALSE(written.contains("futureField"));
    EXPECT_FALSE(written.contains("newThing"));
}

TEST(CorvaleProject, aPopulatedProjectSurvivesBothForms) {
    const CorvaleProject p = populatedProject();
    const QByteArray compact = p.toJsonData();
    const QByteArray pretty = p.toJsonData(JsonFormatting::pretty);
    EXPECT_EQ(CorvaleProject::fromJsonData(compact), p);
    EXPECT_EQ(CorvaleProject::fromJsonData(pretty), p);
    // Keys are written in sorted order at every level, so the compact form starts with "bgm" and
    // the first clip starts with "duckAmount".
    EXPECT_TRUE(compact.startsWith("{\"bgm\":[{\"duckAmount\":0.6,")) << compact.left(80).toStdString();
    // A slash in a string is written escaped as "\/".
    EXPECT_TRUE(compact.contains(R"("name":"第12回 \/ ゲスト回")"));
    // Ids are written in jsonUuidText's spelling, which differs from Qt's braceless form.
    EXPECT_TRUE(compact.contains(jsonUuidText(p.blocks[0].id).toUtf8()));
    EXPECT_FALSE(compact.contains(p.blocks[0].id.toString(QUuid::WithoutBraces).toUtf8()));
    // Sixteen keys: the default fifteen plus mixerStrips.
    EXPECT_EQ(writtenKeys(p).size(), 16);
    // Writing is stable.
    EXPECT_EQ(CorvaleProject::fromJsonData(compact).toJsonData(), compact);
}

TEST(CorvaleProject, aValueJsonCannotHoldFailsTheWrite) {
    struct Case {
        const char* what;
        void (*spoil)(CorvaleProject&);
        const char* path;
    };
    // Each case puts a NaN or an infinity at one nested spot, and the encoding error must name
    // that spot's path.
    const Case cases[] = {
        {"master gain", [](CorvaleProject& p) { p.masterGain = std::numeric_limits<double>::quiet_NaN(); },
         "masterGain"},
        {"block time", [](CorvaleProject& p) { p.blocks[2].end = std::numeric_limits<double>::infinity(); },
         "blocks[2].end"},
        {"word time",
         [](CorvaleProject& p) { p.blocks[0].words[1].start = -std::numeric_limits<double>::infinity(); },
         "blocks[0].words[1].start"},
        {"face track",
         [](CorvaleProject& p) { (*p.videoDesign.focusRegions[0].faceTrack)[0].x = std::nan(""); },
         "videoDesign.focusRegions[0].faceTrack[0].x"},
        {"strip denoise", [](CorvaleProject& p) { (*p.mixerStrips)[0].denoiseAmount = std::nan(""); },
         "mixerStrips[0].denoiseAmount"},
    };
    for (const Case& c : cases) {
        CorvaleProject p = populatedProject();
        c.spoil(p);
        try {
            (void)p.toJsonData();
            // Reaching this line means the write succeeded, which counts as a failure.
            ADD_FAILURE() << c.what << ": write succeeded";
        } catch (const JsonEncodingError& e) {
            EXPECT_EQ(e.path(), QString::fromUtf8(c.path)) << c.what;
        }
    }
}

namespace {

// One random change somewhere in a JSON tree: a value swapped for one of another type or an extreme one, a
// member removed, or an array element repeated.
class JsonMutator {
public:
    // A fixed seed makes every run apply the same sequence of changes.
    explicit JsonMutator(quint32 seed) : m_random(seed) {}

    QJsonValue mutate(const QJsonValue& value, int depth = 0) {
        const bool container = value.isObject() || value.isArray();
        // Go deeper most of the time, so that the nested records are reached.
        if (container && depth < 12 && bounded(10) < 8) {
            if (value.isObject()) {
                QJsonObject object = value.toObject();
                // An empty object or array has nothing to descend into, so it is replaced whole.
                if (object.isEmpty()) {
                    return replacement();
                }
                const QString key = object.keys().at(bounded(int(object.size())));
                // One time in twelve the chosen member is removed instead of changed, which
                // exercises missing required keys.
                if (bounded(12) == 0) {
                    object.remove(key);
                } else {
                    object.insert(key, mutate(object.value(key), depth + 1));
                }
                return object;
            }
            QJsonArray array = value.toArray();
            if (array.isEmpty()) {
                return replacement();
            }
            const int i = bounded(int(array.size()));
            // One time in eight the element is appended a second time, so lists end up with
            // repeated ids.
            if (bounded(8) == 0) {
                array.append(array.at(i)); // the same element twice (ids repeat)
            } else {
                array.replace(i, mutate(array.at(i), depth + 1));
            }
            return array;
        }
        return replacement();
    }

private:
    // QRandomGenerator::bounded returns a value in [0, n).
    int bounded(int n) { return int(m_random.bounded(quint32(n))); }

    QJsonValue replacement() {
        // Replacements cover each JSON type, empty containers, strings of several shapes and
        // numbers at the edges of what integers and doubles can hold.
        static const QJsonValue choices[] = {
            QJsonValue(QJsonValue::Null),
            true,
            0,
            -1,
            1.5,
            -1e308,
            1e308,
            9007199254740993.0,
            2147483648.0,
            QStringLiteral(""),
            QStringLiteral("x"),
            QStringLiteral("11111111-2222-4333-8444-555555555555"),
            QStringLiteral("../../etc/passwd"),
            QJsonArray(),
            QJsonArray{1, 2},
            QJsonObject(),
            QJsonObject{{QStringLiteral("x"), 0.0}, {QStringLiteral("y"), 0.0}},
        };
        return choices[bounded(int(std::size(choices)))];
    }

    QRandomGenerator m_random;
};

} // namespace

// Whatever a damaged or hand-edited project file holds, reading it either gives a project or the decoding
// error that names the bad member (which the document shows as "開けません" and keeps the file), never a
// crash or another kind of failure; and a project that was read writes and reads back as itself.
TEST(CorvaleProject, damagedFilesReadAsAProjectOrFailWithTheDecodingError) {
    // The damaged files start from the populated project's own written form.
    const QJsonObject original = QJsonDocument::fromJson(populatedProject().toJsonData()).object();
    ASSERT_FALSE(original.isEmpty());
    JsonMutator mutator(20261217);
    int read = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        QJsonValue changed = original;
        // Each round applies one, two or three changes in turn.
        const int changes = 1 + round % 3;
        for (int c = 0; c < changes; ++c) {
            changed = mutator.mutate(changed);
        }
        // A top level that is no longer an object is fed in as "[]", so a non-object file is also
        // tried.
        const QByteArray bytes =
            changed.isObject() ? QJsonDocument(changed.toObject()).toJson() : QByteArray("[]");
        CorvaleProject project;
        try {
            project = CorvaleProject::fromJsonData(bytes);
        } catch (const JsonDecodingError& error) {
            EXPECT_FALSE(error.localizedDescription().isEmpty());
            ++refused;
            continue;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "round " << round << ": " << error.what() << "\n" << bytes.toStdString();
            continue;
        }
        ++read;
        QByteArray written;
        try {
            // Whatever was read must also write. A decoded value that cannot be encoded fails
            // here.
            written = project.toJsonData();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "round " << round
                          << ": a project that was read cannot be written: " << error.what() << "\n"
                          << bytes.toStdString();
            continue;
        }
        // What was written reads back as the same project.
        EXPECT_EQ(CorvaleProject::fromJsonData(written), project) << "round " << round;
    }
    // Both outcomes were exercised.
    EXPECT_GT(read, 100);
    EXPECT_GT(refused, 100);
}
