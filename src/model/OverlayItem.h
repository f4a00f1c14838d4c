#pragma once

// A foreground image of the design (drawn above the frame image) and an extra camera window.

#include "model/JsonRecord.h"
#include "model/LayerPlacement.h"

#include <QString>
#include <QUuid>

struct OverlayItem {
    QUuid id = newRecordID();
    QString imageName; // in the package's "Design" folder
    LayerPlacement placement;
    double opacity = 1.0;
    double rotation = 0; // degrees about the destination's centre, clockwise

    static OverlayItem fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const OverlayItem&, const OverlayItem&) = default;
};

struct VideoOverlay {
    QUuid id = newRecordID();
    QUuid videoTrackID; // the VideoTrack whose picture the window shows
    LayerPlacement placement = defaultPlacement();
    double opacity = 1.0;
    double rotation = 0; // degrees, as for OverlayItem

    // A window in the upper right of the frame, about a third of the frame wide.
    static constexpr LayerPlacement defaultPlacement() {
        return LayerPlacement{NormRect::full(), NormRect{0.62, 0.06, 0.34, 0.34}, 0.08, false};
    }

    static VideoOverlay fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const VideoOverlay&, const VideoOverlay&) = default;
};
