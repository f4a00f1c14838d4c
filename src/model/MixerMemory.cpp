/*
 * Converts a mixer memory to and from JSON, and every key is required on reading; strips are
 * stored as a JSON list of channel strips.
 */
#include "model/MixerMemory.h"

#include "model/JsonCodec.h"

MixerMemory MixerMemory::fromJson(const JsonObjectReader& r) {
    // m starts with a fresh newRecordID(), which the stored id then replaces.
    MixerMemory m;
    m.id = r.required<QUuid>(u"id");
    m.name = r.required<QString>(u"name");
    m.channelCount = r.required<int>(u"channelCount");
    m.strips = r.required<QList<ChannelStrip>>(u"strips");
    m.masterGain = r.required<double>(u"masterGain");
    return m;
}

void MixerMemory::toJson(JsonObjectWriter& w) const {
    w.set(u"id", id);
    w.set(u"name", name);
    w.set(u"channelCount", channelCount);
    w.set(u"strips", strips);
    w.set(u"masterGain", masterGain);
}
