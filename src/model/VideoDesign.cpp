/*
 * Answers questions about a stored design and converts it to and from JSON. fromJson accepts
 * either the current "video" placement or the older scale and corner-radius keys, and turns the
 * older ones into an equivalent centred placement. toJson always writes "video", so a design read
 * in the older form is written back in the current one. The focus-region lookups scan focusRegions
 * in list order and return a copy of the first match.
 */
#include "model/VideoDesign.h"

#include "model/JsonCodec.h"

#include <algorithm>

// Any image name counts as customised, whatever the placements are.
bool VideoDesign::isCustomized() const {
    if (backgroundImageName || frameImageName) {
        return true;
    }
    // The 0.001 tolerance treats near-identity placements as plain. For example, a dest width of
    // 0.9995 is still plain, but exactly 0.999 is not, because the test needs more than 0.999.
    const bool plainVideo = video.crop.x < 0.001 && video.crop.y < 0.001 && video.dest.x < 0.001 &&
                            video.dest.y < 0.001 && video.cornerRadius < 0.001 && video.crop.w > 0.999 &&
                            video.crop.h > 0.999 && video.dest.w > 0.999 && video.dest.h > 0.999 &&
                            !video.contain;
    // Regions count only under automatic focus; regions kept while focus is off leave the design
    // plain.
    return !plainVideo || topicTitle.enabled || !foregroundItems.isEmpty() || !videoOverlays.isEmpty() ||
           (focusMode == FocusMode::automatic && !focusRegions.isEmpty());
}

std::optional<FocusRegion> VideoDesign::focusRegion(const std::optional<QUuid>& id) const {
    if (!id) {
        return std::nullopt;
    }
    for (const FocusRegion& region : focusRegions) {
        // Duplicate ids resolve to the earliest region in the list.
        if (region.id == *id) {
            return region;
        }
    }
    return std::nullopt;
}

std::optional<FocusRegion> VideoDesign::focusRegionForSpeaker(const std::optional<QString>& speaker) const {
    // An empty name returns nothing, even when a region's speaker is also empty.
    if (!speaker || speaker->isEmpty()) {
        return std::nullopt;
    }
    for (const FocusRegion& region : focusRegions) {
        if (region.speaker && *region.speaker == *speaker) {
            return region;
        }
    }
    return std::nullopt;
}

VideoDesign VideoDesign::fromJson(const JsonObjectReader& r) {
    VideoDesign d;
    d.backgroundImageName = r.optional<QString>(u"backgroundImageName");
    d.frameImageName = r.optional<QString>(u"frameImageName");
    // When "video" is present the older keys are not read; when neither is present the default
    // placement stays.
    if (auto video = r.optional<LayerPlacement>(u"video")) {
        d.video = *video;
    } else if (auto scale = r.optional<double>(LegacyKeys::videoScale)) {
        // Older layout: a centred picture of the given size.
        const double s = std::min(std::max(*scale, 0.4), 1.0);
        d.video.crop = NormRect::full();
        d.video.dest = NormRect{(1 - s) / 2, (1 - s) / 2, s, s};
        d.video.contain = false;
        // A corner radius that does not read is taken as none.
        const auto radius = r.present(LegacyKeys::videoCornerRadius);
        d.video.cornerRadius = radius && radius->isNumber() ? radius->toDouble() : 0;
    }
    // The remaining fields are read the same way whichever form supplied the placement.
    r.update(u"background", d.background);
    r.update(u"frame", d.frame);
    r.update(u"foregroundItems", d.foregroundItems);
    r.update(u"videoOverlays", d.videoOverlays);
    r.update(u"telop", d.telop);
    r.update(u"topicTitle", d.topicTitle);
    r.update(u"focusRegions", d.focusRegions);
    r.update(u"focusMode", d.focusMode);
    r.update(u"focusTransition", d.focusTransition);
    r.update(u"emphasisWords", d.emphasisWords);
    r.update(u"emphasisColorHex", d.emphasisColorHex);
    r.update(u"emphasisMarker", d.emphasisMarker);
    r.update(u"emphasisMarkerColorHex", d.emphasisMarkerColorHex);
    r.update(u"emphasisMarkerGradient", d.emphasisMarkerGradient);
    r.update(u"emphasisMarkerColor2Hex", d.emphasisMarkerColor2Hex);
    r.update(u"emphasisScale", d.emphasisScale);
    r.update(u"emphasisBold", d.emphasisBold);
    r.update(u"emphasisMotion", d.emphasisMotion);
    return d;
}

void VideoDesign::toJson(JsonObjectWriter& w) const {
    w.setIfPresent(u"backgroundImageName", backgroundImageName);
    w.setIfPresent(u"frameImageName", frameImageName);
    // Written unconditionally, so the older keys never need to be written back.
    w.set(u"video", video);
    w.set(u"background", background);
    w.set(u"frame", frame);
    w.set(u"foregroundItems", foregroundItems);
    w.set(u"videoOverlays", videoOverlays);
    w.set(u"telop", telop);
    w.set(u"topicTitle", topicTitle);
    w.set(u"focusRegions", focusRegions);
    w.set(u"focusMode", focusMode);
    w.set(u"focusTransition", focusTransition);
    w.set(u"emphasisWords", emphasisWords);
    w.set(u"emphasisColorHex", emphasisColorHex);
    w.set(u"emphasisMarker", emphasisMarker);
    w.set(u"emphasisMarkerColorHex", emphasisMarkerColorHex);
    w.set(u"emphasisMarkerGradient", emphasisMarkerGradient);
    w.set(u"emphasisMarkerColor2Hex", emphasisMarkerColor2Hex);
    w.set(u"emphasisScale", emphasisScale);
    w.set(u"emphasisBold", emphasisBold);
    w.set(u"emphasisMotion", emphasisMotion);
}
