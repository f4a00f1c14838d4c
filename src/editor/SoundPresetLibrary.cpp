/*
 * Defines the out-of-line virtual destructor of the preset library interface.
 */
#include "editor/SoundPresetLibrary.h"

SoundPresetLibrary::~SoundPresetLibrary() = default;
