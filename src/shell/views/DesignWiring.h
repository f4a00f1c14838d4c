#pragma once

// What the shell hands an editor window of the video design subsystem: the design screen in the window's
// design slot, built for the window's document, playback engine and undo stack, with the caption screens'
// style editor and their clock-synced video player for the canvas's playing cameras.
//
// Threads: main thread.

#include "video/design/LiveCamera.h"

class CorvaleDocument;
class EditorWindow;
class PlaybackEngine;

namespace DesignWiring {

// Lays the video design screen into the design slot of a newly opened editor window.
void fill(EditorWindow* window);

// The playing cameras of the design canvas: the caption screens' muted player of a track, kept on
// `engine`'s clock (with its drift rule) and playing while the engine plays.
LiveCameraMaker liveCameraMaker(CorvaleDocument* document, PlaybackEngine* engine);

} // namespace DesignWiring
