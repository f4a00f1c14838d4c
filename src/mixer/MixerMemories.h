#pragma once

// Mixer memories: the rules of saving, applying, deleting and resetting, and the stored list under
// "mixerMemories" (the form MixerMemoryStore writes), read entry by entry so that one entry that cannot
// be read costs that entry only; an unreadable stored value is copied aside before it is replaced.

#include "model/CorvaleProject.h"
#include "model/MixerMemory.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace MixerMemories {

// The stored memories that read, in stored order.
QList<MixerMemory> load();
// Replaces the stored list; false (nothing written) when it cannot be encoded or an unreadable stored
// value could not be copied aside first.
bool save(const QList<MixerMemory>& memories);

// The typed name without leading and trailing spaces (the ideographic one too) and tabs; line breaks
// stay. An empty result becomes "メモリー " + (existingCount + 1).
QString memoryName(const QString& typed, int existingCount);
// A new memory of the project's mix for a console of `channelCount` channels: the stored strips, or the
// default strips when the project has none.
MixerMemory capture(const CorvaleProject& project, int channelCount, const QString& name);
// Writes `memory` into `project` by position: strips ensured for `channelCount`, then the first
// min(memory, project) strips replaced whole with their index set to the position, and the master gain.
void apply(CorvaleProject& project, const MixerMemory& memory, int channelCount);
// The default strips for `channelCount` and a master gain of 1.0.
void reset(CorvaleProject& project, int channelCount);
// The menu's title of a memory: its name, "(", its channel count and "ch)".
QString menuTitle(const MixerMemory& memory);

} // namespace MixerMemories
