#include "QtPrinters.h"
#include "app/Brand.h"
#include "app/ThemeManager.h"
#include "app/views/GlassSurfaces.h"
#include "app/views/SplashView.h"
#include "app/views/ThemePickerView.h"
#include "app/views/ThemeSettingsView.h"
#include "app/views/ThemeSwatch.h"
#include "app/views/ZSSkeleton.h"
#include "app/views/ZephilThemeRoot.h"
#include "platform/Icons.h"
#include "platform/Preferences.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

class LookTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
    void TearDown() override { ThemeManager::shared().setThemeID(ThemeID::selvane); }
};

} // namespace

TEST_F(LookTest, thePickerMarksTheCurrentLookAndAssignsOnClick) {
    ThemeManager& manager = ThemeManager::shared();
    manager.setThemeID(ThemeID::velmar);
    ThemePickerView picker(&manager);
    picker.resize(480, 400);
    picker.show();
    ASSERT_EQ(picker.rows().size(), 3);
    ThemePickerRow* selvane = picker.rows()[0];
    ThemePickerRow* velmar = picker.rows()[2];
    EXPECT_EQ(velmar->markSymbol(), "checkmark.circle.fill");
    EXPECT_EQ(velmar->markColour().name().toUpper(), "#C9542A");
    EXPECT_EQ(velmar->strokeColour().name().toUpper(), "#C9542A");
    EXPECT_EQ(velmar->strokeWidth(), 2);
    EXPECT_EQ(selvane->markSymbol(), "circle");
    EXPECT_NEAR(selvane->markColour().alphaF(), 0.3, 0.003);
    EXPECT_EQ(selvane->strokeWidth(), 1);

    QSignalSpy changes(&manager, &ThemeManager::themeIDChanged);
    QTest::mouseClick(selvane, Qt::LeftButton);
    EXPECT_EQ(manager.themeID(), ThemeID::selvane);
    EXPECT_EQ(Preferences::shared().stringValue("selectedThemeID"), "selvane");
    EXPECT_TRUE(selvane->isSelected());
    EXPECT_FALSE(manager.hasPicked()) << "the picker never sets it";

    Preferences::shared().setString("selectedThemeID", "stale");
    QTest::mouseClick(selvane, Qt::LeftButton);
    EXPECT_EQ(changes.count(), 2) << "clicking the selected row assigns again";
    EXPECT_EQ(Preferences::shared().stringValue("selectedThemeID"), "selvane");
}

TEST_F(LookTest, aChangeOfLookRestylesTheWholeApplication) {
    zephilTheme();
    ThemeManager::shared().setThemeID(ThemeID::velmar);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight).name().toUpper(), "#BE5A2E");
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText).name().toUpper(), "#211A11");
    EXPECT_TRUE(QApplication::font().family().contains("Serif"));
    ThemeManager::shared().setThemeID(ThemeID::selvane);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight).name().toUpper(), "#73C794");
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightnessF(), 0.2) << "dark";
    EXPECT_FALSE(QApplication::font().family().contains("Serif"));
}

namespace {

// The contrast ratio of two colours (1 to 21), as the accessibility guidelines measure it.
double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST_F(LookTest, menuIconsStandOutFromTheMenuInEveryLook) {
    Icons::installTheme();
    zephilTheme();
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        QMenu menu;
        QAction* remove = menu.addAction(Icons::icon("trash"), QStringLiteral("削除…"));
        menu.addAction(Icons::icon("seal"), QStringLiteral("サウンドステッカーを作る"));
        menu.show();
        QTest::qWait(20);
        const QImage shot = menu.grab().toImage();
        const QRect row = menu.actionGeometry(remove);
        const QColor background = shot.pixelColor(row.right() - 4, row.center().y());
        // The pixel of the icon's place at the row's start (inside the menu's frame) that differs most.
        double best = 1;
        for (int x = row.left() + 3; x < row.left() + row.height(); ++x) {
            for (int y = row.top() + 3; y <= row.bottom() - 3; ++y) {
                best = std::max(best, contrast(shot.pixelColor(x, y), background));
            }
        }
        EXPECT_GE(best, 4.5) << ThemeIDs::rawValue(id).toStdString() << ": the menu icon barely shows";
    }
}

TEST(ThemeSwatch, eachSwatchKeepsItsOwnCornerRadius) {
    EXPECT_NEAR(ThemeSwatch(AppTheme::nimora()).miniatureCornerRadius(), 12.8, 1e-9);
    EXPECT_NEAR(ThemeSwatch(AppTheme::velmar()).miniatureCornerRadius(), 2.8, 1e-9);
    // The nimora swatch is pink in any look.
    ThemeSwatch swatch(AppTheme::nimora());
    const QImage img = swatch.grab().toImage();
    const QColor c = img.pixelColor(20, 40);
    EXPECT_GT(c.red(), c.green());
    EXPECT_GT(c.red(), 200);
}

TEST_F(LookTest, settingsPageColumnStaysWithin560AndTheTaglineWraps) {
    ThemeSettingsView page;
    EXPECT_EQ(page.windowTitle(), "UIデザイン");
    page.resize(1400, 800);
    page.show();
    QTest::qWait(20);
    EXPECT_LE(page.column()->width(), 560);
    // A narrow row grows to hold the wrapped tagline, and the layout gives it that height.
    ThemePickerRow* row = page.picker()->rows()[2];
    EXPECT_GT(row->heightForWidth(200), row->heightForWidth(500));
    ThemePickerView narrow(&ThemeManager::shared());
    narrow.resize(200, 600);
    narrow.show();
    QTest::qWait(20);
    EXPECT_GE(narrow.rows()[2]->height(), narrow.rows()[2]->heightForWidth(narrow.rows()[2]->width()));
}

TEST(PillGlass, aDisabledPillLeavesTheContentAsItWas) {
    auto withLabel = [](QWidget* w) {
        auto* l = new QHBoxLayout(w);
        l->setContentsMargins(6, 6, 6, 6);
        l->addWidget(new QLabel("録音中", w));
        w->resize(120, 40);
        return w;
    };
    QWidget plainParent;
    QWidget* plain = withLabel(new QWidget(&plainParent));
    QWidget pillParent;
    QWidget* pill = withLabel(new PillGlass(false, &pillParent));
    plainParent.resize(140, 60);
    pillParent.resize(140, 60);
    plainParent.show();
    pillParent.show();
    EXPECT_EQ(plainParent.grab().toImage(), pillParent.grab().toImage());
    (void)plain;
    static_cast<PillGlass*>(pill)->setSurfaceEnabled(true);
    EXPECT_NE(plainParent.grab().toImage(), pillParent.grab().toImage());
}

TEST(ZSSkeleton, sweepsOnlyWhileShownAndStartsFromTheLeft) {
    ZSSkeleton skeleton(14, 7);
    EXPECT_EQ(skeleton.height(), 14);
    EXPECT_FALSE(skeleton.isShimmering());
    EXPECT_DOUBLE_EQ(skeleton.bandOffset(), -0.5);
    skeleton.show();
    EXPECT_TRUE(skeleton.isShimmering());
    QTest::qWait(300);
    EXPECT_GT(skeleton.bandOffset(), -0.5);
    skeleton.hide();
    EXPECT_FALSE(skeleton.isShimmering());
    skeleton.show();
    EXPECT_LT(skeleton.bandOffset(), -0.4) << "a new appearance starts again from the left";
}

TEST(SplashView, theLogoGrowsOnceFromNinetyTwoPercent) {
    SplashView splash;
    splash.resize(400, 300);
    EXPECT_DOUBLE_EQ(splash.logoScale(), 0.92);
    splash.show();
    EXPECT_TRUE(splash.isBreathing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.logoScale() == 1.0; }, 5000));
    splash.hide();
    splash.show();
    EXPECT_DOUBLE_EQ(splash.logoScale(), 1.0) << "nothing repeats the growth";
}
