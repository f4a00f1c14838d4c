#pragma once

// A camera recording or imported video of the package's "Video" folder.

#include "model/JsonCodec.h"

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

    static VideoTrack fromJson(const JsonObjectReader& r) {
        VideoTrack t;
        t.id = r.required<QUuid>(u"id");
        t.name = r.required<QString>(u"name");
        t.fileName = r.required<QString>(u"fileName");
        t.offset = r.required<double>(u"offset");
        t.width = r.required<int>(u"width");
        t.height = r.required<int>(u"height");
        t.micChannel = r.optional<int>(u"micChannel");
        return t;
    }
    void toJson(JsonObjectWriter& w) const {
        w.set(u"id", id);
        w.set(u"name", name);
        w.set(u"fileName", fileName);
        w.set(u"offset", offset);
        w.set(u"width", width);
        w.set(u"height", height);
        w.setIfPresent(u"micChannel", micChannel);
    }
    friend bool operator==(const VideoTrack&, const VideoTrack&) = default;
};
