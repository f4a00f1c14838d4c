/*
 * Maps the whole project to and from one JSON object, and to and from project.json bytes through
 * JsonCodec. fromJson starts from a new project and overwrites each field only where its key is
 * present. toJson writes every field, skipping mixerStrips only when it is absent.
 */
#include "model/CorvaleProject.h"

#include "model/JsonCodec.h"

CorvaleProject CorvaleProject::fromJson(const JsonObjectReader& r) {
    CorvaleProject p;
    r.update(u"name", p.name);
    r.update(u"sampleRate", p.sampleRate);
    r.update(u"tracks", p.tracks);
    r.update(u"blocks", p.blocks);
    r.update(u"markers", p.markers);
    r.update(u"transcriptionLanguage", p.transcriptionLanguage);
    r.update(u"masterGain", p.masterGain);
    // This must run after tracks is read. A file with tracks but no mixerStrips takes the first
    // track's channels; a file with no tracks leaves mixerStrips absent.
    p.mixerStrips = r.optional<QList<ChannelStrip>>(u"mixerStrips");
    if (!p.mixerStrips && !p.tracks.isEmpty()) {
        p.mixerStrips = p.tracks.first().channels;
    }
    r.update(u"groups", p.groups);
    r.update(u"showTheme", p.showTheme);
    r.update(u"plannedTopics", p.plannedTopics);
    r.update(u"bgm", p.bgm);
    r.update(u"videoTracks", p.videoTracks);
    r.update(u"videoExport", p.videoExport);
    r.update(u"videoDesign", p.videoDesign);
    r.update(u"normalizeLoudness", p.normalizeLoudness);
    return p;
}

void CorvaleProject::toJson(JsonObjectWriter& w) const {
    w.set(u"name", name);
    w.set(u"sampleRate", sampleRate);
    w.set(u"tracks", tracks);
    w.set(u"blocks", blocks);
    w.set(u"markers", markers);
    w.set(u"transcriptionLanguage", transcriptionLanguage);
    w.set(u"masterGain", masterGain);
    // A project that never set up strips stays without them. A loaded file that took its first
    // track's channels on reading gains "mixerStrips" on its next save.
    w.setIfPresent(u"mixerStrips", mixerStrips);
    w.set(u"groups", groups);
    w.set(u"showTheme", showTheme);
    w.set(u"plannedTopics", plannedTopics);
    w.set(u"bgm", bgm);
    w.set(u"videoTracks", videoTracks);
    w.set(u"videoExport", videoExport);
    w.set(u"videoDesign", videoDesign);
    w.set(u"normalizeLoudness", normalizeLoudness);
}

QByteArray CorvaleProject::toJsonData(JsonFormatting formatting) const {
    // Sorted keys give a key order that does not depend on the order in which toJson writes them.
    return JsonCodec::encode(*this, formatting, JsonKeyOrder::sorted);
}

CorvaleProject CorvaleProject::fromJsonData(QByteArrayView data) {
    return JsonCodec::decode<CorvaleProject>(data);
}
