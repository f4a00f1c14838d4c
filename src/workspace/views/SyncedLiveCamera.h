#pragma once

// The playing cameras of the design canvas: the caption screens' muted player of a camera track, kept on
// the playback engine's clock (with its drift rule) and playing while the engine plays. The design screen
// is built before the caption screens and takes its cameras through LiveCameraMaker; the window, which
// links both, makes them here.
//
// Threads: main thread.

#include "video/design/LiveCamera.h"

class CorvaleDocument;
class PlaybackEngine;

namespace SyncedLiveCamera {

LiveCameraMaker maker(CorvaleDocument* document, PlaybackEngine* engine);

} // namespace SyncedLiveCamera
