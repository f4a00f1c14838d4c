/*
 * Converts a video track to and from JSON. Every field except micChannel is required on reading,
 * and micChannel is written only when it is set.
 */
#include "model/VideoTrack.h"

#include "model/JsonCodec.h"

VideoTrack VideoTrack::fromJson(const JsonObjectReader& r) {
    VideoTrack t;
    t.id = r.required<QUuid>(u"id");
    t.name = r.required<QString>(u"name");
    t.fileName = r.required<QString>(u"fileName");
    // The offset is stored as read, without the range clamping that block times get.
    t.offset = r.required<double>(u"offset");
    t.width = r.required<int>(u"width");
    t.height = r.required<int>(u"height");
    t.micChannel = r.optional<int>(u"micChannel");
    return t;
}

void VideoTrack::toJson(JsonObjectWriter& w) const {
    w.set(u"id", id);
    w.set(u"name", name);
    w.set(u"fileName", fileName);
    w.set(u"offset", offset);
    w.set(u"width", width);
    w.set(u"height", height);
    w.setIfPresent(u"micChannel", micChannel);
}
