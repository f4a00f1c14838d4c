/*
 * Supplies the default look of topic titles and their JSON, which nests a whole caption style
 * under "style". Reading also accepts an older flat layout.
 */
#include "model/TopicTitleStyle.h"

#include "model/JsonCodec.h"

// Starts from the caption defaults and changes only the preset, place, size, band and stroke, so
// every other field follows TelopStyle's defaults.
TelopStyle TopicTitleStyle::topicStyle() {
    TelopStyle s;
    s.presetID = QStringLiteral("topic");
    s.position = TelopStyle::Position::top;
    s.fontScale = 0.05;
    s.band = TelopStyle::Band::solid;
    s.bandOpacity = 0.72;
    s.stroke = false;
    return s;
}

TopicTitleStyle TopicTitleStyle::fromJson(const JsonObjectReader& r) {
    TopicTitleStyle t;
    r.update(u"enabled", t.enabled);
    r.update(u"holdSeconds", t.holdSeconds);
    r.update(u"alwaysOn", t.alwaysOn);
    if (auto style = r.optional<TelopStyle>(u"style")) {
        t.style = *style;
    } else {
        // Older layout, read and never written.
        r.update(LegacyKeys::position, t.style.position);
        r.update(LegacyKeys::fontScale, t.style.fontScale);
    }
    return t;
}

void TopicTitleStyle::toJson(JsonObjectWriter& w) const {
    w.set(u"enabled", enabled);
    w.set(u"holdSeconds", holdSeconds);
    w.set(u"alwaysOn", alwaysOn);
    w.set(u"style", style);
}
