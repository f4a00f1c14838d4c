#pragma once

// The application-wide list of mixer memories, kept in the user preferences under "mixerMemories" as
// one data value: the UTF-8 JSON array of the memories (keys as written, compact).

#include "model/MixerMemory.h"

#include <QList>

namespace MixerMemoryStore {

inline const QString preferenceKey = QStringLiteral("mixerMemories");

// The stored list in stored order; empty when nothing is stored or the value cannot be read (the stored
// value then stays as it is).
QList<MixerMemory> load();

// Replaces the stored list. When the list cannot be written (a value JSON cannot hold) nothing changes.
void save(const QList<MixerMemory>& memories);

} // namespace MixerMemoryStore
