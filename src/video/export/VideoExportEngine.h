#pragma once

// Writing an edited programme as an MP4 file: the main camera (and extra cameras) cut to the kept blocks,
// the already mixed programme sound laid under it from time zero, H.264 or HEVC at the options' size,
// average bit rate and a key frame at least every 60 frames, 30 frames per second, AAC 48000 Hz stereo.
//
// Design note
// -----------
// The cut is ExportComposition's: each block occupies exactly its slot of the output timeline in every
// camera track. When the mixed sound runs longer than the programme, the picture runs on (empty) to its
// end. Every output frame n shows programme time n/30.
//
// Frames are drawn by one of two paths. The plain path scales the main camera's decoded frame straight
// into the encoder's picture with swscale: upright, centred, filling the frame (cropped) or fitted inside
// it with black bars. The design path fills one DesignCompositionInstruction over the whole programme and
// has each frame drawn by the compositor's frame drawing (DesignVideoCompositor::FrameDrawing, the same
// drawing as the compositor's request queue and the preview's) from the camera frames of that instant; the
// main camera is track 1 and the extra cameras are tracks 2, 3, … in the job's order. When that camera
// already is the output picture (upright, YUV 4:2:0, at the export's size, covering the frame), only the
// rectangles the layers above it paint (DesignCompositionInstruction::paintedAbove) are drawn and converted;
// everywhere else the encoder gets the camera's own pixels, and a frame with nothing over the camera is the
// decoded picture itself. Layers over the whole frame (a frame picture) convert the whole frame.
//
// The file is written at a hidden temporary name beside the target and renamed over the target only when
// whole: a failure or a cancel removes the partial file and leaves a file already at the target as it was.
// A job with sound in that writes no sound fails instead of giving a silent video.
//
// Threads: the export is called on a worker thread (it takes seconds to minutes) and encodes the pictures
// there; the sound is encoded beside them on a thread of the writer's. Behind it a FramePipeline decodes
// the cameras on one thread of its own and converts and draws frames on several more, a few frames ahead;
// every reader sees the calls it would see on one thread, and the pictures are the same whichever thread
// draws them. A camera picture that already is the output picture (upright, YUV 4:2:0, at the export's
// size, on the plain path) goes to the encoder as decoded, without a copy. Progress is reported on the
// calling thread, once per frame, with the frame's time over the output length, capped at 1, then 1 once the
// file is in place. The cancel flag is read before every frame; the pipeline's and the writer's threads have
// ended when the call returns.

#include "audio/ExportEngine.h"
#include "model/TranscriptBlock.h"
#include "model/VideoExportOptions.h"
#include "video/export/VideoExportError.h"
#include "video/render/DesignCompositionInstruction.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

struct VideoExportJob {
    struct Camera {
        QString path;
        double offset = 0; // time t of the recording is at t + offset in the file
    };

    Camera mainCamera;
    QList<TranscriptBlock> blocks; // programme order; deleted and too short blocks are skipped
    // The mixed programme sound (already cut to the kept blocks); empty for a video without sound.
    QString mixedAudioPath;
    VideoExportOptions options;
    // Set: the design path draws every frame with these settings (track IDs as above; the main camera's
    // track ID and orientation are filled in by the export). Absent: the plain path.
    std::optional<DesignCompositionInstruction::Settings> design;
    QList<Camera> extraCameras; // camera windows and focus cameras of the design path
    QString outputPath;
};

struct VideoExportControl {
    std::function<void(double fraction)> progress;
    const std::atomic<bool>* cancel = nullptr;
};

namespace VideoExportEngine {

// The encoder preset of both codecs.
inline constexpr const char* encoderPreset = "veryfast";

// Writes the job's file. Throws VideoExportError (noVideoTrack before anything is written; exportFailed
// with the failing stage's Japanese text and FFmpeg's words when a file cannot be read or written); the
// target is then untouched and no temporary file is left.
ExportOutcome exportVideo(const VideoExportJob& job, const VideoExportControl& control = {});

} // namespace VideoExportEngine
