/*
 * Tests the onboarding flow, which the main button walks through: four slides, a design page and a
 * consent page. The tests also cover skipping and a start that only renews consent. Consent and
 * the theme choice are read back through Consent and ThemeManager, which are built on the shared
 * Preferences. The fixture holds a ScopedTestRoot for the whole test.
 */
#include "guidance/OnboardingFlow.h"

#include "app/Consent.h"
#include "app/ThemeManager.h"
#include "platform/Preferences.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class OnboardingFlowTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
    ThemeManager themes{&Preferences::shared()};
};

} // namespace

TEST_F(OnboardingFlowTest, MainButtonWalksSlidesDesignAndConsentThenStoresTheAgreement) {
    OnboardingFlow flow(themes, false);
    EXPECT_EQ(OnboardingFlow::pageCount(), 6);
    const QStringList titles{"次へ", "次へ", "次へ", "次へ", "このデザインで進む", "同意してはじめる"};
    // Skip stays visible up to the design page (page 4). Only the consent page disables the
    // button, and it stays disabled until the terms are agreed. So the sixth press leaves the flow
    // on page 5.
    for (int page = 0; page < 6; ++page) {
        EXPECT_EQ(flow.page(), page);
        EXPECT_EQ(flow.buttonTitle(), titles[page]);
        EXPECT_EQ(flow.skipVisible(), page <= 4);
        EXPECT_EQ(flow.buttonEnabled(), page < 5);
        flow.pressMainButton();
    }
    // Pressing on the consent page without the required box does nothing.
    EXPECT_EQ(flow.page(), 5);
    EXPECT_FALSE(flow.isFinished());
    EXPECT_FALSE(Consent::hasAgreedCurrent());
    EXPECT_FALSE(themes.hasPicked());

    // The listing consent is optional: it alone never enables the button; only the terms box does.
    flow.setRssConsent(true);
    EXPECT_FALSE(flow.buttonEnabled());
    flow.setAgreedTerms(true);
    EXPECT_TRUE(flow.buttonEnabled());
    flow.setAgreedTerms(false);
    EXPECT_FALSE(flow.buttonEnabled());
    flow.setAgreedTerms(true);

    QSignalSpy finished(&flow, &OnboardingFlow::finished);
    // The second press, after finishing, must not emit finished again.
    flow.pressMainButton();
    flow.pressMainButton();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(Consent::hasAgreedCurrent());
    EXPECT_TRUE(Consent::rssListingConsent());
    EXPECT_TRUE(themes.hasPicked());
}

TEST_F(OnboardingFlowTest, RenewedConsentStartsOnTheConsentPageWithTheListingBoxClear) {
    Consent::agree(true);
    // Overwriting the stored terms version with an older one makes the earlier agreement no longer
    // current. This forces a renewal.
    Preferences::shared().setString(Consent::agreedTermsVersionKey, QStringLiteral("2020-01-01"));
    OnboardingFlow flow(themes, true);
    EXPECT_EQ(flow.page(), OnboardingFlow::consentPage());
    EXPECT_FALSE(flow.skipVisible());
    EXPECT_EQ(flow.buttonTitle(), QStringLiteral("同意してはじめる"));
    // The listing box starts clear even though it was agreed to before.
    EXPECT_FALSE(flow.rssConsent());
    flow.setAgreedTerms(true);
    flow.pressMainButton();
    EXPECT_TRUE(flow.isFinished());
    EXPECT_TRUE(Consent::hasAgreedCurrent());
    EXPECT_FALSE(Consent::rssListingConsent());
}

TEST_F(OnboardingFlowTest, SkipGoesToTheConsentAndMarksTheLookChosen) {
    OnboardingFlow flow(themes, false);
    // Skipping jumps to consent and counts the look as chosen, but agrees to nothing.
    flow.skip();
    EXPECT_EQ(flow.page(), OnboardingFlow::consentPage());
    EXPECT_TRUE(themes.hasPicked());
    EXPECT_FALSE(Consent::hasAgreedCurrent());
    EXPECT_FALSE(flow.isFinished());
}
