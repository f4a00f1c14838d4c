#include "app/IconContrast.h"

#include <gtest/gtest.h>

namespace {

const AppTheme* const looks[] = {&AppTheme::selvane(), &AppTheme::nimora(), &AppTheme::velmar()};

QColor rgb(int r, int g, int b, double alpha = 1.0) {
    QColor c(r, g, b);
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

TEST(IconContrast, RatiosAreTheGuidelinesOnes) {
    EXPECT_NEAR(IconContrast::ratio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(IconContrast::ratio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(IconContrast::ratio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    // Half-transparent black over white is the mid grey.
    EXPECT_NEAR(IconContrast::over(rgb(0, 0, 0, 0.5), Qt::white).red(), 128, 1);
}

TEST(IconContrast, FaintAndPaleColoursAreMadeLegibleOnEveryLook) {
    for (const AppTheme* look : looks) {
        // What the screens asked for, some of it below 3:1 on the light looks: the red of the delete
        // buttons, the look's ink at 60 % for the eye toggles and fainter, the amber of the cue marks, the
        // look's accents.
        const QColor ink = look->ink;
        const QColor asked[] = {rgb(240, 113, 111),
                                ink,
                                rgb(ink.red(), ink.green(), ink.blue(), 0.6),
                                rgb(ink.red(), ink.green(), ink.blue(), 0.35),
                                rgb(239, 182, 90),
                                look->accent,
                                look->accentLight,
                                look->accentBright};
        for (const QColor& colour : asked) {
            const QColor drawn = IconContrast::legible(colour, *look);
            EXPECT_GE(IconContrast::lowestRatio(drawn, *look), IconContrast::minimum)
                << ThemeIDs::rawValue(look->id).toStdString() << " "
                << colour.name(QColor::HexArgb).toStdString();
            if (IconContrast::lowestRatio(colour, *look) >= IconContrast::minimum) {
                EXPECT_EQ(drawn, colour) << "a colour that already stands out stays as it is";
            }
        }
    }
    // The red stays a red, only darker.
    const QColor red = IconContrast::legible(rgb(240, 113, 111), AppTheme::nimora());
    EXPECT_GT(red.red(), red.green() + 40);
    EXPECT_LT(red.lightnessF(), rgb(240, 113, 111).lightnessF());
    // Ink at 60 % gets more opaque before it gets darker.
    const QColor ink = IconContrast::legible(rgb(0x4E, 0x43, 0x74, 0.6), AppTheme::nimora());
    EXPECT_GT(ink.alphaF(), 0.6f);
    EXPECT_LT(ink.alphaF(), 1.0f);
    EXPECT_EQ(ink.rgb(), QColor(0x4E, 0x43, 0x74).rgb());
}

TEST(IconContrast, ColoursForFilledShapesStayAsTheyAre) {
    // White on an accent button of a light look; the dark ink of a light chip on the dark look.
    EXPECT_EQ(IconContrast::legible(Qt::white, AppTheme::nimora()), QColor(Qt::white));
    EXPECT_EQ(IconContrast::legible(rgb(245, 201, 200), AppTheme::velmar()), rgb(245, 201, 200));
    EXPECT_EQ(IconContrast::legible(AppTheme::selvane().bgBottom, AppTheme::selvane()),
              AppTheme::selvane().bgBottom);
    EXPECT_EQ(IconContrast::legible(Qt::transparent, AppTheme::velmar()), QColor(Qt::transparent));
}
