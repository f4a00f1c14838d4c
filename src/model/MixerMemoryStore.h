#pragma once

// The application-wide list of mixer memories, kept in the user preferences under "mixerMemories" as
// one data value: the UTF-8 JSON array of the memories (keys as written, compact).

#include "model/MixerMemory.h"

#include <QList>

namespace MixerMemoryStore {

inline const QString preferenceKey = QStringLiteral("mixerMemories");

// The stored memories that read, in stored order: one entry that cannot be read costs that entry only
// (the stored value stays as it is).
QList<MixerMemory> load();

// Replaces the stored list. Writes nothing and returns false when the list cannot be written (a value
// JSON cannot hold) or an unreadable stored value could not be copied aside first (see StoredList).
bool save(const QList<MixerMemory>& memories);

} // namespace MixerMemoryStore
