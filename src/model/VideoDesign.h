#pragma once

// The captioned-video look of one project: placements of the camera picture, background and frame
// images, foreground images, extra camera windows, caption and topic-title styles, focus regions and the
// emphasised words. Images are bare file names in the package's "Design" folder; camera pictures are
// VideoTrack ids; colours are hex strings (see Color).

#include "model/FocusRegion.h"
#include "model/JsonRecord.h"
#include "model/LayerPlacement.h"
#include "model/OverlayItem.h"
#include "model/TelopStyle.h"
#include "model/TopicTitleStyle.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

struct VideoDesign {
    std::optional<QString> backgroundImageName; // drawn behind the camera video
    std::optional<QString> frameImageName;      // drawn over the camera video and the camera windows
    LayerPlacement video;
    LayerPlacement background;
    LayerPlacement frame;
    QList<OverlayItem> foregroundItems; // above the frame image, in list order
    QList<VideoOverlay> videoOverlays;
    TelopStyle telop;
    TopicTitleStyle topicTitle;
    QList<FocusRegion> focusRegions;
    FocusMode focusMode = FocusMode::off;
    FocusTransition focusTransition = FocusTransition::smooth;
    QStringList emphasisWords;
    QString emphasisColorHex = QStringLiteral("#FFE14D");
    bool emphasisMarker = false; // a marker band behind each emphasised word
    QString emphasisMarkerColorHex = QStringLiteral("#FF3B30");
    bool emphasisMarkerGradient = false;
    QString emphasisMarkerColor2Hex = QStringLiteral("#FF9500");
    double emphasisScale = 1.3; // relative to the caption's font size
    bool emphasisBold = true;
    EmphasisMotion emphasisMotion = EmphasisMotion::none;

    // Keys of the older layout, read when "video" is missing and never written.
    struct LegacyKeys {
        static constexpr char16_t videoScale[] = u"videoScale";
        static constexpr char16_t videoCornerRadius[] = u"videoCornerRadius";
    };

    // The design changes the plain full-frame picture (images, a non-plain video placement, topic
    // titles, foreground items, camera windows, or automatic focus with regions). The caption style,
    // emphasis, focus transition and the background and frame placements play no part.
    bool isCustomized() const;

    // The first region with this id; nothing for no id.
    std::optional<FocusRegion> focusRegion(const std::optional<QUuid>& id) const;
    // The first region whose speaker is this name; nothing for no or an empty name.
    std::optional<FocusRegion> focusRegionForSpeaker(const std::optional<QString>& speaker) const;

    static VideoDesign fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const VideoDesign&, const VideoDesign&) = default;
};
