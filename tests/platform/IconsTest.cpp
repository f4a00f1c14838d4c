#include "platform/Icons.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

TEST(Icons, mappedSymbolsComeFromTheInstalledTheme) {
    Icons::installTheme();
    EXPECT_EQ(Icons::themeIconName("mic.fill"), "audio-input-microphone");
    if (QIcon::themeName() != "breeze") {
        GTEST_SKIP() << "breeze icon theme not installed";
    }
    const QIcon icon = Icons::icon("play.fill");
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.name(), "media-playback-start");
}

TEST(Icons, unknownSymbolsGiveAVisibleGlyph) {
    for (const char* symbol : {"no.such.symbol", ""}) {
        const QIcon icon = Icons::icon(symbol);
        ASSERT_FALSE(icon.isNull()) << symbol;
        const QImage image = icon.pixmap(32, 32).toImage();
        ASSERT_FALSE(image.isNull());
        bool anyInk = false;
        for (int y = 0; y < image.height() && !anyInk; ++y) {
            for (int x = 0; x < image.width() && !anyInk; ++x) {
                anyInk = qAlpha(image.pixel(x, y)) > 0;
            }
        }
        EXPECT_TRUE(anyInk) << symbol;
    }
}
