#pragma once

// The application's library of sound effects and music: the list in the preferences ("soundPresets"),
// the files in Application Support / "SoundPresets", and the one-time seeding of the bundled effects.
//
// No state in memory: every operation reads, changes and writes the whole stored list. One entry of the
// stored list that cannot be read is skipped, the others stay; before a list that did not read whole is
// written again, the stored value is copied aside (StoredList.h).
//
// File names come from the preferences, so a preset's file is opened or deleted only when its name is one
// safe name inside the library folder (filePath()).
//
// The bundled effects are M4A files made at build time; they are looked up, in this order, in
// $ZS_RESOURCES_DIR/CC0Sounds, <program folder>/../share/zephil-studio/CC0Sounds (the installed layout,
// and the build tree's for the program), the data folders of the system (XDG), and the build tree.
//
// Threads: main thread (the preferences' other users of these keys are there).

#include "mixer/SoundPreset.h"

#include <QList>
#include <QString>
#include <optional>

namespace SoundPresetStore {

inline const QString listKey = QStringLiteral("soundPresets");
inline const QString seededKey = QStringLiteral("didSeedCC0Sounds_v1");

// Application Support + "SoundPresets"; created (with its parents) at every call, a failure ignored.
QString directory();

// The stored entries that read, in stored order; empty when nothing is stored.
QList<SoundPreset> load();
// Replaces the stored list. Returns false, writing nothing, when it cannot be encoded or an unreadable
// stored value could not be copied aside first.
bool save(const QList<SoundPreset>& presets);

// Copies `sourcePath` into the library under a new random name (upper-case UUID, a dot and the source's
// extension; the UUID alone when the source has none) and appends an entry. Throws DomainError (domain
// "CorvaleFile") when the copy fails; the list is then untouched.
SoundPreset add(const QString& sourcePath, const QString& name, SoundPresetKind kind);
// Deletes the preset's file (when its name is safe) and every entry with its id; the list is written
// even when nothing was removed. Nothing is reported.
void remove(const SoundPreset& preset);

// The preset's file: the library folder + its name, or nothing when the stored name is not one safe name
// inside the folder.
std::optional<QString> filePath(const SoundPreset& preset);

// One bundled effect: the file's base name and the name shown.
struct BundledSound {
    QString resourceName;
    QString displayName;
};
// The ten bundled effects, in the order they are seeded.
const QList<BundledSound>& bundledSounds();
// The folder of the bundled effects (the first candidate that exists), empty when none does.
QString bundledSoundsFolder();
// Tests: use `folder` instead of the candidates (empty: back to them).
void setBundledSoundsFolder(const QString& folder);

// Once per user: adds every bundled effect that is found as a sound effect, in table order, then sets the
// flag "didSeedCC0Sounds_v1" whatever came of the rows.
void seedDefaultsIfNeeded();

} // namespace SoundPresetStore
