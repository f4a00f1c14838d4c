#pragma once

// One entry of the sound library: a sound effect or a piece of background music the user keeps for every
// project. Its file lives in SoundPresetStore::directory() under `fileName`.

#include "model/JsonRecord.h"

#include <QString>
#include <QUuid>

enum class SoundPresetKind { soundEffect, bgm };
template <> struct JsonEnumCases<SoundPresetKind> {
    static constexpr std::array names{"soundEffect", "bgm"};
};

struct SoundPreset {
    QUuid id = newRecordID();
    QString name; // shown as it is; need not be unique
    SoundPresetKind kind = SoundPresetKind::soundEffect;
    QString fileName; // inside the library folder; a random name, not the id

    // All four keys are required.
    static SoundPreset fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const SoundPreset&, const SoundPreset&) = default;
};
