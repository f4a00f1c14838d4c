#pragma once

// The audio export lives in the audio engine (audio/AudioExport.h). This header only forwards to it for the
// window code that still includes it from here; new code includes audio/AudioExport.h.

#include "audio/AudioExport.h"
