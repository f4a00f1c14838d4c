/*
 * Tests ThemeManager against a scoped preferences root. The first launch stays on selvane without
 * writing anything; a choice is stored and restored on the next launch; unknown stored values fall
 * back without being overwritten; the change signal fires before the write, even for the same
 * look; and hasPicked is read once. It also checks ThemeID's raw values, names and JSON round
 * trip, the palette entries the looks share, and Brand colours that follow the shared manager.
 */
#include "app/ThemeManager.h"

#include "QtPrinters.h"
#include "app/AppTheme.h"
#include "app/Brand.h"
#include "platform/Preferences.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The fixture gives each test its own preferences root, and prefs() reaches the shared preferences
// stored inside it.
class ThemeManagerTest : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
    Preferences& prefs() { return Preferences::shared(); }
};

} // namespace

TEST_F(ThemeManagerTest, firstLaunchIsSelvaneUnpickedAndWritesNothing) {
    ThemeManager manager;
    EXPECT_EQ(manager.themeID(), ThemeID::selvane);
    EXPECT_FALSE(manager.hasPicked());
    // Constructing a manager writes no keys at all.
    EXPECT_TRUE(prefs().keys().isEmpty());
}

TEST_F(ThemeManagerTest, aChoiceIsStoredAndTheNextLaunchStartsInIt) {
    {
        ThemeManager manager;
        manager.setThemeID(ThemeID::nimora);
        EXPECT_EQ(prefs().stringValue("selectedThemeID"), "nimora");
    }
    ThemeManager next;
    EXPECT_EQ(next.themeID(), ThemeID::nimora);
}

TEST_F(ThemeManagerTest, storedValuesThatAreNoLookFallBackToSelvaneAndStay) {
    // Stored values are matched exactly, so a capital letter, a trailing space, an empty string or
    // an unknown name all fall back to selvane.
    const char* stored[] = {"Velmar", "VELMAR", "velmar ", "", "forest"};
    for (const char* text : stored) {
        SCOPED_TRACE(text);
        prefs().setString("selectedThemeID", text);
        ThemeManager manager;
        EXPECT_EQ(manager.themeID(), ThemeID::selvane);
        // A value that fell back is left in the preferences until the next choice overwrites it.
        EXPECT_EQ(prefs().stringValue("selectedThemeID"), text) << "left until the next choice";
    }
    // A non-string value also falls back; an exact raw value is accepted.
    prefs().setInteger("selectedThemeID", 2);
    EXPECT_EQ(ThemeManager().themeID(), ThemeID::selvane);
    prefs().setString("selectedThemeID", "velmar");
    EXPECT_EQ(ThemeManager().themeID(), ThemeID::velmar);
}

TEST_F(ThemeManagerTest, observersHearTheChangeBeforeThePreferenceIsWritten) {
    ThemeManager manager;
    std::optional<QString> storedWhenTold;
    QObject::connect(&manager, &ThemeManager::themeIDChanged,
                     [&] { storedWhenTold = prefs().stringValue("selectedThemeID").value_or("(none)"); });
    manager.setThemeID(ThemeID::velmar);
    // The slot ran before anything was stored, so it saw "(none)"; the write comes after the
    // signal.
    EXPECT_EQ(storedWhenTold, "(none)");
    EXPECT_EQ(prefs().stringValue("selectedThemeID"), "velmar");
}

TEST_F(ThemeManagerTest, choosingTheCurrentLookAnnouncesAndWritesAgain) {
    ThemeManager manager;
    manager.setThemeID(ThemeID::velmar);
    prefs().setString("selectedThemeID", "overwritten");
    QSignalSpy spy(&manager, &ThemeManager::themeIDChanged);
    // Picking the look that is already current still emits once and rewrites the preference.
    manager.setThemeID(ThemeID::velmar);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(prefs().stringValue("selectedThemeID"), "velmar");
}

TEST_F(ThemeManagerTest, hasPickedIsStoredAndReadOnce) {
    prefs().setBool("themePicked", true);
    ThemeManager manager;
    EXPECT_TRUE(manager.hasPicked());
    prefs().setBool("themePicked", false); // a change from outside is not followed
    EXPECT_TRUE(manager.hasPicked());
    QSignalSpy spy(&manager, &ThemeManager::hasPickedChanged);
    // setHasPicked emits hasPickedChanged and writes the key.
    manager.setHasPicked(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(prefs().boolValue("themePicked"), true);
}

TEST(ThemeID, casesNamesAndRawValues) {
    ASSERT_EQ(ThemeIDs::allCases(), (QList<ThemeID>{ThemeID::selvane, ThemeID::nimora, ThemeID::velmar}));
    struct Case {
        ThemeID id;
        const char* raw;
        const char* name;
        const char* tagline;
    };
    const Case cases[] = {
        {ThemeID::selvane, "selvane", "SELVANE", "深い森のクールな余白"},
        {ThemeID::nimora, "nimora", "NIMORA", "原宿系ポップでかわいい"},
        {ThemeID::velmar, "velmar", "VELMAR", "硬派でエディトリアルなヴェルマラジオ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThemeIDs::rawValue(c.id), c.raw);
        EXPECT_EQ(ThemeIDs::id(c.id), c.raw);
        EXPECT_EQ(ThemeIDs::fromRawValue(c.raw), c.id);
        EXPECT_EQ(ThemeIDs::displayName(c.id), QString::fromUtf8(c.name));
        EXPECT_EQ(ThemeIDs::tagline(c.id), QString::fromUtf8(c.tagline));
        EXPECT_EQ(ThemeIDs::theme(c.id).id, c.id);
        // The JSON round trip returns each id unchanged.
        EXPECT_EQ(ThemeIDs::fromJson(ThemeIDs::toJson(c.id)), c.id);
    }
    // Raw values are case-sensitive; a wrong-case string or a number in JSON throws
    // ThemeIDDecodingError.
    EXPECT_FALSE(ThemeIDs::fromRawValue("Selvane"));
    EXPECT_THROW(ThemeIDs::fromJson(QJsonValue("NIMORA")), ThemeIDDecodingError);
    EXPECT_THROW(ThemeIDs::fromJson(QJsonValue(1)), ThemeIDDecodingError);
}

TEST(AppTheme, palettesKeepTheirSharedEntries) {
    const AppTheme& s = AppTheme::selvane();
    const AppTheme& n = AppTheme::nimora();
    const AppTheme& v = AppTheme::velmar();
    // Some palette entries are defined as equal to others in each look, and these checks keep
    // those pairs equal.
    EXPECT_EQ(s.bgMid, s.accentDeep);
    EXPECT_EQ(s.speakerPalette.first(), s.accentLight);
    EXPECT_EQ(n.accentLight, n.accentDeep);
    EXPECT_EQ(n.accentLight.name(QColor::HexRgb).toUpper(), "#D64A8C");
    EXPECT_EQ(n.accentBright, n.accent);
    EXPECT_EQ(v.accentBright, v.accent);
    EXPECT_EQ(v.speakerPalette.first(), v.accent);
    EXPECT_EQ(v.bgTop, v.onAccent);
    EXPECT_TRUE(s.isDark);
    EXPECT_FALSE(n.isDark);
    // These scales are the factors behind the card radii in the StyleKit tests.
    EXPECT_DOUBLE_EQ(n.cornerScale, 1.6);
    EXPECT_DOUBLE_EQ(v.cornerScale, 0.35);
    EXPECT_NEAR(s.cardStroke.alphaF(), 0.13, 0.002);
    EXPECT_EQ(v.fontDesign, FontDesign::serif);
    EXPECT_FALSE(s == n);
    EXPECT_TRUE(v == AppTheme::velmar());
    for (const AppTheme* t : {&s, &n, &v}) {
        EXPECT_EQ(t->speakerPalette.size(), 4);
    }
}

// Brand reads the shared manager, whose writes go to the shared preferences of the test root.
TEST_F(ThemeManagerTest, brandFollowsTheLookExceptInfo) {
    // The shared manager writes to the test root's preferences; it is set back to selvane at the
    // end, since other tests read it.
    ThemeManager& shared = ThemeManager::shared();
    shared.setThemeID(ThemeID::selvane);
    // info is taken once under selvane, and the loop then checks that later look changes do not
    // alter it.
    const QColor info = Brand::info();
    EXPECT_EQ(info.name().toUpper(), "#298C5C");
    struct Case {
        ThemeID id;
        const char* green;
        const char* manual;
        double insetAlpha;
    };
    const Case cases[] = {
        {ThemeID::selvane, "#298C5C", "#6FADE6", 0.6},
        {ThemeID::nimora, "#FF3D93", "#5A8FC4", 0.07},
        {ThemeID::velmar, "#C9542A", "#2E7D8F", 0.07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.green);
        shared.setThemeID(c.id);
        EXPECT_EQ(Brand::green().name().toUpper(), c.green);
        EXPECT_EQ(Brand::markerColor("manual").name().toUpper(), c.manual);
        // Clap and cue markers are amber and topic markers are purple under every look; only the
        // manual marker colour changes with the look.
        EXPECT_EQ(Brand::markerColor("clap"), Brand::amber());
        EXPECT_EQ(Brand::markerColor("cue"), Brand::amber());
        EXPECT_EQ(Brand::markerColor("topic"), Brand::sePurple());
        EXPECT_NEAR(Brand::inset().alphaF(), c.insetAlpha, 0.003);
        EXPECT_NEAR(Brand::panelFill().alphaF(), 0.3, 0.003);
        EXPECT_EQ(Brand::info(), info) << "info keeps the value of its first use";
    }
    // warn is the same colour as amber, and danger is the same as the record dot's colour.
    EXPECT_EQ(Brand::warn(), Brand::amber());
    EXPECT_EQ(Brand::danger(), Brand::recDot());
    EXPECT_EQ(Brand::amber().name().toUpper(), "#EFB65A");
    shared.setThemeID(ThemeID::selvane);
}
