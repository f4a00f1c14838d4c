/*
 * Converts an audio track to and from JSON. The six basic keys are required. The four optional
 * ones stay unset when their key is missing and are left out on writing when unset, so an unset
 * value survives a round trip.
 */
#include "model/Track.h"

#include "model/JsonCodec.h"

Track Track::fromJson(const JsonObjectReader& r) {
    Track t;
    t.id = r.required<QUuid>(u"id");
    t.name = r.required<QString>(u"name");
    t.fileName = r.required<QString>(u"fileName");
    t.kind = r.required<TrackKind>(u"kind");
    t.isMuted = r.required<bool>(u"isMuted");
    t.gain = r.required<double>(u"gain");
    // A missing key leaves channelCount unset, which stays distinct from a stored zero.
    t.channelCount = r.optional<int>(u"channelCount");
    t.channels = r.optional<QList<ChannelStrip>>(u"channels");
    t.micNames = r.optional<QList<QString>>(u"micNames");
    t.denoisedFromFileName = r.optional<QString>(u"denoisedFromFileName");
    return t;
}

void Track::toJson(JsonObjectWriter& w) const {
    w.set(u"id", id);
    w.set(u"name", name);
    w.set(u"fileName", fileName);
    w.set(u"kind", kind);
    w.set(u"isMuted", isMuted);
    w.set(u"gain", gain);
    w.setIfPresent(u"channelCount", channelCount);
    w.setIfPresent(u"channels", channels);
    w.setIfPresent(u"micNames", micNames);
    w.setIfPresent(u"denoisedFromFileName", denoisedFromFileName);
}
