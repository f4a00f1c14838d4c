// The layer scaler against Qt's smooth scaling, orientations, crops that must not bleed, blending against
// QPainter's, and placed layers drawn straight into the frame against the same layers drawn through a
// painter.

#include "video/render/PictureScaler.h"

#include "video/render/FramePlacement.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Smooth ramps in every channel, a ripple of about eight pixels and an alpha that varies: shifts by half a
// pixel, swapped channels or wrong premultiplication all show.
QImage texture(int w, int h, bool opaque) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red ramps from 0 at the left column to 255 at the right; the max(…, 1) keeps a
            // one-pixel-wide picture from dividing by zero. For w = 61, column 30 gives 255 * 30 /
            // 60 = 127.
            const int r = 255 * x / std::max(w - 1, 1);
            const int g = 255 * y / std::max(h - 1, 1);
            const int b = int(127.5 + 127.5 * std::sin(x * 0.8 + y * 0.5));
            // (x * 7 + y * 3) % 176 lies in 0…175, so alpha stays within 80…255 and no pixel is
            // fully transparent.
            const int a = opaque ? 255 : 80 + (x * 7 + y * 3) % 176;
            img.setPixelColor(x, y, QColor(r, g, b, a));
        }
    }
    // Built as straight ARGB32 so setPixelColor keeps the exact colour, then handed out as RGB32
    // when opaque or premultiplied otherwise.
    return img.convertToFormat(opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
}

int largestDifference(const QImage& a, const QImage& b) {
    EXPECT_EQ(a.size(), b.size());
    int worst = 0;
    // Both loops run to the smaller size, so a size mismatch is reported by the EXPECT_EQ above
    // without reading past either image.
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        const auto* pa = reinterpret_cast<const uint32_t*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const uint32_t*>(b.constScanLine(y));
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            // Shifts 0, 8, 16 and 24 take each byte of the 32-bit pixel, so all four channels
            // count, whatever their order in memory.
            for (int c = 0; c < 32; c += 8) {
                worst = std::max(worst, std::abs(int((pa[x] >> c) & 0xff) - int((pb[x] >> c) & 0xff)));
            }
        }
    }
    return worst;
}

// The mapping of the scaler computed in floating point: per axis, the two nearest pixels when enlarging and
// the overlap-weighted pixels of each footprint when reducing, held to the crop.
std::vector<std::pair<int, double>> exactTaps(int o, int out, int n) {
    // Returns (source index, weight) pairs for output position o along one axis of out pixels
    // drawn from n crop pixels; the weights sum to one.
    std::vector<std::pair<int, double>> taps;
    if (out >= n) {
        // Enlarging: the output pixel's centre maps to source coordinate u, clamped so edge pixels
        // repeat instead of reading past the crop. With o = 0, out = 97, n = 61, u = 0.5 * 61 / 97
        // - 0.5 ≈ -0.19, clamped to 0, giving tap 0 at weight 1 and tap 1 at weight 0.
        const double u = std::clamp((o + 0.5) * n / out - 0.5, 0.0, n - 1.0);
        const int i = std::min(int(u), n - 1);
        // At u = n - 1 both taps fall on the last pixel, the second with weight 0.
        taps = {{i, 1 - (u - i)}, {std::min(i + 1, n - 1), u - i}};
    } else {
        // Reducing: output pixel o covers source interval [a, b), and each pixel k is weighted by
        // its overlap divided by b - a. For n = 128, out = 65, o = 0, b ≈ 1.969: pixel 0 gets 1 /
        // 1.969, pixel 1 gets 0.969 / 1.969.
        const double a = double(o) * n / out;
        const double b = double(o + 1) * n / out;
        // ceil(b) keeps a partly covered last pixel; the bound n keeps the footprint inside the
        // crop.
        for (int k = int(a); k < std::min(int(std::ceil(b)), n); ++k) {
            taps.push_back({k, (std::min(k + 1.0, b) - std::max(double(k), a)) / (b - a)});
        }
    }
    return taps;
}

// The floating-point reference: taps per axis multiplied together, summed over premultiplied
// channels of the already cropped image, each channel rounded once at the end.
QImage exactlyScaled(const QImage& cropped, QSize out) {
    QImage result(out, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (const auto& [j, wy] : exactTaps(y, out.height(), cropped.height())) {
                for (const auto& [i, wx] : exactTaps(x, out.width(), cropped.width())) {
                    // The crop is read as raw 32-bit words, so it must be in a 32-bit format; the
                    // caller converts it to premultiplied first.
                    const QRgb p = reinterpret_cast<const QRgb*>(cropped.constScanLine(j))[i];
                    const int channels[4] = {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += wx * wy * channels[c];
                    }
                }
            }
            // The weights sum to one and the input is premultiplied, so each rounded sum is a
            // valid channel value and colour never exceeds alpha.
            reinterpret_cast<QRgb*>(result.scanLine(y))[x] =
                qRgba(int(std::lround(sum[0])), int(std::lround(sum[1])), int(std::lround(sum[2])),
                      int(std::lround(sum[3])));
        }
    }
    return result;
}

struct ReferenceCase {
    const char* name;
    QSize picture;
    QRect crop;
    QSize out;
    bool opaque;
};

class ScalerAgainstQt : public ::testing::TestWithParam<ReferenceCase> {};

// Qt's smooth scaling rounds its weights to a few bits and strays up to 3 levels on steep content when it
// enlarges a lot; the exact mapping shows that the scaler itself stays within one level.
TEST_P(ScalerAgainstQt, matchesSmoothScalingAndTheExactMapping) {
    const ReferenceCase& c = GetParam();
    const QImage picture = texture(c.picture.width(), c.picture.height(), c.opaque);
    // Qt scales a copy holding only the crop, so it cannot read outside it either, and both
    // references start from the same premultiplied pixels.
    const QImage cropped = picture.copy(c.crop).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage byQt = cropped.scaled(c.out, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The scaler gets the whole picture and the crop as a rectangle, so any read beyond the crop
    // shows up against the exact mapping.
    const QImage ours = scaledPicture(picture, QRectF(c.crop), c.out);
    ASSERT_EQ(ours.size(), c.out);
    EXPECT_LE(largestDifference(ours, byQt), 3) << c.name;
    EXPECT_LE(largestDifference(ours, exactlyScaled(cropped, c.out)), 1) << c.name;
}

// Cases cover enlargement, reduction, one axis each way, crops touching every edge, a kept size
// and a single column stretched; each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Table, ScalerAgainstQt,
    ::testing::Values(
        ReferenceCase{"enlargedWhole", {61, 37}, {0, 0, 61, 37}, {97, 59}, true},
        ReferenceCase{"focusCropByAQuarter", {64, 36}, {6, 2, 51, 29}, {64, 36}, true},
        ReferenceCase{"cropAtTheRightAndBottomEdges", {61, 37}, {30, 20, 31, 17}, {77, 43}, false},
        ReferenceCase{"cropAtTheTopLeftCorner", {61, 37}, {0, 0, 13, 9}, {40, 27}, false},
        ReferenceCase{"wideOddEnlargement", {45, 33}, {3, 5, 39, 11}, {203, 57}, true},
        ReferenceCase{"slightEnlargementAtAHalfPixel", {61, 37}, {2, 1, 57, 35}, {60, 37}, false},
        ReferenceCase{"keptSize", {33, 21}, {4, 3, 17, 11}, {17, 11}, false},
        ReferenceCase{"reducedToAboutHalf", {128, 72}, {0, 0, 128, 72}, {65, 37}, true},
        ReferenceCase{"reducedByAThirdAtAnEdge", {61, 37}, {20, 10, 41, 27}, {27, 17}, false},
        ReferenceCase{"reducedOneWayEnlargedTheOther", {61, 37}, {0, 0, 61, 37}, {29, 81}, true},
        ReferenceCase{"oneColumnStretched", {9, 9}, {4, 0, 1, 9}, {5, 13}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureScaler, keepsAOneColourPictureExactAndNeverBleedsPastTheCrop) {
    // Left 10 columns green (half transparent), the rest red: any crop of the green part stays that green.
    QImage picture(23, 15, QImage::Format_ARGB32_Premultiplied);
    // Red is opaque; the green below is premultiplied at alpha 128, so it is stored exactly as the
    // scaler should give it back.
    picture.fill(QColor(255, 0, 0));
    const uint32_t green = qPremultiply(qRgba(0, 200, 0, 128));
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < 10; ++x) {
            reinterpret_cast<uint32_t*>(picture.scanLine(y))[x] = green;
        }
    }
    // Sizes reduce and enlarge along each axis, down to a single pixel.
    for (const QSize out : {QSize(1, 1), QSize(7, 3), QSize(31, 47), QSize(101, 5)}) {
        // The whole green block, a crop at fractional edges inside it, and the single green pixel
        // at (9, 14) whose right neighbour is red. Exact equality needs weights summing to exactly
        // one and no tap in column 10 or beyond.
        for (const QRectF crop : {QRectF(0, 0, 10, 15), QRectF(2.5, 1.25, 7.5, 13.5), QRectF(9, 14, 1, 1)}) {
            const QImage scaled = scaledPicture(picture, crop, out);
            for (int y = 0; y < out.height(); ++y) {
                for (int x = 0; x < out.width(); ++x) {
                    ASSERT_EQ(reinterpret_cast<const uint32_t*>(scaled.constScanLine(y))[x], green)
                        << out.width() << "x" << out.height() << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(PictureScaler, readsEveryOrientationAsItsUprightPicture) {
    // A 1080p-like enlargement (the fast path) and a reduction, for all eight stored orientations.
    const QImage upright = texture(40, 24, true);
    // Each of the eight ImageOrientation values 1…8 in turn.
    for (int o = 1; o <= 8; ++o) {
        const auto orientation = ImageOrientation(o);
        // The stored picture whose upright form is `upright`.
        const QSize storedSize = uprightSize(orientation, upright.size());
        const QTransform toUpright = orientationTransform(orientation, storedSize);
        QImage stored(storedSize, upright.format());
        for (int y = 0; y < storedSize.height(); ++y) {
            for (int x = 0; x < storedSize.width(); ++x) {
                // Mapping each stored pixel's centre and truncating picks exactly one upright
                // pixel, so the stored picture holds the same pixels, rearranged.
                const QPointF at = toUpright.map(QPointF(x + 0.5, y + 0.5));
                stored.setPixel(x, y, upright.pixel(int(at.x()), int(at.y())));
            }
        }
        // Checked first, so a mismatch below points at the scaler and not at how the stored
        // picture was built.
        ASSERT_EQ(uprightImage(stored, orientation).convertToFormat(upright.format()), upright) << o;
        for (const double scale : {1.6, 0.55}) {
            const QRectF source(3, 2, 31, 19);
            // 31 × 19 becomes 49 × 30 at 1.6 and 17 × 10 at 0.55, as int truncates.
            const QSize size(int(source.width() * scale), int(source.height() * scale));
            QImage viaOrientation(size, QImage::Format_ARGB32_Premultiplied);
            QImage viaUpright(size, QImage::Format_ARGB32_Premultiplied);
            for (auto [image, picture, orient] : {std::tuple{&viaOrientation, stored, orientation},
                                                  std::tuple{&viaUpright, upright, ImageOrientation::up}}) {
                // Both targets start black, so pixels the scaler leaves alone still compare equal.
                image->fill(Qt::black);
                ScaleTarget target;
                target.bits = image->bits();
                target.bytesPerLine = image->bytesPerLine();
                target.area = image->rect();
                // Both calls get the same source rectangle, origin and scale; the comparison below
                // demands that the oriented call reads that rectangle in upright coordinates.
                scalePicture(picture, orient, source, QPointF(0, 0), scale, target);
            }
            EXPECT_EQ(viaOrientation, viaUpright) << "orientation " << o << " scale " << scale;
        }
    }
}

TEST(PictureScaler, blendsAsQPainterDoes) {
    QImage src(11, 1, QImage::Format_ARGB32_Premultiplied);
    QImage dst(11, 1, QImage::Format_ARGB32_Premultiplied);
    // Alphas 0, 1, 4, 254 and 255 and in-between values test rounding at both extremes;
    // setPixelColor premultiplies them into the image.
    const QRgb colours[] = {qRgba(0, 0, 0, 0),     qRgba(255, 255, 255, 255), qRgba(10, 200, 90, 128),
                            qRgba(255, 0, 0, 1),   qRgba(30, 60, 90, 254),    qRgba(100, 50, 25, 77),
                            qRgba(0, 0, 255, 200), qRgba(1, 2, 3, 4),         qRgba(200, 200, 0, 255),
                            qRgba(60, 0, 60, 100), qRgba(255, 128, 0, 30)};
    for (int x = 0; x < 11; ++x) {
        src.setPixelColor(x, 0, QColor::fromRgba(colours[x]));
        // The destination takes the colours in reverse order, so every pixel pairs two different
        // colours.
        dst.setPixelColor(x, 0, QColor::fromRgba(colours[10 - x]));
    }
    QImage byPainter = dst.copy();
    QPainter(&byPainter).drawImage(0, 0, src);
    QImage ours = dst.copy();
    // A last argument of 255 is full opacity; the result must match QPainter's default source-over
    // bit for bit.
    blendPixels(reinterpret_cast<uint32_t*>(ours.bits()), reinterpret_cast<const uint32_t*>(src.constBits()),
                11, 255);
    EXPECT_EQ(ours, byPainter);

    QImage fadedByPainter = dst.copy();
    {
        QPainter p(&fadedByPainter);
        p.setOpacity(0.6);
        p.drawImage(0, 0, src);
    }
    QImage faded = dst.copy();
    // 153 is 0.6 × 255, matching the painter's opacity; one level of difference is allowed here.
    blendPixels(reinterpret_cast<uint32_t*>(faded.bits()), reinterpret_cast<const uint32_t*>(src.constBits()),
                11, 153);
    EXPECT_LE(largestDifference(faded, fadedByPainter), 1);
}

struct PlacedCase {
    const char* name;
    LayerDraw layer;
};

class PlacedStraightOrThroughPainter : public ::testing::TestWithParam<PlacedCase> {};

// The compositor's own frames are written directly; a painter with clipping (as a view may hand over) goes
// through QPainter. Both must give the same frame, for moving and for still layers.
TEST_P(PlacedStraightOrThroughPainter, drawsTheSameFrame) {
    const LayerDraw& layer = GetParam().layer;
    const QSize frame(97, 61);
    // The camera picture is opaque; the still is translucent with a fully transparent hole cleared
    // into it, so zero-alpha pixels are covered too.
    const QImage camera = texture(64, 48, true);
    QImage still = texture(50, 30, false);
    {
        QPainter p(&still);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(8, 6, 30, 16, Qt::transparent);
    }
    QImage background(frame, QImage::Format_ARGB32_Premultiplied);
    background.fill(QColor(20, 40, 60));
    for (const QImage& picture : {camera, still}) {
        for (const bool cached : {false, true}) {
            QImage direct = background.copy();
            QImage viaPainter = background.copy();
            // The direct frame gets a painter without a clip, the other a clip of the whole frame,
            // which changes no pixel but selects the painter path.
            for (QImage* out : {&direct, &viaPainter}) {
                QPainter p(out);
                if (out == &viaPainter) {
                    p.setClipRect(QRect(QPoint(0, 0), frame));
                }
                // Both frames get the same passes, so with the cache the layer is drawn twice over
                // itself on each.
                for (int pass = 0; pass < (cached ? 2 : 1); ++pass) { // the second pass draws from the cache
                    if (cached) {
                        drawPlacedStill(p, picture, layer, QSizeF(frame));
                    } else {
                        drawPlaced(p, picture, layer, QSizeF(frame));
                    }
                }
            }
            EXPECT_EQ(direct, viaPainter) << GetParam().name << (cached ? " still" : " moving");
            // Guards against both frames matching only because nothing was drawn.
            EXPECT_NE(direct, background) << GetParam().name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlacedStraightOrThroughPainter,
    ::testing::Values(
        PlacedCase{"fillCroppedEnlarged", LayerDraw{NormRect{0.1, 0.05, 0.8, 0.8}, NormRect::full()}},
        PlacedCase{"containReduced", LayerDraw{NormRect::full(), NormRect{0.05, 0.1, 0.3, 0.5}, true}},
        PlacedCase{"roundedFaded",
                   LayerDraw{NormRect::full(), NormRect{0.55, 0.07, 0.4, 0.4}, false, 0.15, 0, 0.6}},
        PlacedCase{"hangingOffTheFrame", LayerDraw{NormRect{0, 0, 0.5, 1}, NormRect{0.7, -0.2, 0.6, 0.6}}},
        PlacedCase{"turnedMirrored", LayerDraw{NormRect::full(), NormRect{0.2, 0.2, 0.4, 0.4}, false, 0.1, 12,
                                               0.9, ImageOrientation::upMirrored}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureScaler, roundedCornersCutThePixelsWhoseCentresLieOutside) {
    const QRect area(0, 0, 20, 10);
    // One span per row of the area, each giving the first column drawn and the column just past
    // the last; a whole row runs 0 to 20.
    const std::vector<RowSpan> spans = roundedRectSpans(QRectF(0, 0, 20, 10), 4, area);
    ASSERT_EQ(spans.size(), 10u);
    EXPECT_GT(spans[0].begin, 0); // the top row is cut at both corners
    EXPECT_LT(spans[0].end, 20);
    EXPECT_EQ(spans[5].begin, 0); // the middle rows are whole
    EXPECT_EQ(spans[5].end, 20);
    EXPECT_EQ(spans[0].begin, 20 - spans[0].end); // symmetric
    EXPECT_EQ(spans[9].begin, spans[0].begin);
    // Vertically only the centre 1.5 lies within 0.6…1.6, so row 1 is the only row.
    EXPECT_EQ(pixelsInside(QRectF(0.4, 0.6, 2.2, 1)), QRect(0, 1, 3, 1)); // centres 0.5, 1.5 and 2.5
}

} // namespace
