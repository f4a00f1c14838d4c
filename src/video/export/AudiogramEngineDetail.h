#pragma once

// The audiogram with hooks for the tests: a look at the pictures it encodes (compared with earlier
// renders) and the sound encoder named (one FFmpeg does not have stands for a file that refuses the sound).

#include "video/export/AudiogramEngine.h"
#include "video/export/Mp4Output.h"

namespace AudiogramEngine {

struct RenderHooks {
    Mp4Output::PictureTap tap;
    QByteArray audioEncoder = QByteArrayLiteral("aac");
};

// render() with the hooks.
ExportOutcome renderWith(const AudiogramRequest& request, const VideoExportControl& control,
                         RenderHooks hooks);

} // namespace AudiogramEngine
