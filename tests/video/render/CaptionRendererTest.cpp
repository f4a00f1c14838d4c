#include "video/render/CaptionRenderer.h"

#include "video/render/CaptionFont.h"

#include <gtest/gtest.h>

TEST(CaptionRenderer, scratch) {
    TelopStyle s;
    s.band = TelopStyle::Band::solid;
    CaptionEmphasis e;
    e.words = {QStringLiteral("AI")};
    e.colorHex = QStringLiteral("#FFE14D");
    e.marker = true;
    e.markerGradient = true;
    e.markerHex = QStringLiteral("#FF3B30");
    e.markerHex2 = QStringLiteral("#FF9500");
    e.scale = 1.3;
    e.bold = true;
    QImage img = CaptionRenderer::image(
        QStringLiteral("今日はaiの話をしましょう。長い文章はどこで折り返されるでしょうか"), s, 52, 800, e,
        {});
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(CaptionFont::isPinned());
    img.save(QStringLiteral("/tmp/hrender-scratch/cap1.png"));
}
