/*
 * Tests check how the design records read from JSON, which defaults they take, which keys they
 * write and which rules they compute: placements, overlay items, camera windows, focus regions,
 * caption styles, topic titles and the whole video design. Most checks go through the support
 * helpers: read decodes a record, readFailure yields an error whose path() names the failing key,
 * roundTrip encodes and decodes again, and writtenKeys lists the keys written. Several tests pin
 * down how older keys such as animation, videoScale and top-level topic fields are read into the
 * current fields and never written back.
 */
#include "ModelTestSupport.h"
#include "model/FocusRegion.h"
#include "model/JsonCodec.h"
#include "model/OverlayItem.h"
#include "model/TelopStyle.h"
#include "model/TopicTitleStyle.h"
#include "model/VideoDesign.h"

using namespace ModelTest;

namespace {

// A well-formed UUID text for any camera window that needs a valid videoTrackID, in contrast with
// the "not-a-uuid" case.
const char* const trackId = "7A1B2C3D-4E5F-4061-8273-849596A7B8C9";

// Splices trackId between two JSON fragments, so withTrack(R"({"videoTrackID": ")", "\"}") gives
// {"videoTrackID": "<trackId>"}.
QByteArray withTrack(const char* before, const char* after = "}") {
    return QByteArray(before) + trackId + after;
}

} // namespace

TEST(Placements, rectanglesPlacementsAndWindowsReadTheirDefaults) {
    // A rectangle takes no default per side: a missing, null or non-numeric h fails the whole
    // read.
    EXPECT_TRUE(readFailure<NormRect>(R"({"x": 0.1, "y": 0.2, "w": 0.3})"));
    EXPECT_TRUE(readFailure<NormRect>(R"({"x": 0.1, "y": 0.2, "w": 0.3, "h": null})"));
    EXPECT_TRUE(readFailure<NormRect>(R"({"x": 0.1, "y": 0.2, "w": 0.3, "h": "1"})"));
    const auto error = readFailure<LayerPlacement>(R"({"crop": {"x": 0.1, "y": 0.2, "w": 0.3}})");
    ASSERT_TRUE(error);
    // A failure inside a nested record reports a dotted path from the outer field down to the
    // missing key.
    EXPECT_EQ(error->path(), "crop.h");
    EXPECT_TRUE(readFailure<VideoDesign>(R"({"video": {"dest": {"x": 0, "y": 0, "w": 1}}})"));

    // Negative origins and widths past 1 survive a round trip unchanged, so neither reading nor
    // writing clamps a rectangle.
    const NormRect odd{-0.2, 0.1, 1.5, 0.5};
    EXPECT_EQ(roundTrip(odd), odd);

    EXPECT_EQ(read<LayerPlacement>("{}"), LayerPlacement::full());
    EXPECT_EQ(LayerPlacement::full().crop, (NormRect{0, 0, 1, 1}));
    // All four keys are written even when every value is the default.
    EXPECT_EQ(writtenKeys(LayerPlacement{}), QStringList({"contain", "cornerRadius", "crop", "dest"}));

    const auto item = read<OverlayItem>("{}");
    EXPECT_EQ(item.imageName, "");
    EXPECT_EQ(item.placement, LayerPlacement::full());
    EXPECT_EQ(item.opacity, 1.0);
    EXPECT_EQ(item.rotation, 0.0);
    // An item read without an id gets a fresh one on each read, so two reads of the same "{}"
    // differ.
    EXPECT_NE(read<OverlayItem>("{}").id, item.id);
    EXPECT_EQ(writtenKeys(item).size(), 5);

    // A camera window has no default track: a missing or malformed videoTrackID fails the read.
    EXPECT_TRUE(readFailure<VideoOverlay>("{}"));
    EXPECT_TRUE(readFailure<VideoOverlay>(R"({"videoTrackID": "not-a-uuid"})"));
    const auto window = JsonCodec::decode<VideoOverlay>(withTrack(R"({"videoTrackID": ")", "\"}"));
    // With no placement key the window takes its own corner layout, a 0.34 square at 0.62, 0.06
    // with radius 0.08, rather than the full placement.
    EXPECT_EQ(window.placement.dest, (NormRect{0.62, 0.06, 0.34, 0.34}));
    EXPECT_EQ(window.placement.crop, NormRect::full());
    EXPECT_EQ(window.placement.cornerRadius, 0.08);
    EXPECT_FALSE(window.placement.contain);
    EXPECT_EQ(window.opacity, 1.0);
    EXPECT_EQ(window.rotation, 0.0);
    EXPECT_FALSE(window.id.isNull());
    // A present placement reads with the plain placement's defaults, not the window's.
    const auto placed =
        JsonCodec::decode<VideoOverlay>(withTrack(R"({"placement": {}, "videoTrackID": ")", "\"}"));
    EXPECT_EQ(placed.placement, LayerPlacement::full());

    // Non-default opacity and a negative rotation must come back equal after encoding and
    // decoding.
    VideoOverlay full = window;
    full.opacity = 0.5;
    full.rotation = -12;
    EXPECT_EQ(roundTrip(full), full);
}

TEST(FocusRegion, centreInterpolatesBetweenKeyframes) {
    const QList<FocusKeyframe> track{{1, 0.2, 0.5}, {3, 0.6, 0.5}};
    struct Case {
        double t, x, y;
    };
    // Between keyframes the centre is linear in time: at t = 2.5, f = (2.5 − 1) / (3 − 1) = 0.75
    // and x = 0.2 + 0.75 × 0.4 = 0.5. Before the first and after the last keyframe it holds the
    // end values, and at a keyframe's own time it is that keyframe.
    for (const Case& c : {Case{2, 0.4, 0.5}, Case{0, 0.2, 0.5}, Case{5, 0.6, 0.5}, Case{3, 0.6, 0.5},
                          Case{1, 0.2, 0.5}, Case{2.5, 0.5, 0.5}}) {
        const QPointF p = FocusRegion::center(track, c.t);
        EXPECT_DOUBLE_EQ(p.x(), c.x) << c.t;
        EXPECT_DOUBLE_EQ(p.y(), c.y) << c.t;
    }
    // An empty track gives the picture centre, and a single keyframe holds at every time, earlier
    // or later.
    EXPECT_EQ(FocusRegion::center({}, 7), QPointF(0.5, 0.5));
    EXPECT_EQ(FocusRegion::center({{4, 0.1, 0.9}}, -1), QPointF(0.1, 0.9));
    EXPECT_EQ(FocusRegion::center({{4, 0.1, 0.9}}, 10), QPointF(0.1, 0.9));

    // Keyframes closer than a millisecond: the span is taken as 0.001, so f stays below 1.
    const QList<FocusKeyframe> close{{1, 0, 0}, {1.0005, 1, 1}};
    const QPointF mid = FocusRegion::center(close, 1.00025);
    // f = 0.00025 / 0.001 = 0.25 gives x = 0.25, where the true span of 0.0005 would give 0.5.
    EXPECT_NEAR(mid.x(), 0.25, 1e-9);
    // Several keyframes: the first one at or after t is the upper end.
    const QList<FocusKeyframe> three{{0, 0, 0}, {1, 1, 0}, {2, 1, 1}};
    // At t = 1 the keyframe at 1 is itself the upper end, so the result is exactly (1, 0); at 1.5
    // y runs halfway from 0 to 1.
    EXPECT_EQ(FocusRegion::center(three, 1), QPointF(1, 0));
    EXPECT_DOUBLE_EQ(FocusRegion::center(three, 1.5).y(), 0.5);
}

TEST(FocusRegion, cropFollowsTheFaceInsideThePicture) {
    FocusRegion region;
    region.rect = NormRect{0.3, 0.25, 0.4, 0.5};
    // With no face track, and likewise with an empty one, rectAt returns the stored rectangle
    // unchanged.
    EXPECT_EQ(region.rectAt(3), region.rect);
    region.faceTrack = QList<FocusKeyframe>{};
    EXPECT_EQ(region.rectAt(3), region.rect);

    struct Case {
        double cx, cy;
        NormRect expected;
    };
    // The crop is centred on the face, then kept inside the picture. For a face at 0.1, 0.9: x =
    // 0.1 − 0.2 = −0.1 becomes 0, and y = 0.9 − 0.25 = 0.65 becomes 1 − 0.5 = 0.5. For 0.95, 0.1:
    // x = 0.75 becomes 0.6, and y = −0.15 becomes 0. Width and height never change.
    for (const Case& c : {Case{0.1, 0.9, {0, 0.5, 0.4, 0.5}}, Case{0.95, 0.1, {0.6, 0, 0.4, 0.5}},
                          Case{0.5, 0.5, {0.3, 0.25, 0.4, 0.5}}}) {
        region.faceTrack = QList<FocusKeyframe>{{0, c.cx, c.cy}};
        const NormRect r = region.rectAt(1);
        EXPECT_DOUBLE_EQ(r.x, c.expected.x);
        EXPECT_DOUBLE_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.w, 0.4);
        EXPECT_EQ(r.h, 0.5);
    }
    // A crop wider than the picture ends at x = 1 − w (the lower bound is applied first).
    region.rect.w = 1.2;
    region.faceTrack = QList<FocusKeyframe>{{0, 0.5, 0.5}};
    // Centred at 0.5, x = 0.5 − 0.6 = −0.1; the lower bound lifts it to 0, and the upper bound 1 −
    // 1.2 then gives −0.2.
    EXPECT_DOUBLE_EQ(region.rectAt(0).x, -0.2);
}

TEST(FocusRegion, readingAndWriting) {
    const auto r = read<FocusRegion>("{}");
    EXPECT_EQ(r.name, "");
    // The default rectangle is the same one the crop test above starts from.
    EXPECT_EQ(r.rect, (NormRect{0.3, 0.25, 0.4, 0.5}));
    EXPECT_FALSE(r.speaker || r.videoTrackID || r.faceTrack);
    EXPECT_EQ(r.shape, FocusShape::wide);
    EXPECT_NE(read<FocusRegion>("{}").id, r.id);
    // Unset optional fields (speaker, track, face track) are left out of the written keys.
    EXPECT_EQ(writtenKeys(r), QStringList({"id", "name", "rect", "shape"}));
    // A null faceTrack reads as absent, but [] reads as a present empty list, and the two stay
    // distinct.
    EXPECT_FALSE(read<FocusRegion>(R"({"faceTrack": null})").faceTrack);
    EXPECT_EQ(read<FocusRegion>(R"({"faceTrack": []})").faceTrack, QList<FocusKeyframe>{});

    const auto error =
        readFailure<FocusRegion>(R"({"faceTrack": [{"t": 0, "x": 1, "y": 1}, {"t": 1, "x": 1}]})");
    ASSERT_TRUE(error);
    // Array elements appear in the error path by index.
    EXPECT_EQ(error->path(), "faceTrack[1].y");
    EXPECT_TRUE(readFailure<FocusRegion>(R"({"shape": "square"})"));
    EXPECT_TRUE(readFailure<FocusRegion>(R"({"videoTrackID": "x"})"));
    EXPECT_TRUE(readFailure<FocusRegion>(R"({"rect": {"x": 0}})"));

    FocusRegion full;
    full.name = "左";
    full.speaker = "田中";
    full.videoTrackID = QUuid::createUuid();
    full.shape = FocusShape::tall;
    full.faceTrack = QList<FocusKeyframe>{{0, 0.1, 0.2}, {1.5, 0.3, 0.4}};
    EXPECT_EQ(roundTrip(full), full);
    // Filling in the three optional fields brings the written keys from four to seven.
    EXPECT_EQ(writtenKeys(full).size(), 7);
}

TEST(TelopStyle, readingDefaultsAndTheOlderAnimation) {
    const TelopStyle def;
    EXPECT_EQ(read<TelopStyle>("{}"), def);
    // A default caption style writes 30 keys, leaving out an unset band image name.
    EXPECT_EQ(writtenKeys(def).size(), 30);
    EXPECT_FALSE(writtenKeys(def).contains("bandImageName"));

    struct Case {
        const char* json;
        TextReveal reveal;
    };
    // When textReveal is absent or null, the older animation value picks it: slideUp becomes
    // riseUp, and pop, fade and none keep their names. An explicit textReveal wins, and with
    // neither key the reveal is none.
    const Case cases[] = {
        {R"({"animation": "slideUp"})", TextReveal::riseUp},
        {R"({"animation": "slideUp", "textReveal": "wave"})", TextReveal::wave},
        {R"({"animation": "pop"})", TextReveal::pop},
        {R"({"animation": "fade", "textReveal": null})", TextReveal::fade},
        {R"({"animation": "none"})", TextReveal::none},
        {"{}", TextReveal::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read<TelopStyle>(c.json).textReveal, c.reveal) << c.json;
    }
    // The older field is kept and written as stored.
    TelopStyle changed = read<TelopStyle>(R"({"animation": "slideUp"})");
    changed.textReveal = TextReveal::kinetic;
    const auto back = roundTrip(changed);
    EXPECT_EQ(back.animation, CaptionAnimation::slideUp);
    EXPECT_EQ(back.textReveal, TextReveal::kinetic);

    EXPECT_TRUE(readFailure<TelopStyle>(R"({"position": "middle"})"));
    EXPECT_TRUE(readFailure<TelopStyle>(R"({"band": "striped"})"));
    // Each field accepts only its own names: slideUp is no textReveal, and riseUp is no animation.
    EXPECT_TRUE(readFailure<TelopStyle>(R"({"textReveal": "slideUp"})"));
    EXPECT_TRUE(readFailure<TelopStyle>(R"({"animation": "riseUp"})"));
    EXPECT_TRUE(readFailure<TelopStyle>(R"({"bandReveal": "none"})"));
    EXPECT_TRUE(readFailure<TelopStyle>(R"({"fontScale": "big"})"));
    // A null key falls back to its default instead of failing.
    EXPECT_EQ(read<TelopStyle>(R"({"position": null})").position, TelopStyle::Position::bottom);
    EXPECT_TRUE(read<TelopStyle>(R"({"enabled": null})").enabled);
    EXPECT_FALSE(read<TelopStyle>(R"({"vertical": null})").vertical);

    TelopStyle full;
    full.presetID = "neon";
    full.position = TelopStyle::Position::center;
    full.band = TelopStyle::Band::gradient;
    full.bandImageName = "band.png";
    full.textReveal = TextReveal::assemble;
    full.bandReveal = BandReveal::slideIn;
    full.bandLeadDelay = -0.2;
    full.karaoke = true;
    full.customPos = true;
    full.posX = 0.25;
    EXPECT_EQ(roundTrip(full), full);
    // Setting a band image name adds that one key to the 30 default ones.
    EXPECT_EQ(writtenKeys(full).size(), 31);
}

TEST(TelopStyle, motionFlags) {
    struct Case {
        const char* what;
        void (*change)(TelopStyle&);
        bool motion;
        bool custom;
    };
    // A band lead delay of −0.002 counts as motion while 0.001 does not. The older animation alone
    // counts for neither flag, and a band image needs a custom caption without being motion.
    const Case cases[] = {
        {"default", [](TelopStyle&) {}, false, false},
        {"lead −0.002", [](TelopStyle& s) { s.bandLeadDelay = -0.002; }, true, true},
        {"lead 0.001", [](TelopStyle& s) { s.bandLeadDelay = 0.001; }, false, false},
        {"karaoke", [](TelopStyle& s) { s.karaoke = true; }, true, true},
        {"wiggle", [](TelopStyle& s) { s.idleWiggle = true; }, true, true},
        {"reveal", [](TelopStyle& s) { s.textReveal = TextReveal::fade; }, true, true},
        {"band reveal", [](TelopStyle& s) { s.bandReveal = BandReveal::wipe; }, true, true},
        {"older animation only", [](TelopStyle& s) { s.animation = CaptionAnimation::pop; }, false, false},
        {"band image only", [](TelopStyle& s) { s.bandImageName = "b.png"; }, false, true},
    };
    for (const Case& c : cases) {
        TelopStyle s;
        c.change(s);
        EXPECT_EQ(s.hasMotion(), c.motion) << c.what;
        EXPECT_EQ(s.needsCustomCaption(), c.custom) << c.what;
    }
    TelopPreset colours{"c", "色", "サンプル", TelopStyle{}};
    colours.style.textColorHex = "#FF0000";
    colours.style.bandColorHex = "#00FF00";
    // Colours alone do not make a preset define motion; karaoke does.
    EXPECT_FALSE(colours.definesMotion());
    colours.style.karaoke = true;
    EXPECT_TRUE(colours.definesMotion());
}

TEST(TopicTitleStyle, defaultsAndTheOlderLayout) {
    // A topic title starts disabled, with a 3.5 s hold and a style of its own: top position, solid
    // band at 0.72 opacity, no stroke, preset "topic" and font scale 0.05.
    const auto t = read<TopicTitleStyle>("{}");
    EXPECT_FALSE(t.enabled);
    EXPECT_EQ(t.holdSeconds, 3.5);
    EXPECT_FALSE(t.alwaysOn);
    EXPECT_EQ(t.style.position, TelopStyle::Position::top);
    EXPECT_EQ(t.style.band, TelopStyle::Band::solid);
    EXPECT_EQ(t.style.bandOpacity, 0.72);
    EXPECT_FALSE(t.style.stroke);
    EXPECT_EQ(t.style.presetID, "topic");
    EXPECT_EQ(t.style.fontScale, 0.05);
    EXPECT_EQ(t, TopicTitleStyle{});
    // Every other field as in the caption default.
    TelopStyle expected = TelopStyle{};
    expected.presetID = "topic";
    expected.position = TelopStyle::Position::top;
    expected.fontScale = 0.05;
    expected.band = TelopStyle::Band::solid;
    expected.bandOpacity = 0.72;
    expected.stroke = false;
    EXPECT_EQ(t.style, expected);

    // Older top-level position and fontScale keys are read into the style over the topic defaults.
    const auto older = read<TopicTitleStyle>(R"({"enabled": true, "position": "center", "fontScale": 0.07})");
    EXPECT_TRUE(older.enabled);
    TelopStyle olderStyle = expected;
    olderStyle.position = TelopStyle::Position::center;
    olderStyle.fontScale = 0.07;
    EXPECT_EQ(older.style, olderStyle);
    // Only the four current keys are written, so older keys never return on writing.
    EXPECT_EQ(writtenKeys(older), QStringList({"alwaysOn", "enabled", "holdSeconds", "style"}));

    // A present style is read whole with the caption defaults; the older keys are ignored.
    EXPECT_EQ(read<TopicTitleStyle>(R"({"style": {}, "position": "center"})").style, TelopStyle{});

    // Older keys are still type-checked when read, so a bad value fails even though the key is
    // only an older form.
    EXPECT_TRUE(readFailure<TopicTitleStyle>(R"({"position": "middle"})"));
    EXPECT_TRUE(readFailure<TopicTitleStyle>(R"({"fontScale": "0.07"})"));
    EXPECT_TRUE(readFailure<TopicTitleStyle>(R"({"holdSeconds": true})"));
}

TEST(VideoDesign, defaultsAndWrittenKeys) {
    const VideoDesign def;
    // An empty object reads equal to a default-constructed design.
    EXPECT_EQ(read<VideoDesign>("{}"), def);
    EXPECT_EQ(def.emphasisColorHex, "#FFE14D");
    EXPECT_EQ(def.emphasisMarkerColorHex, "#FF3B30");
    EXPECT_EQ(def.emphasisMarkerColor2Hex, "#FF9500");
    EXPECT_EQ(def.emphasisScale, 1.3);
    EXPECT_TRUE(def.emphasisBold);
    EXPECT_FALSE(def.emphasisMarker);
    EXPECT_EQ(def.focusMode, FocusMode::off);
    EXPECT_EQ(def.focusTransition, FocusTransition::smooth);
    const QStringList keys = writtenKeys(def);
    // A default design writes 19 keys, leaving out unset background and frame image names.
    EXPECT_EQ(keys.size(), 19);
    EXPECT_FALSE(keys.contains("backgroundImageName") || keys.contains("frameImageName"));
    EXPECT_TRUE(read<VideoDesign>(R"({"emphasisBold": null})").emphasisBold);
    EXPECT_EQ(read<VideoDesign>(R"({"focusMode": null})").focusMode, FocusMode::off);
    // In JSON the automatic focus mode is spelled "auto", both when read and when written;
    // "automatic" itself fails, as the list below shows.
    EXPECT_EQ(read<VideoDesign>(R"({"focusMode": "auto"})").focusMode, FocusMode::automatic);
    EXPECT_TRUE(
        JsonCodec::encode(read<VideoDesign>(R"({"focusMode": "auto"})")).contains("\"focusMode\":\"auto\""));

    // A malformed value in any field fails the whole design, including one nested inside telop,
    // topicTitle or a list element.
    const char* failing[] = {
        R"({"focusMode": "automatic"})",       R"({"focusTransition": "fade"})",
        R"({"emphasisMotion": "shake"})",      R"({"videoScale": "big"})",
        R"({"telop": {"band": 1}})",           R"({"topicTitle": []})",
        R"({"videoOverlays": [{}]})",          R"({"emphasisWords": "a"})",
        R"({"foregroundItems": [{"id": 3}]})",
    };
    for (const char* json : failing) {
        EXPECT_TRUE(readFailure<VideoDesign>(json));
    }
    const auto nested =
        readFailure<VideoDesign>(R"({"focusRegions": [{}, {"faceTrack": [{"t": 1, "x": 0}]}]})");
    ASSERT_TRUE(nested);
    // The path runs through both nested arrays: region 1, keyframe 0, key y.
    EXPECT_EQ(nested->path(), "focusRegions[1].faceTrack[0].y");
}

TEST(VideoDesign, olderVideoScaleLayout) {
    struct Case {
        const char* json;
        NormRect dest;
        double radius;
    };
    // An older videoScale s reads as a centred destination ((1 − s) / 2, (1 − s) / 2, s, s), so
    // 0.2 gives 0.4 square at 0.3. A scale of 2 reads as the full frame. videoCornerRadius is used
    // only together with videoScale, and a non-numeric or null radius reads as 0. A present video
    // key wins over both, while a null video counts as absent.
    const Case cases[] = {
        {R"({"videoScale": 0.2})", {0.3, 0.3, 0.4, 0.4}, 0},
        {R"({"videoScale": 2})", {0, 0, 1, 1}, 0},
        {R"({"videoScale": 0.8, "videoCornerRadius": 0.05})", {(1 - 0.8) / 2, (1 - 0.8) / 2, 0.8, 0.8}, 0.05},
        {R"({"videoCornerRadius": 0.1})", {0, 0, 1, 1}, 0},
        {R"({"videoScale": 0.5, "videoCornerRadius": "round"})", {0.25, 0.25, 0.5, 0.5}, 0},
        {R"({"videoScale": 0.5, "videoCornerRadius": null})", {0.25, 0.25, 0.5, 0.5}, 0},
        {R"({"video": {"cornerRadius": 0.2}, "videoScale": 0.5})", {0, 0, 1, 1}, 0.2},
        {R"({"video": null, "videoScale": 0.5})", {0.25, 0.25, 0.5, 0.5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto d = read<VideoDesign>(c.json);
        EXPECT_DOUBLE_EQ(d.video.dest.x, c.dest.x);
        EXPECT_DOUBLE_EQ(d.video.dest.y, c.dest.y);
        EXPECT_DOUBLE_EQ(d.video.dest.w, c.dest.w);
        EXPECT_DOUBLE_EQ(d.video.dest.h, c.dest.h);
        EXPECT_EQ(d.video.crop, NormRect::full());
        EXPECT_EQ(d.video.cornerRadius, c.radius);
        EXPECT_FALSE(d.video.contain);
        const QStringList keys = writtenKeys(d);
        // The older keys are never written, whatever the design was read from.
        EXPECT_FALSE(keys.contains("videoScale") || keys.contains("videoCornerRadius"));
    }
}

TEST(VideoDesign, isCustomized) {
    struct Case {
        const char* what;
        void (*change)(VideoDesign&);
        bool customized;
    };
    // Focus counts only when the mode is automatic and at least one region exists. Caption style,
    // emphasis, transition and background or frame placements alone do not count. For the main
    // video a corner radius of 0.001 counts and 0.0009 does not, and a destination width of 0.999
    // counts. Images, topic titles, foreground items and camera windows each count alone.
    const Case cases[] = {
        {"default", [](VideoDesign&) {}, false},
        {"auto focus without regions", [](VideoDesign& d) { d.focusMode = FocusMode::automatic; }, false},
        {"regions without auto focus", [](VideoDesign& d) { d.focusRegions.append(FocusRegion{}); }, false},
        {"auto focus with a region",
         [](VideoDesign& d) {
             d.focusMode = FocusMode::automatic;
             d.focusRegions.append(FocusRegion{});
         },
         true},
        {"caption style only", [](VideoDesign& d) { d.telop.karaoke = true; }, false},
        {"emphasis and transition only",
         [](VideoDesign& d) {
             d.emphasisWords = {"重要"};
             d.emphasisMarker = true;
             d.focusTransition = FocusTransition::cut;
         },
         false},
        {"background and frame placements only",
         [](VideoDesign& d) {
             d.background.dest.w = 0.5;
             d.frame.cornerRadius = 0.3;
         },
         false},
        {"corner radius 0.001", [](VideoDesign& d) { d.video.cornerRadius = 0.001; }, true},
        {"corner radius 0.0009", [](VideoDesign& d) { d.video.cornerRadius = 0.0009; }, false},
        {"contain", [](VideoDesign& d) { d.video.contain = true; }, true},
        {"negative dest x", [](VideoDesign& d) { d.video.dest.x = -0.2; }, false},
        {"dest width 0.999", [](VideoDesign& d) { d.video.dest.w = 0.999; }, true},
        {"crop y", [](VideoDesign& d) { d.video.crop.y = 0.01; }, true},
        {"background image", [](VideoDesign& d) { d.backgroundImageName = "bg.png"; }, true},
        {"frame image", [](VideoDesign& d) { d.frameImageName = "frame.png"; }, true},
        {"topic titles", [](VideoDesign& d) { d.topicTitle.enabled = true; }, true},
        {"foreground item", [](VideoDesign& d) { d.foregroundItems.append(OverlayItem{}); }, true},
        {"camera window", [](VideoDesign& d) { d.videoOverlays.append(VideoOverlay{}); }, true},
    };
    for (const Case& c : cases) {
        VideoDesign d;
        c.change(d);
        EXPECT_EQ(d.isCustomized(), c.customized) << c.what;
    }
}

TEST(VideoDesign, focusRegionLookups) {
    VideoDesign d;
    FocusRegion a, b, c, blank;
    a.speaker = "田中";
    b.speaker = "田中";
    c.speaker = "佐藤";
    blank.speaker = "";
    FocusRegion noSpeaker;
    // Regions without a speaker or with an empty one come first in the list, so the lookups must
    // step past them.
    d.focusRegions = {noSpeaker, blank, a, b, c};
    // a and b share a speaker; a is earlier in the list, so it is returned.
    EXPECT_EQ(d.focusRegionForSpeaker(QStringLiteral("田中"))->id, a.id);
    EXPECT_EQ(d.focusRegionForSpeaker(QStringLiteral("佐藤"))->id, c.id);
    // An empty query finds nothing, even though the blank region's speaker is also empty.
    EXPECT_FALSE(d.focusRegionForSpeaker(QString()));
    EXPECT_FALSE(d.focusRegionForSpeaker(std::nullopt));
    EXPECT_FALSE(d.focusRegionForSpeaker(QStringLiteral("鈴木")));
    // An id lookup returns the region with that id; an unknown id or no id gives nothing.
    EXPECT_EQ(d.focusRegion(b.id)->id, b.id);
    EXPECT_FALSE(d.focusRegion(QUuid::createUuid()));
    EXPECT_FALSE(d.focusRegion(std::nullopt));
    // Duplicated ids: the first in list order.
    FocusRegion twin = c;
    twin.name = "twin";
    d.focusRegions.prepend(twin);
    EXPECT_EQ(d.focusRegion(c.id)->name, "twin");
}
