/*
 * Decides whether a caption style needs the animated renderer, maps the older whole-caption
 * animation to a character reveal, and converts styles to and from JSON. Reading starts from a
 * style the caller gives and overwrites only the keys that are present, so stored values can be
 * laid over a default. Writing emits every key except an unset band image.
 */
#include "model/TelopStyle.h"

#include "model/JsonCodec.h"

#include <cmath>

bool TelopStyle::hasMotion() const {
    // Any setting that moves the caption counts: a character reveal, a band that does not simply
    // come with the text, karaoke, idle wiggle, or a band lead beyond a millisecond either way.
    // For example, a bandLeadDelay of -0.0005 gives no motion, while -0.002 does.
    return textReveal != TextReveal::none || bandReveal != BandReveal::withText ||
           std::abs(bandLeadDelay) > 0.001 || karaoke || idleWiggle;
}

// slideUp becomes riseUp, and the other three cases map to the reveal of the same name.
TextReveal TelopStyle::revealFor(CaptionAnimation animation) {
    switch (animation) {
    case CaptionAnimation::none:
        return TextReveal::none;
    case CaptionAnimation::fade:
        return TextReveal::fade;
    case CaptionAnimation::slideUp:
        return TextReveal::riseUp;
    case CaptionAnimation::pop:
        return TextReveal::pop;
    }
    // Reached only for a value outside the four enumerators, such as one cast from an out-of-range
    // integer.
    return TextReveal::none;
}

TelopStyle TelopStyle::read(const JsonObjectReader& r, TelopStyle s) {
    r.update(u"presetID", s.presetID);
    r.update(u"enabled", s.enabled);
    r.update(u"position", s.position);
    r.update(u"fontScale", s.fontScale);
    r.update(u"textColorHex", s.textColorHex);
    r.update(u"band", s.band);
    r.update(u"bandColorHex", s.bandColorHex);
    r.update(u"bandOpacity", s.bandOpacity);
    r.update(u"bold", s.bold);
    r.update(u"stroke", s.stroke);
    r.update(u"vertical", s.vertical);
    r.update(u"strokeColorHex", s.strokeColorHex);
    r.update(u"outlineWidth", s.outlineWidth);
    r.update(u"doubleOutline", s.doubleOutline);
    r.update(u"outlineOuterHex", s.outlineOuterHex);
    r.update(u"animation", s.animation);
    // This must come after the animation key because the fallback uses the animation just read,
    // not missing's reveal. For example, stored animation "slideUp" with no textReveal reads as
    // riseUp.
    if (auto reveal = r.optional<TextReveal>(u"textReveal")) {
        s.textReveal = *reveal;
    } else {
        s.textReveal = revealFor(s.animation);
    }
    r.update(u"charStagger", s.charStagger);
    r.update(u"bandReveal", s.bandReveal);
    r.update(u"bandLeadDelay", s.bandLeadDelay);
    // A missing key keeps missing's band image; it does not clear it.
    if (auto image = r.optional<QString>(u"bandImageName")) {
        s.bandImageName = image;
    }
    r.update(u"karaoke", s.karaoke);
    r.update(u"karaokeColorHex", s.karaokeColorHex);
    r.update(u"idleWiggle", s.idleWiggle);
    r.update(u"customPos", s.customPos);
    r.update(u"posX", s.posX);
    r.update(u"posY", s.posY);
    r.update(u"bandFullWidth", s.bandFullWidth);
    r.update(u"bandCornerFrac", s.bandCornerFrac);
    r.update(u"bandPadH", s.bandPadH);
    r.update(u"bandPadV", s.bandPadV);
    return s;
}

void TelopStyle::toJson(JsonObjectWriter& w) const {
    w.set(u"presetID", presetID);
    w.set(u"enabled", enabled);
    w.set(u"position", position);
    w.set(u"fontScale", fontScale);
    w.set(u"textColorHex", textColorHex);
    w.set(u"band", band);
    w.set(u"bandColorHex", bandColorHex);
    w.set(u"bandOpacity", bandOpacity);
    w.set(u"bold", bold);
    w.set(u"stroke", stroke);
    w.set(u"vertical", vertical);
    w.set(u"strokeColorHex", strokeColorHex);
    w.set(u"outlineWidth", outlineWidth);
    w.set(u"doubleOutline", doubleOutline);
    w.set(u"outlineOuterHex", outlineOuterHex);
    w.set(u"animation", animation);
    // textReveal is always written, so a style written here never takes the animation fallback
    // when it is read back.
    w.set(u"textReveal", textReveal);
    w.set(u"charStagger", charStagger);
    w.set(u"bandReveal", bandReveal);
    w.set(u"bandLeadDelay", bandLeadDelay);
    // With no image the key is left out, and reading then keeps the base style's image.
    w.setIfPresent(u"bandImageName", bandImageName);
    w.set(u"karaoke", karaoke);
    w.set(u"karaokeColorHex", karaokeColorHex);
    w.set(u"idleWiggle", idleWiggle);
    w.set(u"customPos", customPos);
    w.set(u"posX", posX);
    w.set(u"posY", posY);
    w.set(u"bandFullWidth", bandFullWidth);
    w.set(u"bandCornerFrac", bandCornerFrac);
    w.set(u"bandPadH", bandPadH);
    w.set(u"bandPadV", bandPadV);
}
