#pragma once

// The export with its sound encoder named: the tests give an encoder FFmpeg does not have, to show what an
// export does when the file cannot take the programme's sound.

#include "video/export/Mp4Output.h"
#include "video/export/VideoExportEngine.h"

namespace VideoExportEngine {

// exportVideo() with `audio` as the sound stream's encoder (its bit rate is taken from the job's options).
ExportOutcome exportVideoWith(const VideoExportJob& job, const VideoExportControl& control,
                              Mp4Output::AudioSettings audio, Mp4Output::PictureTap tap = {});

// The detail of the failure when the programme has sound and the file would have none.
inline QString noSoundWrittenText() {
    return QStringLiteral("音声を書き出せませんでした");
}

} // namespace VideoExportEngine
