/*
 * Reads and writes one library entry as a JSON object with the keys id, name, kind and fileName;
 * because each key is read with required<>, all four are mandatory.
 */
#include "mixer/SoundPreset.h"

#include "model/JsonCodec.h"

SoundPreset SoundPreset::fromJson(const JsonObjectReader& r) {
    SoundPreset p;
    p.id = r.required<QUuid>(u"id");
    p.name = r.required<QString>(u"name");
    p.kind = r.required<SoundPresetKind>(u"kind");
    p.fileName = r.required<QString>(u"fileName");
    return p;
}

void SoundPreset::toJson(JsonObjectWriter& w) const {
    w.set(u"id", id);
    w.set(u"name", name);
    w.set(u"kind", kind);
    w.set(u"fileName", fileName);
}
