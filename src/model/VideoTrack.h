#pragma once

// A camera recording or imported video of the package's "Video" folder.

#include "model/JsonRecord.h"

#include <QString>
#include <QUuid>
#include <optional>

struct VideoTrack {
    QUuid id = newRecordID(); // overlays and focus regions of the design refer to it
    QString name;
    QString fileName; // in the package's "Video" folder
    // The picture belonging to time t of the main recording is at t + offset in the video file.
    double offset = 0;
    int width = 0;                 // pixels
    int height = 0;                // pixels
    std::optional<int> micChannel; // input channel (ChannelStrip::index) of the paired microphone

    static VideoTrack fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const VideoTrack&, const VideoTrack&) = default;
};
