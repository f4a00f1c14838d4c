#pragma once

// The audio engine's services as the program installs them for the document (DocumentServices): file
// conversion, channel levels and the sound of a movie written as M4A. The noise cut waits for the
// spectral denoiser; until then the document reports it as missing.
//
// The one place where the document meets the audio engine: the program and the document tests both
// install what make() returns.

#include "document/DocumentServices.h"

#include <QString>

namespace EngineAudioServices {

// Writes the first sound stream of `movie` to `destination` as AAC in an M4A file. Throws DomainError.
void extractSoundToM4A(const QString& movie, const QString& destination);

DocumentServices::Audio make();

} // namespace EngineAudioServices
