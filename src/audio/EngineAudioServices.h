#pragma once

// The audio engine's services as the program installs them for the document (DocumentServices): file
// conversion, channel levels, the sound of a movie written as M4A and the spectral noise cut.
//
// The one place where the document meets the audio engine: the program and the tests of the document's
// media operations both install what make() returns.

#include "document/DocumentServices.h"

#include <QString>

namespace EngineAudioServices {

// Writes the first sound stream of `movie` to `destination` as AAC in an M4A file. Throws DomainError.
void extractSoundToM4A(const QString& movie, const QString& destination);

DocumentServices::Audio make();

} // namespace EngineAudioServices
