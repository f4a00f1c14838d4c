#pragma once

// Whether and how the title of the current topic is shown over the video, and the motion of emphasised
// caption words.

#include "model/JsonRecord.h"
#include "model/TelopStyle.h"

enum class EmphasisMotion {
    none,   // stand still
    pulse,  // grow and shrink rhythmically
    bounce, // hop up and down
};
template <> struct JsonEnumCases<EmphasisMotion> {
    static constexpr std::array names{"none", "pulse", "bounce"};
};

struct TopicTitleStyle {
    bool enabled = false;
    double holdSeconds = 3.5;
    bool alwaysOn = false; // stays on screen rather than for holdSeconds
    TelopStyle style = topicStyle();

    // Keys of the older layout, at the top level next to "enabled"; read when "style" is missing and never
    // written.
    struct LegacyKeys {
        static constexpr char16_t position[] = u"position";
        static constexpr char16_t fontScale[] = u"fontScale";
    };

    // The caption default with the topic title's own preset, place, size and band.
    static TelopStyle topicStyle();

    // An object without "style" is the older layout: the topic style with "position" and "fontScale"
    // taken from the top level when present.
    static TopicTitleStyle fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const TopicTitleStyle&, const TopicTitleStyle&) = default;
};
