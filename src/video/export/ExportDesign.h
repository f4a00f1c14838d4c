#pragma once

// What the design path draws: the one instruction's settings of an export, collected from the project's
// design and the kept blocks (captions, topic titles and focus crops on the programme timeline), or none
// when nothing needs drawing beyond the camera picture and the plain path does.
//
// The design path is taken when the design is customised, a background or frame image loads, automatic
// focus has regions, camera windows exist, topic titles are on and animated, or captions are on (options
// and style) and at least one speech block has text.
//
// Track IDs: 1 the main camera, then one per camera window in the assets' order, then one per focus
// camera; `extraCameras` receives those cameras in the same order for VideoExportJob.

#include "model/BlockGroup.h"
#include "model/TranscriptBlock.h"
#include "model/VideoDesign.h"
#include "model/VideoExportOptions.h"
#include "video/export/VideoExportAssets.h"
#include "video/export/VideoExportEngine.h"
#include "video/render/DesignCompositionInstruction.h"

#include <optional>

namespace ExportDesign {

inline constexpr double smoothTransition = 0.35; // seconds

std::optional<DesignCompositionInstruction::Settings>
build(const VideoDesign& design, const VideoExportOptions& options, const QList<TranscriptBlock>& blocks,
      const QList<BlockGroup>& groups, const VideoExportAssets& assets,
      QList<VideoExportJob::Camera>& extraCameras);

} // namespace ExportDesign
