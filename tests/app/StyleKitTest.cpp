/*
 * Tests StyleKit's look-dependent surfaces: card radii scaled per look, strokes and shadows, pills
 * that draw nothing when disabled, and the decoration layout for a 1000 by 800 area. It also
 * checks geometry and image helpers: continuous rounded rectangles, a blur that preserves total
 * alpha, a blurred-disc gradient that only falls off, and spring curves that overshoot slightly
 * and settle on 1.
 */
#include "app/StyleKit.h"

#include <QPainter>
#include <gtest/gtest.h>

TEST(StyleKit, glassCardRadiusFollowsTheLookButPillsDoNot) {
    // The radius is scaled by the look's cornerScale: 18 × 1.6 = 28.8, 18 × 0.35 = 6.3, and 10 ×
    // 1.6 = 16 for forestGlass.
    EXPECT_DOUBLE_EQ(StyleKit::glassCard(18, AppTheme::selvane()).cornerRadius, 18);
    EXPECT_NEAR(StyleKit::glassCard(18, AppTheme::nimora()).cornerRadius, 28.8, 1e-9);
    EXPECT_NEAR(StyleKit::glassCard(18, AppTheme::velmar()).cornerRadius, 6.3, 1e-9);
    EXPECT_NEAR(StyleKit::forestGlass(10, 0.2, AppTheme::nimora()).cornerRadius, 16, 1e-9);
    for (const AppTheme* t : {&AppTheme::selvane(), &AppTheme::nimora(), &AppTheme::velmar()}) {
        const auto pill = StyleKit::pillGlass(true, *t);
        ASSERT_TRUE(pill);
        EXPECT_EQ(pill->shape, SurfaceStyle::Shape::capsule);
        // The capsule shape does not depend on the look, and a disabled pill returns no style at
        // all.
        EXPECT_FALSE(StyleKit::pillGlass(false, *t)) << "a disabled pill draws nothing";
    }
}

TEST(StyleKit, glassCardSurfacesByLook) {
    const SurfaceStyle dark = StyleKit::glassCard(18, AppTheme::selvane());
    EXPECT_TRUE(dark.material);
    EXPECT_EQ(dark.stroke, QColor::fromRgbF(1, 1, 1, 0.45f));
    EXPECT_DOUBLE_EQ(dark.strokeWidth, 1);
    EXPECT_DOUBLE_EQ(dark.shadowRadius, 18);
    EXPECT_EQ(dark.shadowOffset, QPointF(0, 8));

    const SurfaceStyle velmar = StyleKit::glassCard(18, AppTheme::velmar());
    EXPECT_FALSE(velmar.material);
    EXPECT_EQ(velmar.fill, AppTheme::velmar().cardFill);
    EXPECT_DOUBLE_EQ(velmar.strokeWidth, 1.5);
    EXPECT_NEAR(velmar.stroke.alphaF(), 0.55, 0.003);
    EXPECT_EQ(velmar.stroke.rgb(), AppTheme::velmar().ink.rgb());
    // Velmar uses a zero blur radius with a 4,4 offset instead of a soft shadow.
    EXPECT_DOUBLE_EQ(velmar.shadowRadius, 0) << "a hard shadow";
    EXPECT_EQ(velmar.shadowOffset, QPointF(4, 4));

    const SurfaceStyle nimora = StyleKit::glassCard(18, AppTheme::nimora());
    EXPECT_DOUBLE_EQ(nimora.strokeWidth, 2);
    EXPECT_EQ(nimora.stroke.rgb(), AppTheme::nimora().accent.rgb());
    EXPECT_EQ(nimora.shadowOffset, QPointF(0, 7));

    const SurfaceStyle panelDark = StyleKit::forestGlass(12, 0.3, AppTheme::selvane());
    EXPECT_NEAR(panelDark.stroke.alphaF(), 0.3, 0.003);
    EXPECT_DOUBLE_EQ(panelDark.shadowRadius, 0);
    // On velmar, forestGlass ignores the alpha argument and uses the look's card stroke.
    EXPECT_EQ(StyleKit::forestGlass(12, 0.3, AppTheme::velmar()).stroke, AppTheme::velmar().cardStroke);
}

TEST(StyleKit, paperGridRulesSixteenthsWithoutTheEdges) {
    const StyleKit::DecorLayout layout = StyleKit::decorLayout(AppTheme::velmar(), QSizeF(1000, 800));
    // For a height of 800 split into sixteenths, the lines fall at 50, 100 … 750; the edges at 0
    // and 800 are left out, which gives 15 lines.
    ASSERT_EQ(layout.ruledLines.size(), 15);
    for (int i = 0; i < 15; ++i) {
        EXPECT_DOUBLE_EQ(layout.ruledLines[i], 50.0 * (i + 1));
    }
    ASSERT_EQ(layout.glows.size(), 1);
    // A centre of 840,160 is 0.84 of the width and 0.2 of the height in this 1000 by 800 area.
    EXPECT_EQ(layout.glows[0].centre, QPointF(840, 160));
    EXPECT_DOUBLE_EQ(layout.glows[0].diameter, 500);
}

TEST(StyleKit, decorationsPlaceTheirGlowsAndDots) {
    const auto nimora = StyleKit::decorLayout(AppTheme::nimora(), QSizeF(1000, 800));
    ASSERT_EQ(nimora.glows.size(), 7);
    // A centre of −60 puts part of a 30-wide dot outside the left edge.
    EXPECT_NEAR(nimora.glows[2].centre.x(), -60, 1e-9) << "the first dot sits partly outside the left edge";
    EXPECT_NEAR(nimora.glows[2].centre.y(), 160, 1e-9);
    EXPECT_DOUBLE_EQ(nimora.glows[2].diameter, 30);
    EXPECT_NEAR(nimora.glows[0].centre.x(), 50, 1e-9);
    EXPECT_NEAR(nimora.glows[0].centre.y(), 256, 1e-9);
    EXPECT_TRUE(nimora.ruledLines.isEmpty());

    const auto forest = StyleKit::decorLayout(AppTheme::selvane(), QSizeF(1000, 800));
    ASSERT_EQ(forest.glows.size(), 2);
    EXPECT_NEAR(forest.glows[0].centre.x(), 80, 1e-9);
    EXPECT_NEAR(forest.glows[0].centre.y(), 240, 1e-9);
    EXPECT_NEAR(forest.glows[1].centre.x(), 650, 1e-9);
    EXPECT_NEAR(forest.glows[1].centre.y(), 840, 1e-9);
    // A glow is as wide as its frame unless the area is lower than that.
    const auto flat = StyleKit::decorLayout(AppTheme::selvane(), QSizeF(1000, 300));
    // With a height of 300, the first glow's diameter is capped at that height.
    EXPECT_DOUBLE_EQ(flat.glows[0].diameter, 300);
}

TEST(StyleKit, continuousCornersStayInsideTheRectangleAndCutTheCorner) {
    const QRectF rect(10, 20, 200, 100);
    const QPainterPath path = StyleKit::continuousRoundedRect(rect, 18);
    // The small tolerance allows for floating-point rounding at the edges of the path.
    EXPECT_TRUE(rect.adjusted(-0.01, -0.01, 0.01, 0.01).contains(path.boundingRect()));
    EXPECT_NEAR(path.boundingRect().width(), 200, 0.01);
    // The point 11,21 lies one unit inside the top-left corner, which the curve cuts away.
    EXPECT_FALSE(path.contains(QPointF(11, 21))) << "the corner is cut";
    EXPECT_TRUE(path.contains(QPointF(110, 21))) << "the straight edge reaches the side";
    EXPECT_TRUE(path.contains(QPointF(20, 70)));
    // Huge radii give a pill-like shape, never a path that folds over itself.
    const QPainterPath huge = StyleKit::continuousRoundedRect(rect, 500);
    EXPECT_TRUE(huge.contains(rect.center()));
    // An empty rectangle gives an empty path, and a radius of 0 gives exactly the rectangle.
    EXPECT_TRUE(StyleKit::continuousRoundedRect(QRectF(), 10).isEmpty());
    EXPECT_EQ(StyleKit::continuousRoundedRect(rect, 0).boundingRect(), rect);
}

TEST(StyleKit, blurKeepsTheAmountOfColourAndSpreadsIt) {
    // Premultiplied ARGB, so the alpha sum measures how much colour the white square holds.
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.fillRect(QRect(24, 24, 16, 16), Qt::white);
    }
    auto alphaSum = [](const QImage& i) {
        double sum = 0;
        for (int y = 0; y < i.height(); ++y) {
            for (int x = 0; x < i.width(); ++x) {
                sum += qAlpha(i.pixel(x, y));
            }
        }
        return sum;
    };
    const QImage out = StyleKit::blurred(img, 3);
    // Blurring may change the total alpha by at most 3 %, while alpha moves out beyond the square
    // and the edge drops below full.
    EXPECT_NEAR(alphaSum(out), alphaSum(img), alphaSum(img) * 0.03);
    EXPECT_GT(qAlpha(out.pixel(20, 32)), 0) << "spread beyond the square";
    EXPECT_LT(qAlpha(out.pixel(24, 32)), 255) << "the edge softened";
    // A pixel far from the square stays fully transparent.
    EXPECT_EQ(qAlpha(out.pixel(2, 2)), 0);
}

TEST(StyleKit, blurredDiscProfileFallsFromInsideToOutside) {
    const auto stops = StyleKit::blurredDiscStops(100, 20, StyleKit::blurredDiscExtent(100, 20));
    // Each stop's second value starts at 1 and falls below 0.01, never rising from one stop to the
    // next beyond 1e-12.
    EXPECT_NEAR(stops.first().second, 1.0, 1e-6);
    EXPECT_LT(stops.last().second, 0.01);
    for (int i = 1; i < stops.size(); ++i) {
        EXPECT_LE(stops[i].second, stops[i - 1].second + 1e-12);
    }
}

TEST(StyleKit, springsSettleOnTheirTarget) {
    // Each spring starts at 0, settles between 0.2 and 1.5 seconds to within 0.002 of 1, and peaks
    // above 1 but below 1.05 when sampled every 5 ms.
    for (const StyleKit::SpringCurve& s : {StyleKit::toastSpring, StyleKit::pickerSpring}) {
        EXPECT_DOUBLE_EQ(s.value(0), 0);
        const double end = s.settlingTime();
        EXPECT_GT(end, 0.2);
        EXPECT_LT(end, 1.5);
        EXPECT_NEAR(s.value(end), 1.0, 0.002);
        double peak = 0;
        for (double t = 0; t < end; t += 0.005) {
            peak = std::max(peak, s.value(t));
        }
        EXPECT_GT(peak, 1.0) << "an under-damped spring overshoots a little";
        EXPECT_LT(peak, 1.05);
    }
    // This curve is within 1e-6 of 1 after two seconds.
    EXPECT_NEAR((StyleKit::SpringCurve{0.3, 1.0}.value(2.0)), 1.0, 1e-6);
}
