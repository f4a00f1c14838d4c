/*
 * Tests the app's style kit against the single shared ThemeManager. It covers how the look picker
 * marks and assigns looks, the palette and font a change of look gives the whole application, and
 * icon, text and heading legibility in every look. It also covers the typeface of Qt's own dialogs
 * and the drawing of swatches, pill glass, skeletons and the splash. Most tests use the LookTest
 * fixture, which resets the shared look after each test. Contrast checks grab real pixels and keep
 * the highest Legibility::contrast value against a background colour, starting from 1 so that an
 * empty region fails.
 */
#include "QtPrinters.h"
#include "app/Brand.h"
#include "app/IconContrast.h"
#include "app/ThemeManager.h"
#include "app/views/GlassSurfaces.h"
#include "app/views/SplashView.h"
#include "app/views/TextStyle.h"
#include "app/views/ThemePickerView.h"
#include "app/views/ThemeSettingsView.h"
#include "app/views/ThemeSwatch.h"
#include "app/views/ZSSkeleton.h"
#include "app/views/ZephilThemeRoot.h"
#include "platform/Icons.h"
#include "platform/Preferences.h"
#include "support/Legibility.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Fixture for tests that change the shared look: ThemeManager::shared() is one object for the
// whole test binary, so any look a test leaves behind would carry into the next test.
class LookTest : public ::testing::Test {
protected:
    // Held for the whole test, so it is built before the test body runs and destroyed after
    // TearDown.
    TestSupport::ScopedTestRoot root;
    // Puts the shared manager back on selvane, the look the other tests assume at their start.
    void TearDown() override { ThemeManager::shared().setThemeID(ThemeID::selvane); }
};

} // namespace

TEST_F(LookTest, thePickerMarksTheCurrentLookAndAssignsOnClick) {
    ThemeManager& manager = ThemeManager::shared();
    manager.setThemeID(ThemeID::velmar);
    // The manager is passed in, so the rows read and assign the same shared state the test
    // inspects.
    ThemePickerView picker(&manager);
    picker.resize(480, 400);
    picker.show();
    // Three rows in a fixed order: index 0 is selvane and index 2 is velmar.
    ASSERT_EQ(picker.rows().size(), 3);
    ThemePickerRow* selvane = picker.rows()[0];
    ThemePickerRow* velmar = picker.rows()[2];
    // The current look's row gets a filled checkmark with a matching accent stroke 2 px wide. An
    // unselected row shows a plain circle whose colour is at about 30% alpha, with a 1 px stroke.
    EXPECT_EQ(velmar->markSymbol(), "checkmark.circle.fill");
    EXPECT_EQ(velmar->markColour().name().toUpper(), "#C9542A");
    EXPECT_EQ(velmar->strokeColour().name().toUpper(), "#C9542A");
    EXPECT_EQ(velmar->strokeWidth(), 2);
    EXPECT_EQ(selvane->markSymbol(), "circle");
    EXPECT_NEAR(selvane->markColour().alphaF(), 0.3, 0.003);
    EXPECT_EQ(selvane->strokeWidth(), 1);

    // Counts themeIDChanged emissions across both clicks below; the expected total of 2 means a
    // click emits even when the look does not change.
    QSignalSpy changes(&manager, &ThemeManager::themeIDChanged);
    QTest::mouseClick(selvane, Qt::LeftButton);
    EXPECT_EQ(manager.themeID(), ThemeID::selvane);
    EXPECT_EQ(Preferences::shared().stringValue("selectedThemeID"), "selvane");
    EXPECT_TRUE(selvane->isSelected());
    // Picking a look here leaves hasPicked false, so whatever sets it lies outside the picker.
    EXPECT_FALSE(manager.hasPicked()) << "the picker never sets it";

    // Overwriting the stored preference shows whether the second click on the already-selected row
    // writes the ID again or skips because nothing changed.
    Preferences::shared().setString("selectedThemeID", "stale");
    QTest::mouseClick(selvane, Qt::LeftButton);
    EXPECT_EQ(changes.count(), 2) << "clicking the selected row assigns again";
    EXPECT_EQ(Preferences::shared().stringValue("selectedThemeID"), "selvane");
}

TEST_F(LookTest, aChangeOfLookRestylesTheWholeApplication) {
    // zephilTheme() runs first, and the checks below read QApplication's palette and font, not any
    // one widget's.
    zephilTheme();
    ThemeManager::shared().setThemeID(ThemeID::velmar);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight).name().toUpper(), "#BE5A2E");
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText).name().toUpper(), "#211A11");
    EXPECT_TRUE(QApplication::font().family().contains("Serif"));
    ThemeManager::shared().setThemeID(ThemeID::selvane);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight).name().toUpper(), "#73C794");
    // Selvane is a dark look: the window colour's lightness must stay under 0.2, and its family
    // has no "Serif" in its name, unlike velmar's.
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightnessF(), 0.2) << "dark";
    EXPECT_FALSE(QApplication::font().family().contains("Serif"));
}

using Legibility::contrast;

TEST_F(LookTest, menuIconsStandOutFromTheMenuInEveryLook) {
    Icons::installTheme();
    zephilTheme();
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        QMenu menu;
        // Only this action's row is measured; the second action gives the menu more than one row.
        QAction* remove = menu.addAction(Icons::icon("trash"), QStringLiteral("削除…"));
        menu.addAction(Icons::icon("seal"), QStringLiteral("サウンドステッカーを作る"));
        menu.show();
        // The short wait lets the menu lay out and paint before it is grabbed.
        QTest::qWait(20);
        const QImage shot = menu.grab().toImage();
        const QRect row = menu.actionGeometry(remove);
        // The background is sampled 4 px in from the row's right edge at its vertical middle, away
        // from the icon at the row's start.
        const QColor background = shot.pixelColor(row.right() - 4, row.center().y());
        // The pixel of the icon's place at the row's start (inside the menu's frame) that differs most.
        double best = 1;
        // The scan covers a square at the row's start as wide as the row is high, inset 3 px from
        // the left, top and bottom. For example, a 24 px row scans 21 columns and 18 rows of
        // pixels.
        for (int x = row.left() + 3; x < row.left() + row.height(); ++x) {
            for (int y = row.top() + 3; y <= row.bottom() - 3; ++y) {
                best = std::max(best, contrast(shot.pixelColor(x, y), background));
            }
        }
        // A menu icon must reach a contrast of 4.5 against its row in every look.
        EXPECT_GE(best, 4.5) << ThemeIDs::rawValue(id).toStdString() << ": the menu icon barely shows";
    }
}

TEST_F(LookTest, everyIconStandsOutFromEverySurfaceOfEveryLook) {
    Icons::installTheme();
    zephilTheme();
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        // Taken after setThemeID so that the surfaces below belong to the look being tested.
        const AppTheme& theme = ThemeManager::shared().theme();
        // The colours the screens draw their icons in on the look's surfaces.
        QList<std::pair<QString, QColor>> colours = {
            {"ink", Brand::ink()},
            {"ink 60%", Brand::withOpacity(Brand::ink(), 0.6)},
            {"ink 35%", Brand::withOpacity(Brand::ink(), 0.35)},
            {"danger", Brand::danger()},
            {"amber", Brand::amber()},
            {"purple", Brand::sePurple()},
            {"green", Brand::green()},
            {"leaf", Brand::leaf()},
            {"leafBright", Brand::leafBright()},
            {"palette text", QApplication::palette().color(QPalette::WindowText)},
        };
        // One extra case per speaker palette entry, so the number of colours checked follows the
        // palette's size.
        for (int i = 0; i < Brand::speakerPalette().size(); ++i) {
            colours.append({QStringLiteral("speaker %1").arg(i), Brand::speakerPalette()[i]});
        }
        const QString look = ThemeIDs::rawValue(id);
        for (const QString& symbol : Icons::symbolNames()) {
            for (const auto& [name, colour] : colours) {
                // Each symbol is drawn at 16 px in each colour, and then over each surface the
                // look lists.
                const QPixmap icon = SymbolIcon::pixmap(symbol, 16, colour);
                for (const QColor& surface : IconContrast::surfaces(theme)) {
                    // An opaque RGB32 image filled with the surface makes the icon's
                    // semi-transparent edges blend as they would on screen before the pixels are
                    // compared.
                    QImage shot(16, 16, QImage::Format_RGB32);
                    shot.fill(surface);
                    QPainter(&shot).drawPixmap(0, 0, icon);
                    double best = 1;
                    for (int y = 0; y < 16; ++y) {
                        for (int x = 0; x < 16; ++x) {
                            best = std::max(best, contrast(shot.pixelColor(x, y), surface));
                        }
                    }
                    // The failure message names the look, symbol, colour and surface, because a
                    // single failure is otherwise hard to place among all the combinations.
                    EXPECT_GE(best, 3.0) << look.toStdString() << ": \"" << symbol.toStdString() << "\" in "
                                         << name.toStdString() << " on " << surface.name().toStdString();
                }
            }
        }
        // The icons of the menus and buttons, in the palette's colour.
        const QImage menuIcon = Icons::icon("trash").pixmap(16).toImage();
        // This checks the icon in its default colouring, as menus and buttons show it, against the
        // look's top background colour.
        double best = 1;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                // Only fully opaque pixels count. Partly transparent pixels read here are not
                // blended with any background, so their colour would not be what the screen shows.
                if (menuIcon.pixelColor(x, y).alpha() == 255) {
                    best = std::max(best, contrast(menuIcon.pixelColor(x, y), theme.bgTop));
                }
            }
        }
        EXPECT_GE(best, 3.0) << look.toStdString();
    }
}

// Text a screen coloured with the look's ink, faded or not, takes the new look's ink at the same opacity when
// the look changes, and reads on the new background; text in another colour keeps it.
TEST_F(LookTest, textColouredWithTheInkFollowsAChangeOfLook) {
    zephilTheme();
    ThemeManager::shared().setThemeID(ThemeID::selvane);
    // Each case gives the label's starting colour and whether that colour should be replaced when
    // the look changes.
    const struct {
        const char* name;
        QColor colour;
        bool follows;
    } cases[] = {
        {"ink", Brand::ink(), true},
        {"ink at 62%", Brand::withOpacity(Brand::ink(), 0.62), true},
        {"amber", Brand::amber(), false},
    };
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    QList<QLabel*> labels;
    for (const auto& c : cases) {
        auto* label = new QLabel(QStringLiteral("マイページ"), &window);
        label->setFont(TextStyle::font(TextStyle::Style::headline));
        // The colour is set on the label's own palette, which is the setting the look change is
        // expected to rewrite or leave alone.
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, c.colour);
        label->setPalette(p);
        column->addWidget(label);
        labels.append(label);
    }
    window.show();
    // Each step switches away from the look before it: selvane to nimora, then to velmar, then
    // back to selvane.
    for (ThemeID to : {ThemeID::nimora, ThemeID::velmar, ThemeID::selvane}) {
        SCOPED_TRACE(ThemeIDs::rawValue(to).toStdString());
        ThemeManager::shared().setThemeID(to);
        QTest::qWait(20);
        const QImage shot = window.grab().toImage();
        for (int i = 0; i < labels.size(); ++i) {
            const QColor now = labels[i]->palette().color(QPalette::WindowText);
            if (cases[i].follows) {
                // The colour without alpha must equal the new ink. Alpha is checked separately
                // within 0.01, so the 62% label stays at 62%.
                EXPECT_EQ(now.rgb(), Brand::ink().rgb()) << cases[i].name;
                EXPECT_NEAR(now.alphaF(), cases[i].colour.alphaF(), 0.01) << cases[i].name;
            } else {
                // A colour that is not ink must come through unchanged, alpha included.
                EXPECT_EQ(now, cases[i].colour) << cases[i].name;
            }
        }
        // The plain-ink label must be legible on the grabbed window against the new look's
        // background.
        EXPECT_GE(Legibility::strongest(shot, &window, labels[0]), Legibility::textMinimum);
    }
}

// A menu is as wide as its section headings: a long heading shows whole, with room before the menu's edge, in
// every look (the looks' typefaces differ in width).
TEST_F(LookTest, aLongSectionHeadingShowsWholeInEveryLook) {
    zephilTheme();
    // A long Japanese heading, so that differences in width between the looks' typefaces matter.
    const QString heading = QStringLiteral("すぐ末尾に挿入(ブロック右クリックで位置指定挿入)");
    for (ThemeID id : ThemeIDs::allCases()) {
        SCOPED_TRACE(ThemeIDs::rawValue(id).toStdString());
        ThemeManager::shared().setThemeID(id);
        QMenu menu;
        menu.addAction(QStringLiteral("試聴して挿入…"));
        // addSection returns the heading's action, whose row geometry is measured below.
        QAction* section = menu.addSection(heading);
        menu.addAction(QStringLiteral("ジングル"));
        // Popped up at a point rather than only shown, so the menu is sized and placed as a popup.
        menu.popup(QPoint(20, 20));
        QTest::qWait(20);
        const QImage shot = menu.grab().toImage();
        const QRect row = menu.actionGeometry(section);
        // The heading's glyphs inside the menu's frame.
        const auto [left, right] = Legibility::textColumns(shot, row.adjusted(2, 0, -2, 0));
        // A negative left means no glyph column was found, and the ASSERT ends the test there.
        ASSERT_GE(left, 0);
        const QFontMetrics metrics(menu.font());
        // The drawn span must cover at least 95% of the heading's advance in the menu's font, so a
        // clipped or elided heading fails.
        EXPECT_GE(right - left + 1, 0.95 * metrics.horizontalAdvance(heading)) << "the heading's width";
        // The last glyph column must end at least 4 px before the row's right edge.
        EXPECT_LE(right, row.right() - 4) << "the heading runs to the menu's edge";
    }
}

TEST_F(LookTest, qtsOwnDialogsSetTheirTextInTheLooksTypeface) {
    zephilTheme();
    for (ThemeID id : ThemeIDs::allCases()) {
        ThemeManager::shared().setThemeID(id);
        // The expected family comes from the current look's font design.
        const QString family = TextStyle::family(ThemeManager::shared().theme().fontDesign);
        QMessageBox box(QMessageBox::Warning, QStringLiteral("確認"), QStringLiteral("保存しますか?"),
                        QMessageBox::Save | QMessageBox::Cancel);
        QFileDialog files(nullptr, QStringLiteral("書き出す場所"));
        // The dialogs below are only checked for their widgets if Qt's own dialogs are in use.
        EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs))
            << "a native dialog would draw in the desktop's look";
        for (QWidget* dialog : {static_cast<QWidget*>(&box), static_cast<QWidget*>(&files)}) {
            dialog->show();
            // Processing events after show gives the dialogs their child widgets and fonts before
            // they are inspected.
            QApplication::processEvents();
            const QList<QWidget*> parts = dialog->findChildren<QWidget*>();
            ASSERT_FALSE(parts.isEmpty());
            for (QWidget* part : parts) {
                // Only labels, buttons and item views are checked for the look's family.
                if (qobject_cast<QLabel*>(part) || qobject_cast<QAbstractButton*>(part) ||
                    qobject_cast<QAbstractItemView*>(part)) {
                    EXPECT_EQ(part->font().family(), family)
                        << ThemeIDs::rawValue(id).toStdString() << ": " << part->metaObject()->className();
                }
            }
            // Hidden before the next dialog or look, so that only one dialog is shown at a time.
            dialog->hide();
        }
    }
    // A desktop that gives message boxes a font of their own does not keep its typeface.
    QFont desktops = QApplication::font();
    // A per-class font for QMessageBox with another family stands in for a desktop setting.
    desktops.setFamily(QStringLiteral("DejaVu Sans"));
    QApplication::setFont(desktops, "QMessageBox");
    ThemeManager::shared().setThemeID(ThemeID::velmar);
    // After a change of look, that per-class font carries the look's serif family instead.
    EXPECT_EQ(QApplication::font("QMessageBox").family(), TextStyle::family(FontDesign::serif));
}

TEST(ThemeSwatch, eachSwatchKeepsItsOwnCornerRadius) {
    // Each swatch keeps the corner radius of the look it was built from: 12.8 for nimora and 2.8
    // for velmar, whatever look is current.
    EXPECT_NEAR(ThemeSwatch(AppTheme::nimora()).miniatureCornerRadius(), 12.8, 1e-9);
    EXPECT_NEAR(ThemeSwatch(AppTheme::velmar()).miniatureCornerRadius(), 2.8, 1e-9);
    // The nimora swatch is pink in any look.
    ThemeSwatch swatch(AppTheme::nimora());
    // Grabbed without being shown; pixel (20, 40) must be red-dominant with red above 200.
    const QImage img = swatch.grab().toImage();
    const QColor c = img.pixelColor(20, 40);
    EXPECT_GT(c.red(), c.green());
    EXPECT_GT(c.red(), 200);
}

TEST_F(LookTest, settingsPageColumnStaysWithin560AndTheTaglineWraps) {
    ThemeSettingsView page;
    // The page's title is checked as it stands.
    EXPECT_EQ(page.windowTitle(), "UIデザイン");
    page.resize(1400, 800);
    page.show();
    QTest::qWait(20);
    // In a 1400 px window the content column stays at most 560 px wide.
    EXPECT_LE(page.column()->width(), 560);
    // A narrow row grows to hold the wrapped tagline, and the layout gives it that height.
    ThemePickerRow* row = page.picker()->rows()[2];
    // At 200 px the tagline wraps onto more lines than at 500 px, so the row asks for more height.
    EXPECT_GT(row->heightForWidth(200), row->heightForWidth(500));
    ThemePickerView narrow(&ThemeManager::shared());
    narrow.resize(200, 600);
    narrow.show();
    QTest::qWait(20);
    // In a 200 px picker, the layout must give the row at least the height it asks for at its
    // actual width.
    EXPECT_GE(narrow.rows()[2]->height(), narrow.rows()[2]->heightForWidth(narrow.rows()[2]->width()));
}

TEST(PillGlass, aDisabledPillLeavesTheContentAsItWas) {
    // Both widgets get the same margins, label and size, so the only difference between the two
    // grabs is the pill's surface.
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
    // Built with false, so the pill's surface starts off.
    QWidget* pill = withLabel(new PillGlass(false, &pillParent));
    plainParent.resize(140, 60);
    pillParent.resize(140, 60);
    plainParent.show();
    pillParent.show();
    // With the surface off, the pill draws exactly what a plain widget draws.
    EXPECT_EQ(plainParent.grab().toImage(), pillParent.grab().toImage());
    (void)plain;
    // Turning the surface on must change the grab.
    static_cast<PillGlass*>(pill)->setSurfaceEnabled(true);
    EXPECT_NE(plainParent.grab().toImage(), pillParent.grab().toImage());
}

TEST(ZSSkeleton, sweepsOnlyWhileShownAndStartsFromTheLeft) {
    // Built as 14 by 7; the height comes out as 14.
    ZSSkeleton skeleton(14, 7);
    EXPECT_EQ(skeleton.height(), 14);
    EXPECT_FALSE(skeleton.isShimmering());
    // Before it is shown, the band waits at offset -0.5 and does not move.
    EXPECT_DOUBLE_EQ(skeleton.bandOffset(), -0.5);
    skeleton.show();
    EXPECT_TRUE(skeleton.isShimmering());
    // About 300 ms of shimmering moves the band to the right.
    QTest::qWait(300);
    EXPECT_GT(skeleton.bandOffset(), -0.5);
    skeleton.hide();
    EXPECT_FALSE(skeleton.isShimmering());
    skeleton.show();
    // Hiding and showing restarts the band. Below -0.4 leaves room for the small advance made
    // before the check.
    EXPECT_LT(skeleton.bandOffset(), -0.4) << "a new appearance starts again from the left";
}

TEST(SplashView, theLogoGrowsOnceFromNinetyTwoPercent) {
    SplashView splash;
    splash.resize(400, 300);
    // Before it is shown, the logo is at 0.92 scale.
    EXPECT_DOUBLE_EQ(splash.logoScale(), 0.92);
    splash.show();
    EXPECT_TRUE(splash.isBreathing());
    // Waits up to 5 s for the scale to reach exactly 1.0.
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.logoScale() == 1.0; }, 5000));
    splash.hide();
    splash.show();
    // After hiding and showing again, the logo stays at 1.0 rather than shrinking back to 0.92.
    EXPECT_DOUBLE_EQ(splash.logoScale(), 1.0) << "nothing repeats the growth";
}
