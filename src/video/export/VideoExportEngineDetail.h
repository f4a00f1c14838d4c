#pragma once

// The export with its sound encoder named: the tests give an encoder FFmpeg does not have, to show what an
// export does when the file cannot take the programme's sound.

#include "video/export/Mp4Output.h"
#include "video/export/VideoExportEngine.h"
#include "video/render/DesignVideoCompositor.h"

struct AVFrame;
struct SwsContext;

namespace VideoExportEngine {

// exportVideo() with `audio` as the sound stream's encoder (its bit rate is taken from the job's options).
ExportOutcome exportVideoWith(const VideoExportJob& job, const VideoExportControl& control,
                              Mp4Output::AudioSettings audio, Mp4Output::PictureTap tap = {});

// Draws the frame of `instruction` at `t` into the encoder's picture `out` (YUV 4:2:0, writable) with one
// drawing thread's compositor drawing and converter. Throws VideoExportError when it cannot be drawn.
void drawDesignedPicture(DesignVideoCompositor::FrameDrawing& drawing, SwsContext*& toFrame,
                         const DesignCompositionInstruction& instruction,
                         const DesignVideoCompositor::FrameDrawing::DecodedFrames& frames, ProgramTime t,
                         AVFrame* out);

// The detail of the failure when the programme has sound and the file would have none.
inline QString noSoundWrittenText() {
    return QStringLiteral("音声を書き出せませんでした");
}

} // namespace VideoExportEngine
