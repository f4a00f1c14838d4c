#pragma once

// The audiogram with a look at the pictures it encodes: the tests compare them with earlier renders.

#include "video/export/AudiogramEngine.h"
#include "video/export/Mp4Output.h"

namespace AudiogramEngine {

// render() with `tap` shown every picture handed to the encoder, in order.
ExportOutcome renderWith(const AudiogramRequest& request, const VideoExportControl& control,
                         Mp4Output::PictureTap tap);

} // namespace AudiogramEngine
