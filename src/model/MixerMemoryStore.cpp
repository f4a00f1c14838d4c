/*
 * Binds the mixer memory list to its preference key and hands loading and saving to StoredList.
 */
#include "model/MixerMemoryStore.h"

#include "model/StoredList.h"

namespace MixerMemoryStore {

QList<MixerMemory> load() {
    return StoredList::load<MixerMemory>(preferenceKey);
}

bool save(const QList<MixerMemory>& memories) {
    return StoredList::save(preferenceKey, memories);
}

} // namespace MixerMemoryStore
