/*
 * Exercises the guidance views: the what's-new sheet, and the onboarding welcome with its slides,
 * look page and consent page, each rendered in the three looks. The tests click through real
 * widgets and read their state along with what Consent and ThemeManager record. Some tests grab
 * the widgets as images to compare pixel colours, legibility and whole renderings. ThemeManager is
 * shared, so tests that change the look rely on TearDown to put back selvane.
 */
#include "app/Brand.h"
#include "app/Consent.h"
#include "app/ThemeManager.h"
#include "app/views/AppErrorCard.h"
#include "app/views/InAppBrowser.h"
#include "app/views/ThemePickerView.h"
#include "app/views/ZephilThemeRoot.h"
#include "guidance/OnboardingFlow.h"
#include "guidance/views/OnboardingView.h"
#include "guidance/views/WhatsNewView.h"
#include "platform/Preferences.h"
#include "support/Legibility.h"
#include "support/Screenshots.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class GuidanceViewsTest : public ::testing::Test {
protected:
    void TearDown() override { ThemeManager::shared().setThemeID(ThemeID::selvane); }
    TestSupport::ScopedTestRoot root;
};

// The three looks that every rendering test loops over, each with the name used in screenshot
// files and failure messages.
const std::pair<ThemeID, const char*> looks[] = {
    {ThemeID::selvane, "selvane"}, {ThemeID::nimora, "nimora"}, {ThemeID::velmar, "velmar"}};

} // namespace

TEST_F(GuidanceViewsTest, WhatsNewVersionLabel) {
    EXPECT_EQ(WhatsNewView::versionLabel(QStringLiteral("1.4"), 72), QStringLiteral("バージョン 1.4 (72)"));
    // An empty version still keeps the spaces on both sides of it, so the label shows two spaces
    // before the build number.
    EXPECT_EQ(WhatsNewView::versionLabel(QString(), 0), QStringLiteral("バージョン  (0)"));
}

TEST_F(GuidanceViewsTest, WhatsNewShowsOneCardPerNoteAndTheButtonCloses) {
    int closed = 0;
    WhatsNewView empty({}, [&] { ++closed; });
    EXPECT_EQ(empty.cardCount(), 0);
    // The sheet keeps its fixed size even when there are no notes.
    EXPECT_EQ(empty.size(), QSize(440, 500));

    WhatsNewView all(WhatsNew::entries(), [&] { ++closed; });
    // One card per entry: all 24 entries give 24 cards.
    EXPECT_EQ(all.cardCount(), 24);
    all.show();
    QTest::mouseClick(all.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    // The list scrolls inside the fixed height; the header and the button stay.
    auto* scroll = all.findChild<QScrollArea*>(QStringLiteral("notesScroll"));
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->widget()->sizeHint().height(), scroll->viewport()->height());
}

TEST_F(GuidanceViewsTest, OnboardingClicksThroughToTheConsentAndFinishes) {
    int finished = 0;
    // With false the welcome starts on its first slide, the same start the Screenshots test saves
    // as its slide image.
    OnboardingView view([&] { ++finished; }, false);
    view.resize(560, 760);
    view.show();
    // Five main-button clicks walk forward through pages 0 to 4, with the skip button shown on
    // each, and land on page 5, the consent page.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(view.skipButton()->isVisible());
        QTest::mouseClick(view.mainButton(), Qt::LeftButton);
    }
    EXPECT_EQ(view.pages()->currentIndex(), 5);
    EXPECT_FALSE(view.skipButton()->isVisible());
    EXPECT_EQ(view.mainButton()->text(), QStringLiteral("同意してはじめる"));
    EXPECT_FALSE(view.mainButton()->isEnabled());
    QTest::mouseClick(view.listingCheck(), Qt::LeftButton);
    // Ticking only the listing box leaves the button disabled; the terms box is the required one.
    EXPECT_FALSE(view.mainButton()->isEnabled());
    QTest::mouseClick(view.termsCheck(), Qt::LeftButton);
    EXPECT_TRUE(view.mainButton()->isEnabled());
    QTest::mouseClick(view.mainButton(), Qt::LeftButton);
    EXPECT_EQ(finished, 1);
    // Finishing records both consents and marks a look as picked, although the test clicks past
    // the look page without choosing one.
    EXPECT_TRUE(Consent::hasAgreedCurrent());
    EXPECT_TRUE(Consent::rssListingConsent());
    EXPECT_TRUE(ThemeManager::shared().hasPicked());
}

// Before the required box is ticked the consent button must not look pressable in any look: its fill stays
// close to the background around it, where the live button stands out in the look's colour.
TEST_F(GuidanceViewsTest, TheConsentButtonLooksDisabledUntilTheTermsAreTicked) {
    for (const auto& [look, name] : looks) {
        ThemeManager::shared().setThemeID(look);
        // Built with true, the welcome shows the consent page at once, so its terms box and main
        // button can be used without clicking through.
        OnboardingView view([] {}, true);
        view.resize(560, 760);
        view.show();
        QTest::qWait(20);
        // How far the button's fill lies from the background just above it.
        auto standsOut = [&view] {
            QPushButton* b = view.mainButton();
            const QImage shot = view.grab().toImage();
            const qreal dpr = view.devicePixelRatioF();
            // Both points sit one eighth of the way in from the button's left edge: one halfway
            // down inside the fill, one 6 points above the button. Multiplying by the device pixel
            // ratio turns widget points into pixels of the grabbed image.
            const QColor fill =
                shot.pixelColor(b->mapTo(&view, QPoint(b->width() / 8, b->height() / 2)) * dpr);
            const QColor around = shot.pixelColor(b->mapTo(&view, QPoint(b->width() / 8, -6)) * dpr);
            // The distance is the sum of the red, green and blue differences, so it runs from 0 to
            // 765.
            return std::abs(fill.red() - around.red()) + std::abs(fill.green() - around.green()) +
                   std::abs(fill.blue() - around.blue());
        };
        const int off = standsOut();
        view.termsCheck()->click();
        QTest::qWait(20);
        const int on = standsOut();
        // The live button must stand out more than three times as far as the disabled one: off 40
        // against on 150 passes (120 < 150), while off 60 against on 150 fails (180).
        EXPECT_LT(off * 3, on) << name << ": " << off << " against " << on;
        EXPECT_EQ(view.mainButton()->cursor().shape(), Qt::PointingHandCursor) << name;
        // Unticking the box again must turn the pointing hand back into an arrow.
        view.termsCheck()->click();
        EXPECT_EQ(view.mainButton()->cursor().shape(), Qt::ArrowCursor) << name;
    }
}

// A look chosen on the welcome's look page restyles the rest of the welcome at once: the consent page then
// draws as it does when the welcome opens in that look, and every text on it reads.
TEST_F(GuidanceViewsTest, aLookChosenOnTheLookPageRestylesTheRestOfTheWelcome) {
    zephilTheme();
    for (const auto& [look, name] : looks) {
        SCOPED_TRACE(name);
        // Starting from another look makes picking the target a real change, which the restyling
        // must then follow.
        ThemeManager::shared().setThemeID(look == ThemeID::selvane ? ThemeID::nimora : ThemeID::selvane);
        OnboardingView view([] {}, false);
        view.resize(560, 760);
        view.show();
        // The look page follows the slides, so its index equals the slide count.
        const int designPage = OnboardingFlow::slideCount();
        while (view.pages()->currentIndex() < designPage) {
            QTest::mouseClick(view.mainButton(), Qt::LeftButton);
        }
        // Only the row for the target look is clicked.
        for (ThemePickerRow* row : view.findChildren<ThemePickerRow*>()) {
            if (row->themeID() == look) {
                QTest::mouseClick(row, Qt::LeftButton);
            }
        }
        ASSERT_EQ(ThemeManager::shared().themeID(), look);
        QTest::mouseClick(view.mainButton(), Qt::LeftButton);
        ASSERT_EQ(view.pages()->currentIndex(), designPage + 1);
        QTest::qWait(20);
        const QImage switched = view.grab().toImage();

        // A welcome opened fresh in the chosen look is the reference that the switched consent
        // page must draw alike.
        OnboardingView fresh([] {}, true);
        fresh.resize(560, 760);
        fresh.show();
        QTest::qWait(20);
        const QImage opened = fresh.grab().toImage();
        Screenshots::expectDrawnAlike(switched, opened, QStringLiteral("guidance-look"));

        // Texts in the look's full ink read at 4.5:1; the faded notes read as well as in the opened welcome.
        const QList<QLabel*> labels = view.pages()->currentWidget()->findChildren<QLabel*>();
        const QList<QLabel*> openedLabels = fresh.pages()->currentWidget()->findChildren<QLabel*>();
        // Labels are paired by their position in findChildren order, so both pages must hold the
        // same number of them.
        ASSERT_EQ(labels.size(), openedLabels.size());
        for (int i = 0; i < labels.size(); ++i) {
            QLabel* label = labels[i];
            if (!label->isVisible() || label->text().isEmpty()) {
                continue;
            }
            const double measured = Legibility::strongest(switched, &view, label);
            const double inOpened = Legibility::strongest(opened, &fresh, openedLabels[i]);
            // A label counts as full ink when its style sheet names the look's ink colour at alpha
            // 1, and it must then reach textMinimum. A faded label may fall below that, but by no
            // more than 0.01 below its twin in the opened welcome.
            const bool fullInk = label->styleSheet().contains(QStringLiteral("rgba(%1,%2,%3,1)")
                                                                  .arg(Brand::ink().red())
                                                                  .arg(Brand::ink().green())
                                                                  .arg(Brand::ink().blue()));
            EXPECT_GE(measured, fullInk ? Legibility::textMinimum : inOpened - 0.01)
                << label->text().toStdString();
        }
        // The two links are held to markMinimum instead of the text threshold.
        for (QPushButton* button : {view.termsLink(), view.privacyLink()}) {
            EXPECT_GE(Legibility::strongest(switched, &view, button), Legibility::markMinimum)
                << button->text().toStdString();
        }
    }
}

TEST_F(GuidanceViewsTest, OnboardingTermsLinkOpensTheInAppBrowserAndKeepsTheBoxes) {
    // The engine runs as root here and has no GPU.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // The terms page is pointed at a loopback address, so opening it needs no outside network.
    Consent::setServiceBaseURL(QUrl(QStringLiteral("http://127.0.0.1:9")));
    OnboardingView view([] {}, true);
    view.show();
    // The box is ticked before the link opens, so the test can see it is still ticked after the
    // browser is left.
    QTest::mouseClick(view.termsCheck(), Qt::LeftButton);
    QTest::mouseClick(view.termsLink(), Qt::LeftButton);
    ASSERT_TRUE(view.browser()->sheet());
    EXPECT_EQ(view.browser()->sheet()->url(), Consent::termsURL());
    // Clearing the link stands for leaving the browser; afterwards the flow must still hold the
    // ticked terms and the button must stay live.
    view.browser()->setLink(std::nullopt);
    EXPECT_TRUE(view.flow().agreedTerms());
    EXPECT_TRUE(view.mainButton()->isEnabled());
}

TEST_F(GuidanceViewsTest, Screenshots) {
    for (const auto& [look, name] : looks) {
        ThemeManager::shared().setThemeID(look);
        {
            // Each view lives in its own block, so it is destroyed before the next one is built in
            // the same look.
            WhatsNewView sheet(WhatsNew::entries().mid(0, 5), [] {});
            sheet.show();
            QTest::qWait(20);
            Screenshots::save(sheet.grab(), QStringLiteral("guidance-whatsnew-%1.png").arg(name));
        }
        {
            OnboardingView view([] {}, false);
            view.resize(560, 760);
            view.show();
            QTest::qWait(20);
            Screenshots::save(view.grab(), QStringLiteral("guidance-onboarding-slide-%1.png").arg(name));
            // Skipping the slides and ticking the terms through the flow brings up the consent
            // page with its button live, without any clicking.
            view.flow().skip();
            view.flow().setAgreedTerms(true);
            QTest::qWait(20);
            Screenshots::save(view.grab(), QStringLiteral("guidance-onboarding-consent-%1.png").arg(name));
        }
    }
}
