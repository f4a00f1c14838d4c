/*
 * Implements the memory rules. Reading and writing the stored list are passed to MixerMemoryStore.
 * The naming, capture, apply and reset functions only work on the values the console passes in and
 * touch no storage.
 */
#include "mixer/MixerMemories.h"

#include "document/CorvaleDocument.h"
#include "model/MixerMemoryStore.h"

namespace MixerMemories {

namespace {

bool isTrimmedSpace(QChar c) {
    // Only these three characters are trimmed; QString::trimmed() would also strip line breaks.
    return c == u' ' || c == u'\t' || c == QChar(0x3000);
}

} // namespace

QList<MixerMemory> load() {
    return MixerMemoryStore::load();
}

bool save(const QList<MixerMemory>& memories) {
    return MixerMemoryStore::save(memories);
}

QString memoryName(const QString& typed, int existingCount) {
    qsizetype begin = 0;
    qsizetype end = typed.size();
    while (begin < end && isTrimmedSpace(typed.at(begin))) {
        ++begin;
    }
    while (end > begin && isTrimmedSpace(typed.at(end - 1))) {
        --end;
    }
    const QString name = typed.mid(begin, end - begin);
    // Example: a typed name of only spaces, with 2 memories existing, becomes the default name
    // numbered 3.
    if (name.isEmpty()) {
        return QStringLiteral("メモリー %1").arg(existingCount + 1);
    }
    return name;
}

MixerMemory capture(const CorvaleProject& project, int channelCount, const QString& name) {
    MixerMemory memory;
    memory.id = QUuid::createUuid();
    memory.name = name;
    memory.channelCount = channelCount;
    // The default strips are built only for the copy; the project is left without stored strips.
    memory.strips = project.mixerStrips ? *project.mixerStrips : ChannelStrip::defaultStrips(channelCount);
    memory.masterGain = project.masterGain;
    return memory;
}

void apply(CorvaleProject& project, const MixerMemory& memory, int channelCount) {
    // Runs first so that a project without strips gets them before the copy. If it still has none
    // afterwards, only the master gain is written.
    CorvaleDocument::ensureStrips(project, channelCount);
    if (project.mixerStrips) {
        QList<ChannelStrip>& strips = *project.mixerStrips;
        // Example: a 12-strip memory applied to a 2-strip project copies strips 0 and 1. Project
        // strips beyond k keep their values.
        const qsizetype k = std::min(memory.strips.size(), strips.size());
        for (qsizetype i = 0; i < k; ++i) {
            strips[i] = memory.strips[i];
            // The copied strip's own index is overwritten, so the position always decides it.
            strips[i].index = int(i);
        }
    }
    project.masterGain = memory.masterGain;
}

void reset(CorvaleProject& project, int channelCount) {
    // Replaces the whole list instead of editing the strips in it.
    project.mixerStrips = ChannelStrip::defaultStrips(channelCount);
    project.masterGain = 1.0;
}

QString menuTitle(const MixerMemory& memory) {
    return memory.name + QStringLiteral("(%1ch)").arg(memory.channelCount);
}

} // namespace MixerMemories
