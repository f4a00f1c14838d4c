/*
 * Checks the caption look catalogue: the order of its entries, which entries count as motion
 * looks, how offered() drops the karaoke look, and how a few entries differ from a
 * default-constructed style. It also checks how apply() merges a look into a style the user has
 * already edited. preset() fetches an entry by id, and edited() builds an input style whose
 * user-owned fields are all moved off their defaults. After apply(), a field that still holds an
 * edited value was kept, and one that holds a default or look value was overwritten.
 */
#include "video/captions/TelopPresets.h"

#include <gtest/gtest.h>

namespace {

// On a miss this records a failure tagged with the id and returns an empty TelopPreset, so the
// calling test goes on instead of throwing from value().
TelopPreset preset(const char* id) {
    const auto p = TelopPresets::find(QString::fromLatin1(id));
    EXPECT_TRUE(p.has_value()) << id;
    return p.value_or(TelopPreset{});
}

// A style the user has worked on: a band image, a wipe with a lead, karaoke, a custom position.
TelopStyle edited() {
    // Every field here is set away from a default TelopStyle, for example enabled false and
    // fontScale 0.07, so each assertion after apply() can tell whether the field came from this
    // style or from the look.
    TelopStyle s;
    s.presetID = QStringLiteral("greenband");
    s.enabled = false;
    s.bandImageName = QStringLiteral("band-1.png");
    s.bandReveal = BandReveal::wipe;
    s.bandLeadDelay = 0.2;
    s.karaoke = true;
    s.karaokeColorHex = QStringLiteral("#112233");
    s.textReveal = TextReveal::riseUp;
    s.charStagger = 0.09;
    s.idleWiggle = true;
    s.customPos = true;
    s.posX = 0.3;
    s.posY = 0.2;
    s.animation = CaptionAnimation::slideUp;
    s.fontScale = 0.07;
    return s;
}

} // namespace

TEST(TelopPresets, catalogueOrderNamesAndDerivedClasses) {
    const QList<TelopPreset>& all = TelopPresets::all();
    QStringList ids;
    QStringList motion;
    // Every entry carries its own id in style.presetID, the shared sample text, no band image, no
    // custom position and no legacy animation, so none of these can leak from a look into a user's
    // style.
    for (const TelopPreset& p : all) {
        ids.append(p.id);
        EXPECT_EQ(p.style.presetID, p.id);
        EXPECT_EQ(p.sample, QStringLiteral("ここに字幕が入ります"));
        EXPECT_FALSE(p.style.bandImageName.has_value());
        EXPECT_FALSE(p.style.customPos);
        EXPECT_EQ(p.style.animation, CaptionAnimation::none);
        if (p.definesMotion()) {
            motion.append(p.id);
        }
    }
    // Fifteen entries in this exact order; the chip tests in the editor file rely on index 14
    // being typing.
    EXPECT_EQ(ids, (QStringList{"classic", "blackband", "pop", "topthin", "centerbig", "greenband",
                                "tvdouble", "redband", "night", "karaokeGold", "popIn", "kinetic",
                                "waveFloat", "wipeBand", "typing"}));
    EXPECT_EQ(motion, (QStringList{"karaokeGold", "popIn", "kinetic", "waveFloat", "wipeBand", "typing"}));
    EXPECT_EQ(all[0].name, QStringLiteral("白・縁取り"));
    EXPECT_EQ(all[14].name, QStringLiteral("タイプ打ち"));
    // "classic" is the style every missing key falls back to.
    TelopStyle defaults;
    EXPECT_EQ(all[0].style, defaults);

    // offered(false) removes only karaokeGold: 15 entries become 14, and the loop confirms which
    // one went.
    EXPECT_EQ(TelopPresets::offered(true).size(), 15);
    const QList<TelopPreset> noKaraoke = TelopPresets::offered(false);
    EXPECT_EQ(noKaraoke.size(), 14);
    for (const TelopPreset& p : noKaraoke) {
        EXPECT_NE(p.id, QStringLiteral("karaokeGold"));
    }
}

// Each row starts from a default TelopStyle, applies just that look's changes and sets presetID.
// Any extra or missing field in the catalogue entry therefore breaks the equality.
TEST(TelopPresets, entriesDifferFromClassicOnlyInTheirRows) {
    struct Row {
        const char* id;
        std::function<void(TelopStyle&)> change;
    };
    const QList<Row> rows{
        {"wipeBand",
         [](TelopStyle& s) {
             s.fontScale = 0.046;
             s.textColorHex = "#EAF7EE";
             s.band = TelopStyle::Band::solid;
             s.bandColorHex = "#16522E";
             s.bandOpacity = 0.82;
             s.stroke = false;
             s.textReveal = TextReveal::fade;
             s.bandReveal = BandReveal::wipe;
             s.bandLeadDelay = 0.15;
         }},
        {"typing",
         [](TelopStyle& s) {
             s.fontScale = 0.042;
             s.textColorHex = "#D8FFE3";
             s.band = TelopStyle::Band::solid;
             s.bandColorHex = "#04130A";
             s.bandOpacity = 0.8;
             s.bold = false;
             s.stroke = false;
             s.textReveal = TextReveal::typewriter;
             s.charStagger = 0.06;
         }},
        {"centerbig",
         [](TelopStyle& s) {
             s.position = TelopStyle::Position::center;
             s.fontScale = 0.062;
             s.band = TelopStyle::Band::gradient;
             s.bandColorHex = "#000000";
             s.bandOpacity = 0.45;
         }},
    };
    for (const Row& row : rows) {
        TelopStyle expected;
        row.change(expected);
        expected.presetID = QString::fromLatin1(row.id);
        EXPECT_EQ(preset(row.id).style, expected) << row.id;
    }
}

TEST(TelopPresets, applyKeepsTheBandImageAndAStaticLookKeepsTheMotion) {
    // classic is a static look, so the band image, band reveal and lead, karaoke and its colour,
    // text reveal, stagger and wiggle all keep the edited values. enabled (false becomes true) and
    // fontScale (0.07 becomes 0.048) come from the look.
    const TelopStyle current = edited();

    const TelopStyle classic = TelopPresets::apply(current, preset("classic"));
    EXPECT_EQ(classic.presetID, QStringLiteral("classic"));
    EXPECT_TRUE(classic.enabled);
    EXPECT_EQ(classic.bandImageName, current.bandImageName);
    EXPECT_EQ(classic.bandReveal, BandReveal::wipe);
    EXPECT_DOUBLE_EQ(classic.bandLeadDelay, 0.2);
    EXPECT_TRUE(classic.karaoke);
    EXPECT_EQ(classic.karaokeColorHex, QStringLiteral("#112233"));
    EXPECT_EQ(classic.textReveal, TextReveal::riseUp);
    EXPECT_DOUBLE_EQ(classic.charStagger, 0.09);
    EXPECT_TRUE(classic.idleWiggle);
    EXPECT_DOUBLE_EQ(classic.fontScale, 0.048);
    // Position and the older animation always come from the look.
    EXPECT_FALSE(classic.customPos);
    EXPECT_DOUBLE_EQ(classic.posX, 0.5);
    EXPECT_DOUBLE_EQ(classic.posY, 0.88);
    EXPECT_EQ(classic.animation, CaptionAnimation::none);

    // typing defines motion, so every motion field is replaced by the look's values, even ones
    // typing does not set itself: the 0.2 lead becomes 0 and karaoke goes off. The band image is
    // still kept.
    const TelopStyle typing = TelopPresets::apply(current, preset("typing"));
    EXPECT_EQ(typing.bandImageName, current.bandImageName);
    EXPECT_EQ(typing.textReveal, TextReveal::typewriter);
    EXPECT_DOUBLE_EQ(typing.charStagger, 0.06);
    EXPECT_EQ(typing.bandReveal, BandReveal::withText);
    EXPECT_DOUBLE_EQ(typing.bandLeadDelay, 0);
    EXPECT_FALSE(typing.karaoke);
    EXPECT_EQ(typing.karaokeColorHex, QStringLiteral("#FFE14D"));
    EXPECT_FALSE(typing.idleWiggle);
    EXPECT_FALSE(typing.customPos);

    // Karaoke chosen by a look survives a static look afterwards, colour included.
    const TelopStyle gold = TelopPresets::apply(TelopStyle{}, preset("karaokeGold"));
    EXPECT_TRUE(gold.karaoke);
    EXPECT_EQ(gold.karaokeColorHex, QStringLiteral("#FFD54A"));
    const TelopStyle pop = TelopPresets::apply(gold, preset("pop"));
    EXPECT_TRUE(pop.karaoke);
    EXPECT_EQ(pop.karaokeColorHex, QStringLiteral("#FFD54A"));
    // pop's own text colour replaces the rest of the style; only the karaoke pair carried over
    // from karaokeGold is untouched.
    EXPECT_EQ(pop.textColorHex, QStringLiteral("#FFD54A"));
    EXPECT_EQ(pop.presetID, QStringLiteral("pop"));
}
