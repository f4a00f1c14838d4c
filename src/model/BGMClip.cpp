/*
 * Reads and writes one background-music clip as a JSON object with one key per field. All fields
 * except duckAmount must be present when read.
 */
#include "model/BGMClip.h"

#include "model/JsonCodec.h"

BGMClip BGMClip::fromJson(const JsonObjectReader& r) {
    BGMClip c;
    c.id = r.required<QUuid>(u"id");
    c.name = r.required<QString>(u"name");
    c.fileName = r.required<QString>(u"fileName");
    c.startTime = r.required<double>(u"startTime");
    c.duration = r.required<double>(u"duration");
    c.sourceDuration = r.required<double>(u"sourceDuration");
    c.gain = r.required<double>(u"gain");
    c.fadeIn = r.required<double>(u"fadeIn");
    c.fadeOut = r.required<double>(u"fadeOut");
    c.isMuted = r.required<bool>(u"isMuted");
    c.loops = r.required<bool>(u"loops");
    // A clip stored without it does not duck, whatever a new clip would get.
    c.duckAmount = r.value<double>(u"duckAmount", 0);
    return c;
}

void BGMClip::toJson(JsonObjectWriter& w) const {
    w.set(u"id", id);
    w.set(u"name", name);
    w.set(u"fileName", fileName);
    w.set(u"startTime", startTime);
    w.set(u"duration", duration);
    w.set(u"sourceDuration", sourceDuration);
    w.set(u"gain", gain);
    w.set(u"fadeIn", fadeIn);
    w.set(u"fadeOut", fadeOut);
    w.set(u"isMuted", isMuted);
    w.set(u"loops", loops);
    // duckAmount is written even when it is 0. A saved clip therefore reads back with its stored
    // value rather than relying on the default in fromJson.
    w.set(u"duckAmount", duckAmount);
}
