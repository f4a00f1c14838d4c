#pragma once

// The library of sound presets as the editor controller inserts, registers and removes them, and the
// preset picker previews them.
//
// Why this points upward: inserting a sound is an editing rule of the controller (the conversion to the
// recording's rate off the main thread, one undo step), tested with no window; the preset store belongs to
// the mixer, built after the editor. The project window (src/workspace), which links the mixer, fills it in
// (workspace/WindowServices).
//
// Threads: main thread.

#include <QList>
#include <QString>
#include <QUuid>

// A sound effect or a music bed of the library, as the editor inserts and previews it.
struct EditorSoundPreset {
    enum class Kind { soundEffect, bgm };
    QUuid id;
    QString name;
    Kind kind = Kind::soundEffect;
    QString filePath; // the preset's file in the library folder
    friend bool operator==(const EditorSoundPreset&, const EditorSoundPreset&) = default;
};

// The library of sound presets.
class SoundPresetLibrary {
public:
    virtual ~SoundPresetLibrary();
    // The stored presets; empty when none or unreadable.
    virtual QList<EditorSoundPreset> load() = 0;
    // Copies `sourcePath` into the library as a new preset. Throws DomainError (copy failed).
    virtual EditorSoundPreset add(const QString& sourcePath, const QString& name,
                                  EditorSoundPreset::Kind kind) = 0;
    virtual void remove(const QUuid& presetID) = 0;
};
