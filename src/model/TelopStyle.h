#pragma once

// The look and motion of on-screen captions (telops). Colours are hex strings (see Color); sizes relative
// to "the frame" are fractions of the output frame.

#include "model/JsonRecord.h"

#include <QString>
#include <optional>

// The older whole-caption animation; still stored, and used to fill textReveal when that key is missing.
enum class CaptionAnimation { none, fade, slideUp, pop };
// How the characters come in.
enum class TextReveal { none, fade, typewriter, riseUp, pop, wave, assemble, kinetic };
// How the band comes in.
enum class BandReveal { withText, wipe, grow, slideIn, fade };

template <> struct JsonEnumCases<CaptionAnimation> {
    static constexpr std::array names{"none", "fade", "slideUp", "pop"};
};
template <> struct JsonEnumCases<TextReveal> {
    static constexpr std::array names{"none", "fade", "typewriter", "riseUp",
                                      "pop",  "wave", "assemble",   "kinetic"};
};
template <> struct JsonEnumCases<BandReveal> {
    static constexpr std::array names{"withText", "wipe", "grow", "slideIn", "fade"};
};

struct TelopStyle {
    enum class Position { top, center, bottom };
    enum class Band { none, solid, gradient };

    QString presetID = QStringLiteral("classic");
    bool enabled = true;
    Position position = Position::bottom; // when customPos is false
    double fontScale = 0.048;             // of the frame's height
    QString textColorHex = QStringLiteral("#FFFFFF");
    Band band = Band::none;
    QString bandColorHex = QStringLiteral("#0A140F");
    double bandOpacity = 0.55;
    bool bold = true; // heavy instead of semibold
    bool stroke = true;
    bool vertical = false;
    QString strokeColorHex = QStringLiteral("#000000");
    double outlineWidth = 1.0; // relative to the renderer's normal outline
    bool doubleOutline = false;
    QString outlineOuterHex = QStringLiteral("#FFFFFF");
    CaptionAnimation animation = CaptionAnimation::none;
    TextReveal textReveal = TextReveal::none;
    double charStagger = 0.035; // seconds between successive characters
    BandReveal bandReveal = BandReveal::withText;
    double bandLeadDelay = 0;             // seconds; > 0 the band runs ahead of the text, < 0 after it
    std::optional<QString> bandImageName; // in the package's "Design" folder
    bool karaoke = false;
    QString karaokeColorHex = QStringLiteral("#FFE14D");
    bool idleWiggle = false;
    bool customPos = false;
    double posX = 0.5;  // fraction of the frame's width
    double posY = 0.88; // fraction of the frame's height from the top
    bool bandFullWidth = false;
    double bandCornerFrac = 0.28; // of the font size
    double bandPadH = 0.55;       // of the font size, each side
    double bandPadV = 0.34;       // of the font size

    // The caption needs the animated renderer.
    bool hasMotion() const;
    bool needsCustomCaption() const { return hasMotion() || bandImageName.has_value(); }

    // The reveal that stands for an older animation.
    static TextReveal revealFor(CaptionAnimation animation);

    static TelopStyle fromJson(const JsonObjectReader& r) { return read(r, TelopStyle{}); }
    // Every key optional; a missing one keeps the value of `missing`.
    static TelopStyle read(const JsonObjectReader& r, TelopStyle missing);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const TelopStyle&, const TelopStyle&) = default;
};

template <> struct JsonEnumCases<TelopStyle::Position> {
    static constexpr std::array names{"top", "center", "bottom"};
};
template <> struct JsonEnumCases<TelopStyle::Band> {
    static constexpr std::array names{"none", "solid", "gradient"};
};

// A built-in caption style offered by the caption style editor (not stored).
struct TelopPreset {
    QString id;
    QString name;
    QString sample; // shown on the preset's chip
    TelopStyle style;

    // A preset without motion leaves the motion settings of the style it is applied to alone.
    bool definesMotion() const { return style.hasMotion(); }
    friend bool operator==(const TelopPreset&, const TelopPreset&) = default;
};
