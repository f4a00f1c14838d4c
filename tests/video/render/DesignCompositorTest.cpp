// The per-frame compositor on small synthetic frames: placement, orientation, rotation, opacity, layer order,
// focus crops, captions drawn lazily and their motion.

#include "video/render/CaptionMotion.h"
#include "video/render/DesignCompositionInstruction.h"
#include "video/render/DesignVideoCompositor.h"

#include <QPainter>
#include <cstring>
#include <future>
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

using Instruction = DesignCompositionInstruction;

QImage solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

// Left `split` of the width in `left`, the rest in `right`.
QImage split(int w, int h, int split, QColor left, QColor right) {
    // The temporary QPainter is destroyed at the end of its statement, so the strip is finished
    // before the image is returned. For example, split(32, 18, 8, …) puts columns 0–7 in `left`
    // and 8–31 in `right`.
    QImage img = solid(w, h, right);
    QPainter(&img).fillRect(0, 0, split, h, left);
    return img;
}

// Every instruction built here spans programme time 0 to 100, so each time the tests render at
// lies inside it.
Instruction make(Instruction::Settings s) {
    return Instruction(ProgramTime(0), ProgramTime(100), std::move(s));
}

// The map is captured by value, so the lookup outlives the caller's map. An unknown id gives a
// null QImage, which the tests use for tracks that supply no frame.
Instruction::SourceFrames framesOf(std::map<int32_t, QImage> frames) {
    return [frames](int32_t id) {
        const auto it = frames.find(id);
        return it == frames.end() ? QImage() : it->second;
    };
}

// A decoded camera frame (YUV 4:2:0) of `size` with a pattern that `seed` shifts; the caller frees it.
AVFrame* decodedFrame(QSize size, int seed) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = size.width();
    f->height = size.height();
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_GE(av_frame_get_buffer(f, 0), 0);
    // Chroma planes are half the width and height, as YUV 4:2:0 requires. Rows are indexed by
    // linesize because av_frame_get_buffer may pad them past the width. The modulo keeps every
    // sample in 16..215.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p ? size.height() / 2 : size.height()); ++y)
            for (int x = 0; x < (p ? size.width() / 2 : size.width()); ++x)
                f->data[p][y * f->linesize[p] + x] = uint8_t(16 + (x * 3 + y * 5 + p * 40 + seed) % 200);
    return f;
}

QColor px(const QImage& img, int x, int y) {
    return img.pixelColor(x, y);
}

TEST(DesignCompositor, containFitsAWideSourceAndFillCutsItsSides) {
    const QImage camera = split(32, 18, 8, Qt::blue, Qt::red);
    Instruction::Settings s;
    s.videoContain = true;
    // Contain, worked: the scale 40/32 = 1.25 makes the 32 × 18 picture 40 × 22.5. It is centred
    // with about 8.75 rows of canvas above and below, and its blue strip is 10 columns wide.
    const QImage fitted = make(s).render(framesOf({{1, camera}}), QSize(40, 40), ProgramTime(1));
    EXPECT_EQ(px(fitted, 20, 2), QColor(0, 0, 0)); // the canvas shows above and below
    EXPECT_EQ(px(fitted, 20, 37), QColor(0, 0, 0));
    EXPECT_EQ(px(fitted, 20, 20), QColor(Qt::red));
    EXPECT_EQ(px(fitted, 3, 20), QColor(Qt::blue));
    s.videoContain = false;
    // Fill, worked: the scale 40/18 ≈ 2.22 makes the picture about 71.1 wide. About 15.6 columns
    // fall off each side, so only about 2.2 of the 17.8 blue columns remain.
    const QImage filled = make(s).render(framesOf({{1, camera}}), QSize(40, 40), ProgramTime(1));
    EXPECT_EQ(px(filled, 20, 1), QColor(Qt::red));
    EXPECT_EQ(px(filled, 0, 20), QColor(Qt::blue)); // 8 of 32 source pixels, 15.5 of them cut off the left
    EXPECT_EQ(px(filled, 6, 20), QColor(Qt::red));
}

TEST(DesignCompositor, cropsTakeThePartOfThePictureAndDestinationsPlaceIt) {
    QImage quadrants = solid(20, 20, Qt::red);
    {
        // Scoped so that the painter ends before the image is handed to render.
        QPainter p(&quadrants);
        p.fillRect(10, 10, 10, 10, Qt::green);
    }
    Instruction::Settings s;
    // The crop selects the green bottom-right quadrant. The destination places it in the top-right
    // 20 × 20 of the 40 × 40 canvas, so the other three quadrants stay as black canvas.
    s.staticCrop = NormRect{0.5, 0.5, 0.5, 0.5};
    s.videoDest = NormRect{0.5, 0, 0.5, 0.5};
    const QImage out = make(s).render(framesOf({{1, quadrants}}), QSize(40, 40), ProgramTime(0));
    EXPECT_EQ(px(out, 30, 10), QColor(Qt::green));
    EXPECT_EQ(px(out, 10, 10), QColor(0, 0, 0));
    EXPECT_EQ(px(out, 30, 30), QColor(0, 0, 0));
}

TEST(DesignCompositor, cameraFramesAreTurnedUprightByTheirOrientation) {
    // Stored turned 90° anticlockwise: its left column is the upright picture's top row.
    const QImage stored = split(10, 20, 5, Qt::green, Qt::blue);
    Instruction::Settings s;
    // Orientation right turns the stored 10 × 20 image into an upright 20 × 10. The green left
    // columns become the top five rows and the blue ones the bottom five. The output has the same
    // size, so no scaling blurs the check.
    s.orientation = ImageOrientation::right;
    const QImage out = make(s).render(framesOf({{1, stored}}), QSize(20, 10), ProgramTime(0));
    EXPECT_EQ(px(out, 10, 1), QColor(Qt::green));
    EXPECT_EQ(px(out, 10, 8), QColor(Qt::blue));
    // The free helpers uprightSize and uprightImage are held to the same case, so they agree with
    // what render does.
    EXPECT_EQ(uprightSize(ImageOrientation::right, QSize(10, 20)), QSize(20, 10));
    const QImage upright = uprightImage(stored, ImageOrientation::right);
    EXPECT_EQ(upright.pixelColor(10, 1), QColor(Qt::green));
}

TEST(DesignCompositor, foregroundItemsTurnClockwiseAboutTheirDestination) {
    Instruction::Settings s;
    Instruction::ImageLayer item;
    item.image = split(20, 10, 10, Qt::green, Qt::blue);
    item.dest = NormRect{0.25, 0.375, 0.5, 0.25}; // 20 × 10 in the middle of 40 × 40
    // Turning 90° about the destination's centre (20, 20) makes the 20 × 10 box a 10 × 20 one
    // spanning x 15–25 and y 10–30. Green lies above y 20 and blue below it, and x 8 lies outside
    // the box.
    item.rotation = 90;
    s.foregroundItems = {item};
    const QImage out = make(s).render({}, QSize(40, 40), ProgramTime(0));
    EXPECT_EQ(px(out, 20, 13), QColor(Qt::green)); // the left half now points up
    EXPECT_EQ(px(out, 20, 27), QColor(Qt::blue));
    EXPECT_EQ(px(out, 8, 20), QColor(0, 0, 0));
}

// One row of the opacity table: the layer opacity, and the expected red channel of white drawn at
// that opacity over the black canvas.
struct OpacityCase {
    double opacity;
    int grey;
};

class LayerOpacity : public ::testing::TestWithParam<OpacityCase> {};

TEST_P(LayerOpacity, multipliesAlphaBelowTheThreshold) {
    Instruction::Settings s;
    Instruction::ImageLayer item;
    item.image = solid(4, 4, Qt::white);
    item.opacity = GetParam().opacity;
    s.foregroundItems = {item};
    const QImage out = make(s).render({}, QSize(8, 8), ProgramTime(0));
    // White over black at opacity o gives about 255·o; for example 0.5 gives 127.5, hence the
    // tolerance of one.
    EXPECT_NEAR(px(out, 4, 4).red(), GetParam().grey, 1);
}

// The rows also pin clamping: 1.5 must give full white like 0.9995 does, and −1 must give nothing
// like 0 does.
INSTANTIATE_TEST_SUITE_P(Table, LayerOpacity,
                         ::testing::Values(OpacityCase{0.9995, 255}, OpacityCase{1.5, 255},
                                           OpacityCase{0.5, 128}, OpacityCase{0, 0}, OpacityCase{-1, 0}));

TEST(DesignCompositor, layersAreDrawnInTheirOrder) {
    // Red background everywhere; green camera in the left half; blue window 2 over x 10–30, y
    // 0–20; window 3 in the bottom-right corner with no frame supplied; a yellow frame with an
    // opaque 4-pixel border; and a magenta item at 12–16 on both axes.
    Instruction::Settings s;
    s.background = Instruction::ImageLayer{solid(4, 4, Qt::red), NormRect::full(), NormRect::full()};
    s.videoDest = NormRect{0, 0, 0.5, 1};
    s.videoOverlays = {Instruction::VideoOverlayLayer{2, ImageOrientation::up, NormRect::full(),
                                                      NormRect{0.25, 0, 0.5, 0.5}},
                       Instruction::VideoOverlayLayer{3, ImageOrientation::up, NormRect::full(),
                                                      NormRect{0.75, 0.75, 0.25, 0.25}}};
    QImage frameImage = solid(40, 40, Qt::yellow);
    QPainter(&frameImage).fillRect(4, 4, 32, 32, Qt::transparent);
    {
        QPainter p(&frameImage);
        // Clear mode replaces pixels with transparency instead of blending. The inside of the
        // frame picture therefore becomes fully transparent, and the layers below show through
        // everywhere but the border.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(4, 4, 32, 32, Qt::transparent);
    }
    s.frame = Instruction::ImageLayer{frameImage, NormRect::full(), NormRect::full()};
    s.foregroundItems = {
        Instruction::ImageLayer{solid(2, 2, Qt::magenta), NormRect::full(), NormRect{0.3, 0.3, 0.1, 0.1}}};
    const QImage out = make(s).render(framesOf({{1, solid(8, 8, Qt::green)}, {2, solid(8, 8, Qt::blue)}}),
                                      QSize(40, 40), ProgramTime(0));
    // Each check sits where the layers it names overlap, so the colour read tells which of them is
    // drawn later.
    EXPECT_EQ(px(out, 30, 30), QColor(Qt::red));   // background (window 3 has no frame: left out)
    EXPECT_EQ(px(out, 6, 30), QColor(Qt::green));  // camera over the background
    EXPECT_EQ(px(out, 18, 6), QColor(Qt::blue));   // window over the camera
    EXPECT_EQ(px(out, 1, 20), QColor(Qt::yellow)); // frame over the camera
    EXPECT_EQ(px(out, 20, 1), QColor(Qt::yellow)); // frame over the window
    EXPECT_EQ(px(out, 13, 13), QColor(Qt::magenta));
}

TEST(DesignCompositor, aMissingFocusCameraFallsBackToTheMainTrackThroughTheSameCrop) {
    Instruction::Settings s;
    // The segment asks for track 7, which the frames never provide. At t 1 the render must use
    // track 1 through the same left-half crop, scaled to twice its width.
    s.focusSegments = {Instruction::Focus{
        ProgramTime(0), ProgramTime(10), NormRect{0, 0, 0.5, 1}, 7, ImageOrientation::up, {}}};
    const QImage main = split(20, 10, 10, Qt::green, Qt::blue);
    const QImage out = make(s).render(framesOf({{1, main}}), QSize(20, 10), ProgramTime(1));
    EXPECT_EQ(px(out, 18, 5), QColor(Qt::green)); // only the left half, stretched over the frame
    // With no frame at all, only the black canvas is left.
    const QImage none = make(s).render(framesOf({}), QSize(20, 10), ProgramTime(1));
    EXPECT_EQ(px(none, 10, 5), QColor(0, 0, 0));
}

// A focus segment with a fixed crop, upright and without tracking keyframes; the track defaults to
// 0.
Instruction::Focus fixedFocus(double start, double end, NormRect crop, int32_t track = 0) {
    return Instruction::Focus{ProgramTime(start), ProgramTime(end), crop, track, ImageOrientation::up, {}};
}

TEST(DesignCompositorFocus, followsSegmentsGapsAndTransitions) {
    const NormRect a{0, 0, 0.5, 0.5};
    const NormRect b{0.5, 0.5, 0.5, 0.5};
    Instruction::Settings s;
    s.staticCrop = NormRect{0.1, 0.1, 0.8, 0.8};
    // With no focus segments, the active focus is the static crop.
    EXPECT_EQ(make(s).activeFocus(ProgramTime(5)).crop, s.staticCrop);
    s.focusSegments = {fixedFocus(1, 2, a), fixedFocus(2, 4, b), fixedFocus(5, 6, a, 3)};
    s.transition = 0.35;
    const Instruction in = make(s);
    EXPECT_EQ(in.activeFocus(ProgramTime(0.5)).crop, a); // before the first: the first
    EXPECT_EQ(in.activeFocus(ProgramTime(4.5)).crop, a); // a gap: the first, as stored
    EXPECT_EQ(in.activeFocus(ProgramTime(4.5)).trackID, 0);
    EXPECT_EQ(in.activeFocus(ProgramTime(7)).trackID, 3); // after the last: the last
    EXPECT_EQ(in.activeFocus(ProgramTime(2.0)).crop, a);  // the boundary starts the blend from a
    // At 2.175 the 0.35 s blend from 2.0 is halfway done, and the expected x of 0.25 is the
    // midpoint of a's 0 and b's 0.5.
    const NormRect mid = in.activeFocus(ProgramTime(2.175)).crop;
    EXPECT_NEAR(mid.x, 0.25, 1e-9);
    EXPECT_EQ(in.activeFocus(ProgramTime(2.35)).crop, b);
    // The segment from 5 uses track 3, unlike the one before it, so it is not blended even though
    // a transition is set.
    EXPECT_EQ(in.activeFocus(ProgramTime(5.1)).crop, a); // another camera: a cut
    s.transition = 0;
    EXPECT_EQ(make(s).activeFocus(ProgramTime(2.0)).crop, b); // no transition: a cut at the boundary
}

TEST(DesignCompositorFocus, faceTrackedCropsFollowTheTrackInsideThePicture) {
    Instruction::Settings s;
    Instruction::Focus tracked = fixedFocus(0, 10, NormRect{0, 0, 0.4, 0.5});
    // The keyframes give the crop centre over time: (0.9, 0.5) at 1 and (0.5, 0.1) at 3. The crop
    // keeps its 0.4 × 0.5 size, is centred there, and is then kept inside the picture.
    tracked.track = {FocusKeyframe{1, 0.9, 0.5}, FocusKeyframe{3, 0.5, 0.1}};
    // A full-frame segment on the same track ends where the tracked one begins, so a blend would
    // be possible at the boundary.
    s.focusSegments = {fixedFocus(-5, 0, NormRect{0, 0, 1, 1}), tracked};
    s.transition = 0.35;
    const Instruction in = make(s);
    const NormRect atEdge = in.activeFocus(ProgramTime(0.1)).crop; // never blended in
    EXPECT_NEAR(atEdge.x, 0.6, 1e-9);                              // 0.9 − 0.2 pushed back to 1 − 0.4
    EXPECT_NEAR(atEdge.y, 0.25, 1e-9);
    // At 2, halfway between the keyframes, the centre is (0.7, 0.3), so the corner is 0.7 − 0.2
    // and 0.3 − 0.25.
    const NormRect between = in.activeFocus(ProgramTime(2)).crop;
    EXPECT_NEAR(between.x, 0.5, 1e-9);  // centre 0.7
    EXPECT_NEAR(between.y, 0.05, 1e-9); // centre 0.3
    // After the last keyframe the centre stays at y 0.1, and 0.1 − 0.25 is clamped to 0.
    EXPECT_NEAR(in.activeFocus(ProgramTime(9)).crop.y, 0, 1e-9);
}

TEST(DesignCompositor, requiredSourceTracksKeepOrderAndDuplicates) {
    Instruction::Settings s;
    s.videoTrackID = 1;
    s.videoOverlays = {Instruction::VideoOverlayLayer{2}, Instruction::VideoOverlayLayer{3}};
    s.focusSegments = {fixedFocus(0, 1, {}, 0), fixedFocus(1, 2, {}, 2), fixedFocus(2, 3, {}, 2)};
    // The main track comes first, then the overlays, then each focus segment's track. Segments on
    // track 0 add nothing, and repeats are kept.
    EXPECT_EQ(make(s).requiredSourceTrackIDs(), (QList<int32_t>{1, 2, 3, 2, 2}));
}

// Large white unstroked text, centred on the black canvas, so that anyLight can tell whether a
// caption was drawn at all.
Instruction::CaptionSource caption(double start, double end, const QString& text) {
    Instruction::CaptionSource c;
    c.start = ProgramTime(start);
    c.end = ProgramTime(end);
    c.text = text;
    c.telop.fontScale = 0.3;
    c.telop.stroke = false;
    c.telop.textColorHex = QStringLiteral("#FFFFFF");
    c.telop.position = TelopStyle::Position::center;
    return c;
}

// True when any pixel's red exceeds 128. On a black canvas, only white caption text can pass.
bool anyLight(const QImage& img) {
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            if (img.pixelColor(x, y).red() > 128) {
                return true;
            }
        }
    }
    return false;
}

TEST(DesignCompositorCaptions, areRasterisedLazilyAndNotAtOrAfterTheirEnd) {
    Instruction::Settings s;
    // There are 500 one-second captions, so rasterising them all up front would show as a count of
    // 500.
    for (int i = 0; i < 500; ++i) {
        s.captions.append(caption(i, i + 1, QStringLiteral("■")));
    }
    const Instruction in = make(s);
    EXPECT_EQ(in.rasterisedCaptionCount(), 0);
    EXPECT_TRUE(anyLight(in.render({}, QSize(200, 100), ProgramTime(3.5))));
    // Only the caption from 3 to 4, which covers time 3.5, has been rasterised.
    EXPECT_EQ(in.rasterisedCaptionCount(), 1);
    in.render({}, QSize(200, 100), ProgramTime(3.7));
    EXPECT_EQ(in.rasterisedCaptionCount(), 1); // kept for the caption's later frames
    Instruction::Settings one;
    one.captions = {caption(1, 2, QStringLiteral("■"))};
    // Captions cover [start, end): the caption from 1 to 2 is gone at 2 and shown at 1.
    EXPECT_FALSE(anyLight(make(one).render({}, QSize(200, 100), ProgramTime(2))));
    EXPECT_TRUE(anyLight(make(one).render({}, QSize(200, 100), ProgramTime(1))));
}

TEST(DesignCompositorCaptions, sitOnTheirAnchorInsideTheFrame) {
    Instruction::CaptionSource c = caption(0, 1, QStringLiteral("■"));
    c.telop.customPos = true;
    c.telop.posX = 0.4;
    c.telop.posY = 0.5;
    auto built = buildCaption(c, QSize(200, 100));
    ASSERT_TRUE(built);
    // posX 0.4 of 200 is 80 and posY 0.5 of 100 is 50, and the box is centred on that anchor.
    EXPECT_DOUBLE_EQ(built->origin.x(), 80 - built->box.width() / 2);
    EXPECT_DOUBLE_EQ(built->origin.y(), 50 - built->box.height() / 2);
    // An anchor beyond the bottom-left corner leaves the box in that corner, whole.
    c.telop.posX = -0.3;
    c.telop.posY = 1.4;
    built = buildCaption(c, QSize(200, 100));
    ASSERT_TRUE(built);
    EXPECT_DOUBLE_EQ(built->origin.x(), 0);
    EXPECT_DOUBLE_EQ(built->origin.y(), 100 - built->box.height());
}

TEST(DesignCompositorCaptions, karaokeHighlightsTheSpokenPart) {
    Instruction::CaptionSource c = caption(0, 4, QStringLiteral("■■"));
    c.telop.karaoke = true;
    c.telop.karaokeColorHex = QStringLiteral("#FF0000");
    // Two timed words, one from 1 to 2 and one from 2 to 3, while the caption itself lasts from 0
    // to 4.
    c.words = {TimedWord{QStringLiteral("■"), 1, 2}, TimedWord{QStringLiteral("■"), 2, 3}};
    const auto built = buildCaption(c, QSize(400, 100));
    ASSERT_TRUE(built);
    ASSERT_EQ(built->words.size(), 2);
    // Centres of each word's first rectangle, moved into frame coordinates by the caption origin.
    const QPointF first = built->origin + built->words[0].rects[0].center();
    const QPointF second = built->origin + built->words[1].rects[0].center();
    Instruction::Settings s;
    s.captions = {c};
    const Instruction in = make(s);
    const QImage early = in.render({}, QSize(400, 100), ProgramTime(0.5));
    const QImage late = in.render({}, QSize(400, 100), ProgramTime(2.5));
    // Before its time the first word keeps the white text colour; once its time has passed it
    // takes the karaoke red.
    EXPECT_EQ(px(early, int(first.x()), int(first.y())), QColor(255, 255, 255));
    EXPECT_EQ(px(late, int(first.x()), int(first.y())), QColor(255, 0, 0));
    EXPECT_EQ(px(late, int(second.x()) + 5, int(second.y())), QColor(255, 255, 255)); // not yet reached
}

TEST(DesignCompositorCaptions, aBandLeadRunsTheWipeAhead) {
    Instruction::CaptionSource c = caption(0, 4, QStringLiteral("■■■■"));
    c.telop.band = TelopStyle::Band::solid;
    c.telop.bandColorHex = QStringLiteral("#0000FF");
    c.telop.bandOpacity = 1;
    c.telop.bandCornerFrac = 0;
    c.telop.bandReveal = BandReveal::wipe;
    // With a lead delay of 0.16, the band wipe is already under way at time 0: its edge lies
    // between 70 % and 80 % of the box width.
    c.telop.bandLeadDelay = 0.16;
    const auto built = buildCaption(c, QSize(400, 100));
    ASSERT_TRUE(built);
    Instruction::Settings s;
    s.captions = {c};
    const QImage first = make(s).render({}, QSize(400, 100), ProgramTime(0));
    const double y = built->origin.y() + 2;
    EXPECT_EQ(px(first, int(built->origin.x() + 0.7 * built->box.width()), int(y)), QColor(0, 0, 255));
    EXPECT_EQ(px(first, int(built->origin.x() + 0.8 * built->box.width()), int(y)), QColor(0, 0, 0));
}

TEST(DesignCompositorCaptions, bounceMovesTheEmphasisedWordAndLeavesTheRestStill) {
    Instruction::CaptionSource c = caption(0, 10, QStringLiteral("■あ■"));
    CaptionEmphasis e;
    // Only the middle word is emphasised, in the same white and at scale 1, so the bounce is its
    // only difference from the rest of the text.
    e.words = {QStringLiteral("あ")};
    e.colorHex = QStringLiteral("#FFFFFF");
    e.scale = 1;
    c.emphasis = e;
    c.emphasisMotion = EmphasisMotion::bounce;
    const auto built = buildCaption(c, QSize(400, 100));
    ASSERT_TRUE(built);
    ASSERT_EQ(built->emphasisRects.size(), 1);
    Instruction::Settings s;
    s.captions = {c};
    const Instruction in = make(s);
    const QImage rest = in.render({}, QSize(400, 100), ProgramTime(0));             // dy = 0
    // The time is chosen so that 3.2·t is exactly π/2.
    const QImage hop = in.render({}, QSize(400, 100), ProgramTime(M_PI / 2 / 3.2)); // dy = −0.16
    const QRect word = built->emphasisRects[0].translated(built->origin).toAlignedRect();
    int changedInside = 0;
    int changedOutside = 0;
    // A pixel that differs between the two times counts as inside if it lies in the word's
    // rectangle extended 10 pixels upward, where the raised word can reach. Any other differing
    // pixel counts as outside.
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 400; ++x) {
            if (rest.pixel(x, y) != hop.pixel(x, y)) {
                (word.adjusted(0, -10, 0, 0).contains(x, y) ? changedInside : changedOutside) += 1;
            }
        }
    }
    EXPECT_GT(changedInside, 20);
    EXPECT_EQ(changedOutside, 0);
}

// What the layers above a camera that covers the frame paint lies inside the rectangles paintedAbove()
// gives, at every moment of the motions that move parts of a caption about, and those rectangles leave the
// rest of the frame to the camera.
TEST(DesignCompositorCaptions, thePaintedAreaHoldsEveryPixelTheLayersChange) {
    // Each case names a set of layers and fills in the settings that produce it.
    struct Case {
        const char* name;
        std::function<void(Instruction::Settings&)> setUp;
    };
    // Turns a caption style into a case: one small bottom caption lasting from 0 to 10, adjusted
    // by `style`.
    const auto captioned = [](std::function<void(Instruction::CaptionSource&)> style) {
        return [style](Instruction::Settings& s) {
            Instruction::CaptionSource c = caption(0, 10, QStringLiteral("今日は■新しい話"));
            c.telop.fontScale = 0.12;
            c.telop.position = TelopStyle::Position::bottom;
            style(c);
            s.captions = {c};
        };
    };
    const QList<Case> cases{
        {"typewriter with a sliding band", captioned([](Instruction::CaptionSource& c) {
             c.telop.textReveal = TextReveal::kinetic;
             c.telop.band = TelopStyle::Band::solid;
             c.telop.bandReveal = BandReveal::slideIn;
         })},
        {"bouncing emphasis with a wiggle", captioned([](Instruction::CaptionSource& c) {
             CaptionEmphasis e;
             e.words = {QStringLiteral("新しい")};
             e.scale = 1.4;
             c.emphasis = e;
             c.emphasisMotion = EmphasisMotion::bounce;
             c.telop.idleWiggle = true;
         })},
        {"popping characters on a growing band", captioned([](Instruction::CaptionSource& c) {
             c.telop.textReveal = TextReveal::pop;
             c.telop.band = TelopStyle::Band::solid;
             c.telop.bandReveal = BandReveal::grow;
         })},
        {"a turned, faded window and a foreground item",
         [](Instruction::Settings& s) {
             s.videoOverlays = {Instruction::VideoOverlayLayer{2, ImageOrientation::up, NormRect::full(),
                                                               NormRect{0.1, 0.1, 0.3, 0.3}, 0.1, false, 0.6,
                                                               25}};
             Instruction::ImageLayer item{solid(20, 20, QColor(200, 30, 30, 200)), NormRect::full(),
                                          NormRect{0.6, 0.2, 0.15, 0.2}};
             item.rotation = -30;
             s.foregroundItems = {item};
         }},
    };
    const QSize size(320, 180);
    // An opaque, position-dependent pattern, so any pixel a layer changes differs from the camera
    // beneath it.
    QImage camera(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            camera.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x * y) & 255));
    const auto frames = framesOf({{1, camera}, {2, solid(64, 36, Qt::green)}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instruction::Settings s;
        c.setUp(s);
        const Instruction in = make(s);
        // The times run through the first second, when the entrances happen, and on to just before
        // the captions end at 10.
        for (const double t : {0.0, 0.05, 0.15, 0.3, 0.6, 1.1, 2.37, 9.9}) {
            SCOPED_TRACE(t);
            // The canvas starts as the camera, and draw is told the camera is prefilled. Every
            // pixel that differs afterwards was therefore changed by a layer above it.
            QImage frame = camera.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            {
                QPainter p(&frame);
                in.draw(p, frames, size, ProgramTime(t), Instruction::Prefilled::camera);
            }
            QRegion painted;
            // paintedAbove gets only frame sizes, not pictures: 64 × 36 for the window's track and
            // an empty size otherwise.
            for (const QRect& r : in.paintedAbove(
                     [](int32_t id) { return id == 2 ? QSize(64, 36) : QSize(); }, size, ProgramTime(t)))
                painted |= r;
            int changed = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    if (frame.pixel(x, y) != camera.pixel(x, y)) {
                        ++changed;
                        // A changed pixel outside the rectangles fails at once, naming its
                        // coordinates.
                        ASSERT_TRUE(painted.contains(QPoint(x, y))) << x << "," << y;
                    }
            // Together the rectangles must cover less than half the frame, so an answer of the
            // whole frame would not pass.
            EXPECT_LT(qint64(painted.boundingRect().width()) * painted.boundingRect().height(),
                      qint64(size.width()) * size.height() / 2);
            if (t > 1) {
                EXPECT_GT(changed, 0); // every entrance has shown something by now
            }
        }
    }
}

// The frame drawing from decoded camera frames gives the frame that the same drawing gives from the images
// of those frames, whether the camera covers the frame as it is (written straight into the canvas), is
// scaled, or is taken only under the layers: there the canvas is that frame wherever the layers painted.
TEST(DesignVideoCompositorTest, decodedFramesComposeAsTheirImagesDo) {
    // When overCamera is set, compose is given an OverCamera to fill, and only the pixels in its
    // painted region are compared.
    struct Case {
        const char* name;
        QSize camera;
        bool overCamera;
    };
    const QSize size(320, 180);
    for (const Case& c : {Case{"covering", size, false}, Case{"scaled", QSize(160, 90), false},
                          Case{"under the layers only", size, true}}) {
        SCOPED_TRACE(c.name);
        // In the scaled case the camera is half the frame size, so it cannot be written into the
        // canvas as it is.
        AVFrame* main = decodedFrame(c.camera, 0);
        AVFrame* window = decodedFrame(QSize(64, 36), 7);
        Instruction::Settings s;
        s.videoOverlays = {Instruction::VideoOverlayLayer{2, ImageOrientation::up, NormRect::full(),
                                                          NormRect{0.6, 0.1, 0.3, 0.3}, 0.1, false, 1, 0}};
        Instruction::CaptionSource cap = caption(0, 10, QStringLiteral("今日の話"));
        cap.telop.fontScale = 0.12;
        cap.telop.position = TelopStyle::Position::bottom;
        s.captions = {cap};
        const Instruction in = make(s);
        const auto frames = [&](int32_t id) -> const AVFrame* { return id == 1 ? main : window; };

        SwsContext* sws = nullptr;
        // One SwsContext is passed by reference to both conversions and freed once afterwards.
        const QImage mainImage = DecodedPicture::image(main, sws);
        const QImage windowImage = DecodedPicture::image(window, sws);
        sws_freeContext(sws);
        // The reference frame is the same instruction rendered from the converted images.
        const QImage expected = in.render(framesOf({{1, mainImage}, {2, windowImage}}), size, ProgramTime(1));

        DesignVideoCompositor::FrameDrawing drawing;
        DesignVideoCompositor::FrameDrawing::OverCamera over;
        const QImage& got = drawing.compose(in, frames, size, ProgramTime(1), c.overCamera ? &over : nullptr);
        EXPECT_EQ(over.camera != nullptr, c.overCamera);
        int compared = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (!c.overCamera || over.painted.contains(QPoint(x, y))) {
                    ++compared;
                    ASSERT_EQ(got.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
                }
        if (c.overCamera) {
            EXPECT_GT(compared, 2000);                             // the window and the caption
            EXPECT_LT(compared, size.width() * size.height() / 2); // not the whole frame
        }
        // av_frame_free releases each frame and also sets the pointer to null.
        av_frame_free(&main);
        av_frame_free(&window);
    }
}

// A frame drawn band by band, each band read while it is drawn, is the frame drawn whole: every layer kind
// (a background, the camera as it is or in a rounded focus crop, rounded, faded and turned windows, a frame
// picture with soft edges, turned and faded foreground items, captions that move and grow) at moments of
// their motions, with bands of several heights.
TEST(DesignVideoCompositorTest, aFrameDrawnInBandsIsTheFrameDrawnWhole) {
    const QSize size(320, 180);
    // A full-size frame picture: an antialiased rounded border 14 pixels wide, transparent
    // everywhere else, so its edges are soft.
    QImage framePicture(size, QImage::Format_ARGB32_Premultiplied);
    framePicture.fill(Qt::transparent);
    {
        QPainter p(&framePicture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(20, 60, 40, 220), 14));
        p.drawRoundedRect(QRectF(8, 8, 304, 164), 20, 20);
    }
    Instruction::Settings s;
    s.background =
        Instruction::ImageLayer{solid(40, 30, QColor(90, 20, 120)), NormRect::full(), NormRect::full()};
    s.videoCorner = 0.1;
    // The focus crop covers the whole picture for the first second and is smaller from 1 to 9;
    // videoCorner rounds the camera's corners.
    s.focusSegments = {
        Instruction::Focus{ProgramTime(0), ProgramTime(1), NormRect::full(), 0, ImageOrientation::up, {}},
        Instruction::Focus{
            ProgramTime(1), ProgramTime(9), NormRect{0.2, 0.1, 0.55, 0.6}, 0, ImageOrientation::up, {}}};
    s.videoOverlays = {Instruction::VideoOverlayLayer{2, ImageOrientation::up, NormRect::full(),
                                                      NormRect{0.6, 0.1, 0.3, 0.3}, 0.15, false, 0.7, 0},
                       Instruction::VideoOverlayLayer{2, ImageOrientation::up, NormRect::full(),
                                                      NormRect{0.05, 0.3, 0.3, 0.3}, 0, true, 1, 20}};
    s.frame = Instruction::ImageLayer{framePicture, NormRect::full(), NormRect::full()};
    Instruction::ImageLayer turned{solid(20, 20, QColor(200, 30, 30, 200)), NormRect::full(),
                                   NormRect{0.6, 0.5, 0.15, 0.2}};
    turned.rotation = -30;
    Instruction::ImageLayer faded{solid(30, 10, QColor(250, 250, 30)), NormRect::full(),
                                  NormRect{0.1, 0.05, 0.3, 0.1}};
    faded.opacity = 0.5;
    s.foregroundItems = {faded};
    Instruction::CaptionSource sliding = caption(0, 10, QStringLiteral("今日は新しい話"));
    sliding.telop.fontScale = 0.1;
    sliding.telop.position = TelopStyle::Position::bottom;
    sliding.telop.textReveal = TextReveal::pop;
    sliding.telop.band = TelopStyle::Band::solid;
    sliding.telop.bandReveal = BandReveal::grow;
    Instruction::CaptionSource bouncing = caption(0, 10, QStringLiteral("■マイク■の話"));
    bouncing.telop.fontScale = 0.09;
    bouncing.telop.position = TelopStyle::Position::center;
    CaptionEmphasis e;
    e.words = {QStringLiteral("マイク")};
    e.scale = 1.4;
    bouncing.emphasis = e;
    bouncing.emphasisMotion = EmphasisMotion::bounce;
    bouncing.telop.idleWiggle = true;
    s.captions = {sliding, bouncing};
    // `straight` has only the faded item; withATurnedItem adds the item turned by −30°.
    const Instruction straight = make(s);
    s.foregroundItems = {turned, faded};
    const Instruction withATurnedItem = make(s);

    AVFrame* main = decodedFrame(size, 0);
    AVFrame* window = decodedFrame(QSize(64, 36), 7);
    const auto frames = [&](int32_t id) -> const AVFrame* { return id == 1 ? main : window; };
    // One drawing makes the whole frames and another the banded ones, and each is reused across
    // every instruction and time.
    DesignVideoCompositor::FrameDrawing whole, banded;
    for (const auto& [name, in] :
         {std::pair{"straight", &straight}, std::pair{"a turned item", &withATurnedItem}})
        for (const double t : {0.0, 0.12, 0.4, 1.3, 2.71}) {
            // compose returns a reference, so copy() takes a deep copy that no longer depends on
            // the image it referred to.
            const QImage expected = whole.compose(*in, frames, size, ProgramTime(t)).copy();
            for (const int rows : {2, 8, 32}) {
                SCOPED_TRACE(
                    QStringLiteral("%1, t %2, bands of %3").arg(name).arg(t).arg(rows).toStdString());
                QImage got(size, QImage::Format_ARGB32_Premultiplied);
                // Magenta marks rows that no band delivered, so a missing band shows up as a
                // differing row.
                got.fill(Qt::magenta);
                int bands = 0;
                // The callback copies rows top to bottom − 1 from the canvas, counts the band and
                // returns true to go on. composeInBands must report success.
                ASSERT_TRUE(banded.composeInBands(
                    *in, frames, size, ProgramTime(t),
                    [&](const QImage& canvas, int top, int bottom) {
                        for (int y = top; y < bottom; ++y)
                            std::memcpy(got.scanLine(y), canvas.constScanLine(y), size_t(size.width()) * 4);
                        ++bands;
                        return true;
                    },
                    rows));
                // With 32-row bands, 180/32 is 5, so at least one band is required; with 2-row
                // bands, at least 86.
                EXPECT_GE(bands, size.height() / rows - 4); // the last band holds at least eight rows
                int differing = 0;
                for (int y = 0; y < size.height(); ++y)
                    differing += std::memcmp(got.constScanLine(y), expected.constScanLine(y),
                                             size_t(size.width()) * 4) != 0;
                EXPECT_EQ(differing, 0) << "rows";
            }
        }
    av_frame_free(&main);
    av_frame_free(&window);
}

TEST(RenderCacheTest, dropsTheLeastRecentlyUsedPastItsCostLimit) {
    RenderCache<QString, int> cache(100);
    cache.insert(QStringLiteral("a"), std::make_shared<const int>(1), 40);
    cache.insert(QStringLiteral("b"), std::make_shared<const int>(2), 40);
    // get marks a as most recently used. When c pushes the cost to 120, b is dropped, leaving a
    // and c at 80.
    EXPECT_TRUE(cache.get(QStringLiteral("a"))); // a is now the most recent
    cache.insert(QStringLiteral("c"), std::make_shared<const int>(3), 40);
    EXPECT_TRUE(cache.contains(QStringLiteral("a")));
    EXPECT_FALSE(cache.contains(QStringLiteral("b")));
    EXPECT_EQ(cache.totalCost(), 80);
    // At 101 this entry alone exceeds the limit of 100, so it is not kept.
    cache.insert(QStringLiteral("huge"), std::make_shared<const int>(4), 101);
    EXPECT_FALSE(cache.contains(QStringLiteral("huge")));
    int made = 0;
    auto make = [&]() -> std::pair<std::shared_ptr<const int>, qint64> {
        ++made;
        return {std::make_shared<const int>(5), 10};
    };
    // The second call finds d cached and does not call make again.
    cache.getOrCreate(QStringLiteral("d"), make);
    cache.getOrCreate(QStringLiteral("d"), make);
    EXPECT_EQ(made, 1);
    EXPECT_LE(cache.totalCost(), cache.costLimit());
}

TEST(DesignCompositorCaptions, shareABoundedCacheAcrossALongProgramme) {
    // 2 << 20 is 2 097 152, the cost limit for the cache passed to the instruction below.
    auto cache = Instruction::makeCaptionCache(2 << 20);
    Instruction::Settings s;
    for (int i = 0; i < 200; ++i) {
        s.captions.append(caption(i, i + 1, QStringLiteral("長い字幕の例 %1").arg(i)));
    }
    const Instruction in(ProgramTime(0), ProgramTime(200), s, cache);
    // Each of the 200 captions is shown once. A count under 200, with the cost within the limit,
    // means older entries were evicted.
    for (int i = 0; i < 200; ++i) {
        in.render({}, QSize(640, 360), ProgramTime(i + 0.5));
    }
    EXPECT_LE(cache->totalCost(), 2 << 20);
    EXPECT_LT(cache->count(), 200);
}

TEST(DesignVideoCompositorTest, finishesEveryRequestInOrderOrWithItsError) {
    // An instruction with default settings, shared by all five requests.
    auto in = std::make_shared<const Instruction>(make({}));
    std::vector<int> order;
    std::promise<void> done;
    int errors = 0;
    {
        DesignVideoCompositor compositor;
        for (int i = 0; i < 5; ++i) {
            // Requests for times 0 to 4, each with a frame callback that records its index.
            compositor.startRequest({in,
                                     QSize(16, 16),
                                     ProgramTime(i),
                                     {},
                                     [&order, i](QImage frame) {
                                         EXPECT_EQ(frame.size(), QSize(16, 16));
                                         order.push_back(i);
                                     },
                                     {}});
        }
        // A null instruction must fail through the error callback, with domain
        // DesignVideoCompositor and code −1.
        compositor.startRequest({nullptr, QSize(16, 16), ProgramTime(0), {}, {}, [&](const DomainError& e) {
                                     EXPECT_EQ(e.domain(), QStringLiteral("DesignVideoCompositor"));
                                     EXPECT_EQ(e.code(), -1);
                                     ++errors;
                                     done.set_value();
                                 }});
        // Completions are expected in request order, so once this error callback has run, the five
        // requests before it have finished. The compositor is destroyed at the end of the block,
        // before the order is checked.
        done.get_future().wait();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(errors, 1);
}

} // namespace
