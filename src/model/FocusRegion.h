#pragma once

// A named crop of a camera picture that frames one speaker or one shot, optionally following a face
// track. Times are seconds on the source recording's time line; positions are fractions of the camera
// picture.

#include "model/JsonRecord.h"
#include "model/LayerPlacement.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QUuid>
#include <optional>

enum class FocusShape {
    wide, // landscape crop, held to 16:9 by the design editor
    tall, // portrait crop, held to 9:16
};
enum class FocusMode {
    off,       // the crop of the video placement applies throughout
    automatic, // stored as "auto": each block shows its focus region
};
enum class FocusTransition {
    smooth, // the crop glides from one region to the next
    cut,    // the next crop applies at once
};
template <> struct JsonEnumCases<FocusShape> { static constexpr std::array names{"wide", "tall"}; };
template <> struct JsonEnumCases<FocusMode> { static constexpr std::array names{"off", "auto"}; };
template <> struct JsonEnumCases<FocusTransition> { static constexpr std::array names{"smooth", "cut"}; };

// One sample of a face track.
struct FocusKeyframe {
    double t = 0;
    double x = 0.5;
    double y = 0.5;

    static FocusKeyframe fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const FocusKeyframe&, const FocusKeyframe&) = default;
};

struct FocusRegion {
    QUuid id = newRecordID();
    QString name;
    NormRect rect = defaultRect();
    std::optional<QString> speaker;    // compared with TranscriptBlock::speaker
    std::optional<QUuid> videoTrackID; // absent: the main camera video
    FocusShape shape = FocusShape::wide;
    std::optional<QList<FocusKeyframe>> faceTrack; // ascending in t; the crop follows it when not empty

    static constexpr NormRect defaultRect() { return NormRect{0.3, 0.25, 0.4, 0.5}; }

    // The crop at time t: the stored rect, or a crop of its size centred on the face and held inside the
    // picture.
    NormRect rectAt(double t) const;
    // The face centre at time t: linear between keyframes, held at the ends, (0.5, 0.5) for no keyframes.
    static QPointF center(const QList<FocusKeyframe>& track, double t);

    static FocusRegion fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const FocusRegion&, const FocusRegion&) = default;
};
