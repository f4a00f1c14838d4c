/*
 * Tests the icon layer against the installed theme. Every symbol in its table must map to an icon
 * of that theme. Tinted symbols must come out in one caller-given colour at the device pixel
 * ratio. Themed icons must take their colour from the application palette for each mode, and
 * unknown symbols must still draw something. Pixmaps are measured with inkOf, which counts inked
 * and mostly opaque pixels and reports the colour of the most opaque one. The fixture installs the
 * theme before each test and restores the default palette afterwards, because one test changes the
 * global palette.
 */
#include "platform/Icons.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

struct Ink {
    int opaquePixels = 0; // alpha above half
    int inkedPixels = 0;  // any alpha
    QColor colour;        // of the most opaque pixel
};

// Converting to non-premultiplied ARGB32 makes qAlpha and the colour channels comparable whatever
// the source format was, so the reported colour is the ink's own. On a tie, the first pixel with
// the highest alpha wins.
Ink inkOf(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) > 0) {
                ++ink.inkedPixels;
            }
            if (qAlpha(px) > 128) {
                ++ink.opaquePixels;
            }
            if (qAlpha(px) > best) {
                best = qAlpha(px);
                ink.colour = QColor(qRed(px), qGreen(px), qBlue(px));
            }
        }
    }
    return ink;
}

class Icons : public ::testing::Test {
protected:
    void SetUp() override {
        ::Icons::installTheme();
        ASSERT_EQ(QIcon::themeName(), "breeze") << "the breeze icon theme is a required package";
    }
    void TearDown() override { QGuiApplication::setPalette(QPalette()); }
};

} // namespace

TEST_F(Icons, everySymbolOfTheTableIsAnIconOfTheInstalledTheme) {
    const QStringList symbols = ::Icons::symbolNames();
    // More than 100 entries keeps an empty or cut-short table from passing the loop with nothing
    // checked.
    ASSERT_GT(symbols.size(), 100);
    for (const QString& symbol : symbols) {
        const QString name = ::Icons::themeIconName(symbol);
        EXPECT_FALSE(name.isEmpty()) << symbol.toStdString();
        EXPECT_TRUE(::Icons::hasThemeIcon(symbol))
            << symbol.toStdString() << " -> " << name.toStdString() << " is not in the breeze theme";
    }
    EXPECT_FALSE(::Icons::hasThemeIcon("no.such.symbol"));
}

TEST_F(Icons, symbolsAreOneColourShapesInTheCallersColourAtEverySize) {
    // "folder" and "waveform" are full-colour pictures in the theme's large sizes: a large symbol must
    // still be the one-colour outline, not a solid blob of the picture's area.
    for (const char* symbol : {"folder", "waveform", "tray", "trash", "exclamationmark.triangle.fill"}) {
        for (int size : {16, 36, 64}) {
            const QPixmap pm = ::Icons::tinted(symbol, size, QColor(200, 30, 40), 2.0);
            // At a ratio of 2.0 the pixmap is twice the logical size in pixels: 16 gives 32×32 and
            // 64 gives 128×128.
            EXPECT_EQ(pm.size(), QSize(size * 2, size * 2)) << symbol;
            EXPECT_DOUBLE_EQ(pm.devicePixelRatio(), 2.0);
            const Ink ink = inkOf(pm);
            ASSERT_GT(ink.opaquePixels, 0) << symbol << " at " << size;
            EXPECT_EQ(ink.colour, QColor(200, 30, 40)) << symbol << " at " << size;
            const double coverage = double(ink.opaquePixels) / (pm.width() * pm.height());
            // An outline covers less than 45% of the square with opaque pixels; a filled picture
            // would cover more.
            EXPECT_LT(coverage, 0.45) << symbol << " at " << size << " is a solid picture, not a symbol";
        }
    }
}

TEST_F(Icons, iconsTakeThePalettesTextColourWhenPainted) {
    // Menus and buttons draw icons in the current look's palette: light ink on a dark look.
    const QIcon trash = ::Icons::icon("trash");
    EXPECT_EQ(trash.name(), "edit-delete");
    struct Case {
        QColor text;
        QColor disabledText;
        QColor highlightedText;
    };
    for (const Case& c : {Case{QColor("#EAF5EE"), QColor("#667a6e"), QColor("#081710")},
                          Case{QColor("#211A11"), QColor("#9a9590"), QColor("#ffffff")}}) {
        QPalette palette;
        palette.setColor(QPalette::Active, QPalette::WindowText, c.text);
        palette.setColor(QPalette::Disabled, QPalette::WindowText, c.disabledText);
        palette.setColor(QPalette::Active, QPalette::HighlightedText, c.highlightedText);
        QGuiApplication::setPalette(palette);
        // Normal, Disabled and Selected draw in the active window text, disabled window text and
        // highlighted text colours. This is checked for a dark-look palette and then a light-look
        // one.
        EXPECT_EQ(inkOf(trash.pixmap(22, QIcon::Normal)).colour, c.text);
        EXPECT_EQ(inkOf(trash.pixmap(22, QIcon::Disabled)).colour, c.disabledText);
        EXPECT_EQ(inkOf(trash.pixmap(22, QIcon::Selected)).colour, c.highlightedText);
    }
}

TEST_F(Icons, unknownSymbolsGiveAVisibleGlyph) {
    // An empty symbol is handled like an unknown one.
    for (const char* symbol : {"no.such.symbol", ""}) {
        const QIcon icon = ::Icons::icon(symbol);
        ASSERT_FALSE(icon.isNull()) << symbol;
        EXPECT_GT(inkOf(icon.pixmap(32, 32)).inkedPixels, 0) << symbol;
        EXPECT_GT(inkOf(::Icons::tinted(symbol, 32, Qt::black)).inkedPixels, 0) << symbol;
    }
}
