/*
 * Converts overlay images and camera windows to and from JSON. Apart from the id and a camera
 * window's videoTrackID, each key is optional and keeps the struct's default when it is missing.
 */
#include "model/OverlayItem.h"

#include "model/JsonCodec.h"

OverlayItem OverlayItem::fromJson(const JsonObjectReader& r) {
    OverlayItem o;
    o.id = r.idOrNew(u"id");
    r.update(u"imageName", o.imageName);
    r.update(u"placement", o.placement);
    r.update(u"opacity", o.opacity);
    r.update(u"rotation", o.rotation);
    return o;
}

void OverlayItem::toJson(JsonObjectWriter& w) const {
    w.set(u"id", id);
    w.set(u"imageName", imageName);
    w.set(u"placement", placement);
    w.set(u"opacity", opacity);
    w.set(u"rotation", rotation);
}

VideoOverlay VideoOverlay::fromJson(const JsonObjectReader& r) {
    VideoOverlay o;
    o.id = r.idOrNew(u"id");
    o.videoTrackID = r.required<QUuid>(u"videoTrackID");
    // A missing placement keeps defaultPlacement(), the upper-right window with rounded corners,
    // not LayerPlacement::full().
    r.update(u"placement", o.placement);
    r.update(u"opacity", o.opacity);
    r.update(u"rotation", o.rotation);
    return o;
}

void VideoOverlay::toJson(JsonObjectWriter& w) const {
    w.set(u"id", id);
    w.set(u"videoTrackID", videoTrackID);
    w.set(u"placement", placement);
    w.set(u"opacity", opacity);
    w.set(u"rotation", rotation);
}
